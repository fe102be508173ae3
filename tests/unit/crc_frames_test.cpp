// Requests of the CRC framing: bytes, lengths, the queued record, the image
// rule of the write dispatch, and what a lack of memory leaves behind.
//
// Expected frames are the worked examples of the wire format; the CRCs of the
// other rows were worked out by hand with the CRC-16/MODBUS parameters,
// independently of this code.
#include "unit/queued_frame.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <ostream>
#include <string>

// In sanitizer builds the allocator itself refuses large blocks (an address
// space limit would starve the sanitizer's shadow memory); elsewhere an
// address space limit does it. Either way the large allocation of a request
// body fails the way a full machine would fail it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVEX_TEST_ALLOCATOR_CAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVEX_TEST_ALLOCATOR_CAP 1
#endif
#endif
#if defined(ORVEX_TEST_ALLOCATOR_CAP)
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=256";
}
extern "C" const char *__tsan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=256";
}
#endif

namespace {

enum class Build { Read, Write };

struct FrameCase {
    const char *name;
    Build build;
    qint32 station, area, address, count;
    QByteArray value;
    Expected expected;
};

VarItem Item(Build build, qint32 station, qint32 area, qint32 address, qint32 count,
             const QByteArray &value)
{
    VarItem item;
    item.direction = build == Build::Write ? 1 : 0;
    item.station = station;
    item.area = area;
    item.address = address;
    item.count = count;
    item.value = value;
    return item;
}

void PrintTo(const FrameCase &c, std::ostream *os)
{
    *os << c.name;
}

constexpr qint32 MaxInt = std::numeric_limits<qint32>::max();

const FrameCase kFrameCases[] = {
    // Worked examples.
    {"read_registers", Build::Read, 1, 3, 0, 2, {}, {"0104759500027BEB", 9, 3, 4}},
    {"read_coils_16", Build::Read, 1, 1, 0, 2, {}, {"0101000100106C06", 7, 3, 2}},
    {"read_inputs", Build::Read, 1, 0, 8, 1, {}, {"010227190008A2BF", 6, 3, 1}},
    {"write_coil_on", Build::Write, 1, 2, 5, 1, Hex("01"), {"01050146FF006C13", 8, 0, 0}},
    {"write_single_register",
     Build::Write,
     1,
     3,
     10,
     1,
     Hex("3412"),
     {"01069CAF12349ACC", 8, 0, 0}},
    {"write_multiple_registers",
     Build::Write,
     1,
     3,
     0,
     2,
     Hex("34127856"),
     {"01109CA500020412345678BBDA", 8, 0, 0}},
    // Area mapping not covered above.
    {"read_aux_bits", Build::Read, 1, 2, 16, 1, {}, {"01022861000821B2", 6, 3, 1}},
    {"write_coil_area_1_ignores_count",
     Build::Write,
     1,
     1,
     0,
     7,
     Hex("01"),
     {"01050001FF00DDFA", 8, 0, 0}},
    {"write_coil_negative_count",
     Build::Write,
     1,
     1,
     0,
     -3,
     Hex("01"),
     {"01050001FF00DDFA", 8, 0, 0}},
    // Only a value byte of exactly 1 switches a coil ON.
    {"coil_value_2_is_off", Build::Write, 1, 2, 5, 1, Hex("02"), {"0105014600002DE3", 8, 0, 0}},
    {"coil_value_ff_is_off", Build::Write, 1, 2, 5, 1, Hex("FF"), {"0105014600002DE3", 8, 0, 0}},
    {"coil_empty_value_is_off", Build::Write, 1, 2, 5, 1, {}, {"0105014600002DE3", 8, 0, 0}},
    // Quantities and 16-bit fields.
    {"bit_read_count_40_is_320_bits",
     Build::Read,
     1,
     1,
     0,
     40,
     {},
     {"0101000101406DAA", 45, 3, 40}},
    {"address_wraps_modulo_65536", Build::Read, 1, 3, 35440, 1, {}, {"01040005000121CB", 7, 3, 2}},
    {"write_address_wraps",
     Build::Write,
     1,
     3,
     25440,
     1,
     Hex("3412"),
     {"01060005123494BC", 8, 0, 0}},
    {"negative_address_wraps", Build::Read, 1, 1, -1, 1, {}, {"0101000000083DCC", 6, 3, 1}},
    {"station_keeps_low_byte", Build::Read, 0x101, 3, 0, 2, {}, {"0104759500027BEB", 9, 3, 4}},
    {"count_0_is_empty_function_16", Build::Write, 1, 3, 0, 0, {}, {"01109CA5000000FB80", 8, 0, 0}},
    {"byte_count_keeps_low_bits",
     Build::Write,
     1,
     3,
     0,
     200,
     {},
     {"01109CA500C890" + std::string(800, '0') + "1F55", 8, 0, 0}},
    {"largest_bit_read",
     Build::Read,
     1,
     1,
     0,
     MaxInt - 5,
     {},
     {"01010001FFD02DA6", MaxInt, 3, MaxInt - 5}},
    // Short value bytes go out as zero, so the frame matches its quantity.
    {"single_register_one_value_byte",
     Build::Write,
     1,
     3,
     10,
     1,
     Hex("34"),
     {"01069CAF0034966C", 8, 0, 0}},
    {"single_register_no_value", Build::Write, 1, 3, 10, 1, {}, {"01069CAF000097BB", 8, 0, 0}},
    {"multiple_registers_three_value_bytes",
     Build::Write,
     1,
     3,
     0,
     2,
     Hex("341278"),
     {"01109CA500020412340078847A", 8, 0, 0}},
    {"multiple_registers_no_value",
     Build::Write,
     1,
     3,
     0,
     2,
     {},
     {"01109CA500020400000000C0EE", 8, 0, 0}},
    // The broadcast station expects nothing back.
    {"broadcast_read", Build::Read, 0, 3, 0, 2, {}, {"0004759500027A3A", 0, 0, 0}},
    {"broadcast_coil_write", Build::Write, 0, 2, 5, 1, Hex("01"), {"00050146FF006DC2", 0, 0, 0}},
    {"broadcast_multiple_registers",
     Build::Write,
     0,
     3,
     0,
     2,
     Hex("34127856"),
     {"00109CA500020412345678BF26", 0, 0, 0}},
    // Nothing that could be sent.
    {"read_area_4", Build::Read, 1, 4, 0, 1, {}, {"", 0, 0, 0}},
    {"read_negative_area", Build::Read, 1, -1, 0, 1, {}, {"", 0, 0, 0}},
    {"write_area_0", Build::Write, 1, 0, 0, 1, Hex("01"), {"", 0, 0, 0}},
    {"write_area_4", Build::Write, 1, 4, 0, 1, Hex("3412"), {"", 0, 0, 0}},
    {"write_negative_area", Build::Write, 1, -1, 0, 1, Hex("3412"), {"", 0, 0, 0}},
    {"register_read_negative_count", Build::Read, 1, 3, 0, -1, {}, {"", 0, 0, 0}},
    {"bit_read_negative_count", Build::Read, 1, 1, 0, -1, {}, {"", 0, 0, 0}},
    {"register_write_negative_count", Build::Write, 1, 3, 0, -2, Hex("3412"), {"", 0, 0, 0}},
    {"bit_read_reply_beyond_32_bits", Build::Read, 1, 1, 0, MaxInt - 4, {}, {"", 0, 0, 0}},
    {"register_read_reply_beyond_32_bits", Build::Read, 1, 3, 0, MaxInt / 2, {}, {"", 0, 0, 0}},
    {"register_write_request_beyond_32_bits", Build::Write, 1, 3, 0, MaxInt, {}, {"", 0, 0, 0}},
};

class CrcFrames : public BuilderFixture, public ::testing::TestWithParam<FrameCase> {};

TEST_P(CrcFrames, QueuesTheRequestWithItsReplyShape)
{
    const FrameCase &c = GetParam();
    const VarItem item = Item(c.build, c.station, c.area, c.address, c.count, c.value);
    if (c.build == Build::Write)
        driver->MakeWriteFrame(item);
    else
        driver->MakeReadFrame(item);

    ExpectQueued(*driver, info, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Requests, CrcFrames, ::testing::ValuesIn(kFrameCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The frame carries a full copy of its item, and nothing in the fields the
// driver does not use.
TEST(CrcFrameRecord, CarriesTheWholeItem)
{
    ComInfo info;
    for (const Build build : {Build::Read, Build::Write}) {
        auto driver = std::make_unique<Orvex>();
        driver->SetComInfo(&info);
        VarItem item;
        item.hostKey = 11;
        item.hostSubKey = 12;
        item.direction = build == Build::Write ? 1 : 0;
        item.framingStamp = 14;
        item.originMark = 15;
        item.resultCode = 16;
        item.name = QStringLiteral("pump speed");
        item.addressText = QStringLiteral("200");
        item.area = 3;
        item.address = 100;
        item.station = 2;
        item.count = 2;
        item.aux1 = -1;
        item.aux2 = 21;
        item.value = QByteArray::fromHex("34127856");
        if (build == Build::Write)
            driver->MakeWriteFrame(item);
        else
            driver->MakeReadFrame(item);
        ASSERT_EQ(driver->sendQueue.size(), 1);
        const CommFrame &f = driver->sendQueue.first();
        EXPECT_EQ(f.item.hostKey, 11);
        EXPECT_EQ(f.item.hostSubKey, 12);
        EXPECT_EQ(f.item.direction, item.direction);
        EXPECT_EQ(f.item.framingStamp, 14);
        EXPECT_EQ(f.item.originMark, 15);
        EXPECT_EQ(f.item.resultCode, 16);
        EXPECT_EQ(f.item.name, item.name);
        EXPECT_EQ(f.item.addressText, item.addressText);
        EXPECT_EQ(f.item.area, 3);
        EXPECT_EQ(f.item.address, 100);
        EXPECT_EQ(f.item.station, 2);
        EXPECT_EQ(f.item.count, 2);
        EXPECT_EQ(f.item.aux1, -1);
        EXPECT_EQ(f.item.aux2, 21);
        EXPECT_EQ(f.item.value, item.value);
        EXPECT_EQ(f.unused7, 0);
        EXPECT_EQ(f.unused8, 0);
        EXPECT_EQ(f.unused9, 0);
    }
}

// The CRC write dispatch applies the write to the image while the fault flag
// is clear, also where no frame is built (area 0), and leaves the image alone
// after a failed exchange. A sum write reaches the image whatever the flag
// says, and area 0 is sent like any other.
struct ImageCase {
    const char *name;
    void (Orvex::*build)(const VarItem &);
    qint32 area, address;
    QByteArray value;
    bool fault;
    bool framed;
    quint16 imageAfter; // the word, or the bit as 0/1
};

void PrintTo(const ImageCase &c, std::ostream *os)
{
    *os << c.name;
}

const ImageCase kImageCases[] = {
    {"crc_register_fault_clear", &Orvex::MakeWriteFrame, 3, 10, Hex("3412"), false, true, 0x1234},
    {"crc_register_fault_set", &Orvex::MakeWriteFrame, 3, 10, Hex("3412"), true, true, 0},
    {"crc_input_bit_fault_clear", &Orvex::MakeWriteFrame, 0, 13, Hex("01"), false, false, 1},
    {"crc_input_bit_fault_set", &Orvex::MakeWriteFrame, 0, 13, Hex("01"), true, false, 0},
    {"sum_register_fault_clear", &Orvex::MakeSumWriteFrame, 3, 10, Hex("3412"), false, true,
     0x1234},
    {"sum_register_fault_set", &Orvex::MakeSumWriteFrame, 3, 10, Hex("3412"), true, true, 0x1234},
    {"sum_input_bit_fault_set", &Orvex::MakeSumWriteFrame, 0, 13, Hex("01"), true, true, 1},
};

class WriteImage : public BuilderFixture, public ::testing::TestWithParam<ImageCase> {};

TEST_P(WriteImage, FollowsTheFramingsRule)
{
    const ImageCase &c = GetParam();
    driver->faultFlag.store(c.fault);
    (driver.get()->*c.build)(Item(Build::Write, 1, c.area, c.address, 1, c.value));

    EXPECT_EQ(driver->sendQueue.size(), c.framed ? 1 : 0);
    const quint16 now =
        c.area == 3 ? driver->image.words[c.address]
                    : quint16((driver->image.bits[c.area][c.address / 8] >> (c.address % 8)) & 1);
    EXPECT_EQ(now, c.imageAfter);
}

INSTANTIATE_TEST_SUITE_P(Writes, WriteImage, ::testing::ValuesIn(kImageCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Caps the address space 256 MiB above what the process uses now, for the
// lifetime of the object, where the allocator is not capped already.
class AddressSpaceCap {
public:
    AddressSpaceCap()
    {
#if !defined(ORVEX_TEST_ALLOCATOR_CAP)
        getrlimit(RLIMIT_AS, &saved);
        unsigned long pages = 0;
        if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%lu", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        rlimit capped = saved;
        capped.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
        setrlimit(RLIMIT_AS, &capped);
#endif
    }
    ~AddressSpaceCap()
    {
#if !defined(ORVEX_TEST_ALLOCATOR_CAP)
        setrlimit(RLIMIT_AS, &saved);
#endif
    }
    AddressSpaceCap(const AddressSpaceCap &) = delete;
    AddressSpaceCap &operator=(const AddressSpaceCap &) = delete;

private:
    rlimit saved{};
};

// Value bytes of 1 GiB that cost nothing: untouched anonymous pages.
class LargeValue {
public:
    static constexpr size_t Size = size_t(1) << 30;
    LargeValue()
        : base(mmap(nullptr, Size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0))
    {
    }
    ~LargeValue()
    {
        if (base != MAP_FAILED)
            munmap(base, Size);
    }
    LargeValue(const LargeValue &) = delete;
    LargeValue &operator=(const LargeValue &) = delete;
    bool ok() const { return base != MAP_FAILED; }
    QByteArray bytes() const
    {
        return QByteArray::fromRawData(static_cast<const char *>(base), qsizetype(Size));
    }

private:
    void *base;
};

// A request whose body cannot be allocated leaves the send queue, the
// exchange counts and the image exactly as they were, and the failure reaches
// the caller.
struct NoMemoryCase {
    const char *name;
    void (Orvex::*build)(const VarItem &);
    qint32 count;
    bool largeValue;
};

void PrintTo(const NoMemoryCase &c, std::ostream *os)
{
    *os << c.name;
}

constexpr qint32 LargestRegisterWrite = (MaxInt - 9) / 2; // 2 * count + 9 bytes: 2 GiB

const NoMemoryCase kNoMemoryCases[] = {
    {"multiple_registers", &Orvex::MakeWriteFrame, LargestRegisterWrite, false},
    {"sum_write", &Orvex::MakeSumWriteFrame, 1, true},
};

class NoMemory : public BuilderFixture, public ::testing::TestWithParam<NoMemoryCase> {};

TEST_P(NoMemory, LeavesNoTrace)
{
    const NoMemoryCase &c = GetParam();
    LargeValue large;
    ASSERT_TRUE(large.ok());
    CommFrame inFlight;
    inFlight.request = Hex("0104759500027BEB");
    inFlight.requestLength = 8;
    driver->sendQueue.append(inFlight);
    constexpr qint32 address = 10;
    constexpr quint16 before = 0x5555;
    driver->image.words[address] = before;

    const VarItem item =
        Item(Build::Write, 1, 3, address, c.count, c.largeValue ? large.bytes() : Hex("3412"));
    {
        AddressSpaceCap cap;
        EXPECT_THROW((driver.get()->*c.build)(item), std::bad_alloc);
    }
    ASSERT_EQ(driver->sendQueue.size(), 1);
    EXPECT_EQ(driver->sendQueue.first().request, inFlight.request);
    EXPECT_EQ(info.framesInExchange, PresetFramesInExchange);
    EXPECT_EQ(info.framesAnswered, PresetFramesAnswered);
    EXPECT_EQ(driver->image.words[address], before);
}

INSTANTIATE_TEST_SUITE_P(Builders, NoMemory, ::testing::ValuesIn(kNoMemoryCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
