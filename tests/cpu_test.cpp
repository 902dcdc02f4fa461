// The main processor's instructions, status word and opcode tables, run on a flat
// 16 MB RAM through the interpreter's own handler code (one instruction per step),
// and the interrupt delays and run flags of the main loop.
//
// Expected values come from the processor's rules: the addresses each mode forms,
// the bytes each push and pull moves, the flags each result sets, and the cost model
// of 8-cycle bytes plus 6 cycles per internal step.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <set>
#include <string>

#include "cpu_flatmap.h"
#include "debug.h"
#include "engines/cpuexec.h"
#include "engines/cpuops.h"
#include "testutil.h"

namespace {

using cputest::CpuState;
using cputest::FlatMemory;

// One bit per flag at its place in the status byte, so a sum of these constants equals the byte
// that a push of P writes. fM|fX|fI, for instance, is $34.
constexpr uint8_t fN = 0x80, fV = 0x40, fM = 0x20, fX = 0x10, fD = 0x08, fI = 0x04, fZ = 0x02, fC = 0x01;

// Every test shares this one flat memory, so what a test leaves in it stays there until Start
// zeroes the storage again.
FlatMemory& Mem() { return cputest::InstalledFlatMemory(); }

// A fresh machine: zeroed memory, quiet console, the state loaded.
void Start(const CpuState& st) {
    // The state is loaded last because loading it also points the program cursor at PB:PC through
    // the block map, which Install has to set up first. Bytes written after Start are still seen,
    // since the cursor points into the same storage.
    FlatMemory& mem = Mem();
    std::fill(mem.storage.begin(), mem.storage.end(), 0);
    mem.Install();
    cputest::QuietConsole();
    cputest::LoadState(st);
}

// Fields not set here keep the defaults of CpuState. Cases that push without choosing S rely on
// those defaults and expect the first byte at $01FF.
CpuState Native(uint8_t p, uint16_t pc = 0x8000, uint8_t pb = 0) {
    CpuState st;
    st.p = p;
    st.e = 0;
    st.pc = pc;
    st.pb = pb;
    return st;
}
// P is taken as given and M and X are not forced, so Emulation(0) describes an emulation-mode
// machine whose P has both width bits clear. One case below needs just that state.
CpuState Emulation(uint8_t p = fM | fX | fI, uint16_t pc = 0x8000, uint8_t pb = 0) {
    CpuState st = Native(p, pc, pb);
    st.e = 1;
    return st;
}

// Registers as saved after the last step, with the line clock beside them. The clock equals the
// cost of the steps only if the test set it to zero before stepping.
struct Outcome {
    CpuState st;
    int32_t clk;
};

// Neither the clock nor the state is reset here, so a second call continues where the first one
// stopped. The call-and-return cases use this from inside their verify function.
Outcome Step(int steps) {
    for (int k = 0; k < steps; ++k) QrxStepOneInstruction();
    return {cputest::SaveState(), CPU.LineClock};
}

// ---------------------------------------------------------------------------------
// One instruction (or a few) per case.
// ---------------------------------------------------------------------------------
struct InstructionCase {
    // Also the source of the gtest case name, in which every character that is not a letter or
    // digit becomes an underscore. Two names that differ in punctuation alone would therefore
    // collide.
    const char* name;
    // Returns the start state instead of loading it. The test loads it afterwards, so a block cost
    // changed here already applies to the first opcode fetch.
    std::function<CpuState(FlatMemory&)> arrange;  // memory and the start state
    // Number of handlers run before verify is called. For a block move each step moves one byte,
    // so a move of three bytes takes three steps.
    int steps;
    // May run further steps itself, for example to check that a return instruction undoes the call
    // that was just tested.
    std::function<void(const Outcome&, FlatMemory&)> verify;
};

// The programs sit at the PC of the start state and the rest of memory is zero. Several cases also
// plant a different value at the address a wrong calculation would reach, so that such an error
// shows up as a wrong register and not as a chance match.
const InstructionCase kInstructionCases[] = {
    // ---- mode instructions
    {"XCE with carry 1 in native mode enters emulation mode",
     [](FlatMemory& m) {
         // $FB exchanges carry with the emulation bit. With carry 1 and E 0 the machine ends with
         // E 1 and carry 0, and entering emulation mode cuts the index registers to 8 bits and
         // forces the stack page to 1.
         m.Put(0x8000, {0xFB});
         CpuState st = Native(fC);
         st.x = 0x1234, st.y = 0xABCD, st.s = 0x0AFF;
         return st;
     },
     1,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.e, 1);
         // Carry is in the mask but not in the expected value: it received the old E, which was 0.
         EXPECT_EQ(o.st.p & (fC | fM | fX), fM | fX);
         EXPECT_EQ(o.st.x, 0x0034);
         EXPECT_EQ(o.st.y, 0x00CD);
         // S was $0AFF. The low byte $FF survives and the high byte becomes $01.
         EXPECT_EQ(o.st.s, 0x01FF);
         EXPECT_EQ(ICPU.DispatchTable, QrxOpcodesM1X1);
         EXPECT_EQ(o.clk, 8 + 6);
     }},
    {"XCE with carry 0 in emulation mode leaves it with M and X still set",
     [](FlatMemory& m) {
         // The same exchange the other way: carry becomes 1 from the old E. Leaving emulation mode
         // does not widen anything by itself, so the 8-bit table stays selected until a REP clears
         // M or X.
         m.Put(0x8000, {0xFB});
         return Emulation(fM | fX);
     },
     1,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.e, 0);
         EXPECT_EQ(o.st.p & (fC | fM | fX), fC | fM | fX);
         EXPECT_EQ(ICPU.DispatchTable, QrxOpcodesM1X1);
     }},
    {"REP #$30 in emulation mode keeps M and X set",
     [](FlatMemory& m) {
         // The mask $30 covers exactly M and X. The instruction must still consume its operand
         // byte, which the final PC of $8002 shows.
         m.Put(0x8000, {0xC2, 0x30});
         return Emulation(fM | fX);
     },
     1,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.p & (fM | fX), fM | fX);
         EXPECT_EQ(ICPU.DispatchTable, QrxOpcodesM1X1);
         EXPECT_EQ(o.st.pc, 0x8002);
     }},
    {"SEP #$10 clears the high bytes of X and Y",
     [](FlatMemory& m) {
         // Setting X loses the high index bytes for good: $1234 becomes $0034, and a later REP
         // would not bring the $12 back.
         m.Put(0x8000, {0xE2, 0x10});
         CpuState st = Native(0);
         st.x = 0x1234, st.y = 0x5678;
         return st;
     },
     1,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.x, 0x0034);
         EXPECT_EQ(o.st.y, 0x0078);
         EXPECT_EQ(ICPU.DispatchTable, QrxOpcodesM0X1);
     }},
    {"REP #$30 directly followed by LDA # runs the 16-bit handler",
     [](FlatMemory& m) {
         // The second opcode has to be looked up in the table the REP has just selected. With the
         // old 8-bit table LDA would take only $34 and leave the PC at $8004, on the byte $12.
         m.Put(0x8000, {0xC2, 0x30, 0xA9, 0x34, 0x12});
         return Native(fM | fX);
     },
     2,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.a, 0x1234);
         EXPECT_EQ(o.st.pc, 0x8005);
     }},
    {"XBA swaps the accumulator bytes and tests the new low byte",
     [](FlatMemory& m) {
         m.Put(0x8000, {0xEB});
         CpuState st = Native(0);
         // The flags follow the new low byte $12, so N and Z are clear. Testing the old low byte
         // $80, or bit 15 of the result $8012, would set N.
         st.a = 0x1280;
         return st;
     },
     1,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.a, 0x8012);
         EXPECT_EQ(o.st.p & (fN | fZ), 0);
     }},
    // ---- widths and tables
    {"LDA # in emulation mode with M clear in P takes one operand byte",
     [](FlatMemory& m) {
         // $E8 is INX and serves as a probe. If LDA took two operand bytes it would swallow $E8 as
         // the high byte of A, and X would stay 0.
         m.Put(0x8000, {0xA9, 0x12, 0xE8});
         return Emulation(0);
     },
     2,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.a & 0xFF, 0x12);
         EXPECT_EQ(o.st.x, 1);
         EXPECT_EQ(o.st.pc, 0x8003);
     }},
    {"M=1 X=0: LDA # takes one byte and LDX # two",
     [](FlatMemory& m) {
         // Accumulator and index widths differ here, so the operand lengths tell which width each
         // opcode obeys: 2 bytes for LDA plus 3 for LDX end at $8005.
         m.Put(0x8000, {0xA9, 0x11, 0xA2, 0x22, 0x33});
         return Native(fM);
     },
     2,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.a & 0xFF, 0x11);
         EXPECT_EQ(o.st.x, 0x3322);
         EXPECT_EQ(o.st.pc, 0x8005);
     }},
    {"M=0 X=1: LDA # takes two bytes and LDX # one",
     [](FlatMemory& m) {
         // The mirror of the case above: 3 bytes for LDA and 2 for LDX also end at $8005, so the
         // register values are what tells the two splits apart.
         m.Put(0x8000, {0xA9, 0x11, 0x22, 0xA2, 0x33});
         return Native(fX);
     },
     2,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.a, 0x2211);
         EXPECT_EQ(o.st.x, 0x33);
         EXPECT_EQ(o.st.pc, 0x8005);
     }},
    {"TXA with M=1 and X=0 copies only the low byte",
     [](FlatMemory& m) {
         m.Put(0x8000, {0x8A});
         CpuState st = Native(fM);
         // The $AB in the high byte must survive, because an 8-bit accumulator write leaves the
         // upper half alone. Only $34 comes over from X.
         st.a = 0xAB00, st.x = 0x1234;
         return st;
     },
     1, [](const Outcome& o, FlatMemory&) { EXPECT_EQ(o.st.a, 0xAB34); }},
    {"TAX with X=1 and A=$1280 gives X=$0080 and N",
     [](FlatMemory& m) {
         m.Put(0x8000, {0xAA});
         CpuState st = Native(fX);
         // The width of the destination decides, not M, which is clear here. X gets $80 without
         // the $12 above it, and N comes from bit 7 of that byte.
         st.a = 0x1280;
         return st;
     },
     1,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.x, 0x0080);
         EXPECT_EQ(o.st.p & fN, fN);
     }},
    {"TDC with M=1 moves all 16 bits",
     [](FlatMemory& m) {
         m.Put(0x8000, {0x7B});
         CpuState st = Native(fM | fX);
         // Transfers from D ignore M, so all of $8000 arrives in A. N then comes from bit 15,
         // since the low byte alone is zero and would give Z instead.
         st.d = 0x8000;
         return st;
     },
     1,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.a, 0x8000);
         EXPECT_EQ(o.st.p & fN, fN);
     }},
    {"TXS in emulation mode sets the stack page to 1",
     [](FlatMemory& m) {
         m.Put(0x8000, {0x9A});
         CpuState st = Emulation();
         // Only the low byte of S can change in emulation mode, so X=$05 gives $0105 and not
         // $0005.
         st.x = 0x05;
         return st;
     },
     1, [](const Outcome& o, FlatMemory&) { EXPECT_EQ(o.st.s, 0x0105); }},
    {"TCS in emulation mode keeps page 1",
     [](FlatMemory& m) {
         m.Put(0x8000, {0x1B});
         CpuState st = Emulation();
         // The $12 in the high byte of A is dropped and replaced by the fixed stack page $01.
         st.a = 0x1234;
         return st;
     },
     1, [](const Outcome& o, FlatMemory&) { EXPECT_EQ(o.st.s, 0x0134); }},
    {"TCS in native mode moves all 16 bits",
     [](FlatMemory& m) {
         m.Put(0x8000, {0x1B});
         CpuState st = Native(fM | fX);
         // M is set, yet the transfer to S is still 16 bits wide, because in native mode S has no
         // 8-bit form.
         st.a = 0x1234;
         return st;
     },
     1, [](const Outcome& o, FlatMemory&) { EXPECT_EQ(o.st.s, 0x1234); }},
    // ---- addressing modes and costs
    {"LDA dp,X wraps within bank 0 and costs 30 cycles in 8 bits",
     [](FlatMemory& m) {
         // $FFF0 + $20 + $10 is $10020, which must be cut to 16 bits and read $00:0020. The $99 at
         // $01:0020 is what an address that carried into the bank would find.
         m.Put(0x8000, {0xB5, 0x20});
         m[0x000020] = 0x77;
         m[0x010020] = 0x99;
         CpuState st = Native(fM);
         st.d = 0xFFF0, st.x = 0x0010;
         return st;
     },
     1,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.a & 0xFF, 0x77);
         // Three bytes at 8 cycles (opcode, operand, data) and one internal step of 6.
         EXPECT_EQ(o.clk, 30);
     }},
    {"LDA dp,X in 16 bits costs 38 cycles",
     [](FlatMemory& m) {
         m.Put(0x8000, {0xB5, 0x20});
         // The same address sum as the 8-bit case. The second data byte adds another 8 cycles,
         // which takes the cost from 30 to 38.
         m.Put(0x000020, {0x77, 0x66});
         CpuState st = Native(0);
         st.d = 0xFFF0, st.x = 0x0010;
         return st;
     },
     1,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.a, 0x6677);
         EXPECT_EQ(o.clk, 38);
     }},
    {"(dp),Y carries into the bank",
     [](FlatMemory& m) {
         m.Put(0x8000, {0xB1, 0x10});
         // The pointer $FFF0 joins DB to give $7F:FFF0, and adding Y=$20 makes $80:0010. The $99
         // at $7F:0010 would be read if the sum stayed within the bank.
         m.Put(0x000010, {0xF0, 0xFF});
         m[0x800010] = 0x42;
         m[0x7F0010] = 0x99;
         CpuState st = Native(fM);
         st.db = 0x7F, st.y = 0x0020;
         return st;
     },
     1, [](const Outcome& o, FlatMemory&) { EXPECT_EQ(o.st.a & 0xFF, 0x42); }},
    {"abs,X wraps at the top of the 24-bit space",
     [](FlatMemory& m) {
         m.Put(0x8000, {0xBD, 0xFF, 0xFF});
         // $FF:FFFF plus X=1 is $1000000, and the 24-bit address keeps only $00:0000.
         m[0x000000] = 0x66;
         CpuState st = Native(fM | fX);
         st.db = 0xFF, st.x = 1;
         return st;
     },
     1, [](const Outcome& o, FlatMemory&) { EXPECT_EQ(o.st.a & 0xFF, 0x66); }},
    {"[dp] at $FFFF: pointer word from $00:FFFF/$01:0000, bank from $00:0001",
     [](FlatMemory& m) {
         // D + $FF is $FFFF. The pointer word is read as two consecutive addresses, so its high
         // byte comes from $01:0000, while the address of the bank byte, $FFFF + 2, is cut to 16
         // bits and gives $00:0001. Together they form $05:1234.
         m.Put(0x8000, {0xA7, 0xFF});
         m[0x00FFFF] = 0x34;
         m[0x010000] = 0x12;
         m[0x000001] = 0x05;
         m[0x051234] = 0xAB;
         CpuState st = Native(fM | fX);
         st.d = 0xFF00;
         return st;
     },
     1, [](const Outcome& o, FlatMemory&) { EXPECT_EQ(o.st.a & 0xFF, 0xAB); }},
    {"LDA $FF,X in emulation mode with D=0 reads $00:0101",
     [](FlatMemory& m) {
         // $FF + 2 is $0101. The $11 at $00:0001 is what a sum kept within page zero would read.
         m.Put(0x8000, {0xB5, 0xFF});
         m[0x000101] = 0x5C;
         m[0x000001] = 0x11;
         CpuState st = Emulation();
         st.x = 2;
         return st;
     },
     1, [](const Outcome& o, FlatMemory&) { EXPECT_EQ(o.st.a & 0xFF, 0x5C); }},
    {"sr,S with S=$01FF and n=1 reads $00:0200",
     [](FlatMemory& m) {
         // Stack-relative addresses are a plain 16-bit sum of S and the offset: $01FF + 1 leaves
         // page 1 and reaches $0200.
         m.Put(0x8000, {0xA3, 0x01});
         m[0x000200] = 0x3C;
         return Native(fM | fX);
     },
     1, [](const Outcome& o, FlatMemory&) { EXPECT_EQ(o.st.a & 0xFF, 0x3C); }},
    {"16-bit LDA dp at $00FF reads the high byte at $00:0100",
     [](FlatMemory& m) {
         // The two bytes of a word are read at $00FF and $0100, and the second does not fall back
         // to the start of the page.
         m.Put(0x8000, {0xA5, 0xFF});
         m.Put(0x0000FF, {0x34, 0x12});
         return Native(fX);
     },
     1, [](const Outcome& o, FlatMemory&) { EXPECT_EQ(o.st.a, 0x1234); }},
    // ---- arithmetic and logic
    {"BIT # with A AND M = 0 sets Z and keeps N and V",
     [](FlatMemory& m) {
         m.Put(0x8000, {0x89, 0xF0});
         CpuState st = Native(fM | fX | fN | fV);
         st.a = 0x0F;
         return st;
     },
     1, [](const Outcome& o, FlatMemory&) { EXPECT_EQ(o.st.p & (fN | fV | fZ), fN | fV | fZ); }},
    {"BIT dp of $C0 sets N and V",
     [](FlatMemory& m) {
         // N and V are copies of bits 7 and 6 of the memory byte, not of the AND. Z does come from
         // the AND, and $FF AND $C0 is not zero, so it stays clear.
         m.Put(0x8000, {0x24, 0x10});
         m[0x10] = 0xC0;
         CpuState st = Native(fM | fX);
         st.a = 0xFF;
         return st;
     },
     1, [](const Outcome& o, FlatMemory&) { EXPECT_EQ(o.st.p & (fN | fV | fZ), fN | fV); }},
    {"TSB with A=$0F and M=$F0 stores $FF and sets Z",
     [](FlatMemory& m) {
         // Z reports A AND M as it was before the write. $0F AND $F0 is 0, so Z is set although
         // the stored byte $FF is not zero.
         m.Put(0x8000, {0x04, 0x10});
         m[0x10] = 0xF0;
         CpuState st = Native(fM | fX);
         st.a = 0x0F;
         return st;
     },
     1,
     [](const Outcome& o, FlatMemory& m) {
         EXPECT_EQ(m[0x10], 0xFF);
         EXPECT_EQ(o.st.p & fZ, fZ);
     }},
    {"LSR of $01 gives 0 with C and Z",
     [](FlatMemory& m) {
         // N starts out set and must be cleared, since a logical shift right always brings 0 into
         // the top bit.
         m.Put(0x8000, {0x4A});
         CpuState st = Native(fM | fX | fN);
         st.a = 0x01;
         return st;
     },
     1,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.a & 0xFF, 0);
         EXPECT_EQ(o.st.p & (fN | fZ | fC), fZ | fC);
     }},
    {"16-bit ROR of $0000 with carry gives $8000 and N",
     [](FlatMemory& m) {
         // The incoming carry lands in bit 15 and gives $8000. The outgoing carry is the old bit
         // 0, which was 0, so C ends clear.
         m.Put(0x8000, {0x6A});
         return Native(fX | fC);
     },
     1,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.a, 0x8000);
         EXPECT_EQ(o.st.p & (fN | fZ | fC), fN);
     }},
    {"ROL dp charges the modify step between read and write",
     [](FlatMemory& m) {
         // $81 shifted left with carry 0 gives $02, and bit 7 goes to carry.
         m.Put(0x8000, {0x26, 0x10});
         m[0x10] = 0x81;
         return Native(fM | fX);
     },
     1,
     [](const Outcome& o, FlatMemory& m) {
         EXPECT_EQ(m[0x10], 0x02);
         EXPECT_EQ(o.st.p & fC, fC);
         // In order: opcode, operand, data read, the internal step, data write.
         EXPECT_EQ(o.clk, 8 + 8 + 8 + 6 + 8);
     }},
    // ---- stack
    {"PHA in emulation mode at S=$0100 writes $0100 and leaves S=$00FF",
     [](FlatMemory& m) {
         // The byte is written first and S decremented afterwards. The new value $00FF is expected
         // as it is, not wrapped back to $01FF.
         m.Put(0x8000, {0x48});
         CpuState st = Emulation();
         st.s = 0x0100, st.a = 0x5A;
         return st;
     },
     1,
     [](const Outcome& o, FlatMemory& m) {
         EXPECT_EQ(m[0x000100], 0x5A);
         EXPECT_EQ(o.st.s, 0x00FF);
     }},
    {"16-bit PLA at S=$01FE reads $01FF and $0200",
     [](FlatMemory& m) {
         // A pull increments S before each read, so from $01FE the bytes come from $01FF and
         // $0200, crossing out of page 1 without a wrap.
         m.Put(0x8000, {0x68});
         m.Put(0x0001FF, {0x34, 0x12});
         CpuState st = Native(fX);
         st.s = 0x01FE;
         return st;
     },
     1,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.a, 0x1234);
         EXPECT_EQ(o.st.s, 0x0200);
         // Opcode 8, two internal steps of 6, and two pulled bytes at 8 each.
         EXPECT_EQ(o.clk, 8 + 12 + 16);
     }},
    {"PLP of $CB in native mode selects the 16-bit table",
     [](FlatMemory& m) {
         // $CB is N, V, D, Z and C, so the pulled status clears M and X and the handler table has
         // to change with it. The old table would decode later operands at the wrong length.
         m.Put(0x8000, {0x28});
         m[0x0001FF] = 0xCB;
         CpuState st = Native(fM | fX | fI);
         st.s = 0x01FE;
         return st;
     },
     1,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.p, 0xCB);
         EXPECT_EQ(ICPU.DispatchTable, QrxOpcodesM0X0);
     }},
    {"PLP of $00 in emulation mode keeps the 8-bit table; PHP pushes bits 4 and 5 as 0",
     [](FlatMemory& m) {
         // The status pulled is the zero left in memory at $01FF. LDA #$80 then sets N, and PHP
         // writes to the same address, because the pull had moved S back up to $01FF.
         m.Put(0x8000, {0x28, 0xA9, 0x80, 0x08});
         CpuState st = Emulation();
         st.s = 0x01FE;
         return st;
     },
     3,
     [](const Outcome& o, FlatMemory& m) {
         EXPECT_EQ(ICPU.DispatchTable, QrxOpcodesM1X1);
         EXPECT_EQ(o.st.pc, 0x8004);  // LDA # took one byte
         EXPECT_EQ(m[0x0001FF], fN);
     }},
    {"PER $FFFD at $8000 pushes $8000",
     [](FlatMemory& m) {
         // The offset is added to the address after the instruction: $8003 + $FFFD is $18000, cut
         // to $8000.
         m.Put(0x8000, {0x62, 0xFD, 0xFF});
         return Native(fM | fX);
     },
     1,
     [](const Outcome& o, FlatMemory& m) {
         EXPECT_EQ(m.Word(0x0001FE), 0x8000);
         EXPECT_EQ(o.st.s, 0x01FD);
     }},
    {"PEI pushes the pointer word itself",
     [](FlatMemory& m) {
         // The word in direct page is pushed unchanged. The $99 stored at $1234 would turn up on
         // the stack if the word were followed as a pointer.
         m.Put(0x8000, {0xD4, 0x20});
         m.Put(0x000020, {0x34, 0x12});
         m[0x001234] = 0x99;
         return Native(fM | fX);
     },
     1, [](const Outcome&, FlatMemory& m) { EXPECT_EQ(m.Word(0x0001FE), 0x1234); }},
    // ---- calls and returns
    {"JSR at $8000 pushes $8002; RTS continues at $8003",
     [](FlatMemory& m) {
         // JSR pushes the address of its own last byte, $8002, and RTS adds 1 after pulling it.
         // The two conventions only work as a pair.
         m.Put(0x8000, {0x20, 0x00, 0x90});
         m.Put(0x9000, {0x60});
         return Emulation();
     },
     1,
     [](const Outcome& o, FlatMemory& m) {
         EXPECT_EQ(m.Word(0x0001FE), 0x8002);
         EXPECT_EQ(o.st.pc, 0x9000);
         // Runs the RTS at $9000. A clean return also brings S back to the $01FF it started from.
         const Outcome back = Step(1);
         EXPECT_EQ(back.st.pc, 0x8003);
         EXPECT_EQ(back.st.s, 0x01FF);
     }},
    {"JSL pushes PB and $8003; RTL continues at $8004 in the pulled bank",
     [](FlatMemory& m) {
         // The program bank goes to $01FF first, then the word $8003 to $01FD and $01FE. RTL pulls
         // them in reverse and adds 1 to the word, giving $12:8004.
         m.Put(0x128000, {0x22, 0x00, 0x90, 0x34});
         m.Put(0x349000, {0x6B});
         return Native(fM | fX, 0x8000, 0x12);
     },
     1,
     [](const Outcome& o, FlatMemory& m) {
         EXPECT_EQ(m[0x0001FF], 0x12);
         EXPECT_EQ(m.Word(0x0001FD), 0x8003);
         EXPECT_EQ(o.st.pb, 0x34);
         EXPECT_EQ(o.st.pc, 0x9000);
         const Outcome back = Step(1);
         EXPECT_EQ(back.st.pb, 0x12);
         EXPECT_EQ(back.st.pc, 0x8004);
         EXPECT_EQ(back.st.s, 0x01FF);
     }},
    {"RTI in emulation mode pulls three bytes and keeps PB",
     [](FlatMemory& m) {
         m.Put(0x058000, {0x40});
         // The order on the stack, from the low address up, is status, PC low, PC high. No bank
         // byte is pulled, so S rises by 3, from $01FC to $01FF.
         m.Put(0x0001FD, {0xC3, 0x34, 0x12});
         CpuState st = Emulation(fM | fX | fI, 0x8000, 0x05);
         st.s = 0x01FC;
         return st;
     },
     1,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.pb, 0x05);
         EXPECT_EQ(o.st.pc, 0x1234);
         // The pulled $C3 has M and X clear. Emulation mode puts them back, so P becomes $F3.
         EXPECT_EQ(o.st.p, 0xC3 | fM | fX);
         EXPECT_EQ(o.st.s, 0x01FF);
     }},
    {"RTI in native mode pulls four bytes",
     [](FlatMemory& m) {
         m.Put(0x058000, {0x40});
         // As in emulation mode but with the bank $7E as a fourth byte. The pulled status $03 also
         // clears M and X, which must select the 16-bit table.
         m.Put(0x0001FC, {0x03, 0x34, 0x12, 0x7E});
         CpuState st = Native(fM | fX | fI, 0x8000, 0x05);
         st.s = 0x01FB;
         return st;
     },
     1,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.pb, 0x7E);
         EXPECT_EQ(o.st.pc, 0x1234);
         EXPECT_EQ(o.st.p, 0x03);
         EXPECT_EQ(o.st.s, 0x01FF);
         EXPECT_EQ(ICPU.DispatchTable, QrxOpcodesM0X0);
     }},
    {"JMP ($10FF) reads the pointer at $00:10FF and $00:1100",
     [](FlatMemory& m) {
         // The pointer is read from bank 0 whatever the program bank is, and its high byte comes
         // from $1100, not from $1000. The copy at $02:10FF would lead to $5678.
         m.Put(0x028000, {0x6C, 0xFF, 0x10});
         m.Put(0x0010FF, {0x34, 0x12});
         m.Put(0x0210FF, {0x78, 0x56});
         return Native(fM | fX, 0x8000, 0x02);
     },
     1,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.pc, 0x1234);
         EXPECT_EQ(o.st.pb, 0x02);
     }},
    {"JMP (abs,X) reads the pointer in the program bank",
     [](FlatMemory& m) {
         // Unlike the plain indirect jump, this one reads its pointer in the program bank:
         // $02:3000 + 4 holds $5678.
         m.Put(0x028000, {0x7C, 0x00, 0x30});
         m.Put(0x023004, {0x78, 0x56});
         CpuState st = Native(fM | fX, 0x8000, 0x02);
         st.x = 4;
         return st;
     },
     1, [](const Outcome& o, FlatMemory&) { EXPECT_EQ(o.st.pc, 0x5678); }},
    {"JML [$FFFE] takes its bank byte from $01:0000",
     [](FlatMemory& m) {
         // Three consecutive addresses are read, $00:FFFE, $00:FFFF and $01:0000, so the last one
         // does cross into the next bank.
         m.Put(0x8000, {0xDC, 0xFE, 0xFF});
         m.Put(0x00FFFE, {0x00, 0x90});
         m[0x010000] = 0x03;
         return Native(fM | fX);
     },
     1,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.pb, 0x03);
         EXPECT_EQ(o.st.pc, 0x9000);
     }},
    {"BRL moves the program counter within the bank",
     [](FlatMemory& m) {
         // The base is the address after the instruction: $8003 + $8000 is $10003. The PC keeps
         // $0003 and the carry does not reach PB.
         m.Put(0x058000, {0x82, 0x00, 0x80});
         return Native(fM | fX, 0x8000, 0x05);
     },
     1,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.pc, 0x0003);
         EXPECT_EQ(o.st.pb, 0x05);
     }},
    {"WDM takes one byte",
     [](FlatMemory& m) {
         m.Put(0x8000, {0x42, 0xE8});
         return Native(fM | fX);
     },
     2,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.x, 1);
         EXPECT_EQ(o.st.pc, 0x8002);
     }},
    // ---- block moves
    {"MVN with A=0 moves one byte; 8-bit X steps from $FF to $00",
     [](FlatMemory& m) {
         // The first operand byte is the destination bank and the second the source bank. A holds
         // the byte count minus 1, so 0 moves one byte and then passes to $FFFF, which ends the
         // move.
         m.Put(0x8000, {0x54, 0x7E, 0x7F});
         m[0x7F00FF] = 0x5A;
         CpuState st = Native(fX);
         st.a = 0, st.x = 0xFF, st.y = 0x10;
         return st;
     },
     1,
     [](const Outcome& o, FlatMemory& m) {
         EXPECT_EQ(m[0x7E0010], 0x5A);
         EXPECT_EQ(o.st.a, 0xFFFF);
         EXPECT_EQ(o.st.x, 0x00);
         EXPECT_EQ(o.st.y, 0x11);
         EXPECT_EQ(o.st.db, 0x7E);
         EXPECT_EQ(o.st.pc, 0x8003);
     }},
    {"MVN with A=2 runs three times and moves three bytes",
     [](FlatMemory& m) {
         // A=2 means three bytes. Four source bytes are laid out so that a move that ran once too
         // often would leave $44 at $01:2003.
         m.Put(0x8000, {0x54, 0x01, 0x02});
         m.Put(0x021000, {0x11, 0x22, 0x33, 0x44});
         CpuState st = Native(0);
         st.a = 2, st.x = 0x1000, st.y = 0x2000;
         return st;
     },
     1,
     [](const Outcome& o, FlatMemory& m) {
         // While bytes remain, the PC returns to the opcode after each one. This is what lets an
         // interrupt come in between two bytes.
         EXPECT_EQ(o.st.pc, 0x8000);  // back at the opcode
         const Outcome end = Step(2);
         EXPECT_EQ(m[0x012000], 0x11);
         EXPECT_EQ(m[0x012001], 0x22);
         EXPECT_EQ(m[0x012002], 0x33);
         EXPECT_EQ(m[0x012003], 0x00);
         EXPECT_EQ(end.st.a, 0xFFFF);
         EXPECT_EQ(end.st.x, 0x1003);
         EXPECT_EQ(end.st.pc, 0x8003);
     }},
    {"MVP with 16-bit index registers moves downwards",
     [](FlatMemory& m) {
         // MVP counts both addresses down, so X and Y start at the last byte of each block. Two
         // bytes from $1001 leave X at $0FFF.
         m.Put(0x8000, {0x44, 0x01, 0x02});
         m.Put(0x021000, {0x11, 0x22});
         CpuState st = Native(fM);
         st.a = 1, st.x = 0x1001, st.y = 0x2001;
         return st;
     },
     2,
     [](const Outcome& o, FlatMemory& m) {
         EXPECT_EQ(m[0x012000], 0x11);
         EXPECT_EQ(m[0x012001], 0x22);
         EXPECT_EQ(o.st.x, 0x0FFF);
         EXPECT_EQ(o.st.y, 0x1FFF);
         EXPECT_EQ(o.st.a, 0xFFFF);
     }},
    // ---- software interrupts
    {"BRK in native mode pushes PB, $8002 and P, then RTI returns to $8002",
     [](FlatMemory& m) {
         // The byte after the opcode is skipped: the return address is $8002 and $EE is never run.
         // Native mode takes the vector at $FFE6, which leads to a handler made of a single RTI.
         m.Put(0x8000, {0x00, 0xEE});
         m.Put(0x00FFE6, {0x00, 0x90});
         m.Put(0x9000, {0x40});
         return Native(fM | fX | fD | fC);
     },
     1,
     [](const Outcome& o, FlatMemory& m) {
         EXPECT_EQ(m[0x0001FF], 0x00);
         EXPECT_EQ(m.Word(0x0001FD), 0x8002);
         EXPECT_EQ(m[0x0001FC], fM | fX | fD | fC);
         EXPECT_EQ(o.st.p, fM | fX | fI | fC);
         EXPECT_EQ(o.st.pc, 0x9000);
         EXPECT_TRUE(CPU.BrkExecuted);
         const Outcome back = Step(1);
         EXPECT_EQ(back.st.pc, 0x8002);
         EXPECT_EQ(back.st.p, fM | fX | fD | fC);
     }},
    {"COP in emulation mode pushes the status with its X bit and takes $FFF4",
     [](FlatMemory& m) {
         // Three bytes are pushed, without the bank: the return address at $01FE and $01FF and the
         // status at $01FD, which leaves S at $01FC.
         m.Put(0x8000, {0x02, 0x00});
         m.Put(0x00FFF4, {0x00, 0xA0});
         return Emulation(fM | fX);
     },
     1,
     [](const Outcome& o, FlatMemory& m) {
         EXPECT_EQ(m.Word(0x0001FE), 0x8002);
         EXPECT_EQ(m[0x0001FD], fM | fX);
         EXPECT_EQ(o.st.pc, 0xA000);
         EXPECT_EQ(o.st.s, 0x01FC);
     }},
    // ---- the program counter at the end of its bank
    {"The program counter runs from $FFFF on at $0000 of the same bank",
     [](FlatMemory& m) {
         // INX at $FFFF, then INY at $0000 of the same bank. A cursor that ran on into bank $7F
         // would find DEX there and leave X=0 and Y=0.
         m.Put(0x7EFFFF, {0xE8});
         m.Put(0x7E0000, {0xC8});
         m.Put(0x7F0000, {0xCA});
         return Native(fM | fX, 0xFFFF, 0x7E);
     },
     2,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.x, 1);
         EXPECT_EQ(o.st.y, 1);
         EXPECT_EQ(o.st.pb, 0x7E);
         EXPECT_EQ(o.st.pc, 0x0001);
     }},
    {"An operand that crosses $FFFF is followed by the opcode at $0000",
     [](FlatMemory& m) {
         // The operand is the last byte of the bank, so the wrap has to happen between two
         // instructions and not inside one. INY at $0000 shows that the next opcode is fetched
         // from the right place.
         m.Put(0x7EFFFE, {0xA9, 0x12});
         m.Put(0x7E0000, {0xC8});
         return Native(fM | fX, 0xFFFE, 0x7E);
     },
     2,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.a & 0xFF, 0x12);
         EXPECT_EQ(o.st.y, 1);
         EXPECT_EQ(o.st.pc, 0x0001);
     }},
    // Operand bytes past $FFFF come from $0000 on of the same bank, each charged at
    // the rate of the block it is read from: here 6 cycles at $F000-$FFFF, 8 at
    // $0000-$0FFF. $7F:0000 holds what a cursor reading on would find.
    {"A 16-bit immediate at $FFFE takes its high byte from $0000 at that block's cost",
     [](FlatMemory& m) {
         m.Put(0x7EFFFE, {0xA9, 0x34});
         m.Put(0x7E0000, {0x12});
         m.Put(0x7F0000, {0xEE});
         // The index is the address divided by 4096, so $7EF covers $7E:F000-$7E:FFFF. It is set
         // before the state is loaded, so the cursor starts out with the cost 6.
         Memory.BlockCycles[0x7EF] = 6;
         return Native(fX, 0xFFFE, 0x7E);
     },
     1,
     [](const Outcome& o, FlatMemory&) {
         EXPECT_EQ(o.st.a, 0x1234);
         EXPECT_EQ(o.st.pc, 0x0001);
         // Opcode and low byte at 6 from the last block, high byte at 8 from the first.
         EXPECT_EQ(o.clk, 6 + 6 + 8);
     }},
    {"A JSL at $FFFF takes all three target bytes from $0000",
     [](FlatMemory& m) {
         // The opcode is the last byte of the bank, so every operand byte comes from after the
         // wrap, and so does the pushed return address. The $EE bytes in bank $7F would produce a
         // jump to $EE:EEEE.
         m.Put(0x7EFFFF, {0x22});
         m.Put(0x7E0000, {0x00, 0x90, 0x05});
         m.Put(0x7F0000, {0xEE, 0xEE, 0xEE});
         CpuState st = Native(fM | fX, 0xFFFF, 0x7E);
         st.s = 0x01FF;
         return st;
     },
     1,
     [](const Outcome& o, FlatMemory& m) {
         EXPECT_EQ(o.st.pb, 0x05);
         EXPECT_EQ(o.st.pc, 0x9000);
         // Pushed: the bank, then the address of the call's last byte ($0002).
         EXPECT_EQ(m[0x01FF], 0x7E);
         EXPECT_EQ(m.Word(0x01FD), 0x0002);
     }},
};

