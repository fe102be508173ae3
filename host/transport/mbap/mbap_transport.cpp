#include "transport/mbap/mbap_transport.h"

#include "line/clock.h"

MbapTransport::MbapTransport(const ModbusTcpSettings &settings, Clock &clock,
                             qint64 responseTimeoutUs)
    // The back-off runs on the loop's clock too, as every time below the
    // application does.
    : connection_(settings, [&clock] { return clock.nowUs() / MicrosecondsPerMs; }), clock_(clock),
      responseTimeoutUs_(responseTimeoutUs)
{
}

void MbapTransport::exchange(const TransportRequest &request, TransportReply *reply)
{
    // Nothing to flush and no echo: transaction ids tell replies apart. The
    // stale bytes are those of late replies to earlier requests, skipped
    // while waiting for this one.
    reply->echoMismatch = false;
    const qint64 staleBefore = connection_.stats().staleBytes;
    // Last exchange's frames let go first: the connection writes this one
    // into the same buffers, which a copy still held would make it allocate
    // anew.
    reply_.clear();
    reply->wireRequest.clear();
    reply->wireReply.clear();
    reply->sentUs = clock_.nowUs();
    ModbusTcpResult result =
        connection_.exchange(request.bytes.constData(),
                             qMin(request.size, int(request.bytes.size())), responseTimeoutUs_);
    reply->doneUs = clock_.nowUs();
    reply->staleBytes = int(connection_.stats().staleBytes - staleBefore);
    refusal_.clear();
    switch (result.kind) {
    case ModbusTcpResult::Reply:
        reply_ = std::move(result.rtuReply);
        reply->verdict = TransportVerdict::Replied;
        break;
    case ModbusTcpResult::Timeout:
        reply->verdict = TransportVerdict::Timeout;
        break;
    case ModbusTcpResult::Refused:
        refusal_ = result.reason;
        reply->verdict = TransportVerdict::Timeout;
        break;
    case ModbusTcpResult::ConnectionLost:
        error_ = result.reason;
        reply->verdict = TransportVerdict::LineError;
        break;
    }
    reply->bytes = &reply_;
    reply->received = int(reply_.size());
    // What went on the wire, for traces: the MBAP frames, not the RTU ones
    // the driver sees. A request refused before the wire sent nothing.
    reply->wireRequest = connection_.lastRequest();
    reply->wireReply = std::move(result.wireReply);
}
