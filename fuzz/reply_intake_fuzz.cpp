// Reply intake against whatever the line delivers.
//
// Each input is a short session on a fresh driver: settings, a few requests
// put straight into the three lists (any area, address, station, count,
// direction and origin mark, both framings, both station modes), and
// exchanges whose replies are arbitrary bytes with an arbitrary received
// count. One input bit asks for the reply's CRC to be made right, so inputs
// get past the checksum and into the payload distribution. Replies live in
// exact-size heap buffers, so a read one byte past the reply is an overflow.
//
// Invariants checked after every exchange:
// - the request handed out says how long it is and closes with its checksum,
//   and its payload window lies inside the reply it expects;
// - DataCom returns the result record, with a code from the result code
//   table and no value bytes;
// - the exchange is either kept (code 0, the same frame stays) or ended (the
//   send queue is empty);
// - the image and the station cells change only after a good reply that is
//   to be stored, only where the request's payload lands, and only to the
//   payload's bytes;
// - the failure count stays within the retry limit, no lock is left held.
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "image_watch.h"
#include "reused_driver.h"

#include "protocol/checksum.h"

#include <QtCore/QHash>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using fuzz::FuzzInput;

constexpr qint32 ResultRetry = 0;
constexpr qint32 ResultGood = 1;
constexpr qint32 ResultForeignGood = 100;
constexpr int MostRounds = 12;
constexpr qint32 MostCoilWriteCount = 2000;
constexpr qsizetype MostShapedReply = 1024;
constexpr qsizetype MostFreeReply = 600;

// 1, 100, 0, and the give-up codes base + 1 + k with k in 0..11.
bool IsResultCode(qint32 code)
{
    if (code == ResultRetry || code == ResultGood || code == ResultForeignGood)
        return true;
    for (qint32 base : {10, 40, 70, 110, 140, 170}) {
        if (code > base && code <= base + 12)
            return true;
    }
    return false;
}

bool IsGood(qint32 code)
{
    return code == ResultGood || code == ResultForeignGood;
}

// Counts that keep a session fast: no request of more than a few hundred
// kilobytes, and the ends of the 32-bit range, where no frame can be built.
qint32 DrawCount(FuzzInput &in)
{
    return in.Edgy(-3, 300,
                   {fuzz::Int32Min, -1, 0, 1, 125, 126, 2000, 65535, 65536, fuzz::Int32Max - 5,
                    fuzz::Int32Max});
}

VarItem DrawItem(FuzzInput &in)
{
    VarItem item;
    item.hostKey = in.InRange(-2, 14);
    item.hostSubKey = in.InRange(-1, 3);
    item.direction = in.OneOf({0, 0, 1, 1, 2, -1});
    item.originMark = in.InRange(0, 2);
    item.area = in.Edgy(0, 3, {-1, 4, 7, fuzz::Int32Min, fuzz::Int32Max});
    item.address = in.Edgy(0, 66000,
                           {fuzz::Int32Min, -9, -1, 65528, 65535, 65536, 65543, 65544,
                            fuzz::Int32Max - 7, fuzz::Int32Max});
    item.station = in.Edgy(0, 3, {255, 256, -1, fuzz::Int32Max});
    item.count = DrawCount(in);
    item.aux1 = in.OneOf({0, -1, -1, fuzz::Int32Min, 7});
    item.aux2 = in.Raw32();
    item.value = in.Bytes(64);
    return item;
}

void DrawSettings(FuzzInput &in, ComInfo &info)
{
    info.maxBlockLength = in.InRange(1, 130);
    info.defaultStation = in.InRange(0, 3);
    info.retryLimit = in.InRange(-1, 3);
    info.multiStation = in.Flag() ? 1 : 0;
    info.framing = in.Flag() ? 1 : 0;
    info.originMark = in.InRange(0, 2);
    info.writeMode = in.OneOf({0, 2});
}

