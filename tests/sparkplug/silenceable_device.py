"""A Modbus TCP device of two units for the edge node's tests, laid out as the
driver addresses it: word i read from input register 30101 + i and written
to holding register 40101 + i (a write lands in the holding register and the
input register both, so the next read shows it). While the file SILENCE
exists, unit 2 does not answer, as a station cut off its line. Usage:
silenceable_device.py PORT SILENCE"""
import asyncio
import logging
import os
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartAsyncTcpServer

logging.disable(logging.CRITICAL)


class MirroredHolding(ModbusSequentialDataBlock):
    """Holding registers whose writes show in the input registers too."""

    def __init__(self, inputs):
        super().__init__(40101, [0] * 16)
        self.inputs = inputs

    def setValues(self, address, values):
        super().setValues(address, values)
        self.inputs.setValues(address - 40101 + 30101, values)


def unit(number):
    inputs = ModbusSequentialDataBlock(30101, [number * 100 + i for i in range(16)])
    return ModbusSlaveContext(
        di=ModbusSequentialDataBlock(10001, [0] * 16),
        co=ModbusSequentialDataBlock(1, [0] * 16),
        hr=MirroredHolding(inputs),
        ir=inputs,
        zero_mode=True,
    )


async def watch(context, second, silence):
    while True:
        present = 2 in context.slaves()
        if os.path.exists(silence) and present:
            del context[2]
        elif not os.path.exists(silence) and not present:
            context[2] = second
        await asyncio.sleep(0.02)


async def main():
    second = unit(2)
    context = ModbusServerContext(slaves={1: unit(1), 2: second}, single=False)
    asyncio.ensure_future(watch(context, second, sys.argv[2]))
    await StartAsyncTcpServer(context=context, address=("127.0.0.1", int(sys.argv[1])),
                              ignore_missing_slaves=True)


asyncio.run(main())
