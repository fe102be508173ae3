// HOST:PORT as users write it, for every option and header that takes one
// (--tcp, --modbus-tcp, --http, the web view's Host check): "host",
// "host:port", "[v6]", "[v6]:port", and a bare IPv6 address such as
// "fe80::1", which can carry no port because its colons would be taken for
// the port's.
#ifndef ORVEX_HOST_NET_HOST_PORT_H
#define ORVEX_HOST_NET_HOST_PORT_H

#include <QtCore/QString>
#include <QtCore/QtGlobal>

struct HostPort {
    QString host; // without brackets
    quint16 port = 0;
    bool hasPort = false;
    bool bareIpv6 = false; // written with colons and no brackets: no port can follow
};

// Splits text; lowestPort is the least port the caller takes (0 where "any
// free port" means something). False with the reason in *why.
bool SplitHostPort(const QString &text, quint16 lowestPort, HostPort *out, QString *why);

// A port alone: decimal digits from lowestPort to 65535.
bool ParsePort(const QString &text, quint16 lowestPort, quint16 *port, QString *why);

#endif // ORVEX_HOST_NET_HOST_PORT_H
