// The point model end to end: orvex-host against a pymodbus device seeded
// with values of every type in every byte order (encoded by Python's struct),
// its values checked against the seeds and against mbpoll, its writes
// checked in the server's memory (decoded there by the same struct), the
// probe's orders and addressing bases against the seeds, and the refusals of
// bad files and values.
#include "cli_support.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <cmath>
#include <csignal>

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// A port nothing listens on: the one the system gives a listener, closed again.
quint16 FreePort()
{
    // Port 0 lets the system choose. The number is read before the listener's destructor closes it
    // on return; a failed listen gives 0.
    QTcpServer listener;
    return listener.listen(QHostAddress::LocalHost, 0) ? listener.serverPort() : 0;
}

// A file that can't be opened gives a null value. Text that doesn't parse gives an empty object,
// since a null document is no array, so callers see missing fields and no error.
QJsonValue ReadJson(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QJsonValue();
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// The seeded device: unit 1 counts from 0, unit 2 (the same values one
// register later) from 1, unit 3 is unit 1's twin for writes.
class SeededDevice {
public:
    // Starts the server with its port and the manifest's path, then waits in two stages: up to 15
    // s for the manifest, then for the port to accept a connection. seeds() and memory() depend on
    // this having returned true.
    bool start()
    {
        port_ = FreePort();
        if (!server_.start(S("/usr/bin/python3"),
                           {S(ORVEX_SEEDED_DEVICE), QString::number(port_), manifest()}) ||
            !WaitForPath(manifest(), 15000))
            return false;
        // The manifest's existence doesn't prove that the server is listening yet, so a throwaway
        // connection is tried until one succeeds. With 100 ms to connect and a 25 ms pause, 200
        // attempts take about 25 s at the longest, and less when connections are refused at once.
        for (int attempt = 0; attempt < 200; ++attempt) {
            QTcpSocket probe;
            probe.connectToHost(S("127.0.0.1"), port_);
            if (probe.waitForConnected(100))
                return true;
            QThread::msleep(25);
        }
        return false;
    }
    QJsonArray seeds() const { return ReadJson(manifest()).toArray(); }
    // Every seed decoded again from the server's memory, by unit.
    QJsonObject memory()
    {
        const QString path = manifest() + S(".memory");
        // The dump of an earlier call has to go before the signal is sent, or WaitForPath would
        // find it at once and the old memory would be taken for the new.
        QFile::remove(path);
        ::kill(pid_t(server_.pid()), SIGUSR1);
        // The signal is asynchronous, so the dump's appearance is what tells that it was handled.
        // After 10 s without it the result is an empty object, and the callers' comparisons fail
        // on the missing fields.
        return WaitForPath(path, 10000) ? ReadJson(path).toObject() : QJsonObject();
    }
    QString address() const { return S("127.0.0.1:%1").arg(port_); }
    QString file(const char *name) const { return dir_.filePath(S(name)); }

private:
    QString manifest() const { return dir_.filePath(S("seeds.json")); }
    // Declared before server_ and so destroyed after it: the directory with the manifest and the
    // dump outlives the server object.
    QTemporaryDir dir_;
    Peer server_;
    quint16 port_ = 0;
};

// An unknown name gives an empty object, whose register then reads as 0. A misspelt seed name
// therefore shows up as a wrong address or value and not as a lookup error.
QJsonObject SeedNamed(const QJsonArray &seeds, const QString &name)
{
    for (const QJsonValue &s : seeds) {
        if (s[S("name")].toString() == name)
            return s.toObject();
    }
    return QJsonObject();
}

// The manifest counts registers from 0 and holding references start at 40001, so register 10
// becomes 40011.
QString RefOf(int reg)
{
    return QString::number(40001 + reg);
}

// A variables-file entry for a seed, in the device's addresses.
QJsonObject EntryOf(const QJsonObject &seed, int station)
{
    QJsonObject e;
    e[S("name")] = seed[S("name")];
    e[S("ref")] = RefOf(seed[S("register")].toInt());
    e[S("station")] = station;
    e[S("type")] = seed[S("type")];
    e[S("byte_order")] = seed[S("order")];
    // Strings need a length, as the refusals test shows; the field is passed on just where the
    // seed carries one.
    if (seed.contains(S("length")))
        e[S("length")] = seed[S("length")];
    return e;
}

// Qt 6 writes a 64-bit integer into JSON in all its digits; Qt 5 writes every
// number as a double.
constexpr bool ExactJsonIntegers = QT_VERSION >= QT_VERSION_CHECK(6, 0, 0);

// The value the tool shows equals the seed: floats to their own precision,
// integers in every digit.
void ExpectSeedValue(const QJsonObject &seed, const QJsonValue &got)
{
    const QString type = seed[S("type")].toString();
    const QJsonValue want = seed[S("value")];
    const QString name = seed[S("name")].toString();
    // JSON numbers are doubles, and the double nearest to 12.345 differs from the float nearest to
    // it. Narrowing both sides to float compares what the two registers can hold.
    if (type == S("float32"))
        EXPECT_EQ(float(got.toDouble()), float(want.toDouble())) << qPrintable(name);
    else if (type == S("float64"))
        EXPECT_EQ(got.toDouble(), want.toDouble()) << qPrintable(name);
    else if (type == S("string"))
        EXPECT_EQ(got.toString(), want.toString()) << qPrintable(name);
    else if (type == S("raw"))
        EXPECT_EQ(
            got.toString(),
            S("0x") +
                QString::number(want.toInt(), 16).rightJustified(4, QLatin1Char('0')).toUpper())
            << qPrintable(name);
    else if (type == S("uint64") || (type == S("int64") && !ExactJsonIntegers))
        EXPECT_EQ(got.toDouble(), want.toDouble()) << qPrintable(name); // exact in the text view
    else
        EXPECT_EQ(got.toVariant().toLongLong(), want.toVariant().toLongLong())
            << qPrintable(name) << " " << qPrintable(type);
}

// The seeded temperature (raw -123 on unit 3) in tenths of a degree.
QJsonObject TemperatureEntry()
{
    // Reference 40138 is register 137 counted from 0. At scale 0.1 the seeded raw -123 stands for
    // -12.3 degC.
    return QJsonObject{{S("name"), S("temp")},  {S("ref"), S("40138")}, {S("station"), 3},
                       {S("type"), S("int16")}, {S("scale"), 0.1},      {S("unit"), S("degC")}};
}

// Checks for a finished run before the exit code, which means nothing without one. The macro
// expands to two statements, so it can't be the body of an if without braces, and its assertions
// return from the enclosing function, which must be void.
#define ASSERT_ENDED(run, status)                                                                  \
    ASSERT_TRUE((run).finished) << "did not end in time\n" << (run).err.constData();               \
    ASSERT_EQ((run).exitCode, status) << (run).err.constData() << (run).out.constData()

// googletest builds a new fixture for each test, so each starts its own freshly seeded device and
// the writes of one test can't reach the expectations of another.
class PointModelCli : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes googletest skip the test's body, so no case runs against a
    // device that isn't there.
    void SetUp() override { ASSERT_TRUE(device.start()) << "the seeded device did not start"; }
    HostRun run(const QStringList &more)
    {
        // The device's address and the timeout go before the case's own options. The exit code is
        // left to the caller, as some cases expect 0 and others 2.
        return RunOrvexHost(
            QStringList{S("--modbus-tcp"), device.address(), S("--timeout"), S("500")} + more);
    }
    QString varsOf(const QJsonArray &entries, const char *name,
                   const QJsonObject &maps = QJsonObject())
    {
        // Entries go under "variables". "maps", keyed by the station number as text, is written
        // just when given; the tests that leave it out pass --map on the command line.
        QJsonObject doc{{S("variables"), entries}};
        if (!maps.isEmpty())
            doc[S("maps")] = maps;
        return WriteFile(device.file(name), QJsonDocument(doc).toJson());
    }
    SeededDevice device;
};

