// The spool's journal reader: whatever bytes a segment file holds after a
// crash, a bad disk or a hand that edited it, the reader must take only
// records that check and say the rest.
//
// Invariants, on every input:
// - every record taken lies inside the file, after the one before it, and
//   its header and payload are exactly what the writer makes of that payload
//   (so a record is never taken half, nor with bytes of its neighbour);
// - a torn end starts after the last record taken, and is only ever the end;
// - bytes are either taken, skipped (and said) or the torn end: none go
//   unaccounted;
// - a record payload that decodes as a spooled scan encodes back to a
//   record that decodes to the same scan.
//
// The journal sources are compiled in, so the target builds without the
// host tool.
#include "fuzz_check.h"

#include "publish/spool/journal_format.h"
#include "publish/spool/spooled_scan.h"

#include "../host/publish/spool/crc32.cpp"
#include "../host/publish/spool/journal_format.cpp"
#include "../host/publish/spool/spooled_scan.cpp"

namespace {

void CheckScanRoundTrip(const QByteArray &payload)
{
    SpooledScan scan;
    QString error;
    if (!DecodeSpooledScan(payload, &scan, &error))
        return;
    SpooledScan again;
    FUZZ_CHECK(DecodeSpooledScan(EncodeSpooledScan(scan), &again, &error));
    FUZZ_CHECK(again.timeMs == scan.timeMs && again.values.size() == scan.values.size());
    for (int i = 0; i < scan.values.size(); ++i) {
        FUZZ_CHECK(again.values[i].station == scan.values[i].station);
        FUZZ_CHECK(again.values[i].name == scan.values[i].name);
        FUZZ_CHECK(again.values[i].quality == scan.values[i].quality);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const spool::SegmentScan scan = spool::ScanSegment(bytes);
    qint64 end = 0;
    qint64 taken = 0;
    for (const spool::RecordSpan &r : scan.records) {
        const qint64 start = r.offset - spool::HeaderBytes;
        FUZZ_CHECK(start >= end);
        FUZZ_CHECK(r.length >= 0 && r.length <= spool::MaxRecordBytes);
        FUZZ_CHECK(r.offset + r.length <= bytes.size());
        const QByteArray payload = bytes.mid(r.offset, r.length);
        FUZZ_CHECK(bytes.mid(start, spool::HeaderBytes + r.length) == spool::EncodeRecord(payload));
        end = r.offset + r.length;
        taken += spool::HeaderBytes + r.length;
        CheckScanRoundTrip(payload);
    }
    FUZZ_CHECK(scan.goodEnd == end);
    if (scan.tornAt >= 0)
        FUZZ_CHECK(scan.tornAt >= scan.goodEnd && scan.tornAt < bytes.size());
    const qint64 torn = scan.tornAt >= 0 ? bytes.size() - scan.tornAt : 0;
    FUZZ_CHECK(taken + scan.skippedBytes + torn == bytes.size());
    FUZZ_CHECK(scan.skippedBytes == 0 || !scan.damage.isEmpty());
    CheckScanRoundTrip(bytes);
    return 0;
}
