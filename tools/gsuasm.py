#!/usr/bin/env python3
"""A small SuperFX assembler: source in, a ca65 include of .byte lines out.

Usage: gsuasm.py SOURCE OUTPUT

Source lines hold an optional label ("name:"), one instruction or directive,
and an optional comment after ";". Registers are r0-r15; immediates are
decimal, $hex or 0xhex, optionally negative, and may name a label. Every ALT
form carries the ALT1, ALT2 or ALT3 prefix it needs ("adc r4" is ALT1 $54,
"add #4" is ALT2 $54). Branches take a label or address; the displacement is
counted from the delay-slot byte, the byte after the displacement.

Directives: .org ADDR (the SuperFX address of the next byte; after the first
byte only forward, the gap filled with zeros), .byte v, ...,
.word v, ... and NAME = VALUE. Each label is also written to the output as a
ca65 constant gsu_NAME, so the driver can start the SuperFX at it.
"""

import re
import sys

# Mnemonic -> list of forms: (operand kind, ALT prefix byte or None, base opcode).
# Kinds: "" none; "r" Rn added to the base (range in REG_RANGE); "#" 4-bit
# immediate added to the base; "b" branch; "ibt", "iwt", "lms", "sms", "lm",
# "sm" the load and store forms; "(r)" Rn in parentheses; "link" #1-#4.
ALT1, ALT2, ALT3 = 0x3D, 0x3E, 0x3F
OPS = {
    "stop": [("", None, 0x00)], "nop": [("", None, 0x01)], "cache": [("", None, 0x02)],
    "lsr": [("", None, 0x03)], "rol": [("", None, 0x04)],
    "bra": [("b", None, 0x05)], "bge": [("b", None, 0x06)], "blt": [("b", None, 0x07)],
    "bne": [("b", None, 0x08)], "beq": [("b", None, 0x09)], "bpl": [("b", None, 0x0A)],
    "bmi": [("b", None, 0x0B)], "bcc": [("b", None, 0x0C)], "bcs": [("b", None, 0x0D)],
    "bvc": [("b", None, 0x0E)], "bvs": [("b", None, 0x0F)],
    "to": [("r", None, 0x10)], "with": [("r", None, 0x20)],
    "stw": [("(r)", None, 0x30)], "stb": [("(r)", ALT1, 0x30)],
    "loop": [("", None, 0x3C)], "alt1": [("", None, 0x3D)], "alt2": [("", None, 0x3E)],
    "alt3": [("", None, 0x3F)],
    "ldw": [("(r)", None, 0x40)], "ldb": [("(r)", ALT1, 0x40)],
    "plot": [("", None, 0x4C)], "rpix": [("", ALT1, 0x4C)],
    "swap": [("", None, 0x4D)], "color": [("", None, 0x4E)], "cmode": [("", ALT1, 0x4E)],
    "not": [("", None, 0x4F)],
    "add": [("r", None, 0x50), ("#", ALT2, 0x50)], "adc": [("r", ALT1, 0x50), ("#", ALT3, 0x50)],
    "sub": [("r", None, 0x60), ("#", ALT2, 0x60)], "sbc": [("r", ALT1, 0x60)],
    "cmp": [("r", ALT3, 0x60)],
    "merge": [("", None, 0x70)],
    "and": [("r", None, 0x70), ("#", ALT2, 0x70)], "bic": [("r", ALT1, 0x70), ("#", ALT3, 0x70)],
    "mult": [("r", None, 0x80), ("#", ALT2, 0x80)], "umult": [("r", ALT1, 0x80), ("#", ALT3, 0x80)],
    "sbk": [("", None, 0x90)], "link": [("link", None, 0x90)], "sex": [("", None, 0x95)],
    "asr": [("", None, 0x96)], "div2": [("", ALT1, 0x96)], "ror": [("", None, 0x97)],
    "jmp": [("r", None, 0x90)], "ljmp": [("r", ALT1, 0x90)],
    "lob": [("", None, 0x9E)], "fmult": [("", None, 0x9F)], "lmult": [("", ALT1, 0x9F)],
    "ibt": [("ibt", None, 0xA0)], "lms": [("lms", ALT1, 0xA0)], "sms": [("sms", ALT2, 0xA0)],
    "from": [("r", None, 0xB0)], "hib": [("", None, 0xC0)],
    "or": [("r", None, 0xC0), ("#", ALT2, 0xC0)], "xor": [("r", ALT1, 0xC0), ("#", ALT3, 0xC0)],
    "inc": [("r", None, 0xD0)], "getc": [("", None, 0xDF)], "ramb": [("", ALT2, 0xDF)],
    "romb": [("", ALT3, 0xDF)], "dec": [("r", None, 0xE0)],
    "getb": [("", None, 0xEF)], "getbh": [("", ALT1, 0xEF)], "getbl": [("", ALT2, 0xEF)],
    "getbs": [("", ALT3, 0xEF)],
    "iwt": [("iwt", None, 0xF0)], "lm": [("lm", ALT1, 0xF0)], "sm": [("sm", ALT2, 0xF0)],
}
# Register or immediate ranges where not all sixteen exist.
REG_RANGE = {"stw": (0, 11), "stb": (0, 11), "ldw": (0, 11), "ldb": (0, 11),
             "and": (1, 15), "bic": (1, 15), "or": (1, 15), "xor": (1, 15),
             "inc": (0, 14), "dec": (0, 14), "jmp": (8, 13), "ljmp": (8, 13)}


