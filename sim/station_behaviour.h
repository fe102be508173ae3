// How each station of the paced line answers: after how long, and whether at
// all. A station with no behaviour set answers every request after the line's
// default turnaround.
//
// - dead: never answers and takes nothing, broadcasts included (a device that
//   is switched off or unplugged);
// - late: answers every request, but lateUs after the request's end instead
//   of after its turnaround (a reply that comes after the host gave up);
// - answerEvery N: hears only every Nth request addressed to it (the Nth, the
//   2Nth, ...) and answers those; the others are lost as if garbled;
// - answerShare p: hears each request with probability p, drawn from a
//   generator seeded per station, so a seed replays the same pattern.
// A request a station does not hear has no effect on its memory.
#ifndef ORVEX_SIM_STATION_BEHAVIOUR_H
#define ORVEX_SIM_STATION_BEHAVIOUR_H

#include <QtCore/QtGlobal>

#include <array>
#include <cstdint>
#include <mutex>
#include <random>

namespace orvexsim {

struct StationBehaviour {
    static constexpr std::int64_t DefaultTurnaroundUs = 2000;

    bool dead = false;
    std::int64_t turnaroundUs = -1; // below 0: the line's default turnaround
    std::int64_t lateUs = -1;       // below 0: not late
    int answerEvery = 1;            // 1: every request
    double answerShare = 1.0;       // 1: every request
};

// The behaviours of all stations, consulted once per request by the line's
// thread and changed from any other.
class StationPolicy {
public:
    static constexpr int MaxStation = 247;

    struct Decision {
        bool answer = false;
        std::int64_t delayNs = 0; // from the request's end to the reply's start
    };

    explicit StationPolicy(quint32 seed = 1);

    // Stations outside 1..247 are ignored; behaviour.answerEvery below 1 and
    // shares outside [0, 1] are clamped.
    void set(int station, const StationBehaviour &behaviour);
    StationBehaviour get(int station) const;
    // The turnaround of every station that does not set one of its own.
    void setDefaultTurnaroundUs(std::int64_t us);

    // What station does with the request now in front of it; counts it.
    Decision decide(int station);

private:
    struct Entry {
        bool custom = false;
        StationBehaviour behaviour;
        quint64 heard = 0; // requests addressed to it so far
        std::mt19937 random;
    };

    mutable std::mutex lock_;
    quint32 seed_;
    std::int64_t defaultTurnaroundUs_ = StationBehaviour::DefaultTurnaroundUs;
    std::array<Entry, MaxStation + 1> entries_;
};

} // namespace orvexsim

#endif // ORVEX_SIM_STATION_BEHAVIOUR_H
