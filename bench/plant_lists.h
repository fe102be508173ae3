// Three variable lists of the kind a host declares: a dense block of tags, a
// sparse plant of 500 variables scattered over all four areas, and a line of
// eight stations. They are fixed (a private generator with a fixed seed), so
// every run measures the same lists.
#ifndef ORVEX_BENCH_PLANT_LISTS_H
#define ORVEX_BENCH_PLANT_LISTS_H

#include "driver_terms.h"

#include <orvex.h>

#include <string>
#include <vector>

namespace orvexbench {

struct PlantVariable {
    int area = WordArea; // 0, 1, 2 bit areas; 3 word area
    int station = 1;
    int index = 0; // bit index in a bit area, word index in the word area
    int count = 1; // bits in a bit area, words in the word area
};

struct Plant {
    std::string name;
    bool multiStation = false;
    std::vector<PlantVariable> variables;
};

std::vector<Plant> RealisticPlants();

// The host's descriptors for the driver: address texts as a host writes them.
QList<HostVar> ToHostVars(const Plant &plant);

} // namespace orvexbench

#endif // ORVEX_BENCH_PLANT_LISTS_H
