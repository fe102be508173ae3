// Bad input at every entry point: null and empty texts, texts with numbers
// past 32 bits, counts and areas outside their ranges, addresses at and past
// the ends of the image, replies shorter or longer than announced, host
// arrays of every size, block lengths of 0 or less, calls before SetComInfo.
//
// Each call must give its specified result, or a neutral one where the
// behaviour is left open (0 or null, with no effect), and must change nothing
// that should not change. Every row runs on a driver with something in every
// list and a pattern in the image, and the whole driver state, the settings
// record included, is compared before and after.
#include "core/driver.h"
#include "protocol/checksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr qint32 MaxInt = std::numeric_limits<qint32>::max();
constexpr qint32 MinInt = std::numeric_limits<qint32>::min();
constexpr qint32 WordArea = 3;
constexpr qint32 BlockLength = 16;
constexpr qint32 QueueLimit = 1024;
constexpr qint32 WriteToPlc = 2;
constexpr char HostFill = char(0xEE);

QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// Table rows are named by their own names, in test names and in output.
template <typename Row> std::string RowName(const testing::TestParamInfo<Row> &info)
{
    return info.param.name;
}

// The image's two arrays, compared apart: the padding between them holds no
// value.
bool SameImage(const RegisterImage &a, const RegisterImage &b)
{
    return std::memcmp(a.bits, b.bits, sizeof a.bits) == 0 &&
           std::memcmp(a.words, b.words, sizeof a.words) == 0;
}

// The parts of the driver and its settings record a call could change, in a
// form that compares and prints.
std::string Describe(const VarItem &v)
{
    std::ostringstream s;
    s << v.hostKey << ',' << v.hostSubKey << ',' << v.direction << ',' << v.framingStamp << ','
      << v.originMark << ',' << v.resultCode << ',' << v.name.toStdString() << ','
      << v.addressText.toStdString() << ',' << v.area << ',' << v.address << ',' << v.station << ','
      << v.count << ',' << v.aux1 << ',' << v.aux2 << ',' << v.value.toHex().toStdString();
    return s.str();
}

std::string Describe(const QList<VarItem> &list)
{
    std::string s;
    for (const VarItem &v : list)
        s += '[' + Describe(v) + ']';
    return s;
}

struct Snapshot {
    explicit Snapshot(const Orvex &d)
        : readList(Describe(d.ReadList())), writeQueue(Describe(d.WriteQueue())),
          onceReadQueue(Describe(d.OnceReadQueue())), result(Describe(d.result)),
          image(std::make_unique<RegisterImage>(d.image)), fault(d.faultFlag.load()),
          scan(d.scanCounter.load()), source(d.requestSource), turns{d.writeTurns, d.onceTurns}
    {
        for (const CommFrame &f : d.sendQueue)
            sendQueue += f.request.toHex().toStdString() + '/' + Describe(f.item) + ';';
        for (const StationCell &c : d.stationCells)
            cells += std::to_string(c.station) + ',' + std::to_string(c.area) + ',' +
                     std::to_string(c.cellAddress) + '=' + c.value.toHex().toStdString() + ';';
        if (const ComInfo *info = d.Settings())
            settings = QByteArray(reinterpret_cast<const char *>(info), sizeof(ComInfo));
    }

    std::string readList, writeQueue, onceReadQueue, result, sendQueue, cells;
    std::unique_ptr<RegisterImage> image;
    QByteArray settings;
    bool fault;
    qint32 scan, source;
    std::vector<qint32> turns;
};

void ExpectSame(const Snapshot &before, const Snapshot &after)
{
    EXPECT_EQ(before.readList, after.readList);
    EXPECT_EQ(before.writeQueue, after.writeQueue);
    EXPECT_EQ(before.onceReadQueue, after.onceReadQueue);
    EXPECT_EQ(before.result, after.result);
    EXPECT_EQ(before.sendQueue, after.sendQueue);
    EXPECT_EQ(before.cells, after.cells);
    EXPECT_EQ(before.settings.toHex(), after.settings.toHex());
    EXPECT_EQ(before.fault, after.fault);
    EXPECT_EQ(before.scan, after.scan);
    EXPECT_EQ(before.source, after.source);
    EXPECT_EQ(before.turns, after.turns);
    EXPECT_TRUE(SameImage(*before.image, *after.image)) << "the register image changed";
}

