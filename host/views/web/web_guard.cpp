/*
 * Checks what a request says about itself in its headers: whether its Host is one this server
 * answers to, which token it carries, whether its Origin matches its Host and whether its body is
 * declared as JSON. The functions keep no state between calls, and a missing or malformed header
 * ends as false or an empty token, not as an error of its own.
 */
#include "views/web/web_guard.h"

#include "net/host_port.h"

#include <QtCore/QRandomGenerator>
#include <QtNetwork/QNetworkInterface>

namespace web {

const char TokenCookie[] = "orvex_token";

namespace {

constexpr quint16 DefaultHttpPort = 80;
constexpr int TokenWords = 4; // 4 x 32 bits

// The name and port of a Host header: "name", "name:port", "[v6]" or
// "[v6]:port"; without a port, HTTP's own. False when it is none of these.
bool SplitHost(const QByteArray &header, QString *name, int *port)
{
    HostPort split;
    QString why;
    if (!SplitHostPort(QString::fromLatin1(header).trimmed().toLower(), 0, &split, &why) ||
        split.bareIpv6)
        return false;
    *name = split.host;
    *port = split.hasPort ? split.port : DefaultHttpPort;
    return true;
}

bool IsLoopbackBind(const QHostAddress &a)
{
    return a.isLoopback();
}

bool IsWildcard(const QHostAddress &a)
{
    return a == QHostAddress::Any || a == QHostAddress::AnyIPv4 || a == QHostAddress::AnyIPv6;
}

bool NameMatchesAddress(const QString &name, const HostRule &rule)
{
    // Only parses an address and looks nothing up, so a host name gives a null address and does
    // not match.
    const QHostAddress asAddress(name);
    if (asAddress.isNull())
        return false;
    if (IsWildcard(rule.bound))
        return QNetworkInterface::allAddresses().contains(asAddress);
    if (IsLoopbackBind(rule.bound))
        return asAddress.isLoopback();
    // The tolerant comparison takes an IPv4 address and its IPv6-mapped form as equal.
    return asAddress.isEqual(rule.bound, QHostAddress::TolerantConversion);
}

} // namespace

bool HostAllowed(const QByteArray &hostHeader, const HostRule &rule)
{
    QString name;
    int port = 0;
    if (!SplitHost(hostHeader, &name, &port))
        return false;
    // A name given with its port ("plant.local:80") is the name a proxy in
    // front of this server is reached by, on a port of its own.
    if (rule.names.contains(name + QLatin1Char(':') + QString::number(port)))
        return true;
    // From here the port must be the server's own. A header without one counts as 80, so it passes
    // only if rule.port is 80.
    if (port != rule.port)
        return false;
    if (rule.names.contains(name))
        return true;
    if (name == QLatin1String("localhost"))
        return IsLoopbackBind(rule.bound) || IsWildcard(rule.bound);
    return NameMatchesAddress(name, rule);
}

QString RandomToken()
{
    QString token;
    // Each word is padded to 8 hex digits (2a becomes 0000002a), so the token is always 32
    // characters long.
    for (int i = 0; i < TokenWords; ++i)
        token += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16,
                                          QLatin1Char('0'));
    return token;
}

bool SameSecret(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Differences are collected over the full length with no early exit, so the time taken does
    // not tell where the first one is.
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

QByteArray CookieValue(const QByteArray &cookieHeader, const QByteArray &name)
{
    for (const QByteArray &part : cookieHeader.split(';')) {
        const QByteArray pair = part.trimmed();
        const int eq = pair.indexOf('=');
        // Only the first equals sign splits the pair, so "a=b=c" gives "b=c". The first cookie of
        // that name wins.
        if (eq > 0 && pair.left(eq) == name)
            return pair.mid(eq + 1);
    }
    return QByteArray();
}

QByteArray RequestToken(const QByteArray &authorization, const QByteArray &cookieHeader)
{
    static const QByteArray bearer("bearer ");
    // The scheme is matched in any case, the token keeps its own. A bearer token takes precedence,
    // and the cookie is not consulted even if that token is wrong.
    if (authorization.size() > bearer.size() &&
        authorization.left(bearer.size()).toLower() == bearer)
        return authorization.mid(bearer.size()).trimmed();
    return CookieValue(cookieHeader, TokenCookie);
}

bool SameOrigin(const QByteArray &origin, const QByteArray &hostHeader)
{
    // Only plain http matches, and the port has to be written the same way in both headers.
    return !hostHeader.isEmpty() && origin.toLower() == "http://" + hostHeader.trimmed().toLower();
}

bool IsJsonContentType(const QByteArray &contentType)
{
    // Parameters are cut off first, so "application/json; charset=utf-8" is accepted.
    const int semicolon = contentType.indexOf(';');
    const QByteArray type =
        (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
    return type == "application/json";
}

} // namespace web
