// The address of --modbus-tcp as a user writes it: HOST[:PORT], the port 502
// of Modbus TCP when none is given, [v6]:PORT for IPv6.
#ifndef ORVEX_HOST_APP_MODBUS_TCP_ADDRESS_H
#define ORVEX_HOST_APP_MODBUS_TCP_ADDRESS_H

#include <QtCore/QString>
#include <QtCore/QtGlobal>

// False with the text and what is wrong with it in *error.
bool ParseModbusTcpAddress(const QString &text, QString *host, quint16 *port, QString *error);

#endif // ORVEX_HOST_APP_MODBUS_TCP_ADDRESS_H
