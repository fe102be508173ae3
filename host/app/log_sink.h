// The scan log: one line per scan to --log FILE, CSV or JSON lines (see
// publish/scan_log.h), fed from the same JSON object as the --json view.
// With --log-on-change the values logged are those the variables'
// publishing rules let out, and a scan that changed none of them (nor
// their quality), let none out for its maximum interval and finished no
// request writes no line.
#ifndef ORVEX_HOST_APP_LOG_SINK_H
#define ORVEX_HOST_APP_LOG_SINK_H

#include "app/followed_filter.h"
#include "model/sink.h"
#include "publish/scan_log.h"

// A variable's place on its device for its log column's heading, "holding
// 5, 40006"; empty when it has none.
QString LogPlace(const orvex::DevicePlace &place);

class LogSink final : public SnapshotSink {
public:
    explicit LogSink(orvex::LineHost &host) : filter_(host) {}
    // columns: the variable names, in the order declared.
    bool open(const ScanLogOptions &options, const QStringList &columns, QString *error);

    void onSnapshot(const orvex::Snapshot &snapshot) override;
    void onRequestFinished(const orvex::RequestOutcome &outcome) override
    {
        unlogged_.append(outcome);
    }

private:
    // A CSV log's columns follow the variables: a reload that changes them
    // starts a new file (the old one rotated), as a restart would. A JSON
    // lines log has none to follow.
    void followColumns(const orvex::Snapshot &snapshot);
    bool sameVariables(const orvex::Snapshot &snapshot) const;
    // --log-on-change: whether the published snapshot holds news since the
    // line logged last (due: the variables whose maximum interval passed).
    bool news(const orvex::Snapshot &published, const QVector<bool> &due) const;
    void remember(const orvex::Snapshot &logged);

    struct Logged {
        QString name;
        QString valueText;
        orvex::Quality quality;
    };

    ScanLog log_;
    ScanLogOptions options_;
    QStringList columns_;
    QList<orvex::RequestOutcome> unlogged_; // go with the next line, as in --json
    qint64 loggedScans_ = 0;
    bool failing_ = false;
    FollowedFilter filter_;
    QList<Logged> logged_; // what the last line said of each variable
    struct Followed {
        QString name;
        orvex::DevicePlace device;
    };
    QList<Followed> followed_; // the variables the columns were last made of
};

#endif // ORVEX_HOST_APP_LOG_SINK_H
