#include "app/point_options.h"

#include "app/options.h"

void AddPointOptions(QCommandLineParser &p)
{
    p.addOption(QCommandLineOption(
        QStringLiteral("read"),
        QStringLiteral("Read points without a variables file (repeatable): REF[xN][:type[:order]], "
                       "e.g. 40001x10, 30001x4:float32:CDAB, 00001x16, holding:0x10."),
        QStringLiteral("RANGE")));
    p.addOption(QCommandLineOption(
        QStringLiteral("probe"),
        QStringLiteral("Read the registers REF[xN] once and show every decoding, the likely type "
                       "and byte order of each, and whether the device counts from 0 or 1."),
        QStringLiteral("RANGE")));
    p.addOption(QCommandLineOption(
        QStringLiteral("emit"),
        QStringLiteral("With --probe: write the chosen decodings as a variables file."),
        QStringLiteral("FILE")));
    p.addOption(QCommandLineOption(
        QStringLiteral("probe-write"),
        QStringLiteral("With --probe: write a test value to this holding register with function "
                       "6, then 16, read it back each time and restore it."),
        QStringLiteral("REF")));
}

bool ReadPointOptions(const QCommandLineParser &p, Options *o, QString *error)
{
    o->quickReads = p.values(QStringLiteral("read"));
    o->probe = p.value(QStringLiteral("probe"));
    o->probeEmit = p.value(QStringLiteral("emit"));
    o->probeWrite = p.value(QStringLiteral("probe-write"));
    const bool probe = p.isSet(QStringLiteral("probe"));
    const bool read = !o->quickReads.isEmpty();
    if ((p.isSet(QStringLiteral("emit")) || p.isSet(QStringLiteral("probe-write"))) && !probe) {
        *error = QStringLiteral("--emit and --probe-write go with --probe");
        return false;
    }
    if (probe && read) {
        *error = QStringLiteral("--probe and --read exclude each other");
        return false;
    }
    const char *const fileOptions[] = {"vars", "write", "read-once", "plan"};
    for (const char *other : fileOptions) {
        if ((probe || read) && p.isSet(QLatin1String(other))) {
            *error = QStringLiteral("--%1 and --%2 exclude each other")
                         .arg(probe ? QStringLiteral("probe") : QStringLiteral("read"),
                              QLatin1String(other));
            return false;
        }
    }
    if ((probe || read) && o->line == LineKind::Embedded) {
        *error = QStringLiteral("--%1 reads a device: give --port, --tcp or --modbus-tcp")
                     .arg(probe ? QStringLiteral("probe") : QStringLiteral("read"));
        return false;
    }
    if ((probe || read) && o->map.isEmpty())
        o->map = QStringLiteral("generic");
    return true;
}
