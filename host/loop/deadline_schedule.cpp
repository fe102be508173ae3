/*
 * Picks the next block among the scan classes and moves a class on when its block is concluded.
 * Choosing changes no state: a caller asks for a block, reads it, then reports it with the time,
 * and only that report advances the cursor. The last block of a round sets the class's next
 * release and progress figures.
 */
#include "loop/deadline_schedule.h"

#include <limits>

namespace {
constexpr qint64 Never = std::numeric_limits<qint64>::max();
} // namespace

DeadlineSchedule::DeadlineSchedule(QList<ClassTiming> classes, qint64 startUs)
{
    for (ClassTiming &t : classes) {
        State s;
        s.timing = std::move(t);
        s.releaseUs = startUs;
        s.lastEndUs = startUs;
        states_.append(s);
    }
}

qint64 DeadlineSchedule::deadlineUs(const State &s) const
{
    return s.timing.periodUs > 0 ? s.releaseUs + s.timing.periodUs : Never;
}

qint64 DeadlineSchedule::remainingUs(const State &s) const
{
    qint64 sum = 0;
    for (int i = s.cursor; i < s.timing.blockUs.size(); ++i)
        sum += s.timing.blockUs[i];
    return sum;
}

bool DeadlineSchedule::pending(const State &s, qint64 nowUs) const
{
    return s.releaseUs <= nowUs && s.cursor < s.timing.blockUs.size();
}

// Reading the class's next block now would keep a class due earlier
// waiting on its release, and waiting for that class costs this one nothing.
bool DeadlineSchedule::heldBack(int cls, qint64 nowUs) const
{
    const State &s = states_[cls];
    if (s.timing.periodUs == 0)
        return false;
    // Example: at 0 this class has one block of 10 left and deadline 100; another is released at 5
    // with deadline 25 and 4 of work. The block would end at 10, past that release, and 5 + 4 + 10
    // is within 100, so it is held back.
    const qint64 endUs = nowUs + s.timing.blockUs[s.cursor];
    for (int u = 0; u < states_.size(); ++u) {
        const State &o = states_[u];
        if (u == cls || o.timing.periodUs == 0 || o.releaseUs <= nowUs || o.releaseUs >= endUs)
            continue;
        if (deadlineUs(o) < deadlineUs(s) &&
            o.releaseUs + remainingUs(o) + remainingUs(s) <= deadlineUs(s))
            return true;
    }
    return false;
}

BlockPick DeadlineSchedule::next(qint64 nowUs) const
{
    BlockPick best;
    qint64 bestDeadline = Never;
    for (int c = 0; c < states_.size(); ++c) {
        const State &s = states_[c];
        // The pending test must come first, since heldBack reads the block at the cursor.
        if (!pending(s, nowUs) || heldBack(c, nowUs))
            continue;
        const qint64 d = deadlineUs(s);
        // On equal deadlines the lower class index wins. A class without a period has deadline
        // Never, so it is taken only when no periodic class qualifies.
        if (!best.valid() || d < bestDeadline) {
            best = BlockPick{c, s.cursor};
            bestDeadline = d;
        }
    }
    return best;
}

void DeadlineSchedule::endRound(State &s, qint64 nowUs)
{
    ++s.progress.rounds;
    // The first round has no earlier round end to measure from, only the start time.
    if (s.progress.rounds > 1)
        s.progress.lastAchievedUs = nowUs - s.lastEndUs;
    // Lateness is judged against the current release, so this must precede the update of releaseUs
    // below.
    if (nowUs > deadlineUs(s))
        ++s.progress.late;
    s.lastEndUs = nowUs;
    s.cursor = 0;
    // With release 0 and period 100, a round ending at 80 is next released at 100, one ending at
    // 130 at 130.
    s.releaseUs = s.timing.periodUs > 0 ? qMax(s.releaseUs + s.timing.periodUs, nowUs) : nowUs;
}

bool DeadlineSchedule::concluded(const BlockPick &pick, qint64 nowUs)
{
    if (pick.cls < 0 || pick.cls >= states_.size())
        return false;
    State &s = states_[pick.cls];
    // A pick that no longer matches the cursor, such as one reported twice, changes nothing.
    if (pick.block != s.cursor)
        return false;
    ++s.cursor;
    if (s.cursor < s.timing.blockUs.size())
        return false;
    endRound(s, nowUs);
    return true;
}

void DeadlineSchedule::setRound(int cls, QList<qint64> blockUs)
{
    State &s = states_[cls];
    s.timing.blockUs = std::move(blockUs);
    s.cursor = 0;
}
