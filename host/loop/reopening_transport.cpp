/*
 * Forwards exchanges to whatever transport is open, and keeps the last error text apart from it,
 * so that errorText() still answers after a close or a failed open.
 */
#include "loop/reopening_transport.h"

ReopeningTransport::ReopeningTransport(const orvex::LineSettings &settings, Clock &clock,
                                       const TransportLayers &layers)
    : settings_(settings), clock_(clock), layers_(layers)
{
}

bool ReopeningTransport::open(QString *error, orvex::Remedy *remedy)
{
    // Closing first means that a failed open leaves nothing open, not the old line.
    close();
    OpenedTransport fresh;
    if (!OpenTransport(settings_, clock_, &fresh, error, layers_, remedy)) {
        // Callers must pass a non-null error, as it is read here.
        lastError_ = *error;
        return false;
    }
    opened_ = std::move(fresh);
    return true;
}

void ReopeningTransport::close()
{
    // Must come before the reset; a second close() finds no transport and keeps the text.
    if (opened_.transport)
        lastError_ = opened_.transport->errorText();
    opened_.transport.reset(); // before the line it may stand on
    opened_.line.reset();
}

void ReopeningTransport::exchange(const TransportRequest &request, TransportReply *reply)
{
    if (opened_.transport) {
        opened_.transport->exchange(request, reply);
        return;
    }
    *reply = TransportReply();
    // Points at an empty member, so it stays valid while this object lives.
    reply->bytes = &nothing_;
    reply->verdict = TransportVerdict::LineError;
    reply->sentUs = reply->doneUs = clock_.nowUs();
}

QString ReopeningTransport::errorText() const
{
    return opened_.transport ? opened_.transport->errorText() : lastError_;
}

QString LineName(const orvex::LineSettings &s)
{
    switch (s.kind) {
    case orvex::LineSettings::Kind::Serial:
        return s.device;
    case orvex::LineSettings::Kind::Tcp:
    case orvex::LineSettings::Kind::ModbusTcp:
        return QStringLiteral("%1:%2").arg(s.host).arg(s.port);
    case orvex::LineSettings::Kind::Descriptor:
        return QStringLiteral("descriptor %1").arg(s.descriptor);
    }
    return QString();
}