TEST_F(PointModelCli, EverySeededValueReadsAsTheDeviceHoldsIt)
{
    const QJsonArray seeds = device.seeds();
    // Guards against an empty or unreadable manifest, with which the loops below would compare
    // nothing and the test would pass.
    ASSERT_GT(seeds.size(), 30);
    QJsonArray entries;
    for (const QJsonValue &s : seeds)
        entries.append(EntryOf(s.toObject(), 1));
    const QString vars = varsOf(entries, "all.json");
    const HostRun json =
        run({S("--map"), S("generic"), S("--vars"), vars, S("--scans"), S("1"), S("--json")});
    ASSERT_ENDED(json, 0);
    ASSERT_FALSE(json.jsonLines().isEmpty());
    const QJsonObject scan = json.jsonLines().first();
    for (const QJsonValue &s : seeds) {
        // Values are looked up by the seed's name, so the order in which the tool reports them
        // doesn't matter.
        const QJsonObject v = Variable(scan, qPrintable(s[S("name")].toString()));
        ASSERT_EQ(v[S("quality")].toString(), S("good")) << qPrintable(s[S("name")].toString());
        ExpectSeedValue(s.toObject(), v[S("value")]);
    }
    // The 64-bit integers in every digit, as the plain view shows them.
    const HostRun plain =
        run({S("--map"), S("generic"), S("--vars"), vars, S("--scans"), S("1"), S("--plain")});
    ASSERT_ENDED(plain, 0);
    // As a double this number would become 12345678901234567168, and as a signed 64-bit integer it
    // would turn negative. Finding all its digits rules out both, which the JSON comparison above
    // can't do.
    EXPECT_TRUE(plain.out.contains("12345678901234567890")) << plain.out.constData();
    EXPECT_TRUE(plain.out.contains("-1234567890123456789")) << plain.out.constData();
}

