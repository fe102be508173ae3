// Scan classes as planned: which variables a faster class reads along, the
// line's utilisation, and the stretch over capacity.
#include "planning/planner/wire_cost.h"
#include "planning/scan_classes.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonArray>

namespace {

using namespace orvex::planner;

// Builds small sets of variables, has PlanClasses group them into scan classes, and checks the
// resulting plan. PlanOf turns the points into variables and periods and plans them at 19200 baud;
// the tests then look up a class by its period or walk through them all. The cost model travels
// with the plan, so that a test can price a class's blocks again on the same terms.
struct Point {
    int station;
    int word;
    // 0 means no period: the over-capacity test leaves such a class out of its stretch checks.
    qint64 everyMs;
};

struct Planned {
    QList<PlannedVariable> variables;
    // Parallel to variables: the period at index i belongs to the variable at index i, so both
    // lists must grow together.
    QList<qint64> periods;
    CostModel cost;
    ClassPlan plan;
};

Planned PlanOf(const QList<Point> &points)
{
    Planned p;
    for (int i = 0; i < points.size(); ++i) {
        p.variables.append(PlannedVariable{QStringLiteral("v%1").arg(i), points[i].station,
                                           orvex::WordArea, points[i].word, 1});
        p.periods.append(points[i].everyMs);
    }
    p.cost.baud = 19200;
    p.plan = PlanClasses(p.variables, p.periods, PlanLimits(), p.cost);
    return p;
}

// Null when no class has that period, which the read-along test uses as a result in its own right.
const ScanClass *ClassOf(const ClassPlan &plan, qint64 everyMs)
{
    for (const ScanClass &c : plan.classes) {
        if (c.everyMs == everyMs)
            return &c;
    }
    return nullptr;
}

struct AlongCase {
    const char *name;
    QList<Point> points; // the first at 100 ms, the second at 1 s
    bool readAlong;
};

class ReadAlong : public ::testing::TestWithParam<AlongCase> {};

TEST_P(ReadAlong, OnlyWhereItCostsTheLineLess)
{
    const Planned p = PlanOf(GetParam().points);
    const ScanClass *fast = ClassOf(p.plan, 100);
    ASSERT_NE(fast, nullptr);
    // readAlong holds indexes into the variables, so 1 is the second point.
    EXPECT_EQ(fast->readAlong.contains(1), GetParam().readAlong);
    // The second point is the only one at 1 s, so once the faster class reads it along no 1 s
    // class is left.
    EXPECT_EQ(ClassOf(p.plan, 1000) == nullptr, GetParam().readAlong);
    // Every variable is read by exactly one class.
    int read = 0;
    for (const ScanClass &c : p.plan.classes)
        read += int(c.variables.size());
    EXPECT_EQ(read, p.variables.size());
}

// Whatever is read along goes over the line ten times a second instead of once. Word 1 right after
// word 0 is worth that; word 120 on the same station, or a word on another station, is not.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadAlong,
    ::testing::Values(AlongCase{"next_register", {{1, 0, 100}, {1, 1, 1000}}, true},
                      AlongCase{"far_register", {{1, 0, 100}, {1, 120, 1000}}, false},
                      AlongCase{"other_station", {{1, 0, 100}, {2, 1, 1000}}, false}),
    [](const auto &info) { return std::string(info.param.name); });

double WireUs(const ScanClass &c, const CostModel &cost)
{
    return PriceBlocks(c.blocks, cost).wireTimeUs;
}