// gtest finds this by its argument type and prints the case name in failure messages in place of
// the raw bytes of the struct.
void PrintTo(const InstructionCase& c, std::ostream* os) { *os << c.name; }

class Instruction : public ::testing::TestWithParam<InstructionCase> {};

// The order matters. Start zeroes memory before arrange writes the program, the returned state is
// loaded after arrange has made its changes, and the clock is zeroed last so that the outcome
// holds the cost of the steps alone.
TEST_P(Instruction, BehavesAsSpecified) {
    const InstructionCase& c = GetParam();
    Start(Native(0));
    const CpuState st = c.arrange(Mem());
    cputest::LoadState(st);
    CPU.LineClock = 0;
    const Outcome o = Step(c.steps);
    c.verify(o, Mem());
}

std::string CaseName(const ::testing::TestParamInfo<InstructionCase>& info) {
    std::string n;
    // gtest accepts letters, digits and underscores here, so "LDA dp,X" becomes "LDA_dp_X". The
    // cast is needed because isalnum is undefined for a negative char.
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Cases, Instruction, ::testing::ValuesIn(kInstructionCases), CaseName);

// ---------------------------------------------------------------------------------
// Decimal and binary adder.
// ---------------------------------------------------------------------------------
struct AdderCase {
    // `wide` means a 16-bit accumulator, that is M clear. In 8-bit rows a, m and result use their
    // low byte only.
    bool subtract, wide, decimal;
    uint16_t a, m;
    // For a subtraction 1 means no borrow, so $10 - $01 with carry 1 is $09.
    uint8_t carryIn;
    uint16_t result;
    uint8_t flags;  // expected N, V (when `checkV`), Z, C
    // False in the decimal rows, where V is left out of the comparison. The binary rows check it.
    bool checkV;
};

