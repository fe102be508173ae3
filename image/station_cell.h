// A value cell of multi-station mode, keyed by station, area and cell address.
#ifndef ORVEX_IMAGE_STATION_CELL_H
#define ORVEX_IMAGE_STATION_CELL_H

#include "core/key_hash.h"
#include <QtCore/QByteArray>

struct StationCell {
    qint32 station = 0;
    qint32 area = 0;
    qint32 cellAddress = 0; // bit areas: first bit, a multiple of 8; word area: word index
    QByteArray value;       // bit areas: byte 0; word area: low byte, high byte
};

struct StationCellKey {
    qint32 station;
    qint32 area;
    qint32 cellAddress;
    friend bool operator==(const StationCellKey &a, const StationCellKey &b)
    {
        return a.station == b.station && a.area == b.area && a.cellAddress == b.cellAddress;
    }
};

inline size_t qHash(const StationCellKey &k, size_t seed = 0) noexcept
{
    return HashFields(seed, {k.station, k.area, k.cellAddress});
}

#endif // ORVEX_IMAGE_STATION_CELL_H
