/*
 * Rewrites each driver request for its station's map, sends it through the inner transport and
 * returns the reply in the form the driver expects. exchange() picks the path: frames of a native
 * map pass unchanged, a register bit may go out as a mask write, and a bit block already in
 * sparse_ is read run by run. Other requests go out whole, and a bit read refused for its
 * addresses may then get a plan of its own. reply->bytes may point at shaped_ or answer_, whose
 * content a later exchange overwrites.
 */
#include "transport/map_transport.h"

#include "domain/map/mask_write.h"
#include "domain/map/request_rewrite.h"
#include "modbus/frame_meaning.h"
#include "modbus/modbus_codes.h"
#include "modbus/rtu_crc.h"

#include <QtCore/QVector>

namespace {

constexpr int IllegalDataAddress = 2;
constexpr int ReplyDataPosition = RtuField::ByteCount + 1; // station, function, byte count, data
constexpr int ReadReplyOverhead = ReplyDataPosition + 2;   // and the CRC

// Rounds up to whole bytes: 8 bits take 1 byte, 9 bits take 2.
int BytesOfBits(qint64 bits)
{
    return int((bits + orvex::BitsPerByte - 1) / orvex::BitsPerByte);
}

// The device refused the addresses of the request it was sent.
bool RefusedAddresses(const TransportReply &reply, const QByteArray &sent)
{
    // Verdict and length are tested before the buffer is read. Other exception codes do not count,
    // as asking for fewer bits would not answer them.
    return reply.verdict == TransportVerdict::Replied && reply.received <= reply.bytes->size() &&
           ExceptionCode(reply.bytes->constData(), reply.received) == IllegalDataAddress &&
           quint8(reply.bytes->at(RtuField::Function)) ==
               (quint8(sent.at(RtuField::Function)) | ExceptionFlag);
}

// A sound reply to a read of `bits` bits sent as `sent`.
bool SoundBitReply(const TransportReply &reply, const QByteArray &sent, qint64 bits)
{
    const QByteArray &r = *reply.bytes;
    // Ten bits need 2 data bytes, so the reply must be exactly 5 + 2 = 7 bytes long with a byte
    // count of 2. The sizes are compared before the CRC test and the field reads, which rely on
    // them.
    const int bytes = BytesOfBits(bits);
    return reply.verdict == TransportVerdict::Replied &&
           reply.received == ReadReplyOverhead + bytes && r.size() >= reply.received &&
           HasGoodCrc(r.constData(), reply.received) &&
           r.at(RtuField::Station) == sent.at(RtuField::Station) &&
           r.at(RtuField::Function) == sent.at(RtuField::Function) &&
           quint8(r.at(RtuField::ByteCount)) == bytes;
}

// What became of each bit of the driver's request in an exact read; any
// other value is the exception code that refused it.
constexpr int NotAsked = -1;
// Both markers are negative, so the sign alone sets them apart from an exception code.
constexpr int Came = -2;

// The refused bits, as runs of neighbours refused with the same code.
QList<MissingBits> MissingRuns(const QVector<int> &fate, qint64 from)
{
    // With from 100, the fates 2, 2, Came, 2 give two entries: bits 100 and 101, then bit 103,
    // each with code 2.
    QList<MissingBits> missing;
    for (int b = 0; b < fate.size(); ++b) {
        if (fate[b] < 0)
            continue;
        if (!missing.isEmpty() && missing.last().first + missing.last().count == from + b &&
            missing.last().exceptionCode == fate[b])
            ++missing.last().count;
        else
            missing.append(MissingBits{from + b, 1, fate[b]});
    }
    return missing;
}

} // namespace

MapTransport::MapTransport(std::unique_ptr<Transport> inner, const StationMaps &maps,
                           qint32 framing, const BitsInUse &bits)
    : inner_(std::move(inner)), maps_(maps), framing_(framing), bits_(bits)
{
}

void MapTransport::notePair(const QByteArray &sent, const TransportReply &reply)
{
    // Cut to what was received, within 0 and the buffer's size. The pair holds the bytes and not
    // the pointer, since the next run's exchange overwrites the reply.
    const QByteArray came =
        reply.bytes ? reply.bytes->left(qMax(0, qMin(reply.received, int(reply.bytes->size()))))
                    : QByteArray();
    pairs_.append(WirePair{reply.wireRequest.isEmpty() ? sent : reply.wireRequest,
                           reply.wireReply.isEmpty() ? came : reply.wireReply});
}

