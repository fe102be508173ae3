// The bits the variables occupy in each station's bit areas, as runs of
// neighbouring bits. A device whose coils or discrete inputs have holes
// refuses any read that touches one, and the driver reads bits by whole
// bytes; knowing which bits are wanted, the map layer can ask for exactly
// those instead.
#ifndef ORVEX_HOST_TRANSPORT_BITS_IN_USE_H
#define ORVEX_HOST_TRANSPORT_BITS_IN_USE_H

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPair>

struct BitRun {
    qint64 first = 0; // driver bit index
    qint64 last = 0;  // inclusive
    qint64 count() const { return last - first + 1; }
};

class BitsInUse {
public:
    // Bits first .. first + count - 1 of the station's area are read.
    void add(int station, int area, qint64 first, qint64 count);
    // The runs within from .. to (inclusive), cut to that range, in order;
    // runs that touch or overlap come as one.
    QList<BitRun> within(int station, int area, qint64 from, qint64 to) const;
    // Each variable's own bits within run, in order, the same bits once:
    // what is read apart when the device refuses the run as one.
    QList<BitRun> variablesWithin(int station, int area, const BitRun &run) const;
    bool isEmpty() const { return runs_.isEmpty(); }

private:
    QMap<QPair<int, int>, QList<BitRun>> runs_;      // by station and area, sorted, merged
    QMap<QPair<int, int>, QList<BitRun>> variables_; // by station and area, sorted, as added
};

#endif // ORVEX_HOST_TRANSPORT_BITS_IN_USE_H
