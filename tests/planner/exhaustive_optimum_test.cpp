// The wire planner against an exhaustive optimum on many small random plants.
//
// The oracle here shares nothing with the planner: it tries every partition
// of each station's and area's variables into sets (not only runs of sorted
// neighbours), gives each set the smallest request-form window, checks the
// window against the station's rules from the unit coverage itself, and
// prices it from the byte counts of the Modbus RTU frames.
#include "planning/planner/wire_planner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <vector>

namespace {

using namespace orvex::planner;

// Frame bytes, from the Modbus RTU frame of a read of coils, inputs or
// registers: request station, function, starting address hi/lo, quantity
// hi/lo, CRC lo/hi; reply station, function, byte count, data, CRC lo/hi.
int RequestBytes(orvex::Framing framing)
{
    return framing == orvex::CrcFraming ? 1 + 1 + 2 + 2 + 2 : 22;
}
int ReplyBytes(int area, int firstUnit, int endUnit)
{
    const int quantity = endUnit - firstUnit; // bits, or registers
    const int data = orvex::IsBitArea(area) ? (quantity + 7) / 8 : 2 * quantity;
    return 1 + 1 + 1 + data + 2;
}

double ExchangeSeconds(const CostModel &c, int station, int area, int firstUnit, int endUnit)
{
    const double bitsPerChar = 1 + 8 + (c.parity ? 1 : 0) + c.stopBits;
    const double silence = c.baud <= 19200 ? 3.5 * bitsPerChar / c.baud : 0.00175;
    const double turnaround =
        double(c.measuredTurnaroundUs.value(station, c.turnaroundEstimateUs)) / 1e6;
    const int bytes = RequestBytes(c.framing) + ReplyBytes(area, firstUnit, endUnit);
    return bytes * bitsPerChar / c.baud + 2 * silence + turnaround;
}

struct Window {
    int first;
    int end;
};

Window WindowOf(int area, const std::vector<PlannedVariable> &set)
{
    int first = set.front().start;
    int end = set.front().start + set.front().length;
    for (const PlannedVariable &v : set) {
        first = std::min(first, v.start);
        end = std::max(end, v.start + v.length);
    }
    if (orvex::IsBitArea(area)) {
        first -= first % 8;
        end += (8 - end % 8) % 8;
    }
    return {first, end};
}

// Is reading window for set allowed? group: every variable of the station
// and area, whose union says which units are holes.
bool Allowed(int area, const Window &w, const std::vector<PlannedVariable> &set,
             const std::vector<PlannedVariable> &group, const StationLimits &limits)
{
    const bool bits = orvex::IsBitArea(area);
    const int count = bits ? (w.end - w.first) / 8 : w.end - w.first;
    const int modbus = bits ? limits.maxReadBits / 8 : limits.maxReadRegisters;
    if (count > limits.blockLimit || count > modbus)
        return false;
    std::vector<bool> used(size_t(w.end - w.first), false);
    for (const PlannedVariable &v : group) {
        for (int u = v.start; u < v.start + v.length; ++u) {
            if (u >= w.first && u < w.end)
                used[size_t(u - w.first)] = true;
        }
    }
    // Holes: unused words, or bytes without a used bit, in maximal runs.
    const int step = bits ? 8 : 1;
    int run = 0;
    for (int at = 0; at < int(used.size()); at += step) {
        const bool empty =
            std::none_of(used.begin() + at, used.begin() + at + step, [](bool b) { return b; });
        run = empty ? run + 1 : 0;
        if (run > 0 && (limits.noGaps || (limits.maxGap >= 0 && run > limits.maxGap)))
            return false;
    }
    for (const CutPoint &c : limits.cuts) {
        if (c.area != area)
            continue;
        const bool straddled =
            std::any_of(group.begin(), group.end(), [&](const PlannedVariable &v) {
                return v.start < c.position && c.position < v.start + v.length;
            });
        const bool before = std::any_of(set.begin(), set.end(), [&](const PlannedVariable &v) {
            return v.start + v.length <= c.position;
        });
        const bool after = std::any_of(set.begin(), set.end(), [&](const PlannedVariable &v) {
            return v.start >= c.position;
        });
        if (!straddled && before && after)
            return false;
    }
    return true;
}

// Least seconds over every set partition (restricted growth strings), or
// infinity when no partition is allowed.
double Optimum(int station, int area, const std::vector<PlannedVariable> &group,
               const StationLimits &limits, const CostModel &cost)
{
    const size_t n = group.size();
    std::vector<int> label(n, 0);
    double best = INFINITY;
    std::function<void(size_t, int)> walk = [&](size_t k, int sets) {
        if (k == n) {
            double total = 0;
            for (int s = 0; s < sets; ++s) {
                std::vector<PlannedVariable> set;
                for (size_t i = 0; i < n; ++i) {
                    if (label[i] == s)
                        set.push_back(group[i]);
                }
                const Window w = WindowOf(area, set);
                if (!Allowed(area, w, set, group, limits))
                    return;
                total += ExchangeSeconds(cost, station, area, w.first, w.end);
            }
            best = std::min(best, total);
            return;
        }
        for (int s = 0; s <= sets; ++s) {
            label[k] = s;
            walk(k + 1, std::max(sets, s + 1));
        }
    };
    walk(0, 0);
    return best;
}

struct RandomPlant {
    QList<PlannedVariable> variables;
    PlanLimits limits;
    CostModel cost;
};

RandomPlant MakePlant(unsigned seed)
{
    std::mt19937 rng(seed);
    auto below = [&](int bound) { return int(rng() % unsigned(bound)); };
    RandomPlant p;
    const int bauds[] = {1200, 9600, 19200, 38400, 115200};
    p.cost.baud = bauds[below(5)];
    p.cost.parity = below(2) == 0;
    p.cost.stopBits = 1 + below(2);
    p.cost.framing = below(4) == 0 ? orvex::SumFraming : orvex::CrcFraming;
    // Often no turnaround at all, where a long gap read along costs most.
    p.cost.turnaroundEstimateUs = below(3) == 0 ? 0 : below(8000);
    for (int station = 1; station <= 2; ++station) {
        const int area = below(4);
        const bool bits = orvex::IsBitArea(area);
        const int groupSize = 1 + below(7);
        int widest = 1;
        for (int i = 0; i < groupSize; ++i) {
            PlannedVariable v;
            v.name = QStringLiteral("s%1v%2").arg(station).arg(i);
            v.station = station;
            v.area = area;
            if (i > 0 && below(5) == 0) {
                v.start = p.variables.last().start; // a duplicate or an overlap
                v.length = p.variables.last().length + below(2);
            } else {
                v.start = below(bits ? 240 : 150);
                v.length = 1 + below(bits ? 12 : 4);
            }
            const int first = bits ? v.start / 8 : v.start;
            const int end = bits ? (v.start + v.length + 7) / 8 : v.start + v.length;
            widest = std::max(widest, end - first);
            p.variables.append(v);
        }
        StationLimits &l = p.limits.edit(station);
        l.blockLimit = widest + below(bits ? 30 : 125);
        l.maxReadRegisters = below(2) ? 125 : widest + below(10);
        l.maxReadBits = below(2) ? 2000 : 8 * (widest + below(4));
        l.maxGap = below(3) == 0 ? AnyGap : below(6);
        l.noGaps = below(6) == 0;
        for (int c = below(3); c > 0; --c)
            l.cuts.append(CutPoint{area, below(bits ? 256 : 160)});
        if (below(2))
            p.cost.measuredTurnaroundUs.insert(station, below(3) == 0 ? 0 : below(8000));
    }
    return p;
}

TEST(ExhaustiveOptimum, PlannerMatchesEveryPartitionOnRandomPlants)
{
    constexpr unsigned Plants = 1000;
    for (unsigned seed = 1; seed <= Plants; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const RandomPlant p = MakePlant(seed);
        const Plan plan = PlanWireTime(p.variables, p.limits, p.cost);
        ASSERT_TRUE(plan.problems.isEmpty())
            << plan.problems.join(QStringLiteral("; ")).toStdString();

        // Each block is a window the oracle allows for the variables it names,
        // and holds each of them whole; every variable is named by a block.
        std::vector<bool> covered(size_t(p.variables.size()), false);
        std::map<std::pair<int, int>, std::vector<PlannedVariable>> groups;
        for (const PlannedVariable &v : p.variables)
            groups[{v.station, v.area}].push_back(v);
        double planned = 0;
        for (const Block &b : plan.blocks) {
            std::vector<PlannedVariable> set;
            const int end = b.address + (orvex::IsBitArea(b.area) ? 8 * b.count : b.count);
            for (int id : b.variables) {
                const PlannedVariable &v = p.variables[id];
                ASSERT_EQ(v.station, b.station);
                ASSERT_EQ(v.area, b.area);
                ASSERT_TRUE(b.address <= v.start && v.start + v.length <= end)
                    << v.name.toStdString();
                covered[size_t(id)] = true;
                set.push_back(v);
            }
            ASSERT_FALSE(set.empty());
            if (orvex::IsBitArea(b.area)) {
                ASSERT_EQ(b.address % 8, 0);
            }
            ASSERT_TRUE(Allowed(b.area, Window{b.address, end}, set, groups[{b.station, b.area}],
                                p.limits.of(b.station)))
                << "block at " << b.address << " count " << b.count;
            planned += ExchangeSeconds(p.cost, b.station, b.area, b.address, end);
        }
        ASSERT_TRUE(std::all_of(covered.begin(), covered.end(), [](bool c) { return c; }));

        double optimum = 0;
        for (const auto &g : groups)
            optimum += Optimum(g.first.first, g.first.second, g.second, p.limits.of(g.first.first),
                               p.cost);
        ASSERT_NEAR(planned, optimum, optimum * 1e-9);
    }
}

} // namespace
