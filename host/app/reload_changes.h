// What reading the line file again changes, told from the options before
// and after by long name: the variables are always taken anew (their file
// may have changed under the same name), the line's own options reopen the
// line once, and any other option changed waits for a restart, said by name.
#ifndef ORVEX_HOST_APP_RELOAD_CHANGES_H
#define ORVEX_HOST_APP_RELOAD_CHANGES_H

#include <QtCore/QMap>
#include <QtCore/QStringList>

using OptionMap = QMap<QString, QStringList>;

struct ReloadChanges {
    bool line = false;       // a line option changed: the line is reopened with them
    QStringList restartOnly; // options changed that only a restart applies
};

ReloadChanges CompareForReload(const OptionMap &before, const OptionMap &after);

// The options as they run after the reload: after's, but those of
// restartOnly as before (so the next reload still tells them).
OptionMap RunningAfterReload(const OptionMap &before, const OptionMap &after,
                             const ReloadChanges &changes);

#endif // ORVEX_HOST_APP_RELOAD_CHANGES_H
