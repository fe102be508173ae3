// The store-and-forward journal on disk: order across segments and
// restarts, the replay position, the size limit, a disk that refuses writes,
// and what a damaged or torn file gives back (nothing wrong, all of it said).
#include "publish/spool/journal_format.h"
#include "publish/spool/spool.h"
#include "publish/spool/spooled_scan.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <sys/resource.h>

namespace {

// The payload is 48 bytes for a one-digit i, 49 for two digits and 50 for three. The digits make a
// missing, repeated or swapped record visible, and RecordStart relies on the 48.
QByteArray Record(int i)
{
    return QByteArray("record-") + QByteArray::number(i) + QByteArray(40, 'x');
}

// The callback given to each Spool captures this object, so a Journal must outlive its spools; the
// tests declare it first. Notices pile up across reopenings until a test clears them.
struct Journal {
    QTemporaryDir dir;
    QStringList notices;
    SpoolSettings settings(qint64 maxBytes = 1 << 20, qint64 segmentBytes = 1 << 20) const
    {
        SpoolSettings s;
        s.dir = dir.filePath(QStringLiteral("spool"));
        s.maxBytes = maxBytes;
        s.segmentBytes = segmentBytes;
        return s;
    }
    // The check on opening is an EXPECT because an ASSERT returns without a value and cannot stand
    // in a function that returns one.
    std::unique_ptr<Spool> open(const SpoolSettings &s)
    {
        auto spool = std::make_unique<Spool>([this](const QString &n) { notices.append(n); });
        QString error;
        EXPECT_TRUE(spool->open(s, &error)) << error.toStdString();
        return spool;
    }
    QStringList segments() const
    {
        return QDir(settings().dir)
            .entryList({QStringLiteral("segment-*")}, QDir::Files, QDir::Name);
    }
    // An index past the end yields an empty name, not a crash, so check the number of segments
    // first.
    QString segmentPath(int index) const
    {
        return QDir(settings().dir).filePath(segments().value(index));
    }
    bool said(const char *text) const
    {
        return notices.join(QLatin1Char('\n')).contains(QLatin1String(text));
    }
};

// Every record still to replay, each committed as it comes.
QList<QByteArray> ReplayAll(Spool &spool)
{
    QList<QByteArray> out;
    QByteArray r;
    // Committing after each record moves the stored position along with the replay, so a second
    // call returns only what was appended since.
    while (spool.next(&r)) {
        out.append(r);
        spool.commit();
    }
    return out;
}

// The end is exclusive: Records(20, 50) holds the 30 records 20 to 49.
QList<QByteArray> Records(int from, int to)
{
    QList<QByteArray> out;
    for (int i = from; i < to; ++i)
        out.append(Record(i));
    return out;
}

TEST(SpoolJournal, RecordsComeBackInOrderAcrossSegmentsRestartsAndTheReplayPosition)
{
    Journal j;
    {
        // The fifty payloads alone take 2440 bytes (10 of 48 and 40 of 49), over nine times the
        // 256-byte segment size, so they must spread over many files.
        auto spool = j.open(j.settings(1 << 20, 256));
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(spool->append(Record(i)));
        EXPECT_GT(spool->statistics().segments, 5);
        EXPECT_EQ(spool->statistics().pending, 50u);
    }
    {
        auto spool = j.open(j.settings(1 << 20, 256));
        QByteArray r;
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(spool->next(&r));
            EXPECT_EQ(r, Record(i));
        }
        // One commit covers everything handed out so far, here records 0 to 19, which is why 30
        // are pending after the next opening.
        spool->commit();
        // Handed out, never committed: a lost connection sends them again.
        ASSERT_TRUE(spool->next(&r));
        ASSERT_TRUE(spool->next(&r));
        // Records 20 and 21 are out but uncommitted, so rewinding goes back to the last commit and
        // the next record is 20 again.
        spool->rewind();
        ASSERT_TRUE(spool->next(&r));
        EXPECT_EQ(r, Record(20));
        spool->rewind();
    }
    auto spool = j.open(j.settings(1 << 20, 256));
    EXPECT_EQ(spool->statistics().pending, 30u);
    EXPECT_EQ(ReplayAll(*spool), Records(20, 50));
    EXPECT_FALSE(spool->hasPending());
    // A segment is deleted once its records are committed, and that includes the last one: a
    // drained journal leaves no segment files.
    EXPECT_TRUE(j.segments().isEmpty()) << j.segments().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(j.notices.isEmpty()) << j.notices.join(QLatin1Char('\n')).toStdString();
}

