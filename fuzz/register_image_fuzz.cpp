// The register image entry points with arbitrary areas, address texts,
// stations, counts and host arrays: GetRegisterData, SetRegisterData,
// WriteVarToRegister and AddListOnceReadVar, in both station modes and every
// write mode, with the fault flag set and clear. Each input is a short
// sequence of calls on a fresh driver; counts are bounded so a run stays fast
// (a few hundred elements, or one of the ends of the 32-bit range).
//
// Invariants checked after every call:
// - no lock is left held;
// - GetRegisterData gives 1, or 0 exactly when the address does not
//   convert; it changes no byte of the host's array past what the count
//   names, grows the array by no more than the count names, and puts only 0
//   or 1 into a bit position;
// - a write changes the fixed image only inside the elements it names; a
//   value written to the image reads back (bits as exactly-1-or-not);
// - a queued write is one coil with one value byte, or at most one block
//   length of registers with two value bytes each; no queue grows past its
//   limit outside append mode; a one-shot read piece starts a bit block on a
//   byte boundary and stays within the block length.
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "image_watch.h"
#include "reused_driver.h"

#include "image/element_range.h"
#include "vars/address_conversion.h"

#include <cstring>
#include <memory>

namespace {

using fuzz::FuzzInput;

constexpr int MostCalls = 16;
constexpr qint32 MostCellCount = 256;
constexpr qint32 MostQueuedCount = 64;
constexpr qint32 QueueLimit = 1024;
constexpr qint32 MostRegistersPerWrite = 123;
constexpr qint32 WriteToPlc = 2;
constexpr qint32 AppendMode = 1;
constexpr char HostFill = char(0xAA);

qint32 DrawArea(FuzzInput &in)
{
    return in.Edgy(0, 3, {-1, 4, fuzz::Int32Min, fuzz::Int32Max});
}

qint32 DrawCount(FuzzInput &in)
{
    return in.Edgy(-4, 600, {fuzz::Int32Min, -1, 0, 1, 65535, 65536, 65544, fuzz::Int32Max});
}

// Elements a count names, in host array bytes.
qint64 NamedBytes(qint32 area, qint32 count)
{
    if (count <= 0 || area < 0 || area > 3)
        return 0;
    return area == 3 ? 2 * qint64(count) : count;
}

// Past what the count names the host's bytes are as they were; inside it a
// bit read puts only 0 or 1 where it writes. A plain loop: a whole area is
// 65 544 bytes, checked after many reads.
ORVEX_FUZZ_PLAIN_LOOP bool HostArrayKept(const QByteArray &before, const QByteArray &data,
                                         qint64 named, bool bits)
{
    const char *was = before.constData();
    const char *now = data.constData();
    for (qsizetype i = 0; i < data.size(); ++i) {
        const bool old = i < before.size() && now[i] == was[i];
        if (i >= named ? !old : (bits && !old && now[i] != 0 && now[i] != 1))
            return false;
    }
    return true;
}

class Calls {
public:
    explicit Calls(FuzzInput &in) : in_(in)
    {
        info_.maxBlockLength = in_.Edgy(1, 64, {fuzz::Int32Min, -1, 0, 1, fuzz::Int32Max});
        info_.defaultStation = in_.InRange(0, 3);
        info_.multiStation = in_.Flag() ? 1 : 0;
        info_.writeMode = in_.OneOf({0, 1, WriteToPlc});
        info_.framing = in_.Flag() ? 1 : 0;
        d_.SetComInfo(&info_);
    }

    void Run()
    {
        for (int call = 0; call < MostCalls && !in_.Exhausted(); ++call) {
            switch (in_.Byte() % 6) {
            case 0:
                Get();
                break;
            case 1:
                Set();
                break;
            case 2:
                WriteItem();
                break;
            case 3:
                OnceRead();
                break;
            case 4:
                QueueWrite();
                break;
            default:
                Reconfigure();
                break;
            }
            FUZZ_CHECK(fuzz::LocksFree(d_));
            FUZZ_CHECK(d_.WriteQueue().size() <= QueueLimit + appendedWrites_);
            FUZZ_CHECK(d_.OnceReadQueue().size() <= QueueLimit + appendedReads_);
        }
    }

private:
    void Get()
    {
        const qint32 area = DrawArea(in_);
        const QString text = in_.AddressText();
        const qint32 station = in_.InRange(0, 3);
        const qint32 count = DrawStoreCount();
        const QByteArray before(in_.InRange(0, 40), HostFill);
        QByteArray data = before;

        const qint32 result = d_.GetRegisterData(area, text, station, data, count);

        const bool converts = ConvertPlcAddress(quint32(area), text) >= 0;
        FUZZ_CHECK(result == (converts ? 1 : 0));
        const qint64 named = converts ? NamedBytes(area, count) : 0;
        FUZZ_CHECK(data.size() <= qMax<qint64>(before.size(), named));
        FUZZ_CHECK(HostArrayKept(before, data, named, area != 3));
    }

