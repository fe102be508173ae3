// orvex-host on one line with two kinds of device: station 3 a generic
// device (holding and input registers, coils and discrete inputs from 0),
// station 1 a PLC of the driver's own map, both served by pymodbus on a
// socat pty pair. Every table and value type is read and checked against the
// values the server was seeded with, and written and checked against the
// server's memory after it stopped. Then what the loader refuses, each with
// the entry and field it names, exit code 2 and the line never opened.
#include "cli_support.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Milliseconds, and a limit for each wait on its own, not for the set-up as a whole: the pty link,
// the process start, the "ready" line and the exit may each take this long.
constexpr int PeerStartMs = 15000;
// The station numbers are repeated as literals in Variables below (3, and the key "1" under
// "maps"), so a change here has to be made there too.
constexpr int Generic = 3;
constexpr int Native = 1;

// The values mixed_line_peer.py's seed() gives a table's entry before any write.
int Seed(int station, const char *table, int index)
{
    // The four tables have different formulas, so a value read from the wrong table or station
    // shows up as a wrong number. Station 3, index 5: hr gives 5 * 7 + 3 + 3000 = 3038. Index 3 of
    // its ir gives 32768 + 33 + 300 = 33101, above 32767, so a sign mistake in an unsigned
    // register would show as well.
    const QLatin1String t(table);
    if (t == QLatin1String("hr"))
        return (index * 7 + 3 + station * 1000) & 0xFFFF;
    if (t == QLatin1String("ir"))
        return (0x8000 + index * 11 + station * 100) & 0xFFFF;
    // One coil in three is set: for station 3, coils 10, 11 and 12 give 13, 14 and 15 modulo 3,
    // hence 0, 0, 1.
    if (t == QLatin1String("co"))
        return (index + station) % 3 == 0 ? 1 : 0;
    // Any other table name is taken as discrete inputs. Two neighbours in five are set: station
    // 3's inputs 7 to 10 give remainders 0, 1, 2, 3, hence 0, 1, 1, 0, a pattern that a shift by
    // one bit would break.
    return (index + station) % 5 == 1 || (index + station) % 5 == 2 ? 1 : 0;
}

// Joins the seeds of registers first and first + 1 as the 32-bit types do. Station 3's hr 8 and 9
// hold 0x0BF3 and 0x0BFA, which is 0x0BF30BFA with the high word first; hr 10 and 11 hold 0x0C01
// and 0x0C08, which is 0x0C080C01 with the low word first.
quint32 Pair(int station, const char *table, int first, bool highFirst)
{
    const quint32 a = quint32(Seed(station, table, first));
    const quint32 b = quint32(Seed(station, table, first + 1));
    return highFirst ? (a << 16) | b : (b << 16) | a;
}

