// Tests of the general DMA and the H-DMA engine, driven directly on a console
// that has the DMA fixture image (LoROM with 2 KB of save RAM) loaded and reset.
// Expected bytes are derived from what the CPU reads at the same addresses, or
// from the transfer rules themselves, never from an earlier run.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "apu.h"
#include "cpu.h"
#include "dma.h"
#include "getset.h"
#include "host.h"
#include "memmap.h"
#include "ppu.h"
#include "quorix.h"
#include "sa1.h"
#include "testutil.h"

namespace {

// B-bus addresses of the ports the transfers aim at.
constexpr uint8_t kVramPortLow = QrxBBusAddress(PPU_VMDATAL);
constexpr uint8_t kVramPortHigh = QrxBBusAddress(PPU_VMDATAH);
constexpr uint8_t kWramPort = QrxBBusAddress(PPU_WMDATA);
constexpr uint8_t kScrollPort = QrxBBusAddress(PPU_BG1HOFS);  // BG1 horizontal scroll, then BG1 V, BG2 H, ...

void WriteCpu(uint16_t address, uint8_t byte) { QrxSetCPU(byte, address); }

// Programs channel c through its registers, as a game does.
void SetChannel(int c, uint8_t control, uint8_t port, uint32_t address, uint16_t length) {
    WriteCpu(QrxDmaPort(c, DMA_DMAP), control);
    WriteCpu(QrxDmaPort(c, DMA_BBAD), port);
    WriteCpu(QrxDmaPort(c, DMA_A1TL), static_cast<uint8_t>(address));
    WriteCpu(QrxDmaPort(c, DMA_A1TH), static_cast<uint8_t>(address >> 8));
    WriteCpu(QrxDmaPort(c, DMA_A1B), static_cast<uint8_t>(address >> 16));
    WriteCpu(QrxDmaPort(c, DMA_DASL), static_cast<uint8_t>(length));
    WriteCpu(QrxDmaPort(c, DMA_DASH), static_cast<uint8_t>(length >> 8));
}

void StartDma(uint8_t channels) { WriteCpu(CPU_MDMAEN, channels); }

// VRAM port at word 0, stepping after the high byte by one word.
void AimVramAtStart() {
    QrxSetPPU(0x80, PPU_VMAIN);
    QrxSetPPU(0x00, PPU_VMADDL);
    QrxSetPPU(0x00, PPU_VMADDH);
}

// Master-clock cycles since the line and the line count given.
int64_t CyclesSince(uint32_t lines, int32_t clock) {
    return static_cast<int64_t>(ICPU.LinesRun - lines) * Settings.LineCycles + (CPU.LineClock - clock);
}

// What the CPU reads at `count` addresses from bank:offset stepping by step
// (the offset wraps inside the bank).
std::vector<uint8_t> CpuReads(uint8_t bank, uint16_t offset, int step, uint32_t count) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < count; ++i, offset = static_cast<uint16_t>(offset + step))
        out.push_back(QrxGetByte((static_cast<uint32_t>(bank) << 16) | offset));
    return out;
}

std::vector<uint8_t> VramBytes(uint32_t from, uint32_t count) {
    return std::vector<uint8_t>(Memory.VideoRam + from, Memory.VideoRam + from + count);
}

std::vector<uint8_t> WorkRamBytes(uint32_t from, uint32_t count) {
    return std::vector<uint8_t>(Memory.WorkRam + from, Memory.WorkRam + from + count);
}

// Sets the main-CPU read and write entries of the 4 KB blocks of bank:hi-nibble.
void MapBlocks(uint8_t bank, std::initializer_list<int> blocks, QrxMapEntry entry) {
    for (int k : blocks) {
        const uint32_t i = (static_cast<uint32_t>(bank) << 4) | static_cast<uint32_t>(k);
        Memory.BlockReadMap[i] = Memory.BlockWriteMap[i] = entry;
        Memory.BlockRomFlags[i] = 0;
    }
}

class Dma : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static const bool ready = [] {
            QrxHostSetEcho(false);
            QrxHostDefaultSettings();
            QrxHostSettleSettings();
            Settings.SoundCpuChoice = 0;
            return Memory.Init() && QrxInitAPU() && QrxHostInitDisplay() &&
                   Memory.LoadROM(qrxtest::RomPath("dma_sram").c_str());
        }();
        ASSERT_TRUE(ready);
        std::memcpy(SavedRead, Memory.BlockReadMap, sizeof SavedRead);
        std::memcpy(SavedWrite, Memory.BlockWriteMap, sizeof SavedWrite);
        std::memcpy(SavedRom, Memory.BlockRomFlags, sizeof SavedRom);
    }

    void SetUp() override {
        std::memcpy(Memory.BlockReadMap, SavedRead, sizeof SavedRead);
        std::memcpy(Memory.BlockWriteMap, SavedWrite, sizeof SavedWrite);
        std::memcpy(Memory.BlockRomFlags, SavedRom, sizeof SavedRom);
        Settings.HasSdd1 = Settings.HasSa1 = 0;
        Settings.DmaTraceOn = Settings.HdmaTraceOn = Settings.HdmaOff = 0;
        Settings.SoundCpuActive = 0;
        SA1.ConversionState = 0;
        Memory.BwRam = Memory.SaveRam;
        QrxReset();
        // Distinct bytes everywhere a test reads from.
        for (uint32_t i = 0; i < kWorkRamSize; ++i) Memory.WorkRam[i] = static_cast<uint8_t>(i * 7 + (i >> 8) + 1);
        for (uint32_t i = 0; i < kSaveRamSize; ++i) Memory.SaveRam[i] = static_cast<uint8_t>(i * 13 + (i >> 9) + 5);
        QrxHostClearMessages();
    }

    static QrxMapEntry SavedRead[kBlockCount];
    static QrxMapEntry SavedWrite[kBlockCount];
    static uint8_t SavedRom[kBlockCount];
};

