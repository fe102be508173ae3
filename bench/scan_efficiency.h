// One full scan of a variable list, three ways: as the driver makes it after
// ReCreatReadVarList, as a plain user writes it (one request per variable),
// and the least number of requests that can cover the same variables within
// the maximum block length.
#ifndef ORVEX_BENCH_SCAN_EFFICIENCY_H
#define ORVEX_BENCH_SCAN_EFFICIENCY_H

#include "plant_lists.h"

#include <string>
#include <vector>

namespace orvexbench {

struct WireExchange {
    int requestBytes = 0;
    int replyBytes = 0;
};

struct ScanFigures {
    std::vector<WireExchange> exchanges;
    bool coversAll = true; // every variable lies inside a request of its station and area
    std::string error;     // set when the scan could not be run through

    int requests() const { return int(exchanges.size()); }
    long long wireBytes() const;
    double wireSeconds(int baud) const;
};

// The driver's scan: the exchanges the scheduler hands out for one turn of
// the cyclic read list, each answered with a well-formed reply.
ScanFigures DriverScan(const Plant &plant, int maxBlockLength);

// One request per variable, sized exactly to the variable.
ScanFigures PerVariableScan(const Plant &plant);

// The lower bound: per (station, area), an optimal greedy cover of the sorted
// variable intervals by windows of at most maxBlockLength words, or bytes of
// bits starting on a byte boundary (the driver's request form).
ScanFigures LowerBoundScan(const Plant &plant, int maxBlockLength);

// The least wire time at baud over the ways of splitting the sorted variables
// of each (station, area) into runs, each read by one request within the
// maximum block length (dynamic programming over the runs). Fewer requests are not always faster: a
// request that reads a long gap along may take longer than two requests around it.
ScanFigures LeastWireTimeScan(const Plant &plant, int maxBlockLength, int baud);

} // namespace orvexbench

#endif // ORVEX_BENCH_SCAN_EFFICIENCY_H
