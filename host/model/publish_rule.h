// When a value is published: "deadband" (absolute, 0.5, or a percentage of
// the last published value, "2%"), "min_interval" and "max_interval" in ms.
//
// A new value goes out when it has moved beyond the deadband from the one
// last published, but not sooner than the minimum interval after it; a value
// that has not gone out for the maximum interval goes out whatever it is. A
// change of quality goes out at once, whatever the rules. A value of several
// elements moves when any element does; one that is not a number (a string,
// a raw word) moves on any change of its text.
#ifndef ORVEX_HOST_MODEL_PUBLISH_RULE_H
#define ORVEX_HOST_MODEL_PUBLISH_RULE_H

#include "domain/line_types.h"

#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVector>

constexpr qint64 MaxPublishIntervalMs = qint64(24) * 3600 * 1000; // a day

struct PublishRule {
    double deadband = 0;
    bool percent = false; // deadband in percent of the last published value
    qint64 minIntervalMs = 0;
    qint64 maxIntervalMs = 0; // 0: none

    bool any() const { return deadband > 0 || minIntervalMs > 0 || maxIntervalMs > 0; }
};

// The fields of an entry; false with the field and the problem.
bool ReadPublishRule(const QJsonValue &deadband, const QJsonValue &minInterval,
                     const QJsonValue &maxInterval, PublishRule *rule, const char **field,
                     QString *problem);
// "0.5" or "2%"; empty for none. And back.
QString DeadbandText(const PublishRule &rule);
bool ParseDeadbandText(const QString &text, PublishRule *rule);

// What each publisher shows of each variable: the last value it let out,
// until the rules let the next one out.
class PublishFilter {
public:
    explicit PublishFilter(const QList<PublishRule> &rules = {}) : rules_(rules) {}
    // The rules of the kit's variables, in their order.
    static PublishFilter of(const QList<orvex::VariableSpec> &variables);

    // The snapshot as published: a variable whose new value the rules hold
    // back shows the one published before. *due (when given, one per
    // variable) is set for a variable let out because its maximum interval
    // passed, to be sent even where nothing changed.
    orvex::Snapshot filtered(const orvex::Snapshot &live, QVector<bool> *due = nullptr);

private:
    struct Shown {
        bool any = false;
        orvex::VariableSnapshot variable;
        qint64 atUs = 0;
    };
    bool moved(const PublishRule &rule, const orvex::VariableSnapshot &last,
               const orvex::VariableSnapshot &now) const;

    QList<PublishRule> rules_;
    QStringList names_; // the variables the rules are for; empty: by place only
    QList<Shown> shown_;
};

#endif // ORVEX_HOST_MODEL_PUBLISH_RULE_H