// Decimal operands are read digit by digit: $58 + $46 + 1 is 105, so the result is $05 with carry.
// A decimal $00 - $01 borrows and gives $99 with carry clear and N from its top bit.
const AdderCase kAdderCases[] = {
    {false, false, true, 0x99, 0x01, 0, 0x00, fZ | fC, false},
    {false, true, true, 0x0999, 0x0001, 0, 0x1000, 0, false},
    {false, true, true, 0x9999, 0x0001, 0, 0x0000, fZ | fC, false},
    {true, false, true, 0x00, 0x01, 1, 0x99, fN, false},
    {true, false, true, 0x10, 0x01, 1, 0x09, fC, false},
    {true, true, true, 0x1000, 0x0001, 1, 0x0999, fC, false},
    {false, false, true, 0x58, 0x46, 1, 0x05, fC, false},
    {false, false, false, 0x7F, 0x01, 0, 0x80, fN | fV, true},
    {true, true, false, 0x8000, 0x0001, 1, 0x7FFF, fV | fC, true},
    {false, true, false, 0xFFFF, 0x0001, 0, 0x0000, fZ | fC, true},
    {true, false, false, 0x05, 0x07, 1, 0xFE, fN, true},
};

TEST(Adder, DecimalAndBinaryResults) {
    for (const AdderCase& c : kAdderCases) {
        SCOPED_TRACE(testing::Message() << (c.subtract ? "SBC " : "ADC ") << std::hex << c.a << " " << c.m << " c"
                                        << int(c.carryIn) << (c.decimal ? " decimal" : "") << (c.wide ? " 16" : " 8"));
        Start(Native(0));
        // Both opcodes take an immediate operand, so the row's value m can be written straight
        // into the program.
        const uint8_t op = c.subtract ? 0xE9 : 0x69;
        // The operand must have the length that M selects, low byte first.
        if (c.wide)
            Mem().Put(0x8000, {op, static_cast<uint8_t>(c.m), static_cast<uint8_t>(c.m >> 8)});
        else
            Mem().Put(0x8000, {op, static_cast<uint8_t>(c.m)});
        // The incoming carry is 0 or 1 and sits in bit 0 of P, so it can be merged in without a
        // shift.
        CpuState st = Native(static_cast<uint8_t>((c.wide ? 0 : fM) | fX | (c.decimal ? fD : 0) | c.carryIn));
        // In 8 bits the upper half of A is filled with $AB. The result must still carry it, so an
        // adder that writes 16 bits or lets a carry through is caught as well.
        st.a = static_cast<uint16_t>(c.wide ? c.a : (0xAB00 | c.a));
        cputest::LoadState(st);
        const Outcome o = Step(1);
        EXPECT_EQ(o.st.a, c.wide ? c.result : (0xAB00 | c.result));
        // V joins the mask only where the row defines it. In the other rows any value of V passes.
        const uint8_t mask = fN | fZ | fC | (c.checkV ? fV : 0);
        EXPECT_EQ(o.st.p & mask, c.flags);
    }
}

