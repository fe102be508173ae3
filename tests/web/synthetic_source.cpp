/*
 * Feeds a web view with made-up data of two stations. The constructor installs the write and read
 * handlers and a fixed plan, then a timer drives tick(). Each tick advances scan_, derives the
 * phase of the outage cycle from it and publishes a snapshot, followed by one exchange per station
 * unless the line is down. Writes and reads report their outcome through a callback, and an
 * accepted write to setpoint reaches later snapshots and reads through setpoint_.
 */
#include "synthetic_source.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>

#include <cmath>

namespace {

constexpr int TickMs = 50; // the scan time the snapshots claim
constexpr int InputArea = 0;
constexpr int WordArea = 3;
constexpr int WriteDelayMs = 30;
constexpr int GiveUpDelayMs = 60;
constexpr int ExceptionEvery = 7; // every 7th exchange of station 2 is an exception reply
constexpr int IllegalAddress = 2; // Modbus exception code 2
constexpr int ProbeEvery = 10;    // a station off scan is probed every 10th scan

// The scans of one cycle, 160 long (8 s): all well, then station 2 off scan,
// then every station offline with the line still open, then the line down.
enum class Phase { Well, Station2Offline, AllOffline, LineDown };

// Goes by the remainder of the scan number, each upper bound being exclusive: scan 40 is the first
// with station 2 offline, and scan 200 gives 40 again. The last 20 scans of a cycle are well too,
// so with the first 40 of the next one the good stretch lasts 60 scans.
Phase PhaseOf(int scan)
{
    const int at = scan % 160;
    return at < 40    ? Phase::Well
           : at < 80  ? Phase::Station2Offline
           : at < 100 ? Phase::AllOffline
           : at < 140 ? Phase::LineDown
                      : Phase::Well;
}

QString Now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

} // namespace

SyntheticSource::SyntheticSource(web::WebView *view, int tickMs, QObject *parent)
    : QObject(parent), view_(view)
{
    // Both handlers capture this, so the view must not call them once this object is gone.
    view_->setWriteHandler(
        [this](const QString &n, const QJsonValue &v,
               std::function<void(web::RequestOutcome)> done) { write(n, v, std::move(done)); });
    view_->setReadHandler([this](const QString &n, std::function<void(web::RequestOutcome)> done) {
        read(n, std::move(done));
    });
    QJsonObject request;
    request[QLatin1String("station")] = 1;
    request[QLatin1String("request")] = QStringLiteral("01 03 00 00 00 06 C5 C8");
    request[QLatin1String("meaning")] = QStringLiteral("read 6 holding registers from 0");
    QJsonObject plan;
    plan[QLatin1String("requests")] = QJsonArray{request};
    plan[QLatin1String("scan_wire_ms")] = 4.2;
    view_->setPlan(plan);
    // With a tickMs of 0 or less no timer runs, and a snapshot appears only when something calls
    // tick() directly.
    if (tickMs > 0) {
        connect(&timer_, &QTimer::timeout, this, &SyntheticSource::tick);
        timer_.start(tickMs);
    }
}

// Builds one entry of the snapshot's variables. The quality text decides ok, status and reason
// together: "good" gives true, "ok" and an empty reason, and any other text counts as a timeout of
// an offline station.
QJsonObject SyntheticSource::variable(const QString &name, int station, int area,
                                      const QJsonValue &value, const QString &quality) const
{
    QJsonObject o;
    o[QLatin1String("name")] = name;
    o[QLatin1String("station")] = station;
    o[QLatin1String("area")] = area;
    o[QLatin1String("address")] = QStringLiteral("0");
    o[QLatin1String("type")] = area == WordArea ? QStringLiteral("int16") : QStringLiteral("bit");
    o[QLatin1String("value")] = value;
    o[QLatin1String("ok")] = quality == QLatin1String("good");
    o[QLatin1String("status")] =
        quality == QLatin1String("good") ? QStringLiteral("ok") : QStringLiteral("timeout");
    o[QLatin1String("age_ms")] = 5;
    o[QLatin1String("quality")] = quality;
    o[QLatin1String("last_good")] = Now();
    o[QLatin1String("reason")] =
        quality == QLatin1String("good") ? QString() : QStringLiteral("station offline");
    o[QLatin1String("writable")] = area != InputArea && name != QLatin1String("readings");
    return o;
}

