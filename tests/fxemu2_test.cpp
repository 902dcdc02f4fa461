// The SuperFX run loop and its instruction bodies: one table of programs
// (bytes, registers in) -> (registers, flags, RAM out), the budget at branches
// and at every other move of R15, step counting of prefix chains and delay
// slots, and random programs that must end inside their buffers.
#include <gtest/gtest.h>

#include <random>

#include "fx_rig.h"

namespace {

using fxtest::kCodeAt;
using fxtest::Rig;
using Regs = std::vector<std::pair<int, uint32_t>>;
using Bytes = std::vector<std::pair<uint32_t, uint8_t>>;

struct Case {
    const char* what;
    std::vector<uint8_t> code;  // at $0200 of bank $70; a STOP follows
    Regs in;
    Regs out;
    const char* flags = "";
    uint32_t carryIn = 0;
    Bytes ramIn = {};
    Bytes ramOut = {};
    // More code elsewhere in RAM (a jump target).
    uint32_t moreAt = 0;
    std::vector<uint8_t> more = {};
};

const Case kCases[] = {
    // Shifts and byte operations.
    {"LSR of 1 gives 0 with CY and Z", {0x03}, {{0, 1}}, {{0, 0}}, "Z CY !S"},
    {"ROL of 8000 with CY gives 0001 and CY", {0x04}, {{0, 0x8000}}, {{0, 0x0001}}, "CY !Z", 1},
    {"SEX of 0080 gives FF80 with S", {0x95}, {{0, 0x0080}}, {{0, 0xFF80}}, "S !Z"},
    {"SEX of 7F7F gives 007F", {0x95}, {{0, 0x7F7F}}, {{0, 0x007F}}, "!S !Z"},
    {"ASR of FFFF keeps the sign, CY set", {0x96}, {{0, 0xFFFF}}, {{0, 0xFFFF}}, "CY S"},
    {"DIV2 of FFFF gives 0", {0x3D, 0x96}, {{0, 0xFFFF}}, {{0, 0}}, "CY Z !S"},
    {"DIV2 of FFFE gives FFFF, CY clear", {0x3D, 0x96}, {{0, 0xFFFE}}, {{0, 0xFFFF}}, "!CY S"},
    {"ROR of 0001, CY clear", {0x97}, {{0, 1}}, {{0, 0}}, "CY Z"},
    {"ROR of 0001, CY set", {0x97}, {{0, 1}}, {{0, 0x8000}}, "CY S", 1},
    {"LOB of 1280 gives 0080 with S", {0x9E}, {{0, 0x1280}}, {{0, 0x0080}}, "S !Z"},
    {"LOB of 1200 gives 0 with Z", {0x9E}, {{0, 0x1200}}, {{0, 0}}, "Z !S"},
    {"HIB of 00FF gives 0 with Z", {0xC0}, {{0, 0x00FF}}, {{0, 0}}, "Z !S"},
    {"HIB of 8012 gives 0080 with S", {0xC0}, {{0, 0x8012}}, {{0, 0x0080}}, "S !Z"},
    {"SWAP of 12FF gives FF12 with S", {0x4D}, {{0, 0x12FF}}, {{0, 0xFF12}}, "S"},
    {"NOT of 0 gives FFFF", {0x4F}, {{0, 0}}, {{0, 0xFFFF}}, "S !Z"},
    // Multiplications.
    {"FMULT of -1 by 1", {0x9F}, {{0, 0xFFFF}, {6, 1}}, {{0, 0xFFFF}}, "CY S"},
    {"LMULT of -1 by 1 also sets R4", {0x3D, 0x9F}, {{0, 0xFFFF}, {6, 1}}, {{0, 0xFFFF}, {4, 0xFFFF}}, "CY S"},
    {"FMULT of 4000 by 4000", {0x9F}, {{0, 0x4000}, {6, 0x4000}}, {{0, 0x1000}}, "!CY !S"},
    {"LMULT into R4 leaves the low word there",
     {0x14, 0x3D, 0x9F},
     {{0, 2}, {6, 0x8000}},
     {{4, 0x0000}, {0, 2}},
     "!CY S"},
    {"MULT of 12FF by 3402", {0x82}, {{0, 0x12FF}, {2, 0x3402}}, {{0, 0xFFFE}}, "S"},
    {"UMULT of 12FF by 3402", {0x3D, 0x82}, {{0, 0x12FF}, {2, 0x3402}}, {{0, 0x01FE}}, "!S"},
    {"MULT of FF by FF", {0x82}, {{0, 0xFF}, {2, 0xFF}}, {{0, 1}}},
    {"UMULT of FF by FF", {0x3D, 0x82}, {{0, 0xFF}, {2, 0xFF}}, {{0, 0xFE01}}},
    {"MULT #15 of 80", {0x3E, 0x8F}, {{0, 0x80}}, {{0, 0xF880}}, "S"},
    // Arithmetic.
    {"ADD 7FFF + 1 overflows", {0x51}, {{0, 0x7FFF}, {1, 1}}, {{0, 0x8000}}, "OV !CY S !Z"},
    {"ADD FFFF + 1 carries", {0x51}, {{0, 0xFFFF}, {1, 1}}, {{0, 0}}, "CY Z !OV"},
    {"ADC #0 with CY adds one", {0x3F, 0x50}, {{0, 0xFFFF}}, {{0, 0}}, "CY Z", 1},
    {"SUB 0 - 1 borrows", {0x61}, {{0, 0}, {1, 1}}, {{0, 0xFFFF}}, "!CY S !OV"},
    {"SUB 8000 - 1 overflows", {0x61}, {{0, 0x8000}, {1, 1}}, {{0, 0x7FFF}}, "OV CY"},
    {"SBC 5 - 3, CY clear", {0x3D, 0x63}, {{0, 5}, {3, 3}}, {{0, 1}}, "CY"},
    {"SBC 5 - 3, CY set", {0x3D, 0x63}, {{0, 5}, {3, 3}}, {{0, 2}}, "CY", 1},
    {"CMP leaves the destination", {0x3F, 0x61}, {{0, 0}, {1, 1}}, {{0, 0}, {1, 1}}, "!CY S"},
    {"ADD R15 after TO adds the address after ADD", {0x11, 0x5F}, {{0, 0}}, {{1, 0x0202}, {0, 0}}},
    {"AND #5 of FFFF", {0x3E, 0x75}, {{0, 0xFFFF}}, {{0, 5}}},
    {"BIC #5 of FFFF", {0x3F, 0x75}, {{0, 0xFFFF}}, {{0, 0xFFFA}}, "S"},
    {"BIC R3 clears the low byte", {0x3D, 0x73}, {{0, 0x1234}, {3, 0x00FF}}, {{0, 0x1200}}},
    {"XOR #15 of 00F0", {0x3F, 0xCF}, {{0, 0x00F0}}, {{0, 0x00FF}}},
    {"OR #15 of 1230", {0x3E, 0xCF}, {{0, 0x1230}}, {{0, 0x123F}}},
    {"OR R15 ORs the address after OR", {0xCF}, {{0, 0}}, {{0, 0x0201}}},
    {"XOR #1 of 1 gives Z, CY kept", {0x3F, 0xC1}, {{0, 1}}, {{0, 0}}, "Z CY", 1},
    {"INC of FFFF gives 0 with Z", {0xD3}, {{3, 0xFFFF}}, {{3, 0}}, "Z"},
    {"DEC of 0 gives FFFF with S", {0xE3}, {{3, 0}}, {{3, 0xFFFF}}, "S"},
    // MERGE's flags: Z when the upper nibbles hold a bit, the sign for BPL/BMI only.
    {"MERGE 1234/5678", {0x70}, {{7, 0x1234}, {8, 0x5678}}, {{0, 0x1256}}, "Z OV CY !S"},
    {"MERGE 0F00/0F00", {0x70}, {{7, 0x0F00}, {8, 0x0F00}}, {{0, 0x0F0F}}, "!Z !OV !CY !S"},
    {"MERGE 8000/0 takes BMI",
     {0x70, 0x0B, 0x02, 0x01, 0xD1, 0x00},
     {{7, 0x8000}, {8, 0}},
     {{0, 0x8000}, {1, 0}},
     "Z OV CY !S"},
    {"MERGE 8000/0: BGE sees no sign, OV set, not taken",
     {0x70, 0x06, 0x02, 0x01, 0xD1, 0x00},
     {{7, 0x8000}, {8, 0}},
     {{1, 1}}},
    {"MERGE 8000/0: BLT taken", {0x70, 0x07, 0x02, 0x01, 0xD1, 0x00}, {{7, 0x8000}, {8, 0}}, {{1, 0}}},
    // Immediates, LINK, loads and stores.
    {"LINK #4 points past the successor", {0x94}, {}, {{11, 0x0205}}},
    {"IBT R3, #80 sign-extends", {0xA3, 0x80}, {}, {{3, 0xFF80}}},
    {"IBT R3, #7F", {0xA3, 0x7F}, {}, {{3, 0x007F}}},
    {"IWT R1, #8000", {0xF1, 0x00, 0x80}, {}, {{1, 0x8000}}},
    {"LMS R1, ($1FE)", {0x3D, 0xA1, 0xFF}, {}, {{1, 0x1234}}, "", 0, {{0x1FE, 0x34}, {0x1FF, 0x12}}},
    {"SMS ($0), R2", {0x3E, 0xA2, 0x00}, {{2, 0xBEEF}}, {}, "", 0, {}, {{0, 0xEF}, {1, 0xBE}}},
    {"LM R0 at an odd address", {0x3D, 0xF0, 0x01, 0x11}, {}, {{0, 0x1234}}, "", 0, {{0x1101, 0x34}, {0x1100, 0x12}}},
    {"SM at an odd address, then SBK writes back there",
     {0x3E, 0xF2, 0x35, 0x12, 0x90},
     {{2, 0xAABB}, {0, 0x1234}},
     {},
     "",
     0,
     {},
     {{0x1235, 0x34}, {0x1234, 0x12}}},
    {"LM R1 at an even address", {0x3D, 0xF1, 0x34, 0x12}, {}, {{1, 0xBBAA}}, "", 0, {{0x1234, 0xAA}, {0x1235, 0xBB}}},
    {"STW (R1) at 0101", {0x31}, {{1, 0x0101}, {0, 0x1234}}, {}, "", 0, {}, {{0x101, 0x34}, {0x100, 0x12}}},
    {"STW then LDW reads the word back", {0x31, 0x12, 0x41}, {{1, 0x0101}, {0, 0x1234}}, {{2, 0x1234}}},
    {"STB stores the low byte",
     {0x3D, 0x31},
     {{1, 0x1000}, {0, 0x1234}},
     {},
     "",
     0,
     {{0x1001, 0x77}},
     {{0x1000, 0x34}, {0x1001, 0x77}}},
    {"SMS R15 stores the address after SMS", {0x3E, 0xAF, 0x08}, {}, {}, "", 0, {}, {{0x10, 0x02}, {0x11, 0x02}}},
    {"RAMB of 5 selects bank 1",
     {0xA0, 0x05, 0x3E, 0xDF, 0x31},
     {{1, 0x0010}},
     {},
     "",
     0,
     {},
     {{0x10010, 5}, {0x00010, 0}}},
    {"RAMB of 2 mirrors bank 0", {0xA0, 0x02, 0x3E, 0xDF, 0x31}, {{1, 0x0010}}, {}, "", 0, {}, {{0x00010, 2}}},
    {"RAMB of 3 mirrors bank 1", {0xA0, 0x03, 0x3E, 0xDF, 0x31}, {{1, 0x0010}}, {}, "", 0, {}, {{0x10010, 3}}},
    // Prefix combinations.
    {"ALT1, TO R3, LDB (R2)",
     {0x3D, 0x13, 0x42},
     {{2, 0x1000}, {0, 0x5555}},
     {{3, 0x9A}, {0, 0x5555}},
     "",
     0,
     {{0x1000, 0x9A}, {0x1001, 0x77}}},
    {"TO R3, ALT1, LDB (R2)",
     {0x13, 0x3D, 0x42},
     {{2, 0x1000}, {0, 0x5555}},
     {{3, 0x9A}, {0, 0x5555}},
     "",
     0,
     {{0x1000, 0x9A}, {0x1001, 0x77}}},
    {"ALT1, ALT2 run ALT3 (ADC #4)", {0x3D, 0x3E, 0x54}, {{0, 1}, {4, 100}}, {{0, 6}}, "", 1},
    {"ALT1, FROM R3, ADC R4", {0x3D, 0xB3, 0x54}, {{3, 1}, {4, 2}}, {{0, 4}, {3, 1}}, "", 1},
    {"WITH R3, TO R4 is MOVE, no flags", {0x23, 0x14}, {{3, 0x8000}}, {{4, 0x8000}, {3, 0x8000}}, "CY", 1},
    {"WITH R3, ALT1, TO R4 still moves", {0x23, 0x3D, 0x14}, {{3, 0x1234}}, {{4, 0x1234}, {0, 0}}},
    {"WITH R3, FROM R4 is MOVES with OV = bit 7", {0x23, 0xB4}, {{4, 0x0080}}, {{3, 0x0080}}, "OV !S !Z"},
    {"WITH R15, TO R4 takes the address after TO", {0x2F, 0x14}, {}, {{4, 0x0202}}},
    {"WITH R15, FROM R4 jumps after one delay slot",
     {0x2F, 0xB4, 0xD6},
     {{4, 0x0300}},
     {{6, 1}, {5, 1}, {7, 0}},
     "",
     0,
     {},
     {},
     0x0300,
     {0xD5, 0x00, 0xD7}},
    {"WITH R3, TO R15 moves and jumps",
     {0x23, 0x1F, 0xD6, 0xD7},
     {{3, 0x0300}},
     {{6, 1}, {5, 1}, {7, 0}},
     "",
     0,
     {},
     {},
     0x0300,
     {0xD5, 0x00}},
    {"TO R15, ADD #0 jumps after one delay slot",
     {0x1F, 0x3E, 0x50, 0xD1, 0xD3},
     {{0, 0x0300}},
     {{1, 1}, {2, 1}, {3, 0}, {0, 0x0300}},
     "",
     0,
     {},
     {},
     0x0300,
     {0xD2, 0x00}},
    {"TO R15 before CMP does not jump", {0x1F, 0x3F, 0x61, 0xD1}, {{0, 5}, {1, 5}}, {{1, 6}}, "!Z"},
    {"WITH R15 before NOP does not jump", {0x2F, 0x01, 0xD1}, {}, {{1, 1}}},
    {"WITH R15, TO R15 runs the next instruction twice", {0x2F, 0x1F, 0xD1}, {}, {{1, 2}}},
    {"WITH R15, FROM R15 runs the next instruction twice", {0x2F, 0xBF, 0xD1}, {}, {{1, 2}}},
    {"FROM R15: the source is the address after the next opcode", {0xBF, 0x50}, {{0, 0}}, {{0, 0x0202}}},
    {"FROM R15, FROM R15: the source is the address after the opcode", {0xBF, 0xBF, 0x50}, {{0, 0}}, {{0, 0x0203}}},
    {"TO R14, GETB moves the ROM buffer", {0xFE, 0x00, 0x00, 0x1E, 0xEF, 0x12, 0xEF}, {}, {{14, 3}, {2, 0x99}}},
    // Branches and delay slots.
    {"BRA skips to its target after the delay slot", {0x05, 0x02, 0xD1, 0xD2, 0xD3}, {}, {{1, 1}, {2, 0}, {3, 1}}},
    {"BRA 0 runs its delay slot twice", {0x05, 0x00, 0xD1}, {}, {{1, 2}}},
    {"IBT in a taken delay slot reads its byte at the target", {0x05, 0x02, 0xA3, 0x11, 0x22}, {}, {{3, 0x0022}}},
    {"BNE after LSR of 1 is not taken", {0x03, 0x08, 0x02, 0x01, 0xD1, 0x00}, {{0, 1}}, {{1, 1}}, "CY"},
    {"BCS taken", {0x0D, 0x02, 0x01, 0xD1, 0x00}, {}, {{1, 0}}, "", 1},
    {"BVC taken", {0x0E, 0x02, 0x01, 0xD1, 0x00}, {}, {{1, 0}}},
    {"JMP R11 runs the byte after it first",
     {0x9B, 0xD1, 0xD2},
     {{11, 0x0300}},
     {{1, 1}, {2, 0}, {3, 1}},
     "",
     0,
     {},
     {},
     0x0300,
     {0xD3, 0x00}},
    {"IBT R15 jumps after its delay slot",
     {0xAF, 0x30, 0xD1, 0xD2},
     {},
     {{1, 1}, {2, 0}, {3, 1}},
     "",
     0,
     {},
     {},
     0x0030,
     {0xD3, 0x00}},
    {"IBT R15, #F0 jumps to FFF0 of the bank",
     {0xAF, 0xF0, 0xD1, 0xD2},
     {},
     {{1, 1}, {2, 0}, {3, 1}},
     "",
     0,
     {},
     {},
     0xFFF0,
     {0xD3, 0x00}},
    {"LMS R15 jumps to the loaded word",
     {0x3D, 0xAF, 0x10, 0xD1, 0xD2},
     {},
     {{1, 1}, {2, 0}, {3, 1}},
     "",
     0,
     {{0x20, 0x00}, {0x21, 0x03}},
     {},
     0x0300,
     {0xD3, 0x00}},
    {"TO R3, BRA: the delay slot writes R3",
     {0x13, 0x05, 0x02, 0x51, 0xD4, 0xD5},
     {{0, 2}, {1, 3}},
     {{3, 5}, {0, 2}, {4, 0}, {5, 1}}},
    {"ALT1, BRA: the delay slot runs its ALT1 form",
     {0x3D, 0x05, 0x00, 0x51},
     {{0, 2}, {1, 3}},
     {{0, 2 + 3 + 1 + 3}},
     "",
     1},
    {"WITH R3, BRA: TO in the delay slot moves", {0x23, 0x05, 0x00, 0x14}, {{3, 0x4321}}, {{4, 0x4321}}},
    // LOOP.
    {"LOOP with R12 = 1 ends, Z set",
     {0x3C, 0x01},
     {{12, 1}, {13, 0x0300}},
     {{12, 0}, {2, 0}},
     "Z",
     0,
     {},
     {},
     0x0300,
     {0xD2, 0x00}},
    {"LOOP with R12 = 0 goes on to R13",
     {0x3C, 0xD1},
     {{12, 0}, {13, 0x0300}},
     {{12, 0xFFFF}, {1, 1}, {2, 1}},
     "",
     0,
     {},
     {},
     0x0300,
     {0xD2, 0x00}},
    {"LOOP three times", {0x3C, 0xD1}, {{12, 3}, {13, 0x0200}}, {{12, 0}, {1, 3}}},
    // STOP ends nested too.
    {"TO R3, STOP ends the run", {0x13, 0x00, 0xD1}, {}, {{1, 0}}},
};

TEST(SfxInstructions, TableOfPrograms) {
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        Rig rig;
        std::vector<uint8_t> code = k.code;
        code.push_back(0x00);
        rig.Code(code);
        if (!k.more.empty()) rig.Code(k.more, static_cast<uint16_t>(k.moreAt));
        for (auto [at, b] : k.ramIn) rig.Ram()[at] = b;
        for (auto [n, v] : k.in) rig.R(n) = v;
        rig.Port(kSfxPortRombr, 0x40);  // ROM bank $40: the image from its start
        Memory.RomImage[0x0000] = 0x03;
        Memory.RomImage[0x0003] = 0x99;
        SfxStateBlock.Carry = k.carryIn;
        rig.Start();
        rig.Run();
        EXPECT_FALSE(rig.Go()) << "the program did not reach its STOP";
        for (auto [n, v] : k.out) EXPECT_EQ(rig.R(n), v) << "R" << n;
        EXPECT_TRUE(rig.FlagsAre(k.flags));
        for (auto [at, b] : k.ramOut) EXPECT_EQ(rig.Ram()[at], b) << "RAM " << std::hex << at;
    }
}