QrxMapEntry Dma::SavedRead[kBlockCount];
QrxMapEntry Dma::SavedWrite[kBlockCount];
uint8_t Dma::SavedRom[kBlockCount];

// ---------------------------------------------------------------------------
// General DMA sources: every byte comes from the buffer that owns its block,
// exactly as the CPU reads it, also where the transfer crosses block and
// buffer ends.
// ---------------------------------------------------------------------------

struct SourceCase {
    const char* name;
    std::function<void()> setup;
    uint32_t address;
    int step;  // +1 or -1
    uint16_t length;
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class DmaSource : public Dma, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(DmaSource, ReadsWhatTheCpuReads) {
    const SourceCase& c = GetParam();
    if (c.setup) c.setup();
    const std::vector<uint8_t> expected =
        CpuReads(static_cast<uint8_t>(c.address >> 16), static_cast<uint16_t>(c.address), c.step, c.length);
    AimVramAtStart();
    SetChannel(0, c.step < 0 ? 0x11 : 0x01, kVramPortLow, c.address, c.length);
    StartDma(0x01);
    EXPECT_EQ(VramBytes(0, c.length), expected);
    EXPECT_EQ(Memory.VideoRam[c.length], 0) << "one byte too many";
}

INSTANTIATE_TEST_SUITE_P(Blocks, DmaSource,
                         ::testing::Values(SourceCase{"WorkRamBankEndWrapsInBank", nullptr, 0x7FFFE0, +1, 0x40},
                                           SourceCase{"WorkRamStepsDownAcrossZero", nullptr, 0x7E0010, -1, 0x40},
                                           SourceCase{"RomRunsIntoLowWorkRamMirror", nullptr, 0x00FFE0, +1, 0x40},
                                           // 2 KB of save RAM repeats every 2 KB of banks $70-$77.
                                           SourceCase{"SaveRamMirrorsPastItsSize", nullptr, 0x7007E0, +1, 0x40},
                                           SourceCase{"SaveRamAcrossHalfBank", nullptr, 0x707FE0, +1, 0x40},
                                           SourceCase{"SaveRamDownPastBankStart", nullptr, 0x700010, -1, 0x40},
                                           // A BW-RAM window on the last 8 KB of the save RAM; the transfer runs
                                           // on into ROM, where a single base would run past the save RAM.
                                           SourceCase{"BwRamWindowIntoRom",
                                                      [] {
                                                          Memory.BwRam = Memory.SaveRam + kSaveRamSize - 0x2000;
                                                          MapBlocks(0x00, {6, 7}, BLOCK_BWRAM);
                                                      },
                                                      0x007F00, +1, 0x200},
                                           SourceCase{"HiRomSaveRamIntoRom",
                                                      [] {
                                                          Memory.SaveRamMask = 0x7FF;
                                                          MapBlocks(0x30, {6, 7}, BLOCK_HSRAM);
                                                      },
                                                      0x307FC0, +1, 0x80}),
                         [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

// A block without a direct buffer reads the ROM image at the same offset.
TEST_F(Dma, OpenBusBlockReadsTheRomImage) {
    MapBlocks(0x00, {6}, BLOCK_NONE);
    AimVramAtStart();
    SetChannel(0, 0x01, kVramPortLow, 0x006100, 0x20);
    StartDma(0x01);
    EXPECT_EQ(VramBytes(0, 0x20), std::vector<uint8_t>(Memory.RomImage + 0x6100, Memory.RomImage + 0x6120));
}

// A register block is read as the register image, without the ports' side
// effects (a CPU read of $4210 would clear its flag).
TEST_F(Dma, RegisterBlockReadsTheRegisterImage) {
    for (uint32_t i = 0; i < 0x20; ++i) Memory.RegisterMemory[CPU_NMITIMEN + i] = static_cast<uint8_t>(0xA0 + i);
    AimVramAtStart();
    SetChannel(1, 0x01, kVramPortLow, CPU_NMITIMEN, 0x20);
    StartDma(0x02);
    std::vector<uint8_t> expected(0x20);
    for (uint32_t i = 0; i < 0x20; ++i) expected[i] = static_cast<uint8_t>(0xA0 + i);
    EXPECT_EQ(VramBytes(0, 0x20), expected);
    EXPECT_EQ(Memory.RegisterMemory[CPU_RDNMI], 0xB0) << "the NMI flag byte is untouched";
}

// ---------------------------------------------------------------------------
// Counts, steps, costs, register image
// ---------------------------------------------------------------------------

TEST_F(Dma, LengthZeroMoves65536BytesAtEightCyclesEach) {
    AimVramAtStart();
    SetChannel(0, 0x01, kVramPortLow, 0x7E0000, 0x0000);
    const uint32_t lines = ICPU.LinesRun;
    const int32_t clock = CPU.LineClock;
    StartDma(0x01);
    EXPECT_EQ(CyclesSince(lines, clock), 8 * 65536);
    EXPECT_EQ(VramBytes(0, 0x10000), WorkRamBytes(0, 0x10000));
    // The scan-line events that fell inside the transfer have been handled.
    EXPECT_LE(CPU.LineClock, CPU.EventClock);
}

TEST_F(Dma, FixedSourceRepeatsOneByteAndKeepsTheAddress) {
    AimVramAtStart();
    SetChannel(0, 0x09, kVramPortLow, 0x7E1234, 0x10);
    StartDma(0x01);
    EXPECT_EQ(VramBytes(0, 0x10), std::vector<uint8_t>(0x10, Memory.WorkRam[0x1234]));
    EXPECT_EQ(DMA[0].MemOffset, 0x1234);
}

TEST_F(Dma, StepDownFromTwoEndsAtFFFE) {
    AimVramAtStart();
    SetChannel(0, 0x11, kVramPortLow, 0x7E0002, 4);
    StartDma(0x01);
    const uint8_t* bank = Memory.WorkRam;
    EXPECT_EQ(VramBytes(0, 4), (std::vector<uint8_t>{bank[2], bank[1], bank[0], bank[0xFFFF]}));
    EXPECT_EQ(DMA[0].MemOffset, 0xFFFE);
}

TEST_F(Dma, RegisterImageShowsFinalAddressAndZeroCount) {
    AimVramAtStart();
    SetChannel(3, 0x01, kVramPortLow, 0x7E0FF0, 0x30);
    StartDma(0x08);
    EXPECT_EQ(QrxGetCPU(QrxDmaPort(3, DMA_A1TL)), 0x20);
    EXPECT_EQ(QrxGetCPU(QrxDmaPort(3, DMA_A1TH)), 0x10);
    EXPECT_EQ(QrxGetCPU(QrxDmaPort(3, DMA_DASL)), 0);
    EXPECT_EQ(QrxGetCPU(QrxDmaPort(3, DMA_DASH)), 0);
    EXPECT_EQ(DMA[3].Length, 0);
    EXPECT_EQ(DMA[3].DataOffset, 0);
}

TEST_F(Dma, WorkRamPortTakesBytesInOrderAndWrapsAt128K) {
    // A restored state may hold any port address; only 17 bits count.
    PPU.WramPortAddress = 0xFFFFFFFF;
    SetChannel(0, 0x00, kWramPort, 0x7E4000, 3);
    StartDma(0x01);
    EXPECT_EQ(Memory.WorkRam[0x1FFFF], Memory.WorkRam[0x4000]);
    EXPECT_EQ(Memory.WorkRam[0x00000], Memory.WorkRam[0x4001]);
    EXPECT_EQ(Memory.WorkRam[0x00001], Memory.WorkRam[0x4002]);
    EXPECT_EQ(PPU.WramPortAddress, 2u);
    EXPECT_EQ(Memory.RegisterMemory[PPU_WMDATA], Memory.WorkRam[0x4002]);
}

// ---------------------------------------------------------------------------
// Transfer-mode patterns, observed through the scroll registers: each keeps
// the last two bytes written (the newer one high), so the values show which
// register took which bytes in which order.
// ---------------------------------------------------------------------------

struct PatternCase {
    uint8_t mode;
    uint8_t port;
    uint16_t length;
    // Expected scroll values of BG1 H, BG1 V, BG2 H, BG2 V, BG3 H from the
    // source bytes b[0..].
    std::function<std::vector<uint16_t>(const uint8_t* b)> expected;
};

uint16_t Two(uint8_t older, uint8_t newer) { return static_cast<uint16_t>(newer << 8 | older); }
uint16_t One(uint8_t b) { return static_cast<uint16_t>(b << 8); }

void PrintTo(const PatternCase& c, std::ostream* os) {
    *os << "mode " << int(c.mode) << " to $21" << std::hex << int(c.port);
}

class DmaPattern : public Dma, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(DmaPattern, WritesRegistersInPatternOrder) {
    const PatternCase& c = GetParam();
    for (auto& layer : PPU.Layers) layer.ScrollX = layer.ScrollY = 0;
    SetChannel(0, c.mode, c.port, 0x7E2000, c.length);
    StartDma(0x01);
    const std::vector<uint16_t> seen{PPU.Layers[0].ScrollX, PPU.Layers[0].ScrollY, PPU.Layers[1].ScrollX,
                                     PPU.Layers[1].ScrollY, PPU.Layers[2].ScrollX};
    EXPECT_EQ(seen, c.expected(Memory.WorkRam + 0x2000)) << "mode " << int(c.mode);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DmaPattern,
    ::testing::Values(
        // $210D = BG1 H, $210E = BG1 V, $210F = BG2 H, $2110 = BG2 V, $2111 = BG3 H.
        PatternCase{0, kScrollPort, 2,
                    [](const uint8_t* b) {
                        return std::vector<uint16_t>{Two(b[0], b[1]), 0, 0, 0, 0};
                    }},
        PatternCase{2, kScrollPort, 2,
                    [](const uint8_t* b) {
                        return std::vector<uint16_t>{Two(b[0], b[1]), 0, 0, 0, 0};
                    }},
        PatternCase{1, kScrollPort, 3,
                    [](const uint8_t* b) {
                        return std::vector<uint16_t>{Two(b[0], b[2]), One(b[1]), 0, 0, 0};
                    }},
        PatternCase{5, kScrollPort, 3,
                    [](const uint8_t* b) {
                        return std::vector<uint16_t>{Two(b[0], b[2]), One(b[1]), 0, 0, 0};
                    }},
        // $2110, $2110, $2111, $2111, $2110: the count ends inside the pattern.
        PatternCase{3, QrxBBusAddress(PPU_BG2VOFS), 5,
                    [](const uint8_t* b) {
                        return std::vector<uint16_t>{0, 0, 0, Two(b[1], b[4]), Two(b[2], b[3])};
                    }},
        PatternCase{4, kScrollPort, 6, [](const uint8_t* b) {
                        return std::vector<uint16_t>{Two(b[0], b[4]), Two(b[1], b[5]), One(b[2]), One(b[3]), 0};
                    }}));

TEST_F(Dma, WordModeToVramWritesLowHighLow) {
    AimVramAtStart();
    std::memset(Memory.VideoRam, 0, 8);
    SetChannel(0, 0x01, kVramPortLow, 0x7E3000, 3);
    StartDma(0x01);
    const uint8_t* s = Memory.WorkRam + 0x3000;
    EXPECT_EQ(VramBytes(0, 4), (std::vector<uint8_t>{s[0], s[1], s[2], 0}));
    EXPECT_EQ(PPU.VramAddress, 1);  // stepped once, after the high byte
}

TEST_F(Dma, HighBytePortFillsOnlyOddBytes) {
    AimVramAtStart();
    SetChannel(0, 0x00, kVramPortHigh, 0x7E3000, 4);
    StartDma(0x01);
    const uint8_t* s = Memory.WorkRam + 0x3000;
    EXPECT_EQ(VramBytes(0, 8), (std::vector<uint8_t>{0, s[0], 0, s[1], 0, s[2], 0, s[3]}));
}

// ---------------------------------------------------------------------------
// Unknown transfer modes, including the $FF that reset leaves
// ---------------------------------------------------------------------------

TEST_F(Dma, ResetLeavesModeFFAndRegistersFF) {
    for (int c = 0; c < DMA_CHANNELS; ++c) {
        EXPECT_EQ(DMA[c].XferMode, 0xFF);
        EXPECT_EQ(QrxGetCPU(QrxDmaPort(c, DMA_DMAP)), 0xFF);
    }
}

class DmaUnknownMode : public Dma, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(DmaUnknownMode, ReportsMovesNothingButCostsAndSteps) {
    const uint8_t mode = GetParam();
    AimVramAtStart();
    DMA[2].PortToMem = 0;
    DMA[2].MemFixed = 0;
    DMA[2].MemDown = 0;
    DMA[2].XferMode = mode;
    DMA[2].PortReg = kVramPortLow;
    DMA[2].MemBank = 0x7E;
    DMA[2].MemOffset = 0x1000;
    DMA[2].Length = 0x40;
    const uint32_t lines = ICPU.LinesRun;
    const int32_t clock = CPU.LineClock;
    QrxDoDMA(2);
    EXPECT_EQ(CyclesSince(lines, clock), 8 * 0x40);
    EXPECT_EQ(DMA[2].MemOffset, 0x1040);
    EXPECT_EQ(VramBytes(0, 0x40), std::vector<uint8_t>(0x40, 0));
    const auto messages = QrxHostTakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].number, 11);
    EXPECT_EQ(messages[0].text, "Unknown DMA transfer mode: " + std::to_string(mode) + " on channel 2\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, DmaUnknownMode, ::testing::Values(6, 7, 0xFF));

TEST_F(Dma, UnknownModeIntoMemoryMovesNothing) {
    DMA[0] = DMA[1];
    DMA[0].PortToMem = 1;
    DMA[0].PortReg = kWramPort;
    DMA[0].MemBank = 0x7E;
    DMA[0].MemOffset = 0x5000;
    DMA[0].Length = 0x10;
    const std::vector<uint8_t> before = WorkRamBytes(0x5000, 0x10);
    QrxDoDMA(0);
    EXPECT_EQ(WorkRamBytes(0x5000, 0x10), before);
    EXPECT_EQ(QrxHostTakeMessages().size(), 1u);
}

TEST_F(Dma, ChannelAboveSevenDoesNothing) {
    QrxDoDMA(8);
    QrxDoDMA(0xFF);
    EXPECT_EQ(CPU.DmaActive, 0);
    EXPECT_TRUE(QrxHostTakeMessages().empty());
}

// ---------------------------------------------------------------------------
// B bus to memory
// ---------------------------------------------------------------------------

TEST_F(Dma, PortToMemoryCopiesThroughTheWorkRamPort) {
    QrxSetPPU(0x00, PPU_WMADDL);
    QrxSetPPU(0x10, PPU_WMADDM);
    QrxSetPPU(0x00, PPU_WMADDH);
    const std::vector<uint8_t> source = WorkRamBytes(0x1000, 0x20);
    SetChannel(0, 0x80, kWramPort, 0x7E6000, 0x20);
    StartDma(0x01);
    EXPECT_EQ(WorkRamBytes(0x6000, 0x20), source);
    EXPECT_EQ(DMA[0].MemOffset, 0x6020);
}

TEST_F(Dma, TransferThatWritesDmaStartDoesNotNest) {
    // Channel 1 would fill VRAM if it were started.
    AimVramAtStart();
    SetChannel(1, 0x01, kVramPortLow, 0x7E0000, 0x100);
    // Channel 0 reads the byte $02 from the work-RAM port into $420B.
    Memory.WorkRam[0x7000] = 0x02;
    QrxSetPPU(0x00, PPU_WMADDL);
    QrxSetPPU(0x70, PPU_WMADDM);
    QrxSetPPU(0x00, PPU_WMADDH);
    SetChannel(0, 0x80, kWramPort, CPU_MDMAEN, 1);
    StartDma(0x01);
    EXPECT_EQ(VramBytes(0, 0x100), std::vector<uint8_t>(0x100, 0));
    EXPECT_EQ(DMA[1].Length, 0x100);
    EXPECT_EQ(CPU.DmaActive, 0);
}

// ---------------------------------------------------------------------------
// Coprocessor source rules
// ---------------------------------------------------------------------------

TEST_F(Dma, FixedRomSourceStepsOnlyWithTheDecompressionChip) {
    for (const uint8_t chip : {0, 1}) {
        Settings.HasSdd1 = chip;
        AimVramAtStart();
        SetChannel(0, 0x09, kVramPortLow, 0x00A000, 0x20);
        StartDma(0x01);
        const std::vector<uint8_t> expected =
            chip ? CpuReads(0x00, 0xA000, 1, 0x20) : std::vector<uint8_t>(0x20, QrxGetByte(0x00A000));
        EXPECT_EQ(VramBytes(0, 0x20), expected) << "chip " << int(chip);
    }
}

// Planar character of depth bits a pixel from an 8x8 bitmap of pixel values,
// built from the tile format: planes 2k and 2k+1 in bytes 16k + 2r and
// 16k + 2r + 1, leftmost pixel in bit 7.
std::vector<uint8_t> PlanarCharacter(const uint8_t pixels[8][8], int depth) {
    std::vector<uint8_t> out(8 * depth, 0);
    for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 8; ++x)
            for (int plane = 0; plane < depth; ++plane)
                if (pixels[r][x] >> plane & 1) out[16 * (plane / 2) + 2 * r + (plane & 1)] |= 0x80 >> x;
    return out;
}

TEST_F(Dma, CharacterConversionTurnsAnEightBitBitmapIntoOneCharacter) {
    Settings.HasSa1 = 1;
    SA1.ConversionState = 1;
    Memory.RegisterMemory[0x2231] = 0x00;  // 8 bits a pixel, one character across
    // Bank $40 shows BW-RAM (the save RAM) as the SA-1 map does.
    for (int k = 0; k < 16; ++k) Memory.BlockReadMap[0x400 + k] = QrxMapEntryFor(Memory.SaveRam, 0);
    uint8_t pixels[8][8];
    for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 8; ++x) {
            pixels[r][x] = static_cast<uint8_t>(r * 37 + x * 11 + 3);
            Memory.SaveRam[r * 8 + x] = pixels[r][x];
        }
    AimVramAtStart();
    SetChannel(0, 0x01, kVramPortLow, 0x400000, 64);
    StartDma(0x01);
    EXPECT_EQ(VramBytes(0, 64), PlanarCharacter(pixels, 8));
}

TEST_F(Dma, CharacterConversionOfTwoBitPixelsFourAcross) {
    Settings.HasSa1 = 1;
    SA1.ConversionState = 1;
    Memory.RegisterMemory[0x2231] = 0x02 | (2 << 2);  // 2 bits a pixel, 4 characters across
    for (int k = 0; k < 16; ++k) Memory.BlockReadMap[0x400 + k] = QrxMapEntryFor(Memory.SaveRam, 0);
    // Rows are 4 characters x 2 bytes; pixel x of a byte sits in bits 2x, 2x+1.
    const int across = 4, rowBytes = 2 * across;
    uint8_t pixels[across][8][8];
    for (int ch = 0; ch < across; ++ch)
        for (int r = 0; r < 8; ++r)
            for (int x = 0; x < 8; ++x) pixels[ch][r][x] = static_cast<uint8_t>((ch + r * 3 + x * 5) & 3);
    for (int ch = 0; ch < across; ++ch)
        for (int r = 0; r < 8; ++r)
            for (int half = 0; half < 2; ++half) {
                uint8_t byte = 0;
                for (int p = 0; p < 4; ++p) byte |= static_cast<uint8_t>(pixels[ch][r][half * 4 + p] << (2 * p));
                Memory.SaveRam[r * rowBytes + ch * 2 + half] = byte;
            }
    AimVramAtStart();
    // Start at the second character of the first row: it and the next two follow.
    SetChannel(0, 0x01, kVramPortLow, 0x400010, 48);
    StartDma(0x01);
    std::vector<uint8_t> expected;
    for (int ch = 1; ch < across; ++ch) {
        const std::vector<uint8_t> one = PlanarCharacter(pixels[ch], 2);
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(VramBytes(0, 48), expected);
}

TEST_F(Dma, CharacterConversionNearTheSaveRamEndWrapsInsideIt) {
    Settings.HasSa1 = 1;
    SA1.ConversionState = 1;
    Memory.RegisterMemory[0x2231] = 0x00 | (7 << 2);  // 8 bits a pixel, 128 characters across
    // Bank $4F shows the upper 64 KB of the save RAM.
    for (int k = 0; k < 16; ++k) Memory.BlockReadMap[0x4F0 + k] = QrxMapEntryFor(Memory.SaveRam + 0x10000, 0);
    AimVramAtStart();
    // $FFC0 is the last character of the character row that starts at $E000;
    // the next character row would begin past the save RAM's end and is read
    // from its start instead.
    SetChannel(0, 0x01, kVramPortLow, 0x4FFFC0, 0x0000);
    StartDma(0x01);
    const uint32_t rowBytes = 8 * 128;
    auto character = [&](uint32_t start) {
        uint8_t pixels[8][8];
        for (uint32_t r = 0; r < 8; ++r)
            for (uint32_t x = 0; x < 8; ++x) pixels[r][x] = Memory.SaveRam[(start + r * rowBytes + x) % kSaveRamSize];
        return PlanarCharacter(pixels, 8);
    };
    EXPECT_EQ(VramBytes(0, 64), character(0x1E000 + 127 * 8));
    EXPECT_EQ(VramBytes(64, 64), character(0x20000));
}

// ---------------------------------------------------------------------------
// Trace line
// ---------------------------------------------------------------------------

TEST_F(Dma, TraceLineDescribesTheTransfer) {
    Settings.DmaTraceOn = 1;
    AimVramAtStart();
    SetChannel(0, 0x01, kVramPortLow, 0x7E1000, 0x0000);
    StartDma(0x01);
    const auto messages = QrxHostTakeMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].type, 0);
    EXPECT_EQ(messages[0].number, 11);
    EXPECT_EQ(messages[0].text, "DMA[0]: write Mode: 1 0x7E1000->0x2118 Bytes: 0 (inc) V-Line:0 VRAM: 0000 (1,0) word");
}

