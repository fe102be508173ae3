// The publishing rules of the host's variables, followed through reloads: a
// publisher's filter made anew when the list of variables changes (the
// snapshot shows other names) or when the host says the variables were
// replaced (a reload may change only the rules, which no snapshot shows).
#ifndef ORVEX_HOST_APP_FOLLOWED_FILTER_H
#define ORVEX_HOST_APP_FOLLOWED_FILTER_H

#include "model/publish_rule.h"

#include <orvex/line.h>

#include <QtCore/QObject>
#include <QtCore/QStringList>

class FollowedFilter {
public:
    explicit FollowedFilter(orvex::LineHost &host);

    // As PublishFilter::filtered(), under the rules of the snapshot's list.
    orvex::Snapshot filtered(const orvex::Snapshot &live, QVector<bool> *due);

private:
    orvex::LineHost &host_;
    QObject context_; // ends the host's signal to this filter with it
    PublishFilter filter_;
    QStringList names_; // the variables the filter was made for
    bool stale_ = true;
};

#endif // ORVEX_HOST_APP_FOLLOWED_FILTER_H
