// Which variables a read request covers, found without looking at every
// variable: the variables of each station and area sorted by their first
// unit, and the longest one, bound the candidates to a short run found by
// binary search. A reply then touches its own station's variables only, and a
// scan over 100 000 variables on 247 stations costs what the covered ones
// cost, not what the same addresses of every other station would.
#ifndef ORVEX_HOST_LOOP_COVERAGE_INDEX_H
#define ORVEX_HOST_LOOP_COVERAGE_INDEX_H

#include "loop/exchange_loop.h"
#include "model/variables_file.h"

#include <unordered_map>
#include <vector>

// True when a read request covers part of the variable: same area, the
// station (in multi-station mode), overlapping bit or word ranges. A bit-area
// request counts bytes of 8 bits.
bool RequestCovers(const FrameFacts &request, const Variable &variable, bool multiStation);

class CoverageIndex {
public:
    // Which variables the index holds: all of them, or those polled only
    // (a read is news of those alone, so the variables' states need no
    // other).
    enum class Holding { All, Polled };
    CoverageIndex(const QList<Variable> &variables, bool multiStation,
                  Holding holding = Holding::All);
    // Units of a variable's extent in one count of a request: bit areas are
    // read by bytes of 8.
    static qint64 UnitsPerCount(int area);
    // Calls visit with the index of every variable the request covers, in
    // the order of their first unit. Called for every reply, so the visit is
    // a template (no call through a function object) and each entry carries
    // its variable's extent (no look at the variable itself).
    template <typename Visit> void forEachCovered(const FrameFacts &request, Visit &&visit) const
    {
        const Run *run = runOf(request);
        if (!run)
            return;
        const qint64 first = request.address;
        const qint64 end = first + qint64(request.count) * UnitsPerCount(request.area);
        // A variable starting before first - longest ends before first.
        for (auto it = lowerBound(*run, first - run->longest);
             it != run->entries.end() && it->first < end; ++it) {
            if (first < it->end)
                visit(it->variable);
        }
    }

private:
    struct Entry {
        qint64 first;
        qint64 end; // one past its last unit
        int variable;
    };
    // One station's variables of one area, by first unit.
    struct Run {
        std::vector<Entry> entries;
        qint64 longest = 0;
    };
    // In single-station mode every variable is the one station's: the key
    // ignores the station number then.
    qint64 keyOf(int station, int area) const;
    // The run a read request of this station and area would cover, or null.
    const Run *runOf(const FrameFacts &request) const;
    static std::vector<Entry>::const_iterator lowerBound(const Run &run, qint64 first);

    bool multiStation_;
    std::unordered_map<qint64, Run> runs_;
};

#endif // ORVEX_HOST_LOOP_COVERAGE_INDEX_H