// ---------------------------------------------------------------------------
// H-DMA
// ---------------------------------------------------------------------------

// One line's register writes, seen through the scroll registers as above.
using LineView = std::vector<uint16_t>;

class Hdma : public Dma {
protected:
    // Puts bytes into work RAM bank $7E at offset.
    static void Put(uint16_t offset, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) Memory.WorkRam[offset++] = b;
    }

    static void Aim(int c, uint8_t control, uint8_t port, uint32_t table, uint8_t dataBank = 0x7E) {
        SetChannel(c, control, port, table, 0);
        WriteCpu(QrxDmaPort(c, DMA_DASB), dataBank);
    }

    static void StartFrame(uint8_t channels) {
        Memory.RegisterMemory[CPU_HDMAEN] = channels;
        QrxStartHDMA();
    }

    // Runs n lines; returns what each line wrote to BG1 H/V and BG2 H/V.
    static std::vector<LineView> RunLines(int n) {
        std::vector<LineView> lines;
        for (int i = 0; i < n; ++i) {
            for (auto& layer : PPU.Layers) layer.ScrollX = layer.ScrollY = 0;
            IPPU.ActiveHdmaMask = QrxDoHDMA(IPPU.ActiveHdmaMask);
            lines.push_back(
                {PPU.Layers[0].ScrollX, PPU.Layers[0].ScrollY, PPU.Layers[1].ScrollX, PPU.Layers[1].ScrollY});
        }
        return lines;
    }
};