// $FF + $01 in 8 bits gives $00 and sets C. The carry must stop there: $1300 would mean it had
// leaked into the upper byte.
TEST(Adder, EightBitCarryOutLeavesTheHighByte) {
    Start(Native(0));
    Mem().Put(0x8000, {0x69, 0x01});
    CpuState st = Native(fM | fX);
    st.a = 0x12FF;
    cputest::LoadState(st);
    const Outcome o = Step(1);
    EXPECT_EQ(o.st.a, 0x1200);
    EXPECT_EQ(o.st.p & (fC | fZ), fC | fZ);
}

// N is bit 7 of the difference and carry the unsigned comparison. $80 - $01 is $7F, so N is clear
// and C set; $01 - $80 is $81 with a borrow, so N is set and C clear.
TEST(Adder, CompareSetsCarryAndSign) {
    struct {
        uint8_t a, m, flags;
    } rows[] = {{0x80, 0x01, 0}, {0x01, 0x80, fN}, {0x42, 0x42, fZ | fC}};
    for (const auto& r : rows) {
        Start(Native(0));
        Mem().Put(0x8000, {0xC9, r.m});
        CpuState st = Native(fM | fX);
        st.a = r.a;
        cputest::LoadState(st);
        const Outcome o = Step(1);
        // The carry is computed from the operands, since the first row does not list it. The third
        // row lists it as well, and the OR makes that harmless.
        const uint8_t want = r.flags | ((r.a >= r.m) ? fC : 0);
        EXPECT_EQ(o.st.p & (fN | fZ | fC), want) << int(r.a) << " vs " << int(r.m);
    }
}

// ---------------------------------------------------------------------------------
// Status word packing.
// ---------------------------------------------------------------------------------
TEST(StatusWord, PackingAndUnpacking) {
    // While the processor runs, N, V, Z and C live in separate ICPU fields and the bits in P may
    // be stale. Packing must overwrite them: the carry bit set here has to disappear because
    // CarryBit is 0.
    Registers.P = P_EMULATION | 0x3C | P_CARRY;  // a stale carry in P
    // Holds a value, not a flag: Z is set when it is zero. The low byte of $0100 is zero but the
    // word is not, so Z must come out clear.
    ICPU.ZeroTest = 1;                           // a 16-bit result of $0100
    // N is bit 7 of this value, here the high byte of the same result.
    ICPU.SignTest = 0x01;
    ICPU.OverflowBit = 0;
    ICPU.CarryBit = 0;
    QrxPackStatus();
    EXPECT_EQ(Registers.P, P_EMULATION | 0x3C);

    // None of N, V, Z and C is set in $34, so unpacking must leave a nonzero ZeroTest, which is
    // the form in which a clear Z is held.
    Registers.P = P_EMULATION | 0x34;
    QrxUnpackStatus();
    EXPECT_EQ(ICPU.CarryBit, 0);
    EXPECT_NE(ICPU.ZeroTest, 0);
    EXPECT_EQ(ICPU.SignTest & 0x80, 0);
    EXPECT_EQ(ICPU.OverflowBit, 0);

    Registers.P = 0xC3;
    QrxUnpackStatus();
    // P is wiped between unpacking and packing, so $C3 (N, V, Z, C) can only come back from the
    // ICPU fields. This proves that the two functions are inverses for these four bits.
    Registers.P = 0;
    QrxPackStatus();
    EXPECT_EQ(Registers.P, 0xC3);
}

// ---------------------------------------------------------------------------------
// Opcode tables.
// ---------------------------------------------------------------------------------
TEST(OpcodeTables, EveryEntryIsAHandlerAndWidthsShareThem) {
    // A set, because the four tables share handlers wherever the width does not matter. Their 1024
    // entries reduce to 459 different functions.
    std::set<QrxOpHandler> distinct;
    for (const QrxOpHandler* t : {QrxOpcodesM1X1, QrxOpcodesM1X0, QrxOpcodesM0X1, QrxOpcodesM0X0})
        for (int op = 0; op < 256; ++op) {
            // ASSERT ends the test at the first gap, since a null entry would also spoil the count
            // below.
            ASSERT_NE(t[op], nullptr) << op;
            distinct.insert(t[op]);
        }
    // A change here means that a handler was added or removed, or that two opcodes or widths no
    // longer share one as they did.
    EXPECT_EQ(distinct.size(), 459u);
    // An accumulator-width opcode differs by M only, an index-width one by X only.
    EXPECT_EQ(QrxOpcodesM1X1[0xA9], QrxOpcodesM1X0[0xA9]);
    // $A9 loads the accumulator and $A2 loads X. Each must differ between tables exactly where its
    // own width bit differs.
    EXPECT_NE(QrxOpcodesM1X1[0xA9], QrxOpcodesM0X1[0xA9]);
    EXPECT_EQ(QrxOpcodesM1X1[0xA2], QrxOpcodesM0X1[0xA2]);
    EXPECT_NE(QrxOpcodesM1X1[0xA2], QrxOpcodesM1X0[0xA2]);
    // NOP touches no register, so even the two tables that differ in both widths hold the same
    // handler.
    EXPECT_EQ(QrxOpcodesM1X1[0xEA], QrxOpcodesM0X0[0xEA]);
}

