// Writes the host gave up while they sat in the driver's write queue: the
// line failed with them there, and their requesters were told so at once.
// The driver has no call to take a queued write back, so it hands each of
// their frames out again once the line is open. Each is then ended inside
// the host (see FrameWithdrawal) and never reaches the device: a write that
// came a minute late would set a value nobody asked for any more.
//
// An entry holds its place until the last of its frames has come out, so
// that no later write to that place is handed to the driver meanwhile: the
// driver would fold it into the withdrawn one, and the place's writes would
// no longer be one at a time. Entries name places, not variables, so that
// they hold across runs on one driver, whose variables may differ.
#ifndef ORVEX_HOST_LOOP_WITHDRAWN_WRITES_H
#define ORVEX_HOST_LOOP_WITHDRAWN_WRITES_H

#include "loop/exchange_loop.h"
#include "model/variables_file.h"

#include <QtCore/QList>

class WithdrawnWrites final : public FrameWithdrawal {
public:
    // A write to the variable's place with `unitsLeft` units (bits or
    // words) not yet confirmed, and the keys its frames carry.
    void add(qint32 hostKey, qint32 hostSubKey, const Variable &variable, qint64 unitsLeft);
    bool withdrawn(const FrameFacts &frame) const override;
    void ended(const FrameFacts &frame) override;
    // The driver purged its queue after a give-up (every station's, or one
    // station's): the entries it dropped will never come out.
    void purged(bool everyStation, qint32 station);
    // A withdrawn write to the variable's place is still at the driver.
    bool holds(const Variable &variable) const;
    bool empty() const { return entries_.isEmpty(); }

private:
    struct Entry {
        qint32 hostKey;
        qint32 hostSubKey;
        qint32 station;
        qint32 area;
        qint32 index;
        qint32 units; // of the place
        qint64 unitsLeft;
    };
    int find(const FrameFacts &frame) const;

    QList<Entry> entries_;
};

#endif // ORVEX_HOST_LOOP_WITHDRAWN_WRITES_H
