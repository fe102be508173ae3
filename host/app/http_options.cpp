/*
 * Registers the web view's options and reads them into an HttpOptions. Everything hangs on --http:
 * without it the other options are refused, and with it the listen address is parsed first, then
 * the token, the host names, the write switch and the metrics limit. ParseHttpListen does the
 * address part by itself and gives a bare reason, which ReadHttpOptions prefixes with the option's
 * name.
 */
#include "app/http_options.h"

#include "app/int_option.h"
#include "net/host_port.h"

#include <QtCore/QCommandLineParser>
#include <QtNetwork/QHostAddress>

namespace {

const char HttpOption[] = "http";
const char TokenOption[] = "http-token";
const char HostOption[] = "http-host";
const char WritesOption[] = "allow-writes";
const char MetricsValuesOption[] = "metrics-values";
constexpr int MaxMetricsValues = 1000000;

// No name is looked up: apart from the exact word localhost, only text that QHostAddress parses as
// a numeric address passes.
bool KnownAddress(const QString &address)
{
    return address == QLatin1String("localhost") || !QHostAddress(address).isNull();
}

} // namespace

bool ParseHttpListen(const QString &text, QString *address, quint16 *port, QString *why)
{
    // Port 0 takes any free port; a port alone listens on the loopback.
    constexpr quint16 LowestPort = 0;
    if (!text.contains(QLatin1Char(':'))) {
        if (!ParsePort(text, LowestPort, port, why))
            return false;
        *address = QStringLiteral("127.0.0.1");
        return true;
    }
    HostPort split;
    if (!SplitHostPort(text, LowestPort, &split, why))
        return false;
    // A split can succeed without finding a port, so hasPort needs its own test; bareIpv6 only
    // picks the more helpful message.
    if (!split.hasPort) {
        *why = split.bareIpv6 ? QStringLiteral("an IPv6 address goes in brackets: [ADDR]:PORT")
                              : QStringLiteral("[ADDR:]PORT expected");
        return false;
    }
    if (!KnownAddress(split.host)) {
        *why = QStringLiteral("\"%1\" is not a numeric address (or localhost)").arg(split.host);
        return false;
    }
    *address = split.host;
    *port = split.port;
    return true;
}

void AddHttpOptions(QCommandLineParser &p)
{
    p.addOption(QCommandLineOption(
        QLatin1String(HttpOption),
        QStringLiteral("Serve the web view (page, API, /metrics) on [ADDR:]PORT; "
                       "ADDR defaults to 127.0.0.1, port 0 takes any free one."),
        QStringLiteral("[ADDR:]PORT")));
    p.addOption(QCommandLineOption(
        QLatin1String(TokenOption),
        QStringLiteral("Token every web request must carry (default on a non-loopback "
                       "address: a random one, shown in the address printed at start)."),
        QStringLiteral("TOKEN")));
    p.addOption(QCommandLineOption(
        QLatin1String(HostOption),
        QStringLiteral("A further name the web view is reached by, for the Host check "
                       "(repeatable)."),
        QStringLiteral("NAME")));
    p.addOption(
        QCommandLineOption(QLatin1String(WritesOption),
                           QStringLiteral("Take writes and one-shot reads from the web view.")));
    p.addOption(QCommandLineOption(
        QLatin1String(MetricsValuesOption),
        QStringLiteral("Export the values of the first N variables as gauges in /metrics "
                       "(default 10000; 0: none)."),
        QStringLiteral("N")));
}

bool ReadHttpOptions(const QCommandLineParser &p, HttpOptions *o, QString *error)
{
    o->enabled = p.isSet(QLatin1String(HttpOption));
    if (!o->enabled) {
        // An option that would have no effect is an error, not silently ignored. The first one
        // set, in this order, is named in the message.
        for (const char *dependent : {TokenOption, HostOption, WritesOption, MetricsValuesOption}) {
            if (p.isSet(QLatin1String(dependent))) {
                *error = QStringLiteral("--%1 needs --http").arg(QLatin1String(dependent));
                return false;
            }
        }
        return true;
    }
    QString why;
    if (!ParseHttpListen(p.value(QLatin1String(HttpOption)), &o->address, &o->port, &why)) {
        *error = QStringLiteral("--http: %1").arg(why);
        return false;
    }
    if (p.isSet(QLatin1String(TokenOption))) {
        o->token = p.value(QLatin1String(TokenOption));
        // Trimming serves the test alone: a token of blanks is refused, while one with blanks
        // around it is stored as typed.
        if (o->token.trimmed().isEmpty()) {
            *error = QStringLiteral("--http-token: an empty token protects nothing");
            return false;
        }
    }
    o->hosts = p.values(QLatin1String(HostOption));
    o->allowWrites = p.isSet(QLatin1String(WritesOption));
    // Zero is in range because it means no value gauges; unset, the struct's default stays.
    return ReadInt(p, {MetricsValuesOption, 0, MaxMetricsValues, &o->metricsValues}, error);
}