// Sends one run as a request of its own. Refused means the device rejected the addresses; silence,
// a garbled reply, another exception or a run the map cannot carry are all Failed, which ends the
// exact read.
MapTransport::RunOutcome MapTransport::readRun(const TransportRequest &request,
                                               const DeviceMap &map, const BitRun &run,
                                               TransportReply *reply)
{
    const VarItem &item = *request.item;
    const quint8 station = quint8(request.bytes.at(RtuField::Station));
    QString why;
    const std::optional<DeviceRequest> device =
        ExactBitRead(map, station, item.area, run.first, run.count(), &why);
    if (!device) {
        refuse(QStringLiteral("station %1: request not sent: %2").arg(station).arg(why), reply);
        return RunOutcome::Failed;
    }
    // The copy keeps the driver's item and other fields; just the frame and its lengths are
    // replaced.
    TransportRequest sent = request;
    sent.bytes = device->frame;
    sent.size = int(device->frame.size());
    sent.expectedLength = device->expectedReplyLength;
    inner_->exchange(sent, reply);
    notePair(device->frame, *reply);
    reply->rewritten = device->frame;
    if (SoundBitReply(*reply, device->frame, run.count()))
        return RunOutcome::Read;
    return RefusedAddresses(*reply, device->frame) ? RunOutcome::Refused : RunOutcome::Failed;
}

// data is all that stands between function and CRC: byte count and bits for a read, the code alone
// for an exception. The frame is built in a member because reply->bytes still points at it after
// the return.
void MapTransport::shapeReply(char station, char function, const QByteArray &data,
                              TransportReply *reply)
{
    shaped_.clear();
    shaped_.append(station);
    shaped_.append(function);
    shaped_.append(data);
    AppendCrc(shaped_);
    reply->bytes = &shaped_;
    reply->received = int(shaped_.size());
    reply->verdict = TransportVerdict::Replied;
}