    void Set()
    {
        const QString name = in_.Restricted(4);
        const qint32 area = DrawArea(in_);
        const QString text = in_.AddressText();
        const qint32 station = in_.InRange(0, 3);
        const QByteArray value = in_.Bytes(80);
        const bool toPlc = info_.writeMode == WriteToPlc;
        // Writes to the PLC become one queued item per bit or block, each
        // offered to a queue of up to 1024 entries: a huge count there costs
        // seconds, so its ends are left to the bad input table test.
        const qint32 count = toPlc
                                 ? in_.Edgy(-4, 260, {fuzz::Int32Min, -1, 0, 1, 123, 124, 125, 246})
                                 : DrawStoreCount();
        const qint32 hostKey = in_.InRange(-1, 12);
        const qint32 subKey = in_.InRange(-1, 2);
        const bool fault = d_.faultFlag.load();
        // The widest the call may change; narrowed to nothing below where it
        // may change nothing.
        const fuzz::ImageWatch watch(
            d_.image, knownDigest_,
            FixedWindow(area, ConvertPlcAddress(quint32(area), text), count));
        const quint64 digestBefore = knownDigest_;
        const qsizetype cells = d_.stationCells.size();
        const qsizetype queued = d_.WriteQueue().size();

        const qint32 result =
            d_.SetRegisterData(name, area, text, station, value, count, hostKey, subKey);

        const qint32 start = ConvertPlcAddress(quint32(area), text);
        FUZZ_CHECK(watch.RestUnchanged(d_.image, knownDigest_));
        if (start < 0) {
            FUZZ_CHECK(result == 0 && knownDigest_ == digestBefore);
            return;
        }
        CheckQueuedWrites(queued);
        // Writing to the PLC refuses inputs (0 without any effect), a word
        // write also without a positive block length to cut it by; and
        // nothing reaches the image before its request is built unless the
        // line is failing.
        const bool refused = toPlc && (area < 1 || area > 3 || count <= 0 ||
                                       (area == 3 && info_.maxBlockLength <= 0));
        if (refused)
            FUZZ_CHECK(result == 0);
        if (refused || (toPlc && !fault)) {
            FUZZ_CHECK(knownDigest_ == digestBefore);
            FUZZ_CHECK(d_.stationCells.size() == cells);
            return;
        }
        if (!toPlc)
            FUZZ_CHECK(result == 1);
        if (info_.multiStation != 0)
            FUZZ_CHECK(knownDigest_ == digestBefore); // values live in the station cells
        // In write mode 2 missing value bytes travel as zeros.
        QByteArray written = value;
        if (toPlc && written.size() < NamedBytes(area, count) && NamedBytes(area, count) <= 4096)
            written.resize(NamedBytes(area, count), '\0');
        CheckReadsBack(area, text, station, start, count, written);
    }

    // Every element that has its value bytes and lies inside the store reads
    // back as written.
    void CheckReadsBack(qint32 area, const QString &text, qint32 station, qint64 start,
                        qint32 count, const QByteArray &value)
    {
        if (area < 0 || area > 3 || count <= 0 || count > 4096)
            return;
        QByteArray out;
        d_.GetRegisterData(area, text, station, out, count);
        const bool cells = info_.multiStation != 0;
        if (area == 3) {
            for (qint64 k = 0; k < count && 2 * k + 1 < value.size(); ++k) {
                if (start + k >= (cells ? PastLargestKey : WordAreaWords))
                    break;
                FUZZ_CHECK(out.size() > 2 * k + 1);
                FUZZ_CHECK(out[2 * k] == value[2 * k] && out[2 * k + 1] == value[2 * k + 1]);
            }
            return;
        }
        for (qint64 i = 0; i < count && i < value.size(); ++i) {
            // Station cells are keyed by 32-bit addresses: elements past the
            // largest key are neither stored nor read.
            if (start + i >= (cells ? PastLargestKey : BitAreaBits))
                break;
            FUZZ_CHECK(out.size() > i);
            FUZZ_CHECK(out[i] == (quint8(value[i]) == 1 ? 1 : 0));
        }
    }

    // The entries a call appended (entries it folded into keep their place).
    void CheckQueuedWrites(qsizetype from)
    {
        for (qsizetype i = from; i < d_.WriteQueue().size(); ++i) {
            const VarItem &w = d_.WriteQueue().at(i);
            if (w.area == 3) {
                FUZZ_CHECK(w.count >= 1 &&
                           w.count <= std::min(info_.maxBlockLength, MostRegistersPerWrite));
                FUZZ_CHECK(w.value.size() == 2 * qint64(w.count));
            } else {
                FUZZ_CHECK(w.area == 1 || w.area == 2);
                FUZZ_CHECK(w.count == 1 && w.value.size() == 1);
            }
        }
    }

    // In multi-station mode every element of a huge count is a station cell
    // looked up, or made, under the image lock: some ten thousand per call.
    // Those ends stay in the draw but come rarely, so that a run spends its
    // time on many inputs rather than on a few long ones.
    qint32 DrawStoreCount()
    {
        const qint32 count = DrawCount(in_);
        if (info_.multiStation != 0 && count > MostCellCount && in_.Byte() != 0)
            return MostCellCount;
        return count;
    }