void SyntheticSource::tick()
{
    // Moves before anything reads it, so the snapshot and the exchanges of one tick describe the
    // same scan.
    ++scan_;
    const Phase phase = PhaseOf(scan_);
    const bool station1Offline = phase == Phase::AllOffline || phase == Phase::LineDown;
    // Station 2 is out in every phase but Well, from 40 to 139 of the cycle; station 1 only from
    // 80 to 139.
    const bool station2Offline = phase != Phase::Well;
    // While station 1 is offline its values stand still, marked stale.
    if (!station1Offline)
        ++live_;
    const QString q1 = station1Offline ? QStringLiteral("stale") : QStringLiteral("good");
    QJsonArray variables;
    variables.append(variable(QStringLiteral("counter"), 1, WordArea, live_, q1));
    // A sine of amplitude 100 that repeats about every 63 live ticks, since live_ is divided by
    // 10.
    variables.append(
        variable(QStringLiteral("wave"), 1, WordArea, std::sin(live_ / 10.0) * 100.0, q1));
    variables.append(variable(QStringLiteral("setpoint"), 1, WordArea, setpoint_, q1));
    variables.append(
        variable(QStringLiteral("inputs"), 1, InputArea, QJsonArray{live_ % 2, 1, 0}, q1));
    // An input register of a mapped device: a word, but read only.
    variables.append(variable(QStringLiteral("readings"), 1, WordArea, 1000 + live_ % 10, q1));
    variables.append(variable(QStringLiteral("far_away"), 2, WordArea, 7,
                              station2Offline ? QStringLiteral("stale") : QStringLiteral("good")));

    QJsonArray stations;
    for (int station = 1; station <= 2; ++station) {
        QJsonObject s;
        s[QLatin1String("station")] = station;
        s[QLatin1String("exchanges")] = scan_;
        // Station 2's counters follow from the scan number by integer division, so they never fall
        // as scan_ grows: scan 21 gives 7 timeouts, 3 exceptions, 2 give-ups and 10 skipped.
        s[QLatin1String("timeouts")] = station == 2 ? scan_ / 3 : 0;
        s[QLatin1String("crc_failures")] = 0;
        s[QLatin1String("exceptions")] =
            QJsonObject{{QStringLiteral("2"), station == 2 ? scan_ / ExceptionEvery : 0}};
        s[QLatin1String("give_ups")] = station == 2 ? scan_ / 10 : 0;
        s[QLatin1String("response_mean_ms")] = station == 1 ? 0.4 : 1.6;
        s[QLatin1String("response_max_ms")] = station == 1 ? 0.9 : 3.0;
        const bool offline = station == 2 ? station2Offline : station1Offline;
        s[QLatin1String("skipped")] = station == 2 ? scan_ / 2 : 0;
        s[QLatin1String("state")] = offline ? QStringLiteral("offline") : QStringLiteral("online");
        // These two keys exist only while the station is offline.
        if (offline) {
            s[QLatin1String("since")] =
                started_.addMSecs(qint64(scan_ / 40) * 40 * TickMs).toString(Qt::ISODate);
            s[QLatin1String("next_probe")] =
                QDateTime::currentDateTimeUtc().addSecs(1).toString(Qt::ISODate);
        }
        stations.append(s);
    }
    QJsonObject stats;
    stats[QLatin1String("scans_per_s")] = 20.0;
    stats[QLatin1String("stations")] = stations;
    QJsonObject snapshot;
    snapshot[QLatin1String("scan")] = scan_;
    // Counted in scans of 50 ms rather than by the clock, so the timer's real interval has no
    // effect: scan 30 gives 1.5 s.
    snapshot[QLatin1String("elapsed_s")] = scan_ * TickMs / 1000.0;
    snapshot[QLatin1String("time")] = Now();
    snapshot[QLatin1String("variables")] = variables;
    snapshot[QLatin1String("requests")] = QJsonArray();
    snapshot[QLatin1String("stats")] = stats;
    QJsonObject line{{QStringLiteral("state"), QStringLiteral("open")}};
    if (phase == Phase::LineDown)
        line = QJsonObject{
            {QStringLiteral("state"), QStringLiteral("down")},
            {QStringLiteral("reason"), QStringLiteral("the peer closed the connection")}};
    snapshot[QLatin1String("line")] = line;
    // Published before the line check below, because the snapshot is what carries the "down" state
    // and its reason.
    view_->publishSnapshot(snapshot);
    if (phase == Phase::LineDown)
        return; // nothing goes on a line that is down

    QJsonObject e1;
    e1[QLatin1String("station")] = 1;
    e1[QLatin1String("request")] = QStringLiteral("01 03 00 00 00 06 C5 C8");
    e1[QLatin1String("reply")] =
        QStringLiteral("01 03 0C 00 01 00 02 00 03 00 04 00 05 00 06 DC 2F");
    e1[QLatin1String("outcome")] = QStringLiteral("ok");
    e1[QLatin1String("duration_us")] = 400 + scan_ % 100;
    e1[QLatin1String("time")] = Now();
    e1[QLatin1String("meaning")] = QStringLiteral("read 6 holding registers from 0: 6 values");
    view_->publishExchange(e1);
    // The copy keeps e1's time, so both exchanges of a scan bear the same stamp; the other fields
    // are set anew or removed below.
    QJsonObject e2 = e1;
    e2[QLatin1String("station")] = 2;
    e2[QLatin1String("request")] = QStringLiteral("02 03 00 00 00 01 84 39");
    e2[QLatin1String("meaning")] = QStringLiteral("read 1 holding register from 0");
    const bool exception = scan_ % ExceptionEvery == 0;
    // Off scan, its frames are held back (skipped) but for the probes, which time out.
    const bool probe = scan_ % ProbeEvery == 0;
    // Being offline outranks the exception. Scan 35 is well and a multiple of 7, so it gives
    // "exception 2"; scan 42 is offline and gives "skipped"; scan 70 is a multiple of both 7 and
    // 10 but offline, so it gives "timeout".
    e2[QLatin1String("outcome")] =
        station2Offline ? (probe ? QStringLiteral("timeout") : QStringLiteral("skipped"))
        : exception     ? QStringLiteral("exception %1").arg(IllegalAddress)
                        : QStringLiteral("ok");
    e2[QLatin1String("reply")] = station2Offline ? QString()
                                 : exception     ? QStringLiteral("02 83 02 30 F1")
                                                 : QStringLiteral("02 03 02 00 07 BD 86");
    // A frame that never went out took no time on the wire.
    if (station2Offline && !probe)
        e2.remove(QLatin1String("duration_us"));
    else
        e2[QLatin1String("duration_us")] = 1600;
    if (exception && !station2Offline)
        e2[QLatin1String("meaning")] = QStringLiteral("exception 2: illegal data address");
    view_->publishExchange(e2);
}