TEST_F(PointModelCli, QuickReadsAgreeWithMbpoll)
{
    const QJsonArray seeds = device.seeds();
    struct Row {
        const char *seed;
        const char *type; // --read's
        const char *mbpollType;
        bool bigEndian; // mbpoll's -B: the high word first
    };
    // Pairs each of the tool's word orders with the matching mbpoll setting: ABCD needs -B, CDAB
    // is mbpoll's order without it.
    const Row rows[] = {
        {"f32_ABCD", "float32:ABCD", "4:float", true},
        {"f32_CDAB", "float32:CDAB", "4:float", false},
        {"i32_ABCD", "int32:ABCD", "4:int", true},
        {"i32_CDAB", "int32:CDAB", "4:int", false},
        {"i16", "int16", "4", false},
    };
    for (const Row &r : rows) {
        // Counted from 0. The tool takes it as a 4xxxx reference and mbpoll as a number from 1, so
        // register 10 is 40011 for one and 11 for the other.
        const int reg = SeedNamed(seeds, S(r.seed))[S("register")].toInt();
        const QString ref = RefOf(reg);
        const HostRun ours =
            run({S("--read"), S("%1:%2").arg(ref, S(r.type)), S("--scans"), S("1")});
        ASSERT_ENDED(ours, 0);
        QProcess mbpoll;
        QStringList args{S("-m"), S("tcp"),
                         S("-p"), device.address().section(QLatin1Char(':'), 1),
                         S("-a"), S("1"),
                         S("-t"), S(r.mbpollType),
                         S("-r"), QString::number(reg + 1),
                         S("-c"), S("1"),
                         S("-1"), S("127.0.0.1")};
        if (r.bigEndian)
            args.insert(0, S("-B"));
        mbpoll.start(S("mbpoll"), args);
        ASSERT_TRUE(mbpoll.waitForFinished(10000));
        const QString theirs = QString::fromUtf8(mbpoll.readAllStandardOutput());
        // mbpoll: "[11]: \t12.345", a 16-bit register "[122]: \t65534 (-2)";
        // orvex-host: "[40011]: 12.345".
        QString theirValue =
            theirs.section(S("]:"), 1, 1).section(QLatin1Char('\n'), 0, 0).trimmed();
        // For a 16-bit register mbpoll adds the signed reading in brackets when it differs, and
        // that is the one to compare with int16: "65534 (-2)" becomes "-2".
        if (theirValue.contains(QLatin1Char('(')))
            theirValue = theirValue.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0);
        const QString ourValue = QString::fromUtf8(ours.out)
                                     .section(S("]:"), 1, 1)
                                     .section(QLatin1Char('\n'), 0, 0)
                                     .trimmed();
        EXPECT_TRUE(QString::fromUtf8(ours.out).startsWith(S("[%1]: ").arg(ref)))
            << ours.out.constData();
        // An empty text converts to 0 and would agree with a zero reading, so missing mbpoll
        // output has to fail here.
        ASSERT_FALSE(theirValue.isEmpty()) << qPrintable(theirs);
        // Compared as numbers, since the two tools may format the same value differently.
        EXPECT_EQ(ourValue.toDouble(), theirValue.toDouble())
            << r.seed << ": " << qPrintable(theirs);
    }
    // Several points of one range, each on its line by its reference.
    const HostRun range = run(
        {S("--read"), S("holding:120x2"), S("--read"), S("30121x2:int16"), S("--scans"), S("1")});
    ASSERT_ENDED(range, 0);
    // "holding:120x2" counts from 0 and is shown as 40121 and 40122. Without a type the registers
    // read as unsigned, 65535 and 65534; as int16 the same bit patterns in the input registers
    // read as -1 and -2.
    EXPECT_EQ(range.out, QByteArray("[40121]: 65535\n[40122]: 65534\n[30121]: -1\n[30122]: -2\n"));
}