VarItem Item(qint32 area, const char *text, qint32 count, qint32 address = 0)
{
    VarItem item;
    item.area = area;
    item.addressText = QString::fromLatin1(text);
    item.address = address;
    item.count = count;
    item.station = 1;
    return item;
}

// A configured driver with an entry in every list, a frame-free send queue,
// a pattern in the image and a station cell, so that any stray change shows.
class Busy {
public:
    Busy()
    {
        info.maxBlockLength = BlockLength;
        info.defaultStation = 1;
        info.retryLimit = 2;
        info.notificationTag = 77;
        d->SetComInfo(&info);
        for (int b = 0; b < BitAreaBytes; ++b) {
            for (int area = 0; area < BitAreaCount; ++area)
                d->image.bits[area][b] = quint8(b * 7 + area);
        }
        for (int w = 0; w < WordAreaWords; ++w)
            d->image.words[w] = quint16(w * 31 + 5);
        d->ReadList().append(Item(WordArea, "200", 2, 100));
        d->WriteQueue().append(Item(WordArea, "300", 1, 150));
        d->WriteQueue().append(Item(1, "1.1", 1, 9));
        d->OnceReadQueue().append(Item(2, "0.0", 1, 0));
        d->stationCells.append(StationCell{4, WordArea, 7, Hex("3412")});
        d->cellIndex.insert(StationCellKey{4, WordArea, 7}, 0);
    }

    ComInfo info;
    std::unique_ptr<Orvex> d = std::make_unique<Orvex>();
};

// --- calls that must have no effect at all ----------------------------------

struct NeutralRow {
    const char *name;
    std::function<void(ComInfo &)> settings; // applied before the call
    bool configured;                         // false: as before SetComInfo
    std::function<qint32(Orvex &)> call;
    qint32 expected;
};

void Nothing(ComInfo &) {}
void WritesToPlc(ComInfo &i)
{
    i.writeMode = WriteToPlc;
}
void MultiStation(ComInfo &i)
{
    i.multiStation = 1;
}
std::function<void(ComInfo &)> BlockLengthOf(qint32 length, qint32 writeMode = 0)
{
    return [=](ComInfo &i) {
        i.maxBlockLength = length;
        i.writeMode = writeMode;
    };
}

qint32 Get(Orvex &d, qint32 area, const QString &text, qint32 count)
{
    QByteArray data(6, HostFill);
    const qint32 result = d.GetRegisterData(area, text, 1, data, count);
    EXPECT_EQ(data, QByteArray(6, HostFill)) << "the host's array changed";
    return result;
}

qint32 Set(Orvex &d, qint32 area, const QString &text, qint32 count)
{
    return d.SetRegisterData(QStringLiteral("v"), area, text, 1, Hex("0102030405060708"), count, 3,
                             4);
}

// A one-shot read that must not queue; its record must stay as given too.
qint32 Once(Orvex &d, qint32 area, const QString &text, qint32 count)
{
    VarItem item = Item(area, "", count, 4242);
    item.addressText = text;
    item.station = 9;
    item.aux1 = 5;
    const std::string given = Describe(item);
    const qint32 result = d.AddListOnceReadVar(item, 0);
    if (result == 0) {
        EXPECT_EQ(given, Describe(item)) << "a refused one-shot read changed the caller's record";
    }
    return result;
}

qint32 Rebuild(Orvex &d, const QString &text, qint32 count)
{
    HostVar var;
    var.areaType = WordArea;
    var.addressText = text;
    var.count = count;
    return d.ReCreatReadVarList(QList<HostVar>{var});
}

const QString Null;
const QString Empty = QStringLiteral("");
const QString Huge = QStringLiteral("99999999999");

