// Links against the installed line kit: loads the installed driver, declares
// variables and asks for the plan, through <orvex/line.h> alone.
#include <orvex/line.h>

#include <QtCore/QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: line_consumer LIBORVEX\n");
        return 2;
    }
    orvex::LineHost host;
    orvex::DriverSettings driver;
    driver.library = QString::fromLocal8Bit(argv[1]);
    QString error;
    const bool loaded =
        host.loadDriver(driver, &error) &&
        host.declareVariables({{QStringLiteral("speed"), orvex::WordArea, QStringLiteral("20"), 2}},
                              &error);
    const QStringList plan = loaded ? host.plan(19200) : QStringList();
    const bool ok = loaded && host.variables().size() == 1 && !plan.isEmpty() &&
                    plan.first().contains(QLatin1String("1 request"));
    std::printf("%s %s\n", ok ? "line consumer ok" : "line consumer FAILED", qPrintable(error));
    return ok ? 0 : 1;
}
