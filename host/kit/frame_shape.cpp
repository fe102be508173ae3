#include <orvex/line.h>

#include "modbus/rtu_crc.h"
#include "transport/mbap/mbap_codec.h"

namespace orvex {

// An MBAP header (protocol id 0, a length a frame can have) and no CRC. The
// reply is read by the RTU length due, so it may hold less or more than the
// length counts.
bool IsModbusTcpFrame(const QByteArray &bytes)
{
    if (bytes.size() < mbap::HeaderBytes || HasGoodCrc(bytes.constData(), int(bytes.size())))
        return false;
    const mbap::Header header = mbap::ParseHeader(bytes.constData());
    return header.protocolId == mbap::ModbusProtocolId && header.length >= mbap::MinLength &&
           header.length <= mbap::MaxLength;
}

} // namespace orvex
