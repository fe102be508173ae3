// The streaming text of a snapshot against the document form every output
// used before: over a table of snapshots (values never read, arrays, numbers
// that are not finite, names needing escapes, offline stations, requests,
// notices), the text reads back as SnapshotJson's own text does, and on Qt 6
// it is the same bytes.
#include "model/snapshot.h"
#include "model/snapshot_text.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using orvex::Quality;

constexpr qint64 SomeWallMs = 1778051289010; // 2026-05-06T07:08:09.010Z

orvex::VariableSnapshot Read(const QString &name, QList<double> values, Quality q = Quality::Good)
{
    orvex::VariableSnapshot v;
    v.name = name;
    v.station = 3;
    v.area = 2;
    v.address = QStringLiteral("D%1").arg(name.size());
    v.type = QStringLiteral("float32");
    v.count = int(values.size());
    v.everRead = true;
    v.values = values;
    v.quality = q;
    v.status = q == Quality::Good ? QStringLiteral("ok") : QStringLiteral("timeout");
    v.reason = q == Quality::Good ? QString() : QStringLiteral("no reply for 3 scans");
    v.lastGoodWallMs = SomeWallMs - 1234;
    v.lastGoodUs = 5000000;
    return v;
}

orvex::VariableSnapshot NeverRead(const QString &name)
{
    orvex::VariableSnapshot v;
    v.name = name;
    v.address = QStringLiteral("M0");
    v.type = QStringLiteral("bit");
    v.status = QStringLiteral("waiting");
    v.reason = QStringLiteral("never read");
    return v;
}

orvex::Snapshot Base()
{
    orvex::Snapshot s;
    s.scans = 42;
    s.elapsedSeconds = 12.375;
    s.scansPerSecond = 3.4;
    s.wallClockMs = SomeWallMs;
    s.monotonicUs = 6234567;
    return s;
}

orvex::StationHealth Offline()
{
    orvex::StationHealth h;
    h.station = 7;
    h.state = orvex::StationState::Offline;
    h.exchanges = 10;
    h.timeouts = 9;
    h.exceptions = {{2, 1}, {11, 4}}; // "11" sorts before "2" as a key
    h.responseMeanMs = 12.5;
    h.offlineSinceWallMs = 0;         // the epoch itself
    h.nextProbeWallMs = 951782400000; // 2000-02-29
    h.reason = QStringLiteral("3 timeouts \"in a row\"");
    return h;
}

struct Case {
    const char *what;
    orvex::Snapshot snapshot;
    QList<orvex::RequestOutcome> finished;
};

QList<Case> Cases()
{
    const double inf = std::numeric_limits<double>::infinity();
    QList<Case> cases;
    cases.append({"no variables", Base(), {}});

    orvex::Snapshot plain = Base();
    plain.variables = {Read(QStringLiteral("t"), {21.5}), NeverRead(QStringLiteral("m")),
                       Read(QStringLiteral("big"), {1e20, -0.1, 65535, 1.0 / 3})};
    cases.append({"values, arrays and none", plain, {}});

    orvex::Snapshot odd = Base();
    odd.variables = {Read(QStringLiteral("nan"), {std::nan("")}, Quality::Stale),
                     Read(QStringLiteral("inf"), {inf, -inf}, Quality::Bad),
                     Read(QStringLiteral("tab\tquote\"back\\slash\x01"), {1}),
                     Read(QString::fromUtf8("Kühlwasser °C ✓ \xF0\x9F\x8C\xA1"), {-40}),
                     Read(QString(QChar(0xd800)) + QStringLiteral("lone"), {0})};
    odd.notices = QStringList{QStringLiteral("plan changed"), QStringLiteral("line\nreopened")};
    cases.append({"escapes, non-finite numbers, notices", odd, {}});

    orvex::Snapshot kinds = Base();
    orvex::VariableSnapshot counter = Read(QStringLiteral("energy"), {9007199254740993.0});
    counter.type = QStringLiteral("int64");
    counter.integers = {9007199254740993LL}; // past 2^53: only the integer holds it
    counter.unit = QStringLiteral("Wh");
    orvex::VariableSnapshot label = Read(QStringLiteral("recipe"), {0});
    label.type = QStringLiteral("string");
    label.textual = true;
    label.texts = QStringList{QStringLiteral("Batch \"7\"")};
    orvex::VariableSnapshot pair = Read(QStringLiteral("limits"), {-3, 12});
    pair.type = QStringLiteral("int16");
    pair.integers = {-3, 12};
    pair.writable = false;
    pair.device.table = QStringLiteral("input");
    pair.device.number = 5;
    pair.device.ref = QStringLiteral("30006");
    kinds.variables = {counter, label, pair};
    cases.append({"units, integers past 2^53, text values, a device's place", kinds, {}});

    orvex::Snapshot health = plain;
    orvex::StationHealth online;
    online.station = 1;
    online.state = orvex::StationState::Online;
    online.good = 99;
    online.responseMaxMs = 3.25;
    health.stations = {online, Offline()};
    orvex::RequestOutcome write;
    write.kind = orvex::RequestKind::Write;
    write.variable = QStringLiteral("t");
    write.valueText = QStringLiteral("22");
    write.text = QStringLiteral("written");
    orvex::RequestOutcome read;
    read.kind = orvex::RequestKind::ReadOnce;
    read.variable = QStringLiteral("m");
    read.status = orvex::RequestStatus::GivenUp;
    read.text = QStringLiteral("no reply");
    cases.append({"stations and requests", health, {write, read}});

    // Read in several blocks, one station's and the next one's in turn: the
    // times alternate, some a multiple of 256 ms apart, and one lies past
    // the four-digit years.
    orvex::Snapshot blocks = Base();
    const qint64 times[] = {SomeWallMs, SomeWallMs + 256,  SomeWallMs + 512,
                            SomeWallMs, 253402300800000LL, SomeWallMs + 256,
                            -1,         SomeWallMs};
    for (qint64 t : times) {
        orvex::VariableSnapshot v = Read(QStringLiteral("b%1").arg(blocks.variables.size()), {1});
        v.lastGoodWallMs = t;
        blocks.variables.append(v);
    }
    cases.append({"the times of blocks in turn", blocks, {}});
    return cases;
}