    VarItem DrawItem()
    {
        VarItem item;
        item.hostKey = in_.InRange(-1, 3);
        item.hostSubKey = in_.InRange(-1, 3);
        item.area = DrawArea(in_);
        item.addressText = in_.AddressText();
        item.address =
            in_.Edgy(0, 66000,
                     {fuzz::Int32Min, -1, 65535, 65543, 65544, fuzz::Int32Max - 1, fuzz::Int32Max});
        item.station = in_.InRange(0, 3);
        item.count = DrawStoreCount();
        item.value = in_.Bytes(80);
        return item;
    }

    // A write item straight into the image changes only what it names, and
    // in multi-station mode nothing of the fixed image.
    void WriteItem()
    {
        const VarItem item = DrawItem();
        const fuzz::ImageWatch watch(d_.image, knownDigest_,
                                     info_.multiStation
                                         ? fuzz::ImageSpan{}
                                         : FixedWindow(item.area, item.address, item.count));
        d_.WriteVarToRegister(item);
        FUZZ_CHECK(watch.RestUnchanged(d_.image, knownDigest_));
    }

    // The bytes of the fixed image the elements [start, start + count) of the
    // area occupy; nothing for another area or a count of 0 or less.
    static fuzz::ImageSpan FixedWindow(qint32 area, qint64 start, qint64 count)
    {
        if (count <= 0 || area < 0 || area > 3)
            return {};
        const qint64 end = start + count;
        if (area == 3)
            return fuzz::WordsSpan(std::clamp<qint64>(start, 0, WordAreaWords),
                                   std::clamp<qint64>(end, 0, WordAreaWords));
        const qint64 firstByte = start >= 0 ? start / 8 : -((7 - start) / 8);
        const qint64 endByte = end >= 0 ? (end + 7) / 8 : -((-end) / 8);
        return fuzz::BitBytesSpan(area, std::clamp<qint64>(firstByte, 0, BitAreaBytes),
                                  std::clamp<qint64>(endByte, 0, BitAreaBytes));
    }

    void OnceRead()
    {
        VarItem item = DrawItem();
        // A long read becomes up to a thousand queued pieces, each checked
        // against the queue: its ends stay in the draw but come rarely.
        if (item.count > MostQueuedCount && in_.Byte() != 0)
            item.count = MostQueuedCount;
        const VarItem given = item;
        const qint32 mode = in_.OneOf({0, AppendMode, 2, -1});
        const qsizetype before = d_.OnceReadQueue().size();

        const qint32 result = d_.AddListOnceReadVar(item, mode);

        if (mode == AppendMode) {
            ++appendedReads_;
            FUZZ_CHECK(result == d_.OnceReadQueue().size() && result == before + 1);
            return;
        }
        if (ConvertPlcAddress(quint32(given.area), given.addressText) < 0) {
            FUZZ_CHECK(result == 0 && d_.OnceReadQueue().size() == before);
            FUZZ_CHECK(item.address == given.address && item.count == given.count &&
                       item.station == given.station && item.aux1 == given.aux1);
            return;
        }
        FUZZ_CHECK(result == d_.OnceReadQueue().size());
        for (qsizetype i = before; i < d_.OnceReadQueue().size(); ++i) {
            const VarItem &piece = d_.OnceReadQueue().at(i);
            if (piece.area >= 0 && piece.area <= 2)
                FUZZ_CHECK(piece.address % 8 == 0);
            FUZZ_CHECK(piece.count <= info_.maxBlockLength);
            FUZZ_CHECK(piece.aux1 == 0 && piece.aux2 == 0);
        }
    }

    void QueueWrite()
    {
        VarItem item = DrawItem();
        item.direction = 0; // marks it as not made by SetRegisterData
        const qint32 mode = in_.OneOf({0, AppendMode, 3});
        if (mode == AppendMode)
            ++appendedWrites_;
        FUZZ_CHECK(d_.AddListWriteVar(item, mode) == d_.WriteQueue().size());
    }

    void Reconfigure()
    {
        switch (in_.Byte() % 4) {
        case 0:
            d_.faultFlag.store(!d_.faultFlag.load());
            break;
        case 1:
            info_.multiStation = info_.multiStation ? 0 : 1;
            break;
        case 2:
            info_.writeMode = in_.OneOf({0, 1, WriteToPlc});
            break;
        default:
            info_.maxBlockLength = in_.Edgy(1, 64, {fuzz::Int32Min, 0, fuzz::Int32Max});
            break;
        }
    }

    FuzzInput &in_;
    ComInfo info_;
    fuzz::DriverForInput lease_;
    Orvex &d_ = *lease_;
    quint64 knownDigest_ = fuzz::ImageDigest(d_.image); // of the zeroed image
    qsizetype appendedWrites_ = 0;
    qsizetype appendedReads_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    Calls(in).Run();
    return 0;
}
