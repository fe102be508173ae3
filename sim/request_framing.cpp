// Request lengths per function code and resynchronisation on garbage.
#include "sim/request_framing.h"

#include <array>

namespace orvexsim {

namespace {

constexpr int FunctionOffset = 1;
constexpr int CrcLength = 2;
// Fixed-size requests: station, function, two 16-bit fields, CRC.
constexpr int PlainRequestLength = 8;
// Report server id: station, function, CRC.
constexpr int BareRequestLength = 4;
// Mask write: station, function, address, AND mask, OR mask, CRC.
constexpr int MaskWriteLength = 10;
// Multiple writes: station, function, address (2), quantity (2), byte count,
// data, CRC.
constexpr int MultipleWriteByteCountOffset = 6;
constexpr int MultipleWriteOverhead = 9;
// Read/write registers: station, function, read address and quantity, write
// address and quantity, byte count, data, CRC.
constexpr int ReadWriteByteCountOffset = 10;
constexpr int ReadWriteOverhead = 13;

constexpr std::array<quint16, 256> MakeCrcTable()
{
    std::array<quint16, 256> table{};
    for (unsigned n = 0; n < 256; ++n) {
        unsigned crc = n;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1U) ? (crc >> 1) ^ 0xA001U : crc >> 1;
        table[n] = quint16(crc);
    }
    return table;
}

constexpr std::array<quint16, 256> kCrcTable = MakeCrcTable();

// The length when the byte at countOffset is there, else 0 (need more).
int CountedLength(const quint8 *data, size_t available, int countOffset, int overhead)
{
    if (available <= size_t(countOffset))
        return 0;
    return overhead + int(data[countOffset]);
}

} // namespace

quint16 Crc16(const quint8 *data, size_t length)
{
    unsigned crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ kCrcTable[(crc ^ data[i]) & 0xFFU];
    return quint16(crc);
}

bool CrcMatches(const quint8 *frame, size_t length)
{
    if (length < size_t(CrcLength) + 1)
        return false;
    const quint16 crc = Crc16(frame, length - CrcLength);
    return frame[length - 2] == quint8(crc & 0xFF) && frame[length - 1] == quint8(crc >> 8);
}

int RequestLength(const quint8 *data, size_t available)
{
    if (available <= size_t(FunctionOffset))
        return 0;
    switch (Function(data[FunctionOffset])) {
    case Function::ReadCoils:
    case Function::ReadDiscreteInputs:
    case Function::ReadHoldingRegisters:
    case Function::ReadInputRegisters:
    case Function::WriteSingleCoil:
    case Function::WriteSingleRegister:
        return PlainRequestLength;
    case Function::WriteMultipleCoils:
    case Function::WriteMultipleRegisters:
        return CountedLength(data, available, MultipleWriteByteCountOffset, MultipleWriteOverhead);
    case Function::ReportServerId:
        return BareRequestLength;
    case Function::MaskWriteRegister:
        return MaskWriteLength;
    case Function::ReadWriteRegisters:
        return CountedLength(data, available, ReadWriteByteCountOffset, ReadWriteOverhead);
    }
    return -1;
}

bool IsWriteFunction(quint8 function)
{
    switch (Function(function)) {
    case Function::WriteSingleCoil:
    case Function::WriteSingleRegister:
    case Function::WriteMultipleCoils:
    case Function::WriteMultipleRegisters:
    case Function::MaskWriteRegister:
    case Function::ReadWriteRegisters:
        return true;
    default:
        return false;
    }
}

void RequestSplitter::append(const quint8 *data, size_t length)
{
    // Drop what was consumed before growing, so the buffer holds at most one
    // unfinished request plus what just arrived.
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(pos_));
    pos_ = 0;
    buffer_.insert(buffer_.end(), data, data + length);
}

void RequestSplitter::dropPending()
{
    buffer_.clear();
    pos_ = 0;
}

int RequestSplitter::goodFrameAt(size_t offset) const
{
    const size_t available = buffer_.size() - offset;
    const int length = RequestLength(buffer_.data() + offset, available);
    if (length <= 0 || size_t(length) > available)
        return 0;
    return CrcMatches(buffer_.data() + offset, size_t(length)) ? length : 0;
}

bool RequestSplitter::skipToLaterFrame()
{
    // The head may be the start of a request still arriving, or garbage that
    // only looks like a long one. A complete good frame behind it means the
    // head was garbage: the host does not send a new request over an old one.
    for (size_t offset = pos_ + 1; offset < buffer_.size(); ++offset) {
        if (goodFrameAt(offset) > 0) {
            pos_ = offset;
            return true;
        }
    }
    return false;
}

bool RequestSplitter::next(Frame *frame)
{
    while (pos_ < buffer_.size()) {
        const size_t available = buffer_.size() - pos_;
        const int length = RequestLength(buffer_.data() + pos_, available);
        if (length < 0) {
            ++pos_;
            continue;
        }
        if (length > 0 && size_t(length) <= available) {
            if (CrcMatches(buffer_.data() + pos_, size_t(length))) {
                frame->data = buffer_.data() + pos_;
                frame->length = length;
                pos_ += size_t(length);
                return true;
            }
            ++pos_;
            continue;
        }
        if (!skipToLaterFrame())
            return false;
    }
    return false;
}

} // namespace orvexsim