TEST(SfxInstructions, StopAtTopLevelLeavesR15TwoPast) {
    for (const bool nested : {false, true}) {
        Rig rig;
        // TO R3 before it makes the STOP nested; it ends the run the same way.
        rig.Code(nested ? std::vector<uint8_t>{0x13, 0x00, 0x77} : std::vector<uint8_t>{0x00, 0x77});
        rig.Start();
        rig.Run();
        const uint32_t s = kCodeAt + (nested ? 1 : 0);
        EXPECT_EQ(rig.R(15), s + 2);
        EXPECT_EQ(SfxStateBlock.PIPE, 0x77u);
        EXPECT_EQ(SfxStateBlock.DREG, 0u);
        EXPECT_EQ(SfxStateBlock.SFR & kSfrAltMask, 0u);
    }
}

TEST(SfxInstructions, StopInATakenDelaySlotFetchesAtTheTarget) {
    Rig rig;
    rig.Code({0x05, 0x10, 0x00});
    rig.Put(kCodeAt + 2 + 0x10, {0x66});
    rig.Start();
    rig.Run();
    EXPECT_FALSE(rig.Go());
    EXPECT_EQ(rig.R(15), kCodeAt + 2 + 0x10 + 1u);
    EXPECT_EQ(SfxStateBlock.PIPE, 0x66u);
}

