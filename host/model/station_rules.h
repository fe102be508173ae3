// What a station allows its reads to span, from the variables file's
// "stations" object:
//
//   {"variables": [...], "stations": {"3": {"max_gap": 4, "no_gaps": true, "name": "press"}}}
//
// max_gap: the longest run of registers (bytes of bits in the bit areas) no
// variable asks for that one read may carry along; no_gaps: none at all.
// Devices that refuse a read over unmapped registers need one of them.
// name: what publishers call the station (a Sparkplug device id): one
// topic level, unique on the line; without it the station is station-<n>.
// every: the period of the station's variables that name none ("1s").
#ifndef ORVEX_HOST_MODEL_STATION_RULES_H
#define ORVEX_HOST_MODEL_STATION_RULES_H

#include <QtCore/QJsonValue>
#include <QtCore/QMap>
#include <QtCore/QString>

struct StationReadRules {
    static constexpr int AnyGap = -1;
    int maxGap = AnyGap;
    bool noGaps = false;
    QString name;       // empty: station-<n>
    qint64 everyMs = 0; // 0: none given
};

using StationRules = QMap<int, StationReadRules>; // by station

// Reads the value of "stations"; false with a message naming the path, the
// station and the field at fault.
bool ReadStationRules(const QJsonValue &stations, const QString &path, StationRules *rules,
                      QString *error);

// What publishers call the station: its name, or station-<n>.
QString StationNameOf(const StationRules &rules, int station);

#endif // ORVEX_HOST_MODEL_STATION_RULES_H