TEST_F(PointModelCli, WritesLandInTheServersMemoryAsTheDeviceDecodesThem)
{
    const QJsonArray seeds = device.seeds();
    struct Write {
        const char *seed;
        const char *value; // written
        QJsonValue stored; // what the device then holds, as its own decoding
    };
    // The values press on the limits of their types: 4294967295 is the largest uint32, and
    // -9007199254740993 is -(2^53 + 1), which a double rounds to -9007199254740992.
    const Write writes[] = {
        {"f32_CDAB", "-7.5", -7.5},
        {"f64_GHEFCDAB", "0.125", 0.125},
        {"i32_DCBA", "-123456", -123456},
        {"i64_BADCFEHG", "-9007199254740993", QJsonValue(qint64(-9007199254740993LL))},
        {"u32", "4294967295", 4294967295.0},
        {"bcd32", "87654321", 87654321},
        {"text", "OK", S("OK")},
        {"rawword", "0x1234", 0x1234},
    };
    QJsonArray entries;
    QStringList args;
    // Each row yields both the variable's entry on unit 3 and its --write argument, so the two
    // can't name different variables.
    for (const Write &w : writes) {
        entries.append(EntryOf(SeedNamed(seeds, S(w.seed)), 3));
        args << S("--write") << S("%1=%2").arg(S(w.seed), S(w.value));
    }
    // Engineering values: -20.5 degC is raw -205 at a tenth of a degree.
    entries.append(TemperatureEntry());
    // Bits of a register that holds 0x0028: read, changed and written back
    // on unit 3; with function 22 on unit 2, whose map says it takes it (and
    // which counts from 1: the register is its 137).
    entries.append(QJsonObject{
        {S("name"), S("b0")}, {S("ref"), S("40137")}, {S("station"), 3}, {S("bit_of_word"), 0}});
    entries.append(QJsonObject{
        {S("name"), S("m5")}, {S("ref"), S("40138")}, {S("station"), 2}, {S("bit_of_word"), 5}});
    args << S("--write") << S("temp=-20.5") << S("--write") << S("b0=1") << S("--write")
         << S("m5=0");
    // Station 2's map sets mask_write and station 3's doesn't, which is what makes the two bit
    // writes below take different routes.
    const QString vars =
        varsOf(entries, "writes.json",
               QJsonObject{{S("2"), QJsonObject{{S("map"), S("generic")}, {S("mask_write"), true}}},
                           {S("3"), S("generic")}});
    // All writes go in one run. --trace puts the requests on the error output, where the mask
    // write is looked for.
    const HostRun w = run(QStringList{S("--vars"), vars, S("--trace")} + args);
    ASSERT_ENDED(w, 0);
    // Bit 5 is 0x0020. The AND mask 0xffdf clears that bit and keeps the others, and the OR mask
    // 0x0000 sets none. Address 137 is reference 40138 counted from 0.
    EXPECT_TRUE(w.err.contains("mask write register (22) address 137 AND 0xffdf OR 0x0000"))
        << w.err.constData();
    // Taken after the tool has exited, so its writes are done; one dump serves the checks on unit
    // 3.
    const QJsonObject memory = device.memory();
    const QJsonObject three = memory[S("3")].toObject();
    for (const Write &x : writes) {
        if (x.stored.isString())
            EXPECT_EQ(three[S(x.seed)].toString(), x.stored.toString()) << x.seed;
        else
            EXPECT_EQ(three[S(x.seed)].toDouble(), x.stored.toDouble()) << x.seed;
    }
    // The loop compares numbers as doubles, which can't tell ...993 from ...992, so this value is
    // checked again as an integer.
    EXPECT_EQ(three[S("i64_BADCFEHG")].toVariant().toLongLong(), -9007199254740993LL)
        << "a 64-bit integer lands in every digit";
    EXPECT_EQ(three[S("temp")].toInt(), -205);
    // Index 136 is reference 40137: 0x0028 with bit 0 set is 0x0029.
    EXPECT_EQ(three[S("registers")].toArray()[136].toInt(), 0x29) << "bit 0 set, the rest kept";
    // Unit 2 is checked by reading the register back through the tool: 0x0028 without bit 5 is
    // 0x0008.
    const HostRun check =
        run({S("--station"), S("2"), S("--read"), S("40138:raw"), S("--scans"), S("1")});
    ASSERT_ENDED(check, 0);
    EXPECT_EQ(check.out, QByteArray("[40138]: 0x0008\n")) << "bit 5 cleared by the device itself";
}

