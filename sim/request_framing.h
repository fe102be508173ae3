// Cutting a Modbus RTU master's byte stream into requests.
//
// A served line carries only requests. Their length follows from the function
// code, so the server finds frame ends without timing the line: a frame is
// taken when its CRC checks; anything else is garbage and is dropped one byte
// at a time until a good frame lines up again. A fragment that never
// completes is dropped when the line falls silent (the server's timer).
#ifndef ORVEX_SIM_REQUEST_FRAMING_H
#define ORVEX_SIM_REQUEST_FRAMING_H

#include <QtCore/QtGlobal>

#include <cstddef>
#include <vector>

namespace orvexsim {

// The simulated PLC spells out its own function codes, field positions and
// address bases (here, in reply_length.cpp and plc_memory.h) instead of
// taking the driver's or the host's Modbus vocabulary, on purpose: it is the
// oracle the driver is tested against, so a wrong number in either of those
// must not be shared by the side that checks it.
enum class Function : quint8 {
    ReadCoils = 0x01,
    ReadDiscreteInputs = 0x02,
    ReadHoldingRegisters = 0x03,
    ReadInputRegisters = 0x04,
    WriteSingleCoil = 0x05,
    WriteSingleRegister = 0x06,
    WriteMultipleCoils = 0x0F,
    WriteMultipleRegisters = 0x10,
    ReportServerId = 0x11,
    MaskWriteRegister = 0x16,
    ReadWriteRegisters = 0x17,
};

constexpr int MaxRequestLength = 13 + 255; // read/write registers, full byte count

// CRC-16/MODBUS: polynomial 0x8005 reflected (0xA001), init 0xFFFF, no final XOR.
quint16 Crc16(const quint8 *data, size_t length);

// Whether the last two bytes of frame are the CRC of the others, low byte first.
bool CrcMatches(const quint8 *frame, size_t length);

// Length of the request whose station byte is data[0], from what is there:
// the length when known, 0 when more bytes are needed to tell, -1 when the
// function code is none this server takes.
int RequestLength(const quint8 *data, size_t available);

// Whether a request of this function changes memory (and so is applied when
// broadcast).
bool IsWriteFunction(quint8 function);

class RequestSplitter {
public:
    struct Frame {
        const quint8 *data = nullptr;
        int length = 0;
    };

    void append(const quint8 *data, size_t length);
    // The next complete request with a good CRC, skipping garbage before it.
    // The frame stays valid until the next append() or dropPending().
    bool next(Frame *frame);
    // Bytes that may still become a request.
    bool hasPending() const { return pos_ < buffer_.size(); }
    void dropPending();

private:
    // A complete request with a good CRC at offset, its length or 0.
    int goodFrameAt(size_t offset) const;
    bool skipToLaterFrame();

    std::vector<quint8> buffer_;
    size_t pos_ = 0;
};

} // namespace orvexsim

#endif // ORVEX_SIM_REQUEST_FRAMING_H