// The frame as handed out must describe itself truthfully.
void CheckFrame(const CommFrame &frame, bool sumFraming)
{
    const QByteArray &request = frame.request;
    FUZZ_CHECK(frame.requestLength == request.size());
    const auto *bytes = reinterpret_cast<const quint8 *>(request.constData());
    if (sumFraming) {
        FUZZ_CHECK(request.size() >= 22);
        FUZZ_CHECK(bytes[0] == quint8(request.size()));
        const qint32 sum = CalcSum(bytes, quint16(request.size() - 1));
        FUZZ_CHECK(bytes[request.size() - 1] == quint8(sum));
    } else {
        FUZZ_CHECK(request.size() >= 8);
        const quint16 crc = CalcCrc16(bytes, quint16(request.size() - 2));
        FUZZ_CHECK(bytes[request.size() - 2] == quint8(crc));
        FUZZ_CHECK(bytes[request.size() - 1] == quint8(crc >> 8));
    }
    if (frame.expectedReplyLength == 0) {
        FUZZ_CHECK(frame.item.station == 0);
        FUZZ_CHECK(frame.replyDataOffset == 0 && frame.replyDataLength == 0);
        return;
    }
    FUZZ_CHECK(frame.item.station != 0);
    FUZZ_CHECK(frame.replyDataOffset >= 0 && frame.replyDataLength >= 0);
    // Payload inside the reply, ahead of its two CRC bytes.
    FUZZ_CHECK(qint64(frame.replyDataOffset) + frame.replyDataLength <=
               qint64(frame.expectedReplyLength) - 2);
}

// A window [first, end) of array elements, clipped to the array.
struct Window {
    qint64 first = 0;
    qint64 end = 0;
};

Window Clip(qint64 first, qint64 length, qint64 size)
{
    const qint64 end = std::min(first + std::max<qint64>(length, 0), size);
    first = std::clamp<qint64>(first, 0, size);
    return {first, std::max(first, end)};
}

// Where a good reply's payload may land, and what each place must then hold.
class PayloadRule {
public:
    PayloadRule(const CommFrame &frame, const QByteArray &reply) : frame_(frame), reply_(reply) {}

    // Reply byte j of the payload, or -1 where the reply has ended.
    int PayloadByte(qint64 j) const
    {
        const qint64 p = qint64(frame_.replyDataOffset) + j;
        return p >= 0 && p < reply_.size() ? quint8(reply_[qsizetype(p)]) : -1;
    }

    // The image bytes the payload may land on: one window in the area the
    // request names, clipped to it.
    Window BitWindow() const
    {
        return Clip(qint64(frame_.item.address) / 8, frame_.replyDataLength, BitAreaBytes);
    }
    Window WordWindow() const
    {
        return Clip(frame_.item.address, frame_.replyDataLength / 2, WordAreaWords);
    }
    fuzz::ImageSpan FixedSpan() const
    {
        const VarItem &item = frame_.item;
        if (IsBitArea(item.area)) {
            const Window w = BitWindow();
            return fuzz::BitBytesSpan(item.area, w.first, w.end);
        }
        if (item.area == WordArea) {
            const Window w = WordWindow();
            return fuzz::WordsSpan(w.first, w.end);
        }
        return {};
    }

    // Outside the payload's window the image is unchanged (by digest);
    // inside it each element holds its payload bytes, or its old value where
    // the reply has ended.
    void CheckFixed(const fuzz::ImageWatch &watch, const RegisterImage &after, quint64 &known) const
    {
        FUZZ_CHECK(watch.RestUnchanged(after, known));
        const VarItem &item = frame_.item;
        if (IsBitArea(item.area)) {
            const qint64 firstByte = qint64(item.address) / 8;
            const Window w = BitWindow();
            for (qint64 b = w.first; b < w.end; ++b) {
                const int payload = PayloadByte(b - firstByte);
                FUZZ_CHECK(after.bits[item.area][b] ==
                           (payload >= 0 ? quint8(payload) : watch.OldBit(item.area, b)));
            }
        } else if (item.area == WordArea) {
            const Window w = WordWindow();
            for (qint64 i = w.first; i < w.end; ++i) {
                const qint64 k = i - item.address;
                const int high = PayloadByte(2 * k);
                const int low = PayloadByte(2 * k + 1);
                FUZZ_CHECK(after.words[i] ==
                           (high >= 0 && low >= 0 ? quint16(high << 8 | low) : watch.OldWord(i)));
            }
        }
    }