TEST(SnapshotText, ReadsBackAsTheDocumentForm)
{
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.what);
        const QByteArray line = SnapshotText(c.snapshot).line(c.finished);
        ASSERT_TRUE(line.endsWith('\n'));
        QJsonParseError error{};
        const QJsonDocument back = QJsonDocument::fromJson(line, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        // Both texts read back the same: what a reader of either gets.
        const QJsonObject dom =
            QJsonDocument::fromJson(SnapshotJsonLine(c.snapshot, c.finished)).object();
        EXPECT_EQ(back.object(), dom) << line.constData();
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        EXPECT_EQ(line, SnapshotJsonLine(c.snapshot, c.finished));
#endif
    }
}

// A value alone (an MQTT payload's) is the document writer's text of
// VariableValueJson, every kind of value of the table included.
TEST(SnapshotText, AValueAloneIsTheDocumentsText)
{
    for (const Case &c : Cases()) {
        for (const orvex::VariableSnapshot &v : c.snapshot.variables) {
            SCOPED_TRACE(v.name.toStdString());
            QByteArray ours("[");
            AppendValueJson(&ours, v);
            ours.append(']');
            const QJsonArray dom{VariableValueJson(v)};
            EXPECT_EQ(QJsonDocument::fromJson(ours).array(), dom) << ours.constData();
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
            EXPECT_EQ(ours, QJsonDocument(dom).toJson(QJsonDocument::Compact));
#endif
        }
    }
}

TEST(SnapshotText, JsonIsTheLineWithoutItsNewline)
{
    for (const Case &c : Cases()) {
        const SnapshotText text(c.snapshot);
        EXPECT_EQ(text.json(c.finished) + '\n', text.line(c.finished)) << c.what;
        EXPECT_EQ(text.json() + '\n', text.line()) << c.what;
    }
}

TEST(SnapshotText, IsoTimesMatchQtsAcrossTheCalendar)
{
    const qint64 times[] = {
        0,  1,         951782400000, 951868799999, 4102444800000, 253402300799999,
        -1, -86400000, SomeWallMs};
    for (qint64 ms : times) {
        QByteArray ours;
        AppendIsoTime(&ours, ms);
        EXPECT_EQ(QString::fromLatin1(ours), IsoTime(ms)) << ms;
    }
}

// Each output asks for the text of the snapshot it was handed: the same
// snapshot is written once, another one is written anew.
TEST(SnapshotText, OfTheSameSnapshotIsWrittenOnce)
{
    orvex::Snapshot s = Cases().at(1).snapshot;
    const QByteArray first = SnapshotTextOf(s).line();
    const orvex::Snapshot sameValues = s; // a copy shares the values
    EXPECT_EQ(SnapshotTextOf(sameValues).line().constData(), first.constData());

    orvex::Snapshot next = s;
    next.variables[0].values = {99};
    next.scans = s.scans + 1;
    const QByteArray second = SnapshotTextOf(next).line();
    EXPECT_NE(second, first);
    EXPECT_EQ(QJsonDocument::fromJson(second).object(), SnapshotJson(next, {}));

    // A snapshot of its own with the same counters is not taken for the other.
    orvex::Snapshot twin = Cases().at(1).snapshot;
    twin.variables[0].values = {-5};
    EXPECT_EQ(QJsonDocument::fromJson(SnapshotTextOf(twin).line()).object(),
              SnapshotJson(twin, {}));
}

} // namespace
