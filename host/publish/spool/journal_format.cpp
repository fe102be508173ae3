#include "publish/spool/journal_format.h"

#include "publish/spool/crc32.h"

#include <QtCore/QtEndian>

#include <cstring>

namespace spool {

namespace {

enum class Check { Whole, Damaged, Incomplete };

quint32 Le32(const QByteArray &bytes, qint64 at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

bool MagicAt(const QByteArray &bytes, qint64 at)
{
    return std::memcmp(bytes.constData() + at + MagicOffset, RecordMagic, sizeof RecordMagic) == 0;
}

// Whether a whole, sound record starts at `at`; why not, when it does not.
Check CheckAt(const QByteArray &bytes, qint64 at, qint64 *length, QString *why)
{
    const qint64 left = bytes.size() - at;
    if (left < HeaderBytes) {
        *why = QStringLiteral("an incomplete record header");
        return Check::Incomplete;
    }
    if (!MagicAt(bytes, at)) {
        *why = QStringLiteral("no record start");
        return Check::Damaged;
    }
    *length = Le32(bytes, at + LengthOffset);
    if (*length > MaxRecordBytes) {
        *why = QStringLiteral("a record length of %1 bytes, above the largest of %2")
                   .arg(*length)
                   .arg(MaxRecordBytes);
        return Check::Damaged;
    }
    if (left - HeaderBytes < *length) {
        *why = QStringLiteral("a record of %1 bytes with only %2 left in the file")
                   .arg(*length)
                   .arg(left - HeaderBytes);
        return Check::Incomplete;
    }
    quint32 crc = Crc32(bytes.constData() + at + LengthOffset, 4);
    crc = Crc32(bytes.constData() + at + HeaderBytes, size_t(*length), crc);
    if (crc != Le32(bytes, at + ChecksumOffset)) {
        *why = QStringLiteral("a record whose checksum does not match");
        return Check::Damaged;
    }
    return Check::Whole;
}

// The next offset after `from` where a sound record starts; -1: none.
qint64 NextSoundRecord(const QByteArray &bytes, qint64 from)
{
    for (qint64 at = from; at + HeaderBytes <= bytes.size(); ++at) {
        at = bytes.indexOf(QByteArray(RecordMagic, sizeof RecordMagic), at);
        if (at < 0)
            return -1;
        qint64 length = 0;
        QString why;
        if (CheckAt(bytes, at, &length, &why) == Check::Whole)
            return at;
    }
    return -1;
}

} // namespace

QByteArray EncodeRecord(const QByteArray &payload)
{
    QByteArray record(HeaderBytes, '\0');
    std::memcpy(record.data() + MagicOffset, RecordMagic, sizeof RecordMagic);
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