TEST(ScanClasses, UtilisationIsEachClassWireTimeOverItsPeriod)
{
    // One station for each point keeps the classes apart, so nothing is read along and three
    // classes remain.
    const Planned p = PlanOf({{1, 0, 100}, {2, 0, 1000}, {3, 0, 10000}});
    ASSERT_EQ(p.plan.classes.size(), 3);
    double sum = 0;
    for (const ScanClass &c : p.plan.classes) {
        EXPECT_DOUBLE_EQ(c.wireUs, WireUs(c, p.cost));
        // The period is in milliseconds and the wire time in microseconds: 100 ms counts as 100000
        // us.
        sum += c.wireUs / (double(c.everyMs) * 1000.0);
        // Below capacity the period stays as asked, and the worst age is two periods: 200 ms for
        // the 100 ms class.
        EXPECT_DOUBLE_EQ(c.stretchedMs, double(c.everyMs));
        EXPECT_DOUBLE_EQ(c.worstAgeMs, 2.0 * double(c.everyMs));
    }
    EXPECT_DOUBLE_EQ(p.plan.utilisation, sum);
    EXPECT_LT(p.plan.utilisation, 1.0);
    EXPECT_FALSE(p.plan.overCapacity());
}

struct OverCase {
    const char *name;
    QList<Point> points;
    double carried; // the share of the line the periods are stretched to
};

class OverCapacity : public ::testing::TestWithParam<OverCase> {};

// Every period is stretched by one factor, to just what the line carries;
// a class without a period keeps its share.
TEST_P(OverCapacity, StretchesEveryPeriodByOneFactor)
{
    const Planned p = PlanOf(GetParam().points);
    ASSERT_TRUE(p.plan.overCapacity());
    // Were the utilisation twice the carried share, the stretch would be 2, and 20, 40 and 80 ms
    // would become 40, 80 and 160 ms.
    EXPECT_NEAR(p.plan.stretch, p.plan.utilisation / GetParam().carried, 1e-9);
    double carried = 0;
    for (const ScanClass &c : p.plan.classes) {
        // Without a period there is no ratio to take, and the division below would be by zero. Its
        // share also stays out of the sum, which covers only the stretched classes.
        if (c.everyMs == 0)
            continue;
        EXPECT_NEAR(c.stretchedMs / double(c.everyMs), p.plan.stretch, 1e-9);
        // The class's share counts after stretching, so the sum meets the carried share and not
        // the plan's higher utilisation.
        carried += c.utilisation;
    }
    EXPECT_NEAR(carried, GetParam().carried, 1e-9);
    EXPECT_TRUE(OverCapacityWarning(p.plan).contains(QStringLiteral("stretched")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, OverCapacity,
    ::testing::Values(OverCase{"three_classes", {{1, 0, 20}, {2, 0, 40}, {3, 0, 80}}, MaxShare},
                      OverCase{"with_a_free_class",
                               {{1, 0, 20}, {2, 0, 40}, {3, 0, 80}, {4, 0, 0}},
                               MaxShare - FreeShare}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ScanClasses, CapacityJsonNamesEachClassAndItsVariables)
{
    // v1 lies next to v0 and is read along, so three variables give two classes, the faster one
    // first.
    const Planned p = PlanOf({{1, 0, 100}, {1, 1, 1000}, {2, 0, 60000}});
    const QJsonObject o = CapacityJson(p.plan, p.variables);
    const QJsonArray classes = o.value(QStringLiteral("classes")).toArray();
    ASSERT_EQ(classes.size(), 2);
    const QJsonObject fast = classes[0].toObject();
    EXPECT_EQ(fast.value(QStringLiteral("every")).toString(), QStringLiteral("100ms"));
    EXPECT_EQ(fast.value(QStringLiteral("variables")).toArray(),
              (QJsonArray{QStringLiteral("v0"), QStringLiteral("v1")}));
    EXPECT_EQ(fast.value(QStringLiteral("read_along")).toArray(), QJsonArray{QStringLiteral("v1")});
    EXPECT_EQ(classes[1].toObject().value(QStringLiteral("every")).toString(),
              QStringLiteral("1min"));
    EXPECT_DOUBLE_EQ(o.value(QStringLiteral("utilisation")).toDouble(), p.plan.utilisation);
}

} // namespace
