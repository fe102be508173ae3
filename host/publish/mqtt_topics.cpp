/*
 * Builds the gateway's topic names and takes the topic of a write command apart again. Names pass
 * through EscapeTopicLevel on the way out and UnescapeTopicLevel on the way in, so a name always
 * fills exactly one level and splitting at '/' is unambiguous. The prefix is inserted as given,
 * and callers must pass one without a trailing '/'.
 */
#include "publish/mqtt_topics.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringList>

namespace {

const QLatin1String SetLevel("set");
const QLatin1String StateLevel("state");
const QLatin1String ResultLevel("result");

// Bytes from 0x80 up are not escaped, so multi-byte UTF-8 characters stay readable in the topic.
bool NeedsEscape(unsigned char byte)
{
    // Control characters are allowed by MQTT but brokers may refuse them,
    // and they cannot be typed in a subscriber's topic.
    return byte == '%' || byte == '+' || byte == '#' || byte == '/' || byte < 0x20 || byte == 0x7f;
}

// Two digits in every case, since each half of the byte is written on its own: 0x0a becomes %0A.
void AppendEscaped(QByteArray &out, unsigned char byte)
{
    out.append('%');
    out.append(QByteArray::number(byte >> 4, 16).toUpper());
    out.append(QByteArray::number(byte & 0x0f, 16).toUpper());
}

bool ReservedLevel(const QString &name)
{
    return name == SetLevel || name == StateLevel || name == ResultLevel;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

QString EscapeTopicLevel(const QString &name)
{
    const QByteArray bytes = name.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (int i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // For a reserved word, escaping the first byte is enough: "set" becomes "%73et", while
        // "setpoint" stays as it is.
        if (NeedsEscape(byte) || (i == 0 && ReservedLevel(name)))
            AppendEscaped(out, byte);
        else
            out.append(char(byte));
    }
    return QString::fromUtf8(out);
}

bool UnescapeTopicLevel(const QString &level, QString *name)
{
    const QByteArray bytes = level.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (int i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte != '%') {
            if (NeedsEscape(byte))
                return false;
            out.append(char(byte));
            continue;
        }
        // A '%' too close to the end gives -1 here instead of reading past it, so "%2" is refused.
        const int high = i + 1 < bytes.size() ? HexDigit(bytes[i + 1]) : -1;
        const int low = i + 2 < bytes.size() ? HexDigit(bytes[i + 2]) : -1;
        if (high < 0 || low < 0)
            return false;
        out.append(char(high * 16 + low));
        // The loop's own increment passes the '%', these two the digits.
        i += 2;
    }
    // With the size given: from a QByteArray alone, Qt 5 stops at a NUL byte.
    const QString decoded = QString::fromUtf8(out.constData(), out.size());
    // Decoding replaces invalid bytes rather than failing, so the check is a round trip: %FF
    // decodes to U+FFFD, which encodes as three other bytes and is refused.
    if (decoded.toUtf8() != out) // not UTF-8: no name of ours escapes to it
        return false;
    *name = decoded;
    return true;
}

QString StateTopic(const QString &prefix)
{
    return prefix + QLatin1Char('/') + StateLevel;
}

QString StationStateTopic(const QString &prefix, int station)
{
    return prefix + QLatin1Char('/') + QString::number(station) + QLatin1Char('/') + StateLevel;
}

QString ValueTopic(const QString &prefix, int station, const QString &name)
{
    return prefix + QLatin1Char('/') + QString::number(station) + QLatin1Char('/') +
           EscapeTopicLevel(name);
}

QString SetPattern(const QString &prefix)
{
    return prefix + QLatin1String("/+/+/") + SetLevel;
}

// One level deeper than SetPattern matches, so the gateway's own results do not come back to it as
// commands.
QString ResultTopic(const QString &prefix, int station, const QString &name)
{
    return ValueTopic(prefix, station, name) + QLatin1Char('/') + SetLevel + QLatin1Char('/') +
           ResultLevel;
}

// With prefix "orvex/a", the topic "orvex/a/3/in%2Fout/set" gives station 3 and the name "in/out".
// The station is written only on success; an empty name level is refused after name has been set
// to empty.
bool ParseSetTopic(const QString &prefix, const QString &topic, int *station, QString *name)
{
    const QString head = prefix + QLatin1Char('/');
    if (!topic.startsWith(head))
        return false;
    const QStringList levels = topic.mid(head.size()).split(QLatin1Char('/'));
    if (levels.size() != 3 || levels[2] != SetLevel)
        return false;
    // Digits only: toInt alone would take "+1", " 1" or "0x1".
    const QString &stationText = levels[0];
    // Three characters at most keep toInt far from overflow; the range check below then drops 256
    // to 999.
    if (stationText.isEmpty() || stationText.size() > 3)
        return false;
    for (const QChar c : stationText) {
        // isDigit also accepts the digits of other scripts, which all lie above '9'.
        if (!c.isDigit() || c.unicode() > '9')
            return false;
    }
    const int number = stationText.toInt();
    if (number < mqtt::MinStation || number > mqtt::MaxStation)
        return false;
    if (!UnescapeTopicLevel(levels[1], name) || name->isEmpty())
        return false;
    *station = number;
    return true;
}
