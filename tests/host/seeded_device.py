"""A Modbus TCP device seeded with values of every point type in every byte
order at known registers, encoded here with Python's struct (independently
of the tool's decoders).

Unit 1 counts its holding registers from 0; unit 2 holds the same values one
register later and refuses register 0 (a device that counts from 1). Unit 3
is unit 1's twin for writes.

Usage: seeded_device.py PORT MANIFEST
  MANIFEST gets the seeds as JSON at start: [{"name", "register", "type",
  "order", "value", "length"}...]. On SIGUSR1 the file MANIFEST.memory gets
  every seed's register decoded again from the server's memory, by name,
  for each unit: {"1": {...}, "3": {...}}.
"""
import asyncio
import json
import signal
import struct
import sys
import logging

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartAsyncTcpServer

logging.disable(logging.CRITICAL)

REGISTERS = 200
FORMATS = {"int16": ">h", "uint16": ">H", "int32": ">i", "uint32": ">I", "float32": ">f",
           "int64": ">q", "uint64": ">Q", "float64": ">d"}
ORDERS4 = ["ABCD", "BADC", "CDAB", "DCBA"]
ORDERS8 = ["ABCDEFGH", "BADCFEHG", "CDABGHEF", "DCBAHGFE",
           "EFGHABCD", "FEHGBADC", "GHEFCDAB", "HGFEDCBA"]


def seeds():
    out = []
    reg = 10
    for order in ORDERS4:  # the probe's 32-bit seeds, one register apart
        out.append(dict(name="f32_" + order, register=reg, type="float32", order=order, value=12.345))
        reg += 3
    for order in ORDERS4:
        out.append(dict(name="i32_" + order, register=reg, type="int32", order=order, value=100000))
        reg += 3
    for order in ORDERS8:  # and its 64-bit ones
        out.append(dict(name="f64_" + order, register=reg, type="float64", order=order,
                        value=1234.5678))
        reg += 5
    reg = 80
    for order in ORDERS8:
        out.append(dict(name="i64_" + order, register=reg, type="int64", order=order,
                        value=-1234567890123456789))
        reg += 4
    more = [
        dict(name="u16", register=120, type="uint16", order="AB", value=65535),
        dict(name="i16", register=121, type="int16", order="AB", value=-2),
        dict(name="u32", register=122, type="uint32", order="DCBA", value=4000000000),
        dict(name="u64", register=124, type="uint64", order="HGFEDCBA", value=12345678901234567890),
        dict(name="bcd16", register=128, type="bcd16", order="AB", value=1234),
        dict(name="bcd32", register=129, type="bcd32", order="CDAB", value=12345678),
        dict(name="text", register=131, type="string", order="BA", value="PUMP-7", length=7),
        dict(name="rawword", register=135, type="raw", order="AB", value=0xBEEF),
        dict(name="flags", register=136, type="uint16", order="AB", value=0x0028),
        dict(name="temp", register=137, type="int16", order="AB", value=-123),
        dict(name="f32_low", register=138, type="float32", order="CDAB", value=-2.25),
    ]
    return out + more


def value_bytes(seed):
    t, v = seed["type"], seed["value"]
    if t == "string":
        raw = v.encode("ascii").ljust(seed["length"] + seed["length"] % 2, b"\0")
        if seed["order"] == "BA":
            raw = b"".join(raw[i + 1:i + 2] + raw[i:i + 1] for i in range(0, len(raw), 2))
        return raw
    if t in ("bcd16", "bcd32"):
        digits = 4 if t == "bcd16" else 8
        return bytes.fromhex(str(v).rjust(digits, "0"))
    if t == "raw":
        return struct.pack(">H", v)
    return struct.pack(FORMATS[t], v)


def wire_bytes(seed):
    natural = value_bytes(seed)
    if seed["type"] == "string" or len(natural) == 2:
        return natural
    return bytes(natural[ord(letter) - ord("A")] for letter in seed["order"])


def registers_of(wire):
    return [wire[i] << 8 | wire[i + 1] for i in range(0, len(wire), 2)]


def decode(seed, regs):
    wire = b"".join(struct.pack(">H", r) for r in regs)
    t = seed["type"]
    if t == "string":
        if seed["order"] == "BA":
            wire = b"".join(wire[i + 1:i + 2] + wire[i:i + 1] for i in range(0, len(wire), 2))
        return wire[:seed["length"]].rstrip(b"\0 ").decode("ascii", "replace")
    if t == "raw":
        return regs[0]
    natural = wire
    if len(wire) > 2:
        natural = bytearray(len(wire))
        for position, letter in enumerate(seed["order"]):
            natural[ord(letter) - ord("A")] = wire[position]
    if t in ("bcd16", "bcd32"):
        return int(bytes(natural).hex())
    return struct.unpack(FORMATS[t], bytes(natural))[0]


def memory(all_seeds):
    regs = [0] * REGISTERS
    for seed in all_seeds:
        words = registers_of(wire_bytes(seed))
        seed["registers"] = len(words)
        regs[seed["register"]:seed["register"] + len(words)] = words
    return regs


async def main():
    port, manifest = int(sys.argv[1]), sys.argv[2]
    all_seeds = seeds()
    regs = memory(all_seeds)
    blocks = {1: ModbusSequentialDataBlock(0, list(regs)),
              2: ModbusSequentialDataBlock(1, list(regs)),
              3: ModbusSequentialDataBlock(0, list(regs))}
    units = {u: ModbusSlaveContext(hr=b, ir=ModbusSequentialDataBlock(0, list(regs)),
                                   zero_mode=True) for u, b in blocks.items()}
    context = ModbusServerContext(slaves=units, single=False)

    def dump():
        out = {}
        for u in (1, 3):
            got = {}
            for seed in all_seeds:
                words = blocks[u].getValues(seed["register"], seed["registers"])
                got[seed["name"]] = decode(seed, words)
            got["registers"] = blocks[u].getValues(0, REGISTERS)
            out[str(u)] = got
        with open(manifest + ".memory.tmp", "w") as f:
            json.dump(out, f)
        import os
        os.replace(manifest + ".memory.tmp", manifest + ".memory")

    asyncio.get_running_loop().add_signal_handler(signal.SIGUSR1, dump)
    with open(manifest + ".tmp", "w") as f:
        json.dump(all_seeds, f)
    import os
    os.replace(manifest + ".tmp", manifest)
    await StartAsyncTcpServer(context=context, address=("127.0.0.1", port),
                              ignore_missing_slaves=True)


asyncio.run(main())
