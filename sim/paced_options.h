// The paced-line options of orvex-plc-sim: the line's speed and framing, the
// default turnaround and each station's behaviour, from the command line.
#ifndef ORVEX_SIM_PACED_OPTIONS_H
#define ORVEX_SIM_PACED_OPTIONS_H

#include "sim/line_timing.h"
#include "sim/station_behaviour.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>

#include <map>

namespace orvexsim {

struct PacedOptions {
    bool paced = false; // --baud was given
    LineTiming timing;
    std::int64_t turnaroundUs = StationBehaviour::DefaultTurnaroundUs;
    quint32 seed = 1;
    std::map<int, StationBehaviour> behaviours;
};

// Adds the options to parser; call before process().
QList<QCommandLineOption> PacedCommandLineOptions();

// Reads them back after process(); false with the reason in *error for a bad
// value, or a behaviour given without --baud.
bool ReadPacedOptions(const QCommandLineParser &parser, PacedOptions *options, QString *error);

} // namespace orvexsim

#endif // ORVEX_SIM_PACED_OPTIONS_H
