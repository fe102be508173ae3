// Per-station answering rules of the paced line.
#include "sim/station_behaviour.h"

#include <algorithm>

namespace orvexsim {

namespace {

constexpr std::int64_t NsPerUs = 1000;
// The largest draw, 4294967295, still gives less than 1, so a share of 1.0 accepts every draw and
// 0.0 accepts none.
constexpr double UnitScale = 4294967296.0; // 2^32: maps a 32-bit draw into [0, 1)

bool InRange(int station)
{
    return station >= 1 && station <= StationPolicy::MaxStation;
}

} // namespace

StationPolicy::StationPolicy(quint32 seed) : seed_(seed)
{
    // Adding the id gives each station its own repeatable sequence; entry 0 is seeded too, but
    // InRange() keeps it unused.
    for (size_t id = 0; id < entries_.size(); ++id)
        entries_[id].random.seed(seed_ + quint32(id));
}

void StationPolicy::set(int station, const StationBehaviour &behaviour)
{
    if (!InRange(station))
        return;
    std::lock_guard<std::mutex> guard(lock_);
    Entry &entry = entries_[size_t(station)];
    entry.custom = true;
    entry.behaviour = behaviour;
    entry.behaviour.answerEvery = std::max(behaviour.answerEvery, 1);
    entry.behaviour.answerShare = std::clamp(behaviour.answerShare, 0.0, 1.0);
    // A new pattern starts from its beginning.
    entry.heard = 0;
    // Seeding as the constructor does makes the same behaviour, set again, replay the same draws.
    entry.random.seed(seed_ + quint32(station));
}

StationBehaviour StationPolicy::get(int station) const
{
    std::lock_guard<std::mutex> guard(lock_);
    StationBehaviour behaviour;
    if (InRange(station) && entries_[size_t(station)].custom)
        behaviour = entries_[size_t(station)].behaviour;
    // The caller gets the turnaround in force, not the negative marker; passing this result back
    // to set() would pin that value against later changes of the default.
    if (behaviour.turnaroundUs < 0)
        behaviour.turnaroundUs = defaultTurnaroundUs_;
    return behaviour;
}

void StationPolicy::setDefaultTurnaroundUs(std::int64_t us)
{
    std::lock_guard<std::mutex> guard(lock_);
    defaultTurnaroundUs_ = std::max<std::int64_t>(us, 0);
}

StationPolicy::Decision StationPolicy::decide(int station)
{
    Decision decision;
    if (!InRange(station))
        return decision;
    std::lock_guard<std::mutex> guard(lock_);
    Entry &entry = entries_[size_t(station)];
    if (!entry.custom) {
        decision.answer = true;
        decision.delayNs = defaultTurnaroundUs_ * NsPerUs;
        return decision;
    }
    const StationBehaviour &b = entry.behaviour;
    ++entry.heard;
    // Always draw, so that a seed gives the same sequence whatever the share.
    const bool drawn = double(entry.random()) / UnitScale < b.answerShare;
    // With answerEvery 3 the counter passes at requests 3, 6 and 9; a failed draw loses that
    // request too, without shifting the count.
    decision.answer = !b.dead && entry.heard % quint64(b.answerEvery) == 0 && drawn;
    const std::int64_t turnaroundUs = b.turnaroundUs >= 0 ? b.turnaroundUs : defaultTurnaroundUs_;
    // lateUs replaces the turnaround and is not added to it: 5000 with a turnaround of 2000 gives
    // 5,000,000 ns.
    decision.delayNs = (b.lateUs >= 0 ? b.lateUs : turnaroundUs) * NsPerUs;
    return decision;
}

} // namespace orvexsim