TEST(SfxInstructions, StopRaisesTheFlagUnlessMasked) {
    for (const uint8_t cfgr : {0x00, 0x80}) {
        Rig rig;
        rig.Port(kSfxPortCfgr, cfgr);
        rig.Code({0x00});
        rig.Start();
        rig.Run();
        EXPECT_FALSE(rig.Go());
        EXPECT_EQ((SfxStateBlock.SFR & kSfrIrq) != 0, cfgr == 0);
    }
}

TEST(SfxInstructions, CacheBaseFollowsTheFirstCacheAndLjmp) {
    {
        Rig rig;  // two CACHEs: only the first sets the base
        std::vector<uint8_t> code(0x10, 0x01);
        code[0] = 0x02;
        code.push_back(0x02);
        rig.Code(code);
        rig.Start();
        rig.Run();
        EXPECT_EQ(SfxStateBlock.CBR, 0x0200u);
    }
    for (const uint32_t before : {0x0000u, 0x1230u}) {
        Rig rig;  // LJMP R8 to $71:1234, then a CACHE at $1240
        rig.Port(kSfxPortCbrLow, static_cast<uint8_t>(before));
        rig.Port(kSfxPortCbrHigh, static_cast<uint8_t>(before >> 8));
        rig.R(8) = 0x00F1;
        rig.R(0) = 0x1234;
        rig.Code({0x3D, 0x98, 0xD1});
        std::vector<uint8_t> at1234(0x0C, 0x01);
        at1234[0] = 0xD2;
        at1234.push_back(0x02);
        at1234.push_back(0x00);
        rig.Put(0x11234, at1234);
        rig.Start();
        rig.Run();
        EXPECT_FALSE(rig.Go());
        EXPECT_EQ(SfxStateBlock.PBR, 0x71u);
        EXPECT_EQ(rig.R(1), 1u);
        EXPECT_EQ(rig.R(2), 1u);
        // From 0 the LJMP set 1230 and marked the cache active, so the CACHE
        // kept it; already at 1230 the LJMP left it inactive and the CACHE moved it.
        EXPECT_EQ(SfxStateBlock.CBR, before == 0 ? 0x1230u : 0x1240u);
    }
}

