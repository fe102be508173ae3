// The wire-time planner's inputs and outputs: the variables to poll, what
// each station allows in one read, what a request costs on the line, and the
// blocks of a plan in the driver's request form.
#ifndef ORVEX_PLANNER_PLAN_TYPES_H
#define ORVEX_PLANNER_PLAN_TYPES_H

#include <orvex/orvex.h>

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace orvex {
namespace planner {

// Modbus Application Protocol V1.1b3, 6.1-6.4: one read of coils or discrete
// inputs carries at most 2000 bits, one read of registers at most 125.
// A station's address map may allow less; the caller passes its figures in.
constexpr int ModbusMaxReadBits = 2000;
constexpr int ModbusMaxReadRegisters = 125;
// Modbus addresses are 16 bits: a table has 65 536 bits or registers.
constexpr int ModbusTableUnits = 65536;
// Stations a master addresses with a reply expected (0 is broadcast).
constexpr int FirstStation = 1;
constexpr int LastStation = 247;
// maxGap of this value: gaps of any size may be read along.
constexpr int AnyGap = -1;

// One variable to poll: bits of a bit area or words of the word area.
struct PlannedVariable {
    QString name;
    int station = FirstStation;
    int area = WordArea;
    int start = 0;  // bit index in a bit area, word index in the word area
    int length = 1; // bits, or words
};

// A block of a plan may not join a variable that ends at or before position
// and one that starts at or after it (a place the station refused to read
// across). Where a variable straddles the position it has no effect.
struct CutPoint {
    int area = WordArea;
    int position = 0; // bit or word index
};

struct StationLimits {
    int blockLimit = ModbusMaxReadRegisters; // registers, or bytes of 8 bits, per read
    int maxReadRegisters = ModbusMaxReadRegisters;
    int maxReadBits = ModbusMaxReadBits;
    // Longest run of unread units one block may read along: registers in the
    // word area, whole bytes that hold no variable's bit in a bit area (a hole
    // inside a byte is read by any request of that byte, so it never counts).
    int maxGap = AnyGap;
    bool noGaps = false;
    QList<CutPoint> cuts;

    // The most one request of the area may count, in the request form's
    // units: words, or bytes of bits. At least 1.
    int countLimit(int area) const;
    bool allowsGap(int gapUnits) const;
};

struct PlanLimits {
    StationLimits defaults;
    QHash<int, StationLimits> stations; // stations that differ from the defaults

    const StationLimits &of(int station) const;
    // The station's own limits, made from the defaults on first use.
    StationLimits &edit(int station);
};

// What one exchange costs on the line. Characters are a start bit, 8 data
// bits, a parity bit when there is one and 1 or 2 stop bits.
struct CostModel {
    static constexpr qint64 DefaultTurnaroundUs = 5000;
    // Bounds that keep a whole table's price within 64 bits: no station is
    // waited on for longer than a second, and no serial line runs faster.
    static constexpr qint64 MaxTurnaroundUs = 1000000;
    static constexpr int MaxBaud = 10000000;

    int baud = 9600;
    bool parity = true;
    int stopBits = 1;
    Framing framing = CrcFraming;
    qint64 turnaroundEstimateUs = DefaultTurnaroundUs;
    QHash<int, qint64> measuredTurnaroundUs; // station -> mean response time

    int bitsPerCharacter() const;
    // The measured mean where there is one, else the estimate; within
    // 0..MaxTurnaroundUs.
    qint64 turnaroundUs(int station) const;
    // An empty text, or why the model cannot price anything.
    QString problem() const;
};

// One read request in the driver's request form: a bit block starts on a
// byte boundary and counts bytes of 8 bits, a word block counts words.
struct Block {
    int station = FirstStation;
    int area = WordArea;
    int address = 0;      // first bit index (a multiple of 8), or first word index
    int count = 0;        // bytes of bits, or words
    QList<int> variables; // indices of the planned variables it covers, ascending

    // The bits or words read, [firstUnit, endUnit), within the table.
    int firstUnit() const;
    int endUnit() const;
    bool operator==(const Block &other) const;
};

struct Plan {
    QList<Block> blocks;
    QStringList problems; // one line per variable left out, saying why
};

struct PlanFigures {
    int requests = 0;
    qint64 wireBytes = 0;
    double wireTimeUs = 0;
};

} // namespace planner
} // namespace orvex

#endif // ORVEX_PLANNER_PLAN_TYPES_H
