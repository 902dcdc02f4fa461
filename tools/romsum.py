#!/usr/bin/env python3
"""Writes the checksum and its complement into a LoROM test image's header.

The sum is the 16-bit sum of every byte of the image, counted with the
checksum field holding $FFFF/$0000 as the cartridge tools of the time did.
Usage: romsum.py IMAGE
"""
import sys


def main() -> int:
    path = sys.argv[1]
    data = bytearray(open(path, "rb").read())
    header = 0x7FC0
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