TEST(SfxInstructions, RomBufferKeepsTheOldBankUntilR14IsWritten) {
    Rig rig;
    Memory.RomImage[0x00000] = 0x11;  // bank $40, byte 0
    Memory.RomImage[0x10000] = 0x22;  // bank $41, byte 0
    Memory.RomImage[0x10001] = 0x33;
    rig.Port(kSfxPortRombr, 0x40);
    // IWT R14,#0; IBT R0,#$41; ROMB; TO R1 GETB; INC R14; TO R2 GETB; DEC R14; TO R3 GETB
    rig.Code({0xFE, 0x00, 0x00, 0xA0, 0x41, 0x3F, 0xDF, 0x11, 0xEF, 0xDE, 0x12, 0xEF, 0xEE, 0x13, 0xEF});
    rig.Start();
    rig.Run();
    EXPECT_EQ(rig.R(1), 0x11u);
    EXPECT_EQ(rig.R(2), 0x33u);
    EXPECT_EQ(rig.R(3), 0x22u);
    EXPECT_EQ(SfxStateBlock.ROMBR, 0x41u);
}

TEST(SfxInstructions, RombTakesSevenBits) {
    Rig rig;
    rig.Code({0xA0, 0x85, 0x3F, 0xDF});  // IBT R0, #$85 (FF85); ROMB
    rig.Start();
    rig.Run();
    EXPECT_EQ(rig.Read(kSfxPortRombr), 0x05);
    EXPECT_EQ(SfxCROM, SfxMemTable[0x05]);
}