const NeutralRow kNeutralRows[] = {
    // Before SetComInfo every call that needs the settings does nothing.
    {"GetBeforeSettings", Nothing, false,
     [](Orvex &d) { return Get(d, WordArea, QStringLiteral("200"), 2); }, 0},
    {"SetBeforeSettings", Nothing, false,
     [](Orvex &d) { return Set(d, WordArea, QStringLiteral("200"), 2); }, 0},
    {"OnceReadBeforeSettings", Nothing, false,
     [](Orvex &d) { return Once(d, WordArea, QStringLiteral("200"), 2); }, 0},
    {"RebuildBeforeSettings", Nothing, false,
     [](Orvex &d) { return Rebuild(d, QStringLiteral("200"), 2); }, 0},
    {"SchedulerBeforeSettings", Nothing, false,
     [](Orvex &d) { return qint32(d.ComCommunication() != nullptr); }, 0},
    // Texts that name no bit: no point, empty, null, or a negative index.
    {"GetNullBitText", Nothing, true, [](Orvex &d) { return Get(d, 0, Null, 1); }, 0},
    {"GetEmptyBitText", Nothing, true, [](Orvex &d) { return Get(d, 1, Empty, 1); }, 0},
    {"GetNegativeBit", Nothing, true, [](Orvex &d) { return Get(d, 0, QStringLiteral("-1.0"), 1); },
     0},
    {"GetBitIndexWrappedNegative", Nothing, true,
     [](Orvex &d) { return Get(d, 2, QStringLiteral("268435456.0"), 1); }, 0},
    {"SetNullBitText", Nothing, true, [](Orvex &d) { return Set(d, 2, Null, 1); }, 0},
    {"SetNegativeWord", Nothing, true,
     [](Orvex &d) { return Set(d, WordArea, QStringLiteral("-3"), 1); }, 0},
    {"SetNegativeWordToPlc", WritesToPlc, true,
     [](Orvex &d) { return Set(d, WordArea, QStringLiteral("-2147483648"), 1); }, 0},
    {"OnceReadEmptyBitText", Nothing, true, [](Orvex &d) { return Once(d, 0, Empty, 8); }, 0},
    {"OnceReadNullBitText", Nothing, true, [](Orvex &d) { return Once(d, 1, Null, 8); }, 0},
    {"OnceReadBitIndexWrappedNegative", Nothing, true,
     [](Orvex &d) { return Once(d, 1, QStringLiteral("1.2147483647"), 8); }, 0},
    // Areas outside 0 to 3 name no storage: 1 and no effect, or 0 when writing to the PLC.
    {"GetArea4", Nothing, true, [](Orvex &d) { return Get(d, 4, QStringLiteral("20"), 2); }, 1},
    {"GetAreaMinusOne", Nothing, true, [](Orvex &d) { return Get(d, -1, QStringLiteral("20"), 2); },
     1},
    {"GetAreaMinInt", MultiStation, true,
     [](Orvex &d) { return Get(d, MinInt, QStringLiteral("20"), 2); }, 1},
    {"SetArea4ImageOnly", Nothing, true,
     [](Orvex &d) { return Set(d, 4, QStringLiteral("20"), 2); }, 1},
    {"SetAreaMaxIntToPlc", WritesToPlc, true,
     [](Orvex &d) { return Set(d, MaxInt, QStringLiteral("20"), 2); }, 0},
    {"SetAreaMinusOneToPlc", WritesToPlc, true,
     [](Orvex &d) { return Set(d, -1, QStringLiteral("20"), 2); }, 0},
    {"SetInputsToPlc", WritesToPlc, true,
     [](Orvex &d) { return Set(d, 0, QStringLiteral("1.0"), 1); }, 0},
    // Counts of 0 or less.
    {"GetCountZero", Nothing, true,
     [](Orvex &d) { return Get(d, WordArea, QStringLiteral("200"), 0); }, 1},
    {"GetCountMinusOne", Nothing, true,
     [](Orvex &d) { return Get(d, 1, QStringLiteral("0.0"), -1); }, 1},
    {"GetCountMinIntMulti", MultiStation, true,
     [](Orvex &d) { return Get(d, WordArea, QStringLiteral("200"), MinInt); }, 1},
    {"SetCountZeroImageOnly", Nothing, true,
     [](Orvex &d) { return Set(d, WordArea, QStringLiteral("200"), 0); }, 1},
    {"SetCountMinIntImageOnly", MultiStation, true,
     [](Orvex &d) { return Set(d, 1, QStringLiteral("0.0"), MinInt); }, 1},
    {"SetCountMinusOneToPlc", WritesToPlc, true,
     [](Orvex &d) { return Set(d, WordArea, QStringLiteral("200"), -1); }, 0},
    {"SetBitCountMinIntToPlc", WritesToPlc, true,
     [](Orvex &d) { return Set(d, 1, QStringLiteral("0.0"), MinInt); }, 0},
    // A count that yields no piece queues nothing; the result is the queue length.
    {"OnceReadCountZero", Nothing, true,
     [](Orvex &d) { return Once(d, WordArea, QStringLiteral("200"), 0); }, 1},
    {"OnceReadCountMinInt", Nothing, true,
     [](Orvex &d) { return Once(d, WordArea, QStringLiteral("200"), MinInt); }, 1},
    // Block lengths of 0 or less cut nothing.
    {"RebuildBlockLengthZero", BlockLengthOf(0), true,
     [](Orvex &d) { return Rebuild(d, QStringLiteral("200"), 2); }, 0},
    {"RebuildBlockLengthMinInt", BlockLengthOf(MinInt), true,
     [](Orvex &d) { return Rebuild(d, Huge, MaxInt); }, 0},
    {"OnceReadBlockLengthZero", BlockLengthOf(0), true,
     [](Orvex &d) { return Once(d, WordArea, QStringLiteral("200"), 2); }, 1},
    {"OnceReadBlockLengthNegative", BlockLengthOf(-16), true,
     [](Orvex &d) { return Once(d, 1, QStringLiteral("2.3"), 4); }, 1},
    {"SetWordsBlockLengthZero", BlockLengthOf(0, WriteToPlc), true,
     [](Orvex &d) { return Set(d, WordArea, QStringLiteral("200"), 2); }, 0},
    {"SetWordsBlockLengthMinInt", BlockLengthOf(MinInt, WriteToPlc), true,
     [](Orvex &d) { return Set(d, WordArea, QStringLiteral("200"), 4); }, 0},
};

