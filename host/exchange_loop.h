// One exchange on the line, the way an RTU master must do it: keep the
// silence between frames, drop stale bytes (a late reply to an earlier
// request must never be taken for the next one), send, drop the local echo of
// a half-duplex adapter, read the reply the driver expects (or wait the
// turnaround after a broadcast) and hand it to DataCom.
//
// The path allocates nothing per exchange beyond the reply buffer, which keeps
// its capacity from one exchange to the next.
#ifndef ORVEX_HOST_EXCHANGE_LOOP_H
#define ORVEX_HOST_EXCHANGE_LOOP_H

#include "driver_api.h"
#include "rtu_timing.h"

#include <QtCore/QByteArray>

class Line;

// The fields of the frame's item, copied before DataCom may destroy the frame.
struct FrameFacts {
    qint32 station = 0;
    qint32 area = 0;
    qint32 address = 0;
    qint32 count = 0;
    qint32 direction = 0;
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
    // Blocks made by the cyclic list rebuild carry host key 0 and sub-key -1.
    bool isCyclicBlock() const { return direction == 0 && hostKey == 0 && hostSubKey == -1; }
};

// What the tool saw on the line, judged on its own (the driver looks only at
// length and checksum). Only the CRC of a reply the driver took is left to
// the driver's check.
enum class ReplyKind { Good, Broadcast, Timeout, WrongLength, CrcFailure, Exception, LineFailure };

// driverAccepted: DataCom ended the exchange well, which it does only after
// finding the reply's CRC sound, so the CRC is not worked out a second time.
ReplyKind ClassifyReply(const char *reply, int received, int expected, bool driverAccepted, int *exceptionCode);
QString ReplyKindText(ReplyKind kind, int exceptionCode);

struct ExchangeRecord {
    FrameFacts frame;
    QByteArray request;          // shares the driver's request bytes
    const QByteArray *reply = nullptr;
    int received = 0;
    ReplyKind kind = ReplyKind::Timeout;
    int exceptionCode = -1;
    qint64 sentUs = 0;           // request handed to the line
    qint64 doneUs = 0;           // reply complete, or wait over
    int staleBytes = 0;          // dropped before the request
    bool echoMismatch = false;   // the echo read back was not the request
    bool resent = false;         // the driver handed out the same frame again
    int resultCode = 0;          // DataCom's result code
    const VarItem *result = nullptr;
};

struct ExchangeSettings {
    ReplyTiming timing;
    qint64 turnaroundUs = 100 * MicrosecondsPerMs;
    bool echo = false;
    int baud = 9600;
    // Silence kept before each request; SilenceFromBaud: 3.5 characters.
    qint64 silenceUs = SilenceFromBaud;
    // Sleep of an idle turn that follows another idle turn.
    qint64 idleSleepUs = MicrosecondsPerMs;
};

class ExchangeLoop {
public:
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

private:
    int readEcho(const CommFrame &frame, bool *mismatch);

    const DriverApi &api_;
    Line &line_;
    Clock &clock_;
    ExchangeSettings settings_;
    LinePacer pacer_;
    QByteArray reply_;
    QByteArray echo_;
    bool lineFailed_ = false;
    bool lastFailed_ = false;
    bool lastTurnIdle_ = false;
};

#endif // ORVEX_HOST_EXCHANGE_LOOP_H