TEST(SfxInstructions, ToR14MovesTheRomBufferIntoTheNewBank) {
    Rig rig;
    Memory.RomImage[0x00005] = 0x11;  // bank $40
    Memory.RomImage[0x10005] = 0x22;  // bank $41
    rig.Port(kSfxPortRombr, 0x40);
    // IWT R14,#5; IBT R0,#$41; ROMB; TO R1 GETB (old bank); TO R14 CMP R0 (no write); TO R2 GETB
    rig.Code({0xFE, 0x05, 0x00, 0xA0, 0x41, 0x3F, 0xDF, 0x11, 0xEF, 0x1E, 0x3F, 0x60, 0x12, 0xEF});
    rig.Start();
    rig.Run();
    EXPECT_EQ(rig.R(1), 0x11u);
    EXPECT_EQ(rig.R(14), 5u);
    EXPECT_EQ(rig.R(2), 0x22u);
}

TEST(SfxInstructions, GetbFamilyAndGetc) {
    struct Row {
        uint8_t alt;
        uint32_t out;
    };
    const Row rows[] = {{0, 0x00AB}, {0x3D, 0xAB34}, {0x3E, 0x12AB}, {0x3F, 0xFFAB}};
    for (const Row& row : rows) {
        Rig rig;
        Memory.RomImage[0x20] = 0xAB;
        rig.Port(kSfxPortRombr, 0x40);
        rig.R(0) = 0x1234;
        std::vector<uint8_t> code = {0xFE, 0x20, 0x00};
        if (row.alt) code.push_back(row.alt);
        code.push_back(0xEF);
        rig.Code(code);
        rig.Start();
        rig.Run();
        EXPECT_EQ(rig.R(0), row.out) << int(row.alt);
    }
    struct Colour {
        uint32_t por, colr, rom, out;
    };
    const Colour colours[] = {
        {0x00, 0x00, 0xA5, 0xA5}, {0x04, 0x00, 0xA5, 0xAA}, {0x08, 0x30, 0xA5, 0x35}, {0x0C, 0x30, 0xA5, 0x3A}};
    for (const Colour& k : colours) {
        Rig rig;
        Memory.RomImage[0x20] = static_cast<uint8_t>(k.rom);
        rig.Port(kSfxPortRombr, 0x40);
        SfxStateBlock.POR = k.por;
        SfxStateBlock.COLR = k.colr;
        rig.Code({0xFE, 0x20, 0x00, 0xDF});
        rig.Start();
        rig.Run();
        EXPECT_EQ(SfxStateBlock.COLR, k.out) << std::hex << k.por;
    }
}