class NeutralCall : public testing::TestWithParam<NeutralRow> {};

TEST_P(NeutralCall, GivesItsResultAndChangesNothing)
{
    const NeutralRow &row = GetParam();
    Busy busy;
    row.settings(busy.info);
    if (!row.configured)
        busy.d->SetComInfo(nullptr);
    const Snapshot before(*busy.d);

    EXPECT_EQ(row.call(*busy.d), row.expected);

    ExpectSame(before, Snapshot(*busy.d));
}

void PrintTo(const NeutralRow &row, std::ostream *os)
{
    *os << row.name;
}

INSTANTIATE_TEST_SUITE_P(BadInput, NeutralCall, testing::ValuesIn(kNeutralRows),
                         RowName<NeutralRow>);

// --- host arrays of every size -----------------------------------------------

// GetRegisterData replaces the positions it writes, lengthens a short array
// just enough, and keeps every byte past the last position written.
struct ArrayRead {
    const char *name;
    qint32 area;
    const char *address;
    qint32 count;
    const char *expected; // the values the count names, host buffer format
};

const ArrayRead kArrayReads[] = {
    // Words 100 to 102 hold 0x1234, 0xABCD, 0x0001 (set below): low byte first.
    {"ThreeWords", WordArea, "200", 3, "3412cdab0100"},
    // Bits 14 and 15 of byte 1, bits 16 and 18 of byte 2 are set.
    {"FiveBitsAcrossBytes", 1, "1.6", 5, "0101010001"},
};

class HostArray : public testing::TestWithParam<ArrayRead> {};

TEST_P(HostArray, EverySizeKeepsWhatIsNotNamed)
{
    const ArrayRead &row = GetParam();
    const QByteArray values = Hex(row.expected);
    for (qsizetype size = 0; size <= values.size() + 3; ++size) {
        SCOPED_TRACE(size);
        Busy busy;
        busy.d->image.words[100] = 0x1234;
        busy.d->image.words[101] = 0xABCD;
        busy.d->image.words[102] = 0x0001;
        busy.d->image.bits[1][1] = 0xC0;
        busy.d->image.bits[1][2] = 0x05;
        QByteArray data(size, HostFill);
        const QByteArray shared = data; // the host's other copy must not change

        EXPECT_EQ(
            busy.d->GetRegisterData(row.area, QString::fromLatin1(row.address), 1, data, row.count),
            1);

        ASSERT_EQ(data.size(), std::max<qsizetype>(size, values.size()));
        EXPECT_EQ(data.left(values.size()), values);
        EXPECT_EQ(data.mid(values.size()), QByteArray(data.size() - values.size(), HostFill));
        EXPECT_EQ(shared, QByteArray(size, HostFill));
    }
}

void PrintTo(const ArrayRead &row, std::ostream *os)
{
    *os << row.name;
}