// Refusals and the busy answer call done at once, from inside this call, while an accepted write
// calls it later from a timer. A caller has to cope with both.
void SyntheticSource::write(const QString &name, const QJsonValue &value,
                            std::function<void(web::RequestOutcome)> done)
{
    // As the tool answers when its request queue is full.
    if (name == QLatin1String("queued_out"))
        return done(web::RequestOutcome::busy(QStringLiteral("queue full: 1000 requests wait")));
    if (name == QLatin1String("inputs"))
        return done(web::RequestOutcome::refused(
            QStringLiteral("\"inputs\" lies in area 0 (inputs), which cannot be written")));
    if (name != QLatin1String("setpoint") && name != QLatin1String("far_away"))
        return done(
            web::RequestOutcome::refused(QStringLiteral("no variable named \"%1\"").arg(name)));
    // isDouble() turns away strings, booleans and null. Comparing with floor() turns away
    // fractions: 2.5 is refused, while 3.0 passes as a whole number.
    if (!value.isDouble() || value.toDouble() != std::floor(value.toDouble()) ||
        std::abs(value.toDouble()) > 32768)
        return done(web::RequestOutcome::refused(QStringLiteral("not an int16 value")));
    // Recorded and signalled before the outcome is known, so a write to far_away is listed too,
    // although it ends as given up.
    writes_.append({name, value});
    emit writeReceived(name, value);
    if (name == QLatin1String("far_away")) {
        // With this as the context object, destroying the source cancels the timer, and done is
        // then never called.
        QTimer::singleShot(GiveUpDelayMs, this, [done] {
            done(web::RequestOutcome::givenUp(QStringLiteral("station 2: no reply")));
        });
        return;
    }
    QTimer::singleShot(WriteDelayMs, this, [this, value, done] {
        // Stored before done runs, so whoever reacts to the outcome already finds the new value.
        setpoint_ = value.toDouble();
        done(web::RequestOutcome::ended());
    });
}

// Answers for setpoint alone; any other name is refused at once. The value is taken when the timer
// fires, not when the request arrives, so a write that completes in between is included in the
// answer.
void SyntheticSource::read(const QString &name, std::function<void(web::RequestOutcome)> done)
{
    if (name != QLatin1String("setpoint"))
        return done(
            web::RequestOutcome::refused(QStringLiteral("no variable named \"%1\"").arg(name)));
    QTimer::singleShot(WriteDelayMs, this,
                       [this, done] { done(web::RequestOutcome::ended(setpoint_)); });
}
