#include "plant_lists.h"

#include <cstdint>

namespace orvexbench {

namespace {

// A small generator of its own, so the lists are the same with every standard
// library (the std distributions are not).
class FixedSequence {
public:
    explicit FixedSequence(std::uint32_t seed) : state_(seed) {}
    // A number in [0, bound).
    int below(int bound)
    {
        state_ = state_ * 1664525u + 1013904223u; // Numerical Recipes LCG
        return int((std::uint64_t(state_ >> 8) * std::uint64_t(bound)) >> 24);
    }

private:
    std::uint32_t state_;
};

void AddRun(Plant &plant, int area, int station, int firstIndex, int variables, int count)
{
    for (int i = 0; i < variables; ++i)
        plant.variables.push_back(PlantVariable{area, station, firstIndex + i * count, count});
}

// 120 floating-point values (two words each), 40 words right after them and
// 64 coils of one machine: the tag table of a single panel.
Plant DenseBlock()
{
    constexpr int Floats = 120;
    constexpr int FloatWords = 2;
    constexpr int Words = 40;
    constexpr int Coils = 64;
    constexpr int CoilArea = 1;
    Plant plant{"dense block", false, {}};
    AddRun(plant, WordArea, 1, 0, Floats, FloatWords);
    AddRun(plant, WordArea, 1, Floats * FloatWords, Words, 1);
    AddRun(plant, CoilArea, 1, 0, Coils, 1);
    return plant;
}

// 500 variables spread at random over the four areas of one PLC: inputs,
// coils and the second input area as single bits or small bit groups over
// 512 bytes of bit memory, words and double words over 10 000 registers.
Plant SparsePlant()
{
    struct AreaShare {
        int area;
        int variables;
        int span;     // bits or words the variables are scattered over
        int maxCount; // each variable is 1 to maxCount bits or words
    };
    constexpr AreaShare Shares[] = {
        {0, 120, 4096, 4},
        {1, 120, 4096, 4},
        {2, 60, 4096, 2},
        {WordArea, 200, 10000, 2},
    };
    Plant plant{"sparse plant, 500 variables", false, {}};
    FixedSequence random(20240601u);
    for (const AreaShare &share : Shares) {
        for (int i = 0; i < share.variables; ++i) {
            const int count = 1 + random.below(share.maxCount);
            plant.variables.push_back(PlantVariable{share.area, 1, random.below(share.span - count), count});
        }
    }
    return plant;
}

// Eight identical drives on one line, each with a status and set-point table,
// a second word table further up, coils and inputs.
Plant MultiStationLine()
{
    constexpr int Stations = 8;
    constexpr int SecondTable = 1000;
    Plant plant{"8-station line", true, {}};
    for (int station = 1; station <= Stations; ++station) {
        AddRun(plant, WordArea, station, 0, 16, 2);
        AddRun(plant, WordArea, station, 32, 8, 1);
        AddRun(plant, WordArea, station, SecondTable, 10, 1);
        AddRun(plant, 1, station, 0, 24, 1);
        AddRun(plant, 0, station, 0, 16, 1);
    }
    return plant;
}

} // namespace

std::vector<Plant> RealisticPlants() { return {DenseBlock(), SparsePlant(), MultiStationLine()}; }

QList<HostVar> ToHostVars(const Plant &plant)
{
    QList<HostVar> vars;
    int number = 0;
    for (const PlantVariable &v : plant.variables) {
        HostVar host;
        host.areaType = quint8(v.area);
        host.station = quint8(v.station);
        host.count = v.count;
        host.name = QStringLiteral("v%1").arg(number++);
        if (IsBitArea(v.area))
            host.addressText = QStringLiteral("%1.%2").arg(v.index / BitsPerByte).arg(v.index % BitsPerByte);
        else
            host.addressText = QString::number(v.index * WordTextStep);
        vars.append(host);
    }
    return vars;
}

} // namespace orvexbench