TEST(SfxInstructions, ColorOptions) {
    struct Row {
        uint32_t por, colr, src, out;
    };
    const Row rows[] = {{0x00, 0x00, 0x1234, 0x34},
                        {0x04, 0x00, 0xA5, 0xAA},
                        {0x08, 0x30, 0xA5, 0x35},
                        {0x0C, 0x30, 0xA5, 0x3A},
                        {0x0C, 0xC3, 0x5A, 0xC5}};
    for (const Row& row : rows) {
        Rig rig;
        SfxStateBlock.POR = row.por;
        SfxStateBlock.COLR = row.colr;
        rig.R(0) = row.src;
        rig.Code({0x4E});
        rig.Start();
        rig.Run();
        EXPECT_EQ(SfxStateBlock.COLR, row.out);
    }
}

TEST(SfxInstructions, AltFromTheStatusRegisterLastsOneInstruction) {
    Rig rig;
    rig.R(4) = 2;
    SfxStateBlock.Carry = 1;
    rig.Code({0x54, 0x54});  // ADC R4 (in ALT1), then ADD R4
    rig.Start();
    rig.Port(kSfxPortSfrHigh, 0x01);  // ALT1 in the status register
    rig.Run();
    EXPECT_EQ(rig.R(0), 5u);  // 0 + 2 + 1, then + 2
    EXPECT_EQ(SfxStateBlock.SFR & kSfrAltMask, 0u);
}

