// Which variables a read request covers, found without looking at every
// variable: the variables of each area sorted by their first unit, and the
// longest one, bound the candidates to a short run found by binary search.
// A scan over 100 000 variables then costs what the covered ones cost.
#ifndef ORVEX_HOST_LOOP_COVERAGE_INDEX_H
#define ORVEX_HOST_LOOP_COVERAGE_INDEX_H

#include "loop/exchange_loop.h"
#include "model/variables_file.h"

#include <array>
#include <functional>
#include <vector>

// True when a read request covers part of the variable: same area, the
// station (in multi-station mode), overlapping bit or word ranges. A bit-area
// request counts bytes of 8 bits.
bool RequestCovers(const FrameFacts &request, const Variable &variable, bool multiStation);

class CoverageIndex {
public:
    CoverageIndex(const QList<Variable> &variables, bool multiStation);
    // Calls visit with the index of every variable the request covers, in
    // the order of their first unit.
    void forEachCovered(const FrameFacts &request, const std::function<void(int)> &visit) const;

private:
    struct Entry {
        qint64 first;
        int variable;
    };
    const QList<Variable> &variables_;
    bool multiStation_;
    std::array<std::vector<Entry>, orvex::AreaCount> byArea_;
    std::array<qint64, orvex::AreaCount> longest_{};
};

#endif // ORVEX_HOST_LOOP_COVERAGE_INDEX_H