const LineView kWait{0, 0, 0, 0};
LineView Mode0(uint8_t a) { return {One(a), 0, 0, 0}; }
LineView Mode1(uint8_t a, uint8_t b) { return {One(a), One(b), 0, 0}; }

TEST_F(Hdma, LineByteZeroEndsTheChannelAtOnce) {
    Put(0x2000, {0x00, 0x11});
    Aim(0, 0x00, kScrollPort, 0x7E2000);
    StartFrame(0x01);
    EXPECT_EQ(RunLines(1), std::vector<LineView>{kWait});
    EXPECT_EQ(IPPU.ActiveHdmaMask, 0);
}

TEST_F(Hdma, OnceRepeatAndLongEntries) {
    // $03: first of three lines; $83: all three; $80: once, then 127 waits.
    Put(0x2000, {0x03, 0xA1, 0x83, 0xB1, 0xB2, 0xB3, 0x80, 0xC1, 0x01, 0xD1, 0x00});
    Aim(0, 0x00, kScrollPort, 0x7E2000);
    StartFrame(0x01);
    std::vector<LineView> expected{Mode0(0xA1), kWait, kWait, Mode0(0xB1), Mode0(0xB2), Mode0(0xB3), Mode0(0xC1)};
    for (int i = 0; i < 127; ++i) expected.push_back(kWait);
    expected.push_back(Mode0(0xD1));
    expected.push_back(kWait);
    EXPECT_EQ(RunLines(static_cast<int>(expected.size())), expected);
    EXPECT_EQ(IPPU.ActiveHdmaMask, 0);
}