// A loop closed by each kind of redirect: INC R1 then the closing step(s). The
// budget is tested at the end of the step that moves R15.
TEST(SfxBudget, RedirectLoopsEndAtTheirRedirect) {
    struct Row {
        const char* what;
        std::vector<uint8_t> close;
        uint32_t r1;      // iterations when the budget of 350 is found spent
        uint32_t second;  // after a second run, which starts at the pending delay slot
    };
    // INC, BRA+NOP: 2 steps an iteration, tested after the branch step: 2k >= 351.
    // INC, jump, NOP: 3 steps, tested after the jump (step 3k - 1): 3k - 1 >= 351.
    // The second run starts with the pending NOP: its k-th jump is step 3k, 3k >= 351.
    const Row rows[] = {
        {"BRA", {0x05, 0xFD, 0x01}, 176, 352},
        {"JMP R8", {0x98, 0x01}, 118, 235},
        {"LJMP R8", {0x3D, 0x98, 0x01}, 118, 235},
        {"LOOP", {0x3C, 0x01}, 118, 235},
        {"ALT1, LOOP", {0x3D, 0x3C, 0x01}, 118, 235},
        {"IWT R15", {0xFF, 0x00, 0x02, 0x01}, 118, 235},
        {"TO R15, ALT2 ADD #0", {0x1F, 0x3E, 0x50, 0x01}, 118, 235},
        {"WITH R8, TO R15", {0x28, 0x1F, 0x01}, 118, 235},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Rig rig;
        rig.Code({0xD1});
        rig.Code(row.close, kCodeAt + 1);
        rig.R(0) = kCodeAt;
        rig.R(8) = row.close[0] == 0x3D ? 0x70 : kCodeAt;
        rig.R(13) = kCodeAt;
        rig.Start();
        rig.Run(350);
        EXPECT_TRUE(rig.Go());
        EXPECT_EQ(rig.R(1), row.r1);
        // The next run goes on where this one stopped.
        rig.Run(350);
        EXPECT_EQ(rig.R(1), row.second);
    }
}

