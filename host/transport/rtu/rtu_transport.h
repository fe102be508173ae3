// Modbus RTU over a byte line, the way a master must do it: keep the silence
// between frames, drop stale bytes (a late reply to an earlier request must
// never be taken for the next one), send, read off the local echo of a
// half-duplex adapter, then read the reply by its expected length, the gap
// that ends a short one and the response timeout, or wait the turnaround
// after a broadcast.
#ifndef ORVEX_HOST_TRANSPORT_RTU_RTU_TRANSPORT_H
#define ORVEX_HOST_TRANSPORT_RTU_RTU_TRANSPORT_H

#include "transport/rtu/rtu_timing.h"
#include "transport/transport.h"

struct RtuSettings {
    ReplyTiming timing;
    qint64 turnaroundUs = 100 * MicrosecondsPerMs;
    bool echo = false;
    int baud = 9600;
    // Silence kept before each request; SilenceFromBaud: 3.5 characters.
    qint64 silenceUs = SilenceFromBaud;
    // After a wait that ended without a reply of its own, the line is
    // drained this long before the next request, so a late reply is thrown
    // away rather than taken for the next one.
    qint64 lateGuardUs = 100 * MicrosecondsPerMs;
};

// Largest Modbus RTU frame (Modbus over Serial Line V1.02, 2.5.1); a frame
// whose expected length the driver leaves open (-1) is read up to this.
constexpr int MaxRtuFrame = 256;

class RtuTransport final : public Transport {
public:
    RtuTransport(Line &line, Clock &clock, const RtuSettings &settings);

    void exchange(const TransportRequest &request, TransportReply *reply) override;
    QString errorText() const override;

private:
    bool readEcho(const TransportRequest &request);
    ReplyRead readOwnReply(const TransportRequest &request, TransportReply *reply);
    int drain(qint64 us);

    Line &line_;
    Clock &clock_;
    RtuSettings settings_;
    LinePacer pacer_;
    QByteArray reply_;
    QByteArray echo_;
    bool lineFailed_ = false;
};

#endif // ORVEX_HOST_TRANSPORT_RTU_RTU_TRANSPORT_H
