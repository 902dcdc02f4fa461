#!/usr/bin/env python3
"""Writes synthetic cartridge images and IPS patches for the loader's tests.

Images are filled with seeded pseudo-random bytes, so every offset of an image
is recognisable, and carry an internal header at the Lo-ROM ($7FC0) or Hi-ROM
($FFC0) position: title, map-mode byte, cartridge type, size codes, country,
maker and game code, checksum and complement, and a reset vector of $8000.

  mkrom.py image OUT [options]    a cartridge image (see --help of the command)
  mkrom.py ips OUT [records]      an IPS patch

Image options pick a preset map (--map) and may override every header field.
They can prepend a 512-byte copier header (to every part), compress with gzip,
store the image in one of the interleaved block orders the loader undoes, cut
it into numbered parts (game.1, game.2 ... or sf12345a, sf12345b ...), cut the
file short, and write the plain twin (no header, order or compression) beside.

Python standard library only.
"""
import argparse
import gzip
import os
import random
import sys

HEADER_BASE = {"lorom": 0x7F00, "hirom": 0xFF00}
BLOCK = 0x8000

# Preset maps: header position, map-mode byte, cartridge type.
PRESETS = {
    "lorom": ("lorom", 0x20, 0x02),
    "hirom": ("hirom", 0x21, 0x02),
    "exhirom": ("hirom", 0x25, 0x02),
    "alpha": ("lorom", 0x22, 0x02),
    "superfx": ("lorom", 0x20, 0x15),
    "sa1": ("lorom", 0x23, 0x35),
    "dsp1": ("lorom", 0x20, 0x03),
    "c4": ("lorom", 0x20, 0xF3),
    "srtc": ("hirom", 0x21, 0x55),
    "sdd1": ("hirom", 0x21, 0x43),
    "bs": ("hirom", 0x21, 0x00),
}


def number(text):
    return int(text, 0)