TEST(OpcodeTables, TableHandlersRunTheSameInstruction) {
    // The stand-alone handlers of the tables (used outside the loop) do what the
    // loop's inlined code does.
    Start(Native(0));
    // With M clear the handler takes a 16-bit operand, so both the cursor movement and the word
    // cost are put to the test.
    Mem().Put(0x8000, {0xA9, 0x34, 0x12});
    cputest::LoadState(Native(fX));
    // A handler expects the opcode to have been fetched already: the instruction start noted, the
    // cursor on the first operand byte and the fetch charged. These three lines do what the loop
    // would do before the call.
    CPU.InstrStart = CPU.PcCursor;
    CPU.PcCursor++;
    CPU.LineClock += CPU.FetchCost;
    ICPU.DispatchTable[0xA9]();
    const CpuState st = cputest::SaveState();
    EXPECT_EQ(st.a, 0x1234);
    EXPECT_EQ(st.pc, 0x8003);
    // The opcode charged above and the two operand bytes charged by the handler.
    EXPECT_EQ(CPU.LineClock, 8 + 16);
}

// ---------------------------------------------------------------------------------
// Branches: the idle-loop skip and the sound-port branch skip.
// ---------------------------------------------------------------------------------
struct BranchCase {
    const char* name;
    std::vector<uint8_t> program;  // at $00:8000
    uint8_t p;
    // Passes through the loop that must still run normally before the skip may happen. With 1, the
    // first pass runs and the second one skips.
    uint32_t passes;  // IdleLoopPasses at the start
    // A value of 0 or more also arms CPU.SkipNextBranch, which makes the next branch subject to
    // the reply mode.
    int skipMode;     // -1: no branch skip armed, else SoundPortReplyMode
    int steps;
    uint16_t wantPc;
    // Clock after the last step, counted from 0. A skipped loop lands on kEvent exactly, whatever
    // its instructions cost.
    int32_t wantClk;  // -1: the event cycle (the loop was skipped)
};

// Far above the cost of any program in the table, the longest unskipped one being 108 cycles, so
// reaching it can only mean that the loop was skipped.
constexpr int32_t kEvent = 5000;

// A normal pass costs 32 + 22 = 54 cycles, and the offset $FB (-5) leads from $8005 back to $8000.
// In the reply-mode rows an untaken branch costs 16 and a normal taken one 22. A result of 16 at
// the branch target therefore shows that the armed skip moved the PC without charging the internal
// step of 6.
const BranchCase kBranchCases[] = {
    // LDA $0000 / BNE back to it: two instructions of 8+16+8 and 8+8+6.
    {"idle loop with no passes left skips to the event", {0xAD, 0x00, 0x00, 0xD0, 0xFB}, fM | fX, 0, -1, 2, 0x8000, -1},
    {"one pass left: the first pass counts, the second skips",
     {0xAD, 0x00, 0x00, 0xD0, 0xFB},
     fM | fX,
     1,
     -1,
     4,
     0x8000,
     -1},
    {"one pass left: no skip on the first pass", {0xAD, 0x00, 0x00, 0xD0, 0xFB}, fM | fX, 1, -1, 2, 0x8000, 54},
    {"two passes left: the third pass skips", {0xAD, 0x00, 0x00, 0xD0, 0xFB}, fM | fX, 2, -1, 6, 0x8000, -1},
    {"two passes left: no skip on the second pass", {0xAD, 0x00, 0x00, 0xD0, 0xFB}, fM | fX, 2, -1, 4, 0x8000, 108},
    {"a loop that counts with DEX is never skipped",
     {0xAD, 0x00, 0x00, 0xCA, 0xD0, 0xFA},
     fM | fX,
     0,
     -1,
     3,
     0x8000,
     32 + 14 + 22},
    {"a loop closed by BCC is never skipped", {0xAD, 0x00, 0x00, 0x90, 0xFB}, fM | fX, 0, -1, 2, 0x8000, 54},
    {"reply mode 1: BNE is not taken although Z is clear", {0xD0, 0x10}, fM | fX, 0, 1, 1, 0x8002, 16},
    {"reply mode 1: BEQ goes to its target without the taken cycles", {0xF0, 0x10}, fM | fX, 0, 1, 1, 0x8012, 16},
    {"reply mode 1: BCC behaves normally", {0x90, 0x10}, fM | fX, 0, 1, 1, 0x8012, 22},
    {"reply mode 0: a backward BVS is not taken although V is set", {0x70, 0xFE}, fM | fX | fV, 0, 0, 1, 0x8002, 16},
    {"reply mode 0: a forward BVS behaves normally", {0x70, 0x10}, fM | fX | fV, 0, 0, 1, 0x8012, 22},
    {"reply mode 3: a forward BPL with N set still moves to its target",
     {0x10, 0x10},
     fM | fX | fN,
     0,
     3,
     1,
     0x8012,
     16},
    {"reply mode 3: a backward BNE is skipped", {0xD0, 0xFE}, fM | fX, 0, 3, 1, 0x8002, 16},
    {"reply mode 2: branches behave normally", {0xD0, 0xFE}, fM | fX, 0, 2, 1, 0x8000, 22},
};

// Runs both kinds of skip through one table. Settings and CPU fields are set after the state is
// loaded, and the reply mode is put back at the end of each row because Settings is global and
// outlives the test.
TEST(Branch, IdleLoopAndSoundPortSkips) {
    for (const BranchCase& c : kBranchCases) {
        SCOPED_TRACE(c.name);
        Start(Native(0));
        for (size_t k = 0; k < c.program.size(); ++k) Mem()[0x8000 + static_cast<uint32_t>(k)] = c.program[k];
        Mem()[0x0000] = 1;  // the polled byte: not zero, so BNE keeps looping
        // Marks the block that holds the polled byte $00:0000 as RAM. The program itself is in
        // block 8 and keeps its flag.
        Memory.BlockRamFlags[0] = 1;
        cputest::LoadState(Native(c.p));
        Settings.IdleSkipActive = 1;
        CPU.IdleLoopPasses = c.passes;
        CPU.EventClock = kEvent;
        CPU.LineClock = 0;
        if (c.skipMode >= 0) {
            CPU.SkipNextBranch = 1;
            Settings.SoundPortReplyMode = static_cast<uint8_t>(c.skipMode);
        }
        const Outcome o = Step(c.steps);
        EXPECT_EQ(o.st.pc, c.wantPc);
        EXPECT_EQ(o.clk, c.wantClk < 0 ? kEvent : c.wantClk);
        // One branch uses up the armed flag, also when the mode lets that branch behave normally,
        // as in mode 2. Otherwise it would affect some later, unrelated branch.
        EXPECT_EQ(CPU.SkipNextBranch, 0);
        Settings.SoundPortReplyMode = 0;
    }
}

// ---------------------------------------------------------------------------------
// JMP within the bank: while the target's block has the base and the cost the cursor
// runs with, only the cursor moves; a cost or a mapping that changed since the last
// rebase is taken up exactly as a rebase through the map takes it up.
// ---------------------------------------------------------------------------------
struct JumpCase {
    // A jump inside the bank can keep the cursor's base and fetch cost, which is quicker but
    // correct only while the map still agrees with them. Each row changes a different thing the
    // jump has to notice.
    const char* name;
    uint16_t target;
    std::function<void(FlatMemory&)> change;  // after the rebase at $8000, before the JMP
    // X starts at 5, so 6 means the opcode was read in bank 0 and 4 that it was read through the
    // changed map in bank 1.
    uint8_t wantX;                            // INX at $00:target, DEX at $01:target
    int32_t wantFetchCost;
    // The jump is charged at the cost the cursor had before the change. Only the fetch at the
    // target shows the new one: 24 + 6 + 6 against 24 + 8 + 6.
    int32_t wantClk;  // JMP (3 bytes at 8) and the instruction at the target
};

// The index is the address divided by 4096: $008 is the block the jump runs in and $009 the next
// one. The last row points block 8 at bank 1 storage, so $8100 then reads the DEX at $01:8100.
const JumpCase kJumpCases[] = {
    {"to another block of the same base and cost", 0x9000, [](FlatMemory&) {}, 6, 8, 24 + 8 + 6},
    {"within its block after the block's cost changed", 0x8100, [](FlatMemory&) { Memory.BlockCycles[0x008] = 6; }, 6,
     6, 24 + 6 + 6},
    {"into a block of the same base and another cost", 0x9000, [](FlatMemory&) { Memory.BlockCycles[0x009] = 6; }, 6, 6,
     24 + 6 + 6},
    {"within its block after the block was mapped elsewhere", 0x8100,
     [](FlatMemory& m) { Memory.BlockReadMap[0x008] = QrxMapEntryFor(&m[0x010000], 0); }, 4, 8, 24 + 8 + 6},
};

// The change is applied after LoadState on purpose. The cursor then still carries the old base and
// cost, and the jump has to find out that they no longer match the map.
TEST(Jump, WithinTheBankMovesTheCursorAsTheMapSays) {
    for (const JumpCase& c : kJumpCases) {
        SCOPED_TRACE(c.name);
        Start(Native(0));
        Mem().Put(0x008000, {0x4C, static_cast<uint8_t>(c.target), static_cast<uint8_t>(c.target >> 8)});
        Mem()[c.target] = 0xE8;             // INX
        Mem()[0x010000 | c.target] = 0xCA;  // DEX
        CpuState st = Native(fM | fX);
        st.x = 5;
        cputest::LoadState(st);
        c.change(Mem());
        CPU.LineClock = 0;
        const Outcome o = Step(2);
        EXPECT_EQ(o.st.pc, c.target + 1);
        EXPECT_EQ(o.st.x, c.wantX);
        EXPECT_EQ(CPU.FetchCost, c.wantFetchCost);
        // Word fetches use a separately stored cost. It must follow the byte cost, or 16-bit
        // operands after the jump would be charged at the old rate.
        EXPECT_EQ(CPU.WordFetchCost, 2 * c.wantFetchCost);
        EXPECT_EQ(o.clk, c.wantClk);
    }
}