// Reads the plan's runs one after another and assembles a single reply for the driver's block.
// True means the reply is settled, be it data, a refusal or a failure. The plan is updated on the
// way, so the caller has to keep it for the next read of the block.
bool MapTransport::readExactBits(const TransportRequest &request, const DeviceMap &map,
                                 SparseRead &plan, TransportReply *reply)
{
    const VarItem &item = *request.item;
    const qint64 from = item.address;
    // Inclusive: address 16 with a count of 2 bytes ends at bit 31.
    const qint64 to = from + qint64(item.count) * orvex::BitsPerByte - 1;
    // Returns before plan or reply is touched, so the caller can still send the whole request or
    // keep the refusal it already has.
    if (plan.runs.isEmpty() ||
        (plan.runs.size() == 1 && plan.runs[0].first == from && plan.runs[0].last == to))
        return false;
    ++plan.reads;
    // On these reads remembered refusals are ignored, so a run the device has come to accept is
    // found again.
    const bool retryRefused = plan.reads % RefusedReadInterval == 0;
    const int bits = int(to - from + 1);
    // Per bit of the driver's request: not asked, came, or refused (code).
    QVector<int> fate(bits, NotAsked);
    QByteArray data(item.count, '\0');
    qint64 sentUs = -1;
    int staleBytes = 0;
    char function = 0;
    int lastRefusal = IllegalDataAddress;
    auto markRefused = [&](const BitRun &run, int code) {
        for (qint64 b = run.first; b <= run.last; ++b) {
            // Variables that share bits can put one bit in two runs, and a value that came
            // outranks a refusal: with 0..7 read and 4..11 refused, just 8..11 are marked.
            if (fate[int(b - from)] != Came)
                fate[int(b - from)] = code;
        }
        lastRefusal = code;
    };
    for (int i = 0; i < plan.runs.size(); ++i) {
        const BitRun run = plan.runs[i];
        const auto refused = plan.refused.constFind(qMakePair(run.first, run.last));
        if (refused != plan.refused.constEnd() && !retryRefused) {
            markRefused(run, refused.value());
            continue;
        }
        const RunOutcome outcome = readRun(request, map, run, reply);
        // Several requests are to look like one exchange: sentUs is that of the first run sent,
        // staleBytes the sum. Both are set before the outcome is tested, so a failed run reports
        // them too.
        sentUs = sentUs < 0 ? reply->sentUs : sentUs;
        staleBytes += reply->staleBytes;
        reply->sentUs = sentUs;
        reply->staleBytes = staleBytes;
        // Unanswered or garbled: that is what the driver hears.
        if (outcome == RunOutcome::Failed)
            return true;
        if (outcome == RunOutcome::Refused) {
            const int code = ExceptionCode(reply->bytes->constData(), reply->received);
            plan.refusalFunction = quint8(reply->bytes->at(RtuField::Function));
            const QList<BitRun> own = bits_.variablesWithin(item.station, item.area, run);
            if (own.size() > 1) {
                // Several variables' bits refused as one: read each apart,
                // now and from then on.
                plan.runs.erase(plan.runs.begin() + i);
                for (int k = 0; k < own.size(); ++k)
                    plan.runs.insert(i + k, own[k]);
                --i;
                continue;
            }
            plan.refused.insert(qMakePair(run.first, run.last), code);
            markRefused(run, code);
            continue;
        }
        // Forgets an earlier refusal, so the reads between two retries ask for this run as well.
        plan.refused.remove(qMakePair(run.first, run.last));
        function = reply->bytes->at(RtuField::Function);
        // Moves each bit from its place in the run to its place in the block. With from 16 and a
        // run starting at 19, j = 0 is bit 0 of the first data byte and lands in bit 3 of data[0];
        // j = 8 lands in bit 3 of data[1].
        for (qint64 j = 0; j < run.count(); ++j) {
            const qint64 k = run.first + j - from; // the bit's place in the driver's request
            fate[int(k)] = Came;
            const quint8 byte =
                quint8(reply->bytes->at(ReplyDataPosition + int(j / orvex::BitsPerByte)));
            if ((byte >> (j % orvex::BitsPerByte)) & 1)
                data[int(k / orvex::BitsPerByte)] = char(
                    quint8(data.at(int(k / orvex::BitsPerByte))) | (1 << (k % orvex::BitsPerByte)));
        }
    }
    reply->missingBits = MissingRuns(fate, from);
    // function is set by a run that came, so 0 here means that none did.
    if (function == 0) {
        // Nothing came: the device refuses every bit the variables want, and
        // the driver hears it say so; the planner's own schedule takes over.
        plan.refused.clear();
        // The refusal speaks for the whole block, so no bits are listed apart.
        reply->missingBits.clear();
        shapeReply(request.bytes.at(RtuField::Station), char(plan.refusalFunction),
                   QByteArray(1, char(lastRefusal)), reply);
        return true;
    }
    // The reply the driver's own request expects: all its bytes, the bits
    // not asked for (or refused) as 0.
    data.prepend(char(item.count));
    shapeReply(request.bytes.at(RtuField::Station), function, data, reply);
    return true;
}

QString MapTransport::errorText() const
{
    // A refusal made in this layer comes first, as the layer below was never handed that request.
    return refusal_.isEmpty() ? inner_->errorText() : refusal_;
}

// Resets the whole reply, so nothing from an earlier run or exchange is taken for this one, and
// points bytes at an empty array that lives as long as the layer.
void MapTransport::refuse(const QString &why, TransportReply *reply)
{
    refusal_ = why;
    *reply = TransportReply();
    reply->bytes = &none_;
    reply->verdict = TransportVerdict::LineError;
}

