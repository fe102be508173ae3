#!/usr/bin/python3
"""Two kinds of device on one RTU line, served by pymodbus on a serial device
(one end of a pseudo-terminal):

- station 3, a generic device: holding and input registers, coils and
  discrete inputs from address 0;
- station 1, a PLC that keeps the driver's own map: words read with function
  4 from input register 30101 and written with 6/16 from holding register
  40101, coils from 1, discrete inputs from 10001.

Every table starts from the values generic_peer.py's seed() gives (the test
computes the same ones), counted from the table's first address. On SIGTERM the server writes the first DUMPED entries of each table of
each station, from the table's first address, to the state file as JSON and
exits, so writes can be checked against its memory. It prints "ready" once it
serves the device.

usage: mixed_line_peer.py DEVICE STATE_FILE
"""
import asyncio
import json
import os
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)

from generic_peer import seed, serve_stations

GENERIC, NATIVE = 3, 1
REGISTERS = 32768
BITS = 65536
NATIVE_WORDS = 2000
NATIVE_BITS = 320
DUMPED = 64
# The first address of each table, by station.
BASES = {GENERIC: {"hr": 0, "ir": 0, "co": 0, "di": 0},
         NATIVE: {"hr": 40101, "ir": 30101, "co": 1, "di": 10001}}
SIZES = {GENERIC: {"hr": REGISTERS, "ir": REGISTERS, "co": BITS, "di": BITS},
         NATIVE: {"hr": NATIVE_WORDS, "ir": NATIVE_WORDS, "co": NATIVE_BITS, "di": NATIVE_BITS}}
# pymodbus function codes of each table's getValues.
TABLE_CODES = {"hr": 3, "ir": 4, "co": 1, "di": 2}


def station_context(station):
    blocks = {t: ModbusSequentialDataBlock(BASES[station][t], [seed(station, t, i) for i in range(SIZES[station][t])])
              for t in TABLE_CODES}
    return ModbusSlaveContext(zero_mode=True, **blocks)


def dump(context, path):
    state = {}
    for station in (GENERIC, NATIVE):
        slave = context[station]
        state[str(station)] = {t: [int(v) for v in slave.getValues(code, BASES[station][t], DUMPED)]
                               for t, code in TABLE_CODES.items()}
    with open(path + ".tmp", "w", encoding="ascii") as out:
        json.dump(state, out)
    os.replace(path + ".tmp", path)


async def serve(device, state_path):
    context = ModbusServerContext(slaves={s: station_context(s) for s in (GENERIC, NATIVE)}, single=False)
    await serve_stations(device, context, lambda: dump(context, state_path))


if __name__ == "__main__":
    asyncio.run(serve(sys.argv[1], sys.argv[2]))
