// The coverage index against the plain rule it speeds up: for every request,
// the variables it visits are exactly those RequestCovers accepts (the polled
// ones among them, for an index of those), in the order of their first unit,
// whatever the stations and areas share.
#include "loop/coverage_index.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

Variable Make(int station, int area, int index, int count)
{
    Variable v;
    v.name = QStringLiteral("v%1_%2_%3").arg(station).arg(area).arg(index);
    v.station = station;
    v.area = area;
    v.index = index;
    v.count = count;
    return v;
}

// Three stations holding the same addresses in the word area and a bit area,
// so that a request of one station finds the others' variables at its
// addresses; one long variable reaches back over the start of later requests.
// Every fifth variable is write-only.
QList<Variable> Plant()
{
    QList<Variable> vars;
    for (int station = 1; station <= 3; ++station) {
        for (int i = 0; i < 40; i += 2)
            vars.append(Make(station, orvex::WordArea, i, 2));
        for (int bit = 0; bit < 48; bit += 3)
            vars.append(Make(station, orvex::CoilArea, bit, 1));
    }
    vars.append(Make(2, orvex::WordArea, 100, 20));
    for (int i = 0; i < vars.size(); i += 5)
        vars[i].polled = false;
    return vars;
}

std::vector<int> Brute(const QList<Variable> &vars, const FrameFacts &request, bool multi,
                       CoverageIndex::Holding holding)
{
    std::vector<int> found;
    for (int i = 0; i < vars.size(); ++i)
        if (RequestCovers(request, vars[i], multi) &&
            (holding == CoverageIndex::Holding::All || vars[i].polled))
            found.push_back(i);
    std::stable_sort(found.begin(), found.end(),
                     [&](int a, int b) { return vars[a].index < vars[b].index; });
    return found;
}

FrameFacts Read(int station, int area, int address, int count)
{
    FrameFacts f;
    f.station = station;
    f.area = area;
    f.address = address;
    f.count = count;
    f.direction = orvex::ReadDirection;
    return f;
}

TEST(CoverageIndex, VisitsExactlyWhatTheRuleCoversForEachStationAndArea)
{
    const QList<Variable> vars = Plant();
    struct Row {
        FrameFacts request;
        size_t expected; // with multi-station mode on
    };
    const Row rows[] = {
        {Read(1, orvex::WordArea, 0, 10), 5},      // words 0..9 of station 1 only
        {Read(2, orvex::WordArea, 1, 2), 2},       // straddles two variables
        {Read(2, orvex::WordArea, 110, 4), 1},     // inside the long variable
        {Read(3, orvex::WordArea, 100, 4), 0},     // the long variable is station 2's
        {Read(3, orvex::CoilArea, 0, 2), 6},       // bits 0..15 in bytes
        {Read(4, orvex::WordArea, 0, 125), 0},     // a station with no variables
        {Read(1, orvex::InputBitArea, 0, 125), 0}, // an area with no variables
    };
    using Holding = CoverageIndex::Holding;
    for (bool multi : {true, false}) {
        for (Holding holding : {Holding::All, Holding::Polled}) {
            const CoverageIndex index(vars, multi, holding);
            for (const Row &r : rows) {
                std::vector<int> visited;
                index.forEachCovered(r.request, [&](int i) { visited.push_back(i); });
                EXPECT_EQ(visited, Brute(vars, r.request, multi, holding))
                    << "station " << r.request.station << " area " << r.request.area << " address "
                    << r.request.address << (multi ? " multi" : " single")
                    << (holding == Holding::All ? " all" : " polled");
                if (multi && holding == Holding::All) {
                    EXPECT_EQ(visited.size(), r.expected)
                        << "station " << r.request.station << " address " << r.request.address;
                }
            }
        }
    }
}

TEST(CoverageIndex, WritesCoverNothing)
{
    const QList<Variable> vars = Plant();
    const CoverageIndex index(vars, true);
    FrameFacts write = Read(1, orvex::WordArea, 0, 10);
    write.direction = orvex::WriteDirection;
    int visited = 0;
    index.forEachCovered(write, [&](int) { ++visited; });
    EXPECT_EQ(visited, 0);
}

} // namespace
