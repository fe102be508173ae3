// The Modbus side of a device map: the function codes a device is spoken to
// with and the most one request of each may carry. Where the fields of a
// request sit is the host's Modbus vocabulary (modbus/modbus_codes.h).
#ifndef ORVEX_HOST_TRANSPORT_MAP_MODBUS_FUNCTION_H
#define ORVEX_HOST_TRANSPORT_MAP_MODBUS_FUNCTION_H

#include "modbus/modbus_codes.h"

#include <QtCore/QString>
#include <QtCore/QtGlobal>

// The functions a map can name, with the codes of the host's Modbus
// vocabulary (modbus/modbus_codes.h), so the numbers stand in one place.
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

#endif // ORVEX_HOST_TRANSPORT_MAP_MODBUS_FUNCTION_H
