// The host's Modbus vocabulary: function codes, exception codes and their
// names, the positions of the fields in an RTU frame, and where the driver's
// PLC family publishes each area. Every part of the host that reads or
// writes frames takes its numbers from here. (The driver keeps its own, as a
// library below the host; the simulated PLC keeps its own on purpose, to
// check the driver against an encoding written apart from it.)
#ifndef ORVEX_HOST_MODBUS_CODES_H
#define ORVEX_HOST_MODBUS_CODES_H

#include <QtCore/QString>
#include <QtCore/QtGlobal>

namespace FunctionCode {
constexpr quint8 ReadCoils = 0x01;
constexpr quint8 ReadDiscreteInputs = 0x02;
constexpr quint8 ReadHoldingRegisters = 0x03;
constexpr quint8 ReadInputRegisters = 0x04;
constexpr quint8 WriteSingleCoil = 0x05;
constexpr quint8 WriteSingleRegister = 0x06;
constexpr quint8 WriteMultipleCoils = 0x0F;
constexpr quint8 WriteMultipleRegisters = 0x10;
constexpr quint8 MaskWriteRegister = 0x16;
// Never sent by the host, but its reply carries a byte count like a read's.
constexpr quint8 ReadWriteMultipleRegisters = 0x17;
} // namespace FunctionCode

namespace ExceptionCodes {
constexpr int IllegalFunction = 1;
constexpr int IllegalDataAddress = 2;
constexpr int IllegalDataValue = 3;
} // namespace ExceptionCodes

// A read a station refuses on its own is asked again only every this many
// scans: a device that does not have the address will not grow it, and each
// refusal costs a turn on the line.
constexpr int RefusedReadInterval = 10;

// A reply whose function byte has this bit set is an exception reply:
// station, function | 0x80, exception code, CRC low, CRC high.
constexpr quint8 ExceptionFlag = 0x80;

// Positions in a Modbus RTU frame. Every request starts with station,
// function and the 16-bit address; reads and the multiple writes follow with
// the quantity, single writes with the value field; multiple writes add a
// byte count and the data. Replies to reads carry a byte count and the data.
namespace RtuField {
constexpr int Station = 0;
constexpr int Function = 1;
constexpr int Address = 2;          // high byte, then low; in requests and write echoes
constexpr int Quantity = 4;         // high byte, then low; in requests and write echoes
constexpr int SingleValue = 4;      // high byte, then low; in single writes
constexpr int RequestByteCount = 6; // in a function-15 or -16 request
constexpr int MultipleData = 7;     // in a function-15 or -16 request
constexpr int ByteCount = 2;        // in read replies
constexpr int ReplyData = 3;        // in read replies
constexpr int ExceptionCode = 2;    // in exception replies
constexpr int AndMask = 4;          // high byte, then low; in a function-22 request
constexpr int OrMask = 6;           // high byte, then low; in a function-22 request
} // namespace RtuField

// Lengths in a Modbus RTU frame.
namespace RtuLength {
constexpr int Crc = 2;           // low byte first
constexpr int RequestHead = 6;   // station, function, address, quantity or value
constexpr int FixedRequest = 8;  // reads and single writes, CRC included
constexpr int ReadReplyHead = 3; // station, function, byte count
constexpr int Exception = 5;     // station, function | 0x80, code, CRC
constexpr int WriteEcho = 8;     // station, function, address, quantity or value, CRC
constexpr int MaskWrite = 10;    // station, function, address, AND mask, OR mask, CRC; and its echo
} // namespace RtuLength

// A read reply packs bits eight to a byte and registers two bytes each,
// high byte first.
constexpr int BitsPerReplyByte = 8;
constexpr int BytesPerRegister = 2;

// Modbus addresses are 16-bit fields: a request must lie within them.
constexpr quint32 ModbusAddressCount = 0x10000;

// Station 0 is the broadcast address: no device answers it.
constexpr quint8 BroadcastStation = 0;

// A single-coil write says ON with 0xFF00, OFF with 0x0000.
constexpr quint16 SingleCoilOn = 0xFF00;
constexpr quint16 SingleCoilOff = 0x0000;

// The Modbus address of index 0 of each driver area under the driver's own
// map: words read with function 4 at 30101 + i and written with 6/16 at
// 40101 + i; coils at 1 + bit (read 1, write 5); inputs read with 2 at
// 10001 + bit; auxiliary bits read with 2 at 10321 + bit and written with 5
// at 321 + bit.
namespace NativeBase {
constexpr quint32 InputBitRead = 10001;
constexpr quint32 Coil = 1;
constexpr quint32 AuxBitRead = 10321;
constexpr quint32 AuxBitWrite = 321;
constexpr quint32 WordRead = 30101;
constexpr quint32 WordWrite = 40101;
} // namespace NativeBase

// "read input registers" and so on; "function" for codes the host never sends.
QString FunctionName(int function);
// "illegal data address" and so on; a number for codes the standard leaves open.
QString ExceptionName(int code);

#endif // ORVEX_HOST_MODBUS_CODES_H