INSTANTIATE_TEST_SUITE_P(BadInput, HostArray, testing::ValuesIn(kArrayReads), RowName<ArrayRead>);

// --- texts with numbers past 32 bits ----------------------------------------

// A number outside the signed 32-bit range reads as 0, whatever its sign, and
// in a bit address each part is read on its own; reads and writes then serve
// the element that index names, or nothing when it lies past the image.
struct HugeText {
    const char *name;
    qint32 area;
    const char *address;
    qint32 index; // the bit or word the text names; -1: past the image
};

const HugeText kHugeTexts[] = {
    {"WordBeyondInt", WordArea, "99999999999", 0},
    {"WordBelowInt", WordArea, "-99999999999", 0},
    {"WordOnePastInt", WordArea, "2147483648", 0},
    {"WordLargestInt", WordArea, "2147483647", -1}, // word 1073741823
    {"ByteBeyondInt", 1, "99999999999.3", 3},
    {"BitBeyondInt", 2, "1.99999999999", 8},
    {"BothBeyondInt", 0, "-99999999999.99999999999", 0},
};

class HugeNumber : public testing::TestWithParam<HugeText> {};

TEST_P(HugeNumber, NamesTheElementOfItsReading)
{
    const HugeText &row = GetParam();
    Busy busy;
    Orvex &d = *busy.d;
    const QString text = QString::fromLatin1(row.address);
    const bool words = row.area == WordArea;
    const QByteArray one = words ? Hex("7856") : Hex("01");
    if (!words && row.index >= 0)
        d.image.bits[row.area][row.index / 8] &= quint8(~(1 << row.index % 8)); // starts clear

    EXPECT_EQ(d.SetRegisterData(QStringLiteral("v"), row.area, text, 1, one, 1, 0, 0), 1);
    QByteArray data(one.size(), HostFill);
    EXPECT_EQ(d.GetRegisterData(row.area, text, 1, data, 1), 1);

    if (row.index < 0) {
        EXPECT_EQ(data, QByteArray(one.size(), HostFill));
        return;
    }
    EXPECT_EQ(data, one);
    if (words)
        EXPECT_EQ(d.image.words[row.index], 0x5678);
    else
        EXPECT_TRUE(d.image.bits[row.area][row.index / 8] & (1 << row.index % 8));
}

void PrintTo(const HugeText &row, std::ostream *os)
{
    *os << row.name;
}

INSTANTIATE_TEST_SUITE_P(BadInput, HugeNumber, testing::ValuesIn(kHugeTexts), RowName<HugeText>);

// --- the ends of the fixed image ---------------------------------------------

// Reads and writes at the last element of an area serve it; elements past
// the end are never read or written. Whether a call that runs past the end
// serves the elements inside or refuses the whole call is the driver's
// choice: the rows accept both, and nothing outside may change.
struct EdgeRow {
    const char *name;
    qint32 area;
    const char *address;
    qint32 count;
    const char *value;  // the value written, host buffer format
    qint32 lastIndex;   // byte (bit areas) or word of the one element inside, -1 none
    const char *inside; // what a read of the element inside gives after the write
};

const EdgeRow kEdges[] = {
    {"LastWord", WordArea, "131070", 1, "3412", 65535, "3412"},
    {"LastWordAndOnePast", WordArea, "131070", 2, "34127856", 65535, "3412"},
    {"FirstWordPast", WordArea, "131072", 1, "3412", -1, ""},
    {"WordFarPast", WordArea, "2147483647", 3, "341278569a00", -1, ""},
    {"LastBit", 2, "8192.7", 1, "01", 8192, "01"},
    {"LastBitAndTwoPast", 0, "8192.7", 3, "010101", 8192, "01"},
    {"FirstBitPast", 1, "8193.0", 2, "0101", -1, ""},
    {"BitFarPast", 1, "268435455.7", 1, "01", -1, ""},
};

class ImageEdge : public testing::TestWithParam<EdgeRow> {};

