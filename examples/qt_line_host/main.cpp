// The same job as minimal_host through the line kit: the kit keeps the RTU
// timing, the loop thread, scans and request outcomes. Usage: qt_line_host DEVICE
#include <orvex/line.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    orvex::LineHost host;
    QString error;
    if (!host.loadDriver(orvex::DriverSettings{}, &error) ||
        !host.declareVariables({{QStringLiteral("words"), orvex::WordArea, QStringLiteral("0"), 4},
                                {QStringLiteral("setpoint"), orvex::WordArea, QStringLiteral("20"),
                                 1, 1, QStringLiteral("int16")}},
                               &error) ||
        !host.openLine(orvex::LineSettings::serial(QString::fromLocal8Bit(argv[1]), 115200),
                       &error) ||
        !host.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    int status = 1;
    quint64 writeId = 0;
    QObject::connect(&host, &orvex::LineHost::snapshotReady, [&](const orvex::Snapshot &s) {
        if (s.scans >= 1 && writeId == 0) { // the first scan is in: show it, then write
            std::printf("words 0-3: %s\n", qPrintable(s.variables[0].valueText));
            writeId = host.write(QStringLiteral("setpoint"), QStringLiteral("1234"));
        }
    });
    QObject::connect(&host, &orvex::LineHost::requestFinished, [&](const orvex::RequestOutcome &o) {
        std::printf("%s %s: %s\n", o.kind == orvex::RequestKind::Write ? "write" : "read-once",
                    qPrintable(o.variable), qPrintable(o.text));
        if (o.id == writeId && o.ok())
            host.readOnce(QStringLiteral("setpoint"));
        else {
            status = o.ok() && o.valueText == QLatin1String("1234") ? 0 : 1;
            host.stop();
        }
    });
    QObject::connect(&host, &orvex::LineHost::stopped, &app, [&] { app.exit(status); });
    QTimer::singleShot(10000, &host, &orvex::LineHost::stop); // never hang a test run
    return app.exec();
}
