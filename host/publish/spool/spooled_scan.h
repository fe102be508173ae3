// What a publisher puts in the journal: the values one scan changed, each
// with the time of the reply that carried it, as compact JSON.
//
//   {"t": <scan time, ms>, "v": [{"s": station, "n": name, "v": value,
//                                 "q": quality, "t": reply time ms}, ...]}
//
// JSON and not a binary layout of our own: a journal left on a disk can be
// read with any tool, and the decoder checks every field, as a record may be
// whatever a damaged disk gives back.
#ifndef ORVEX_SPOOL_SPOOLED_SCAN_H
#define ORVEX_SPOOL_SPOOLED_SCAN_H

#include <QtCore/QByteArray>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>

struct SpooledValue {
    int station = 0;
    QString name;
    QJsonValue value;  // a number, true/false, an array of them, or null
    QString quality;   // good, stale or bad
    qint64 timeMs = 0; // of the reply that carried it; 0: never read
};

struct SpooledScan {
    qint64 timeMs = 0;
    QList<SpooledValue> values;
};

QByteArray EncodeSpooledScan(const SpooledScan &scan);
// false with the reason for anything that is not such a record.
bool DecodeSpooledScan(const QByteArray &bytes, SpooledScan *scan, QString *error);

#endif // ORVEX_SPOOL_SPOOLED_SCAN_H
