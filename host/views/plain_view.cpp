#include "views/views.h"

#include "model/snapshot.h"
#include "model/snapshot_text.h"
#include "views/view_text.h"

#include <cstdio>

void PlainView::onSnapshot(const orvex::Snapshot &s)
{
    // A refresh comes when no scan could end for a while (the line is down, a
    // station times out): its line says so, with every value's quality.
    if (s.trigger != orvex::Snapshot::Trigger::Final) {
        Say(stdout, PlainScanLine(s));
        return;
    }
    if (s.trigger == orvex::Snapshot::Trigger::Final) {
        for (const QString &line : StatsLines(s) + OfflineLines(s))
            Say(stdout, line);
    }
}

void PlainView::onRequestFinished(const orvex::RequestOutcome &o)
{
    Say(stdout, RequestLine(o));
}

void JsonView::onSnapshot(const orvex::Snapshot &s)
{
    // The last snapshot only carries requests that ended after the last scan.
    if (s.trigger == orvex::Snapshot::Trigger::Final && unshown_.isEmpty())
        return;
    const QByteArray line = SnapshotTextOf(s).line(unshown_);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    unshown_.clear();
}