// Reinterprets the bits and does not convert the number. memcpy is the defined way to do so;
// reading the integer through a float pointer would break the aliasing rules.
float FloatOf(quint32 bits)
{
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The inverse of FloatOf, for working out which registers a written float must fill: 2.5 gives
// 0x40200000.
quint32 BitsOf(float f)
{
    quint32 bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Every table and type of the generic station by device address (all three
// forms), and the native PLC by the driver's area and address.
const char Variables[] = R"({
  "maps": {"1": "native"},
  "variables": [
    {"name": "hr_u16", "station": 3, "table": "holding", "register": 5},
    {"name": "hr_i16", "station": 3, "ref": "40007", "type": "int16"},
    {"name": "hr_u32", "station": 3, "table": "holding", "register": 8, "type": "uint32"},
    {"name": "hr_i32", "station": 3, "table": "holding", "register": 10, "type": "int32", "word_order": "low-first"},
    {"name": "hr_f32", "station": 3, "table": "holding", "register": 12, "type": "float32"},
    {"name": "ir_u16", "station": 3, "ref": "300004"},
    {"name": "ir_f32", "station": 3, "table": "input", "register": 20, "type": "float32"},
    {"name": "coils", "station": 3, "ref": "00011", "count": 3},
    {"name": "inputs", "station": 3, "table": "discrete", "bit": 7, "count": 4},
    {"name": "n_word", "station": 1, "area": 3, "address": "20"},
    {"name": "n_coil", "station": 1, "area": 1, "address": "0.5"},
    {"name": "n_input", "station": 1, "area": 0, "address": "1.2"},
    {"name": "everyone", "station": 0, "access": "write", "table": "holding", "register": 30}
  ]
})";

// A pty pair with the Python server on ttyA and orvex-host on ttyB. gtest builds a new fixture for
// each test, so a test starts with its own directory and a newly started server, and values
// written by one test are not there for the next.
class MixedLine : public ::testing::Test {
protected:
    // The order matters: socat has to create the pty links before the server can open its end, and
    // the server has to report "ready" before a test sends a request. A failed ASSERT leaves SetUp
    // at once, and gtest then skips the test body but still runs TearDown.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(socat_.start(QStringLiteral("socat"),
                                 {QStringLiteral("pty,raw,echo=0,link=") + path("ttyA"),
                                  QStringLiteral("pty,raw,echo=0,link=") + path("ttyB")}));
        ASSERT_TRUE(WaitForPath(path("ttyB"), PeerStartMs));
        // Only stderr is passed on to the test's own output, so a Python traceback can be seen;
        // stdout stays with QProcess, because the "ready" line is read from it below.
        peer_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peer_.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(ORVEX_MIXED_LINE_PEER), path("ttyA"), path("state.json")});
        ASSERT_TRUE(peer_.waitForStarted(PeerStartMs)) << peer_.errorString().toStdString();
        // A started process is not yet a server on the line. Its first output is the signal that
        // it is, and a server that dies while importing or opening the port fails here instead of
        // as a timeout in a test.
        ASSERT_TRUE(peer_.waitForReadyRead(PeerStartMs)) << "the server did not start";
        ASSERT_EQ(peer_.readLine().trimmed().toStdString(), "ready");
        vars_ = WriteFile(path("vars.json"), Variables);
    }
    void TearDown() override
    {
        // A test that called stopPeer has already ended the server; for the others it is killed
        // here, since its memory is of no interest. Waiting afterwards keeps QProcess from being
        // destroyed with a child still running.
        if (peer_.state() != QProcess::NotRunning) {
            peer_.kill();
            peer_.waitForFinished(PeerStartMs);
        }
    }
    QString path(const char *name) const { return dir_.filePath(QLatin1String(name)); }

    // Runs the host once on ttyB with the options the tests share, then those in more. The generic
    // map is the default for stations the file does not list, here 3 and 0; station 1 gets the
    // native map from "maps" in the file.
    HostRun host(const QStringList &more) const
    {
        return RunOrvexHost(QStringList{QStringLiteral("--port"), path("ttyB"),
                                        QStringLiteral("--baud"), QStringLiteral("115200"),
                                        QStringLiteral("--map"), QStringLiteral("generic"),
                                        QStringLiteral("--vars"), vars_,
                                        QStringLiteral("--timeout"), QStringLiteral("300")} +
                            more);
    }

    // The server's memory after it stopped: station -> table -> values from its first address.
    QJsonObject stopPeer()
    {
        // A polite stop, unlike the kill in TearDown, because the server has to live long enough
        // to write state.json. The file is read only after the exit, when it is complete. After
        // this call nothing answers on the line, so the tests make it once their host runs are
        // over.
        peer_.terminate();
        // EXPECT rather than ASSERT, as a fatal assertion cannot be used in a function that
        // returns a value. If the file is missing or unreadable the result is an empty object, and
        // Dumped then gives -1 for each cell.
        EXPECT_TRUE(peer_.waitForFinished(PeerStartMs));
        QFile file(path("state.json"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    static int Dumped(const QJsonObject &state, int station, const char *table, int index)
    {
        // A missing station, table or index, or an entry that is not a number, becomes -1. No seed
        // or expected register can be negative, so such a gap never passes for a match.
        return state[QString::number(station)][QLatin1String(table)].toArray().at(index).toInt(-1);
    }

    // Declared first so that it is destroyed last: QTemporaryDir removes the directory, which
    // holds the pty links and the files the two processes below were given.
    QTemporaryDir dir_;
    Peer socat_;
    QProcess peer_;
    QString vars_;
};

TEST_F(MixedLine, EveryTableAndTypeIsReadFromBothKindsOfDevice)
{
    // A single scan, so exactly one JSON line is expected and its values are the seeds, untouched
    // by any write.
    const HostRun run =
        host({QStringLiteral("--scans"), QStringLiteral("1"), QStringLiteral("--json")});
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QList<QJsonObject> scans = run.jsonLines();
    ASSERT_EQ(scans.size(), 1);
    const QJsonObject &scan = scans[0];
    struct Row {
        const char *name;
        QList<double> expected;
    };
    // The classic references count from 1 and the seeds from 0: "40007" is hr 6 (3045), "300004"
    // is ir 3 and "00011" is coil 10. The native addresses count bytes: "20" is word 10, and "1.2"
    // is bit 1 * 8 + 2 = 10.
    const Row rows[] = {
        {"hr_u16", {double(Seed(Generic, "hr", 5))}},
        {"hr_i16", {double(qint16(Seed(Generic, "hr", 6)))}},
        {"hr_u32", {double(Pair(Generic, "hr", 8, true))}},
        {"hr_i32", {double(qint32(Pair(Generic, "hr", 10, false)))}},
        {"hr_f32", {double(FloatOf(Pair(Generic, "hr", 12, true)))}},
        {"ir_u16", {double(Seed(Generic, "ir", 3))}},
        {"ir_f32", {double(FloatOf(Pair(Generic, "ir", 20, true)))}},
        {"coils",
         {double(Seed(Generic, "co", 10)), double(Seed(Generic, "co", 11)),
          double(Seed(Generic, "co", 12))}},
        {"inputs",
         {double(Seed(Generic, "di", 7)), double(Seed(Generic, "di", 8)),
          double(Seed(Generic, "di", 9)), double(Seed(Generic, "di", 10))}},
        // The PLC of the driver's map: word 10 at input register 30111,
        // coil 6 (bit 5), input 10011 (bit 10).
        {"n_word", {double(Seed(Native, "ir", 10))}},
        {"n_coil", {double(Seed(Native, "co", 5))}},
        {"n_input", {double(Seed(Native, "di", 10))}},
    };
    for (const Row &r : rows) {
        const QList<double> got = ValuesOf(scan, r.name);
        // Fatal, because the loop below indexes both lists by the size of one of them.
        ASSERT_EQ(got.size(), r.expected.size()) << r.name << ": " << run.out.constData();
        for (int i = 0; i < got.size(); ++i) {
            // Compared as floats, where EXPECT_FLOAT_EQ allows 4 units in the last place: a
            // float32 has been through decimal JSON text and need not return as the identical
            // double.
            EXPECT_FLOAT_EQ(float(got[i]), float(r.expected[i])) << r.name << " value " << i;
        }
        EXPECT_EQ(Variable(scan, r.name)[QLatin1String("status")].toString(), QStringLiteral("ok"))
            << r.name;
    }
    for (const int station : {Generic, Native}) {
        const QJsonObject stats = StationStats(scan, station);
        EXPECT_GT(stats[QLatin1String("good")].toInt(), 0) << station;
        // Checked before the emptiness below, since toObject() on an absent field also gives an
        // empty object and would pass.
        EXPECT_TRUE(stats[QLatin1String("exceptions")].isObject()) << station;
        EXPECT_TRUE(stats[QLatin1String("exceptions")].toObject().isEmpty()) << station;
    }
}

// The generic station's variables are named as its manual names them, in
// every output: table, 0-based register or bit and classic reference; the
// PLC of the driver's own map keeps the driver's area and address.
TEST_F(MixedLine, EveryOutputNamesThePlaceAsTheDeviceDoes)
{
    // The CSV log and the JSON come from the same run; the plain line needs a second one, at 384.
    const QString log = path("scans.csv");
    const HostRun json = host({QStringLiteral("--scans"), QStringLiteral("1"),
                               QStringLiteral("--json"), QStringLiteral("--log"), log});
    ASSERT_TRUE(json.finished);
    ASSERT_EQ(json.exitCode, 0) << json.err.constData();
    // value(0) gives an empty object if no line was printed, so the rows below then fail with
    // their names instead of reading past the list.
    const QJsonObject scan = json.jsonLines().value(0);
    struct Row {
        const char *name;
        const char *device; // the "device" object, compact; empty: none
        const char *plain;  // the variable's name in the --plain line
        const char *column; // its value column in the CSV header
    };
    // QJsonObject writes its keys in alphabetical order, so the compact text can be compared
    // literally. The reference is the output's own form, not the one in the file: ir_u16 is given
    // as "300004" and comes back as "30004". For n_word, the space before and the "=" right after
    // the name show that no place is added.
    const Row rows[] = {
        {"hr_i16", R"({"ref":"40007","register":6,"table":"holding"})",
         "hr_i16@holding:6(40007)=", "hr_i16 (holding 6, 40007)"},
        {"ir_u16", R"({"ref":"30004","register":3,"table":"input"})",
         "ir_u16@input:3(30004)=", "ir_u16 (input 3, 30004)"},
        {"coils", R"({"bit":10,"ref":"00011","table":"coil"})",
         "coils@coil:10(00011)=", "coils (coil 10, 00011)"},
        {"inputs", R"({"bit":7,"ref":"10008","table":"discrete"})",
         "inputs@discrete:7(10008)=", "inputs (discrete 7, 10008)"},
        {"n_word", "", " n_word=", "n_word"},
    };
    const HostRun plain =
        host({QStringLiteral("--scans"), QStringLiteral("1"), QStringLiteral("--plain")});
    ASSERT_EQ(plain.exitCode, 0) << plain.err.constData();
    QFile csv(log);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray header = csv.readLine();
    for (const Row &r : rows) {
        const QJsonObject v = Variable(scan, r.name);
        // An absent "device" becomes an empty array, which is what the n_word row expects;
        // toObject() alone would have turned it into "{}".
        const QByteArray device = v.contains(QLatin1String("device"))
                                      ? QJsonDocument(v[QLatin1String("device")].toObject())
                                            .toJson(QJsonDocument::Compact)
                                      : QByteArray();
        EXPECT_EQ(device, QByteArray(r.device)) << r.name;
        EXPECT_TRUE(v.contains(QLatin1String("area")) && v.contains(QLatin1String("address")))
            << "the driver's place stays beside it: " << r.name;
        EXPECT_TRUE(plain.out.contains(r.plain)) << r.name << "\n" << plain.out.constData();
        // The commas on both sides tie the match to a whole column, so "n_word" cannot match
        // inside a longer name. The quoted form is accepted because names such as "hr_i16 (holding
        // 6, 40007)" contain a comma themselves.
        EXPECT_TRUE(header.contains(QByteArray(",") + r.column + ",") ||
                    header.contains(QByteArray(",\"") + r.column + "\","))
            << r.name << "\n"
            << header.constData();
    }
}

// The result is checked in the server's memory and not by reading back: the PLC's word 10 is read
// from an input register but written to a holding register, so a read would not show the write.
TEST_F(MixedLine, WritesReachTheServersMemoryUnderEachStationsMap)
{
    // All seven writes go out in one run, covering both word orders, a negative 16-bit value,
    // several coils in one variable, and both maps.
    const HostRun run = host(
        {QStringLiteral("--write"), QStringLiteral("hr_u16=1234"), QStringLiteral("--write"),
         QStringLiteral("hr_i32=-70000"), QStringLiteral("--write"), QStringLiteral("hr_f32=2.5"),
         QStringLiteral("--write"), QStringLiteral("hr_i16=-2"), QStringLiteral("--write"),
         QStringLiteral("coils=1,0,1"), QStringLiteral("--write"), QStringLiteral("n_word=4321"),
         QStringLiteral("--write"), QStringLiteral("n_coil=1"), QStringLiteral("--json")});
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QJsonObject state = stopPeer();
    // -70000 is 0xFFFEEE90 in two's complement. hr_i32 is low-first, so hr 10 must hold 0xEE90 and
    // hr 11 0xFFFE; hr_f32 keeps the high word first, so hr 12 holds 0x4020 and hr 13 holds 0.
    const quint32 i32 = quint32(qint32(-70000));
    const quint32 f32 = BitsOf(2.5f);
    struct Cell {
        int station;
        const char *table;
        int index;
        int expected;
    };
    // Index counts from 0 in the server's table. The cells expected to equal their seed lie
    // directly beside written ones: hr 4 before hr_u16, coil 13 after the three coils, and the
    // PLC's hr 11 after word 10, so a write one place too long or too early is caught.
    const Cell cells[] = {
        {Generic, "hr", 5, 1234},
        {Generic, "hr", 6, 0xFFFE},
        {Generic, "hr", 10, int(i32 & 0xFFFF)},
        {Generic, "hr", 11, int(i32 >> 16)}, // low word first
        {Generic, "hr", 12, int(f32 >> 16)},
        {Generic, "hr", 13, int(f32 & 0xFFFF)},
        {Generic, "co", 10, 1},
        {Generic, "co", 11, 0},
        {Generic, "co", 12, 1},
        {Generic, "hr", 4, Seed(Generic, "hr", 4)}, // the neighbours stay as they were
        {Generic, "co", 13, Seed(Generic, "co", 13)},
        // The PLC takes word 10 at holding register 40111 and coil 6.
        {Native, "hr", 10, 4321},
        {Native, "co", 5, 1},
        {Native, "hr", 11, Seed(Native, "hr", 11)},
    };
    for (const Cell &c : cells)
        EXPECT_EQ(Dumped(state, c.station, c.table, c.index), c.expected)
            << c.station << " " << c.table << " " << c.index;
}

TEST_F(MixedLine, AWriteToStationZeroGoesOutAsABroadcast)
{
    // In the expected frame 00 1E is register 30 and 00 4D is the value 77. The CRC that follows
    // is left out of the match.
    const HostRun run = host({QStringLiteral("--write"), QStringLiteral("everyone=77"),
                              QStringLiteral("--trace"), QStringLiteral("--json")});
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    // Station 0 keeps the default map: holding register 30, function 6, no reply awaited.
    EXPECT_TRUE(run.err.contains("-> 00 06 00 1E 00 4D")) << run.err.constData();
    const QList<QJsonObject> scans = run.jsonLines();
    ASSERT_FALSE(scans.isEmpty());
    // Written, never read: no value is shown as if it had been read.
    EXPECT_EQ(Variable(scans.last(), "everyone")[QLatin1String("status")].toString(),
              QStringLiteral("write only"));
    EXPECT_TRUE(Variable(scans.last(), "everyone")[QLatin1String("value")].isNull());
    // The same variable asked for by name is an error, since no station answers a broadcast; exit
    // code 2 is the one used for the loader's refusals too.
    const HostRun read = host({QStringLiteral("--read-once"), QStringLiteral("everyone")});
    EXPECT_EQ(read.exitCode, 2);
    EXPECT_TRUE(read.err.contains("station 0, the broadcast address")) << read.err.constData();
    // With no reply to a broadcast, the memory is the only proof that it arrived. Station 3's hr
    // 30 was seeded with 210 + 3 + 3000 = 3213, so 77 can only come from this write.
    const QJsonObject state = stopPeer();
    EXPECT_EQ(Dumped(state, Generic, "hr", 30), 77);
}

TEST_F(MixedLine, TheTraceAndThePlanShowTheDriversAddressAndTheDevices)
{
    const HostRun plan = host({QStringLiteral("--plan")});
    ASSERT_EQ(plan.exitCode, 0) << plan.err.constData();
    // The reference is one above the address on the wire: register 5 is 40006, and 30111 is 330112
    // in the six-digit form. The text stops at "for" because the block's length depends on how the
    // planner merges the neighbouring variables.
    EXPECT_TRUE(plan.out.contains("device: map generic: holding 40006 (hr 5), function 3 at 5 for"))
        << plan.out.constData();
    EXPECT_TRUE(
        plan.out.contains("device: map native: input 330112 (ir 30111), function 4 at 30111 for 1"))
        << plan.out.constData();
    const HostRun trace = host({QStringLiteral("--scans"), QStringLiteral("1"),
                                QStringLiteral("--json"), QStringLiteral("--trace")});
    ASSERT_EQ(trace.exitCode, 0) << trace.err.constData();
    // Station 3's request as it went on the wire (function 3 at holding 5,
    // its own CRC), the driver's frame it stands for after it, then the
    // reply to it: each wire request paired with its wire reply.
    const int sent = int(trace.err.indexOf("-> 03 03 00 05"));
    // 0x759A is 30106. The driver asks for word 5 with function 4 at 30101 + 5, the same base that
    // puts the PLC's word 10 at 30111; the generic map turns this into function 3 at 5.
    const int driver = int(trace.err.indexOf("driver's frame: 03 04 75 9A"));
    // This finds the first function 3 reply of station 3 in the whole trace, so the order checked
    // below also requires the block at hr 5 to be that station's first function 3 request.
    const int reply = int(trace.err.indexOf("<- 03 03 "));
    EXPECT_GE(sent, 0) << trace.err.constData();
    EXPECT_GT(driver, sent) << trace.err.constData();
    EXPECT_GT(reply, driver) << trace.err.constData();
    // The search starts one past the request so as not to find it again. A negative result means
    // it was the last request in the trace, which is fine as well.
    EXPECT_EQ(trace.err.indexOf("-> ", sent + 1) > reply || trace.err.indexOf("-> ", sent + 1) < 0,
              true)
        << "no other request between the request and its reply\n"
        << trace.err.constData();
}

TEST_F(MixedLine, AWriteToAReadOnlyTableIsRefusedBeforeItIsQueued)
{
    // One run per variable: an input register, discrete inputs under the generic map, and an input
    // of the PLC. "inputs" gets four values to match its count of 4, so the refusal is about the
    // table and not the number of values.
    for (const char *write : {"ir_u16=5", "inputs=1,1,1,1", "n_input=1"}) {
        const HostRun run = host({QStringLiteral("--write"), QLatin1String(write)});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 2) << write;
        EXPECT_TRUE(run.err.contains("cannot be written")) << write << ": " << run.err.constData();
    }
    // A write of 5 that slipped through would show here, as ir 3 is seeded with 33101.
    const QJsonObject state = stopPeer();
    EXPECT_EQ(Dumped(state, Generic, "ir", 3), Seed(Generic, "ir", 3));
}

// Each bad file or option: exit code 2, a message naming the entry and the
// field, and the line never opened (the port does not exist).
TEST(DeviceMapRefusals, EachNamesTheEntryAndTheFieldAndNothingStarts)
{
    // message is only a part of what must appear on stderr, so a row can stop before wording it
    // does not depend on. options are added after the port and the file.
    struct Row {
        const char *vars;
        QStringList options;
        const char *message;
    };
    // Word addresses count bytes, so "3" is odd and "99998" is word 49999, which the native map
    // would put at 30101 + 49999 = 80100. "131070" is word 65535, the last one, leaving no room
    // for the second half of a uint32. The generic map gives holding registers words 0 to 32767
    // and input registers those from 32768, so input 40000 would be word 72768, and a uint32 at
    // holding 32767 would cross into the input half.
    const Row rows[] = {
        {R"([{"name": "w", "area": 3, "address": "abc"}])",
         {},
         "entry 0 (\"w\"): field \"address\": \"abc\" is not a decimal number"},
        {R"([{"name": "w", "area": 3, "address": "0x10"}])",
         {},
         "entry 0 (\"w\"): field \"address\": \"0x10\" is not a decimal number"},
        {R"([{"name": "w", "area": 3, "address": "-1"}])",
         {},
         "entry 0 (\"w\"): field \"address\": \"-1\" is not a decimal number"},
        {R"([{"name": "w", "area": 3, "address": "3"}])",
         {},
         "entry 0 (\"w\"): field \"address\": \"3\" is odd"},
        {R"([{"name": "w", "area": 3, "address": "99998"}])",
         {},
         "entry 0 (\"w\"): field \"address\": station 1 (map native): map native: word 49999 of "
         "area 3: would go to Modbus address 80100, past 65535"},
        {R"([{"name": "b", "area": 1, "address": "1.8"}])",
         {},
         "entry 0 (\"b\"): field \"address\": \"1.8\" is not byte.bit"},
        {R"([{"name": "w", "area": 3, "address": "131070", "type": "uint32"}])",
         {},
         "entry 0 (\"w\"): field \"address\": 2 words from word 65535 pass"},
        {R"([{"name": "w", "area": 3, "address": "0", "station": 0}])",
         {},
         "entry 0 (\"w\"): field \"station\": 0 is the broadcast address"},
        {R"([{"name": "w", "area": 3, "address": "0"}])",
         {QStringLiteral("--station"), QStringLiteral("0")},
         "entry 0 (\"w\"): field \"station\": the default station 0 is the broadcast address"},
        {R"([{"name": "w", "area": 3, "address": "0", "access": "read-only"}])",
         {},
         "entry 0 (\"w\"): field \"access\": must be"},
        {R"([{"name": "w", "table": "input", "register": 40000}])",
         {QStringLiteral("--map"), QStringLiteral("generic")},
         "entry 0 (\"w\"): field \"table\": map generic does not reach input"},
        {R"([{"name": "w", "table": "holding", "register": 32767, "type": "uint32"}])",
         {QStringLiteral("--map"), QStringLiteral("generic")},
         "entry 0 (\"w\"): field \"table\": map generic does not reach holding"},
        {R"([{"name": "w", "ref": "50001"}])", {}, "entry 0 (\"w\"): field \"ref\":"},
        {R"([{"name": "w", "table": "holding", "register": 1, "area": 3}])",
         {},
         "entry 0 (\"w\"): field \"area\": give either"},
        {R"([{"name": "w", "area": 2, "address": "0.0"}])",
         {QStringLiteral("--map"), QStringLiteral("generic")},
         "entry 0 (\"w\"): field \"address\": station 1 (map generic): map generic: area 2 is not "
         "used"},
        {R"({"maps": {"0": "generic"}, "variables": [{"name": "w", "area": 3, "address": "0"}]})",
         {},
         "maps: station \"0\": stations are 1 to 247"},
        {R"({"maps": {"3": "mine"}, "variables": [{"name": "w", "area": 3, "address": "0"}]})",
         {},
         "maps: station \"3\": \"mine\" is not a map"},
        {R"({"variables": [{"name": "w", "area": 3, "address": "0"}], "map": "generic"})",
         {},
         "field \"map\": unknown field"},
        // The driver would merge holding register 32767 and input register 0
        // (words 32767 and 32768) into one request no function reaches (the
        // wire planner cuts its blocks at the map's windows instead).
        {R"([{"name": "last_holding", "table": "holding", "register": 32767},
             {"name": "first_input", "table": "input", "register": 0}])",
         {QStringLiteral("--map"), QStringLiteral("generic"), QStringLiteral("--planner"),
          QStringLiteral("driver")},
         "entry 0 (\"last_holding\"), entry 1 (\"first_input\"): station 1 (map generic): the "
         "driver reads them in one request from index 32767 (2 words)"},
        // The kit's remedy in the tool's terms: the option that gets past it.
        {R"([{"name": "last_holding", "table": "holding", "register": 32767},
             {"name": "first_input", "table": "input", "register": 0}])",
         {QStringLiteral("--map"), QStringLiteral("generic"), QStringLiteral("--planner"),
          QStringLiteral("driver")},
         "or read in smaller blocks; lower --max-block"},
        // A write of 125 registers is past function 16's limit of 123.
        {R"([{"name": "long", "table": "holding", "register": 0, "count": 125}])",
         {QStringLiteral("--map"), QStringLiteral("generic")},
         "entry 0 (\"long\"): field \"count\": station 1: its writes would be refused: map "
         "generic: words 0-124 of area 3: 125 registers in one request of function 16, at most "
         "123; give --max-block 123 or less"},
        {R"([{"name": "w", "area": 3, "address": "0"}])",
         {QStringLiteral("--map"), QStringLiteral("mine")},
         "--map: native or generic expected, not \"mine\""},
        {R"([{"name": "w", "area": 3, "address": "0"}])",
         {QStringLiteral("--map"), QStringLiteral("generic"), QStringLiteral("--framing"),
          QStringLiteral("sum")},
         "the sum framing is not Modbus RTU and carries no device map; use --framing crc"},
        {R"([{"name": "w", "area": 3, "address": "0"}])",
         {QStringLiteral("--station"), QStringLiteral("0"), QStringLiteral("--single-station"),
          QStringLiteral("--read-once"), QStringLiteral("w")},
         "field \"station\": the default station 0 is the broadcast address"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Row &r : rows) {
        const QString vars = WriteFile(dir.filePath(QStringLiteral("vars.json")), r.vars);
        // The port is a path in the temporary directory that is never created, so a run that got
        // as far as opening it would fail with an error about that name.
        const HostRun run = RunOrvexHost(QStringList{QStringLiteral("--port"),
                                                     dir.filePath(QStringLiteral("no-such-tty")),
                                                     QStringLiteral("--vars"), vars} +
                                         r.options);
        // Only a run that hangs ends the table; wrong codes and messages are collected row by row,
        // each with its file contents.
        ASSERT_TRUE(run.finished) << r.vars;
        EXPECT_EQ(run.exitCode, 2) << r.vars;
        EXPECT_TRUE(run.err.contains(r.message))
            << "vars: " << r.vars << "\ngot:      " << run.err.constData()
            << "expected: " << r.message;
        EXPECT_FALSE(run.err.contains("no-such-tty"))
            << "the line was opened: " << run.err.constData();
        // Complaints about an entry or about "maps" must follow the path of the file directly. The
        // other rows hold option errors or pieces from the middle of a message, for which only the
        // text itself is checked.
        if (QLatin1String(r.message).startsWith(QLatin1String("entry")) ||
            QLatin1String(r.message).startsWith(QLatin1String("maps"))) {
            EXPECT_TRUE(run.err.contains(vars.toUtf8() + ": " + r.message))
                << "the message names the file: " << run.err.constData();
        }
    }
}

