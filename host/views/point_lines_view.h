// Quick reads as those who read registers by hand expect them: at each scan
// end one line per point, its device reference in brackets and its value,
//
//   [40001]: 123
//   [30001]: 12.5 degC
//   [40003]: 7 (stale: timeout)
//
// with the quality said wherever the value is not live.
#ifndef ORVEX_HOST_VIEWS_POINT_LINES_VIEW_H
#define ORVEX_HOST_VIEWS_POINT_LINES_VIEW_H

#include "model/sink.h"

#include <QtCore/QStringList>

class PointLinesView final : public SnapshotSink {
public:
    void onSnapshot(const orvex::Snapshot &snapshot) override;
};

// The lines of one snapshot.
QStringList PointLines(const orvex::Snapshot &snapshot);

#endif // ORVEX_HOST_VIEWS_POINT_LINES_VIEW_H
