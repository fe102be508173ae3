// The write queue and the one-shot read queue, read back after each call.
#include "core/driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <ostream>
#include <vector>

namespace {

constexpr qint32 IntMax = std::numeric_limits<qint32>::max();

// --- write queue --------------------------------------------------------------

// A write, told apart from others by its host key (the tag) and its value.
struct Write {
    qint32 station;
    qint32 area;
    qint32 address;
    qint32 count;
    qint32 tag;
};

VarItem MakeWrite(const Write &w)
{
    VarItem item;
    item.direction = 1;
    item.station = w.station;
    item.area = w.area;
    item.address = w.address;
    item.count = w.count;
    item.hostKey = w.tag;
    item.value = QByteArray(2 * w.count, char(w.tag));
    return item;
}

struct WriteCase {
    const char *name;
    std::vector<Write> queued;
    Write offered;
    qint32 mode;
    std::vector<qint32> expectedTags; // the queue afterwards, by tag
};

// Failure messages name the row.
void PrintTo(const WriteCase &c, std::ostream *os)
{
    *os << c.name;
}

const WriteCase kWriteCases[] = {
    {"empty_queue_appends", {}, {1, 3, 100, 2, 1}, 0, {1}},
    {"head_is_never_folded", {{1, 3, 100, 2, 1}}, {1, 3, 100, 2, 2}, 0, {1, 2}},
    {"folds_into_waiting_write_in_place",
     {{1, 3, 0, 1, 1}, {1, 3, 100, 2, 2}, {1, 3, 7, 1, 3}},
     {1, 3, 100, 2, 4},
     0,
     {1, 4, 3}},
    {"other_count_appends", {{1, 3, 0, 1, 1}, {1, 3, 100, 2, 2}}, {1, 3, 100, 3, 3}, 0, {1, 2, 3}},
    {"other_station_appends",
     {{1, 3, 0, 1, 1}, {1, 3, 100, 2, 2}},
     {2, 3, 100, 2, 3},
     0,
     {1, 2, 3}},
    {"other_area_appends", {{1, 3, 0, 1, 1}, {1, 1, 100, 2, 2}}, {1, 2, 100, 2, 3}, 0, {1, 2, 3}},
    {"other_address_appends",
     {{1, 3, 0, 1, 1}, {1, 3, 100, 2, 2}},
     {1, 3, 101, 2, 3},
     0,
     {1, 2, 3}},
    {"only_first_match_folded",
     {{1, 3, 0, 1, 1}, {1, 3, 100, 2, 2}, {1, 3, 100, 2, 3}},
     {1, 3, 100, 2, 4},
     0,
     {1, 4, 3}},
    {"match_behind_head_folded_not_head",
     {{1, 3, 100, 2, 1}, {1, 3, 0, 1, 2}, {1, 3, 100, 2, 3}},
     {1, 3, 100, 2, 4},
     0,
     {1, 2, 4}},
    {"append_mode_never_folds",
     {{1, 3, 0, 1, 1}, {1, 3, 100, 2, 2}},
     {1, 3, 100, 2, 3},
     1,
     {1, 2, 3}},
};

class WriteQueue : public ::testing::TestWithParam<WriteCase> {};

// The write queue needs no settings: none are set here.
TEST_P(WriteQueue, AppendsOrFolds)
{
    const WriteCase &c = GetParam();
    Orvex d;
    for (const Write &w : c.queued)
        d.WriteQueue().append(MakeWrite(w));
    EXPECT_EQ(d.AddListWriteVar(MakeWrite(c.offered), c.mode), qint32(c.expectedTags.size()));
    std::vector<qint32> tags;
    for (const VarItem &entry : d.WriteQueue()) {
        tags.push_back(entry.hostKey);
        EXPECT_EQ(entry.value, QByteArray(2 * entry.count, char(entry.hostKey)))
            << "value of tag " << entry.hostKey;
    }
    EXPECT_EQ(tags, c.expectedTags);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteQueue, ::testing::ValuesIn(kWriteCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(WriteQueueLimit, DropsPastLimitExceptInAppendMode)
{
    Orvex d;
    for (qint32 i = 0; i < 1023; ++i)
        d.WriteQueue().append(MakeWrite({1, 3, i, 1, 0}));
    EXPECT_EQ(d.AddListWriteVar(MakeWrite({1, 3, 5000, 1, 1}), 0), 1024);
    EXPECT_EQ(d.AddListWriteVar(MakeWrite({1, 3, 6000, 1, 2}), 0), 1024);
    EXPECT_EQ(d.WriteQueue().last().hostKey, 1);
    // A full queue still takes a newer value for a waiting place.
    EXPECT_EQ(d.AddListWriteVar(MakeWrite({1, 3, 5, 1, 3}), 0), 1024);
    EXPECT_EQ(d.WriteQueue()[5].hostKey, 3);
    EXPECT_EQ(d.AddListWriteVar(MakeWrite({1, 3, 6000, 1, 4}), 1), 1025);
    EXPECT_EQ(d.WriteQueue().last().hostKey, 4);
}

// --- one-shot reads -------------------------------------------------------------

struct Piece {
    qint32 address;
    qint32 count;
    friend bool operator==(const Piece &x, const Piece &y)
    {
        return x.address == y.address && x.count == y.count;
    }
    friend std::ostream &operator<<(std::ostream &os, const Piece &p)
    {
        return os << "(" << p.address << ", " << p.count << ")";
    }
};

struct OnceReadRequest {
    qint32 area;
    const char *text;
    qint32 address; // the item's own address
    qint32 count;
    qint32 station;
};

VarItem MakeOnceRead(const OnceReadRequest &r)
{
    VarItem item;
    item.hostKey = 11;
    item.hostSubKey = 12;
    item.name = QStringLiteral("probe");
    item.addressText = QString::fromUtf8(r.text);
    item.area = r.area;
    item.address = r.address;
    item.count = r.count;
    item.station = r.station;
    item.aux1 = 5;
    item.aux2 = 6;
    return item;
}

void ExpectSameItem(const VarItem &x, const VarItem &y)
{
    EXPECT_EQ(x.hostKey, y.hostKey);
    EXPECT_EQ(x.hostSubKey, y.hostSubKey);
    EXPECT_EQ(x.direction, y.direction);
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.addressText, y.addressText);
    EXPECT_EQ(x.area, y.area);
    EXPECT_EQ(x.address, y.address);
    EXPECT_EQ(x.station, y.station);
    EXPECT_EQ(x.count, y.count);
    EXPECT_EQ(x.aux1, y.aux1);
    EXPECT_EQ(x.aux2, y.aux2);
    EXPECT_EQ(x.value, y.value);
}

std::vector<Piece> Pieces(const QList<VarItem> &queue)
{
    std::vector<Piece> out;
    for (const VarItem &entry : queue)
        out.push_back({entry.address, entry.count});
    return out;
}

class OnceReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        info.maxBlockLength = 16;
        info.defaultStation = 4;
        d.SetComInfo(&info);
    }
    ComInfo info;
    Orvex d;
};

