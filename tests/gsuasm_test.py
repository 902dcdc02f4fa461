#!/usr/bin/env python3
"""The SuperFX assembler against the opcode maps: one row per mnemonic form,
with the bytes the maps give for it (ALT prefix, opcode, operands)."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import gsuasm  # noqa: E402

# (source at address $1000, bytes)
ROWS = [
    ("stop", [0x00]), ("nop", [0x01]), ("cache", [0x02]), ("lsr", [0x03]), ("rol", [0x04]),
    ("to r0", [0x10]), ("to r15", [0x1F]), ("with r14", [0x2E]),
    ("stw (r0)", [0x30]), ("stw (r11)", [0x3B]), ("stb (r11)", [0x3D, 0x3B]),
    ("loop", [0x3C]), ("alt1", [0x3D]), ("alt2", [0x3E]), ("alt3", [0x3F]),
    ("ldw (r2)", [0x42]), ("ldb (r2)", [0x3D, 0x42]),
    ("plot", [0x4C]), ("rpix", [0x3D, 0x4C]), ("swap", [0x4D]), ("color", [0x4E]),
    ("cmode", [0x3D, 0x4E]), ("not", [0x4F]),
    ("add r4", [0x54]), ("adc r4", [0x3D, 0x54]), ("add #4", [0x3E, 0x54]), ("adc #4", [0x3F, 0x54]),
    ("sub r15", [0x6F]), ("sbc r1", [0x3D, 0x61]), ("sub #0", [0x3E, 0x60]), ("cmp r6", [0x3F, 0x66]),
    ("merge", [0x70]), ("and r1", [0x71]), ("bic r15", [0x3D, 0x7F]), ("and #5", [0x3E, 0x75]),
    ("bic #5", [0x3F, 0x75]),
    ("mult r2", [0x82]), ("umult r2", [0x3D, 0x82]), ("mult #15", [0x3E, 0x8F]), ("umult #0", [0x3F, 0x80]),
    ("sbk", [0x90]), ("link #1", [0x91]), ("link #4", [0x94]), ("sex", [0x95]),
    ("asr", [0x96]), ("div2", [0x3D, 0x96]), ("ror", [0x97]),
    ("jmp r8", [0x98]), ("jmp r13", [0x9D]), ("ljmp r11", [0x3D, 0x9B]),
    ("lob", [0x9E]), ("fmult", [0x9F]), ("lmult", [0x3D, 0x9F]),
    ("ibt r3, #$80", [0xA3, 0x80]), ("ibt r3, #-1", [0xA3, 0xFF]),
    ("lms r1, ($1FE)", [0x3D, 0xA1, 0xFF]), ("sms ($10), r2", [0x3E, 0xA2, 0x08]),
    ("from r4", [0xB4]), ("hib", [0xC0]), ("or r1", [0xC1]), ("xor r15", [0x3D, 0xCF]),
    ("or #15", [0x3E, 0xCF]), ("xor #1", [0x3F, 0xC1]),
    ("inc r14", [0xDE]), ("getc", [0xDF]), ("ramb", [0x3E, 0xDF]), ("romb", [0x3F, 0xDF]),
    ("dec r0", [0xE0]), ("getb", [0xEF]), ("getbh", [0x3D, 0xEF]), ("getbl", [0x3E, 0xEF]),
    ("getbs", [0x3F, 0xEF]),
    ("iwt r15, #$1234", [0xFF, 0x34, 0x12]), ("lm r0, ($0101)", [0x3D, 0xF0, 0x01, 0x01]),
    ("sm ($1235), r2", [0x3E, 0xF2, 0x35, 0x12]),
    (".byte 1, $FF", [0x01, 0xFF]), (".word $1234", [0x34, 0x12]),
]

# Forms the maps do not have.
REJECTED = ["and r0", "or #0", "inc r15", "dec r15", "jmp r7", "ljmp r14", "stw (r12)",
            "link #5", "link #0", "add #16", "lms r1, ($101)", "lms r1, ($200)", "ibt r1, #300",
            "frob r1", "add r16"]


def assemble_at(source, org=0x1000):
    result, _ = gsuasm.assemble([f".org ${org:04X}", source])
    return [b for _, data, _ in result for b in data]


class OpcodeMaps(unittest.TestCase):
    def test_every_form_assembles_to_its_map_bytes(self):
        for source, expected in ROWS:
            with self.subTest(source=source):
                self.assertEqual(assemble_at(source), expected)

    def test_forms_outside_the_maps_are_refused(self):
        for source in REJECTED:
            with self.subTest(source=source):
                with self.assertRaises(gsuasm.AsmError):
                    assemble_at(source)


class Branches(unittest.TestCase):
    # The displacement counts from the delay-slot byte: branch at A, target T
    # gives T - (A + 2).
    def test_displacement_from_the_delay_slot_byte(self):
        cases = [("bra here", 0x1000, [0x05, 0xFE]), ("bra next", 0x1000, [0x05, 0x00]),
                 ("beq far", 0x1000, [0x09, 0x7F])]
        for source, org, expected in cases:
            with self.subTest(source=source):
                lines = [f".org ${org:04X}", "here: " + source, "next: nop", ".org $1081", "far: nop"]
                result, _ = gsuasm.assemble(lines)
                self.assertEqual(result[0][1], expected)

    def test_a_branch_out_of_reach_is_refused(self):
        with self.assertRaises(gsuasm.AsmError):
            gsuasm.assemble([".org $1000", "bra far", ".org $1082", "far: nop"])

    def test_org_fills_forward_and_refuses_backward(self):
        result, _ = gsuasm.assemble([".org $1000", "nop", ".org $1003", "stop"])
        self.assertEqual([b for _, data, _ in result for b in data], [0x01, 0x00, 0x00, 0x00])
        with self.assertRaises(gsuasm.AsmError):
            gsuasm.assemble([".org $1000", "nop", ".org $0FFF", "stop"])

    def test_forward_labels_and_exported_symbols(self):
        result, symbols = gsuasm.assemble([".org $8000", "start: iwt r15, #end", "nop", "end: stop"])
        self.assertEqual(result[0][1], [0xFF, 0x04, 0x80])
        self.assertEqual(symbols, {"start": 0x8000, "end": 0x8004})
        text = gsuasm.to_ca65(result, symbols)
        self.assertIn("gsu_start = $8000", text)
        self.assertIn(".byte $FF, $04, $80", text)


if __name__ == "__main__":
    unittest.main()
