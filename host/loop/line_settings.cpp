#include "loop/line_settings.h"

#include "transport/map_transport.h"

namespace {
// Default silence that ends a reply shorter than expected: generous beside
// the 3.5 characters of fast lines, since operating systems and USB adapters
// deliver bytes in bursts.
constexpr qint64 DefaultGapUs = 20 * MicrosecondsPerMs;
constexpr qint64 SilenceByKind = -2;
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
    es.timing.interCharacterUs = s.gapMs > 0 ? qint64(s.gapMs) * MicrosecondsPerMs : qMax(DefaultGapUs, FrameSilenceUs(s.baud));
    es.turnaroundUs = qint64(s.turnaroundMs) * MicrosecondsPerMs;
    es.echo = s.echo;
    es.baud = s.baud;
    es.silenceUs = FrameSilenceOf(s);
    return es;
}

std::unique_ptr<Line> OpenLine(const orvex::LineSettings &s, QString *error)
{
    switch (s.kind) {
    case orvex::LineSettings::Kind::Serial: {
        SerialSettings serial;
        serial.device = s.device;
        serial.baud = s.baud;
        serial.parity = s.parity;
        serial.stopBits = s.stopBits;
        return OpenSerialLine(serial, error);
    }
    case orvex::LineSettings::Kind::Tcp: return OpenTcpLine(s.host, s.port, s.timeoutMs, error);
    case orvex::LineSettings::Kind::Descriptor: return MakeDescriptorLine(s.descriptor);
    }
    *error = QStringLiteral("unknown kind of line");
    return nullptr;
}

bool OpenTransport(const orvex::LineSettings &settings, Clock &clock, OpenedTransport *opened, QString *error,
                   const TransportLayers &layers)
{
    opened->line = OpenLine(settings, error);
    if (!opened->line)
        return false;
    opened->transport = std::make_unique<RtuTransport>(*opened->line, clock, ExchangeSettingsOf(settings));
    if (!layers.maps.allNative())
        opened->transport = std::make_unique<MapTransport>(std::move(opened->transport), layers.maps, layers.framing);
    return true;
}
