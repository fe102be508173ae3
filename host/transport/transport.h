// How one request and its reply travel. The loop hands a transport the
// driver's head frame as a request and gets the reply back with its timing and
// a verdict; what happens between (RTU silence and echo over a byte line, a
// TCP header instead of the CRC, a rewritten station or address) is the
// transport's business alone.
//
// Transports stack: a layer that rewrites frames implements Transport and
// forwards a changed request to the one it wraps, then turns the reply back
// into what the driver's own request expects.
//
// Whatever a transport carries on its wire, the reply it hands back is in the
// driver's form: an RTU frame, CRC last, as DataCom judges it. A transport
// whose wire has no CRC (Modbus over TCP) appends one.
#ifndef ORVEX_HOST_TRANSPORT_TRANSPORT_H
#define ORVEX_HOST_TRANSPORT_TRANSPORT_H

#include <orvex/orvex.h>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

struct TransportRequest {
    QByteArray bytes;              // the request, checksum included (shares the driver's bytes)
    int size = 0;                  // bytes of `bytes` to send
    int expectedLength = 0;        // reply bytes due: 0 none (a broadcast), -1 open
    const VarItem *item = nullptr; // the item the driver built the frame from
};

// One request and its reply as the wire carried them.
struct WirePair {
    QByteArray request;
    QByteArray reply; // empty when nothing came
};

// Bits of a sound reply the device did not deliver: it refused them with
// the exception, and the driver was handed 0 for them.
struct MissingBits {
    qint64 first = 0; // driver bit index
    qint64 count = 0;
    int exceptionCode = 0;
};

enum class TransportVerdict {
    Replied,    // some bytes came (whether they make a sound reply is judged later)
    Timeout,    // nothing came although a reply was due
    NoReplyDue, // a broadcast: nothing was waited for beyond the turnaround
    LineError,  // the line failed; nothing was received
};

struct TransportReply {
    const QByteArray *bytes = nullptr; // owned by the transport, valid until its next exchange
    int received = 0;
    TransportVerdict verdict = TransportVerdict::Timeout;
    qint64 sentUs = 0;         // request handed to the line
    qint64 doneUs = 0;         // reply complete, or wait over
    int staleBytes = 0;        // dropped before the request
    bool echoMismatch = false; // the echo read back was not the request
    // Set by a layer that rewrote the request: the bytes that went on the
    // wire instead of the driver's (shared; empty when the driver's went).
    QByteArray rewritten;
    // Set by a transport whose wire frames are not RTU (Modbus TCP): the
    // request and the reply as they were on the wire (shared; empty when
    // the wire carries the RTU frames themselves).
    QByteArray wireRequest;
    QByteArray wireReply;
    // The reply as it came when such a layer gave the driver another (the
    // echo of a single write for that of a mask write); empty otherwise.
    QByteArray deviceReply;
    // Set by a layer that sent several requests for the driver's one (exact
    // bit reads on a device with holes): each, with its reply, in the order
    // they went; empty when at most one went.
    QList<WirePair> wirePairs;
    // Set with a reply shaped from several: the bits it does not carry.
    QList<MissingBits> missingBits;
};

class Transport {
public:
    virtual ~Transport() = default;
    // Sends the request and collects its reply. Allocates nothing per call on
    // the paths of a running line, so the loop's cost per exchange stays flat.
    virtual void exchange(const TransportRequest &request, TransportReply *reply) = 0;
    // The reason of the last line failure, for messages.
    virtual QString errorText() const = 0;
};

// Builds the request for the driver's head frame, never claiming more bytes
// than the frame holds whatever its length field says.
TransportRequest RequestOf(const CommFrame &frame);

#endif // ORVEX_HOST_TRANSPORT_TRANSPORT_H
