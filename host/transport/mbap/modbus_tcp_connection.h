// One Modbus TCP connection shared by every station behind it, used from one
// thread (the exchange loop's): each call blocks until its deadline, with no
// event loop. The driver's RTU frames go in and come back out; the MBAP
// header, the transaction ids and the connection's life stay in here.
//
// A timeout never closes the connection: another station may answer the next
// request, and a late reply to this one is recognised by its transaction id
// and skipped as stale. A connection the peer closed (or that broke) is
// reported once and reopened on a later exchange, no sooner than the back-off
// allows: 1 s after the loss, doubling after each failed attempt up to 30 s,
// so that a device that is gone is not hammered with connection attempts.
#ifndef ORVEX_MODBUS_TCP_CONNECTION_H
#define ORVEX_MODBUS_TCP_CONNECTION_H

#include "transport/mbap/mbap_codec.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <functional>

struct ModbusTcpSettings {
    QString host;
    quint16 port = 502;
    int connectTimeoutMs = 3000;
    qint64 firstBackoffMs = 1000;
    qint64 maxBackoffMs = 30000;
};

struct ModbusTcpStats {
    qint64 stale = 0;      // replies with another transaction id, dropped
    qint64 staleBytes = 0; // their bytes, header included
    qint64 refused = 0;    // requests Modbus TCP cannot carry, replies that could not be trusted
    qint64 reconnects = 0; // connections reopened after a loss
};

// The replies share the connection's own buffers: a caller that lets them go
// before the next exchange keeps that exchange free of allocations.
struct ModbusTcpResult {
    enum Kind { Reply, Timeout, Refused, ConnectionLost };
    Kind kind = Timeout;
    QByteArray rtuReply;  // for Reply: station + PDU + CRC
    QString reason;       // for Refused and ConnectionLost
    QByteArray wireReply; // for Reply: the reply as it came, MBAP header + PDU
};

class ModbusTcpConnection {
public:
    // Milliseconds on a monotonic clock; only the back-off reads it, so a test
    // can move it on without sleeping.
    using MonotonicMs = std::function<qint64()>;

    explicit ModbusTcpConnection(ModbusTcpSettings settings, MonotonicMs clock = {});
    ~ModbusTcpConnection();
    ModbusTcpConnection(const ModbusTcpConnection &) = delete;
    ModbusTcpConnection &operator=(const ModbusTcpConnection &) = delete;

    // Opens the connection within the connect timeout; false with the reason.
    bool connect(QString *error);
    bool isConnected() const { return fd_ >= 0; }

    // Sends one RTU request as a Modbus TCP request and waits at most
    // timeoutUs for its reply, rebuilt as the RTU reply the driver expects.
    // When the connection is down and an attempt is due, that attempt comes
    // first and may take up to the connect timeout.
    ModbusTcpResult exchange(const QByteArray &rtuRequest, qint64 timeoutUs);
    // The same with the first size bytes of a frame that may hold more.
    ModbusTcpResult exchange(const char *rtuRequest, int size, qint64 timeoutUs);

    const ModbusTcpStats &stats() const { return stats_; }
    // The ADU of the last exchange (MBAP header + PDU) as sent, or as it
    // would have gone when the connection was not there; empty when refused.
    const QByteArray &lastRequest() const { return lastRequest_; }
    // When the next reconnection attempt may be made, on the clock above.
    qint64 nextAttemptMs() const { return nextAttemptMs_; }

private:
    enum class ReadOutcome { Complete, Timeout, Closed };
    // Room for a whole ADU behind what is left of the one before: the
    // connection reads what has arrived in one call, and bytes past the
    // reply (a late one behind it) wait here for the next exchange.
    static constexpr int InboxBytes = 2 * mbap::MaxAduBytes;

    bool reopenIfDue(QString *reason);
    ModbusTcpResult lose(const QString &reason);
    ModbusTcpResult refuse(const QString &reason);
    ModbusTcpResult reply(const char *adu, int pduBytes, quint8 unitId);
    // Waits until size bytes are buffered or the deadline passes; *buffered
    // says how many there are.
    ReadOutcome fill(int size, qint64 deadlineUs, bool justSent, int *buffered);
    const char *inbox() const { return inbox_ + inboxStart_; }
    void consume(int size);
    bool sendAll(const QByteArray &data);
    void discardPending();
    void closeSocket();

    QByteArray lastRequest_; // the ADU buffer, written again for each request
    QByteArray rtuReply_;
    QByteArray wireReply_;
    char inbox_[InboxBytes];
    int inboxStart_ = 0;
    int inboxEnd_ = 0;

    ModbusTcpSettings settings_;
    MonotonicMs clock_;
    int fd_ = -1;
    quint16 nextTransactionId_ = 1;
    bool everConnected_ = false;
    bool resynchronise_ = false; // a refused reply may have left bytes behind
    qint64 backoffMs_ = 0;
    qint64 nextAttemptMs_ = 0;
    QString lastError_;
    ModbusTcpStats stats_;
};

#endif // ORVEX_MODBUS_TCP_CONNECTION_H
