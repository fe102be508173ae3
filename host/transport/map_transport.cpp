#include "transport/map_transport.h"

#include "domain/map/mask_write.h"
#include "domain/map/request_rewrite.h"
#include "modbus/modbus_codes.h"

MapTransport::MapTransport(std::unique_ptr<Transport> inner, const StationMaps &maps,
                           qint32 framing)
    : inner_(std::move(inner)), maps_(maps), framing_(framing)
{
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
    TransportRequest sent = request;
    sent.bytes = device->frame;
    sent.size = int(device->frame.size());
    sent.expectedLength = device->expectedReplyLength;
    inner_->exchange(sent, reply);
    reply->deviceReply = QByteArray();
    reply->rewritten = device->frame.size() == request.size && device->frame == frame_.request
                           ? QByteArray()
                           : device->frame;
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
