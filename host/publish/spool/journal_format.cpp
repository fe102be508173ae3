/*
 * Turns payloads into framed records and finds the records again in the bytes of a segment.
 * EncodeRecord and CheckAt must agree on the layout and on the order in which the checksum takes
 * its bytes. ScanSegment walks from record to record with CheckAt, and when one fails it asks
 * NextSoundRecord where to go on.
 */
#include "publish/spool/journal_format.h"

#include "publish/spool/crc32.h"

#include <QtCore/QtEndian>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace spool {

namespace {

enum class Check { Whole, Damaged, Incomplete };

// The caller makes sure that four bytes are left at `at`; no alignment is needed.
quint32 Le32(const QByteArray &bytes, qint64 at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

bool MagicAt(const QByteArray &bytes, qint64 at)
{
    return std::memcmp(bytes.constData() + at + MagicOffset, RecordMagic, sizeof RecordMagic) == 0;
}

// Whether a whole, sound record starts at `at`; why not, when it does not
// and *why is given. The search for the next sound record asks at every
// record mark in a damaged stretch and needs no reason: none is written.
Check CheckAt(const QByteArray &bytes, qint64 at, qint64 *length, QString *why)
{
    const qint64 left = bytes.size() - at;
    if (left < HeaderBytes) {
        if (why)
            *why = QStringLiteral("an incomplete record header");
        return Check::Incomplete;
    }
    if (!MagicAt(bytes, at)) {
        if (why)
            *why = QStringLiteral("no record start");
        return Check::Damaged;
    }
    *length = Le32(bytes, at + LengthOffset);
    if (*length > MaxRecordBytes) {
        if (why)
            *why = QStringLiteral("a record length of %1 bytes, above the largest of %2")
                       .arg(*length)
                       .arg(MaxRecordBytes);
        return Check::Damaged;
    }
    // A damaged length can also claim more than is left, so Incomplete alone does not prove a torn
    // write; ScanSegment decides by looking for a sound record further on.
    if (left - HeaderBytes < *length) {
        if (why)
            *why = QStringLiteral("a record of %1 bytes with only %2 left in the file")
                       .arg(*length)
                       .arg(left - HeaderBytes);
        return Check::Incomplete;
    }
    // Two chained calls give the checksum of the length bytes followed by the payload, leaving out
    // the magic and the checksum field between them.
    quint32 crc = Crc32(bytes.constData() + at + LengthOffset, 4);
    crc = Crc32(bytes.constData() + at + HeaderBytes, size_t(*length), crc);
    if (crc != Le32(bytes, at + ChecksumOffset)) {
        if (why)
            *why = QStringLiteral("a record whose checksum does not match");
        return Check::Damaged;
    }
    return Check::Whole;
}

// The next offset after `from` where a sound record starts; -1: none.
qint64 NextSoundRecord(const QByteArray &bytes, qint64 from)
{
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    for (const char *at = begin + from; end - at >= HeaderBytes; ++at) {
        // The mark may also occur inside a payload or in damaged bytes, so each hit has to pass
        // the full check before it counts.
        at = std::search(at, end, std::begin(RecordMagic), std::end(RecordMagic));
        if (at == end)
            return -1;
        qint64 length = 0;
        if (CheckAt(bytes, at - begin, &length, nullptr) == Check::Whole)
            return at - begin;
    }
    return -1;
}

} // namespace

QByteArray EncodeRecord(const QByteArray &payload)
{
    QByteArray record(HeaderBytes, '\0');
    std::memcpy(record.data() + MagicOffset, RecordMagic, sizeof RecordMagic);
    // The length goes in before the checksum is taken, since the checksum reads it back from the
    // header. A payload of 5 bytes gives a record of 17.
    qToLittleEndian<quint32>(quint32(payload.size()), record.data() + LengthOffset);
    quint32 crc = Crc32(record.constData() + LengthOffset, 4);
    crc = Crc32(payload.constData(), size_t(payload.size()), crc);
    qToLittleEndian<quint32>(crc, record.data() + ChecksumOffset);
    return record + payload;
}

SegmentScan ScanSegment(const QByteArray &bytes)
{
    SegmentScan scan;
    qint64 at = 0;
    while (at < bytes.size()) {
        qint64 length = 0;
        QString why;
        const Check check = CheckAt(bytes, at, &length, &why);
        if (check == Check::Whole) {
            scan.records.append(RecordSpan{at + HeaderBytes, length});
            at += HeaderBytes + length;
            scan.goodEnd = at;
            continue;
        }
        // Starting one byte further on guarantees progress. If the record at 32 is broken and the
        // next sound one starts at 80, bytes 32 to 79 are reported and skippedBytes grows by 48.
        const qint64 next = NextSoundRecord(bytes, at + 1);
        if (next < 0 && check == Check::Incomplete) {
            // Nothing sound after it: the last write, cut short.
            scan.tornAt = at;
            return scan;
        }
        const qint64 end = next < 0 ? bytes.size() : next;
        scan.damage.append(
            QStringLiteral("bytes %1 to %2 skipped: %3").arg(at).arg(end - 1).arg(why));
        scan.skippedBytes += end - at;
        if (next < 0)
            return scan;
        at = next;
    }
    return scan;
}

} // namespace spool
