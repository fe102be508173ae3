// The one Qt application object of a benchmark program, made on first use:
// the programs that drive orvex-host, the broker or the web view need an
// event loop, and Google Benchmark owns main().
#ifndef ORVEX_BENCH_BENCH_APPLICATION_H
#define ORVEX_BENCH_BENCH_APPLICATION_H

#include <QtCore/QCoreApplication>

namespace orvexbench {

inline QCoreApplication &App()
{
    static int argc = 1;
    static char name[] = "orvex-bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

} // namespace orvexbench

#endif // ORVEX_BENCH_BENCH_APPLICATION_H
