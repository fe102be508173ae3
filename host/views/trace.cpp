/*
 * Turns one exchange into the lines of the trace and prints them on standard error. TraceLines
 * works with the request in up to three forms: the driver's, the wire's and the device's, where an
 * empty wire or device form falls back to the driver's. The hex comes from the wire form, the
 * meaning of the request from the device form. Time stamps count from the event's own startUs, so
 * nothing is kept from one exchange to the next.
 */
#include "views/trace.h"

#include "units/time_units.h"

#include "views/views.h"

#include "modbus/frame_meaning.h"

#include <cstdio>

namespace {

QString Stamp(qint64 us, qint64 startUs)
{
    // Padded to ten characters so that the lines stay in column: 1500000 us after the start gives
    // "[  1.500000]".
    return QStringLiteral("[%1]").arg(double(us - startUs) / double(MicrosecondsPerSecond), 10, 'f',
                                      6);
}

} // namespace

// By table: the web view turns hundreds of frames a second into text, and a
// formatted argument per byte cost more than the rest of an exchange.
QString HexBytes(const char *data, int size)
{
    static const char Digits[] = "0123456789ABCDEF";
    if (size <= 0)
        return QString();
    // Two digits per byte and a space between bytes: 3 bytes make 8 characters. The text starts as
    // all spaces, so the loop writes only the digits. A size of 0 would ask for -1 characters,
    // hence the return above.
    QString text(size * 3 - 1, QLatin1Char(' '));
    QChar *out = text.data();
    for (int i = 0; i < size; ++i) {
        // Plain char may be signed: without the cast a byte of 0x80 or more could become a
        // negative index into Digits.
        const quint8 byte = quint8(data[i]);
        out[3 * i] = QLatin1Char(Digits[byte >> 4]);
        out[3 * i + 1] = QLatin1Char(Digits[byte & 0x0F]);
    }
    return text;
}

QStringList TraceLines(const orvex::ExchangeEvent &e, bool sumFraming)
{
    QStringList lines;
    const qint64 startUs = e.startUs;
    if (e.staleBytes > 0)
        lines.append(QStringLiteral("%1    dropped %2 stale byte(s) before the request")
                         .arg(Stamp(e.sentUs, startUs))
                         .arg(e.staleBytes));
    // The frames as the wire carried them, each request with its reply; the
    // meaning is read from the RTU frames the driver and the device speak.
    const QByteArray &wire = e.wireRequest.isEmpty() ? e.request : e.wireRequest;
    const QByteArray &rtu = e.deviceRequest.isEmpty() ? e.request : e.deviceRequest;
    if (e.wireExchanges.size() > 1) {
        // The driver's one request went as several: each with its own reply,
        // as on the wire; the last follows with the driver's verdict.
        for (int i = 0; i + 1 < e.wireExchanges.size(); ++i) {
            // Of 3 wire exchanges this loop lists the first two, as 1 and 2 of 3. Requests and
            // replies alike are stamped with the sentUs of the whole exchange, so equal stamps
            // here say nothing about the pace on the wire.
            const orvex::WireExchange &w = e.wireExchanges[i];
            lines.append(QStringLiteral("%1 -> %2  (wire request %3 of %4)")
                             .arg(Stamp(e.sentUs, startUs),
                                  HexBytes(w.request.constData(), int(w.request.size())))
                             .arg(i + 1)
                             .arg(e.wireExchanges.size()));
            lines.append(QStringLiteral("%1 <- %2")
                             .arg(Stamp(e.sentUs, startUs),
                                  w.reply.isEmpty()
                                      ? QStringLiteral("--")
                                      : HexBytes(w.reply.constData(), int(w.reply.size()))));
        }
    }
    // A withdrawn or skipped request still gets its meaning, so the reader sees what was not sent;
    // only the hex gives way to the reason. sumFraming applies to the driver's own frame, so it is
    // turned off when a device request is described instead.
    lines.append(QStringLiteral("%1 -> %2  %3%4")
                     .arg(Stamp(e.sentUs, startUs),
                          e.outcome == orvex::ExchangeOutcome::Withdrawn
                              ? QStringLiteral("(not sent: withdrawn, the line was down)")
                          : e.skipped ? QStringLiteral("(not sent: the station is off scan)")
                                      : HexBytes(wire.constData(), int(wire.size())),
                          DescribeRequest(rtu.constData(), int(rtu.size()),
                                          sumFraming && e.deviceRequest.isEmpty()),
                          e.resent ? QStringLiteral(" (resent)") : QString()));
    // The contents are compared, so the extra line appears only when the bytes differ.
    if (!e.skipped && wire != e.request) {
        // The driver's own frame, which a device map or the TCP framing changed.
        lines.append(
            QStringLiteral("%1    driver's frame: %2  %3")
                .arg(Stamp(e.sentUs, startUs),
                     HexBytes(e.request.constData(), int(e.request.size())),
                     DescribeRequest(e.request.constData(), int(e.request.size()), sumFraming)));
    }
    if (e.echoMismatch)
        lines.append(QStringLiteral("%1    the echo read back differs from the request")
                         .arg(Stamp(e.sentUs, startUs)));
    const int received = int(e.reply.size());
    const bool withdrawn = e.outcome == orvex::ExchangeOutcome::Withdrawn;
    // The outcome is looked at before the bytes: DescribeReply is not asked about a line failure
    // or a withdrawal. Otherwise an empty reply does reach it, with received at 0.
    const QString meaning =
        e.outcome == orvex::ExchangeOutcome::LineFailure ? QStringLiteral("line failure")
        : withdrawn                                      ? e.outcomeText
                    : DescribeReply(e.reply.constData(), received, e.expectedLength);
    // Left out when no reply length was expected or the request was withdrawn. Otherwise sentUs
    // 1000 and doneUs 13500 give " after 12.5 ms".
    const QString timing =
        e.expectedLength == 0 || withdrawn
            ? QString()
            : QStringLiteral(" after %1 ms")
                  .arg(double(e.doneUs - e.sentUs) / double(MicrosecondsPerMs), 0, 'f', 1);
    const QByteArray &wireReply = e.wireReply.isEmpty() ? e.reply : e.wireReply;
    lines.append(QStringLiteral("%1 <- %2  %3%4; driver: %5")
                     .arg(Stamp(e.doneUs, startUs),
                          received > 0 ? HexBytes(wireReply.constData(), int(wireReply.size()))
                                       : QStringLiteral("--"),
                          meaning, timing, e.resultText));
    // Being filled in is the whole test here: unlike the request above, the bytes are not compared
    // with the driver's.
    if (!e.deviceReply.isEmpty())
        lines.append(QStringLiteral("%1    as received: %2")
                         .arg(Stamp(e.doneUs, startUs),
                              HexBytes(e.deviceReply.constData(), int(e.deviceReply.size()))));
    return lines;
}

void TraceView::onExchange(const orvex::ExchangeEvent &e)
{
    for (const QString &line : TraceLines(e, sumFraming_)) {
        std::fputs(line.toLocal8Bit().constData(), stderr);
        std::fputc('\n', stderr);
    }
}