def image_checksum(data):
    """The loader's sum: the largest power of two once, the rest repeated."""
    size = len(data)
    if size == 0:
        return 0
    p = 1
    while p * 2 <= size:
        p *= 2
    total = sum(data[:p])
    rest = size - p
    if rest:
        total += sum(data[p:]) * (p // rest)
    return total & 0xFFFF


def rom_size_code(size):
    code, kb = 0, 1
    while kb * 1024 < size:
        kb *= 2
        code += 1
    return code


def write_header(data, args):
    base = HEADER_BASE[args.layout]
    if base + 0x100 > len(data):
        return  # image too small to hold a header at this position
    title = args.title.encode("latin-1")[:21].ljust(21, b" ")
    data[base + 0xB0:base + 0xB2] = args.maker.encode("latin-1")[:2].ljust(2, b" ")
    data[base + 0xB2:base + 0xB6] = args.code.encode("latin-1")[:4].ljust(4, b" ")
    data[base + 0xC0:base + 0xD5] = title
    data[base + 0xD5] = args.map_byte
    data[base + 0xD6] = args.type
    data[base + 0xD7] = args.rom_code if args.rom_code is not None else rom_size_code(len(data))
    data[base + 0xD8] = args.sram_code
    data[base + 0xD9] = args.country
    data[base + 0xDA] = 0x33
    data[base + 0xFC] = 0x00
    data[base + 0xFD] = 0x80
    # A stored checksum C and complement C ^ 0xFFFF always add 0x1FE to the sum,
    # so the sum is taken with the placeholders and stays right after the store.
    data[base + 0xDC:base + 0xE0] = b"\xff\xff\x00\x00"
    total = image_checksum(data)
    if args.checksum == "bad":
        total = (total + 1) & 0xFFFF
    if args.checksum == "zero":
        data[base + 0xDC:base + 0xE0] = b"\x00\x00\x00\x00"
        return
    complement = total ^ 0xFFFF
    data[base + 0xDC] = complement & 0xFF
    data[base + 0xDD] = complement >> 8
    data[base + 0xDE] = total & 0xFF
    data[base + 0xDF] = total >> 8


def block_order(kind, size):
    """The loader's table t: after it, block p holds the stored block t[p]."""
    if kind == "plain":
        n = size // 0x10000
        t = []
        for i in range(n):
            t += [n + i, i]
        return t
    if kind == "mode2":
        count = 2 * (size // 0x10000)
        if count % 32:
            raise SystemExit("mkrom: mode2 interleave needs a multiple of 1 MB")
        return [(i & 0xE1) | ((i & 2) << 2) | ((i & 4) << 2) | ((i & 8) >> 2) | ((i & 16) >> 2)
                for i in range(count)]
    if kind == "large":
        t = [0] * 192
        for k in range(32):
            t[2 * k], t[2 * k + 1] = 0x20 + k, k
        for k in range(64):
            t[64 + 2 * k], t[64 + 2 * k + 1] = 0x80 + k, 0x40 + k
        return t
    raise SystemExit("mkrom: unknown interleave " + kind)


def interleave(data, kind):
    """Stores the plain image so that the loader's reordering gives it back."""
    t = block_order(kind, len(data))
    blocks_needed = max(len(t), (len(data) + BLOCK - 1) // BLOCK)
    padded = bytes(data) + bytes(blocks_needed * BLOCK - len(data))
    stored = bytearray(padded)
    for p, source in enumerate(t):
        stored[source * BLOCK:(source + 1) * BLOCK] = padded[p * BLOCK:(p + 1) * BLOCK]
    if kind == "large":
        return stored
    return stored[:len(data)]


def next_part(path):
    """The loader's next name of a numbered series, or None."""
    folder, name = os.path.split(path)
    stem, ext = os.path.splitext(name)
    if len(ext) == 2 and "0" <= ext[1] <= "8":
        return os.path.join(folder, stem + "." + chr(ord(ext[1]) + 1))
    if (len(stem) in (7, 8) and stem[:2].lower() == "sf" and stem[2:6].isdigit()
            and stem[-1].isalpha()):
        return os.path.join(folder, stem[:-1] + chr(ord(stem[-1]) + 1) + ext)
    return None


def store(path, payload, args):
    if args.copier_header:
        payload = bytes(512) + payload
    if args.cut is not None:
        payload = payload[:args.cut]
    if args.gzip:
        payload = gzip.compress(payload, mtime=0)
        if args.cut_gzip is not None:
            payload = payload[:args.cut_gzip]
        if args.corrupt_gzip:
            payload = bytearray(payload)
            middle = len(payload) // 2
            for k in range(middle, min(middle + 64, len(payload) - 8)):
                payload[k] ^= 0x5A
            payload = bytes(payload)
    with open(path, "wb") as f:
        f.write(payload)


def cmd_image(argv):
    ap = argparse.ArgumentParser(prog="mkrom.py image")
    ap.add_argument("out")
    ap.add_argument("--map", choices=sorted(PRESETS), default="lorom")
    ap.add_argument("--layout", choices=sorted(HEADER_BASE), help="header position (preset's)")
    ap.add_argument("--map-byte", type=number, help="map-mode byte (preset's)")
    ap.add_argument("--type", type=number, help="cartridge type byte (preset's)")
    ap.add_argument("--size", type=number, default=0x100000, help="image bytes")
    ap.add_argument("--title", default="QUORIX TEST")
    ap.add_argument("--maker", default="01")
    ap.add_argument("--code", default="QRXT", help="game code, four characters")
    ap.add_argument("--rom-code", type=number, help="ROM size code (from the size)")
    ap.add_argument("--sram-code", type=number, default=3)
    ap.add_argument("--country", type=number, default=1)
    ap.add_argument("--checksum", choices=["good", "bad", "zero"], default="good")
    ap.add_argument("--no-header", action="store_true", help="leave the header area random")
    ap.add_argument("--seed", type=number, default=1)
    ap.add_argument("--poke", action="append", default=[], help="OFFSET:HEXBYTES into the plain image")
    ap.add_argument("--bank-index", action="store_true", help="each 64 KB bank starts with its own index")
    ap.add_argument("--interleave", choices=["plain", "mode2", "large"])
    ap.add_argument("--copier-header", action="store_true", help="512 zero bytes before every part")
    ap.add_argument("--gzip", action="store_true")
    ap.add_argument("--corrupt-gzip", action="store_true", help="damage the compressed stream")
    ap.add_argument("--cut-gzip", type=number, help="cut the compressed stream to this many bytes")
    ap.add_argument("--split", type=number, default=1, help="number of parts")
    ap.add_argument("--cut", type=number, help="cut every part to this many bytes (before gzip)")
    ap.add_argument("--twin", help="also write the plain image here")
    args = ap.parse_args(argv)

    layout, map_byte, cart_type = PRESETS[args.map]
    args.layout = args.layout or layout
    args.map_byte = map_byte if args.map_byte is None else args.map_byte
    args.type = cart_type if args.type is None else args.type

    data = bytearray(random.Random(args.seed).randbytes(args.size))
    if args.bank_index:
        for bank in range(len(data) // 0x10000):
            data[bank * 0x10000] = bank & 0xFF
    for poke in args.poke:
        offset, hexbytes = poke.split(":", 1)
        raw = bytes.fromhex(hexbytes)
        start = number(offset)
        data[start:start + len(raw)] = raw
    if not args.no_header:
        write_header(data, args)
    if args.twin:
        with open(args.twin, "wb") as f:
            f.write(data)

    stored = interleave(data, args.interleave) if args.interleave else bytes(data)
    parts = max(1, args.split)
    # Each piece of a split image is a whole number of 8 KB units, as a copier wrote them.
    step = -(-len(stored) // parts)
    step = -(-step // 0x2000) * 0x2000
    path = args.out
    for k in range(parts):
        if path is None:
            raise SystemExit("mkrom: %s does not name a numbered series" % args.out)
        store(path, bytes(stored[k * step:(k + 1) * step]), args)
        path = next_part(path)
    return 0


def cmd_ips(argv):
    ap = argparse.ArgumentParser(prog="mkrom.py ips")
    ap.add_argument("out")
    # Both kinds of record share one list, so they keep their command-line order.
    ap.add_argument("--record", action="append", dest="records", default=[],
                    type=lambda v: ("data", v), help="OFFSET:HEXBYTES")
    ap.add_argument("--rle", action="append", dest="records", default=[],
                    type=lambda v: ("run", v), help="OFFSET:COUNT:BYTE (COUNT up to 0xFFFF)")
    ap.add_argument("--truncate", type=number, help="truncation length after the end marker")
    ap.add_argument("--no-eof", action="store_true", help="leave out the end marker")
    ap.add_argument("--magic", default="PATCH")
    ap.add_argument("--cut", type=number, help="drop this many bytes from the end of the file")
    args = ap.parse_args(argv)

    out = bytearray(args.magic.encode("latin-1"))
    for kind, rec in args.records:
        if kind == "data":
            offset, hexbytes = rec.split(":", 1)
            raw = bytes.fromhex(hexbytes)
            out += number(offset).to_bytes(3, "big") + len(raw).to_bytes(2, "big") + raw
        else:
            offset, count, value = rec.split(":")
            out += number(offset).to_bytes(3, "big") + b"\x00\x00"
            out += number(count).to_bytes(2, "big") + bytes([number(value)])
    if not args.no_eof:
        out += b"EOF"
        if args.truncate is not None:
            out += args.truncate.to_bytes(3, "big")
    if args.cut:
        out = out[:-args.cut]
    with open(args.out, "wb") as f:
        f.write(out)
    return 0


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in ("image", "ips"):
        print(__doc__, file=sys.stderr)
        return 2
    if sys.argv[1] == "image":
        return cmd_image(sys.argv[2:])
    return cmd_ips(sys.argv[2:])


if __name__ == "__main__":
    sys.exit(main())
