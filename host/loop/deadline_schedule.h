// Which block to read next so that every scan class keeps its period: the
// earliest deadline first, on the blocks of the rounds that are due.
//
// A class's round is released at the start of its period and due at its
// end (the next release); a class without a period is released again as
// soon as a round ends and is never due, so it takes the time the others
// leave. Exchanges cannot be cut short, so a block of a class due later is
// held back when it would still be on the wire when a class due earlier is
// released, as long as it still meets its own deadline after that class's
// round; the blocks of the class without a period are never held back, so
// that it is never starved.
//
// A round that ends late does not make the next one hurry: the next release
// is one period after this one's, or the end of this round if that is
// later. Plain logic on given times, so that it can be tested on a fake
// clock.
#ifndef ORVEX_HOST_LOOP_DEADLINE_SCHEDULE_H
#define ORVEX_HOST_LOOP_DEADLINE_SCHEDULE_H

#include <QtCore/QList>

struct ClassTiming {
    qint64 periodUs = 0;   // 0: no period, as fast as the wire
    QList<qint64> blockUs; // the wire time of each block of a round, in reading order
};

struct BlockPick {
    int cls = -1;
    int block = -1;
    bool valid() const { return cls >= 0; }
    bool operator==(const BlockPick &o) const { return cls == o.cls && block == o.block; }
};

struct ClassProgress {
    qint64 rounds = 0;
    qint64 late = 0;           // rounds that ended after their deadline
    qint64 lastAchievedUs = 0; // end of the last round to the end of the one before; 0: not yet
};

class DeadlineSchedule {
public:
    DeadlineSchedule(QList<ClassTiming> classes, qint64 startUs);

    // The block to read at nowUs; none when nothing is due (or all that is
    // due is held back for a class about to be released).
    BlockPick next(qint64 nowUs) const;
    // The block was read or given up at nowUs; true when that ended its
    // class's round.
    bool concluded(const BlockPick &pick, qint64 nowUs);
    // The blocks of the class's next round, between two rounds (a plan that
    // changed). A round of no block is never due.
    void setRound(int cls, QList<qint64> blockUs);

    // A period changed (the line's load measured anew): the current round
    // keeps its release and is due one new period after it.
    void setPeriod(int cls, qint64 periodUs) { states_[cls].timing.periodUs = periodUs; }

    int classes() const { return int(states_.size()); }
    const ClassProgress &progress(int cls) const { return states_[cls].progress; }
    qint64 periodUs(int cls) const { return states_[cls].timing.periodUs; }
    // When the class's current or next round is released.
    qint64 releaseUs(int cls) const { return states_[cls].releaseUs; }

private:
    struct State {
        ClassTiming timing;
        qint64 releaseUs = 0;
        int cursor = 0; // next block of the round
        qint64 lastEndUs = -1;
        ClassProgress progress;
    };
    qint64 deadlineUs(const State &s) const;
    qint64 remainingUs(const State &s) const;
    bool pending(const State &s, qint64 nowUs) const;
    bool heldBack(int cls, qint64 nowUs) const;
    void endRound(State &s, qint64 nowUs);

    QList<State> states_;
};

#endif // ORVEX_HOST_LOOP_DEADLINE_SCHEDULE_H
