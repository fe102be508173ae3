#include "app/web_requests.h"

#include <QtCore/QJsonArray>
#include <QtCore/QLocale>
#include <QtCore/QStringList>

#include <cmath>

namespace {

const QLatin1Char ValueSeparator(',');
// Whole numbers up to this are exact in a double and are written out in
// digits, as a user would type them ("10000000000", not "1e+10").
constexpr double LargestExactWhole = 9007199254740992.0; // 2^53

QString NumberText(double v)
{
    if (std::floor(v) == v && std::fabs(v) <= LargestExactWhole)
        return QString::number(v, 'f', 0);
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

bool ScalarText(const QJsonValue &v, QString *text)
{
    if (v.isDouble())
        *text = NumberText(v.toDouble());
    else if (v.isBool())
        *text = v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    else if (v.isString())
        *text = v.toString();
    else
        return false;
    return true;
}

// A full queue is the host's state, not the request's fault; a variable no
// write may reach is forbidden, whatever the value.
WebAnswer RefusalOf(const QString &why, bool readOnly)
{
    const WebAnswer::Kind kind = orvex::LineHost::isQueueFull(why) ? WebAnswer::Busy
                                 : readOnly                        ? WebAnswer::Forbidden
                                                                   : WebAnswer::Refused;
    return {kind, why, QJsonValue()};
}

} // namespace

bool WriteTextOf(const QJsonValue &value, QString *text, QString *why)
{
    const QString expected = QStringLiteral("a number, true/false, or an array of them expected");
    if (!value.isArray()) {
        if (ScalarText(value, text))
            return true;
        *why = expected;
        return false;
    }
    const QJsonArray values = value.toArray();
    if (values.isEmpty()) {
        *why = expected;
        return false;
    }
    QStringList parts;
    for (const QJsonValue &v : values) {
        QString part;
        // A comma inside one element would split it into two values.
        if (!ScalarText(v, &part) || part.contains(ValueSeparator)) {
            *why = expected;
            return false;
        }
        parts.append(part);
    }
    *text = parts.join(ValueSeparator);
    return true;
}

QJsonValue ReadValueJson(const QString &valueText)
{
    const QStringList parts = valueText.split(ValueSeparator);
    QJsonArray values;
    for (const QString &p : parts) {
        bool ok = false;
        const double v = p.trimmed().toDouble(&ok);
        // JSON has no NaN or infinity: such a value stays the text read.
        if (!ok || !std::isfinite(v))
            return valueText;
        values.append(v);
    }
    return values.size() == 1 ? values.first() : QJsonValue(values);
}

void WebRequests::write(const QString &name, const QJsonValue &value, WebDone done)
{
    QString text;
    QString why;
    if (!WriteTextOf(value, &text, &why))
        return done({WebAnswer::Refused, why, QJsonValue()});
    const quint64 id = host_.write(name, text, &why);
    if (id == 0)
        return done(RefusalOf(why, host_.readOnly(name)));
    pending_.insert(id, std::move(done));
}

void WebRequests::read(const QString &name, WebDone done)
{
    QString why;
    const quint64 id = host_.readOnce(name, &why);
    if (id == 0)
        return done(RefusalOf(why, false));
    pending_.insert(id, std::move(done));
}

void WebRequests::finished(const orvex::RequestOutcome &r)
{
    const WebDone done = pending_.take(r.id);
    if (!done)
        return;
    switch (r.status) {
    case orvex::RequestStatus::Done:
        return done(
            {WebAnswer::Ended, QString(),
             r.kind == orvex::RequestKind::ReadOnce ? ReadValueJson(r.valueText) : QJsonValue()});
    case orvex::RequestStatus::Refused:
        return done({WebAnswer::Refused, r.text, QJsonValue()});
    case orvex::RequestStatus::GivenUp:
        return done({WebAnswer::GivenUp, r.text, QJsonValue()});
    }
}
