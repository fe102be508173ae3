// The Modbus side of a device map: the function codes a device is spoken to
// with, the most one request of each may carry, and where the fields of a
// request sit in an RTU frame.
#ifndef ORVEX_HOST_TRANSPORT_MAP_MODBUS_FUNCTION_H
#define ORVEX_HOST_TRANSPORT_MAP_MODBUS_FUNCTION_H

#include "modbus/frame_meaning.h"

#include <QtCore/QString>
#include <QtCore/QtGlobal>

// The functions a map can name, with the codes the host's reading of frames
// already defines (modbus/frame_meaning.h), so the numbers stand in one place.
enum class ModbusFunction : quint8 {
    None = 0x00, // the window cannot be reached this way
    ReadCoils = FunctionCode::ReadCoils,
    ReadDiscreteInputs = FunctionCode::ReadDiscreteInputs,
    ReadHoldingRegisters = FunctionCode::ReadHoldingRegisters,
    ReadInputRegisters = FunctionCode::ReadInputRegisters,
    WriteSingleCoil = FunctionCode::WriteSingleCoil,
    WriteSingleRegister = FunctionCode::WriteSingleRegister,
    WriteMultipleCoils = FunctionCode::WriteMultipleCoils,
    WriteMultipleRegisters = FunctionCode::WriteMultipleRegisters,
};

// The device tables a function reaches; manuals name registers by them.
enum class DeviceTable { None, Holding, Input, Coil, Discrete };

DeviceTable TableOf(ModbusFunction function);
bool IsReadFunction(ModbusFunction function);
bool IsRegisterFunction(ModbusFunction function);
// The most registers or bits one request of the function may carry
// (Modbus Application Protocol V1.1b3: 125 for 3/4, 123 for 16, 2000 for 1/2,
// 1968 for 15, 1 for 5/6); 0 for None.
int QuantityLimit(ModbusFunction function);
QString FunctionName(ModbusFunction function);

// What is known of each table: how a variables file names it ("holding"),
// how messages ("holding registers") and traces ("hr") do, the first digit
// of its classic references, and whether it holds bits.
struct TableFacts {
    DeviceTable table;
    const char *name;
    const char *noun;
    const char *brief;
    int referenceDigit;
    bool bits;
};
const TableFacts *FactsOf(DeviceTable table); // null for None
const TableFacts *FactsOfName(const QString &name);
const TableFacts *FactsOfReferenceDigit(int digit);
QString TableNoun(DeviceTable table);

// Modbus addresses are 16-bit fields: a request must lie within them.
constexpr quint32 ModbusAddressCount = 0x10000;

// Positions in an RTU request. Every request starts with station, function
// and the 16-bit address; reads and the multiple writes follow with the
// quantity, single writes with the value field; multiple writes add a byte
// count and the data.
constexpr int StationPosition = 0;
constexpr int FunctionPosition = 1;
constexpr int AddressPosition = 2;
constexpr int QuantityPosition = 4;
constexpr int SingleValuePosition = 4;
constexpr int ByteCountPosition = 6;
constexpr int MultipleDataPosition = 7;
constexpr int FixedFrameLength = 8; // reads and single writes, CRC included
constexpr int CrcBytes = 2;
constexpr int BytesPerRegisterField = 2;

// Station 0 is the broadcast address: no device answers it.
constexpr quint8 BroadcastStationAddress = 0;

// A single-coil write says ON with 0xFF00, OFF with 0x0000.
constexpr quint16 SingleCoilOn = 0xFF00;
constexpr quint16 SingleCoilOff = 0x0000;

#endif // ORVEX_HOST_TRANSPORT_MAP_MODBUS_FUNCTION_H