// The loop leaves its fast path at the next stop: the next event, or at once while a
// run flag is set or the SA-1 runs. A handler's write that wakes the SA-1 (a byte it
// watches) brings the stop forward within the instruction.
TEST(NextStop, FollowsRunFlagsTheSa1AndAWakingWrite) {
    Start(Native(0));
    CPU.EventClock = 1234;
    SA1.Sa1Running = 0;
    // With no flag set and the SA-1 idle, the loop may run freely up to the next event.
    EXPECT_EQ(QrxNextStop(), 1234);
    CPU.RunFlags = RF_IRQ_PENDING;
    // The lowest possible clock value, so that every comparison of the clock with the stop says it
    // has been reached and the loop takes its slow path after each instruction.
    EXPECT_EQ(QrxNextStop(), INT32_MIN);
    CPU.RunFlags = 0;

    // SA1 is global, so the table and the watched address are saved and put back below. The checks
    // between are all EXPECTs, which do not leave the function, so the restore also happens after
    // a failure.
    const QrxOpHandler* const table = SA1.DispatchTable;
    uint8_t* const watched = SA1.WakeByte1;
    SA1.DispatchTable = QrxOpcodesM1X1;  // any table: the SA-1 may run
    SA1.Halted = 0;
    // Watches one byte of flat memory by its host address. A write to the neighbouring byte must
    // leave the stop unchanged, which is checked before the write that hits.
    SA1.WakeByte1 = &Mem()[0x7E0100];
    QrxWork w;
    // Copies the run state into the working set that handlers use, including the stop. A wake-up
    // must therefore change w.stop itself, because the loop would not look at the global fields
    // before the old stop.
    qrx_cpu::MainCpu::Load(w);
    EXPECT_EQ(w.stop, 1234);
    qrx_cpu::MainCpu::WrB(w, 0x7E0101, 1);  // not watched
    EXPECT_EQ(w.stop, 1234);
    qrx_cpu::MainCpu::WrB(w, 0x7E0100, 1);
    EXPECT_EQ(SA1.Sa1Running, 1);
    EXPECT_EQ(w.stop, INT32_MIN);
    SA1.Sa1Running = 0;
    SA1.DispatchTable = table;
    SA1.WakeByte1 = watched;
}

// $FFF2 + $7F is $10071, cut to $0071. The direction is judged by comparing the 16-bit addresses,
// so this positive offset counts as backward and reply mode 0 does not take the branch, although Z
// is clear.
TEST(Branch, TargetWrappingPastFFFFCountsAsBackward) {
    Start(Native(0));
    Mem().Put(0x00FFF0, {0xD0, 0x7F});
    cputest::LoadState(Native(fM | fX, 0xFFF0));
    CPU.SkipNextBranch = 1;
    Settings.SoundPortReplyMode = 0;
    const Outcome o = Step(1);
    EXPECT_EQ(o.st.pc, 0xFFF2);  // skipped as a backward branch
}

// ---------------------------------------------------------------------------------
// Interrupt delays and run flags of the main loop. Each program stops with STP;
// the interrupt handlers store X at $0010 and stop.
// ---------------------------------------------------------------------------------
constexpr uint16_t kNmiHandler = 0xA000;
// The two handlers have the same code at different addresses, so the address where the program
// stopped tells which interrupt was entered.
constexpr uint16_t kIrqHandler = 0xB000;

struct LoopCase {
    const char* name;
    // Ends with STP in every row, so that a run in which no interrupt comes stops as well and the
    // test does not hang.
    std::vector<uint8_t> program;   // at $00:8000
    uint8_t p;                      // native mode
    // Called after the state is loaded, so it may overwrite registers or load another state
    // altogether.
    std::function<void()> arrange;  // requests, flags and settings before the first call
    // Reads the global processor state directly, and may call QrxMainLoop again to check how a
    // stopped machine resumes.
    std::function<void()> verify;
};

// INX x 6, STP.
const std::vector<uint8_t> kCounting = {0xE8, 0xE8, 0xE8, 0xE8, 0xE8, 0xE8, 0xDB};

// The delay counts instruction boundaries, including the one at which the NMI enters. A delay of 4
// therefore lets three instructions run.
void RaiseNmi(uint32_t delay) {
    CPU.RunFlags |= RF_NMI_PENDING;
    CPU.NmiCountdown = delay;
}

// An H-timer event at `cycle` in the current line raises the IRQ during the run.
void HTimerAt(int32_t cycle) {
    // With the vertical timer off, the IRQ depends on the cycle within the line alone. The event
    // kind and clock are set directly, so the loop meets the timer as its very next event.
    PPU.HIrqOn = 1;
    PPU.VIrqOn = 0;
    PPU.HIrqCycle = static_cast<int16_t>(cycle);
    CPU.NextEventKind = EV_HTIMER_EARLY;
    CPU.EventClock = cycle;
}

// The cursor is a host pointer, and taking off the base of the mapped block gives the address
// within the bank. After STP it rests on the STP opcode and not behind it.
uint16_t StoppedPc() { return static_cast<uint16_t>(CPU.PcCursor - CPU.PcMapBase); }
// Since the main programs count with INX from X=0, this is the number of INX that ran before the
// interrupt. A value of $EE means that no handler ran.
uint8_t HandlerSawX() { return Mem()[0x0010]; }

