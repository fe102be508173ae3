// The Modbus TCP transport: the loop's requests over one shared Modbus TCP
// connection, each reply handed back as the RTU frame the driver expects.
//
// What the driver sees:
// - a reply: station byte, PDU and a CRC worked out here, since the wire has
//   none; late replies to earlier requests skipped on the way count as its
//   stale bytes;
// - Timeout: nothing came in time, or what came could not be trusted (a
//   stale reply is skipped, not refused: the wait goes on). The connection
//   stays open: another station behind it may answer the next request.
// - LineError: the connection is down. errorText() names the peer and the
//   reason; the connection reopens on a later exchange by itself, no sooner
//   than its back-off allows, so a caller that keeps exchanging (or one that
//   holds the stations offline meanwhile) gets the line back without
//   rebuilding the transport.
// Broadcasts are never sent: a Modbus TCP server answers unit 0 like any
// other, so the driver's "no reply comes" would be wrong. Such a frame is
// refused and reported as nothing received, so the driver never takes it
// for done.
#ifndef ORVEX_MBAP_TRANSPORT_H
#define ORVEX_MBAP_TRANSPORT_H

#include "transport/mbap/modbus_tcp_connection.h"
#include "transport/transport.h"

class Clock;

class MbapTransport final : public Transport {
public:
    MbapTransport(const ModbusTcpSettings &settings, Clock &clock, qint64 responseTimeoutUs);

    // The first connection, at the start of a run: a device that cannot be
    // reached then is a setup error, not a line that failed.
    bool connect(QString *error) { return connection_.connect(error); }

    void exchange(const TransportRequest &request, TransportReply *reply) override;
    QString errorText() const override { return error_; }

    const ModbusTcpStats &stats() const { return connection_.stats(); }
    // Why the last exchange got no reply although bytes may have come
    // (a refused reply or request); empty after a reply.
    const QString &lastRefusal() const { return refusal_; }

private:
    ModbusTcpConnection connection_;
    Clock &clock_;
    qint64 responseTimeoutUs_;
    QByteArray reply_;
    QString error_;
    QString refusal_;
};

#endif // ORVEX_MBAP_TRANSPORT_H
