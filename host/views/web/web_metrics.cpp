/*
 * Turns exchange events and snapshots into counters, gauges and histograms and prints them in the
 * Prometheus text format. addExchange counts events one by one, while addSnapshot mostly copies
 * totals the snapshot already holds and derives scan times from the difference to the snapshot
 * before, so snapshots must come in order. Both fill the same stations_ map, whichever meets a
 * station first. text() reads that state without resetting it, so scrapes can come at any rate.
 */
#include "views/web/web_metrics.h"

#include "units/time_units.h"

#include "model/state_names.h"

#include <QtCore/QJsonArray>
#include <QtCore/QLocale>
#include <QtCore/QTextStream>

namespace web {

namespace {

// Shortest decimal that reads back as the same double, so 0.1 prints as 0.1. Large values may come
// out in exponent form, which the text format accepts too.
QString Number(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// Bucket bounds in plain decimals ("0.0005", not "5e-04"), as people read them.
QString Bound(double v)
{
    // Six decimals are the limit: 0.0005 gives 0.000500 and then 0.0005, but a bound finer than a
    // millionth would be rounded.
    QString text = QString::number(v, 'f', 6);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    // The point stops the stripping of zeros, so 10.000000 goes to "10." and then to "10", not to
    // "1".
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// Belongs once before the first sample of a family, as the format allows one HELP and one TYPE
// line per metric name. Callers therefore write it outside their loops.
void Header(QTextStream &out, const char *name, const char *type, const QString &help)
{
    out << "# HELP " << name << ' ' << EscapeHelp(help) << '\n';
    out << "# TYPE " << name << ' ' << type << '\n';
}

QString StationLabel(int station)
{
    return QStringLiteral("station=\"%1\"").arg(station);
}

// "exception 2" -> ("exception", 2); anything else -> (outcome, -1).
QString ResultKind(const QString &outcome, int *code)
{
    *code = -1;
    static const QString exception = QStringLiteral("exception");
    if (outcome.startsWith(exception)) {
        bool ok = false;
        // "exception 2 (illegal data address) from station 1": the digits after the word.
        const QString rest = outcome.mid(exception.size()).trimmed();
        // Only the leading digits are converted, as toInt would reject the whole rest. In the text
        // above digits ends at 1 and c is 2. With no digits toInt fails on the empty string and
        // code stays -1: the reply then counts as an exception, but under no code.
        int digits = 0;
        while (digits < rest.size() && rest.at(digits).isDigit())
            ++digits;
        const int c = rest.left(digits).toInt(&ok);
        if (ok)
            *code = c;
        return exception;
    }
    // A missing outcome reads as an empty string and is given a name, so that the result label is
    // not empty.
    return outcome.isEmpty() ? QStringLiteral("unknown") : outcome;
}

// Stored buckets hold separate counts, while the format wants each le bucket to include the
// smaller ones, hence the running sum: counts 2, 0, 3 print as 2, 2, 5. The labels come
// ready-made, without braces and already escaped.
template <size_t N>
void WriteHistogram(QTextStream &out, const char *name, const QString &labels,
                    const Histogram<N> &h, const std::array<double, N> &bounds)
{
    const QString prefix = labels.isEmpty() ? QString() : labels + QLatin1Char(',');
    quint64 cumulative = 0;
    for (size_t i = 0; i < N; ++i) {
        cumulative += h.buckets[i];
        out << name << "_bucket{" << prefix << "le=\"" << Bound(bounds[i]) << "\"} " << cumulative
            << '\n';
    }
    // Uses count, not cumulative, because a value above the last bound is in no bucket: a response
    // of 3 s raises this line and no other bucket line.
    out << name << "_bucket{" << prefix << "le=\"+Inf\"} " << h.count << '\n';
    const QString braces =
        labels.isEmpty() ? QString() : QLatin1Char('{') + labels + QLatin1Char('}');
    out << name << "_sum" << braces << ' ' << Number(h.sum) << '\n';
    out << name << "_count" << braces << ' ' << h.count << '\n';
}

} // namespace

template <size_t N> void Histogram<N>::add(double value, const std::array<double, N> &bounds)
{
    ++count;
    sum += value;
    for (size_t i = 0; i < N; ++i) {
        if (value <= bounds[i]) {
            ++buckets[i];
            return;
        }
    }
}

// Works in one pass over the input, so a backslash added by one escape is not escaped again.
QString EscapeLabelValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('"'))
            out += QLatin1String("\\\"");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else
            out += c;
    }
    return out;
}

