#!/usr/bin/python3
"""A generic Modbus RTU device whose coils and discrete inputs have holes, as
many small devices have: pymodbus serving station 1 on a serial device (one
end of a pseudo-terminal) with coils 9 and 10 only (8 and 11-15 are not
there), discrete inputs 3, 4 and 6 only, and holding registers 0-9. A read
that touches a missing address is answered with exception 2 (illegal data
address). It prints "ready" once it serves the device.

usage: sparse_bits_peer.py DEVICE
"""
import asyncio
import logging
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext, ModbusSparseDataBlock)

from generic_peer import serve_stations

logging.disable(logging.CRITICAL)

COILS = {9: 1, 10: 0}
INPUTS = {3: 0, 4: 1, 6: 1}


async def serve(device):
    station = ModbusSlaveContext(co=ModbusSparseDataBlock(dict(COILS)),
                                 di=ModbusSparseDataBlock(dict(INPUTS)),
                                 hr=ModbusSequentialDataBlock(0, list(range(10))),
                                 ir=ModbusSequentialDataBlock(0, list(range(10))),
                                 zero_mode=True)
    context = ModbusServerContext(slaves={1: station}, single=False)
    await serve_stations(device, context, lambda: None)


if __name__ == "__main__":
    asyncio.run(serve(sys.argv[1]))