class AsmError(Exception):
    pass


def size_of(kind):
    return {"b": 2, "ibt": 2, "lms": 2, "sms": 2, "iwt": 3, "lm": 3, "sm": 3}.get(kind, 1)


def parse_number(text, symbols, required=True):
    text = text.strip()
    neg = text.startswith("-")
    body = text[1:].strip() if neg else text
    if body.startswith("$"):
        value = int(body[1:], 16)
    elif body.lower().startswith("0x"):
        value = int(body, 16)
    elif body.isdigit():
        value = int(body)
    elif re.fullmatch(r"[A-Za-z_]\w*", body):
        if body not in symbols:
            if required:
                raise AsmError(f"unknown symbol {body}")
            return 0
        value = symbols[body]
    else:
        raise AsmError(f"bad number {text}")
    return -value if neg else value


def parse_reg(text):
    m = re.fullmatch(r"r(\d+)", text.strip().lower())
    if not m or int(m.group(1)) > 15:
        raise AsmError(f"bad register {text}")
    return int(m.group(1))


def split_operands(text):
    return [p.strip() for p in text.split(",")] if text.strip() else []


def choose_form(mnemonic, operands):
    forms = OPS[mnemonic]
    if len(forms) == 1:
        return forms[0]
    want = "#" if operands and operands[0].startswith("#") else "r"
    for form in forms:
        if form[0] == want:
            return form
    raise AsmError(f"{mnemonic} has no {want} form")


