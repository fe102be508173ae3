/*
 * Reads publishing rules from JSON or from a variable's stored text, and applies them to snapshots
 * on their way out. A PublishFilter remembers, for each place in the list, the variable it last
 * let out and when. filtered() weighs each live variable against that memory and either lets it
 * through, renewing the memory, or puts the remembered one in its place. The filter thus carries
 * state from call to call, and expects the snapshots in time order.
 */
#include "model/publish_rule.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 UsPerMs = 1000;
constexpr double PercentBase = 100;

// An absent field passes and leaves *out as it was, while a JSON null is refused. Anything but a
// number reads as -1 here, so 250 passes but 2.5, -2 and "250" do not.
bool Interval(const QJsonValue &v, qint64 *out)
{
    if (v.isUndefined())
        return true;
    const double d = v.toDouble(-1);
    if (!v.isDouble() || d != std::floor(d) || d < 0 || d > double(MaxPublishIntervalMs))
        return false;
    *out = qint64(d);
    return true;
}

} // namespace

bool ParseDeadbandText(const QString &text, PublishRule *rule)
{
    const QString t = text.trimmed();
    const bool percent = t.endsWith(QLatin1Char('%'));
    bool ok = false;
    const double d = (percent ? t.left(t.size() - 1) : t).toDouble(&ok);
    if (!ok || !std::isfinite(d) || d < 0)
        return false;
    // Nothing is stored before the whole text has proved valid, so a failed parse leaves the rule
    // unchanged.
    rule->deadband = d;
    rule->percent = percent;
    return true;
}

QString DeadbandText(const PublishRule &rule)
{
    if (rule.deadband <= 0)
        return QString();
    // Seventeen significant digits give back the same double when parsed again, though 0.1 is then
    // written as 0.10000000000000001.
    const QString number = QString::number(rule.deadband, 'g', 17);
    return rule.percent ? number + QLatin1Char('%') : number;
}

bool ReadPublishRule(const QJsonValue &deadband, const QJsonValue &minInterval,
                     const QJsonValue &maxInterval, PublishRule *rule, const char **field,
                     QString *problem)
{
    // A string is taken only with its percent sign: "2%" passes, a quoted "0.5" is refused. Fields
    // are stored as they are checked, so after a false the rule may be partly filled.
    const bool number =
        deadband.isDouble() && std::isfinite(deadband.toDouble()) && deadband.toDouble() >= 0;
    if (number)
        rule->deadband = deadband.toDouble();
    else if (!deadband.isUndefined() &&
             !(deadband.isString() && deadband.toString().trimmed().endsWith(QLatin1Char('%')) &&
               ParseDeadbandText(deadband.toString(), rule))) {
        *field = "deadband";
        *problem = QStringLiteral("must be a number of 0 or more, or a percentage (\"2%\")");
        return false;
    }
    const QString range =
        QStringLiteral("must be a whole number of ms from 0 to %1").arg(MaxPublishIntervalMs);
    if (!Interval(minInterval, &rule->minIntervalMs)) {
        *field = "min_interval";
        *problem = range;
        return false;
    }
    if (!Interval(maxInterval, &rule->maxIntervalMs)) {
        *field = "max_interval";
        *problem = range;
        return false;
    }
    if (rule->maxIntervalMs > 0 && rule->maxIntervalMs < rule->minIntervalMs) {
        *field = "max_interval";
        *problem = QStringLiteral("must not be shorter than \"min_interval\"");
        return false;
    }
    return true;
}

PublishFilter PublishFilter::of(const QList<orvex::VariableSpec> &variables)
{
    QList<PublishRule> rules;
    QStringList names;
    for (const orvex::VariableSpec &v : variables) {
        PublishRule r;
        // The result can be ignored: text that does not parse, empty included, leaves r without a
        // deadband.
        ParseDeadbandText(v.deadband, &r);
        r.minIntervalMs = v.minIntervalMs;
        r.maxIntervalMs = v.maxIntervalMs;
        rules.append(r);
        names.append(v.name);
    }
    PublishFilter filter(rules);
    filter.names_ = names;
    return filter;
}

bool PublishFilter::moved(const PublishRule &rule, const orvex::VariableSnapshot &last,
                          const orvex::VariableSnapshot &now) const
{
    if (last.everRead != now.everRead || last.values.size() != now.values.size())
        return true;
    if (now.textual || rule.deadband <= 0)
        return now.valueText != last.valueText;
    for (int k = 0; k < now.values.size(); ++k) {
        const double was = last.values[k];
        const double is = now.values[k];
        // NaN compares false with everything, so the band test below would never see it change;
        // the texts decide instead.
        if (!std::isfinite(was) || !std::isfinite(is)) {
            if (now.texts.value(k) != last.texts.value(k))
                return true;
            continue;
        }
        // The band is taken around the last published value, not the previous reading, so slow
        // drift adds up until it goes out. At 2% of a published 50 the band is 1: 51 is held, 51.5
        // goes.
        const double band =
            rule.percent ? std::fabs(was) * rule.deadband / PercentBase : rule.deadband;
        if (std::fabs(is - was) > band)
            return true;
    }
    return false;
}

orvex::Snapshot PublishFilter::filtered(const orvex::Snapshot &live, QVector<bool> *due)
{
    if (due)
        *due = QVector<bool>(live.variables.size(), false);
    // Without a rule every value goes out as it is: nothing to keep of it
    // (a large plant would otherwise hold a copy of every variable).
    if (std::none_of(rules_.cbegin(), rules_.cend(), [](const PublishRule &r) { return r.any(); }))
        return live;
    orvex::Snapshot out = live;
    while (shown_.size() < live.variables.size())
        shown_.append(Shown());
    for (int i = 0; i < live.variables.size(); ++i) {
        const orvex::VariableSnapshot &now = live.variables[i];
        Shown &s = shown_[i];
        // A list replaced while running (a reload) puts other variables at
        // these places: what was shown of another variable is never shown
        // for this one, and a rule made for another one does not hold it.
        if (s.any && s.variable.name != now.name)
            s = Shown();
        const bool ruleIsItsOwn = names_.isEmpty() || names_.value(i) == now.name;
        const PublishRule rule = i < rules_.size() && ruleIsItsOwn ? rules_[i] : PublishRule();
        const qint64 sinceUs = live.monotonicUs - s.atUs;
        const bool overdue =
            s.any && rule.maxIntervalMs > 0 && sinceUs >= rule.maxIntervalMs * UsPerMs;
        // Only an ordinary change has to wait for the minimum interval: with 500 ms set and 300000
        // us passed, even a large move is held.
        const bool let = !s.any || !rule.any() || s.variable.quality != now.quality || overdue ||
                         (sinceUs >= rule.minIntervalMs * UsPerMs && moved(rule, s.variable, now));
        if (let) {
            s.any = true;
            s.variable = now;
            s.atUs = live.monotonicUs;
            if (due)
                (*due)[i] = overdue;
        } else {
            // The whole remembered variable is put back, so its value, status and read times still
            // belong to one reading.
            out.variables[i] = s.variable;
        }
    }
    return out;
}
