// The plan: blocks as the real driver builds them, the words read along in
// gaps, and wire times worked out by hand.
#include "driver_fixture.h"
#include "planning/driver_plan.h"

#include <QtCore/QJsonArray>

namespace {

class PlanTest : public DriverFixture {
protected:
    PlanSettings settings(int maxBlock)
    {
        info.maxBlockLength = maxBlock;
        PlanSettings s;
        // 9600 baud, 8E1 (11 bits a character), no turnaround: the wire alone.
        s.cost.baud = 9600;
        s.cost.parity = true;
        s.cost.stopBits = 1;
        s.cost.turnaroundEstimateUs = 0;
        s.maxBlock = maxBlock;
        return s;
    }
};

// Word variables at address texts 200 (4 words) and 220 (2 words): word
// indexes 100 and 110.
const char TwoWordVariables[] = R"([
    {"name": "a", "area": 3, "address": "200", "count": 4},
    {"name": "b", "area": 3, "address": "220", "count": 2}])";

TEST_F(PlanTest, NeighboursShareOneBlockAndTheGapIsReadAlong)
{
    const PlanSettings s = settings(16);
    const QList<Variable> vars = declare(TwoWordVariables);
    const Plan plan = DryRunPlan(api(), vars, s);
    ASSERT_TRUE(plan.complete);
    ASSERT_EQ(plan.blocks.size(), 1);
    EXPECT_EQ(plan.blocks[0].facts.address, 100);
    EXPECT_EQ(plan.blocks[0].facts.count, 12);
    EXPECT_EQ(plan.blocks[0].served, (QList<int>{0, 1}));
    EXPECT_EQ(GapText(plan.blocks[0], vars), QStringLiteral("104-109"));
    // 8 + 29 bytes: 407 bits at 9600 baud, 42.396 ms, and two silences of 4.010 ms.
    EXPECT_NEAR(PlanWireTimeUs(plan, s.cost) / 1000.0, 50.417, 0.01);
    // On their own: 8 + 13 and 8 + 9 bytes, 32.083 + 27.500 ms.
    const NaiveCost naive = OneRequestPerVariable(vars, s);
    EXPECT_EQ(naive.requests, 2);
    EXPECT_NEAR(naive.wireUs / 1000.0, 59.583, 0.01);
}

// The character's parity and stop bits and each station's turnaround count
// in the driver's plan as in the wire planner's: the same requests cost the
// same whichever plan shows them.
TEST_F(PlanTest, WireTimesFollowTheCharacterFrameAndTheTurnaround)
{
    PlanSettings s = settings(16);
    const QList<Variable> vars = declare(TwoWordVariables);
    const Plan plan = DryRunPlan(api(), vars, s);
    ASSERT_EQ(plan.blocks.size(), 1);
    const struct {
        bool parity;
        int stopBits;
        qint64 turnaroundUs;
        double planMs;  // 37 bytes, two silences of 3.5 characters, one turnaround
        double naiveMs; // 21 + 17 bytes, four silences, two turnarounds
    } cases[] = {
        // 10 bits a character: 38.542 + 7.292 ms; 39.583 + 14.583 ms.
        {false, 1, 0, 45.833, 54.167},
        // The same with 5 ms for the station to answer each request.
        {false, 1, 5000, 50.833, 64.167},
        // 12 bits (parity and two stop bits): 46.250 + 8.750 ms; 47.500 + 17.500 ms.
        {true, 2, 0, 55.0, 65.0},
    };
    for (const auto &c : cases) {
        s.cost.parity = c.parity;
        s.cost.stopBits = c.stopBits;
        s.cost.turnaroundEstimateUs = c.turnaroundUs;
        EXPECT_NEAR(PlanWireTimeUs(plan, s.cost) / 1000.0, c.planMs, 0.01) << c.stopBits;
        EXPECT_NEAR(OneRequestPerVariable(vars, s).wireUs / 1000.0, c.naiveMs, 0.01) << c.stopBits;
    }
}

// A dry run leaves nothing queued: blocks declared after it (as the wire
// planner declares its own) are the first the real run sends, not a
// left-over frame of the dry run that belongs to none of them.
TEST_F(PlanTest, NothingOfTheDryRunStaysQueuedForTheRealRun)
{
    const PlanSettings s = settings(16);
    const QList<Variable> vars = declare(TwoWordVariables);
    ASSERT_TRUE(DryRunPlan(api(), vars, s).complete);
    api().ReCreatReadVarList({});
    VarItem block;
    block.area = orvex::WordArea;
    block.address = 110;
    block.count = 2;
    block.station = 1;
    api().AddListReadVar(block);
    const CommFrame *frame = api().ComCommunication();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(FrameFacts::Of(*frame).address, 110);
    EXPECT_EQ(FrameFacts::Of(*frame).count, 2);
}

