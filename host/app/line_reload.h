// A reload of the line file while the line runs (SIGHUP, systemctl reload,
// POST /api/reload): the file read and judged again, then the variables
// replaced at the loop's next scan boundary and the line reopened when its
// options changed; options that only a restart applies are named and left
// as they run. A file that fails its checks is refused whole, with the
// reason logged and the running configuration kept.
#ifndef ORVEX_HOST_APP_LINE_RELOAD_H
#define ORVEX_HOST_APP_LINE_RELOAD_H

#include "app/options.h"
#include "app/reload_changes.h"
#include "app/service_notify.h"

#include <orvex/line.h>

#include <functional>

class LineReload {
public:
    // takeVariables: the session's own load, which replaces the variables
    // while the loop runs. options: the session's, updated by each reload.
    using TakeVariables = std::function<bool(const Options &, QString *error)>;
    LineReload(orvex::LineHost &host, ServiceNotifier &notifier, Options &options,
               TakeVariables takeVariables)
        : host_(host), notifier_(notifier), options_(options), take_(std::move(takeVariables))
    {
    }
    // Once the options are final, before the loop starts: what runs now,
    // and the kit's word when it takes new variables.
    void watch();
    // true with what the reload does; false with why it was refused. Said
    // on standard error either way, and to the service manager.
    bool reload(QString *message);

private:
    bool apply(QString *message);

    orvex::LineHost &host_;
    ServiceNotifier &notifier_;
    Options &options_;
    TakeVariables take_;
    OptionMap running_;
};

#endif // ORVEX_HOST_APP_LINE_RELOAD_H
