"""A Modbus TCP device for the host tool's tests, laid out as the driver
addresses it: input registers from 30101 (register i of unit u holds
u * 100 + i), coils from 1, holding registers 40101..40110 only (a write past
them gets exception 2). Units 1 and 2. Usage: pymodbus_plant_server.py PORT"""
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartTcpServer

logging.disable(logging.CRITICAL)


def unit(number):
    return ModbusSlaveContext(
        di=ModbusSequentialDataBlock(10001, [0] * 64),
        co=ModbusSequentialDataBlock(1, [0] * 64),
        hr=ModbusSequentialDataBlock(40101, [0] * 10),
        ir=ModbusSequentialDataBlock(30101, [number * 100 + i for i in range(64)]),
        zero_mode=True,
    )


context = ModbusServerContext(slaves={1: unit(1), 2: unit(2)}, single=False)
StartTcpServer(context=context, address=("127.0.0.1", int(sys.argv[1])), ignore_missing_slaves=True)
