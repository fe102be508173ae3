#!/usr/bin/python3
"""A generic Modbus RTU device for the map tests: pymodbus serving stations 1
and 2 on a serial device (one end of a pseudo-terminal), with holding and
input registers, coils and discrete inputs from address 0.

Every table starts from values the test computes the same way (see Seed), so
reads can be checked without asking the server. On SIGTERM the server writes
the first DUMPED entries of each table of each station to the state file as
JSON and exits, so writes can be checked against its memory. It prints
"ready" once it serves the device.

usage: generic_peer.py DEVICE STATE_FILE
"""
import asyncio
import json
import os
import signal
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server import StartAsyncSerialServer
from pymodbus.transaction import ModbusRtuFramer

REGISTERS = 32768
BITS = 65536
DUMPED = 256
STATIONS = (1, 2)


def seed(station, table, address):
    """The value a table holds at an address before any write."""
    if table == "hr":
        return (address * 7 + 3 + station * 1000) & 0xFFFF
    if table == "ir":
        return (0x8000 + address * 11 + station * 100) & 0xFFFF
    if table == "co":
        return 1 if (address + station) % 3 == 0 else 0
    return 1 if (address + station) % 5 in (1, 2) else 0


def block(station, table, size):
    return ModbusSequentialDataBlock(0, [seed(station, table, a) for a in range(size)])


def station_context(station):
    return ModbusSlaveContext(di=block(station, "di", BITS), co=block(station, "co", BITS),
                              hr=block(station, "hr", REGISTERS), ir=block(station, "ir", REGISTERS),
                              zero_mode=True)


# pymodbus function codes of each table's getValues.
TABLE_CODES = {"hr": 3, "ir": 4, "co": 1, "di": 2}


def dump(context, path):
    state = {}
    for station in STATIONS:
        slave = context[station]
        state[str(station)] = {name: [int(v) for v in slave.getValues(code, 0, DUMPED)]
                               for name, code in TABLE_CODES.items()}
    with open(path + ".tmp", "w", encoding="ascii") as out:
        json.dump(state, out)
    os.replace(path + ".tmp", path)


async def serve_stations(device, context, dump_state):
    """Serves context on device until SIGTERM, then calls dump_state() and exits."""
    def stop():
        dump_state()
        os._exit(0)

    asyncio.get_running_loop().add_signal_handler(signal.SIGTERM, stop)
    server = await StartAsyncSerialServer(context=context, framer=ModbusRtuFramer, port=device, baudrate=115200,
                                          ignore_missing_slaves=True, broadcast_enable=True, defer_start=True)
    await server.start()
    if server.transport is None:
        sys.exit(f"cannot open {device}")
    # The test sends nothing before this line: the device is open and served.
    print("ready", flush=True)
    await server.serve_forever()


async def serve(device, state_path):
    context = ModbusServerContext(slaves={s: station_context(s) for s in STATIONS}, single=False)
    await serve_stations(device, context, lambda: dump(context, state_path))


if __name__ == "__main__":
    asyncio.run(serve(sys.argv[1], sys.argv[2]))
