// The hand-over of snapshots to a host that is behind: the newest waiting
// one gives way to the next, and what it told of the time since the one
// before (the loop's notices, the latencies of the writes done) is told by
// the one that takes its place.
#include "kit/snapshot_mailbox.h"

#include <gtest/gtest.h>

namespace {

orvex::Snapshot Scan(qint64 n, const QString &notice = {}, double latencyMs = -1)
{
    orvex::Snapshot s;
    s.scans = n;
    if (!notice.isEmpty())
        s.notices.append(notice);
    if (latencyMs >= 0)
        s.writeLatenciesMs.append(latencyMs);
    return s;
}

TEST(SnapshotMailbox, ABehindHostGetsTheLatestWithNothingTheReplacedOnesTold)
{
    orvex::SnapshotMailbox box;
    int posted = 0;
    // 64 wait; each one after that takes the place of the newest waiting.
    for (qint64 n = 1; n <= 64; ++n)
        posted += box.put(Scan(n)) ? 1 : 0;
    EXPECT_EQ(posted, 64);
    EXPECT_FALSE(box.put(Scan(65, QStringLiteral("re-planned"), 12.5)));
    EXPECT_FALSE(box.put(Scan(66, QString(), 20)));
    EXPECT_FALSE(box.put(Scan(67)));
    EXPECT_EQ(box.replaced(), 3u);

    orvex::Snapshot last;
    for (int i = 0; i < 64; ++i)
        last = box.take();
    EXPECT_EQ(last.scans, 67) << "the latest state is the one taken";
    EXPECT_EQ(last.notices, QStringList{QStringLiteral("re-planned")});
    EXPECT_EQ(last.writeLatenciesMs, (QList<double>{12.5, 20}));
}

} // namespace