    void CheckCells(const QList<StationCell> &before, const QList<StationCell> &after) const
    {
        QHash<StationCellKey, QByteArray> targets; // key -> value the cell must hold
        const VarItem &item = frame_.item;
        if (IsBitArea(item.area)) {
            for (qint64 j = 0; j < frame_.replyDataLength; ++j)
                AddTarget(targets, item.address + 8 * j, item.area, PayloadPiece(j, 1));
        } else if (item.area == WordArea) {
            for (qint64 k = 0; k < frame_.replyDataLength / 2; ++k)
                AddTarget(targets, item.address + k, WordArea, PayloadPiece(2 * k, 2));
        }
        FUZZ_CHECK(after.size() >= before.size());
        qsizetype targetsSeen = 0;
        for (qsizetype i = 0; i < after.size(); ++i) {
            const StationCell &cell = after.at(i);
            const StationCellKey key{cell.station, cell.area, cell.cellAddress};
            const auto target = targets.constFind(key);
            if (target != targets.constEnd()) {
                FUZZ_CHECK(cell.value == *target);
                ++targetsSeen;
                continue;
            }
            // Not a target: an old cell untouched, and no new cell at all.
            FUZZ_CHECK(i < before.size());
            FUZZ_CHECK(cell.station == before.at(i).station && cell.area == before.at(i).area &&
                       cell.cellAddress == before.at(i).cellAddress &&
                       cell.value == before.at(i).value);
        }
        // Every place the payload names has its cell: no value is dropped.
        FUZZ_CHECK(targetsSeen == targets.size());
    }

private:
    // A bit cell holds its payload byte; a word cell the wire's pair swapped
    // (low byte first); a cell whose bytes the reply lacks is left empty.
    QByteArray PayloadPiece(qint64 j, int width) const
    {
        QByteArray piece;
        for (int i = width - 1; i >= 0; --i) {
            const int byte = PayloadByte(j + i);
            if (byte < 0)
                return QByteArray();
            piece.append(char(byte));
        }
        return piece;
    }

    void AddTarget(QHash<StationCellKey, QByteArray> &targets, qint64 address, qint32 area,
                   const QByteArray &value) const
    {
        if (address < fuzz::Int32Min || address > fuzz::Int32Max)
            return;
        targets.insert(StationCellKey{frame_.item.station, area, qint32(address)}, value);
    }

    const CommFrame &frame_;
    const QByteArray &reply_;
};

class Session {
public:
    explicit Session(FuzzInput &in) : in_(in)
    {
        DrawSettings(in_, info_);
        driver_.SetComInfo(&info_);
    }

    void Run()
    {
        for (int round = 0; round < MostRounds && !in_.Exhausted(); ++round) {
            switch (in_.Byte() % 6) {
            case 0:
                Queue();
                break;
            case 1:
                Reconfigure();
                break;
            default:
                Exchange();
                break;
            }
            FUZZ_CHECK(fuzz::LocksFree(driver_));
        }
    }

private:
    void Queue()
    {
        VarItem item = DrawItem(in_);
        switch (in_.Byte() % 3) {
        case 0:
            driver_.AddListReadVar(item);
            break;
        case 1:
            // A coil write request ignores the count, but building it puts the
            // item into the image, where a station-cell write of a huge count
            // makes thousands of cells: the image target covers that, here it
            // would only slow every session down.
            if (IsBitArea(item.area))
                item.count = std::min(item.count, MostCoilWriteCount);
            driver_.AddListWriteVar(item, 1);
            break;
        default:
            driver_.AddListOnceReadVar(item, 1);
            break;
        }
    }

    // The host may change its settings between turns.
    void Reconfigure()
    {
        switch (in_.Byte() % 3) {
        case 0:
            info_.multiStation = info_.multiStation ? 0 : 1;
            break;
        case 1:
            info_.framing = info_.framing ? 0 : 1;
            break;
        default:
            info_.originMark = in_.InRange(0, 2);
            break;
        }
    }