void MapTransport::exchange(const TransportRequest &request, TransportReply *reply)
{
    if (!request.item) {
        refuse(QStringLiteral("a request without its item cannot be placed on a device map"),
               reply);
        return;
    }
    // The caller may pass the same reply again; lists left by an earlier exact read must not show
    // up in this one.
    reply->wirePairs.clear();
    reply->missingBits.clear();
    pairs_.clear();
    const DeviceMap &map = maps_.forStation(request.item->station);
    if (map.isNative()) {
        // The native map is the driver's own: its frames go as they are.
        inner_->exchange(request, reply);
        // Empty means that the frame went out as the driver built it.
        reply->rewritten = QByteArray();
        reply->deviceReply = QByteArray();
        return;
    }
    frame_.item = *request.item;
    // request.bytes may be longer than the frame it holds; a cut copy is made just for that case.
    frame_.request =
        request.size == request.bytes.size() ? request.bytes : request.bytes.left(request.size);
    frame_.requestLength = request.size;
    frame_.expectedReplyLength = request.expectedLength;
    QString why;
    const std::optional<DeviceRequest> device = RewriteRequest(map, frame_, framing_, &why);
    if (!device) {
        refuse(
            QStringLiteral("station %1: request not sent: %2").arg(request.item->station).arg(why),
            reply);
        return;
    }
    // The key alone is not enough: the request must also map to a single register write. The bit
    // is the key's distance from MaskWriteKeyFirst, so that key itself means bit 0.
    if (map.maskWrite() && IsMaskWriteKey(request.item->hostKey) &&
        device->target.function == ModbusFunction::WriteSingleRegister) {
        exchangeMaskWrite(request, *device, request.item->hostKey - MaskWriteKeyFirst, reply);
        return;
    }
    const VarItem &item = *request.item;
    const bool bitRead =
        orvex::IsBitArea(item.area) && item.direction == orvex::ReadDirection && !bits_.isEmpty();
    const Block block{item.station, item.area, item.address, item.count};
    // Stays at end() for anything but a bit read, so other requests skip the exact read.
    const auto known = bitRead ? sparse_.find(block) : sparse_.end();
    if (known != sparse_.end() && readExactBits(request, map, known->second, reply)) {
        keepPairs(reply);
        return;
    }
    TransportRequest sent = request;
    sent.bytes = device->frame;
    sent.size = int(device->frame.size());
    sent.expectedLength = device->expectedReplyLength;
    inner_->exchange(sent, reply);
    reply->deviceReply = QByteArray();
    reply->rewritten = device->frame.size() == request.size && device->frame == frame_.request
                           ? QByteArray()
                           : device->frame;
    // Refused whole: perhaps only for bits no variable wants.
    if (bitRead && RefusedAddresses(*reply, device->frame)) {
        // Time and wire pair are taken from the refused whole read now, before readExactBits
        // overwrites the reply.
        const qint64 firstSentUs = reply->sentUs;
        notePair(device->frame, *reply);
        SparseRead plan;
        plan.runs = bits_.within(item.station, item.area, item.address,
                                 item.address + qint64(item.count) * orvex::BitsPerByte - 1);
        plan.refusalFunction = quint8(reply->bytes->at(RtuField::Function));
        // False means that the bits wanted are the whole block or none. The device's refusal then
        // stays as the answer and no plan is kept, so the next read sends the whole block again.
        if (readExactBits(request, map, plan, reply)) {
            // Stored after the read, so the plan holds what that read learned about the runs.
            sparse_[block] = plan;
            reply->sentUs = firstSentUs;
            keepPairs(reply);
        }
    }
}

void MapTransport::keepPairs(TransportReply *reply) const
{
    // A single request leaves wirePairs empty; a list there tells that several went out.
    if (pairs_.size() > 1)
        reply->wirePairs = pairs_;
}

// Sends a single register write as a mask write of one bit. When AnswerForDriver accepts the
// device's reply, the driver gets answer_ in its place; otherwise the device's bytes go up as they
// came.
void MapTransport::exchangeMaskWrite(const TransportRequest &request, const DeviceRequest &device,
                                     int bit, TransportReply *reply)
{
    TransportRequest sent = request;
    sent.bytes = MaskWriteFrame(device.frame, bit);
    sent.size = int(sent.bytes.size());
    // An expected length of 0 is passed on as 0; any other is replaced, as a mask write's reply is
    // longer than that of a single write.
    sent.expectedLength = device.expectedReplyLength == 0 ? 0 : RtuLength::MaskWrite;
    inner_->exchange(sent, reply);
    reply->rewritten = sent.bytes;
    reply->deviceReply = QByteArray();
    if (reply->verdict == TransportVerdict::Replied && reply->bytes &&
        AnswerForDriver(sent.bytes, device.frame, *reply->bytes, reply->received, &answer_)) {
        // Saved before bytes and received are turned to answer_, which would lose the device's own
        // reply.
        reply->deviceReply = reply->bytes->left(reply->received);
        reply->bytes = &answer_;
        reply->received = int(answer_.size());
    }
}
