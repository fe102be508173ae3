#include "app/exchange_settings.h"

namespace {
// Default silence that ends a reply shorter than expected: generous beside
// the 3.5 characters of fast lines, since operating systems and USB adapters
// deliver bytes in bursts.
constexpr qint64 DefaultGapUs = 20 * MicrosecondsPerMs;
} // namespace

qint64 FrameSilenceFor(const Options &o)
{
    if (o.silenceUs)
        return *o.silenceUs < 0 ? FrameSilenceUs(o.serial.baud) : *o.silenceUs;
    return o.line == LineKind::Serial ? FrameSilenceUs(o.serial.baud) : 0;
}

ExchangeSettings ExchangeSettingsFor(const Options &o)
{
    ExchangeSettings es;
    es.timing.responseTimeoutUs = qint64(o.timeoutMs) * MicrosecondsPerMs;
    es.timing.interCharacterUs = o.gapMs > 0 ? qint64(o.gapMs) * MicrosecondsPerMs
                                             : qMax(DefaultGapUs, FrameSilenceUs(o.serial.baud));
    es.turnaroundUs = qint64(o.turnaroundMs) * MicrosecondsPerMs;
    es.echo = o.echo;
    es.baud = o.serial.baud;
    es.silenceUs = FrameSilenceFor(o);
    return es;
}
