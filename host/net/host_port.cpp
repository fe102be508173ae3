/*
 * Takes a HOST:PORT text apart by its brackets and the number of its colons, then hands what
 * follows the separating colon to the port check. Both public functions write the caller's output
 * only on success; on failure they leave it as it was, set *why and return false.
 */
#include "net/host_port.h"

namespace {

constexpr uint HighestPort = 65535;

bool AllDigits(const QString &text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return !text.isEmpty();
}

} // namespace

bool ParsePort(const QString &text, quint16 lowestPort, quint16 *port, QString *why)
{
    // Digits only: toUInt would also take "+80" and " 80".
    bool ok = AllDigits(text);
    // A number too large for uint clears ok, so "4294967296" fails here and "65536" fails the
    // range test below. Leading zeros pass: "0080" is port 80.
    const uint value = ok ? text.toUInt(&ok) : 0;
    if (!ok || value < lowestPort || value > HighestPort) {
        *why = QStringLiteral("a port from %1 to %2 expected, not \"%3\"")
                   .arg(lowestPort)
                   .arg(HighestPort)
                   .arg(text);
        return false;
    }
    *port = quint16(value);
    return true;
}

bool SplitHostPort(const QString &text, quint16 lowestPort, HostPort *out, QString *why)
{
    HostPort split;
    QString portText;
    if (text.startsWith(QLatin1Char('['))) {
        const int close = int(text.indexOf(QLatin1Char(']')));
        if (close < 0) {
            *why = QStringLiteral("missing ']' after the IPv6 address");
            return false;
        }
        // For "[::1]:502" close is 4, so the host is the three characters "::1" and rest is
        // ":502".
        split.host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':'))) {
                *why = QStringLiteral("expected ':PORT' after ']'");
                return false;
            }
            portText = rest.mid(1);
            split.hasPort = true;
        }
    } else if (text.count(QLatin1Char(':')) == 1) {
        const int colon = int(text.indexOf(QLatin1Char(':')));
        split.host = text.left(colon);
        // "host:" leaves this text empty with hasPort set, so ParsePort refuses it instead of
        // taking it as a host without a port.
        portText = text.mid(colon + 1);
        split.hasPort = true;
    } else {
        split.host = text;
        split.bareIpv6 = text.contains(QLatin1Char(':'));
    }
    if (split.host.isEmpty()) {
        *why = QStringLiteral("no host name");
        return false;
    }
    if (split.hasPort && !ParsePort(portText, lowestPort, &split.port, why))
        return false;
    *out = split;
    return true;
}