// R15 as an operand is the address after the running opcode, also in the first
// instruction of a run that resumes a chain with R15 as the source.
TEST(SfxRegisters, R15ReadsTheAddressAfterTheOpcode) {
    struct Row {
        const char* what;
        std::vector<uint8_t> code;
        uint32_t source;  // SREG at the run start
        uint32_t r0;      // R0 after the run, R0 being 0x1000 before it
    };
    const Row rows[] = {
        {"SUB R15 at the top level", {0x6F}, 0, 0x1000 - (kCodeAt + 1)},
        {"ADD R0 resumed with R15 selected", {0x50}, 15, 0x1000 + kCodeAt + 1},
        {"FROM R15, ALT1, ADC R0", {0xBF, 0x3D, 0x50}, 0, 0x1000 + kCodeAt + 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Rig rig;
        rig.Code(row.code);
        rig.R(0) = 0x1000;
        rig.Start();
        SfxStateBlock.SREG = row.source;
        rig.Run();
        EXPECT_FALSE(rig.Go());
        EXPECT_EQ(rig.R(0), row.r0 & 0xFFFF);
    }
}

TEST(SfxBudget, StraightLineRunsOnToTheNextBranch) {
    Rig rig;
    // INC R1 x 10, BRA 0 with a NOP in its delay slot, INC R2, STOP.
    rig.Code({0xD1, 0xD1, 0xD1, 0xD1, 0xD1, 0xD1, 0xD1, 0xD1, 0xD1, 0xD1, 0x05, 0x00, 0x01, 0xD2, 0x00});
    rig.Start();
    rig.Run(5);
    EXPECT_TRUE(rig.Go());
    EXPECT_EQ(rig.R(1), 10u);
    EXPECT_EQ(rig.R(2), 0u);
    // BRA 0 leaves the NOP to run once more, then INC R2 and STOP.
    EXPECT_EQ(SfxStateBlock.PIPE, 0x01u);
    EXPECT_EQ(rig.R(15), kCodeAt + 13u);
    rig.Run(5);
    EXPECT_FALSE(rig.Go());
    EXPECT_EQ(rig.R(2), 1u);
}

TEST(SfxBudget, PrefixChainsAndDelaySlotsCountOneStep) {
    // Budget 3: [ten prefixes + INC R1], [BRA + delay slot ALT1 + target ADC]
    // and [INC R2] are three steps; the BRA of the fourth step ends the run.
    Rig rig;
    rig.Code({0x3D, 0x13, 0x3D, 0x13, 0x3D, 0x13, 0x3D, 0x13, 0x3D, 0x13,  // (ALT1, TO R3) x 5
              0x13, 0xD1,                                                  // TO R3, INC R1
              0x05, 0x00, 0x3D, 0x54,                                      // BRA 0 / delay ALT1 / ADC R4
              0xD2, 0x05, 0x00, 0x01, 0xD6, 0x00});                        // INC R2, BRA 0 / NOP, INC R6
    rig.R(4) = 7;
    rig.Start();
    rig.Run(3);
    EXPECT_TRUE(rig.Go());
    EXPECT_EQ(rig.R(1), 1u);
    EXPECT_EQ(rig.R(2), 1u);
    EXPECT_EQ(rig.R(6), 0u);
    // BRA 0 targets its own delay slot: ALT1 (delay), ALT1 again, ADC R4, once.
    EXPECT_EQ(rig.R(0), 7u);
}

TEST(SfxBudget, PathologicalProgramsEnd) {
    {
        Rig rig;  // a bank of NOPs: the run ends where the fetch wraps
        std::memset(rig.Ram() + 0x10000, 0x01, 0x10000);
        rig.Ram()[0x10000] = 0xD1;
        rig.Start(0x0000, 0x71);
        rig.Run(350);
        EXPECT_TRUE(rig.Go());
        EXPECT_EQ(rig.R(1), 1u);
        EXPECT_EQ(rig.R(15), 0x0000u);  // the opcode at $FFFF is in the pipeline
    }
    {
        Rig rig;  // a bank of ALT1 bytes: one endless prefix chain
        std::memset(rig.Ram() + 0x10000, 0x3D, 0x10000);
        rig.Start(0x0000, 0x71);
        rig.Run(350);
        EXPECT_TRUE(rig.Go());
    }
}

// Random programs, banks and registers: every run ends, and nothing outside
// the SuperFX RAM and the image is written (guard bands around both).
TEST(SfxRandomPrograms, EndAndStayInsideTheirBuffers) {
    Rig rig;
    constexpr uint32_t kGuard = 4096;
    constexpr uint8_t kFill = 0xA5;
    std::vector<uint8_t> rom(0x600000 + 2 * kGuard, kFill), ram(kSfxRamBytes + 2 * kGuard, kFill);
    uint8_t* romBase = rom.data() + kGuard;
    uint8_t* ramBase = ram.data() + kGuard;
    std::mt19937 gen(1234);
    for (uint32_t i = 0; i < kSfxRamBytes; ++i) ramBase[i] = static_cast<uint8_t>(gen());
    for (uint32_t i = 0; i < 0x200000; ++i) romBase[i] = static_cast<uint8_t>(gen());
    for (uint32_t k = 0; k < 64; ++k) {  // the Lo-ROM view: each 32 KB window twice
        std::memcpy(romBase + 0x200000 + k * 0x10000, romBase + k * 0x8000, 0x8000);
        std::memcpy(romBase + 0x208000 + k * 0x10000, romBase + k * 0x8000, 0x8000);
    }
    sfxramdata = ramBase;
    InitFxTables(romBase, 0x200000, ramBase);
    const uint8_t* const romEnd = romBase + 0x600000;
    for (int n = 0; n < 3000; ++n) {
        SSfxStateBlock& s = SfxStateBlock;
        for (auto& r : s.R) r = gen() & 0xFFFF;
        s.SCMR = gen() & 0xFF;
        s.POR = gen() & 0x1F;
        s.COLR = gen() & 0xFF;
        s.SCBR = gen() & 0xFF;
        s.CFGR = gen() & 0xFF;
        QrxSfxSetRamBank(gen());
        QrxSfxSetRomBank(gen());
        QrxSfxSetProgramBank(gen());
        QrxSfxRefreshRomBuffer();
        s.PIPE = gen() & 0xFF;
        s.SFR = kSfrGo | ((gen() & 3) << 8);
        // A fresh random stretch of RAM code now and then.
        if (n % 16 == 0)
            for (int i = 0; i < 4096; ++i) ramBase[gen() & kSfxRamMask] = static_cast<uint8_t>(gen());
        rig.Run(static_cast<int32_t>(gen() % 5000));
        ASSERT_LE(NumberOfOpcodes, 5000);
        ASSERT_TRUE((SfxCPB >= romBase && SfxCPB + 0xFFFF < romEnd) ||
                    (SfxCPB >= ramBase && SfxCPB + 0xFFFF < ramBase + kSfxRamBytes));
    }
    for (uint32_t i = 0; i < kGuard; ++i) {
        ASSERT_EQ(rom[i], kFill);
        ASSERT_EQ(rom[rom.size() - 1 - i], kFill);
        ASSERT_EQ(ram[i], kFill);
        ASSERT_EQ(ram[ram.size() - 1 - i], kFill);
    }
    QrxResetSuperFX();  // back to the console's buffers
}

}  // namespace
