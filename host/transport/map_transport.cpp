#include "transport/map_transport.h"

#include "domain/map/mask_write.h"
#include "domain/map/request_rewrite.h"
#include "modbus/frame_meaning.h"
#include "modbus/modbus_codes.h"
#include "modbus/rtu_crc.h"

namespace {

constexpr int IllegalDataAddress = 2;
constexpr int ReplyDataPosition = RtuField::ByteCount + 1; // station, function, byte count, data
constexpr int ReadReplyOverhead = ReplyDataPosition + 2;   // and the CRC

int BytesOfBits(qint64 bits)
{
    return int((bits + orvex::BitsPerByte - 1) / orvex::BitsPerByte);
}

// The device refused the addresses of the request it was sent.
bool RefusedAddresses(const TransportReply &reply, const QByteArray &sent)
{
    return reply.verdict == TransportVerdict::Replied && reply.received <= reply.bytes->size() &&
           ExceptionCode(reply.bytes->constData(), reply.received) == IllegalDataAddress &&
           quint8(reply.bytes->at(RtuField::Function)) ==
               (quint8(sent.at(RtuField::Function)) | ExceptionFlag);
}

// A sound reply to a read of `bits` bits sent as `sent`.
bool SoundBitReply(const TransportReply &reply, const QByteArray &sent, qint64 bits)
{
    const QByteArray &r = *reply.bytes;
    const int bytes = BytesOfBits(bits);
    return reply.verdict == TransportVerdict::Replied &&
           reply.received == ReadReplyOverhead + bytes && r.size() >= reply.received &&
           HasGoodCrc(r.constData(), reply.received) &&
           r.at(RtuField::Station) == sent.at(RtuField::Station) &&
           r.at(RtuField::Function) == sent.at(RtuField::Function) &&
           quint8(r.at(RtuField::ByteCount)) == bytes;
}

void PutCrc(QByteArray &frame)
{
    const quint16 crc = Crc16Modbus(frame.constData(), int(frame.size()));
    frame.append(char(crc & 0xFF)); // low byte first, as the RTU CRC goes
    frame.append(char(crc >> 8));
}

} // namespace

MapTransport::MapTransport(std::unique_ptr<Transport> inner, const StationMaps &maps,
                           qint32 framing, const BitsInUse &bits)
    : inner_(std::move(inner)), maps_(maps), framing_(framing), bits_(bits)
{
}

bool MapTransport::readExactBits(const TransportRequest &request, const DeviceMap &map,
                                 TransportReply *reply)
{
    const VarItem &item = *request.item;
    const qint64 from = item.address;
    const qint64 to = from + qint64(item.count) * orvex::BitsPerByte - 1;
    const QList<BitRun> runs = bits_.within(item.station, item.area, from, to);
    if (runs.isEmpty() || (runs.size() == 1 && runs[0].first == from && runs[0].last == to))
        return false;
    const quint8 station = quint8(request.bytes.at(RtuField::Station));
    QByteArray data(item.count, '\0');
    qint64 sentUs = -1;
    int staleBytes = 0;
    char function = 0;
    for (const BitRun &run : runs) {
        QString why;
        const std::optional<DeviceRequest> device =
            ExactBitRead(map, station, item.area, run.first, run.count(), &why);
        if (!device) {
            refuse(QStringLiteral("station %1: request not sent: %2").arg(station).arg(why), reply);
            return true;
        }
        TransportRequest sent = request;
        sent.bytes = device->frame;
        sent.size = int(device->frame.size());
        sent.expectedLength = device->expectedReplyLength;
        inner_->exchange(sent, reply);
        sentUs = sentUs < 0 ? reply->sentUs : sentUs;
        staleBytes += reply->staleBytes;
        reply->sentUs = sentUs;
        reply->staleBytes = staleBytes;
        reply->rewritten = device->frame;
        // A run refused, unanswered or garbled: that is what the driver hears.
        if (!SoundBitReply(*reply, device->frame, run.count()))
            return true;
        function = reply->bytes->at(RtuField::Function);
        for (qint64 j = 0; j < run.count(); ++j) {
            const quint8 byte =
                quint8(reply->bytes->at(ReplyDataPosition + int(j / orvex::BitsPerByte)));
            if ((byte >> (j % orvex::BitsPerByte)) & 1) {
                const qint64 k = run.first + j - from; // the bit's place in the driver's request
                data[int(k / orvex::BitsPerByte)] = char(
                    quint8(data.at(int(k / orvex::BitsPerByte))) | (1 << (k % orvex::BitsPerByte)));
            }
        }
    }
    // The reply the driver's own request expects: all its bytes, the bits
    // not asked for as 0 (no variable reads them).
    shaped_.clear();
    shaped_.append(char(station));
    shaped_.append(function);
    shaped_.append(char(item.count));
    shaped_.append(data);
    PutCrc(shaped_);
    reply->bytes = &shaped_;
    reply->received = int(shaped_.size());
    reply->verdict = TransportVerdict::Replied;
    return true;
}

QString MapTransport::errorText() const
{
    return refusal_.isEmpty() ? inner_->errorText() : refusal_;
}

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
    const DeviceMap &map = maps_.forStation(request.item->station);
    if (map.isNative()) {
        // The native map is the driver's own: its frames go as they are.
        inner_->exchange(request, reply);
        reply->rewritten = QByteArray();
        reply->deviceReply = QByteArray();
        return;
    }
    frame_.item = *request.item;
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
    if (map.maskWrite() && IsMaskWriteKey(request.item->hostKey) &&
        device->target.function == ModbusFunction::WriteSingleRegister) {
        exchangeMaskWrite(request, *device, request.item->hostKey - MaskWriteKeyFirst, reply);
        return;
    }
    const VarItem &item = *request.item;
    const bool bitRead =
        orvex::IsBitArea(item.area) && item.direction == orvex::ReadDirection && !bits_.isEmpty();
    const Block block{item.station, item.area, item.address, item.count};
    if (bitRead && sparse_.count(block) > 0 && readExactBits(request, map, reply))
        return;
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
        const qint64 firstSentUs = reply->sentUs;
        if (readExactBits(request, map, reply)) {
            sparse_.insert(block);
            reply->sentUs = firstSentUs;
        }
    }
}

void MapTransport::exchangeMaskWrite(const TransportRequest &request, const DeviceRequest &device,
                                     int bit, TransportReply *reply)
{
    TransportRequest sent = request;
    sent.bytes = MaskWriteFrame(device.frame, bit);
    sent.size = int(sent.bytes.size());
    sent.expectedLength = device.expectedReplyLength == 0 ? 0 : RtuLength::MaskWrite;
    inner_->exchange(sent, reply);
    reply->rewritten = sent.bytes;
    reply->deviceReply = QByteArray();
    if (reply->verdict == TransportVerdict::Replied && reply->bytes &&
        AnswerForDriver(sent.bytes, device.frame, *reply->bytes, reply->received, &answer_)) {
        reply->deviceReply = reply->bytes->left(reply->received);
        reply->bytes = &answer_;
        reply->received = int(answer_.size());
    }
}