TEST(SpoolJournal, PastTheLimitTheOldestSegmentsGoCountedAndSaid)
{
    Journal j;
    // The hundred payloads take 4890 bytes against a limit of 2048, so dropping is certain.
    // Appending must still succeed each time, since old records make room for new ones.
    auto spool = j.open(j.settings(2048, 512));
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(spool->append(Record(i)));
    const SpoolStatistics s = spool->statistics();
    EXPECT_GT(s.dropped, 0u);
    // Each record is either pending or dropped, never both. As drops come off the front, the count
    // is also the number of the first survivor: 60 dropped would leave 60 to 99.
    EXPECT_EQ(s.pending + s.dropped, 100u);
    EXPECT_LE(s.bytes, 2048);
    EXPECT_TRUE(j.said("dropped"));
    // What is left is the newest, whole and in order.
    EXPECT_EQ(ReplayAll(*spool), Records(int(s.dropped), 100));
}

// A file size limit stands for a full disk: writes fail part way.
TEST(SpoolJournal, ADiskThatRefusesWritesLosesOnlyWhatItRefusedAndTheSpoolGoesOn)
{
    Journal j;
    auto spool = j.open(j.settings());
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    // Only the soft limit is lowered, so it can be raised again without privileges. Thirty
    // payloads need 1460 bytes, so some appends fit below 1000 and some cannot.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int written = 0;
    for (int i = 0; i < 30; ++i)
        written += spool->append(Record(i)) ? 1 : 0;
    // The limit applies to every file this process writes, so it is restored before any check on
    // the results can end the test early.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    ASSERT_GT(written, 0);
    ASSERT_LT(written, 30);
    EXPECT_EQ(spool->statistics().dropped, quint64(30 - written));
    // A whole run of refused appends gives a single notice, not one for each record.
    EXPECT_EQ(j.notices.size(), 1) << j.notices.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(j.said("cannot write"));
    ASSERT_TRUE(spool->append(Record(100)));
    EXPECT_TRUE(j.said("records were lost meanwhile"));
    // The old spool has to be closed first: in a plain reassignment the new one would open the
    // directory while the old one still held it.
    spool.reset();

    // Nothing half-written stayed behind: a new run reads every record whole.
    j.notices.clear();
    spool = j.open(j.settings());
    // This takes the accepted records to be the first ones: after one refusal, no later append may
    // succeed while the limit holds.
    QList<QByteArray> expected = Records(0, written);
    expected.append(Record(100));
    EXPECT_EQ(ReplayAll(*spool), expected);
    EXPECT_TRUE(j.notices.isEmpty()) << j.notices.join(QLatin1Char('\n')).toStdString();
}

// Damage to a journal left on disk, and what a new run makes of it.
struct Damage {
    const char *name;
    std::function<void(QByteArray &)> apply; // on the one segment of ten records
    QList<int> survivors;
    const char *said;
};

// Holds only for records 0 to 9, which are equally long, in a segment where the first header
// starts at byte 0. Record 3 starts after three headers and 144 payload bytes.
qint64 RecordStart(int index)
{
    return qint64(index) * (spool::HeaderBytes + Record(0).size());
}

class SpoolDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(SpoolDamage, NothingIsReplayedWronglyAndTheDamageIsSaid)
{
    const Damage &d = GetParam();
    Journal j;
    {
        auto spool = j.open(j.settings());
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(spool->append(Record(i)));
    }
    // The damage goes into one file and its offsets count from the first record, so all ten must
    // share a segment.
    ASSERT_EQ(j.segments().size(), 1);
    QFile file(j.segmentPath(0));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    d.apply(bytes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();

    auto spool = j.open(j.settings());
    // Records written after the damage follow the survivors.
    ASSERT_TRUE(spool->append(Record(50)));
    QList<QByteArray> expected;
    for (int i : d.survivors)
        expected.append(Record(i));
    expected.append(Record(50));
    EXPECT_EQ(ReplayAll(*spool), expected);
    // Checked after the replay, so the notice may come either on opening or while reading.
    EXPECT_TRUE(j.said(d.said)) << j.notices.join(QLatin1Char('\n')).toStdString();
}

void FlipBit(QByteArray &bytes, int at)
{
    // Toggles bit 4, which changes the byte by exactly 16. In the payload case it hits the fifth
    // character, turning "record-3" into "recobd-3".
    bytes[at] = char(bytes[at] ^ 0x10);
}

const QList<int> AllTen{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
// Damage inside record 3 may cost that record alone; reading has to pick up again at record 4.
const QList<int> AllButThree{0, 1, 2, 4, 5, 6, 7, 8, 9};
const QList<int> AllButLast{0, 1, 2, 3, 4, 5, 6, 7, 8};

INSTANTIATE_TEST_SUITE_P(
    Journal, SpoolDamage,
    ::testing::Values(
        Damage{"TornLastRecord", [](QByteArray &b) { b.chop(5); }, AllButLast, "cut short"},
        Damage{"TornHeader", [](QByteArray &b) { b += QByteArray("OXJ1\x05", 5); }, AllTen,
               "cut short"},
        Damage{"FlippedPayloadBit",
               [](QByteArray &b) { FlipBit(b, int(RecordStart(3)) + spool::HeaderBytes + 4); },
               AllButThree, "checksum does not match"},
        Damage{"FlippedLengthBit",
               [](QByteArray &b) { FlipBit(b, int(RecordStart(3)) + spool::LengthOffset); },
               AllButThree, "skipped"},
        Damage{"OversizedLength",
               [](QByteArray &b) {
                   // Read as a signed 32-bit number this length is -16, and adding 16 to it
                   // unsigned wraps to 0, so a careless bounds check would let it through.
                   qToLittleEndian<quint32>(0xFFFFFFF0u,
                                            b.data() + RecordStart(3) + spool::LengthOffset);
               },
               AllButThree, "above the largest"},
        Damage{"OversizedLastRecord",
               [](QByteArray &b) {
                   // The largest positive signed 32-bit value, in the last record: no later record
                   // is there to resume at, yet the nine before it must come back.
                   qToLittleEndian<quint32>(0x7FFFFFFFu,
                                            b.data() + RecordStart(9) + spool::LengthOffset);
               },
               AllButLast, "above the largest"},
        Damage{"Garbage", [](QByteArray &b) { b.fill('\xA5'); }, {}, "no record start"}),
    [](const ::testing::TestParamInfo<Damage> &info) { return std::string(info.param.name); });

TEST(SpooledScan, RoundTripsAndRefusesWhatIsNoScan)
{
    SpooledScan scan;
    scan.timeMs = 1767096000123;
    // The value's time differs from the scan's by 23 ms, so a mix-up of the two would show.
    scan.values.append(
        SpooledValue{1, QStringLiteral("counter"), 42.0, QStringLiteral("good"), 1767096000100});
    // A null value must come back as null, not as 0 or as a missing entry.
    scan.values.append(SpooledValue{2, QStringLiteral("t"), QJsonValue(QJsonValue::Null),
                                    QStringLiteral("stale"), 0});
    SpooledScan back;
    QString error;
    ASSERT_TRUE(DecodeSpooledScan(EncodeSpooledScan(scan), &back, &error)) << error.toStdString();
    ASSERT_EQ(back.values.size(), 2);
    EXPECT_EQ(back.timeMs, scan.timeMs);
    EXPECT_EQ(back.values[0].value, QJsonValue(42.0));
    EXPECT_EQ(back.values[0].timeMs, 1767096000100);
    EXPECT_TRUE(back.values[1].value.isNull());
    EXPECT_EQ(back.values[1].quality, QStringLiteral("stale"));
    // The first three fail on overall shape: empty, an array, no "v". The last three each have one
    // unacceptable field in an otherwise complete value: "s" of 300, text as "v", and "fine" as
    // "q".
    const char *bad[] = {"",
                         "[]",
                         R"({"t":1})",
                         R"({"t":1,"v":[{"s":300,"n":"a","v":1,"q":"good","t":1}]})",
                         R"({"t":1,"v":[{"s":1,"n":"a","v":"text","q":"good","t":1}]})",
                         R"({"t":1,"v":[{"s":1,"n":"a","v":1,"q":"fine","t":1}]})"};
    for (const char *b : bad)
        EXPECT_FALSE(DecodeSpooledScan(QByteArray(b), &back, &error)) << b;
}

} // namespace
