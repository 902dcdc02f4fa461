// The SuperFX binding: register ports, the run entry (bus test, budgets, the
// run inside a status write), the console reset and line end, the state block
// through a saved image, and the fx_demo test program end to end.
#include <gtest/gtest.h>

#include <cstdio>

#include "apu.h"
#include "cpu.h"
#include "fx_rig.h"
#include "ppu.h"
#include "sa1.h"
#include "testutil.h"

namespace {

using fxtest::kCodeAt;
using fxtest::RefScreen;
using fxtest::Rig;

// INC R1 / BRA back with a NOP in the delay slot: two steps an iteration.
const std::vector<uint8_t> kCountingLoop = {0xD1, 0x05, 0xFD, 0x01};

// The line end of the scan-line processing, as the instruction loop reaches it.
void LineEnd() {
    Settings.LineCycles = 1368;
    Settings.HBlankStartCycle = 1024;
    Settings.LockstepSound = 0;
    IAPU.Running = 0;
    SA1.Sa1Running = 0;
    IPPU.DrawThisFrame = 0;
    PPU.VisibleLines = 224;
    CPU.ScanLine = 10;
    CPU.LineClock = 1368;
    CPU.NextEventKind = EV_LINE_END;
    QrxDoHBlankProcessing();
}

TEST(SfxPorts, R15HighByteLoadsThePipelineAndSetsGo) {
    Rig rig;
    Memory.RomImage[0x8000] = 0xC3;  // 32 KB window 1: SuperFX bank $01
    Memory.SuperFXROMMap();
    rig.Port(kSfxPortPbr, 0x01);
    rig.Port(kSfxPortR15Low, 0x00);
    EXPECT_FALSE(rig.Go());
    rig.Port(kSfxPortR15High, 0x80);
    EXPECT_TRUE(rig.Go());
    EXPECT_EQ(SfxStateBlock.PIPE, 0xC3u);
    EXPECT_EQ(rig.Read(kSfxPortR15Low), 0x01);
    EXPECT_EQ(rig.Read(kSfxPortR15High), 0x80);
    EXPECT_EQ(rig.Read(kSfxPortSfrLow) & 0x20, 0x20);
}

TEST(SfxPorts, RegisterBytes) {
    Rig rig;
    struct Row {
        uint32_t address;
        uint8_t written, read;
    };
    const Row rows[] = {
        {kSfxPortBramr, 0xFF, 0xFE},    {kSfxPortClsr, 0xFF, 0xFE},     {kSfxPortRambr, 0x07, 0x03},
        {kSfxPortPbr, 0x85, 0x85},      {kSfxPortRombr, 0x42, 0x42},    {kSfxPortCfgr, 0x81, 0x81},
        {kSfxPortScbr, 0x12, 0x12},     {kSfxPortScmr, 0x27, 0x27},     {kSfxPortCbrLow, 0x34, 0x34},
        {kSfxPortCbrHigh, 0x12, 0x12},  {kSfxPortNone3032, 0x55, 0x00}, {kSfxPortNone3035, 0x55, 0x00},
        {kSfxPortNone303D, 0x55, 0x00}, {kSfxPortVcr, 0x55, 0x20},      {kSfxPortR0 + 4, 0xAB, 0xAB},
        {kSfxPortR0 + 5, 0xCD, 0xCD},
    };
    for (const Row& row : rows) {
        rig.Port(row.address, row.written);
        EXPECT_EQ(rig.Read(row.address), row.read) << std::hex << row.address;
    }
    EXPECT_EQ(rig.R(2), 0xCDABu);
    EXPECT_EQ(SfxStateBlock.CBR, 0x1234u);
}

TEST(SfxPorts, StatusComposedFromTheFlags) {
    Rig rig;
    rig.Port(kSfxPortSfrLow, 0x81);   // bits 0 and 7 hold nothing: the read clears them
    rig.Port(kSfxPortSfrHigh, 0x60);  // nor do bits 13 and 14
    SfxStateBlock.Carry = 1;
    SfxStateBlock.SignZero = 0x8000;
    SfxStateBlock.Overflow = 1;
    SfxStateBlock.B = 1;
    EXPECT_EQ(rig.Read(kSfxPortSfrLow), 0x04 | 0x08 | 0x10);
    EXPECT_EQ(rig.Read(kSfxPortSfrHigh), 0x10);  // B, composed by the low-byte read
    SfxStateBlock.SignZero = 0x10000;            // Z looks at the low 16 bits only
    EXPECT_EQ(rig.Read(kSfxPortSfrLow) & 0x02, 0x02);
}

TEST(SfxPorts, StopFlagClearsOnItsRead) {
    Rig rig;
    rig.Code({0x00});
    rig.Start();
    rig.Run();
    EXPECT_EQ(rig.Read(kSfxPortSfrHigh) & 0x80, 0x80);
    EXPECT_EQ(rig.Read(kSfxPortSfrHigh) & 0x80, 0x00);
}

TEST(SfxPorts, UnassignedBytesReadWhatWasStored) {
    Rig rig;
    const uint32_t addresses[] = {kSfxPortUnassigned, kSfxPortUnassigned + 5, kSfxPortUnassignedEnd, kSfxCacheWindow,
                                  kSfxCacheWindowEnd};
    for (const uint32_t at : addresses) {
        const uint16_t address = static_cast<uint16_t>(at);
        QrxSetPPU(0x5A, address);
        EXPECT_EQ(QrxGetPPU(address), 0x5A) << std::hex << address;
    }
    EXPECT_FALSE(rig.Go());
}

TEST(SfxRun, StatusWriteRunsAtOnceAndR15WriteWaitsForTheLineEnd) {
    Rig rig;
    rig.Code({0xD1});
    rig.Start();  // through R15's high byte: GO only
    EXPECT_EQ(rig.R(1), 0u);
    EXPECT_EQ(rig.Read(kSfxPortSfrLow) & 0x20, 0x20);
    LineEnd();
    EXPECT_EQ(rig.R(1), 1u);
    EXPECT_FALSE(rig.Go());

    rig.Start();
    rig.Port(kSfxPortSfrLow, 0x20);  // the run ends inside the write
    EXPECT_EQ(rig.R(1), 2u);
    EXPECT_FALSE(rig.Go());
}

TEST(SfxRun, TheBusBitOfTheProgramBankGatesTheRun) {
    struct Row {
        uint8_t bank;
        uint8_t needed;  // SCMR bit: RAN $08 or RON $10
    };
    const Row rows[] = {{0x70, 0x08}, {0xF1, 0x08}, {0x75, 0x08}, {0x6F, 0x10}, {0x80, 0x10}, {0x01, 0x10}};
    for (const Row& row : rows) {
        Rig rig;
        SfxMemTable[row.bank][0x10] = 0xD1;  // INC R1, then the STOP of the zeros after it
        rig.Port(kSfxPortPbr, row.bank);
        rig.Port(kSfxPortR15Low, 0x10);
        rig.Port(kSfxPortR15High, 0x00);
        rig.Port(kSfxPortScmr, static_cast<uint8_t>(0x18 & ~row.needed));
        QrxSuperFXExec();
        EXPECT_EQ(rig.R(1), 0u) << std::hex << int(row.bank);
        EXPECT_TRUE(rig.Go());
        rig.Port(kSfxPortScmr, row.needed);
        QrxSuperFXExec();
        EXPECT_EQ(rig.R(1), 1u) << std::hex << int(row.bank);
        EXPECT_FALSE(rig.Go());
    }
}

TEST(SfxRun, OtherCartridgesNeverRunTheSuperFX) {
    Rig rig;
    if (!IAPU.SoundRam) {
        ASSERT_TRUE(QrxInitAPU());
    }
    ASSERT_TRUE(Memory.LoadROM(qrxtest::RomPath("cpu_arith").c_str()));
    ASSERT_FALSE(Settings.HasSuperFx);
    rig.Code({0xD1});
    rig.Start();
    LineEnd();
    EXPECT_EQ(rig.R(1), 0u);
    EXPECT_TRUE(rig.Go());
    // The console reset stops a program an earlier cartridge left running.
    QrxReset();
    EXPECT_FALSE(rig.Go());
    Settings.HasSuperFx = 1;
}

// An image titled as one of the two games whose SuperFX runs in slices.
std::string SliceGameImage(const char* title) {
    std::vector<uint8_t> image(0x8000, 0);
    std::memcpy(image.data() + 0x7FC0, title, std::strlen(title));
    for (size_t i = std::strlen(title); i < 21; ++i) image[0x7FC0 + i] = ' ';
    image[0x7FD5] = 0x20;  // LoROM
    image[0x7FD6] = 0x13;  // ROM + SuperFX
    image[0x7FD7] = 0x05;  // 32 KB
    image[0x7FFC] = 0x00;
    image[0x7FFD] = 0x80;
    const std::string path = qrxtest::ScratchDir("fxemu") + "/slice.sfc";
    EXPECT_TRUE(qrxtest::WriteFile(path, image));
    return path;
}

TEST(SfxRun, SliceBudgetsThroughThePorts) {
    Rig rig;
    if (!IAPU.SoundRam) {
        ASSERT_TRUE(QrxInitAPU());
    }
    ASSERT_TRUE(Memory.LoadROM(SliceGameImage("DIRT RACER").c_str()));
    QrxReset();
    ASSERT_TRUE(Settings.HasSuperFx);
    ASSERT_EQ(WinterGold, 1);
    rig.Code(kCountingLoop);
    rig.Start();
    rig.Port(kSfxPortSfrLow, 0x20);
    // 2k steps after k iterations; the run ends at the first branch past 350.
    EXPECT_EQ(rig.R(1), 176u);
    EXPECT_TRUE(rig.Go());
    LineEnd();
    EXPECT_EQ(rig.R(1), 352u);

    SfxStateBlock.CLSR = 1;  // the doubled slice: 2k >= 701
    QrxSuperFXExec();
    EXPECT_EQ(rig.R(1), 352u + 351u);
    rig.Port(kSfxPortClsr, 0x01);  // a write clears bit 0
    QrxSuperFXExec();
    EXPECT_EQ(rig.R(1), 352u + 351u + 176u);

    // Bit 0 set by a loaded state block.
    rig.R(1) = 0;
    QrxSuperFXPreSaveState();
    RegRAM[kSfxStateImageOffset + offsetof(SSfxStateBlock, CLSR)] |= 1;
    QrxSuperFXPostLoadState();
    QrxSuperFXExec();
    EXPECT_EQ(rig.R(1), 351u);
    WinterGold = 0;
}

TEST(SfxState, RoundTripResumesMidProgram) {
    // Sum 1..500 with LOOP in slices of 350 steps, saved and restored after the first.
    const std::vector<uint8_t> program = {
        0xFC, 0xF4, 0x01,  // IWT R12, #500
        0xA0, 0x00,        // IBT R0, #0
        0xA1, 0x00,        // IBT R1, #0
        0xFD, 0x0A, 0x02,  // IWT R13, #$020A
        0xD1,              // $020A: INC R1
        0x51,              // ADD R1
        0x3C, 0x01,        // LOOP, NOP
        0x00,
    };
    Rig rig;
    WinterGold = 1;
    rig.Code(program);
    rig.Start();
    QrxSuperFXExec();
    ASSERT_TRUE(rig.Go());
    const SSfxStateBlock before = SfxStateBlock;
    QrxSuperFXPreSaveState();
    std::vector<uint8_t> image(RegRAM + kSfxStateImageOffset, RegRAM + kSfxStateImageOffset + kSfxStateBytes);
    image[offsetof(SSfxStateBlock, nRamBanks)] = 2;

    SfxStateBlock = SSfxStateBlock{};  // another machine state in between
    QrxResetSuperFX();
    std::memcpy(RegRAM + kSfxStateImageOffset, image.data(), image.size());
    QrxSuperFXPostLoadState();
    EXPECT_EQ(SfxStateBlock.nRamBanks, 4u);
    EXPECT_EQ(0, std::memcmp(SfxStateBlock.R, before.R, sizeof before.R));
    EXPECT_EQ(SfxStateBlock.PIPE, before.PIPE);
    EXPECT_EQ(SfxStateBlock.SFR, before.SFR);
    for (int call = 0; call < 100 && rig.Go(); ++call) QrxSuperFXExec();
    EXPECT_FALSE(rig.Go());
    EXPECT_EQ(rig.R(1), 500u);
    EXPECT_EQ(rig.R(0), 125250u & 0xFFFF);
    WinterGold = 0;
}

TEST(SfxState, SavedImageHoldsOffsetsNotPointers) {
    Rig rig;
    rig.Port(kSfxPortRombr, 0x40);
    // IWT R14, #$1234; GETB; IBT R0, #1; RAMB; LM R2, ($1235)
    rig.Code({0xFE, 0x34, 0x12, 0xEF, 0xA0, 0x01, 0x3E, 0xDF, 0x3D, 0xF2, 0x35, 0x12});
    rig.Start();
    rig.Run();
    QrxSuperFXPreSaveState();
    const uint8_t* image = RegRAM + kSfxStateImageOffset;
    auto word = [&](size_t offset) {
        return image[offset] | (image[offset + 1] << 8) | (image[offset + 2] << 16) | (image[offset + 3] << 24);
    };
    EXPECT_EQ(word(offsetof(SSfxStateBlock, RomBuffer)), 0x1234);
    EXPECT_EQ(word(offsetof(SSfxStateBlock, LastRamAdr)), 0x1235);  // within RAM bank 1
    EXPECT_EQ(word(offsetof(SSfxStateBlock, R) + 14 * 4), 0x1234);
    SfxStateBlock.LastRamAdr = 0;
    QrxSuperFXPostLoadState();
    EXPECT_EQ(SfxStateBlock.LastRamAdr, 0x11235u);
    EXPECT_EQ(SfxRomBufferPtr, SfxMemTable[0x40] + 0x1234);
}

TEST(SfxDemoProgram, ArithmeticPlotsAndRamCode) {
    const std::string dir = qrxtest::ScratchDir("fxemu");
    const std::string dump = dir + "/sram.bin";
    ASSERT_EQ(qrxtest::RunQrx({"--frames", "30", "--dump-sram", dump, qrxtest::RomPath("fx_demo")}), 0);
    std::vector<uint8_t> ram;
    ASSERT_TRUE(qrxtest::ReadFile(dump, ram));
    ASSERT_GE(ram.size(), 0x8000u);
    auto word = [&](uint32_t at) { return ram[at] | (ram[at + 1] << 8); };
    struct Row {
        uint32_t at, value;
        const char* what;
    };
    const Row rows[] = {
        {0x00, 0x8000, "7FFF + 1"},  {0x02, 1, "its overflow"},     {0x04, 0x0000, "FFFF + 1"},
        {0x06, 1, "its carry"},      {0x08, 0xFFFE, "MULT -1 x 2"}, {0x0A, 0x1000, "FMULT 4000 x 4000"},
        {0x0C, 0x1256, "MERGE"},     {0x0E, 0xFFFF, "0 - 1"},       {0x10, 55, "LOOP sum 1..10"},
        {0x12, 0x55, "LINK return"}, {0x20, 0xBEEF, "code in RAM"}, {0x22, 0x11, "patched code in RAM"},
    };
    for (const Row& row : rows) EXPECT_EQ(word(row.at), row.value) << row.what;
    EXPECT_EQ(ram[0x30], 0x20) << "after the R15 write GO waits for the line end";
    EXPECT_EQ(ram[0x31], 0x00) << "after the status write the program has stopped";
    // The diagonal of colours 0-15 at (i, i), colour 0 transparent, on cleared screens.
    struct Screen {
        uint32_t scmr, scbr;
    };
    for (const Screen s : {Screen{0, 0x08}, Screen{1, 0x0C}, Screen{3, 0x10}}) {
        std::vector<uint8_t> expected(kSfxRamBytes, 0);
        const RefScreen screen{s.scmr, 0, s.scbr};
        for (uint32_t i = 0; i < 16; ++i) screen.Plot(expected.data(), i, i, i);
        const uint32_t from = s.scbr * 1024;
        EXPECT_EQ(0, std::memcmp(expected.data() + from, ram.data() + from, 0x1000)) << "depth " << s.scmr;
    }
    // The frame-by-frame fill: x XOR y over a 16-colour 256 x 128 screen at $8000.
    std::vector<uint8_t> expected(kSfxRamBytes, 0);
    const RefScreen fill{1, 1, 0x20};
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 256; ++x) fill.Plot(expected.data(), x, y, x ^ y);
    EXPECT_EQ(0, std::memcmp(expected.data() + 0x8000, ram.data() + 0x8000, 0x4000));
}

}  // namespace
