/*
 * Runs snapshots through a cached filter, rebuilt on the first call, after a variablesReplaced
 * signal, or when the snapshot's names differ.
 */
#include "app/followed_filter.h"

#include "app/same_text.h"

FollowedFilter::FollowedFilter(orvex::LineHost &host) : host_(host)
{
    QObject::connect(&host_, &orvex::LineHost::variablesReplaced, &context_,
                     [this] { stale_ = true; });
}

orvex::Snapshot FollowedFilter::filtered(const orvex::Snapshot &live, QVector<bool> *due)
{
    bool same = !stale_ && names_.size() == live.variables.size();
    // Names are compared by position, so a reordered list also rebuilds the filter; the first
    // difference ends the loop.
    for (int i = 0; same && i < live.variables.size(); ++i)
        same = SameText(names_[i], live.variables[i].name);
    if (!same) {
        filter_ = PublishFilter::of(host_.variables());
        names_.clear();
        for (const orvex::VariableSnapshot &v : live.variables)
            names_.append(v.name);
        stale_ = false;
    }
    return filter_.filtered(live, due);
}