QString EscapeHelp(const QString &text)
{
    QString out = text;
    // Backslashes must go first: after the newlines, this step would double the backslash of each
    // escape just written.
    out.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    out.replace(QLatin1String("\n"), QLatin1String("\\n"));
    return out;
}

void Metrics::addExchange(const QJsonObject &exchange)
{
    // A missing or non-integer station becomes -1 and the event is dropped.
    const int station = exchange.value(QLatin1String("station")).toInt(-1);
    if (station < 0)
        return;
    int code = -1;
    const QString kind = ResultKind(exchange.value(QLatin1String("outcome")).toString(), &code);
    // A frame held off the wire was never an exchange: the snapshot's count
    // of them is exported on its own. A withdrawn write was not sent either.
    if (kind == QLatin1String("skipped") || kind == QLatin1String("withdrawn"))
        return;
    // Creates the station's entry on first use. The returns above come earlier, so a skipped frame
    // alone does not make a station appear.
    StationMetrics &s = stations_[station];
    ++s.byResult[kind];
    if (code >= 0)
        ++s.exceptionsByCode[code];
    // A timeout has no reply to time, so it stays out of the histogram; an exception reply is
    // timed. 1500 us become 0.0015 s and land in the 0.002 bucket.
    const QJsonValue duration = exchange.value(QLatin1String("duration_us"));
    if (duration.isDouble() && kind != QLatin1String("timeout"))
        s.response.add(duration.toDouble() / double(MicrosecondsPerSecond), ResponseBucketsS);
}

void Metrics::addUnpushedExchange(const QJsonObject &exchange)
{
    addExchange(exchange);
    // Goes up even for an event addExchange ignores, such as a skipped frame.
    ++unpushed_;
}

void Metrics::addSnapshot(const QJsonObject &snapshot)
{
    const double scan = snapshot.value(QLatin1String("scan")).toDouble(-1);
    const double elapsed = snapshot.value(QLatin1String("elapsed_s")).toDouble(-1);
    // One snapshot per scan normally; if some were skipped, the time between
    // the two seen is shared evenly among the scans in between.
    if (lastScan_ >= 0 && scan > lastScan_ && elapsed >= lastElapsedS_) {
        // From scan 10 at 5.0 s to scan 14 at 7.0 s this gives 2.0 / 4 = 0.5 s, added as one
        // sample, not four, so the histogram's count can be below the scan counter. A repeated or
        // lower scan number fails the test above, which also keeps the divisor above zero.
        const double perScan = (elapsed - lastElapsedS_) / (scan - lastScan_);
        scanTime_.add(perScan, ScanBucketsS);
    }
    values_.addSnapshot(snapshot);
    // The baseline may move only after the difference above was taken. It also follows a scan
    // number that went back, so timing resumes from there.
    if (scan >= 0) {
        lastScan_ = scan;
        lastElapsedS_ = elapsed;
        scans_ = scan;
    }
    addSchedule(snapshot);
    const QJsonArray stations = snapshot.value(QLatin1String("stats"))
                                    .toObject()
                                    .value(QLatin1String("stations"))
                                    .toArray();
    for (const QJsonValue &v : stations) {
        const QJsonObject o = v.toObject();
        const int station = o.value(QLatin1String("station")).toInt(-1);
        if (station < 0)
            continue;
        // These are running totals from the snapshot, so they are assigned, not added. An absent
        // field keeps the value already held.
        StationMetrics &s = stations_[station];
        s.giveUps = o.value(QLatin1String("give_ups")).toDouble(s.giveUps);
        s.skipped = o.value(QLatin1String("skipped")).toDouble(s.skipped);
        if (o.contains(QLatin1String("state")))
            s.state = o.value(QLatin1String("state")).toString();
    }
}

