// The demo signals of stations 1 and 2.
#include "sim/live_values.h"

#include "sim/rtu_server.h"

#include <cmath>
#include <cstring>

namespace orvexsim {

namespace {

// Derives every demo signal from one tick count, so the values depend only on how often tick() has
// run. tick() raises the count, then calls one method per station, which computes that station's
// values and writes them into its memory on the server. The server is held by reference, so it
// must outlive this object.
constexpr int FirstStation = 1;
constexpr int SecondStation = 2;

// Station 1.
constexpr int CounterWord = 0;
constexpr int RampWord = 1;
constexpr int SineLowWord = 2;
constexpr int SineHighWord = 3;
constexpr int RampStep = 10;
constexpr int RampTop = 1000;
constexpr int RampHalfPeriod = RampTop / RampStep; // ticks from 0 to the top
constexpr double SineAmplitude = 100.0;
constexpr int SinePeriod = 64;
constexpr int ToggleArea = 0;
constexpr int ToggleBits = 8;
constexpr int LightArea = 2;
constexpr int LightBits = 4;

// Station 2.
constexpr int SlowCounterWord = 0;
constexpr int TemperatureWord = 1;
constexpr int SlowCounterDivider = 10;
constexpr double TemperatureMean = 150.0; // tenths of a degree
constexpr double TemperatureSwing = 200.0;
constexpr int TemperaturePeriod = 128;

constexpr double TwoPi = 6.283185307179586;

// The tick is reduced to its place in the period before it becomes a double, so the sine repeats
// exactly and large counts cost no precision. period must be above 0.
double Wave(quint64 tick, int period)
{
    return std::sin(TwoPi * double(tick % quint64(period)) / double(period));
}

} // namespace

LiveValues::LiveValues(RtuServer &server) : server_(server) {}

void LiveValues::tick()
{
    // Counted before the stations are written, so the first call publishes tick 1, not 0.
    ++ticks_;
    if (server_.hasStation(FirstStation))
        tickStation1();
    if (server_.hasStation(SecondStation))
        tickStation2();
}

void LiveValues::tickStation1()
{
    PlcMemory &memory = server_.memory(FirstStation);
    // The phase runs from 0 to 199 and its second half is mirrored: phase 130 gives 200 - 130 =
    // 70, so the ramp word holds 700.
    const quint64 phase = ticks_ % quint64(2 * RampHalfPeriod);
    const quint64 rampStep = phase <= quint64(RampHalfPeriod) ? phase : 2 * RampHalfPeriod - phase;
    const float sine = float(SineAmplitude * Wave(ticks_, SinePeriod));
    quint32 sineBits = 0;
    std::memcpy(&sineBits, &sine, sizeof sineBits);

    // The block is written from word 0, so an index in it is also the word's address.
    std::vector<quint16> words(SineHighWord + 1);
    words[CounterWord] = quint16(ticks_);
    words[RampWord] = quint16(rampStep * RampStep);
    words[SineLowWord] = quint16(sineBits & 0xFFFFU);
    words[SineHighWord] = quint16(sineBits >> 16);
    memory.setWords(CounterWord, words); // the float's halves change together

    for (int k = 0; k < ToggleBits; ++k)
        memory.setBit(ToggleArea, k, ((ticks_ >> k) & 1U) != 0);
    for (int k = 0; k < LightBits; ++k)
        memory.setBit(LightArea, k, ticks_ % LightBits == quint64(k));
}

void LiveValues::tickStation2()
{
    PlcMemory &memory = server_.memory(SecondStation);
    memory.setWord(SlowCounterWord, quint16(ticks_ / SlowCounterDivider));
    // Rounded to the nearest tenth: tick 32 is a quarter period, so 150 + 200 gives 350, and tick
    // 96 gives -50.
    const long tenths =
        std::lround(TemperatureMean + TemperatureSwing * Wave(ticks_, TemperaturePeriod));
    // An int16 on the wire is its two's-complement bit pattern.
    memory.setWord(TemperatureWord, quint16(qint16(tenths)));
}

} // namespace orvexsim
