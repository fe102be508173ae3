// When a scan ends: once every block of the cyclic read list has been
// answered or given up once since the last scan end. A retried block has not
// concluded yet; a block given up has (the scan goes on without its values).
//
// Cyclic blocks are the read exchanges that are not the host's one-shot
// reads, known by the host key the host gave those. The set of blocks is
// learnt during the first circle. When the number of blocks is known (the
// driver gives it on declaring the list in multi-station mode) the set is
// complete once that many have concluded; otherwise when a block concludes a
// second time, which ends the first scan just before that exchange. From
// then on a scan ends at the exchange that concludes its last block. When a
// block outside the set shows up (the list was declared anew), or reset() is
// called at a re-declaration, the set is learnt again.
#ifndef ORVEX_HOST_LOOP_SCAN_TRACKER_H
#define ORVEX_HOST_LOOP_SCAN_TRACKER_H

#include "loop/exchange_loop.h"

#include <QtCore/QSet>

class ScanTracker {
public:
    explicit ScanTracker(qint32 oneShotReadKey) : oneShotKey_(oneShotReadKey) {}

    // After an exchange: how many scans it ended (0, 1, or 2 for a list of
    // one block whose first circle closes on this exchange).
    int afterExchange(const ExchangeRecord &record);
    // The cyclic list was declared anew: learn its blocks again.
    void reset();
    // The list holds this many blocks (0: not known); until reset().
    void expectBlocks(int blocks) { expected_ = blocks; }
    // Blocks of the list as far as known (all of them once a scan has ended).
    int knownBlocks() const { return int(known_ ? blocks_.size() : concluded_.size()); }

private:
    static quint64 BlockKey(const FrameFacts &f);

    qint32 oneShotKey_;
    bool known_ = false;
    int expected_ = 0;
    QSet<quint64> blocks_;
    QSet<quint64> concluded_;
};

#endif // ORVEX_HOST_LOOP_SCAN_TRACKER_H