// The scan classes, the line's load, the request queue and the write
// latencies of one snapshot. A class's achieved period counts once per
// round seen to end.
void Metrics::addSchedule(const QJsonObject &snapshot)
{
    for (const QJsonValue &v : snapshot.value(QLatin1String("classes")).toArray()) {
        const QJsonObject c = v.toObject();
        const qint64 every = qint64(c.value(QLatin1String("every_ms")).toDouble());
        // Entries are not removed: a class that leaves the snapshots is still exported with its
        // last figures.
        ClassMetrics &m = classes_[every];
        const double rounds = c.value(QLatin1String("rounds")).toDouble();
        const double achieved = c.value(QLatin1String("achieved_ms")).toDouble();
        const double run = c.value(QLatin1String("run_ms")).toDouble();
        // Snapshots between two round ends can repeat the same achieved period, so only a risen
        // round count adds a sample. Dividing by run_ms, not every_ms, keeps a stretched period
        // from looking late: 1040 ms achieved at 1000 ms gives 1.04, in the 1.05 bucket.
        if (rounds > m.rounds && achieved > 0 && run > 0)
            m.ratio.add(achieved / run, PeriodRatioBuckets);
        m.rounds = rounds;
        m.late = c.value(QLatin1String("late")).toDouble();
    }
    // A snapshot without these leaves the last values. Until the first one utilisation_ stays at
    // -1, which keeps both gauges out of the text.
    if (snapshot.contains(QLatin1String("line_utilisation"))) {
        utilisation_ = snapshot.value(QLatin1String("line_utilisation")).toDouble();
        stretch_ = snapshot.value(QLatin1String("stretch")).toDouble(1);
    }
    if (snapshot.contains(QLatin1String("queue")))
        queue_ = snapshot.value(QLatin1String("queue")).toObject();
    // Each entry is added whenever it is seen, so a latency must not be listed again in a later
    // snapshot. 250 ms become 0.25 s, in the 0.5 bucket.
    for (const QJsonValue &ms : snapshot.value(QLatin1String("write_latency_ms")).toArray())
        writeLatency_.add(ms.toDouble() / 1000.0, WriteLatencyBucketsS);
}

void Metrics::writeSchedule(QTextStream &out) const
{
    if (utilisation_ >= 0) {
        Header(out, "orvex_line_utilisation", "gauge",
               QStringLiteral("Wire time the scan classes ask of the line per second of it, at "
                              "their configured periods; above 1 the periods are stretched."));
        out << "orvex_line_utilisation " << Number(utilisation_) << '\n';
        Header(out, "orvex_period_stretch", "gauge",
               QStringLiteral("Factor every scan class's period is run at (1: as configured)."));
        out << "orvex_period_stretch " << Number(stretch_) << '\n';
    }
    if (!classes_.isEmpty()) {
        Header(out, "orvex_class_period_ratio", "histogram",
               QStringLiteral("Achieved period of a scan class over the period it runs at."));
        for (auto it = classes_.begin(); it != classes_.end(); ++it)
            WriteHistogram(out, "orvex_class_period_ratio",
                           QStringLiteral("every_ms=\"%1\"").arg(it.key()), it->ratio,
                           PeriodRatioBuckets);
        // The classes are walked a second time because the samples of one family have to stand
        // together under their header.
        Header(out, "orvex_class_late_rounds_total", "counter",
               QStringLiteral("Rounds of a scan class that ended after their deadline."));
        for (auto it = classes_.begin(); it != classes_.end(); ++it)
            out << "orvex_class_late_rounds_total{every_ms=\"" << it.key() << "\"} "
                << Number(it->late) << '\n';
    }
    // Written even before any snapshot brought a queue: absent keys read as 0.
    Header(out, "orvex_queue_depth", "gauge",
           QStringLiteral("Writes and one-shot reads open: queued or at the driver."));
    out << "orvex_queue_depth " << Number(queue_.value(QLatin1String("depth")).toDouble()) << '\n';
    Header(out, "orvex_queue_limit", "gauge",
           QStringLiteral("The most writes and one-shot reads open at once (0: no limit)."));
    out << "orvex_queue_limit " << Number(queue_.value(QLatin1String("limit")).toDouble()) << '\n';
    Header(out, "orvex_queue_refused_total", "counter",
           QStringLiteral("Requests refused at once as the queue was full."));
    out << "orvex_queue_refused_total " << Number(queue_.value(QLatin1String("refused")).toDouble())
        << '\n';
    Header(out, "orvex_write_latency_seconds", "histogram",
           QStringLiteral("Time from a write's request to the reply that confirmed it."));
    WriteHistogram(out, "orvex_write_latency_seconds", QString(), writeLatency_,
                   WriteLatencyBucketsS);
}

