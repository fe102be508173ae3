/*
 * Runs a fixed queue of writes and read-backs on one register through the host, one request at a
 * time, and keeps one verdict per write function. start() sends the first step; each outcome comes
 * in through finished(), which settles that step and sends the following one. Once the queue is
 * empty done_ is called, and json() and lines() then hold the full result.
 */
#include "app/probe_write.h"

const char ProbeWriteOne[] = "probe-write-1";
const char ProbeWriteTwo[] = "probe-write-2";

namespace {

const QString SingleFunction = QStringLiteral("function 6");
const QString MultipleFunction = QStringLiteral("function 16");
constexpr quint16 SingleTestStep = 1;
constexpr quint16 MultipleTestStep = 2;

QString RegisterText(quint16 value)
{
    // Only the digits are upper-cased, the prefix keeps its small x: 10 gives "0x000A".
    return QStringLiteral("0x") +
           QString::number(value, 16).rightJustified(4, QLatin1Char('0')).toUpper();
}

// The first register of a one-shot read's text ("0x1234" or "0x1234,0x0001").
bool RegisterOf(const QString &valueText, quint16 *value)
{
    bool ok = false;
    const QString first = valueText.section(QLatin1Char(','), 0, 0).trimmed();
    *value = quint16(first.mid(2).toUInt(&ok, 16));
    // mid(2) drops two characters unseen, so without the prefix test "1234" would pass as 0x34. An
    // empty text already fails in toUInt.
    return ok && first.startsWith(QLatin1String("0x"));
}

} // namespace

ProbeWriter::ProbeWriter(orvex::LineHost &host, quint16 original, quint16 next,
                         std::function<void()> done)
    : host_(host), original_(original), done_(std::move(done))
{
    // The test values differ from the original and from each other, so a read-back cannot mistake
    // what was there before for the new value. The sums wrap at 16 bits: 0xFFFF gives 0x0000 and
    // 0x0001.
    const quint16 single = quint16(original + SingleTestStep);
    const quint16 multiple = quint16(original + MultipleTestStep);
    const QString restore = QStringLiteral("restore");
    // Each write stands directly before the read that checks it; settle() relies on this to drop
    // the read of a failed write. The restore is tried whatever became of the tests.
    steps_ = {
        {true, ProbeWriteOne, RegisterText(single), single, SingleFunction},
        {false, ProbeWriteOne, QString(), single, SingleFunction},
        {true, ProbeWriteTwo, RegisterText(multiple) + QLatin1Char(',') + RegisterText(next),
         multiple, MultipleFunction},
        {false, ProbeWriteOne, QString(), multiple, MultipleFunction},
        {true, ProbeWriteOne, RegisterText(original), original, restore},
        {false, ProbeWriteOne, QString(), original, restore},
    };
}

void ProbeWriter::start()
{
    next();
}

void ProbeWriter::next()
{
    while (!steps_.isEmpty()) {
        const Step &step = steps_.first();
        QString why;
        waiting_ = step.write ? host_.write(QLatin1String(step.variable), step.value, &why)
                              : host_.readOnce(QLatin1String(step.variable), &why);
        if (waiting_ != 0)
            return;
        // With id 0 there is no request for finished() to match, so the step is settled here and
        // the loop goes on. If no step at all is sent, done_ runs inside start().
        orvex::RequestOutcome refused;
        refused.status = orvex::RequestStatus::Refused;
        refused.text = QStringLiteral("not sent: ") + why;
        settle(steps_.takeFirst(), refused);
    }
    done_();
}

void ProbeWriter::finished(const orvex::RequestOutcome &o)
{
    if (waiting_ == 0 || o.id != waiting_ || steps_.isEmpty())
        return;
    // Cleared first, because next() stores the id of the following request here.
    waiting_ = 0;
    settle(steps_.takeFirst(), o);
    next();
}

// A write that failed says so, and the read after it is left out; a read
// says whether the register holds what was written.
void ProbeWriter::settle(const Step &step, const orvex::RequestOutcome &o)
{
    const bool restore = step.function == QLatin1String("restore");
    if (step.write) {
        if (o.ok())
            return;
        // A failed restore gets no verdict; restored_ just stays false.
        if (!restore)
            verdicts_.append({step.function, QStringLiteral("refused: ") + o.text});
        if (!steps_.isEmpty() && !steps_.first().write)
            steps_.removeFirst();
        return;
    }
    quint16 got = 0;
    const bool read = o.ok() && RegisterOf(o.valueText, &got);
    if (restore) {
        restored_ = read && got == step.expected;
        return;
    }
    verdicts_.append(
        {step.function, !read ? QStringLiteral("written, but not read back: ") + o.text
                        : got == step.expected
                            ? QStringLiteral("taken: read back as written")
                            : QStringLiteral("answered, but read back %1 instead of %2")
                                  .arg(RegisterText(got), RegisterText(step.expected))});
}

QJsonObject ProbeWriter::json() const
{
    QJsonObject o;
    // The key for "function 6" is "function_6".
    for (const auto &v : verdicts_)
        o[QString(v.first).replace(QLatin1Char(' '), QLatin1Char('_'))] = v.second;
    o[QLatin1String("restored")] = restored_;
    o[QLatin1String("original")] = RegisterText(original_);
    return o;
}

QStringList ProbeWriter::lines() const
{
    QStringList lines;
    for (const auto &v : verdicts_)
        lines.append(QStringLiteral("%1: %2").arg(v.first, v.second));
    lines.append(restored_ ? QStringLiteral("restored to %1").arg(RegisterText(original_))
                           : QStringLiteral("NOT restored: the register held %1 before")
                                 .arg(RegisterText(original_)));
    return lines;
}
