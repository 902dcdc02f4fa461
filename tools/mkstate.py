#!/usr/bin/env python3
"""Writes saved-state fixtures of the two formats that Quorix imports.

  mkstate.py hollix VERSION OUT [--name NAME] [--no-apu] [--sra-bytes N]
      An older-format "#!hollix" state of the given version (2 to 5) whose
      records hold the marker values below.
  mkstate.py pyrel OUT [--sound] [--cut N]
      A "Pyrel Save State File V0.6" state (199699 bytes, or 266879 with the
      sound sections), optionally cut to its first N bytes.

Marker values, which the tests expect back in the console's records:
  older CPU record: version 3 keeps the cycle counter as $FFF0 at 0x04, the
      other versions as $00000123 at 0x30; the fast-ROM cost is 6 at 0x20.
  older PPU record: sprite name base $1000 at 0x9AE, name select $0800 at
      0xC2C, background mode 3, palette entry 5 = $1234.
  older DMA records: channel 2 holds direction 1, mode 3, A bank $7E,
      A address $1234, table $5678, B address $18, count $9ABC, indirect 1,
      indirect address $DEF0, indirect bank $12, line count $45.
  older mixer: voice 1 holds volume left $20, right $30, envelope height $40,
      sample number $0A, block address $2000.
  older save RAM block: $A5 in its first 64 KB and $5A past them.
  pyrel: small sprite size code 1 with large 16; map base of background 1
      $8000 (a byte address); sound: voice 0 with SRCN 7 and key-on bit 0,
      DSP $6C = $E0 (soft reset set).
Standard library only.
"""
import argparse
import gzip
import struct
import sys


def block(tag: str, data: bytes) -> bytes:
    return b"%s:%06d:" % (tag.encode(), len(data)) + data


def hollix(version: int, name: str, with_apu: bool, sra_bytes: int) -> bytes:
    cpu = bytearray(72)
    struct.pack_into("<H", cpu, 0x20, 6)
    if version == 3:
        struct.pack_into("<H", cpu, 0x04, 0xFFF0)
    else:
        struct.pack_into("<I", cpu, 0x30, 0x123)
    reg = struct.pack("<BBHHHHHHH", 0, 0, 0x34, 0, 0, 0x1FF, 0, 0, 0x8000)
    ppu = bytearray(3124)
    ppu[0x000] = 3
    struct.pack_into("<H", ppu, 0x068 + 2 * 5, 0x1234)
    struct.pack_into("<H", ppu, 0x9A0, 224)
    struct.pack_into("<H", ppu, 0x9AE, 0x1000)
    struct.pack_into("<H", ppu, 0xC2C, 0x0800)
    dma = bytearray(192)
    c = 24 * 2
    dma[c + 0x00] = 1
    dma[c + 0x03] = 3
    dma[c + 0x04] = 0x7E
    struct.pack_into("<H", dma, c + 0x06, 0x1234)
    struct.pack_into("<H", dma, c + 0x08, 0x5678)
    dma[c + 0x0A] = 0x18
    struct.pack_into("<H", dma, c + 0x0C, 0x9ABC)
    dma[c + 0x0E] = 1
    struct.pack_into("<H", dma, c + 0x10, 0xDEF0)
    dma[c + 0x12] = 0x12
    dma[c + 0x14] = 0x45
    sra = bytes([0xA5]) * min(sra_bytes, 0x10000) + bytes([0x5A]) * max(0, sra_bytes - 0x10000)
    out = b"#!hollix:%04d\n" % version
    out += block("NAM", name.encode() + b"\0")
    out += block("HiR", bytes(65))
    out += block("CPU", bytes(cpu)) + block("REG", reg) + block("PPU", bytes(ppu)) + block("DMA", bytes(dma))
    out += block("VRA", bytes(0x10000)) + block("RAM", bytes(0x20000))
    out += block("SRA", sra) + block("FIL", bytes(0x8000))
    if with_apu:
        apu = bytearray(224)
        for t in range(3):
            struct.pack_into("<H", apu, 0xD2 + 2 * t, 256)
        are = struct.pack("<BBHBBH", 0x02, 0, 0, 0, 0xEF, 0x0200)
        aram = bytearray(0x10000)
        aram[0x0200:0x0202] = b"\x2F\xFE"  # BRA to itself
        sound = bytearray(66864)
        v = 0x30 + 8352 * 1
        struct.pack_into("<hh", sound, v + 0x0008, 0x20, 0x30)
        struct.pack_into("<i", sound, v + 0x2018, 0x40)
        struct.pack_into("<i", sound, v + 0x2040, 8)
        struct.pack_into("<H", sound, v + 0x206A, 0x0A)
        struct.pack_into("<I", sound, v + 0x2070, 0x2000)
        out += block("APU", bytes(apu)) + block("ARE", are) + block("ARA", bytes(aram)) + block("SOU", bytes(sound))
    return out


def pyrel(sound: bool) -> bytes:
    header = bytearray(64)
    header[0:26] = b"Pyrel Save State File V0.6"
    header[0x24] = 1 if sound else 0
    struct.pack_into("<H", header, 0x35, 0x0034)  # P: M, X and I set
    struct.pack_into("<H", header, 0x37, 0x8000)
    registers = bytearray(3019)
    registers[0x011] = 1
    registers[0x012] = 16
    struct.pack_into("<H", registers, 0x023, 0x8000)
    struct.pack_into("<H", registers, 0x06F, 224)
    out = bytes(header) + bytes(8) + bytes(registers) + bytes(0x20000) + bytes(0x10000)
    if sound:
        aram = bytearray(0x10000)
        aram[0x0200:0x0202] = b"\x2F\xFE"
        spc = bytearray(304)
        struct.pack_into("<H", spc, 0x00, 0x0200)
        spc[0x18] = 0xEF
        dsp = bytearray(256)
        dsp[0x00] = 0x7F  # voice 0 volume
        dsp[0x01] = 0x7F
        dsp[0x02] = 0x00  # pitch $1000
        dsp[0x03] = 0x10
        dsp[0x04] = 7     # SRCN
        dsp[0x05] = 0x8F  # ADSR on, fast attack
        dsp[0x06] = 0xE0
        dsp[0x0C] = 0x7F  # master volume
        dsp[0x1C] = 0x7F
        dsp[0x4C] = 0x01  # key on voice 0
        dsp[0x5D] = 0x10  # sample directory at $1000
        dsp[0x6C] = 0xE0  # soft reset, mute, echo off
        out += bytes(aram) + bytes(16) + bytes(spc) + bytes(1068) + bytes(dsp)
    return out


def main() -> int:
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="kind", required=True)
    h = sub.add_parser("hollix")
    h.add_argument("version", type=int)
    h.add_argument("out")
    h.add_argument("--name", default="game.sfc")
    h.add_argument("--no-apu", action="store_true")
    h.add_argument("--sra-bytes", type=int, default=0x10000)
    h.add_argument("--gzip", action="store_true")
    p = sub.add_parser("pyrel")
    p.add_argument("out")
    p.add_argument("--sound", action="store_true")
    p.add_argument("--cut", type=int, default=-1)
    args = parser.parse_args()
    if args.kind == "hollix":
        data = hollix(args.version, args.name, not args.no_apu, args.sra_bytes)
        if args.gzip:
            data = gzip.compress(data)
    else:
        data = pyrel(args.sound)
        if args.cut >= 0:
            data = data[: args.cut]
    with open(args.out, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