// The page's and the scripts' form of the same plan: the figures worked out
// by hand above, and what each request serves.
TEST_F(PlanTest, AsJsonTheSameBlocksAndFigures)
{
    const PlanSettings s = settings(16);
    const QList<Variable> vars = declare(TwoWordVariables);
    const QJsonObject json = PlanJson(DryRunPlan(api(), vars, s), vars, s);
    const QJsonArray requests = json.value(QLatin1String("requests")).toArray();
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject block = requests.at(0).toObject();
    EXPECT_EQ(block.value(QLatin1String("n")).toInt(), 1);
    EXPECT_EQ(block.value(QLatin1String("area")).toString(), QStringLiteral("words"));
    EXPECT_EQ(block.value(QLatin1String("address")).toInt(), 100);
    EXPECT_EQ(block.value(QLatin1String("count")).toInt(), 12);
    EXPECT_EQ(block.value(QLatin1String("request_bytes")).toInt(), 8);
    EXPECT_EQ(block.value(QLatin1String("reply_bytes")).toInt(), 29);
    EXPECT_EQ(block.value(QLatin1String("serves")).toString(), QStringLiteral("a, b"));
    EXPECT_EQ(block.value(QLatin1String("read_along")).toString(), QStringLiteral("104-109"));
    EXPECT_TRUE(
        block.value(QLatin1String("frame")).toString().contains(QLatin1String("quantity 12")));
    EXPECT_TRUE(json.value(QLatin1String("complete")).toBool());
    EXPECT_NEAR(json.value(QLatin1String("wire_ms")).toDouble(), 50.417, 0.01);
    EXPECT_EQ(json.value(QLatin1String("one_per_variable_requests")).toInt(), 2);
    EXPECT_NEAR(json.value(QLatin1String("one_per_variable_wire_ms")).toDouble(), 59.583, 0.01);
}

TEST_F(PlanTest, ASmallMaximumBlockKeepsThemApartAndEveryZeroReplyIsAccepted)
{
    // A rejected dry reply would be retried, the same frame would come back
    // at once and the plan would stop after one block.
    const PlanSettings s = settings(10);
    const QList<Variable> vars = declare(TwoWordVariables);
    const Plan plan = DryRunPlan(api(), vars, s);
    ASSERT_EQ(plan.blocks.size(), 2);
    EXPECT_EQ(plan.blocks[0].facts.address, 100);
    EXPECT_EQ(plan.blocks[0].facts.count, 4);
    EXPECT_EQ(plan.blocks[1].facts.address, 110);
    EXPECT_EQ(plan.blocks[1].facts.count, 2);
    EXPECT_EQ(GapText(plan.blocks[0], vars), QString());
    EXPECT_EQ(info.failureCount, 0);
}

TEST_F(PlanTest, BitBlocksCountBytesAndShowTheBitsReadAlong)
{
    // Bits 2.3 (index 19) and 2.6 (index 22), four each, in area 1: one block
    // from bit 16, two bytes.
    const PlanSettings s = settings(16);
    const QList<Variable> vars = declare(R"([
        {"name": "x", "area": 1, "address": "2.3", "count": 4},
        {"name": "y", "area": 1, "address": "2.6", "count": 4}])");
    const Plan plan = DryRunPlan(api(), vars, s);
    ASSERT_EQ(plan.blocks.size(), 1);
    EXPECT_EQ(plan.blocks[0].facts.address, 16);
    EXPECT_EQ(plan.blocks[0].facts.count, 2);
    // Read coils from coil 16 + 1, 16 of them.
    EXPECT_EQ(plan.blocks[0].request.toHex().toUpper(), QByteArray("0101001100106DC3"));
    EXPECT_EQ(GapText(plan.blocks[0], vars), QStringLiteral("16-18, 26-31"));
}

TEST(ZeroReply, IsWellFormedForTheExpectedLength)
{
    CommFrame frame;
    frame.request = QByteArray::fromHex("0104759500027BEB");
    frame.item.station = 1;
    frame.item.area = orvex::WordArea;
    frame.expectedReplyLength = 9;
    const QByteArray reply = ZeroReply(frame, false);
    EXPECT_EQ(reply.toHex().toUpper(), QByteArray("01040400000000FB84"));
    frame.expectedReplyLength = 0;
    EXPECT_TRUE(ZeroReply(frame, false).isEmpty());
}

} // namespace
