// DataCom's result codes in words: retry, good, and the given-up families
// with the host key k added.
#include "modbus/result_codes.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Pins the mapping from numeric result codes to class, reason, origin and host key, then the
// wording built for a code. A given-up code is a family base of 11, 41 or 71 plus a host key, with
// 100 more for a foreign origin: 143 - 100 - 41 gives key 2. Rows at 10, 23 and 183 hold the
// edges, where the answer must be Unknown.
TEST(ClassifyResult, ReadsEveryFamilyAndItsHostKey)
{
    struct Row {
        int code;
        ResultClass kind;
        GiveUpReason reason;
        bool foreign;
        int key;
    };
    using C = ResultClass;
    using R = GiveUpReason;
    // Keep the size equal to the row count: a missing row would be zero-filled and tested as code
    // 0.
    const std::array<Row, 16> rows{{
        {0, C::Retry, R::None, false, 0},
        {1, C::Good, R::None, false, 0},
        {100, C::Good, R::None, true, 0},
        {11, C::GivenUp, R::Rejected, false, 0},
        {22, C::GivenUp, R::Rejected, false, 11},
        {23, C::Unknown, R::None, false, 0},
        {41, C::GivenUp, R::NothingReceived, false, 0},
        {45, C::GivenUp, R::NothingReceived, false, 4},
        {71, C::GivenUp, R::WrongLength, false, 0},
        {82, C::GivenUp, R::WrongLength, false, 11},
        {111, C::GivenUp, R::Rejected, true, 0},
        {143, C::GivenUp, R::NothingReceived, true, 2},
        {182, C::GivenUp, R::WrongLength, true, 11},
        {183, C::Unknown, R::None, false, 0},
        {10, C::Unknown, R::None, false, 0},
        {-1, C::Unknown, R::None, false, 0},
    }};
    for (const Row &r : rows) {
        const ResultMeaning m = ClassifyResult(r.code);
        EXPECT_EQ(m.kind, r.kind) << r.code;
        EXPECT_EQ(m.reason, r.reason) << r.code;
        EXPECT_EQ(m.foreignOrigin, r.foreign) << r.code;
        EXPECT_EQ(m.hostKey, r.key) << r.code;
    }
}

TEST(DescribeResult, GivesTheReasonInWords)
{
    EXPECT_EQ(DescribeResult(0), QStringLiteral("failed, will retry (0)"));
    // The key and the origin stay out of the words: 42 is 41 with key 1, and 171 is 71 with
    // foreign origin, yet only the raw code shows it.
    EXPECT_EQ(DescribeResult(42), QStringLiteral("given up: nothing received (42)"));
    EXPECT_EQ(DescribeResult(171), QStringLiteral("given up: wrong reply length (171)"));
    EXPECT_EQ(DescribeResult(13), QStringLiteral("given up: reply rejected (13)"));
    EXPECT_EQ(DescribeResult(7), QStringLiteral("unknown result code 7"));
}

} // namespace
