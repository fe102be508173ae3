// The checks every request to the web view passes before it is served: the
// Host header (a page on another site that resolves its own name to this
// machine must not reach the API), the access token, and for writes the
// page's own Origin and a JSON body. They are plain functions of header
// values so they can be judged without a server.
#ifndef ORVEX_WEB_GUARD_H
#define ORVEX_WEB_GUARD_H

#include "views/web/request_framing.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtNetwork/QHostAddress>

namespace web {

// Name of the cookie a token link sets, so the page's own requests and its
// WebSocket carry the token without script access to it.
extern const char TokenCookie[];

// Where the server listens and which names it answers to.
struct HostRule {
    QHostAddress bound; // the address given to listen on (Any, loopback, one interface)
    quint16 port = 0;   // the port actually bound
    QStringList names;  // extra host names the operator allowed, lower case, "name" or "name:port"
};

// True when the Host header names this server: a loopback name or address for
// a loopback bind, the bound address (any local address for a wildcard bind)
// or an allowed name, with the bound port (or no port when that is 80); or an
// allowed "name:port" exactly.
bool HostAllowed(const QByteArray &hostHeader, const HostRule &rule);

// A random token of 128 bits, as 32 hex digits.
QString RandomToken();

// Compares in time that depends only on the lengths, so the answer time says
// nothing about how many leading characters of a guess were right.
bool SameSecret(const QByteArray &a, const QByteArray &b);

// The token a request carries: "Authorization: Bearer T", else the cookie.
QByteArray RequestToken(const QByteArray &authorization, const QByteArray &cookieHeader);

// The value of one cookie in a Cookie header, empty when absent.
QByteArray CookieValue(const QByteArray &cookieHeader, const QByteArray &name);

// True when Origin is exactly this server as the browser reached it.
bool SameOrigin(const QByteArray &origin, const QByteArray &hostHeader);

// True for "application/json", with or without parameters such as charset.
bool IsJsonContentType(const QByteArray &contentType);

} // namespace web

#endif