TEST_F(PointModelCli, RefusalsNameTheirPlaceAndWriteNothing)
{
    const QJsonArray seeds = device.seeds();
    QJsonArray entries{EntryOf(SeedNamed(seeds, S("i16")), 3)};
    entries.append(TemperatureEntry());
    entries.append(QJsonObject{{S("name"), S("locked")},
                               {S("ref"), S("40122")},
                               {S("station"), 3},
                               {S("access"), S("read")}});
    const QString vars = varsOf(entries, "refusals.json", QJsonObject{{S("3"), S("generic")}});
    // The limits follow from int16 and the scale: 5000 / 0.1 is raw 50000, above 32767, and
    // -32768..32767 times 0.1 gives the range -3276.8..3276.7 in the message.
    const struct {
        const char *write;
        const char *message;
    } values[] = {
        {"i16=40000", "\"40000\" is not an int16 value (range -32768..32767); variable \"i16\""},
        {"temp=5000", "5000: raw value 50000 is outside int16's range -32768..32767 (the "
                      "engineering range is -3276.8..3276.7 degC); variable \"temp\""},
        {"temp=warm", "\"warm\" is not a number"},
        {"locked=1", "\"locked\" is read-only (\"access\": \"read\")"},
    };
    // One run for each value, so that each refusal has to give exit code 2 and its message by
    // itself.
    for (const auto &v : values) {
        const HostRun r = run({S("--vars"), vars, S("--write"), S(v.write)});
        ASSERT_ENDED(r, 2);
        EXPECT_TRUE(r.err.contains(v.message)) << r.err.constData();
    }
    // Each entry breaks one rule. A zero scale, for instance, could not be divided by on a write,
    // and GHEFCDAB orders eight bytes where a float32 has four.
    const struct {
        const char *entry;
        const char *message;
    } files[] = {
        {R"({"name": "z", "ref": "40001", "scale": 0})", "field \"scale\": must not be 0"},
        {R"({"name": "z", "ref": "40001", "type": "float32", "byte_order": "GHEFCDAB"})",
         "field \"byte_order\": \"GHEFCDAB\" does not fit a float32"},
        {R"({"name": "z", "ref": "40001", "type": "string"})", "field \"length\": missing"},
        {R"({"name": "z", "ref": "00001", "bit_of_word": 1})",
         "field \"bit_of_word\": is for a bit of a holding or input register"},
    };
    for (const auto &f : files) {
        const QString path = WriteFile(device.file("bad.json"), QByteArray("[") + f.entry + "]");
        const HostRun r = run({S("--map"), S("generic"), S("--vars"), path, S("--scans"), S("1")});
        ASSERT_ENDED(r, 2);
        // The message has to lead the user to the place: the file's path, the entry's index
        // counted from 0, its name, then the field.
        EXPECT_TRUE(r.err.contains((path + S(": entry 0 (\"z\"): ") + S(f.message)).toUtf8()))
            << r.err.constData();
    }
    // In turn: a count of zero, a reference outside the known ranges, an area without an address,
    // an unknown type, and a number type on a coil.
    for (const char *range : {"40001x0", "50001", "holding", "40001:float16", "coil:3:float32"}) {
        const HostRun r = run({S("--read"), S(range)});
        ASSERT_ENDED(r, 2);
        EXPECT_TRUE(r.err.contains(QByteArray("--read ") + range)) << r.err.constData();
    }
    // Read after the refused runs, so a write that slipped through in one of them would show here.
    // The expected values are the seeds.
    const QJsonObject three = device.memory()[S("3")].toObject();
    EXPECT_EQ(three[S("i16")].toInt(), -2) << "nothing was written";
    EXPECT_EQ(three[S("temp")].toInt(), -123);
    EXPECT_EQ(three[S("registers")].toArray()[121].toInt(), 65534) << "the read-only one kept";
}

