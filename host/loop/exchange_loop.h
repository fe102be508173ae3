// The driver's turn: ask ComCommunication for the head frame, let the
// transport carry it, hand the reply to DataCom, and keep a record of what
// happened for the statistics, the variables' states, the requests and the
// views. How the bytes travel is the transport's concern (RTU over a byte
// line by default); the loop knows nothing of silence, echo or stale bytes.
//
// The path allocates nothing per exchange: the transport keeps its reply
// buffer from one exchange to the next and the request bytes are shared with
// the driver's frame.
#ifndef ORVEX_HOST_EXCHANGE_LOOP_H
#define ORVEX_HOST_EXCHANGE_LOOP_H

#include "loop/driver_api.h"
#include "transport/rtu/rtu_transport.h"

#include <QtCore/QByteArray>

#include <memory>

class Line;

// The fields of the frame's item, copied before DataCom may destroy the frame.
struct FrameFacts {
    qint32 station = 0;
    qint32 area = 0;
    qint32 address = 0;
    qint32 count = 0;
    qint32 direction = orvex::ReadDirection;
    qint32 hostKey = 0;
    qint32 hostSubKey = 0;
    qint32 requestLength = 0;
    qint32 expectedLength = 0;

    static FrameFacts Of(const CommFrame &frame);
    bool sameRequest(const FrameFacts &o) const
    {
        return station == o.station && area == o.area && address == o.address && count == o.count &&
               direction == o.direction;
    }
};

// What the tool saw on the line, judged on its own (the driver looks only at
// length and checksum). Only the CRC of a reply the driver took is left to
// the driver's check. Withdrawn: a write the host had given up, ended inside
// the host with nothing on the wire.
enum class ReplyKind {
    Good,
    Broadcast,
    Timeout,
    WrongLength,
    CrcFailure,
    Exception,
    LineFailure,
    Withdrawn
};

// driverAccepted: DataCom ended the exchange well, which it does only after
// finding the reply's CRC sound, so the CRC is not worked out a second time.
ReplyKind ClassifyReply(const char *reply, int received, int expected, bool driverAccepted,
                        int *exceptionCode);
QString ReplyKindText(ReplyKind kind, int exceptionCode);

struct ExchangeRecord {
    FrameFacts frame;
    QByteArray request; // shares the driver's request bytes
    const QByteArray *reply = nullptr;
    int received = 0;
    ReplyKind kind = ReplyKind::Timeout;
    int exceptionCode = -1;
    qint64 sentUs = 0;         // request handed to the line
    qint64 doneUs = 0;         // reply complete, or wait over
    int staleBytes = 0;        // dropped before the request
    bool echoMismatch = false; // the echo read back was not the request
    bool resent = false;       // the driver handed out the same frame again
    int resultCode = 0;        // DataCom's result code
    const VarItem *result = nullptr;
    bool skipped = false;      // the gate or the host answered; nothing went on the wire
    QByteArray deviceRequest;  // what went on the wire when a device map rewrote the request
    QByteArray wireRequest;    // the request as the wire carried it, when not an RTU frame
    QByteArray wireReply;      // the reply as the wire carried it, when not an RTU frame
    QByteArray deviceReply;    // what came when the driver was given another reply
    QList<WirePair> wirePairs; // every wire request with its reply, when one exchange sent several
    QList<MissingBits> missingBits; // bits a sound reply does not carry: the device refused them
};

// What the tool saw, in words: ReplyKindText, and for an exception reply
// "exception N (name) from station S". An exception reply is the device's
// answer and is reported as such, whatever the driver made of its length.
QString ReplyText(const ExchangeRecord &record);
// The reason of a failed exchange for a status or an outcome: the exception
// for an exception reply, else the driver's verdict.
QString FailureText(const ExchangeRecord &record);

// The settings of an RTU loop: the transport's, and the sleep of an idle turn
// that follows another idle turn.
struct ExchangeSettings : RtuSettings {
    qint64 idleSleepUs = MicrosecondsPerMs;
};

// Asked before every exchange; a station-health policy answers false for a
// station it holds offline, and the loop then reports "nothing received" to
// the driver without touching the wire, so the driver's own retry and give-up
// rules run unchanged.
class ExchangeGate {
public:
    virtual ~ExchangeGate() = default;
    virtual bool admit(const FrameFacts &frame) = 0;
};

// Asked before every exchange, ahead of the gate: a frame of a write the host
// has given up is not sent. The driver is handed the acknowledgement the
// device would have sent, built here, and ends the write by its own rule for
// an answered one: no retry, no give-up (which would purge the writes and
// one-shot reads queued behind it), no failure counted against the station.
// The record says ReplyKind::Withdrawn, so that nothing above the loop takes
// that acknowledgement for the device's.
class FrameWithdrawal {
public:
    virtual ~FrameWithdrawal() = default;
    virtual bool withdrawn(const FrameFacts &frame) const = 0;
    // The driver took the acknowledgement of this frame: it is gone from its queue.
    virtual void ended(const FrameFacts &frame) = 0;
};

class ExchangeLoop {
public:
    // Over any transport (RTU, TCP, or a rewriting layer around one).
    ExchangeLoop(const DriverApi &api, Transport &transport, Clock &clock,
                 qint64 idleSleepUs = MicrosecondsPerMs);
    // Modbus RTU over the line, with a transport of its own.
    ExchangeLoop(const DriverApi &api, Line &line, Clock &clock, const ExchangeSettings &settings);

    // Runs one exchange with the frame the driver hands out. Returns false
    // when the driver had nothing to send this turn.
    bool step(ExchangeRecord *record);
    // One turn of the run loop: step(), and when the driver had nothing to
    // send twice in a row, a sleep of the idle time so that an idle loop does
    // not spin. A single idle turn is no sign of idleness: with only writes
    // queued the driver makes one after every few writes and serves the next
    // write on the turn after it.
    bool turn(ExchangeRecord *record);
    // Runs the exchange of a frame already obtained from ComCommunication.
    void exchange(const CommFrame &frame, ExchangeRecord *record);
    bool lineFailed() const { return lineFailed_; }
    QString lineError() const;
    // Null: every exchange goes to the wire. The gate must outlive the loop.
    void setGate(ExchangeGate *gate) { gate_ = gate; }
    // Null: no frame is withdrawn. It must outlive its use by the loop.
    void setWithdrawal(FrameWithdrawal *withdrawal) { withdrawal_ = withdrawal; }
    // The driver's settings record of the run: given it, an exception reply
    // ends its exchange at once, without the driver's retries. Null (the
    // default): the driver retries it like any failed reply.
    void setRetryRecord(ComInfo *info) { retries_ = info; }

private:
    void skip(ExchangeRecord *record);
    void endInHost(const CommFrame &frame, ExchangeRecord *record);

    const DriverApi &api_;
    std::unique_ptr<Transport> ownTransport_;
    Transport &transport_;
    Clock &clock_;
    qint64 idleSleepUs_;
    ExchangeGate *gate_ = nullptr;
    FrameWithdrawal *withdrawal_ = nullptr;
    QByteArray acknowledgement_; // of a withdrawn frame, for the driver only
    ComInfo *retries_ = nullptr;
    TransportReply reply_;
    const QByteArray emptyReply_;
    bool lineFailed_ = false;
    bool lastFailed_ = false;
    bool lastTurnIdle_ = false;
};

#endif // ORVEX_HOST_EXCHANGE_LOOP_H