    void Exchange()
    {
        const bool fresh = driver_.sendQueue.isEmpty();
        const CommFrame *frame = driver_.ComCommunication();
        // Building a write request puts its value into the image, even when
        // the item yields no frame.
        if (fresh && driver_.requestSource == SourceWrite)
            knownDigest_ = fuzz::ImageDigest(driver_.image);
        if (!frame)
            return;
        FUZZ_CHECK(frame == &driver_.sendQueue.first());
        if (fresh)
            sumFraming_ = info_.framing != 0;
        CheckFrame(*frame, sumFraming_);
        const CommFrame sent = *frame;

        std::vector<char> storage = DrawReply(sent);
        const auto received = DrawReceived(sent, qint32(storage.size()));
        if (in_.Flag())
            FixCrc(storage, received);
        // Exact size: the Qt array borrows the buffer, no slack behind it.
        const QByteArray reply = QByteArray::fromRawData(storage.data(), qsizetype(storage.size()));

        const QList<StationCell> cellsBefore = driver_.stationCells;
        const qsizetype lists = driver_.ReadList().size() + driver_.WriteQueue().size() +
                                driver_.OnceReadQueue().size();

        const qint32 originAtReply = info_.originMark;
        // Only a good reply is stored, and only its own payload: a read
        // answered on the matching-origin path, or any request of foreign
        // origin that asked for its reply to be kept (auxiliary 1 is -1).
        // The window is the widest the reply may change; the checks below
        // narrow it to nothing when the reply is not to be stored.
        const bool cells = info_.multiStation != 0;
        const PayloadRule rule(sent, reply);
        const fuzz::ImageWatch watch(driver_.image, knownDigest_,
                                     cells ? fuzz::ImageSpan{} : rule.FixedSpan());
        const VarItem *result = driver_.DataCom(reply, received);

        FUZZ_CHECK(result == &driver_.result);
        FUZZ_CHECK(result->value.isEmpty());
        FUZZ_CHECK(IsResultCode(result->resultCode));
        const bool good = IsGood(result->resultCode);
        if (result->resultCode == ResultRetry) {
            FUZZ_CHECK(driver_.sendQueue.size() == 1);
            FUZZ_CHECK(driver_.sendQueue.first().request == sent.request);
        } else {
            FUZZ_CHECK(driver_.sendQueue.isEmpty());
        }
        FUZZ_CHECK(driver_.faultFlag.load() == !good);
        FUZZ_CHECK(info_.failureCount >= 0 && info_.failureCount <= qMax(info_.retryLimit, 0));
        FUZZ_CHECK(driver_.ReadList().size() + driver_.WriteQueue().size() +
                       driver_.OnceReadQueue().size() <=
                   lists);

        const bool matching = sent.item.originMark == originAtReply;
        const bool stored = good && (matching ? sent.item.direction == 0 : sent.item.aux1 == -1);
        const CommFrame nothing = WithoutPayload(sent);
        const PayloadRule none(nothing, reply);
        const PayloadRule &applies = stored ? rule : none;
        // The store the mode does not use is never touched.
        (cells ? applies : none).CheckCells(cellsBefore, driver_.stationCells);
        if (cells || !stored) {
            // Nothing may have changed, not even inside the window.
            const quint64 digestBefore = knownDigest_;
            knownDigest_ = fuzz::ImageDigest(driver_.image);
            FUZZ_CHECK(knownDigest_ == digestBefore);
        } else {
            rule.CheckFixed(watch, driver_.image, knownDigest_);
        }
    }

    static CommFrame WithoutPayload(CommFrame frame)
    {
        frame.replyDataLength = 0;
        return frame;
    }

    // Either a reply of the length the frame expects, or any bytes at all.
    std::vector<char> DrawReply(const CommFrame &frame)
    {
        qsizetype length = 0;
        if (in_.Flag() && frame.expectedReplyLength <= MostShapedReply)
            length = frame.expectedReplyLength + in_.OneOf({0, 0, 0, -1, 1});
        else
            length = in_.InRange(0, MostFreeReply);
        std::vector<char> bytes(size_t(qMax<qsizetype>(length, 0)));
        for (char &b : bytes)
            b = char(in_.Byte());
        return bytes;
    }

    qint32 DrawReceived(const CommFrame &frame, qint32 available)
    {
        switch (in_.Byte() % 6) {
        case 0:
            return frame.expectedReplyLength;
        case 1:
            return 0;
        case 2:
            return available + 1;
        case 3:
            return in_.Raw32();
        default:
            return available;
        }
    }

    // Closes the first `received` bytes with their CRC, low byte first.
    static void FixCrc(std::vector<char> &bytes, qint32 received)
    {
        if (received < 2 || size_t(received) > bytes.size())
            return;
        const quint16 crc = CalcCrc16(bytes.data(), quint16(received - 2));
        bytes[size_t(received) - 2] = char(quint8(crc));
        bytes[size_t(received) - 1] = char(quint8(crc >> 8));
    }

    FuzzInput &in_;
    ComInfo info_;
    fuzz::DriverForInput lease_;
    Orvex &driver_ = *lease_;
    bool sumFraming_ = false;
    quint64 knownDigest_ = fuzz::ImageDigest(driver_.image); // of the zeroed image
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    Session(in).Run();
    return 0;
}
