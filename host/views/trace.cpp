#include "views/trace.h"

#include "modbus/frame_meaning.h"
#include "modbus/result_codes.h"

#include <cstdio>

namespace {

QString Stamp(qint64 us, qint64 startUs)
{
    return QStringLiteral("[%1]").arg(double(us - startUs) / double(MicrosecondsPerSecond), 10, 'f', 6);
}

} // namespace

QString HexBytes(const char *data, int size)
{
    QString text;
    text.reserve(size * 3);
    for (int i = 0; i < size; ++i) {
        if (i > 0)
            text += QLatin1Char(' ');
        text += QStringLiteral("%1").arg(quint8(data[i]), 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

QStringList TraceLines(const ExchangeRecord &r, qint64 startUs, bool sumFraming)
{
    QStringList lines;
    if (r.staleBytes > 0)
        lines.append(QStringLiteral("%1    dropped %2 stale byte(s) before the request").arg(Stamp(r.sentUs, startUs)).arg(r.staleBytes));
    const char *request = r.request.constData();
    const int requestSize = r.frame.requestLength;
    lines.append(QStringLiteral("%1 -> %2  %3%4")
                     .arg(Stamp(r.sentUs, startUs), HexBytes(request, requestSize),
                          DescribeRequest(request, requestSize, sumFraming),
                          r.resent ? QStringLiteral(" (resent)") : QString()));
    if (r.echoMismatch)
        lines.append(QStringLiteral("%1    the echo read back differs from the request").arg(Stamp(r.sentUs, startUs)));
    const char *reply = r.reply ? r.reply->constData() : nullptr;
    const QString meaning = r.kind == ReplyKind::LineFailure ? QStringLiteral("line failure")
                                                             : DescribeReply(reply, r.received, r.frame.expectedLength);
    const QString timing = r.frame.expectedLength == 0
                               ? QString()
                               : QStringLiteral(" after %1 ms").arg(double(r.doneUs - r.sentUs) / double(MicrosecondsPerMs), 0, 'f', 1);
    lines.append(QStringLiteral("%1 <- %2  %3%4; driver: %5")
                     .arg(Stamp(r.doneUs, startUs), r.received > 0 ? HexBytes(reply, r.received) : QStringLiteral("--"),
                          meaning, timing, DescribeResult(r.resultCode)));
    return lines;
}

void TraceExchange(const ExchangeRecord &record, qint64 startUs, bool sumFraming)
{
    for (const QString &line : TraceLines(record, startUs, sumFraming)) {
        std::fputs(line.toLocal8Bit().constData(), stderr);
        std::fputc('\n', stderr);
    }
}