// A stop at a handler address + 2 means that the handler ran its two-byte STX and reached its STP.
// Unlike the NMI countdown, an IRQ countdown of n lets n instructions run before the interrupt
// enters.
const LoopCase kLoopCases[] = {
    {"NMI countdown 4: three instructions run, the NMI enters at the fourth boundary", kCounting, fM | fX | fI,
     [] { RaiseNmi(4); },
     [] {
         EXPECT_EQ(HandlerSawX(), 3);
         EXPECT_EQ(StoppedPc(), kNmiHandler + 2);
         // An NMI request is used up by its entry, whereas an IRQ stays pending for as long as its
         // source asks for it.
         EXPECT_FALSE(CPU.RunFlags & RF_NMI_PENDING);
     }},
    {"IRQ countdown 3: the IRQ enters at the fourth boundary", kCounting, fM | fX, [] { QrxSetIRQ(IRQ_SRC_VTIMER); },
     [] {
         EXPECT_EQ(HandlerSawX(), 3);
         EXPECT_EQ(StoppedPc(), kIrqHandler + 2);
         EXPECT_TRUE(CPU.RunFlags & RF_IRQ_PENDING);  // stays requested until its source is cleared
     }},
    {"a second request restarts the IRQ delay",
     {0xE8, 0xE8, 0xE8, 0xE8, 0xE8, 0xE8, 0xDB},
     fM | fX,
     [] {
         QrxSetIRQ(IRQ_SRC_VTIMER);
         // Brings the first request to one instruction before its entry. The second request must
         // start the full delay again, so three INX run and not one.
         CPU.IrqCountdown = 1;
         QrxSetIRQ(IRQ_SRC_HTIMER);
     },
     [] {
         EXPECT_EQ(HandlerSawX(), 3);
         // Sources add up, so clearing one of them would leave the other still asking.
         EXPECT_EQ(CPU.IrqSources, IRQ_SRC_VTIMER | IRQ_SRC_HTIMER);
     }},
    {"an IRQ requested while I is set stays pending; CLI enters it at once",
     {0xE8, 0xE8, 0xE8, 0xE8, 0xE8, 0x58, 0xE8, 0xDB},
     fM | fX | fI,
     [] { QrxSetIRQ(IRQ_SRC_VTIMER); },
     [] {
         EXPECT_EQ(HandlerSawX(), 5);
         EXPECT_EQ(StoppedPc(), kIrqHandler + 2);
     }},
    {"REP #$04 with an asserted source enters the IRQ at once",
     {0xE8, 0xC2, 0x04, 0xE8, 0xDB},
     fM | fX | fI,
     [] { QrxSetIRQ(IRQ_SRC_VTIMER); },
     [] { EXPECT_EQ(HandlerSawX(), 1); }},
    {"REP #$04 with IgnoreIrq set takes no IRQ",
     {0xE8, 0xC2, 0x04, 0xE8, 0xDB},
     fM | fX | fI,
     [] {
         QrxSetIRQ(IRQ_SRC_VTIMER);
         Settings.IgnoreIrq = 1;
     },
     [] {
         EXPECT_EQ(Registers.X, 2);
         EXPECT_EQ(StoppedPc(), 0x8004);
         EXPECT_FALSE(CPU.RunFlags & RF_IRQ_PENDING);  // dropped at the first due boundary
     }},
    {"WAI with I set: the IRQ ends the wait, no interrupt is taken",
     {0xCB, 0xE8, 0xDB},
     fM | fX | fI,
     [] { HTimerAt(100); },
     [] {
         EXPECT_EQ(Registers.X, 1);
         EXPECT_EQ(StoppedPc(), 0x8002);
         EXPECT_EQ(CPU.WaiHalted, 0);
         EXPECT_TRUE(CPU.RunFlags & RF_IRQ_PENDING);
         // The wait ends by moving the clock on to the timer event at cycle 100, not by running
         // instructions.
         EXPECT_GE(CPU.LineClock, 100);
     }},
    {"WAI with I clear: the IRQ is taken at once and returns after the WAI",
     {0xCB, 0xE8, 0xDB},
     fM | fX,
     [] { HTimerAt(100); },
     [] {
         EXPECT_EQ(HandlerSawX(), 0);
         EXPECT_EQ(StoppedPc(), kIrqHandler + 2);
         // Native entry pushes the bank to $01FF, this word to $01FD and the status to $01FC. The
         // wait must be over before the push, or the return would land on the WAI and wait again.
         EXPECT_EQ(Mem().Word(0x0001FD), 0x8001);  // return address pushed: after the WAI
     }},
    {"WAI with IgnoreIrq: the wait is still left",
     {0xCB, 0xE8, 0xDB},
     fM | fX,
     [] {
         HTimerAt(100);
         Settings.IgnoreIrq = 1;
     },
     [] {
         EXPECT_EQ(Registers.X, 1);
         EXPECT_EQ(StoppedPc(), 0x8002);
         EXPECT_FALSE(CPU.RunFlags & RF_IRQ_PENDING);
     }},
    {"NMI and IRQ due at the same boundary: the NMI first, its I flag holds the IRQ back", kCounting, fM | fX,
     [] {
         RaiseNmi(1);
         QrxSetIRQ(IRQ_SRC_VTIMER);
         // Makes the IRQ due at the same boundary as the NMI, without its usual delay.
         CPU.IrqCountdown = 0;
     },
     [] {
         EXPECT_EQ(StoppedPc(), kNmiHandler + 2);
         EXPECT_EQ(Mem()[0x0001FC] & fI, 0);  // the status pushed by the NMI entry
         EXPECT_TRUE(CPU.RunFlags & RF_IRQ_PENDING);
     }},
    {"a clock many lines past its event is caught up line by line", kCounting, fM | fX,
     [] {
         CPU.ScanLine = 10;
         // A hundred lines of 1368 cycles. Each line end takes 1368 off the clock and adds 1 to
         // the line number, so the line ends up near 110 and the clock falls back below two lines.
         CPU.LineClock = 100 * 1368;
         CPU.NextEventKind = EV_BLANK_BEGIN;
         CPU.EventClock = 1024;
     },
     [] {
         EXPECT_EQ(Registers.X, 6);
         EXPECT_GE(CPU.ScanLine, 10 + 99);
         EXPECT_LT(CPU.LineClock, 2 * 1368);
     }},
    {"one scan-line event a boundary: an event still due after it waits for the next instruction", kCounting, fM | fX,
     [] {
         CPU.RunFlags |= RF_STEP;
         CPU.ScanLine = 10;
         // Past both the H-blank event at 1024 and the line end at 1368, so two events are due at
         // once and the test can see how many of them one boundary handles.
         CPU.LineClock = 1380;
         CPU.NextEventKind = EV_BLANK_BEGIN;
         CPU.EventClock = 1024;
     },
     [] {
         EXPECT_EQ(Registers.X, 1);
         EXPECT_EQ(CPU.ScanLine, 10);  // H-blank start was handled, the line end is due
         EXPECT_EQ(CPU.NextEventKind, EV_LINE_END);
         // One INX, 8 + 6 cycles. Nothing has been taken off for the line yet.
         EXPECT_EQ(CPU.LineClock, 1380 + 14);
         // The single step ended by setting RF_HALT. It has to be cleared, or the next call would
         // run no instruction.
         CPU.RunFlags = (CPU.RunFlags & ~RF_HALT) | RF_STEP;
         QrxMainLoop();
         EXPECT_EQ(Registers.X, 2);
         EXPECT_EQ(CPU.ScanLine, 11);
         // Two INX in all, and now the line end has taken its 1368 cycles off, which leaves 40.
         EXPECT_EQ(CPU.LineClock, 1380 + 28 - 1368);
     }},
    {"an IRQ during a block move is taken between two bytes and returns to the MVN",
     {0x54, 0x7E, 0x7F, 0xDB},
     fM,
     [] {
         // Asks for five bytes, so that plenty are left when the IRQ comes in after the first.
         Registers.A = 4;
         Registers.X = 0x1000;
         Registers.Y = 0x2000;
         QrxSetIRQ(IRQ_SRC_VTIMER);
         CPU.IrqCountdown = 1;
     },
     [] {
         EXPECT_EQ(StoppedPc(), kIrqHandler + 2);
         EXPECT_EQ(Registers.A, 3);                // one byte moved
         // X is 16 bits wide here, so the handler stores $01 at $0010 and $10 at $0011.
         EXPECT_EQ(HandlerSawX(), 0x01);           // X = $1001
         // Returning to the opcode is enough to go on with the move, because A, X and Y hold all
         // of its progress.
         EXPECT_EQ(Mem().Word(0x0001FD), 0x8000);  // the RTI goes back to the MVN opcode
     }},
    {"with an SA-1 and $2209 bit 6 a native IRQ takes its vector from $220E/$220F", kCounting, fM | fX,
     [] {
         Settings.HasSa1 = 1;
         // Bit 6 selects the replacement vector for the native IRQ. The target $C000 has a handler
         // of its own that stores $77, so it cannot be mistaken for the normal one.
         Memory.RegisterMemory[0x2209] = 0x40;
         Memory.RegisterMemory[0x220E] = 0x00;
         Memory.RegisterMemory[0x220F] = 0xC0;
         Mem().Put(0x00C000, {0xA2, 0x77, 0x86, 0x10, 0xDB});  // LDX #$77 / STX $10 / STP
         QrxSetIRQ(IRQ_SRC_SA1);
         CPU.IrqCountdown = 0;
     },
     [] {
         EXPECT_EQ(HandlerSawX(), 0x77);
         EXPECT_EQ(StoppedPc(), 0xC004);
         // Cleared by hand because Start resets the flat memory, and a value left in the register
         // memory could redirect the IRQ of a later case.
         Memory.RegisterMemory[0x2209] = 0;
     }},
    {"in emulation mode the SA-1 vector override does not apply", kCounting, fM | fX,
     [] {
         // Replaces the native state the test has loaded. The register setup is otherwise that of
         // the case above, so the mode alone decides which vector is taken.
         cputest::LoadState(Emulation(fM | fX));
         Settings.HasSa1 = 1;
         Memory.RegisterMemory[0x2209] = 0x40;
         Memory.RegisterMemory[0x220F] = 0xC0;
         Mem().Put(0x00C000, {0xA2, 0x77, 0x86, 0x10, 0xDB});
         QrxSetIRQ(IRQ_SRC_SA1);
         CPU.IrqCountdown = 0;
     },
     [] {
         EXPECT_EQ(StoppedPc(), kIrqHandler + 2);
         // Without a bank byte the status lands at $01FD, one address higher than in native mode.
         EXPECT_EQ(Mem()[0x0001FD], fM | fX);  // three bytes pushed, status with M and X
         Memory.RegisterMemory[0x2209] = 0;
     }},
    {"STP stops the loop with RF_HALT and the program counter on the STP",
     {0xE8, 0xDB, 0xE8},
     fM | fX,
     [] {},
     [] {
         EXPECT_TRUE(CPU.RunFlags & RF_HALT);
         EXPECT_EQ(StoppedPc(), 0x8001);
         // The stored PC must agree with the cursor after a stop, because code outside the loop
         // reads the register and not the cursor.
         EXPECT_EQ(Registers.PC, 0x8001);
         QrxMainLoop();  // a call while halted runs nothing
         EXPECT_EQ(Registers.X, 1);
         EXPECT_EQ(StoppedPc(), 0x8001);
     }},
    {"a call with RF_HALT set runs no instruction but enters a due NMI", kCounting, fM | fX,
     [] {
         CPU.RunFlags |= RF_HALT;
         RaiseNmi(1);
     },
     [] {
         EXPECT_EQ(Registers.X, 0);
         // The entry has moved the PC to the handler's first instruction and nothing there has
         // run, hence no + 2.
         EXPECT_EQ(StoppedPc(), kNmiHandler);
         EXPECT_EQ(Registers.PB, 0);
     }},
    {"a breakpoint stops before its instruction, also when resumed there", kCounting, fM | fX,
     [] {
         CPU.RunFlags |= RF_BREAKPOINTS;
         // Breakpoint at $00:8002. It is checked before the instruction runs, so two INX have run
         // when the loop stops.
         QrxBreakpoint[0] = {1, 0x00, 0x8002};
     },
     [] {
         EXPECT_EQ(Registers.X, 2);
         EXPECT_EQ(StoppedPc(), 0x8002);
         // Only the halt is cleared. The breakpoint is still armed at the current PC, so the loop
         // stops again without running the INX.
         CPU.RunFlags &= ~RF_HALT;
         QrxMainLoop();
         EXPECT_EQ(Registers.X, 2);
         CPU.RunFlags = (CPU.RunFlags & ~RF_HALT) | RF_STEP;
         QrxMainLoop();
         EXPECT_EQ(Registers.X, 2);  // a single step from the breakpoint stops too
         // With breakpoint checks off, the step can at last leave $8002. It also halts by itself,
         // which shows that RF_STEP ends after one instruction.
         CPU.RunFlags = (CPU.RunFlags & ~(RF_HALT | RF_BREAKPOINTS)) | RF_STEP;
         QrxMainLoop();
         EXPECT_EQ(Registers.X, 3);  // a single step runs exactly one instruction
         EXPECT_TRUE(CPU.RunFlags & RF_HALT);
         // The breakpoint table is global, so the entry is emptied before the next case runs.
         QrxBreakpoint[0] = {0, 0, 0};
     }},
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class MainLoop : public ::testing::TestWithParam<LoopCase> {};

// Builds the program, both handlers and the vectors in cleared memory, applies the row's requests
// and runs the loop until it halts. Each way a row can stop, by STP, single step or breakpoint,
// leaves RF_HALT set, and that is what the check before verify relies on.
TEST_P(MainLoop, InterruptsAndRunFlags) {
    const LoopCase& c = GetParam();
    Start(Native(c.p));
    for (size_t k = 0; k < c.program.size(); ++k) Mem()[0x8000 + static_cast<uint32_t>(k)] = c.program[k];
    // Handlers: STX $10 / STP.
    Mem().Put(kNmiHandler, {0x86, 0x10, 0xDB});
    Mem().Put(kIrqHandler, {0x86, 0x10, 0xDB});
    // Vectors for the native NMI at $FFEA, the native IRQ at $FFEE and the emulation-mode IRQ at
    // $FFFE, low byte first. Both IRQ vectors lead to the same handler.
    Mem().Put(0x00FFEA, {kNmiHandler & 0xFF, kNmiHandler >> 8});
    Mem().Put(0x00FFEE, {kIrqHandler & 0xFF, kIrqHandler >> 8});
    Mem().Put(0x00FFFE, {kIrqHandler & 0xFF, kIrqHandler >> 8});
    // No program here counts up to $EE, so this value marks a handler that never stored X.
    Mem()[0x0010] = 0xEE;
    // Loaded again once the program is in place. Row setup follows it, since loading a state later
    // would undo registers set there.
    cputest::LoadState(Native(c.p));
    PPU.HIrqOn = 0;
    PPU.VIrqOn = 0;
    c.arrange();
    QrxMainLoop();
    // Fatal, because the checks of a row read the stop address and registers, which mean nothing
    // if the loop returned for another reason.
    ASSERT_TRUE(CPU.RunFlags & RF_HALT) << "the program did not reach its STP";
    c.verify();
    // These settings are global, and some rows switch them on. They are put back so that the next
    // row starts from the usual behaviour.
    Settings.IgnoreIrq = 0;
    PPU.HIrqOn = 0;
}

std::string LoopCaseName(const ::testing::TestParamInfo<LoopCase>& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Cases, MainLoop, ::testing::ValuesIn(kLoopCases), LoopCaseName);

// ---------------------------------------------------------------------------------
// Our own test programs (tests/roms/cpu_*.s), run by qrx-run; they leave their
// results in work RAM and end with STP, which stops the host.
// ---------------------------------------------------------------------------------
constexpr uint32_t kResults = 0x2000;  // $7E:2000
// Offset in work RAM where a program writes $A5 as its last act. It tells a finished run from one
// that simply used up its frames.
constexpr uint32_t kDoneMarker = 0x1000;

// Runs a program and returns its work RAM (empty on failure).
std::vector<uint8_t> RunProgram(const std::string& name, int frames, std::string* err = nullptr) {
    // Each program has its own directory, so dumps of different programs cannot be mixed up.
    const std::string dir = qrxtest::ScratchDir("cpu_" + name);
    const std::string dump = dir + "/wram.bin";
    std::string messages;
    const int rc =
        qrxtest::RunQrx({"--frames", std::to_string(frames), "--dump-wram", dump, qrxtest::RomPath(name)}, &messages);
    if (err) *err = messages;
    std::vector<uint8_t> wram;
    // The dump must be exactly 128 KB, banks $7E and $7F together. The fixed offsets used by the
    // callers are then known to lie inside it.
    if (rc != 0 || !qrxtest::ReadFile(dump, wram) || wram.size() != 0x20000) {
        ADD_FAILURE() << name << ": qrx-run status " << rc << "\n" << messages;
        // An empty vector tells the caller that there is nothing to read. Callers must check for
        // it before indexing.
        return {};
    }
    // Not fatal: the dump is still returned, so the individual results can show how far the
    // program got.
    EXPECT_EQ(wram[kDoneMarker], 0xA5) << name << " did not reach its end";
    return wram;
}

// Low byte first, as the processor stores words. The offset is not checked, so offset + 1 must lie
// within the dump.
uint16_t Word(const std::vector<uint8_t>& wram, uint32_t offset) {
    return static_cast<uint16_t>(wram[offset] | (wram[offset + 1] << 8));
}

TEST(TestPrograms, ArithmeticInBinaryAndDecimalAtBothWidths) {
    std::string messages;
    const std::vector<uint8_t> wram = RunProgram("cpu_arith", 30, &messages);
    ASSERT_FALSE(wram.empty());
    // The program's STP is a debug stop: the host ends the run there.
    EXPECT_NE(messages.find("Debug stop"), std::string::npos) << messages;
    // The rows follow the order in which the program writes its records, so a row added or moved
    // here needs the same change in the program.
    struct Row {
        const char* what;
        uint16_t result;
        uint8_t status;  // N V M X D I Z C as pushed right after the operation
    } rows[] = {
        {"ADC8 $7F+$01", 0x0080, fN | fV | fM | fI},
        {"ADC8 $FF+$01 keeps B=$AB", 0xAB00, fM | fI | fZ | fC},
        {"ADC8 decimal $99+$01", 0x0000, fM | fD | fI | fZ | fC},
        {"ADC8 decimal $25+$48+1", 0x0074, fM | fD | fI},
        {"SBC8 decimal $00-$01", 0x0099, fN | fM | fD | fI},
        {"SBC8 decimal $10-$01", 0x0009, fM | fD | fI | fC},
        {"ADC16 $7FFF+1", 0x8000, fN | fV | fI},
        {"SBC16 $8000-1", 0x7FFF, fV | fI | fC},
        {"ADC16 decimal $0999+1", 0x1000, fD | fI},
        {"ADC16 decimal $9999+1", 0x0000, fD | fI | fZ | fC},
        {"SBC16 decimal $1000-1", 0x0999, fD | fI | fC},
        {"SBC16 decimal $0000-1", 0x9999, fN | fD | fI},
        {"ADC16 decimal $0199+1", 0x0200, fD | fI},
        {"ROR16 $0000 with carry", 0x8000, fN | fI},
        {"ASL8 $81", 0x0002, fM | fI | fC},
        {"CMP16 $1234 with $1235", 0x1234, fN | fI},
        {"sum 1..100 by a DEX/BNE loop", 5050, fI},
        {"XBA with M=1", 0x3412, fM | fI},
        {"INX8 from $FF", 0x0000, fM | fX | fI | fZ},
        {"INY16 from $7FFF", 0x8000, fN | fM | fI},
        {"BIT8 of $C0 with A=$00", 0x1200, fN | fV | fM | fI | fZ},
        {"INC16 memory $FFFF", 0x0000, fV | fI | fZ},
    };
    uint32_t at = kResults;
    // Each record takes 4 bytes, a result word and a status byte followed by one byte that is not
    // looked at. The third row, for example, is read at $2008.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(Word(wram, at), r.result);
        EXPECT_EQ(wram[at + 2], r.status);
        at += 4;
    }
}