TEST_F(PointModelCli, TheProbeNamesEverySeededOrderAndBothAddressingBases)
{
    const QJsonArray seeds = device.seeds();
    // Unit 2 holds the same values one register later, so its probe window and expected registers
    // move by 1 and the probe has to report base 1.
    const struct {
        int station;
        int shift; // registers the device's block is moved by
        int base;
    } devices[] = {{1, 0, 0}, {2, 1, 1}};
    for (const auto &d : devices) {
        const QString emitted = device.file(qPrintable(S("emit%1.json").arg(d.station)));
        // The 64 registers start at register 10 plus the shift: 40011 to 40074 on unit 1, 40012 to
        // 40075 on unit 2.
        const HostRun probe =
            run({S("--station"), QString::number(d.station), S("--probe"),
                 S("%1x64").arg(RefOf(10 + d.shift)), S("--json"), S("--emit"), emitted});
        ASSERT_ENDED(probe, 0);
        const QJsonObject result = QJsonDocument::fromJson(probe.out).object();
        EXPECT_EQ(result[S("base")], QJsonValue(d.base)) << d.station;
        QHash<int, QJsonObject> points;
        for (const QJsonValue &p : result[S("points")].toArray())
            points.insert(p[S("register")].toInt(), p.toObject());
        int checked = 0;
        for (const QJsonValue &s : seeds) {
            const QString type = s[S("type")].toString();
            // One past the seed's last register. The window ends before register 74 in the seeds'
            // own count, so a seed reaching beyond it was not fully probed and is skipped.
            const int end = s[S("register")].toInt() + s[S("registers")].toInt();
            if ((type != S("float32") && type != S("int32") && type != S("float64")) ||
                end > 10 + 64)
                continue;
            // A register the probe didn't report gives an empty object, and the comparison of its
            // order then fails.
            const QJsonObject p = points.value(s[S("register")].toInt() + d.shift);
            const QJsonObject likely = p[S("likely")].toObject();
            EXPECT_EQ(likely[S("order")].toString(), s[S("order")].toString())
                << qPrintable(s[S("name")].toString()) << " station " << d.station;
            // A non-negative int32 has the same bits as a uint32, so the probe can't tell them
            // apart and either name is accepted.
            EXPECT_EQ(likely[S("type")].toString() == S("uint32") ? S("int32")
                                                                  : likely[S("type")].toString(),
                      type)
                << qPrintable(s[S("name")].toString());
            ++checked;
        }
        // Keeps the loop honest: if the filter skipped seeds or the manifest lost some, the checks
        // above would pass with less compared.
        EXPECT_EQ(checked, 16);
        // The emitted file reads the seeds back as they are.
        const HostRun again = run(
            {S("--map"), S("generic"), S("--vars"), emitted, S("--scans"), S("1"), S("--json")});
        ASSERT_ENDED(again, 0);
        const QJsonObject scan = again.jsonLines().first();
        for (const char *name : {"f32_ABCD", "i32_CDAB", "f64_HGFEDCBA"}) {
            // Emitted variables are named "r" and the reference, in the device's own registers: a
            // seed at register 10 is r40011 on unit 1 and r40012 on unit 2.
            const QJsonObject seed = SeedNamed(seeds, S(name));
            const QJsonObject v = Variable(
                scan, qPrintable(S("r%1").arg(RefOf(seed[S("register")].toInt() + d.shift))));
            ASSERT_FALSE(v.isEmpty()) << name << " not emitted\n" << again.out.constData();
            EXPECT_EQ(v[S("type")].toString() == S("uint32") ? S("int32") : v[S("type")].toString(),
                      seed[S("type")].toString());
            ExpectSeedValue(seed, v[S("value")]);
        }
    }
}

