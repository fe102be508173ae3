/*
 * Answers what a Modbus function code implies: the table it reaches, whether it reads, and how
 * much one request may carry. The switches decide by function and the Tables array by table;
 * IsRegisterFunction builds on TableOf, and TableNoun on FactsOf. No state changes here, so calls
 * may come in any order.
 */
#include "domain/map/modbus_function.h"

DeviceTable TableOf(ModbusFunction function)
{
    // With no default case, a compiler that warns of unhandled enumerators points here when a
    // function is added.
    switch (function) {
    case ModbusFunction::ReadCoils:
    case ModbusFunction::WriteSingleCoil:
    case ModbusFunction::WriteMultipleCoils:
        return DeviceTable::Coil;
    case ModbusFunction::ReadDiscreteInputs:
        return DeviceTable::Discrete;
    case ModbusFunction::ReadHoldingRegisters:
    case ModbusFunction::WriteSingleRegister:
    case ModbusFunction::WriteMultipleRegisters:
        return DeviceTable::Holding;
    case ModbusFunction::ReadInputRegisters:
        return DeviceTable::Input;
    case ModbusFunction::None:
        break;
    }
    return DeviceTable::None;
}

bool IsReadFunction(ModbusFunction function)
{
    return function == ModbusFunction::ReadCoils ||
           function == ModbusFunction::ReadDiscreteInputs ||
           function == ModbusFunction::ReadHoldingRegisters ||
           function == ModbusFunction::ReadInputRegisters;
}

bool IsRegisterFunction(ModbusFunction function)
{
    const DeviceTable table = TableOf(function);
    return table == DeviceTable::Holding || table == DeviceTable::Input;
}

int QuantityLimit(ModbusFunction function)
{
    switch (function) {
    case ModbusFunction::ReadCoils:
    case ModbusFunction::ReadDiscreteInputs:
        return 2000;
    case ModbusFunction::ReadHoldingRegisters:
    case ModbusFunction::ReadInputRegisters:
        return 125;
    case ModbusFunction::WriteMultipleCoils:
        return 1968;
    case ModbusFunction::WriteMultipleRegisters:
        return 123;
    case ModbusFunction::WriteSingleCoil:
    case ModbusFunction::WriteSingleRegister:
        return 1;
    case ModbusFunction::None:
        break;
    }
    return 0;
}

QString FunctionName(ModbusFunction function)
{
    // A scoped enum does not convert to a number by itself, hence the cast; the code is printed in
    // decimal.
    return QStringLiteral("function %1").arg(int(function));
}

namespace {

// The lookups below return pointers into this array, which lasts as long as the program. The first
// match wins, so names and reference digits must stay unique.
const TableFacts Tables[] = {
    {DeviceTable::Holding, "holding", "holding registers", "hr", 4, false},
    {DeviceTable::Input, "input", "input registers", "ir", 3, false},
    {DeviceTable::Coil, "coil", "coils", "co", 0, true},
    {DeviceTable::Discrete, "discrete", "discrete inputs", "di", 1, true},
};

} // namespace

const TableFacts *FactsOf(DeviceTable table)
{
    for (const TableFacts &t : Tables)
        if (t.table == table)
            return &t;
    return nullptr;
}

// The match is exact and case-sensitive: "coil" finds its row, "Coil" gives null.
const TableFacts *FactsOfName(const QString &name)
{
    for (const TableFacts &t : Tables)
        if (name == QLatin1String(t.name))
            return &t;
    return nullptr;
}

// Digit 4 finds the holding registers; 2 has no row and gives null.
const TableFacts *FactsOfReferenceDigit(int digit)
{
    for (const TableFacts &t : Tables)
        if (t.referenceDigit == digit)
            return &t;
    return nullptr;
}

QString TableNoun(DeviceTable table)
{
    // DeviceTable::None has no row, so the null must be caught before noun is read.
    const TableFacts *facts = FactsOf(table);
    return QLatin1String(facts ? facts->noun : "nothing");
}