struct OnceCase {
    const char *name;
    qint32 limit;
    qint32 multiStation;
    OnceReadRequest request;
    std::vector<Piece> expected;
    Piece record;           // address and count left in the caller's item
    qint32 expectedStation; // in the pieces and the caller's item
};

// Failure messages name the row.
void PrintTo(const OnceCase &c, std::ostream *os)
{
    *os << c.name;
}

const OnceCase kOnceCases[] = {
    {"bit_variable_one_byte", 16, 0, {1, "2.3", 0, 4, 4}, {{16, 1}}, {16, 1}, 4},
    {"words_cut_by_limit",
     16,
     0,
     {3, "200", 0, 40, 4},
     {{100, 16}, {116, 16}, {132, 8}},
     {132, 8},
     4},
    {"whole_byte_gets_extra_byte", 16, 0, {0, "0.0", 0, 8, 4}, {{0, 2}}, {0, 2}, 4},
    // 300 bits are 38 bytes, cut into 16, 16 and 6 bytes 128 bits apart.
    {"bits_cut_in_bytes",
     16,
     0,
     {2, "0.0", 0, 300, 4},
     {{0, 16}, {128, 16}, {256, 6}},
     {256, 6},
     4},
    {"other_area_uses_own_address",
     16,
     0,
     {7, "20", 500, 20, 4},
     {{500, 16}, {516, 4}},
     {516, 4},
     4},
    {"negative_area_uses_own_address", 16, 0, {-1, "20", 7, 3, 4}, {{7, 3}}, {7, 3}, 4},
    {"single_station_takes_default", 16, 0, {3, "200", 0, 2, 9}, {{100, 2}}, {100, 2}, 4},
    {"multi_station_keeps_own", 16, 1, {3, "200", 0, 2, 9}, {{100, 2}}, {100, 2}, 9},
    {"count_zero_queues_nothing", 16, 0, {3, "200", 0, 0, 4}, {}, {100, 0}, 4},
    {"negative_count_one_piece", 16, 0, {3, "200", 0, -5, 4}, {{100, -5}}, {100, -5}, 4},
    {"negative_whole_limits_nothing", 16, 0, {3, "200", 0, -16, 4}, {}, {100, -16}, 4},
    // 268435456 one-byte pieces 8 bits apart from bit 2147483640: only the
    // first has an address within 32 bits.
    {"pieces_stop_at_32_bits",
     1,
     0,
     {0, "268435455.0", 0, IntMax, 4},
     {{2147483640, 1}},
     {2147483640, 1},
     4},
};

