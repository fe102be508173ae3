// Function 22, mask write register: one bit of a register written by the
// device itself, where a read, a change and a write back would leave a gap in
// which the device may change the register's other bits.
//
// The driver knows no function 22. The host asks for such a write as a
// single-register write whose host key names the bit (MaskWriteKey); under a
// map that says the device takes function 22, the map layer sends the mask
// write instead and gives the driver the echo its own write expects.
//
//   request:  station, 0x16, address (2), AND mask (2), OR mask (2), CRC (2)
//   reply:    the same ten bytes echoed; or station, 0x96, code, CRC
#ifndef ORVEX_HOST_TRANSPORT_MAP_MASK_WRITE_H
#define ORVEX_HOST_TRANSPORT_MAP_MASK_WRITE_H

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

// Host keys of the bit writes: the first one plus the bit (0-15).
constexpr qint32 MaskWriteKeyFirst = 0x4D00;
constexpr int MaskWriteBits = 16;
constexpr qint32 MaskWriteKey(int bit)
{
    return MaskWriteKeyFirst + bit;
}
constexpr bool IsMaskWriteKey(qint32 key)
{
    return key >= MaskWriteKeyFirst && key < MaskWriteKeyFirst + MaskWriteBits;
}

// The mask write of a single-register write frame (device addresses, CRC
// included): the bit of the host key set to what the written value holds.
QByteArray MaskWriteFrame(const QByteArray &singleWrite, int bit);

// What the driver is given for the device's reply to a mask write: the
// single write's echo for the mask write's echo, the exception of the single
// write for one of function 22; false (reply as it came) for anything else.
bool AnswerForDriver(const QByteArray &maskFrame, const QByteArray &singleWrite,
                     const QByteArray &reply, int received, QByteArray *forDriver);

#endif // ORVEX_HOST_TRANSPORT_MAP_MASK_WRITE_H