TEST_P(ImageEdge, ServesNothingPastTheEnd)
{
    const EdgeRow &row = GetParam();
    Busy busy;
    Orvex &d = *busy.d;
    const QString text = QString::fromLatin1(row.address);
    const QByteArray value = Hex(row.value);
    const qint32 named = row.area == WordArea ? 2 * row.count : row.count;

    // A read: the host's bytes for elements past the end stay as they were.
    QByteArray data(named, HostFill);
    EXPECT_EQ(d.GetRegisterData(row.area, text, 1, data, row.count), 1);
    ASSERT_EQ(data.size(), named);
    const qint32 insideBytes = row.lastIndex < 0 ? 0 : (row.area == WordArea ? 2 : 1);
    EXPECT_EQ(data.mid(insideBytes), QByteArray(named - insideBytes, HostFill));

    // A write into the image only.
    auto expected = std::make_unique<RegisterImage>(d.image);
    EXPECT_EQ(d.SetRegisterData(QStringLiteral("v"), row.area, text, 1, value, row.count, 0, 0), 1);
    QByteArray back(named, HostFill);
    d.GetRegisterData(row.area, text, 1, back, row.count);
    const bool served = insideBytes > 0 && back.left(insideBytes) == Hex(row.inside);
    if (served) {
        // Exactly the element inside took its value.
        if (row.area == WordArea)
            expected->words[row.lastIndex] = quint16(quint8(value[0]) | quint8(value[1]) << 8);
        else
            expected->bits[row.area][row.lastIndex] |= 0x80;
    }
    EXPECT_TRUE(SameImage(*expected, d.image))
        << (served ? "more than the element inside changed" : "the image changed");
}

void PrintTo(const EdgeRow &row, std::ostream *os)
{
    *os << row.name;
}

INSTANTIATE_TEST_SUITE_P(BadInput, ImageEdge, testing::ValuesIn(kEdges), RowName<EdgeRow>);

// --- replies shorter or longer than announced --------------------------------

// The frame in flight reads words 100 and 101 of station 1 (9 reply bytes
// expected), or is a broadcast (nothing expected). A reply is taken only when
// the received count equals the expected length, the array holds that many
// bytes and their CRC checks; bytes past the received count play no part.
struct ReplyRow {
    const char *name;
    qint32 station;
    QByteArray reply;
    qint32 received;
    qint32 code; // 0: failed, the same frame comes again
};

// The reply to "read input registers 30201, quantity 2" with 0x1234, 0x5678.
const QByteArray Good = Hex("0104041234567880b0");

const ReplyRow kReplies[] = {
    {"Exact", 1, Good, 9, 1},
    {"ArrayLongerThanReceived", 1, Good + Hex("deadbeef"), 9, 1},
    {"ArrayOneShortOfReceived", 1, Good.left(8), 9, 0},
    {"ShortAndSaysSo", 1, Good.left(8), 8, 0},
    {"LongerAndSaysSo", 1, Good + Hex("00"), 10, 0},
    {"NothingReceivedButBytesThere", 1, Good, 0, 0},
    {"ReceivedNegative", 1, Good, -1, 0},
    {"ReceivedMinInt", 1, Good, MinInt, 0},
    {"ReceivedMaxInt", 1, Good, MaxInt, 0},
    {"NullArray", 1, QByteArray(), 9, 0},
    {"EmptyArrayNothingReceived", 1, QByteArray(""), 0, 0},
    {"CrcBytesSwapped", 1, Hex("01040412345678b080"), 9, 0},
    {"BroadcastNothingReceived", 0, QByteArray(), 0, 1},
    {"BroadcastAnswered", 0, Good, 9, 0},
};

class ReplyLength : public testing::TestWithParam<ReplyRow> {};

TEST_P(ReplyLength, OnlyAnExactReplyIsTaken)
{
    const ReplyRow &row = GetParam();
    Busy busy;
    Orvex &d = *busy.d;
    d.WriteQueue().clear();
    d.OnceReadQueue().clear();
    d.ReadList().first().station = row.station;
    const CommFrame *frame = d.ComCommunication();
    ASSERT_NE(frame, nullptr);
    const QByteArray request = frame->request;
    const Snapshot before(d);

    const VarItem *result = d.DataCom(row.reply, row.received);

    ASSERT_EQ(result, &d.result);
    EXPECT_EQ(result->resultCode, row.code);
    const bool stored = row.code == 1 && row.station != 0;
    EXPECT_EQ(d.image.words[100], stored ? 0x1234 : before.image->words[100]);
    EXPECT_EQ(d.image.words[101], stored ? 0x5678 : before.image->words[101]);
    if (row.code == 0) {
        ASSERT_EQ(d.sendQueue.size(), 1);
        EXPECT_EQ(d.sendQueue.first().request, request) << "a failed reply must leave the frame";
        EXPECT_EQ(Describe(d.ReadList()), before.readList);
        EXPECT_EQ(busy.info.failureCount, 1);
    } else {
        EXPECT_TRUE(d.sendQueue.isEmpty());
    }
}

