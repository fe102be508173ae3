"""A Modbus TCP server for the connection tests: units 1 and 2, each with its
own holding registers (0..99, register i holds unit * 1000 + i) and coils;
other units get no reply. Usage: pymodbus_tcp_server.py PORT"""
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartTcpServer

logging.disable(logging.CRITICAL)


def unit(number):
    registers = [number * 1000 + i for i in range(100)]
    return ModbusSlaveContext(
        di=ModbusSequentialDataBlock(0, [0] * 100),
        co=ModbusSequentialDataBlock(0, [0] * 100),
        hr=ModbusSequentialDataBlock(0, registers),
        ir=ModbusSequentialDataBlock(0, registers),
        zero_mode=True,
    )


context = ModbusServerContext(slaves={1: unit(1), 2: unit(2)}, single=False)
StartTcpServer(context=context, address=("127.0.0.1", int(sys.argv[1])), ignore_missing_slaves=True)
