#include "plant_lists.h"

#include <cstdint>

namespace orvexbench {

namespace {

// A small generator of its own, so the lists are the same with every standard
// library (the std distributions are not).
class FixedSequence {
public:
    explicit FixedSequence(std::uint32_t seed) : state_(seed) {}
    // A number in [0, bound): the top 24 bits of the state scaled to bound
    // (the low bits of a linear congruential generator are the weak ones).
    int below(int bound)
    {
        state_ = state_ * Multiplier + Increment;
        return int((std::uint64_t(state_ >> DroppedBits) * std::uint64_t(bound)) >> KeptBits);
    }

private:
    // A full-period 32-bit linear congruential generator.
    static constexpr std::uint32_t Multiplier = 1664525u;
    static constexpr std::uint32_t Increment = 1013904223u;
    static constexpr int DroppedBits = 8;
    static constexpr int KeptBits = 24;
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
    constexpr int Station = 1;
    Plant plant{"dense block", false, {}};
    AddRun(plant, WordArea, Station, 0, Floats, FloatWords);
    AddRun(plant, WordArea, Station, Floats * FloatWords, Words, 1);
    AddRun(plant, CoilArea, Station, 0, Coils, 1);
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
    constexpr int Station = 1;
    Plant plant{"sparse plant, 500 variables", false, {}};
    constexpr std::uint32_t Seed = 20240601u;
    FixedSequence random(Seed);
    for (const AreaShare &share : Shares) {
        for (int i = 0; i < share.variables; ++i) {
            const int count = 1 + random.below(share.maxCount);
            plant.variables.push_back(
                PlantVariable{share.area, Station, random.below(share.span - count), count});
        }
    }
    return plant;
}

// Eight identical drives on one line, each with a status and set-point table,
// a second word table further up, coils and inputs.
Plant MultiStationLine()
{
    struct Run {
        int area;
        int firstIndex;
        int variables;
        int count;
    };
    constexpr Run DriveTables[] = {
        {WordArea, 0, 16, 2},    // 16 double-word values
        {WordArea, 32, 8, 1},    // 8 words right after them
        {WordArea, 1000, 10, 1}, // a second table further up
        {1, 0, 24, 1},           // 24 coils
        {0, 0, 16, 1},           // 16 inputs
    };
    constexpr int Stations = 8;
    Plant plant{"8-station line", true, {}};
    for (int station = 1; station <= Stations; ++station) {
        for (const Run &run : DriveTables)
            AddRun(plant, run.area, station, run.firstIndex, run.variables, run.count);
    }
    return plant;
}

} // namespace

std::vector<Plant> RealisticPlants()
{
    return {DenseBlock(), SparsePlant(), MultiStationLine()};
}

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
            host.addressText =
                QStringLiteral("%1.%2").arg(v.index / BitsPerByte).arg(v.index % BitsPerByte);
        else
            host.addressText = QString::number(v.index * WordTextStep);
        vars.append(host);
    }
    return vars;
}

} // namespace orvexbench
