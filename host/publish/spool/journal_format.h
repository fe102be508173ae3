// One record of the journal on disk, and the reading of a segment file.
//
//   offset 0   4 bytes  magic "OXJ1", where a record starts (found again after damage)
//   offset 4   4 bytes  payload length, little-endian
//   offset 8   4 bytes  CRC-32 of the length bytes and the payload, little-endian
//   offset 12  length bytes of payload
//
// The checksum covers the length too: a flipped bit there would otherwise
// make the reader take the wrong bytes for a record.
#ifndef ORVEX_SPOOL_JOURNAL_FORMAT_H
#define ORVEX_SPOOL_JOURNAL_FORMAT_H

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

namespace spool {

constexpr char RecordMagic[4] = {'O', 'X', 'J', '1'};
constexpr int MagicOffset = 0;
constexpr int LengthOffset = 4;
constexpr int ChecksumOffset = 8;
constexpr int HeaderBytes = 12;
// A record larger than this is damage, never data: one scan of a full line
// is far below it.
constexpr qint64 MaxRecordBytes = 4 * 1024 * 1024;

QByteArray EncodeRecord(const QByteArray &payload);

struct RecordSpan {
    qint64 offset = 0; // of the payload in the segment
    qint64 length = 0;
};

// What a segment holds. Damage inside is skipped up to the next record that
// checks, and said; an incomplete record at the very end is a write the
// process did not finish (killed, power lost): tornAt is where it starts.
struct SegmentScan {
    QList<RecordSpan> records;
    QStringList damage; // one line per damaged stretch, with its offsets
    qint64 skippedBytes = 0;
    qint64 tornAt = -1; // -1: the segment ends on a whole record
    qint64 goodEnd = 0; // the end of the last whole record
};

SegmentScan ScanSegment(const QByteArray &bytes);

} // namespace spool

#endif // ORVEX_SPOOL_JOURNAL_FORMAT_H