TEST(TestPrograms, BlockMovesLongJumpsAndBankWrap) {
    const std::vector<uint8_t> wram = RunProgram("cpu_move", 30);
    ASSERT_FALSE(wram.empty());
    const uint32_t out = kResults;
    // MVN of 16 bytes 3*i+1 from $3000 to $4000 with 16-bit index registers.
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(wram[0x4000 + i], 3 * i + 1) << i;
    EXPECT_EQ(Word(wram, out + 0), 0xFFFF);  // A
    // X and Y end one past the last byte moved: $3000 + 16 is $3010.
    EXPECT_EQ(Word(wram, out + 2), 0x3010);  // X
    EXPECT_EQ(Word(wram, out + 4), 0x4010);  // Y
    EXPECT_EQ(wram[out + 6], 0x7E);          // DB = destination bank
    // MVP moving $3100-$310F up by 4, overlapping: copied from the top down.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(wram[0x3100 + i], 3 * i + 1) << i;
    // The blocks overlap by 12 bytes, so this holds only if the copy starts at the top. Going
    // upwards, the first four bytes would overwrite source bytes not yet read.
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(wram[0x3104 + i], 3 * i + 1) << i;
    // X started at the last source byte $310F and went down by 16. Y went from $3113 to $3103 in
    // the same way.
    EXPECT_EQ(Word(wram, out + 8), 0x30FF);
    EXPECT_EQ(Word(wram, out + 10), 0x3103);
    // MVN with 8-bit index registers: X runs $F8..$FF, then $00..$07.
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(wram[0x0010 + i], 0xC0 + i) << i;
    // Sixteen steps from $F8 pass $FF and end at $08, while Y goes from $10 to $20 without a wrap.
    EXPECT_EQ(wram[out + 12], 0x08);
    EXPECT_EQ(wram[out + 13], 0x20);
    // JML into the mirror bank $80 and back.
    EXPECT_EQ(wram[out + 14], 0x80);
    EXPECT_EQ(wram[out + 15], 0x00);
    // JSL into work RAM: PB there, the pushed return address (the JSL's last byte),
    // PB after the RTL.
    EXPECT_EQ(wram[out + 16], 0x7E);
    // The right-hand word is the address the program recorded for comparison, so the test does not
    // depend on where the assembler placed the code.
    EXPECT_EQ(Word(wram, out + 17), Word(wram, out + 34));
    EXPECT_EQ(wram[out + 19], 0x00);
    // JMP (abs,X), JSR (abs,X) and its RTS, JML [dp].
    EXPECT_EQ(wram[out + 20], 0x11);
    EXPECT_EQ(wram[out + 22], 0x02);
    EXPECT_EQ(wram[out + 21], 0x22);
    EXPECT_EQ(wram[out + 23], 0x33);
    // The program counter past $FFFF of banks $7E and $7F goes on at $0000 of the
    // same bank.
    EXPECT_EQ(wram[out + 24], 2);
    EXPECT_EQ(wram[out + 25], 3);
    // PER, PEI, PEA.
    EXPECT_EQ(Word(wram, out + 26), Word(wram, out + 36));
    EXPECT_EQ(Word(wram, out + 28), 0xBEEF);
    EXPECT_EQ(Word(wram, out + 30), 0x1234);
    EXPECT_EQ(Word(wram, out + 32), 0x1FFF);
}

// Operand bytes past the end of a bank (tests/roms/cpu_bankwrap.s): each case puts
// the first bytes of an instruction at the end of bank $7E and the rest at
// $7E:0000; the last two run LDA # at $01:FFFF and a 16-bit LDA # at $02:FFFE in ROM,
// the operand's last byte from low work RAM ($xx:0000). Each leaves A and the status
// byte after its return.
TEST(TestPrograms, OperandBytesPastTheBankEndComeFromItsStart) {
    const std::vector<uint8_t> wram = RunProgram("cpu_bankwrap", 10);
    ASSERT_FALSE(wram.empty());
    struct Row {
        const char* what;
        uint16_t a;
        // A mask of 0 leaves the status out of the check. Only the REP and SEP rows use one, to
        // look at carry alone.
        uint8_t statusMask, status;  // the status bits the case decides
    } rows[] = {
        {"LDA #imm8 at $FFFF", 0x125A, 0, 0},
        {"LDA #imm16 at $FFFE", 0x1234, 0, 0},
        {"JML at $FFFD, bank byte at $0000: lands in bank $80", 0x4A80, 0, 0},
        {"JML at $FFFF, all operand bytes at $0000", 0x4A80, 0, 0},
        {"JSL at $FFFE: pushed return is its last byte, $0001", 0x0001, 0, 0},
        {"BRA at $FFFF, offset +2 at $0000 skips LDA #$EE", 0x0011, 0, 0},
        {"BNE at $FFFF, offset +2 at $0000 skips LDA #$EE", 0x0022, 0, 0},
        {"MVN at $FFFE, source bank at $0000, two bytes", 0xFFFF, 0, 0},
        {"MVP at $FFFF, both bank bytes at $0000, two bytes", 0xFFFF, 0, 0},
        {"PEA at $FFFE, high byte at $0000", 0x5678, 0, 0},
        {"PEI at $FFFF, offset at $0000", 0xBEEF, 0, 0},
        {"PER at $FFFE: $0001 + $0010", 0x0011, 0, 0},
        {"REP at $FFFF, mask $01 at $0000 clears C", 0x0000, fC, 0},
        {"SEP at $FFFF, mask $01 at $0000 sets C", 0x0000, fC, fC},
        {"LDA #imm8 at $01:FFFF in ROM, operand from low work RAM", 0x0077, 0, 0},
        {"LDA #imm16 at $02:FFFE in ROM, high byte from low work RAM", 0x1234, 0, 0},
    };
    uint32_t at = kResults;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(Word(wram, at), r.a);
        // The expected status must stay within the mask. A bit outside it could never match.
        EXPECT_EQ(wram[at + 2] & r.statusMask, r.status);
        at += 4;
    }
    // The two block moves: $7E:3000-$3001 ($C1 $C2) to $3100 and to $3200.
    EXPECT_EQ(Word(wram, 0x3100), 0xC2C1);
    EXPECT_EQ(Word(wram, 0x3200), 0xC2C1);
}

TEST(TestPrograms, InterruptsEnteredAndReturnedFrom) {
    const std::vector<uint8_t> wram = RunProgram("cpu_irq", 60);
    ASSERT_FALSE(wram.empty());
    const uint32_t out = kResults;
    // BRK with D set: pushed status, return address past the signature, bank 0;
    // RTI restores D (and I stays set).
    EXPECT_EQ(wram[out + 0], fM | fD | fI);
    // The program stores the return addresses it expects from $2020 on, and the pushed ones are
    // compared with those.
    EXPECT_EQ(Word(wram, out + 1), Word(wram, out + 32));
    EXPECT_EQ(wram[out + 3], 0x00);
    // Differs from the pushed $2C only in D, which the entry clears for the handler.
    EXPECT_EQ(wram[out + 4], fM | fI);  // inside the handler: D clear, I set
    EXPECT_EQ(wram[out + 5] & (fD | fI), fD | fI);
    // COP.
    EXPECT_EQ(wram[out + 6], fM | fI);
    EXPECT_EQ(Word(wram, out + 7), Word(wram, out + 34));
    EXPECT_EQ(wram[out + 21], fM | fI);
    // V-timer IRQ ending a WAI in native mode: status with I clear, return address
    // after the WAI, bank 0, $4211 reporting the timer.
    EXPECT_EQ(wram[out + 9], fM);
    EXPECT_EQ(Word(wram, out + 10), Word(wram, out + 36));
    EXPECT_EQ(wram[out + 12], 0x00);
    EXPECT_EQ(wram[out + 13], 0x80);
    EXPECT_EQ(wram[out + 14], 1);
    // WAI with I set: left without entering the handler.
    EXPECT_EQ(wram[out + 15], 1);
    EXPECT_EQ(wram[out + 16], 0x80);
    // Emulation mode: three bytes pushed from $01FF, the status with M and X set.
    EXPECT_EQ(wram[out + 17], fM | fX);
    EXPECT_EQ(Word(wram, out + 18), Word(wram, out + 38));
    EXPECT_EQ(wram[out + 20], 0xFB);
    // A handler that does not clear its source is entered again by its RTI.
    EXPECT_EQ(wram[out + 24], 3);
    // Five NMIs end five WAIs although I is set; each returns after its WAI.
    EXPECT_EQ(wram[out + 25], 5);
    EXPECT_EQ(Word(wram, out + 26), Word(wram, out + 40));
}

// The cycle percentage sets the length of a line, and so the work a frame holds;
// one outside 50-199 is ignored (below 50 a line would be shorter than the work it
// must carry and the cycle counter would run away).
TEST(TestPrograms, CyclePercentageScalesTheFrameWithinItsBounds) {
    // Runs the benchmark program for 60 frames at the given percentage. An empty string leaves the
    // option out and so gives the default speed to compare with.
    auto passesAt = [](const char* percent) {
        const std::string dir = qrxtest::ScratchDir(std::string("cpu_percent_") + percent);
        const std::string dump = dir + "/wram.bin";
        std::vector<std::string> args;
        if (*percent) args = {"-h", percent};
        for (const char* a : {"--frames", "60", "--dump-wram"}) args.emplace_back(a);
        args.push_back(dump);
        args.push_back(qrxtest::RomPath("cpu_bench"));
        std::vector<uint8_t> wram;
        EXPECT_EQ(qrxtest::RunQrx(args), 0);
        EXPECT_TRUE(qrxtest::ReadFile(dump, wram));
        // A wrong size gives -1 for both counts, which fails the comparisons below, instead of an
        // index beyond the end of the dump.
        if (wram.size() != 0x20000) return std::pair<int, int>{-1, -1};
        return std::pair<int, int>{Word(wram, 0x0014), Word(wram, 0x0020)};  // passes, NMIs
    };
    const auto normal = passesAt("");
    const auto half = passesAt("50");
    const auto tooLow = passesAt("1");
    // One NMI a frame at either speed. The percentage changes the work done in a frame and not the
    // number of frames.
    EXPECT_EQ(normal.second, 60);
    EXPECT_EQ(half.second, 60);
    // Guards the ratio check below: with only a few passes, its tolerance of 2 would accept almost
    // any ratio.
    EXPECT_GT(normal.first, 10);
    // Half the cycles should give half the passes. Passes are whole numbers and the count is
    // doubled here, so a difference of up to 2 is allowed.
    EXPECT_NEAR(half.first * 2, normal.first, 2);
    // 1 lies outside the accepted range and is ignored, so the run must match the default exactly,
    // without a tolerance.
    EXPECT_EQ(tooLow.first, normal.first);
}

}  // namespace