class HdmaTwoRegisterModes : public Hdma, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(HdmaTwoRegisterModes, DirectTableWalksEntries) {
    Put(0x2000, {0x01, 0xAA, 0xBB, 0x02, 0xCC, 0xDD, 0x00});
    Aim(0, GetParam(), kScrollPort, 0x7E2000);
    StartFrame(0x01);
    EXPECT_EQ(RunLines(4), (std::vector<LineView>{Mode1(0xAA, 0xBB), Mode1(0xCC, 0xDD), kWait, kWait}));
    EXPECT_EQ(IPPU.ActiveHdmaMask, 0);
    EXPECT_EQ(DMA[0].TableOffset, 0x2006);
}

INSTANTIATE_TEST_SUITE_P(Modes, HdmaTwoRegisterModes, ::testing::Values(1, 5));

TEST_F(Hdma, FourRegisterModes) {
    // Mode 3: +0, +0, +1, +1; mode 4: +0, +1, +2, +3.
    Put(0x2000, {0x81, 0x11, 0x12, 0x13, 0x14, 0x00});
    Put(0x2100, {0x81, 0x21, 0x22, 0x23, 0x24, 0x00});
    Aim(0, 0x03, kScrollPort, 0x7E2000);
    StartFrame(0x01);
    EXPECT_EQ(RunLines(1), (std::vector<LineView>{{Two(0x11, 0x12), Two(0x13, 0x14), 0, 0}}));
    Aim(0, 0x04, kScrollPort, 0x7E2100);
    StartFrame(0x01);
    EXPECT_EQ(RunLines(1), (std::vector<LineView>{{One(0x21), One(0x22), One(0x23), One(0x24)}}));
}

