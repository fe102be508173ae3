// The wire planner at work in the loop's terms: each station's limits from
// its device map and the variables file's rules, and the planned blocks
// declared to the real driver, whose frames must read exactly those blocks.
#include "planning/planned_blocks.h"
#include "planning/station_limits.h"

#include "domain/map/device_map.h"
#include "planning/planner/wire_planner.h"

#include <gtest/gtest.h>

namespace {

using namespace orvex::planner;

PlannedVariable Word(const char *name, int station, int start, int length = 1)
{
    return PlannedVariable{QLatin1String(name), station, orvex::WordArea, start, length};
}

// A block may not cross a window of the station's map: the generic map
// keeps holding registers (words 0-32767) and input registers (from 32768)
// apart, and no request may pass the map's largest block.
TEST(StationLimits, PlansKeepWithinTheMapsWindowsAndItsLargestBlock)
{
    CostModel cost;
    cost.turnaroundEstimateUs = CostModel::MaxTurnaroundUs; // every gap is worth bridging
    QList<PlannedVariable> run;
    for (int w = 0; w < 125; ++w)
        run.append(Word("w", 1, w));
    const struct {
        const char *what;
        DeviceMap map;
        QList<PlannedVariable> variables;
        int blocks;
    } cases[] = {
        {"native: one read across 32767/32768",
         DeviceMap::native(),
         {Word("a", 1, 32766, 2), Word("b", 1, 32768)},
         1},
        {"generic: apart at the window",
         DeviceMap::generic(),
         {Word("a", 1, 32766, 2), Word("b", 1, 32768)},
         2},
        {"native: 125 words need two reads of at most 123", DeviceMap::native(), run, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PlanLimits limits;
        limits.defaults = ModbusLimitsOfMap(c.map, 125);
        const Plan plan = PlanWireTime(c.variables, limits, cost);
        EXPECT_TRUE(plan.problems.isEmpty());
        ASSERT_EQ(plan.blocks.size(), c.blocks);
        for (const Block &b : plan.blocks) {
            EXPECT_LE(b.count, c.map.largestBlockLength());
            QString why;
            EXPECT_TRUE(
                c.map.locate(b.area, b.address, b.count, orvex::ReadDirection, &why).has_value())
                << qPrintable(why);
        }
    }
}

TEST(StationLimits, GapRulesApplyToTheirStationOnly)
{
    StationRules rules;
    rules[2].noGaps = true;
    rules[3].maxGap = 4;
    const QList<PlannedVariable> variables = {Word("a", 1, 0), Word("b", 2, 0), Word("c", 3, 0)};
    const PlanLimits limits = PlanLimitsFor(variables, 100, rules);
    EXPECT_FALSE(limits.of(1).noGaps);
    EXPECT_EQ(limits.of(1).maxGap, AnyGap);
    EXPECT_TRUE(limits.of(2).noGaps);
    EXPECT_EQ(limits.of(3).maxGap, 4);
    for (int station : {1, 2, 3})
        EXPECT_EQ(limits.of(station).blockLimit, 100)
            << "the user's block limit, under the map's 123";
}

// Each station plans under its own map: on one line the native PLC reads
// across 32767/32768 in one request, the generic device in two.
TEST(StationLimits, EachStationPlansUnderItsOwnMap)
{
    CostModel cost;
    cost.turnaroundEstimateUs = CostModel::MaxTurnaroundUs;
    StationMaps maps;
    maps.set(3, DeviceMap::generic());
    const QList<PlannedVariable> variables = {Word("a", 1, 32766, 2), Word("b", 1, 32768),
                                              Word("c", 3, 32766, 2), Word("d", 3, 32768)};
    const PlanLimits limits = PlanLimitsFor(variables, 125, StationRules(), maps);
    EXPECT_EQ(limits.of(1).blockLimit, DeviceMap::native().largestBlockLength());
    const Plan plan = PlanWireTime(variables, limits, cost);
    EXPECT_TRUE(plan.problems.isEmpty());
    QMap<int, int> blocksOf;
    for (const Block &b : plan.blocks) {
        ++blocksOf[b.station];
        QString why;
        EXPECT_TRUE(maps.forStation(b.station)
                        .locate(b.area, b.address, b.count, orvex::ReadDirection, &why)
                        .has_value())
            << "station " << b.station << ": " << qPrintable(why);
    }
    EXPECT_EQ(blocksOf.value(1), 1);
    EXPECT_EQ(blocksOf.value(3), 2);
}

// The planned blocks as the driver sends them: each AddListReadVar item
// becomes one request of exactly its block, bit blocks counting bytes.
TEST(PlannedBlocks, TheDriverSendsExactlyTheDeclaredBlocks)
{
    static ComInfo info;
    info.maxBlockLength = 125;
    info.defaultStation = 1;
    info.multiStation = 1;
    SetComInfo(&info);
    DriverApi api;
    api.ReCreatReadVarList = &ReCreatReadVarList;
    api.AddListReadVar = &AddListReadVar;
    const QList<PlannedVariable> variables = {
        Word("w", 4, 300, 2),
        PlannedVariable{QStringLiteral("in"), 5, orvex::InputBitArea, 19, 3},
        PlannedVariable{QStringLiteral("coil"), 5, orvex::CoilArea, 8, 1},
    };
    const QList<Block> blocks = {{4, orvex::WordArea, 300, 2, {0}},
                                 {5, orvex::InputBitArea, 16, 1, {1}},
                                 {5, orvex::CoilArea, 8, 1, {2}}};
    EXPECT_EQ(DeclareBlocks(api, info, blocks, variables), 3);
    // Station, function, address, quantity (bits for the bit areas).
    const int expected[][4] = {{4, 4, 30101 + 300, 2}, {5, 2, 10001 + 16, 8}, {5, 1, 1 + 8, 8}};
    for (const auto &e : expected) {
        const CommFrame *frame = ComCommunication();
        ASSERT_NE(frame, nullptr);
        const QByteArray &q = frame->request;
        ASSERT_GE(q.size(), 6);
        EXPECT_EQ(quint8(q[0]), e[0]);
        EXPECT_EQ(quint8(q[1]), e[1]);
        EXPECT_EQ(quint8(q[2]) << 8 | quint8(q[3]), e[2]);
        EXPECT_EQ(quint8(q[4]) << 8 | quint8(q[5]), e[3]);
        DataCom(QByteArray(), 0); // nothing received: with no retries left the block is given up
    }
    ReCreatReadVarList({});
}

} // namespace
