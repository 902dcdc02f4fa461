// Whole-frame tests: our own test programs (tests/roms/frame_*.s) run under
// qrx-run for a number of frames, and their results are read from the memory
// dumps. Each expectation follows from what the program does and the console's
// rules (interrupt timing, line counts, arithmetic, controller reads, DMA and
// H-DMA), computed here independently of the emulator.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Dumps {
    Bytes wram, vram, cgram, oam;
};

// Runs a test program under qrx-run and reads back the dumps.
::testing::AssertionResult RunProgram(const std::string& rom, const std::vector<std::string>& options, Dumps& out,
                                      std::string* log = nullptr) {
    const std::string dir = qrxtest::ScratchDir("frame_" + rom);
    std::vector<std::string> args = options;
    const std::string wram = dir + "/wram", vram = dir + "/vram", cgram = dir + "/cgram", oam = dir + "/oam";
    for (const std::string& a :
         {std::string("--dump-wram"), wram, std::string("--dump-vram"), vram, std::string("--dump-cgram"), cgram,
          std::string("--dump-oam"), oam, qrxtest::RomPath(rom)})
        args.push_back(a);
    std::string err;
    const int status = qrxtest::RunQrx(args, &err);
    if (log) *log = err;
    if (status != 0) return ::testing::AssertionFailure() << "qrx-run exited with " << status << ": " << err;
    if (!qrxtest::ReadFile(wram, out.wram) || !qrxtest::ReadFile(vram, out.vram) ||
        !qrxtest::ReadFile(cgram, out.cgram) || !qrxtest::ReadFile(oam, out.oam))
        return ::testing::AssertionFailure() << "a dump is missing";
    if (out.wram.size() != 0x20000 || out.vram.size() != 0x10000 || out.cgram.size() != 512 || out.oam.size() != 544)
        return ::testing::AssertionFailure() << "a dump has the wrong size";
    return ::testing::AssertionSuccess();
}

uint16_t Word(const Bytes& b, uint32_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// 64-bit FNV-1a.
uint64_t Hash(const Bytes& b) {
    uint64_t h = 14695981039346656037ull;
    for (uint8_t x : b) h = (h ^ x) * 1099511628211ull;
    return h;
}

// Compares a dump with its expected image by hash; names the first difference.
::testing::AssertionResult SameDump(const Bytes& seen, const Bytes& expected) {
    if (seen.size() == expected.size() && Hash(seen) == Hash(expected)) return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < seen.size() && i < expected.size() && seen[i] == expected[i]) ++i;
    char text[96];
    std::snprintf(text, sizeof text, "hash differs; first difference at $%04zX: %02X instead of %02X", i,
                  i < seen.size() ? seen[i] : 0, i < expected.size() ? expected[i] : 0);
    return ::testing::AssertionFailure() << text;
}

// ---------------------------------------------------------------------------
// Interrupts and lines
// ---------------------------------------------------------------------------

TEST(FrameInterrupts, SixtyFramesGiveSixtyNmisAndSixtyVTimerIrqs) {
    Dumps d;
    ASSERT_TRUE(RunProgram("frame_irq", {"--frames", "60", "--no-draw"}, d));
    EXPECT_EQ(Word(d.wram, 0x300), 60);     // one NMI a frame
    EXPECT_EQ(Word(d.wram, 0x302), 60);     // V timer alone: one IRQ a frame, at line 100
    EXPECT_EQ(Word(d.wram, 0x304), 100);    // the V counter latched in the IRQ
    EXPECT_EQ(d.wram[0x306] & 0x80, 0x80);  // $4211: the timer IRQ was pending
    EXPECT_EQ(d.wram[0x307] & 0x80, 0x80);  // $4210: the NMI flag in V-blank
}

struct LinesCase {
    const char* name;
    std::vector<std::string> options;
    uint16_t lines;
};

class FrameLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(FrameLines, HTimerIrqsBetweenNmisCountTheLines) {
    Dumps d;
    std::vector<std::string> options = GetParam().options;
    for (const char* a : {"--frames", "20", "--no-draw"}) options.push_back(a);
    ASSERT_TRUE(RunProgram("frame_lines", options, d));
    ASSERT_EQ(Word(d.wram, 0x300), 20);
    // Frames 4-19 filled all 16 slots; every one is a whole frame.
    for (uint32_t slot = 0; slot < 16; ++slot)
        EXPECT_EQ(Word(d.wram, 0x310 + 2 * slot), GetParam().lines) << "slot " << slot;
}

INSTANTIATE_TEST_SUITE_P(TvStandards, FrameLines,
                         ::testing::Values(LinesCase{"Ntsc", {}, 263}, LinesCase{"Pal", {"-pal"}, 313}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameTimers, HIrqPositionCounterLatchAndBlankFlags) {
    Dumps d;
    ASSERT_TRUE(RunProgram("frame_hv", {"--frames", "60", "--no-draw"}, d));
    const Bytes& w = d.wram;
    EXPECT_EQ(Word(w, 0x300), 60);
    EXPECT_EQ(Word(w, 0x302), 60);  // both timers: one IRQ a frame
    // Entry: line 50, not before dot 100, and before H-blank (the entry and
    // the first latch take well under 156 dots).
    EXPECT_EQ(Word(w, 0x306), 50);
    EXPECT_GE(Word(w, 0x304), 100);
    EXPECT_LT(Word(w, 0x304), 256);
    EXPECT_EQ(w[0x308] & 0xC0, 0x00);  // neither V-blank nor H-blank yet
    // Latched once $4212 showed H-blank: still line 50, dot 256 or later.
    EXPECT_EQ(w[0x30E] & 0xC0, 0x40);
    EXPECT_EQ(Word(w, 0x30C), 50);
    EXPECT_GE(Word(w, 0x30A), 256);
    EXPECT_LT(Word(w, 0x30A), 342);
    // Latched once H-blank had ended: the next line, before its H-blank.
    EXPECT_EQ(Word(w, 0x312), 51);
    EXPECT_LT(Word(w, 0x310), 256);
    // In the NMI: V-blank and the automatic joypad read under way.
    EXPECT_EQ(w[0x314] & 0x81, 0x81);
    EXPECT_EQ(w[0x316] & 0x80, 0x80);  // $4211 before the acknowledgement
}

// ---------------------------------------------------------------------------
// Multiplier and divider
// ---------------------------------------------------------------------------

TEST(FrameArithmetic, ProductsQuotientsAndRemainders) {
    Dumps d;
    ASSERT_TRUE(RunProgram("frame_math", {"--frames", "5", "--no-draw"}, d));
    ASSERT_EQ(d.wram[0x4FF], 0xA5) << "the program did not finish";
    // The cases of the program's tables.
    const uint8_t mul[][2] = {{0x00, 0x00}, {0x01, 0x01}, {0xFF, 0xFF}, {0x12, 0x34},
                              {0x80, 0x02}, {0xFF, 0x01}, {0x0F, 0xF0}, {0xAA, 0x55}};
    for (size_t i = 0; i < std::size(mul); ++i)
        EXPECT_EQ(Word(d.wram, 0x400 + 2 * i), mul[i][0] * mul[i][1]) << "multiply case " << i;
    const struct {
        uint16_t dividend;
        uint8_t divisor;
    } div[] = {{0x1234, 0x00}, {0xFFFF, 0x01}, {0x1234, 0x10}, {0x0007, 0x03},
               {0x0000, 0x05}, {0xFFFF, 0xFF}, {0x8000, 0x80}, {0x0000, 0x00}};
    for (size_t i = 0; i < std::size(div); ++i) {
        // A divisor of 0 gives the quotient $FFFF and the dividend as remainder.
        const uint16_t q = div[i].divisor ? div[i].dividend / div[i].divisor : 0xFFFF;
        const uint16_t r = div[i].divisor ? div[i].dividend % div[i].divisor : div[i].dividend;
        EXPECT_EQ(Word(d.wram, 0x440 + 4 * i), q) << "divide case " << i;
        EXPECT_EQ(Word(d.wram, 0x442 + 4 * i), r) << "divide case " << i;
    }
}

// ---------------------------------------------------------------------------
// Controllers
// ---------------------------------------------------------------------------

// Button bits of a joypad word.
enum : uint16_t {
    kB = 0x8000,
    kY = 0x4000,
    kSelect = 0x2000,
    kStart = 0x1000,
    kUp = 0x0800,
    kDown = 0x0400,
    kLeft = 0x0200,
    kRight = 0x0100,
    kA = 0x0080,
    kX = 0x0040,
    kL = 0x0020,
    kR = 0x0010,
};

TEST(FrameControllers, AutomaticReadFollowsTheButtonScriptAndSerialOrder) {
    const std::string script = "5:A+Start,10:B+Up+R,20:-,30:Y+X+L+Select+Down+Left+Right";
    // The word the console sees in a frame; Left wins over Right.
    auto held = [](uint32_t frame) -> uint16_t {
        if (frame >= 30) return kY | kX | kL | kSelect | kDown | kLeft;
        if (frame >= 20) return 0;
        if (frame >= 10) return kB | kUp | kR;
        if (frame >= 5) return kA | kStart;
        return 0;
    };
    Dumps d;
    ASSERT_TRUE(RunProgram("frame_pad", {"--frames", "40", "--no-draw", "--pad1", script}, d));
    ASSERT_EQ(Word(d.wram, 0x300), 40);
    for (uint32_t f = 0; f < 40; ++f) EXPECT_EQ(Word(d.wram, 0x400 + 2 * f), held(f)) << "frame " << f;
    // $4218-$421F after the last read: pad 1, then pads 2-4 with nothing held.
    const uint16_t last = held(39);
    EXPECT_EQ(Word(d.wram, 0x310), last);
    EXPECT_EQ(Word(d.wram, 0x312), 0);
    EXPECT_EQ(Word(d.wram, 0x314), 0);
    EXPECT_EQ(Word(d.wram, 0x316), 0);
    // Serial reads after a strobe: B first, down to the four zero bits, then
    // the connected bit.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(d.wram[0x320 + i], (last >> (15 - i)) & 1) << "serial bit " << i;
    EXPECT_EQ(d.wram[0x330], 1) << "the 17th read gives the connected bit";
}

// ---------------------------------------------------------------------------
// General DMA and H-DMA
// ---------------------------------------------------------------------------

TEST(FrameDma, VideoPaletteSpriteAndWorkRamDumps) {
    Dumps d;
    ASSERT_TRUE(RunProgram("frame_dma", {"--frames", "3", "--no-draw"}, d));
    ASSERT_EQ(d.wram[0x4FF], 0xA5) << "the program did not finish";
    // Video RAM: the word table at word $1000, the $5A fill at word $2000,
    // high bytes only at word $3000; the rest stays as reset left it.
    Bytes vram(0x10000, 0);
    for (uint32_t i = 0; i < 2048; ++i) vram[0x2000 + i] = static_cast<uint8_t>(i * 7 + 3);
    for (uint32_t i = 0; i < 256; ++i) vram[0x4000 + i] = 0x5A;
    for (uint32_t i = 0; i < 64; ++i) vram[0x6000 + 2 * i + 1] = static_cast<uint8_t>(i * 3 + 1);
    EXPECT_TRUE(SameDump(d.vram, vram)) << "video RAM";
    // Palette: colour words; the high byte keeps 7 bits.
    Bytes cgram(512);
    for (uint32_t i = 0; i < 512; ++i) cgram[i] = static_cast<uint8_t>((i * 13 + 5) & (i & 1 ? 0x7F : 0xFF));
    EXPECT_TRUE(SameDump(d.cgram, cgram)) << "palette";
    Bytes oam(544);
    for (uint32_t i = 0; i < 544; ++i) oam[i] = static_cast<uint8_t>(i * 29 + 11);
    EXPECT_TRUE(SameDump(d.oam, oam)) << "sprite table";
    // Work RAM: the table reversed by the stepping-down source, the same bytes
    // read back through the port, and the last channel's registers.
    Bytes reversed(64);
    for (uint32_t i = 0; i < 64; ++i) reversed[63 - i] = static_cast<uint8_t>(i ^ 0xC3);
    EXPECT_TRUE(SameDump(Bytes(d.wram.begin() + 0x800, d.wram.begin() + 0x840), reversed));
    EXPECT_TRUE(SameDump(Bytes(d.wram.begin() + 0x900, d.wram.begin() + 0x940), reversed));
    EXPECT_EQ(Word(d.wram, 0xA00), 0x0940);  // $4302/$4303: final address
    EXPECT_EQ(Word(d.wram, 0xA02), 0x0000);  // $4305/$4306: count used up
}

TEST(FrameHdma, TablesWriteTheWorkRamPortLineByLine) {
    Dumps d;
    ASSERT_TRUE(RunProgram("frame_hdma", {"--frames", "10", "--no-draw"}, d));
    EXPECT_EQ(Word(d.wram, 0x300), 10);
    // Line 0: channel 0 'a', channel 1 (indirect) "PQ", channel 2 "xy",
    // channel 3 'k'; line 1: channel 2 "zw" (repeat; the others wait);
    // line 2: channel 1's next entry "RS", channel 2 "uv"; lines 3-5: channel
    // 0's repeat entry 'b', 'c' and its last entry 'd'; line 128: channel 3's
    // second entry after its 128-line first one.
    const std::string order = "aPQxykzwRSuvbcd!";
    Bytes expected(order.begin(), order.end());
    expected.resize(0x100, 0);
    EXPECT_TRUE(SameDump(Bytes(d.wram.begin() + 0x1000, d.wram.begin() + 0x1100), expected));
}

// ---------------------------------------------------------------------------
// Determinism and speed
// ---------------------------------------------------------------------------

TEST(FrameRuns, TwoRunsGiveTheSameMemory) {
    Dumps first, second;
    ASSERT_TRUE(RunProgram("frame_bench", {"--frames", "90"}, first));
    ASSERT_TRUE(RunProgram("frame_bench", {"--frames", "90"}, second));
    EXPECT_EQ(Word(first.wram, 0x300), 90);
    EXPECT_TRUE(SameDump(second.wram, first.wram)) << "work RAM";
    EXPECT_TRUE(SameDump(second.vram, first.vram)) << "video RAM";
    EXPECT_TRUE(SameDump(second.cgram, first.cgram)) << "palette";
}

TEST(FrameRuns, BenchmarkReportsFramesPerSecond) {
    const std::string dir = qrxtest::ScratchDir("frame_bench_speed");
    const std::string output = dir + "/stdout", wram = dir + "/wram";
    // The speed line goes to standard output, kept apart from the messages.
    std::string messages;
    ASSERT_EQ(qrxtest::RunQrx(
                  {"--bench", "--no-draw", "--frames", "600", "--dump-wram", wram, qrxtest::RomPath("frame_bench")},
                  &messages, output),
              0)
        << messages;
    Bytes text, memory;
    ASSERT_TRUE(qrxtest::ReadFile(output, text));
    ASSERT_TRUE(qrxtest::ReadFile(wram, memory));
    const std::string log(text.begin(), text.end());
    const size_t at = log.find("frames=");
    ASSERT_NE(at, std::string::npos) << log;
    qrxtest::BenchLine line;
    ASSERT_TRUE(qrxtest::ParseBenchLine(log.substr(at), line)) << log;
    EXPECT_EQ(line.frames, 600);
    EXPECT_GT(line.fps, 0.0);
    RecordProperty("fps", line.text.substr(line.text.find("fps=") + 4));
    std::printf("frame_bench: %s\n", line.text.c_str());
    // The program itself ran: every frame's NMI and its busy main loop.
    EXPECT_EQ(Word(memory, 0x300), 600);
    EXPECT_GT(Word(memory, 0x302), 0);
}

}  // namespace