TEST_F(Hdma, IndirectTableReadsDataFromTheDataBank) {
    // Entries of three bytes; the data lies in bank $7F.
    Put(0x2000, {0x82, 0x00, 0x30, 0x01, 0x10, 0x30, 0x00});
    Memory.WorkRam[0x13000] = 0x51;
    Memory.WorkRam[0x13001] = 0x52;
    Memory.WorkRam[0x13010] = 0x61;
    Aim(0, 0x40, kScrollPort, 0x7E2000, 0x7F);
    StartFrame(0x01);
    EXPECT_EQ(RunLines(4), (std::vector<LineView>{Mode0(0x51), Mode0(0x52), Mode0(0x61), kWait}));
    EXPECT_EQ(DMA[0].DataBank, 0x7F);
    // The ended channel's data address (entry pointer plus bytes moved) is in its registers.
    EXPECT_EQ(QrxGetCPU(QrxDmaPort(0, DMA_DASL)), 0x11);
    EXPECT_EQ(QrxGetCPU(QrxDmaPort(0, DMA_DASH)), 0x30);
}

TEST_F(Hdma, VramLowPortEndsButHighPortRuns) {
    Put(0x2000, {0x81, 0x77, 0x00});
    AimVramAtStart();
    Aim(0, 0x00, kVramPortLow, 0x7E2000);
    Aim(1, 0x00, kVramPortHigh, 0x7E2000);
    StartFrame(0x03);
    RunLines(1);
    EXPECT_EQ(Memory.VideoRam[0], 0);
    EXPECT_EQ(Memory.VideoRam[1], 0x77);
}

