/*
 * Splits the address and fills in the default port, so that "plc" gives plc and 502; *host and
 * *port are written only after the split has succeeded.
 */
#include "app/modbus_tcp_address.h"

#include "net/host_port.h"

bool ParseModbusTcpAddress(const QString &text, QString *host, quint16 *port, QString *error)
{
    constexpr quint16 DefaultPort = 502;
    constexpr quint16 LowestPort = 1;
    HostPort split;
    QString why;
    if (!SplitHostPort(text, LowestPort, &split, &why)) {
        *error = QStringLiteral("%1: %2").arg(text, why);
        return false;
    }
    *host = split.host;
    *port = split.hasPort ? split.port : DefaultPort;
    return true;
}