TEST_F(PointModelCli, TheProbeWritesOnlyWhenAskedAndRestoresTheRegister)
{
    // Two registers are probed but just the first is named for writing, so the second shows
    // whether function 16 touched its neighbour.
    const HostRun probe = run({S("--station"), S("3"), S("--probe"), S("40121x2"),
                               S("--probe-write"), S("40121"), S("--json")});
    ASSERT_ENDED(probe, 0);
    const QJsonObject write = QJsonDocument::fromJson(probe.out).object()[S("write")].toObject();
    EXPECT_EQ(write[S("function_6")].toString(), S("taken: read back as written"));
    EXPECT_EQ(write[S("function_16")].toString(), S("taken: read back as written"));
    EXPECT_TRUE(write[S("restored")].toBool());
    // The tool's own "restored" is not taken at its word: the server's memory must hold the seeded
    // 65535 at index 120, which is 40121.
    const QJsonArray registers = device.memory()[S("3")].toObject()[S("registers")].toArray();
    EXPECT_EQ(registers[120].toInt(), 65535);
    EXPECT_EQ(registers[121].toInt(), 65534) << "the next register keeps its value";
    // Without --probe-write nothing is sent but reads.
    const HostRun readOnly =
        run({S("--station"), S("3"), S("--probe"), S("40121x2"), S("--trace")});
    ASSERT_ENDED(readOnly, 0);
    // The trace names requests in words, as in "mask write register (22)" above, so a write would
    // show here. Without --trace this check would prove nothing.
    EXPECT_FALSE(readOnly.err.contains("write")) << readOnly.err.constData();
}

} // namespace
