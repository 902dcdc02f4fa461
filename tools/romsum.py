#!/usr/bin/env python3
"""Writes the checksum and its complement into a test image's header.

The sum is the 16-bit sum of every byte of the image, counted with the
checksum field holding $FFFF/$0000 as the cartridge tools of the time did.
The header is the LoROM one at $7FC0 unless that place holds no map-mode
byte and the image has a Hi-ROM header at $FFC0.
Usage: romsum.py IMAGE
"""
import sys


def is_map_mode(value: int) -> bool:
    return 0x20 <= value <= 0x3F


def header_offset(data: bytes) -> int:
    lo_mode = data[0x7FD5] if len(data) > 0x7FD5 else 0
    hi_mode = data[0xFFD5] if len(data) > 0xFFD5 else 0
    if is_map_mode(lo_mode) and (lo_mode & 0x0F) not in (0x01, 0x05):
        return 0x7FC0
    if is_map_mode(hi_mode):
        return 0xFFC0
    return 0x7FC0


def main() -> int:
    path = sys.argv[1]
    data = bytearray(open(path, "rb").read())
    header = header_offset(data)
    data[header + 0x1C:header + 0x20] = b"\xff\xff\x00\x00"
    total = sum(data) & 0xFFFF
    data[header + 0x1C] = (total ^ 0xFFFF) & 0xFF
    data[header + 0x1D] = (total ^ 0xFFFF) >> 8
    data[header + 0x1E] = total & 0xFF
    data[header + 0x1F] = total >> 8
    open(path, "wb").write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