QByteArray Metrics::text() const
{
    QString body;
    // QTextStream formats in the C locale by default, so counts carry no group separators.
    QTextStream out(&body);

    Header(out, "orvex_exchanges_total", "counter",
           QStringLiteral("Exchanges with a station, by result."));
    for (auto it = stations_.begin(); it != stations_.end(); ++it) {
        for (auto r = it->byResult.begin(); r != it->byResult.end(); ++r)
            out << "orvex_exchanges_total{" << StationLabel(it.key()) << ",result=\""
                << EscapeLabelValue(r.key()) << "\"} " << r.value() << '\n';
    }
    Header(out, "orvex_timeouts_total", "counter",
           QStringLiteral("Requests the station did not answer in time."));
    // value() gives 0 for an absent key, so a station has this series before its first timeout.
    for (auto it = stations_.begin(); it != stations_.end(); ++it)
        out << "orvex_timeouts_total{" << StationLabel(it.key()) << "} "
            << it->byResult.value(QStringLiteral("timeout")) << '\n';
    Header(out, "orvex_crc_failures_total", "counter",
           QStringLiteral("Replies that failed the CRC check."));
    for (auto it = stations_.begin(); it != stations_.end(); ++it)
        out << "orvex_crc_failures_total{" << StationLabel(it.key()) << "} "
            << it->byResult.value(QStringLiteral("crc")) << '\n';
    Header(out, "orvex_exceptions_total", "counter",
           QStringLiteral("Exception replies, by exception code."));
    for (auto it = stations_.begin(); it != stations_.end(); ++it) {
        for (auto e = it->exceptionsByCode.begin(); e != it->exceptionsByCode.end(); ++e)
            out << "orvex_exceptions_total{" << StationLabel(it.key()) << ",code=\"" << e.key()
                << "\"} " << e.value() << '\n';
    }
    Header(out, "orvex_give_ups_total", "counter",
           QStringLiteral("Requests given up on the wire after their retries."));
    for (auto it = stations_.begin(); it != stations_.end(); ++it)
        out << "orvex_give_ups_total{" << StationLabel(it.key()) << "} " << Number(it->giveUps)
            << '\n';
    Header(out, "orvex_skipped_frames_total", "counter",
           QStringLiteral("Frames of a station held off scan, answered without the wire."));
    for (auto it = stations_.begin(); it != stations_.end(); ++it)
        out << "orvex_skipped_frames_total{" << StationLabel(it.key()) << "} "
            << Number(it->skipped) << '\n';
    Header(out, "orvex_station_state", "gauge",
           QStringLiteral("1 for the state the station is in, 0 for the others."));
    for (auto it = stations_.begin(); it != stations_.end(); ++it) {
        // A state that is not among StationStateNames leaves all of the station's gauges at 0.
        const QString current = it->state.isEmpty() ? QStringLiteral("unknown") : it->state;
        // One gauge per state (1 for the current one), the usual way to
        // expose an enumeration.
        for (const char *state : StationStateNames)
            out << "orvex_station_state{" << StationLabel(it.key()) << ",state=\"" << state
                << "\"} " << (current == QLatin1String(state) ? 1 : 0) << '\n';
    }
    Header(out, "orvex_response_seconds", "histogram",
           QStringLiteral("Time from request to the end of the reply."));
    for (auto it = stations_.begin(); it != stations_.end(); ++it)
        WriteHistogram(out, "orvex_response_seconds", StationLabel(it.key()), it->response,
                       ResponseBucketsS);
    Header(out, "orvex_scans_total", "counter",
           QStringLiteral("Scans of the variable list completed."));
    out << "orvex_scans_total " << Number(scans_) << '\n';
    Header(out, "orvex_scan_seconds", "histogram",
           QStringLiteral("Time one scan of the variable list took."));
    WriteHistogram(out, "orvex_scan_seconds", QString(), scanTime_, ScanBucketsS);
    Header(out, "orvex_web_exchanges_unpushed_total", "counter",
           QStringLiteral("Exchanges counted here but left out of the page's push and trace (more "
                          "than it can follow)."));
    out << "orvex_web_exchanges_unpushed_total " << unpushed_ << '\n';
    writeSchedule(out);
    values_.write(out);
    // Pasted in unchanged, so it has to be valid text format, end with a newline and repeat no
    // metric name used above.
    if (extra_)
        out << extra_();
    out.flush();
    return body.toUtf8();
}

} // namespace web