void PrintTo(const ReplyRow &row, std::ostream *os)
{
    *os << row.name;
}

INSTANTIATE_TEST_SUITE_P(BadInput, ReplyLength, testing::ValuesIn(kReplies), RowName<ReplyRow>);

// --- huge counts stay within the queue limit ---------------------------------

// A count of 2^31 - 1 must neither hang nor flood memory: the queues stop at
// their limit of 1024 entries, and each entry is still one valid request.
struct FloodRow {
    const char *name;
    std::function<qint32(Orvex &)> call;
    bool writes; // which queue the call fills
};

const FloodRow kFloods[] = {
    {"WordsToPlc", [](Orvex &d) { return Set(d, WordArea, QStringLiteral("0"), MaxInt); }, true},
    {"BitsToPlc", [](Orvex &d) { return Set(d, 2, QStringLiteral("0.0"), MaxInt); }, true},
    {"OnceReadWords", [](Orvex &d) { return Once(d, WordArea, QStringLiteral("0"), MaxInt); },
     false},
    {"OnceReadBits", [](Orvex &d) { return Once(d, 1, QStringLiteral("0.0"), MaxInt); }, false},
};

class Flood : public testing::TestWithParam<FloodRow> {};

TEST_P(Flood, StopsAtTheQueueLimit)
{
    const FloodRow &row = GetParam();
    Busy busy;
    busy.info.writeMode = WriteToPlc;
    const Snapshot before(*busy.d);

    EXPECT_EQ(row.call(*busy.d), QueueLimit);

    const QList<VarItem> &queue = row.writes ? busy.d->WriteQueue() : busy.d->OnceReadQueue();
    ASSERT_EQ(queue.size(), QueueLimit);
    for (const VarItem &entry : queue) {
        EXPECT_GE(entry.count, 1);
        EXPECT_LE(entry.count, BlockLength);
        EXPECT_GE(entry.address, 0);
    }
    // Nothing reaches the image before its request is built.
    EXPECT_TRUE(SameImage(*before.image, busy.d->image));
    EXPECT_EQ(row.writes ? before.onceReadQueue : before.writeQueue,
              Describe(row.writes ? busy.d->OnceReadQueue() : busy.d->WriteQueue()));
}

void PrintTo(const FloodRow &row, std::ostream *os)
{
    *os << row.name;
}

INSTANTIATE_TEST_SUITE_P(BadInput, Flood, testing::ValuesIn(kFloods), RowName<FloodRow>);

// --- the exported entry points before SetComInfo -----------------------------

// The library's own instance: every entry point that needs the settings
// gives its neutral result while none are set, and DataCom with nothing in
// flight answers 1.
TEST(ExportedBeforeSettings, EveryEntryPointIsNeutral)
{
    SetComInfo(nullptr);
    QByteArray data(4, HostFill);
    VarItem once = Item(WordArea, "200", 2);
    HostVar var;
    var.areaType = WordArea;
    var.addressText = QStringLiteral("200");
    var.count = 2;

    EXPECT_EQ(GetRegisterData(nullptr, WordArea, QStringLiteral("200"), 1, data, 2), 0);
    EXPECT_EQ(data, QByteArray(4, HostFill));
    EXPECT_EQ(SetRegisterData(QStringLiteral("v"), WordArea, QStringLiteral("200"), 1, Hex("0102"),
                              1, 0, 0),
              0);
    EXPECT_EQ(AddListOnceReadVar(once, 0), 0);
    EXPECT_EQ(ReCreatReadVarList(QList<HostVar>{var}), 0);
    EXPECT_EQ(ComCommunication(), nullptr);
    const VarItem *result = DataCom(QByteArray(), 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->resultCode, 1);
    EXPECT_EQ(PLCAddressChangeIntef(0, QString()), -1);
    EXPECT_EQ(PLCAddressChangeIntef(3, Huge), 0);
    EXPECT_EQ(QueryFinishFlag(), 1);
}

} // namespace
