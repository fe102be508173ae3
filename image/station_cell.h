// A value cell of multi-station mode, keyed by station, area and cell address.
#ifndef ORVEX_IMAGE_STATION_CELL_H
#define ORVEX_IMAGE_STATION_CELL_H

#include <QtCore/QByteArray>
#include <QtCore/QHashFunctions>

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

// Each field mixed into the running hash in turn (the usual golden-ratio
// combine), so keys that differ in any one field spread apart.
inline size_t qHash(const StationCellKey &k, size_t seed = 0) noexcept
{
    const auto mix = [](size_t h, qint32 field) {
        return h ^ (size_t(qHash(field)) + size_t(0x9e3779b9u) + (h << 6) + (h >> 2));
    };
    return mix(mix(mix(seed, k.station), k.area), k.cellAddress);
}

#endif // ORVEX_IMAGE_STATION_CELL_H
