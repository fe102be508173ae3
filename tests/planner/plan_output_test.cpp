// The JSON form of a plan and the side-by-side table of two plans.
#include "planning/planner/plan_output.h"

#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

namespace {

using namespace orvex::planner;

// A word of station 1 and a byte of coils of station 2 at 9600 8E1 without
// turnaround: 15 and 14 bytes of 11 bits (17 187.5 + 16 041.7 us) and four
// silences of 38.5 / 9600 s (16 041.7 us): 49 270.8 us.
TEST(PlanOutput, JsonObjectNamesEachRequestsVariables)
{
    const QList<PlannedVariable> variables = {
        {QStringLiteral("speed"), 1, orvex::WordArea, 10, 1},
        {QStringLiteral("lamp"), 2, orvex::CoilArea, 3, 1},
        {QStringLiteral("horn"), 2, orvex::CoilArea, 5, 1},
    };
    const QList<Block> blocks = {{1, orvex::WordArea, 10, 1, {0}},
                                 {2, orvex::CoilArea, 0, 1, {1, 2}}};
    CostModel cost;
    cost.turnaroundEstimateUs = 0;
    const QJsonObject expected = QJsonDocument::fromJson(R"({
        "planner": "wire", "baud": 9600, "wire_time_us": 49271,
        "requests": [
            {"station": 1, "area": 3, "address": 10, "count": 1, "variables": ["speed"]},
            {"station": 2, "area": 1, "address": 0, "count": 1, "variables": ["lamp", "horn"]}
        ]})")
                                     .object();
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(PlanToJson(QStringLiteral("wire"), blocks, variables, cost), expected);
}

TEST(PlanOutput, SideBySideTableHasOneColumnPerPlan)
{
    const QStringList lines = SideBySide({QStringLiteral("wire"), {172, 3113, 6490000.0}},
                                         {QStringLiteral("driver"), {67, 11900, 13150000.0}}, 9600);
    ASSERT_EQ(lines.size(), 4);
    const auto words = [&](int line) {
        return lines[line].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    };
    EXPECT_EQ(words(0), (QStringList{QStringLiteral("wire"), QStringLiteral("driver")}));
    EXPECT_EQ(words(1), (QStringList{QStringLiteral("requests"), QStringLiteral("172"),
                                     QStringLiteral("67")}));
    EXPECT_EQ(words(2), (QStringList{QStringLiteral("wire"), QStringLiteral("bytes"),
                                     QStringLiteral("3113"), QStringLiteral("11900")}));
    EXPECT_TRUE(lines[3].startsWith(QLatin1String("wire time at 9600 baud")));
    EXPECT_TRUE(lines[3].contains(QLatin1String("6490.00 ms")));
    EXPECT_TRUE(lines[3].indexOf(QLatin1String("6490.00 ms")) <
                lines[3].indexOf(QLatin1String("13150.00 ms")));
    // The columns line up: each plan's figures start where its name does.
    EXPECT_EQ(lines[1].indexOf(QLatin1String("67")), lines[0].indexOf(QLatin1String("driver")));
}

} // namespace