// The README's example file: a generic drive, a native PLC and a broadcast
// coil load, each block placed under its station's map, the write-only coil
// never read.
TEST(DeviceMapExample, TheExampleFilePlansEachStationUnderItsMap)
{
    // The port does not exist, yet exit code 0 is expected: planning has to work from the file
    // alone, without a line.
    const HostRun run = RunOrvexHost(
        {QStringLiteral("--port"), QStringLiteral("/nonexistent/tty"), QStringLiteral("--vars"),
         QStringLiteral(ORVEX_GENERIC_DEVICE_EXAMPLE), QStringLiteral("--plan")});
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_TRUE(run.out.contains("plan: 6 request(s) per scan")) << run.out.constData();
    EXPECT_TRUE(run.out.contains("device: map generic: input 30005 (ir 4), function 4 at 4 for 7"))
        << run.out.constData();
    EXPECT_TRUE(run.out.contains("device: map native: coil 00002 (co 1), function 1 at 1 for 8"))
        << run.out.constData();
    EXPECT_FALSE(run.out.contains("stop_all")) << "a write-only variable is read by no block";
    // The plan is set against reading each variable by itself: 6 requests instead of 8, so merging
    // saves two per scan. The two parts are matched separately because the text between them is
    // not part of what is tested.
    EXPECT_TRUE(run.out.contains("one request per variable: ") &&
                run.out.contains("in 8 request(s)"))
        << run.out.constData();
}

} // namespace
