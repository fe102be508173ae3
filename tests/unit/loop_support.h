// Small pieces shared by the tests that drive the communication loop the way
// a host does, with the replies prepared in memory.
#ifndef ORVEX_TESTS_LOOP_SUPPORT_H
#define ORVEX_TESTS_LOOP_SUPPORT_H

#include "core/driver.h"
#include "protocol/checksum.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace looptest {

// Appends CRC-16/MODBUS, low byte first, as a PLC closes its reply.
inline QByteArray WithCrc(QByteArray bytes)
{
    const quint16 crc = CalcCrc16(bytes.constData(), quint16(bytes.size()));
    bytes.append(char(crc & 0xFF));
    bytes.append(char(crc >> 8));
    return bytes;
}

// A well-formed reply of the length the frame expects: the station byte, the
// given payload at offset 3 (zeros if short), the CRC. Empty for a broadcast.
inline QByteArray ReplyFor(const CommFrame &frame, const QByteArray &payload = QByteArray())
{
    const int length = frame.expectedReplyLength;
    if (length <= 0)
        return QByteArray();
    QByteArray body(length - 2, '\0');
    body[0] = char(frame.item.station);
    body[1] = frame.request.size() > 1 ? frame.request.at(1) : char(0);
    if (length > 3)
        body[2] = char(length - 5);
    for (int i = 0; i < payload.size() && 3 + i < body.size(); ++i)
        body[3 + i] = payload.at(i);
    return WithCrc(body);
}

inline VarItem Block(qint32 area, qint32 address, qint32 count, qint32 station = 1)
{
    VarItem item;
    item.area = area;
    item.address = address;
    item.count = count;
    item.station = station;
    item.hostSubKey = -1;
    return item;
}

inline VarItem Write(qint32 area, qint32 address, const QByteArray &value, qint32 station = 1)
{
    VarItem item;
    item.direction = 1;
    item.area = area;
    item.address = address;
    item.count = area == 3 ? qint32(value.size() / 2) : 1;
    item.station = station;
    item.value = value;
    return item;
}

struct Loop {
    Loop()
    {
        info.maxBlockLength = 16;
        info.defaultStation = 1;
        info.retryLimit = 2;
        driver->SetComInfo(&info);
    }
    // One good exchange if a frame is due; returns the request source served,
    // or -1 when nothing was sent.
    qint32 Step()
    {
        const CommFrame *frame = driver->ComCommunication();
        if (!frame)
            return -1;
        const qint32 source = driver->requestSource;
        const QByteArray reply = ReplyFor(*frame);
        driver->DataCom(reply, qint32(reply.size()));
        return source;
    }
    ComInfo info;
    std::unique_ptr<Orvex> driver = std::make_unique<Orvex>();
};

} // namespace looptest

#endif // ORVEX_TESTS_LOOP_SUPPORT_H
