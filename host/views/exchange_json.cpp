/*
 * Turns an exchange event into JSON at two levels of detail. ExchangeCountJson() gives the few
 * fields that are counted, and ExchangeJson() starts from that object and adds the bytes in hex,
 * the wall-clock time and a description. The outcome word comes from ExchangeOutcomeWord() in
 * both, so counts and trace agree. No state is kept between calls.
 */
#include "views/exchange_json.h"

#include "units/time_units.h"

#include "views/trace.h"

#include "modbus/frame_meaning.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>

namespace {

QString Hex(const QByteArray &bytes)
{
    return HexBytes(bytes.constData(), int(bytes.size()));
}

} // namespace

QString ExchangeOutcomeWord(const orvex::ExchangeEvent &e)
{
    // Tested before skipped, so an event that is both reads "withdrawn".
    if (e.outcome == orvex::ExchangeOutcome::Withdrawn)
        return QStringLiteral("withdrawn");
    // Hides the stored outcome: a skipped exchange with outcome Timeout reads "skipped".
    if (e.skipped)
        return QStringLiteral("skipped");
    // There is no default label, so a compiler that checks enum switches can point out an
    // enumerator without a word.
    switch (e.outcome) {
    case orvex::ExchangeOutcome::Good:
        return QStringLiteral("ok");
    case orvex::ExchangeOutcome::Broadcast:
        return QStringLiteral("broadcast");
    case orvex::ExchangeOutcome::Timeout:
        return QStringLiteral("timeout");
    case orvex::ExchangeOutcome::WrongLength:
        return QStringLiteral("length");
    case orvex::ExchangeOutcome::CrcFailure:
        return QStringLiteral("crc");
    case orvex::ExchangeOutcome::Exception:
        // Code 2 gives "exception 2", so each code forms a group of its own.
        return QStringLiteral("exception %1").arg(e.exceptionCode);
    case orvex::ExchangeOutcome::LineFailure:
        return QStringLiteral("line-failure");
    case orvex::ExchangeOutcome::Withdrawn:
        return QStringLiteral("withdrawn");
    }
    return QStringLiteral("unknown");
}

QJsonObject ExchangeCountJson(const orvex::ExchangeEvent &e)
{
    QJsonObject o;
    o[QLatin1String("station")] = e.station;
    o[QLatin1String("outcome")] = ExchangeOutcomeWord(e);
    // An exchange answered without the wire took no wire time to count.
    if (!e.skipped)
        o[QLatin1String("duration_us")] = double(e.doneUs - e.sentUs);
    return o;
}

QJsonObject ExchangeJson(const orvex::ExchangeEvent &e, qint64 wallOffsetUs, bool sumFraming)
{
    QJsonObject o = ExchangeCountJson(e);
    o[QLatin1String("request")] = Hex(e.request);
    o[QLatin1String("reply")] = Hex(e.reply);
    // As the wire carried them (MBAP on Modbus TCP, rewritten under a map).
    o[QLatin1String("wire_request")] = Hex(e.wireRequest);
    o[QLatin1String("wire_reply")] = Hex(e.wireReply);
    // The key is absent when the list is empty, so a reader must test for it.
    if (!e.wireExchanges.isEmpty()) {
        // Several went for the driver's one: each with its own reply.
        QJsonArray frames;
        for (const orvex::WireExchange &w : e.wireExchanges) {
            QJsonObject pair;
            pair[QLatin1String("request")] = Hex(w.request);
            pair[QLatin1String("reply")] = Hex(w.reply);
            frames.append(pair);
        }
        o[QLatin1String("wire_frames")] = frames;
    }
    // Both terms are microseconds and the division drops the rest: a sum of 1500999 becomes 1500
    // ms, shown as 1970-01-01T00:00:01.500Z.
    const QDateTime sent =
        QDateTime::fromMSecsSinceEpoch((e.sentUs + wallOffsetUs) / MicrosecondsPerMs, Qt::UTC);
    o[QLatin1String("time")] = sent.toString(Qt::ISODateWithMs);
    // These two outcomes are worded without looking at the reply bytes; the others are described
    // from the bytes and the expected length.
    const QString reply =
        e.outcome == orvex::ExchangeOutcome::LineFailure ? QStringLiteral("line failure")
        : e.outcome == orvex::ExchangeOutcome::Withdrawn
            ? e.outcomeText
            : DescribeReply(e.reply.constData(), int(e.reply.size()), e.expectedLength);
    // The three texts go in with a single arg() call, so a "%2" inside one of them is not taken
    // for a placeholder.
    o[QLatin1String("meaning")] =
        QStringLiteral("%1; %2; driver: %3")
            .arg(DescribeRequest(e.request.constData(), int(e.request.size()), sumFraming), reply,
                 e.resultText);
    return o;
}