def encode(mnemonic, operands, pc, symbols, final):
    """Bytes of one instruction at SuperFX address pc."""
    kind, prefix, base = choose_form(mnemonic, operands)
    out = [] if prefix is None else [prefix]
    at = pc + len(out)  # address of the opcode itself

    def need(count):
        if len(operands) != count:
            raise AsmError(f"{mnemonic} takes {count} operand(s)")

    def ranged(n, lo, hi, what):
        if not lo <= n <= hi:
            raise AsmError(f"{mnemonic}: {what} {n} out of {lo}-{hi}")
        return n

    lo, hi = REG_RANGE.get(mnemonic, (0, 15))
    if kind == "":
        need(0)
        out.append(base)
    elif kind == "r":
        need(1)
        n = parse_reg(operands[0])
        out.append(base + ranged(n, lo, hi, "register"))
    elif kind == "#":
        need(1)
        n = parse_number(operands[0][1:], symbols)
        out.append(base + ranged(n, lo if lo else 0, 15, "constant"))
    elif kind == "(r)":
        need(1)
        m = re.fullmatch(r"\(\s*(r\d+)\s*\)", operands[0].lower())
        if not m:
            raise AsmError(f"{mnemonic} takes (rN)")
        out.append(base + ranged(parse_reg(m.group(1)), lo, hi, "register"))
    elif kind == "link":
        need(1)
        if not operands[0].startswith("#"):
            raise AsmError("link takes #1-#4")
        out.append(base + ranged(parse_number(operands[0][1:], symbols), 1, 4, "constant"))
    elif kind == "b":
        need(1)
        target = parse_number(operands[0], symbols, required=final)
        d = target - (at + 2) if final else 0
        out += [base, ranged(d, -128, 127, "displacement") & 0xFF]
    elif kind in ("ibt", "iwt"):
        need(2)
        n = parse_reg(operands[0])
        if not operands[1].startswith("#"):
            raise AsmError(f"{mnemonic} takes #value")
        v = parse_number(operands[1][1:], symbols, required=final)
        out.append(base + n)
        if kind == "ibt":
            out.append(ranged(v, -128, 255, "value") & 0xFF)
        else:
            v = ranged(v, -32768, 65535, "value") & 0xFFFF
            out += [v & 0xFF, v >> 8]
    elif kind in ("lms", "sms", "lm", "sm"):
        need(2)
        reg_text, addr_text = (operands[0], operands[1]) if kind in ("lms", "lm") else (operands[1], operands[0])
        n = parse_reg(reg_text)
        m = re.fullmatch(r"\((.+)\)", addr_text.strip())
        if not m:
            raise AsmError(f"{mnemonic} takes (address)")
        a = parse_number(m.group(1), symbols, required=final)
        out.append(base + n)
        if kind in ("lms", "sms"):
            if final and (a & 1 or not 0 <= a <= 0x1FE):
                raise AsmError(f"{mnemonic} address must be even, $0-$1FE")
            out.append((a >> 1) & 0xFF)
        else:
            a = ranged(a, 0, 0xFFFF, "address")
            out += [a & 0xFF, a >> 8]
    return out


def assemble(lines):
    """Returns (list of (address, bytes, source line)), symbols)."""
    symbols = {}
    result = []
    for final in (False, True):
        pc = 0
        result = []
        for number, raw in enumerate(lines, 1):
            line = raw.split(";", 1)[0].strip()
            try:
                m = re.match(r"([A-Za-z_]\w*):\s*(.*)", line)
                if m:
                    if not final:
                        if m.group(1) in symbols:
                            raise AsmError(f"label {m.group(1)} defined twice")
                        symbols[m.group(1)] = pc
                    line = m.group(2).strip()
                if not line:
                    continue
                m = re.fullmatch(r"([A-Za-z_]\w*)\s*=\s*(.+)", line)
                if m:
                    symbols[m.group(1)] = parse_number(m.group(2), symbols)
                    continue
                word, _, rest = line.partition(" ")
                word = word.lower()
                operands = split_operands(rest)
                if word == ".org":
                    target = parse_number(rest, symbols)
                    if result and target < pc:
                        raise AsmError(".org may not move backwards once bytes are out")
                    if result and target > pc:  # the bytes stand at their addresses: fill the gap
                        result.append((pc, [0] * (target - pc), raw.rstrip()))
                    pc = target
                    continue
                if word in (".byte", ".word"):
                    data = []
                    for op in operands:
                        v = parse_number(op, symbols, required=final)
                        data += [v & 0xFF] if word == ".byte" else [v & 0xFF, (v >> 8) & 0xFF]
                elif word in OPS:
                    data = encode(word, operands, pc, symbols, final)
                else:
                    raise AsmError(f"unknown instruction {word}")
                result.append((pc, data, raw.rstrip()))
                pc = (pc + len(data)) & 0xFFFF
            except (AsmError, ValueError) as e:
                raise AsmError(f"line {number}: {e}") from None
    return result, symbols


def to_ca65(result, symbols):
    out = ["; Assembled by gsuasm.py; do not edit."]
    for name, value in sorted(symbols.items()):
        out.append(f"gsu_{name} = ${value & 0xFFFF:04X}")
    for address, data, source in result:
        text = ", ".join(f"${b:02X}" for b in data)
        out.append(f"    .byte {text}  ; {address:04X}: {source.strip()}")
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    try:
        with open(argv[1], encoding="utf-8") as f:
            result, symbols = assemble(f.read().splitlines())
    except (OSError, AsmError) as e:
        print(f"{argv[1]}: {e}", file=sys.stderr)
        return 1
    with open(argv[2], "w", encoding="utf-8") as f:
        f.write(to_ca65(result, symbols))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
