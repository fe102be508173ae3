/*
 * Thins out the log messages that clients can cause, by category and time window. LimitedHandler
 * sits in front of the earlier message handler and passes fatal messages and other categories
 * straight on. For the rest, admit lets the first LoggedPerWindow of a window through and counts
 * the others. That count is reported only when a later message of the category arrives after the
 * window has ended.
 */
#include "views/web/log_limiter.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMutex>
#include <QtCore/QtGlobal>

#include <cstdio>

namespace web {

namespace {

bool ClientCaused(const char *category)
{
    const QLatin1String c(category ? category : "");
    return c.startsWith(QLatin1String("qt.httpserver")) ||
           c.startsWith(QLatin1String("qt.websockets"));
}

QtMessageHandler previousHandler = nullptr;

// What Qt does without a handler of its own.
void WriteToStandardError(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(QtWarningMsg, context, message)));
    fflush(stderr);
}
QMutex limiterLock;
LogLimiter limiter;
QElapsedTimer clock;

void LimitedHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!ClientCaused(context.category) || type == QtFatalMsg)
        return previousHandler(type, context, message);
    int suppressed = 0;
    bool admitted = false;
    {
        // The lock ends with this block, before the earlier handler is called: a handler that logs
        // something itself would otherwise wait on a mutex its own thread holds.
        QMutexLocker lock(&limiterLock);
        admitted = limiter.admit(QLatin1String(context.category), clock.elapsed(), &suppressed);
    }
    if (suppressed > 0)
        previousHandler(type, context,
                        QStringLiteral("(%1 more like this in the last minute)").arg(suppressed));
    if (admitted)
        previousHandler(type, context, message);
}

} // namespace

LogLimiter::Window *LogLimiter::windowOf(const QString &category)
{
    for (int i = 0; i < used_; ++i) {
        if (windows_[i].category == category)
            return &windows_[i];
    }
    // Few categories qualify; an unknown one takes the last place.
    Window *w = &windows_[used_ < 4 ? used_++ : 3];
    *w = Window{category, 0, 0, 0};
    return w;
}

bool LogLimiter::admit(const QString &category, std::int64_t nowMs, int *suppressed)
{
    *suppressed = 0;
    Window *w = windowOf(category);
    // An unused window starts at its first message, not at zero on the clock.
    if (w->written == 0 && w->held == 0)
        w->startMs = nowMs;
    if (nowMs - w->startMs >= LogWindowMs) {
        *suppressed = w->held;
        *w = Window{category, nowMs, 0, 0};
    }
    if (w->written < LoggedPerWindow) {
        ++w->written;
        return true;
    }
    ++w->held;
    return false;
}

void LimitClientCausedLogging()
{
    QMutexLocker lock(&limiterLock);
    // Installing twice would make LimitedHandler its own previous handler, and it would call
    // itself without end.
    if (previousHandler)
        return;
    // Started before the handler goes in, which reads the elapsed time.
    clock.start();
    previousHandler = qInstallMessageHandler(LimitedHandler);
    if (!previousHandler)
        previousHandler = WriteToStandardError;
}

} // namespace web