TEST_F(Hdma, ChannelsRunInOrderWithinALine) {
    // Both aim at the work-RAM port: channel 0's byte lands first.
    Put(0x2000, {0x81, 'a', 0x00});
    Put(0x2010, {0x81, 'b', 0x00});
    QrxSetPPU(0x00, PPU_WMADDL);
    QrxSetPPU(0x40, PPU_WMADDM);
    QrxSetPPU(0x00, PPU_WMADDH);
    Aim(1, 0x00, kWramPort, 0x7E2010);
    Aim(0, 0x00, kWramPort, 0x7E2000);
    StartFrame(0x03);
    RunLines(1);
    EXPECT_EQ(Memory.WorkRam[0x4000], 'a');
    EXPECT_EQ(Memory.WorkRam[0x4001], 'b');
}

TEST_F(Hdma, EnablingMidFrameContinuesWhereTheChannelStood) {
    Put(0x2000, {0x83, 0x31, 0x32, 0x33, 0x81, 0x41, 0x00});
    Aim(0, 0x00, kScrollPort, 0x7E2000);
    StartFrame(0x01);
    EXPECT_EQ(RunLines(1), std::vector<LineView>{Mode0(0x31)});
    WriteCpu(CPU_HDMAEN, 0x00);
    EXPECT_EQ(RunLines(1), std::vector<LineView>{kWait});
    WriteCpu(CPU_HDMAEN, 0x01);
    EXPECT_EQ(RunLines(3), (std::vector<LineView>{Mode0(0x32), Mode0(0x33), Mode0(0x41)}));
}

TEST_F(Hdma, OffSettingKeepsEveryChannelIdle) {
    Settings.HdmaOff = 1;
    Put(0x2000, {0x81, 0x55, 0x00});
    Aim(0, 0x00, kScrollPort, 0x7E2000);
    StartFrame(0x01);
    EXPECT_EQ(IPPU.ActiveHdmaMask, 0);
}