class OnceReadPieces : public OnceReadTest, public ::testing::WithParamInterface<OnceCase> {};

TEST_P(OnceReadPieces, QueuesPiecesAndUpdatesRecord)
{
    const OnceCase &c = GetParam();
    info.maxBlockLength = c.limit;
    info.multiStation = c.multiStation;
    VarItem item = MakeOnceRead(c.request);
    EXPECT_EQ(d.AddListOnceReadVar(item, 0), qint32(c.expected.size()));
    EXPECT_EQ(Pieces(d.OnceReadQueue()), c.expected);
    for (const VarItem &entry : d.OnceReadQueue()) {
        EXPECT_EQ(entry.station, c.expectedStation);
        EXPECT_EQ(entry.area, c.request.area);
        EXPECT_EQ(entry.hostKey, 11);
        EXPECT_EQ(entry.hostSubKey, 12);
        EXPECT_EQ(entry.aux1, 0);
        EXPECT_EQ(entry.aux2, 0);
        EXPECT_EQ(entry.name, QStringLiteral("probe"));
    }
    EXPECT_EQ((Piece{item.address, item.count}), c.record);
    EXPECT_EQ(item.station, c.expectedStation);
    EXPECT_EQ(item.aux1, 0);
    EXPECT_EQ(item.aux2, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, OnceReadPieces, ::testing::ValuesIn(kOnceCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A piece waiting with the same keys, station, area, address and count is not
// queued again, the head included; any other host key makes it new.
TEST_F(OnceReadTest, DuplicatesAgainstEveryWaitingEntry)
{
    const VarItem original = MakeOnceRead({1, "2.3", 0, 4, 4});
    struct Step {
        qint32 hostKey;
        qint32 hostSubKey;
        qint32 expectedLength;
    };
    const Step steps[] = {{11, 12, 1}, {11, 12, 1}, {21, 12, 2}, {11, 22, 3}, {21, 12, 3}};
    for (const Step &step : steps) {
        VarItem item = original;
        item.hostKey = step.hostKey;
        item.hostSubKey = step.hostSubKey;
        EXPECT_EQ(d.AddListOnceReadVar(item, 0), step.expectedLength)
            << "keys " << step.hostKey << "/" << step.hostSubKey;
    }
}

// A read cut into many pieces is checked against the waiting entries as a
// whole: the pieces already waiting are not queued again, the others are, in
// order, whether the call has a few pieces or hundreds.
TEST_F(OnceReadTest, LongReadQueuesOnlyPiecesNotWaiting)
{
    info.maxBlockLength = 1;
    for (const qint32 words : {3, 300}) {
        SCOPED_TRACE(words);
        d.OnceReadQueue().clear();
        VarItem first = MakeOnceRead({3, "0", 0, words, 4});
        EXPECT_EQ(d.AddListOnceReadVar(first, 0), words);
        VarItem again = MakeOnceRead({3, "0", 0, words, 4});
        EXPECT_EQ(d.AddListOnceReadVar(again, 0), words) << "every piece is waiting";
        VarItem longer = MakeOnceRead({3, "0", 0, 2 * words, 4});
        EXPECT_EQ(d.AddListOnceReadVar(longer, 0), 2 * words);
        for (qsizetype j = 0; j < d.OnceReadQueue().size(); ++j)
            ASSERT_EQ(d.OnceReadQueue()[j].address, j);
    }
}

TEST_F(OnceReadTest, UnconvertibleAddressChangesNothing)
{
    d.OnceReadQueue().append(MakeOnceRead({3, "0", 0, 1, 4}));
    VarItem item = MakeOnceRead({0, "10", 3, 8, 9});
    const VarItem before = item;
    EXPECT_EQ(d.AddListOnceReadVar(item, 0), 0);
    ExpectSameItem(item, before);
    EXPECT_EQ(d.OnceReadQueue().size(), 1);
}

TEST_F(OnceReadTest, AppendModeAppendsAsGiven)
{
    VarItem item = MakeOnceRead({0, "10", 3, 8, 9});
    EXPECT_EQ(d.AddListOnceReadVar(item, 1), 1);
    EXPECT_EQ(d.AddListOnceReadVar(item, 1), 2);
    ASSERT_EQ(d.OnceReadQueue().size(), 2);
    ExpectSameItem(d.OnceReadQueue()[1], MakeOnceRead({0, "10", 3, 8, 9}));
}

TEST_F(OnceReadTest, PiecesPastLimitDropped)
{
    for (qint32 i = 0; i < 1022; ++i)
        d.OnceReadQueue().append(MakeOnceRead({3, "0", i, 1, 4}));
    VarItem item = MakeOnceRead({3, "200", 0, 40, 4});
    EXPECT_EQ(d.AddListOnceReadVar(item, 0), 1024);
    EXPECT_EQ(Pieces(d.OnceReadQueue().mid(1022)), (std::vector<Piece>{{100, 16}, {116, 16}}));
    EXPECT_EQ(d.AddListOnceReadVar(item, 1), 1025);
}

// A count of 2^31 - 1 words with block length 1: the queue fills at 1024
// pieces (addresses 0 to 1023) and the record names the last piece of the
// cut, word 2147483646.
TEST_F(OnceReadTest, HugeCountFillsQueueOnly)
{
    info.maxBlockLength = 1;
    VarItem item = MakeOnceRead({3, "0", 0, IntMax, 4});
    EXPECT_EQ(d.AddListOnceReadVar(item, 0), 1024);
    for (qsizetype j = 0; j < d.OnceReadQueue().size(); ++j) {
        ASSERT_EQ(d.OnceReadQueue()[j].address, j);
        ASSERT_EQ(d.OnceReadQueue()[j].count, 1);
    }
    EXPECT_EQ((Piece{item.address, item.count}), (Piece{2147483646, 1}));
}

// Without settings or a usable block length nothing is queued and the record
// stays; an unconvertible address still gives 0 and append mode still appends.
TEST(OnceReadRefusal, WithoutUsableSettings)
{
    struct Row {
        const char *name;
        bool settings;
        qint32 limit;
        qint32 area;
        const char *text;
        qint32 mode;
        qint32 expectedResult;
        qsizetype expectedLength;
    };
    const Row rows[] = {
        {"no_settings", false, 16, 3, "200", 0, 0, 1},
        {"no_settings_append", false, 16, 3, "200", 1, 2, 2},
        {"zero_limit", true, 0, 3, "200", 0, 1, 1},
        {"negative_limit", true, -3, 3, "200", 0, 1, 1},
        {"negative_limit_bit_area", true, -3, 0, "0.0", 0, 1, 1},
        {"zero_limit_unconvertible", true, 0, 0, "10", 0, 0, 1},
        {"zero_limit_append", true, 0, 3, "200", 1, 2, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Orvex d;
        ComInfo info;
        info.maxBlockLength = row.limit;
        info.defaultStation = 4;
        if (row.settings)
            d.SetComInfo(&info);
        d.OnceReadQueue().append(MakeOnceRead({3, "0", 0, 1, 4}));
        VarItem item = MakeOnceRead({row.area, row.text, 3, 40, 9});
        const VarItem before = item;
        EXPECT_EQ(d.AddListOnceReadVar(item, row.mode), row.expectedResult);
        EXPECT_EQ(d.OnceReadQueue().size(), row.expectedLength);
        ExpectSameItem(item, before);
    }
}

// --- the list lock ---------------------------------------------------------------

// Every list entry point waits for the list lock before it touches a list.
TEST(ListLock, EveryEntryPointWaitsForIt)
{
    struct Row {
        const char *name;
        std::function<qint32(Orvex &)> call;
        std::function<qsizetype(const Orvex &)> length;
    };
    static VarItem onceItem = MakeOnceRead({3, "200", 0, 2, 4});
    static const QList<HostVar> vars = [] {
        HostVar v;
        v.areaType = 3;
        v.addressText = QStringLiteral("200");
        v.count = 2;
        return QList<HostVar>{v};
    }();
    const Row rows[] = {
        {"AddListReadVar", [](Orvex &d) { return d.AddListReadVar(VarItem()); },
         [](const Orvex &d) { return d.ReadList().size(); }},
        {"ReCreatReadVarList", [](Orvex &d) { return d.ReCreatReadVarList(vars); },
         [](const Orvex &d) { return d.ReadList().size(); }},
        {"AddListWriteVar", [](Orvex &d) { return d.AddListWriteVar(VarItem(), 0); },
         [](const Orvex &d) { return d.WriteQueue().size(); }},
        {"AddListOnceReadVar", [](Orvex &d) { return d.AddListOnceReadVar(onceItem, 0); },
         [](const Orvex &d) { return d.OnceReadQueue().size(); }},
    };
    for (const Row &row : rows) {
        Orvex d;
        ComInfo info;
        info.maxBlockLength = 16;
        d.SetComInfo(&info);
        d.listLock.lock();
        auto pending = std::async(std::launch::async, row.call, std::ref(d));
        const auto state = pending.wait_for(std::chrono::milliseconds(50));
        EXPECT_EQ(state, std::future_status::timeout) << row.name;
        d.listLock.unlock();
        pending.get();
        EXPECT_EQ(row.length(d), 1) << row.name;
    }
}

} // namespace
