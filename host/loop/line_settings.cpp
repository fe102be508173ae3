#include "loop/line_settings.h"

#include "transport/map_transport.h"
#include "transport/mbap/mbap_transport.h"

namespace {
// Default silence that ends a reply shorter than expected: generous beside
// the 3.5 characters of fast lines, since operating systems and USB adapters
// deliver bytes in bursts.
constexpr qint64 DefaultGapUs = 20 * MicrosecondsPerMs;
constexpr qint64 SilenceByKind = -2;

DirectionControl DirectionOf(orvex::LineSettings::Direction d)
{
    switch (d) {
    case orvex::LineSettings::Direction::Adapter:
        break;
    case orvex::LineSettings::Direction::KernelRs485:
        return DirectionControl::KernelRs485;
    case orvex::LineSettings::Direction::SoftwareRts:
        return DirectionControl::SoftwareRts;
    }
    return DirectionControl::Adapter;
}

// Modbus TCP owns its connection; a device that cannot be reached at the
// start is reported as a line that cannot be opened.
bool OpenModbusTcp(const orvex::LineSettings &s, Clock &clock, OpenedTransport *opened,
                   QString *error)
{
    ModbusTcpSettings tcp;
    tcp.host = s.host;
    tcp.port = s.port;
    auto transport =
        std::make_unique<MbapTransport>(tcp, clock, ExchangeSettingsOf(s).timing.responseTimeoutUs);
    QString reason;
    if (!transport->connect(&reason)) {
        *error = QStringLiteral("Modbus TCP: %1").arg(reason);
        return false;
    }
    opened->transport = std::move(transport);
    return true;
}
} // namespace

qint64 FrameSilenceOf(const orvex::LineSettings &s)
{
    if (s.silenceUs != SilenceByKind)
        return s.silenceUs < 0 ? FrameSilenceUs(s.baud) : s.silenceUs;
    return s.kind == orvex::LineSettings::Kind::Serial ? FrameSilenceUs(s.baud) : 0;
}

ExchangeSettings ExchangeSettingsOf(const orvex::LineSettings &s)
{
    ExchangeSettings es;
    es.timing.responseTimeoutUs = qint64(s.timeoutMs) * MicrosecondsPerMs;
    es.timing.interCharacterUs = s.gapMs > 0 ? qint64(s.gapMs) * MicrosecondsPerMs
                                             : qMax(DefaultGapUs, FrameSilenceUs(s.baud));
    // Only a serial port carries bytes at the pace of its baud rate. The
    // reply is slept on at the pace of the shortest character, so that the
    // sleep never outlasts the bytes; what is still short then is read as it
    // comes.
    if (s.kind == orvex::LineSettings::Kind::Serial)
        es.timing.characterUs = ShortestCharacterTimeUs(s.baud);
    es.turnaroundUs = qint64(s.turnaroundMs) * MicrosecondsPerMs;
    es.echo = s.echo;
    es.baud = s.baud;
    es.silenceUs = FrameSilenceOf(s);
    es.lateGuardUs = qint64(qMax(0, s.lateGuardMs)) * MicrosecondsPerMs;
    return es;
}

std::unique_ptr<Line> OpenLine(const orvex::LineSettings &s, QString *error, orvex::Remedy *remedy)
{
    switch (s.kind) {
    case orvex::LineSettings::Kind::Serial: {
        SerialSettings serial;
        serial.device = s.device;
        serial.baud = s.baud;
        serial.parity = s.parity;
        serial.stopBits = s.stopBits;
        serial.direction = DirectionOf(s.direction);
        serial.rtsDelayBeforeUs = s.rtsDelayBeforeUs;
        serial.rtsDelayAfterUs = s.rtsDelayAfterUs;
        serial.lowLatency = s.lowLatency;
        return OpenSerialLine(serial, error, remedy);
    }
    case orvex::LineSettings::Kind::Tcp:
        return OpenTcpLine(s.host, s.port, s.timeoutMs, error);
    case orvex::LineSettings::Kind::Descriptor:
        return MakeDescriptorLine(s.descriptor);
    case orvex::LineSettings::Kind::ModbusTcp:
        break; // no byte line: see OpenTransport
    }
    *error = QStringLiteral("unknown kind of line");
    return nullptr;
}

bool OpenTransport(const orvex::LineSettings &settings, Clock &clock, OpenedTransport *opened,
                   QString *error, const TransportLayers &layers, orvex::Remedy *remedy)
{
    if (settings.kind == orvex::LineSettings::Kind::ModbusTcp) {
        if (!OpenModbusTcp(settings, clock, opened, error))
            return false;
    } else {
        opened->line = OpenLine(settings, error, remedy);
        if (!opened->line)
            return false;
        opened->transport =
            std::make_unique<RtuTransport>(*opened->line, clock, ExchangeSettingsOf(settings));
    }
    // The map rewrites the driver's RTU request before any transport frames it.
    if (!layers.maps.allNative())
        opened->transport = std::make_unique<MapTransport>(
            std::move(opened->transport), layers.maps, layers.framing, layers.bits);
    return true;
}
