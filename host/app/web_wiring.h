// The web view in a run of orvex-host (--http): started before the line
// opens, fed every snapshot and exchange, its writes and one-shot reads put
// through the line kit's request queue with the checks of --write.
#ifndef ORVEX_HOST_APP_WEB_WIRING_H
#define ORVEX_HOST_APP_WEB_WIRING_H

#include "app/options.h"

#include <orvex/line.h>

#include <functional>
#include <memory>

// What a run keeps of the web view while it lasts; dropped before the LineHost.
class WebSession {
public:
    virtual ~WebSession() = default;
    // More series for /metrics, from the publishers of the run.
    virtual void setExtraMetrics(std::function<QString()> extra) = 0;
};

// Without --http: true, and *session stays empty. Otherwise listens, prints
// the address to open (with the token when one is needed) on standard error,
// hands the view the plan and connects it to host; false with the reason
// when it cannot listen. Call before host.start(): the plan is a dry run.
bool StartWebView(const Options &options, orvex::LineHost &host,
                  std::unique_ptr<WebSession> *session, QString *error);

// POST /api/reload of the session's view (with its token): reload's answer.
void ServeReload(WebSession *session, std::function<bool(QString *message)> reload);

#endif // ORVEX_HOST_APP_WEB_WIRING_H
