// Qt's HTTP and WebSocket servers log a warning for some things a client
// does (an upgrade they cannot place, a malformed frame). A hostile client
// can repeat those as fast as it likes, so the messages of those categories
// are let through a few per minute; the rest are counted and the count is
// said once the minute is over.
#ifndef ORVEX_WEB_LOG_LIMITER_H
#define ORVEX_WEB_LOG_LIMITER_H

#include <QtCore/QString>

#include <cstdint>

namespace web {

// Messages let through per category and window.
constexpr int LoggedPerWindow = 5;
constexpr std::int64_t LogWindowMs = 60000;

// Judges one message: true when it is to be written. *suppressed is set to
// the number held back in the window that just ended (written first, as one
// line), else 0. Pure, so it can be tested without a message handler.
class LogLimiter {
public:
    bool admit(const QString &category, std::int64_t nowMs, int *suppressed);

private:
    struct Window {
        QString category;
        std::int64_t startMs = 0;
        int written = 0;
        int held = 0;
    };
    Window *windowOf(const QString &category);
    Window windows_[4];
    int used_ = 0;
};

// Installs the limit in front of the current message handler (once).
void LimitClientCausedLogging();

} // namespace web

#endif