TEST_F(Hdma, ModeLeftByResetMovesNothingAndCostsNothing) {
    Put(0x2000, {0x82, 0x55, 0x66, 0x00});
    DMA[0].MemBank = 0x7E;
    DMA[0].MemOffset = 0x2000;
    DMA[0].PortReg = kScrollPort;
    ASSERT_EQ(DMA[0].XferMode, 0xFF);
    StartFrame(0x01);
    EXPECT_EQ(RunLines(1), std::vector<LineView>{kWait});
    const int32_t clock = CPU.LineClock;  // the second line reads no table byte
    EXPECT_EQ(RunLines(1), std::vector<LineView>{kWait});
    EXPECT_EQ(CPU.LineClock, clock);
    EXPECT_EQ(DMA[0].TableOffset, 0x2001);
}

TEST_F(Hdma, CostsEightCyclesABytePlusTheTableReads) {
    Put(0x2000, {0x81, 0x01, 0x02, 0x03, 0x04, 0x00});
    Aim(0, 0x04, kScrollPort, 0x7E2000);
    StartFrame(0x01);
    const int32_t clock = CPU.LineClock;
    RunLines(1);
    // 32 cycles for four bytes, and the line byte read from work RAM.
    EXPECT_EQ(CPU.LineClock - clock, 32 + Memory.BlockCycles[0x7E2]);
}

// The data cursor never leaves the buffer it was set in: where the data runs
// over the end of a buffer, the next bytes come from what the CPU reads there.
struct CursorCase {
    const char* name;
    std::function<void()> setup;
    uint8_t control;  // $43x0
    uint32_t table;   // where the table is built (bank $7E)
    uint32_t data;    // data address (indirect) or table address (direct)
    int lines;
};

void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.name; }

class HdmaCursor : public Hdma, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(HdmaCursor, DataPastTheBufferEndComesFromTheNextBlock) {
    const CursorCase& c = GetParam();
    if (c.setup) c.setup();
    const bool indirect = c.control & 0x40;
    const int bytesPerLine = (c.control & 7) == 4 ? 4 : 1;
    std::vector<uint8_t> expected;
    if (indirect) {
        Put(static_cast<uint16_t>(c.table), {static_cast<uint8_t>(0x80 | c.lines), static_cast<uint8_t>(c.data),
                                             static_cast<uint8_t>(c.data >> 8), 0x00});
        expected = CpuReads(static_cast<uint8_t>(c.data >> 16), static_cast<uint16_t>(c.data), 1,
                            static_cast<uint32_t>(c.lines * bytesPerLine));
    } else {
        // Direct table at the end of work RAM bank $7F: the line byte, then data
        // that runs over the bank's end into its start.
        QrxSetByte(static_cast<uint8_t>(0x80 | c.lines), c.data);
        expected = CpuReads(static_cast<uint8_t>(c.data >> 16), static_cast<uint16_t>(c.data + 1), 1,
                            static_cast<uint32_t>(c.lines * bytesPerLine));
    }
    Aim(0, c.control, kScrollPort, indirect ? c.table : c.data, static_cast<uint8_t>(c.data >> 16));
    StartFrame(0x01);
    const std::vector<LineView> lines = RunLines(c.lines);
    std::vector<uint8_t> seen;
    for (const LineView& v : lines)
        for (int k = 0; k < bytesPerLine; ++k) seen.push_back(static_cast<uint8_t>(v[k] >> 8));
    EXPECT_EQ(seen, expected);
}

INSTANTIATE_TEST_SUITE_P(Buffers, HdmaCursor,
                         ::testing::Values(CursorCase{"DirectTableOverWorkRamEnd", nullptr, 0x00, 0, 0x7FFFFC, 6},
                                           CursorCase{"IndirectOverSaveRamSize", nullptr, 0x44, 0x7E2000, 0x7007FE, 2},
                                           CursorCase{"IndirectBwRamWindowIntoRom",
                                                      [] {
                                                          Memory.BwRam = Memory.SaveRam + kSaveRamSize - 0x2000;
                                                          MapBlocks(0x00, {6, 7}, BLOCK_BWRAM);
                                                      },
                                                      0x44, 0x7E2000, 0x007FF8, 4}),
                         [](const ::testing::TestParamInfo<CursorCase>& info) { return std::string(info.param.name); });

TEST_F(Hdma, DataWithoutDirectBufferStopsTheChannel) {
    Put(0x2000, {0x81, 0x00, 0x21, 0x00});  // data in the picture ports
    Aim(0, 0x40, kScrollPort, 0x7E2000, 0x00);
    MapBlocks(0x00, {2}, BLOCK_NONE);
    StartFrame(0x01);
    EXPECT_EQ(RunLines(1), std::vector<LineView>{kWait});
    EXPECT_EQ(IPPU.ActiveHdmaMask, 0);
}

TEST_F(Hdma, TraceLineAtEntryStart) {
    Settings.HdmaTraceOn = 1;
    Put(0x2000, {0x82, 0x55, 0x00});
    Aim(0, 0x00, kScrollPort, 0x7E2000);
    StartFrame(0x01);
    RunLines(2);
    const auto messages = QrxHostTakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].number, 12);
    EXPECT_EQ(messages[0].text, "H-DMA[0] (0) 0x7E2001->0x210D abs, Count:   2, Rep: no , V-LINE:   0 7E2001");
}

}  // namespace
