// The DSP-1: the byte protocol of its data and status ports (command bytes,
// parameter and result words, refusal, cancelling, the repeating raster
// command) and the command bodies, every case driven through the ports as a
// game drives them, plus a test program run end to end by qrx-run.
//
// Expected values are the chip's worked values or derived by hand from the
// command formulas (sine tables of 256 steps built with 3.1418 for pi, angles
// of 65536 steps a turn with the 6.2832 factor), with inputs away from the
// truncation edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dsp1.h"
#include "testutil.h"

namespace {

using Words = std::vector<int>;

constexpr uint16_t kData = 0x6000;
constexpr uint16_t kStatus = 0x7000;

void WriteWord(int value) {
    QrxSetDSP(static_cast<uint8_t>(value & 0xFF), kData);
    QrxSetDSP(static_cast<uint8_t>((value >> 8) & 0xFF), kData + 1);
}

int ReadWord() {
    const int low = QrxGetDSP(kData);
    const int high = QrxGetDSP(kData + 1);
    return static_cast<int16_t>(low | high << 8);
}

// One command through the ports: its byte, its parameter words, then `results` words read back.
Words Issue(uint8_t command, const Words& parameters, int results) {
    QrxSetDSP(command, kData);
    for (int p : parameters) WriteWord(p);
    Words out;
    for (int i = 0; i < results; ++i) out.push_back(ReadWord());
    return out;
}

class Dsp1 : public ::testing::Test {
protected:
    void SetUp() override { QrxResetDSP1(); }
};

TEST_F(Dsp1, MultiplyThroughTheBytePorts) {
    QrxSetDSP(0x00, kData);
    for (uint8_t b : {0x00, 0x40, 0x00, 0x40}) QrxSetDSP(b, static_cast<uint16_t>(kData + (b == 0x40)));
    EXPECT_EQ(QrxGetDSP(kData), 0x00);
    EXPECT_EQ(QrxGetDSP(kData + 1), 0x20);
    EXPECT_EQ(QrxGetDSP(kData + 1), 0xFF) << "nothing pending";

    struct Case {
        int a, b, product;
    };
    for (const Case& c : {Case{0x4000, 0x4000, 0x2000}, Case{-0x8000, -0x8000, -0x8000}, Case{-1, 1, 0},
                          Case{0x7FFF, -0x4000, -0x3FFF}, Case{300, 200, 1}}) {
        EXPECT_EQ(Issue(0x00, {c.a, c.b}, 1), Words{c.product}) << c.a << " x " << c.b;
    }
}

TEST_F(Dsp1, RefusedCancelledAndStatus) {
    QrxSetDSP(0x05, kData);  // no such command: the next even byte is a command again
    EXPECT_EQ(Issue(0x00, {0x4000, 0x2000}, 1), Words{0x1000});

    QrxSetDSP(0x00, kData);
    QrxSetDSP(0x7F, kData + 1);  // ignored before the first parameter byte
    QrxSetDSP(0x80, kData + 1);  // cancels
    EXPECT_EQ(Issue(0x28, {3, 4, 12}, 1), Words{13}) << "the next byte was taken as a command";

    for (uint16_t address : {0x7000, 0x7FFF, 0xC000, 0xFFFF}) EXPECT_EQ(QrxGetDSP(address), 0x80) << address;
    QrxSetDSP(0x00, kStatus);  // status writes do nothing
    EXPECT_EQ(QrxGetDSP(kData), 0xFF);
}

TEST_F(Dsp1, ScalarArithmetic) {
    struct Case {
        const char* name;
        uint8_t command;
        Words parameters;
        Words results;
    };
    const Case cases[] = {
        {"radius", 0x08, {100, 0, 0}, {20000, 0}},
        {"radius wraps in 32 bits", 0x08, {32767, 32767, 32767}, {6, 32762}},
        {"range truncates toward zero", 0x18, {0, 0, 0, 1}, {0}},
        {"range", 0x18, {1000, 0, 0, 0}, {30}},
        {"negative range", 0x18, {0, 0, 0, 1000}, {-30}},
        {"distance", 0x28, {3, 4, 12}, {13}},
        {"distance of the largest vector", 0x28, {-32768, -32768, -32768}, {-8781}},  // 56755 in 16 bits
        {"inverse of one half", 0x10, {0x4000, 0}, {16384, 2}},
        {"inverse of one quarter", 0x10, {0x2000, 0}, {16384, 3}},
        {"inverse of minus one half", 0x10, {-0x4000, 0}, {-16384, 2}},
        {"inverse of one half x 2^4", 0x10, {0x4000, 4}, {16384, -2}},
        {"inverse of zero", 0x10, {0, 0}, {0x7FFF, 0x002F}},
        {"inverse of an underflowing value", 0x10, {0x4000, -30000}, {0x7FFF, 0x002F}},
        {"target", 0x0E, {123, 456}, {0, 0}},
        {"scalar answers 0", 0x0B, {100, 200, 300}, {0}},
        {"rotation by zero angles", 0x1C, {0, 0, 0, 1000, -1000, 5}, {1000, -1000, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Issue(c.command, c.parameters, static_cast<int>(c.results.size())), c.results);
    }
}

TEST_F(Dsp1, TriangleAndRotateUseTheChipsTables) {
    EXPECT_EQ(Issue(0x04, {0x4000, 0x7FFF}, 2), (Words{32766, -2})) << "Sin[64] = 65535, Cos[64] = -6";
    const Words leg = Issue(0x04, {0x2000, 10000}, 2);
    EXPECT_NEAR(leg[0], 7071, 2);
    EXPECT_NEAR(leg[1], 7071, 2);
    const Words negative = Issue(0x04, {-0x4000, 0x7FFF}, 2);  // index 192: Sin = -65535
    EXPECT_EQ(negative[0], -32766);

    const int points[][2] = {{16000, -16000}, {-12345, 321}, {1, 2}, {-16000, 16000}, {5000, 7000}};
    for (const auto& pt : points) {
        EXPECT_EQ(Issue(0x0C, {0, pt[0], pt[1]}, 2), (Words{pt[0], pt[1]})) << "by 0";
        const Words quarter = Issue(0x0C, {0x4000, pt[0], pt[1]}, 2);
        EXPECT_NEAR(quarter[0], pt[1], 2) << pt[0] << "," << pt[1];
        EXPECT_NEAR(quarter[1], -pt[0], 2) << pt[0] << "," << pt[1];
    }
}

TEST_F(Dsp1, AttitudeThenObjectiveAndSubjective) {
    // A pending result survives the attitude command, which answers nothing.
    QrxSetDSP(0x00, kData);
    WriteWord(0x4000);
    WriteWord(0x4000);
    Issue(0x01, {0, 0, 0, 0}, 0);
    EXPECT_EQ(ReadWord(), 0x2000);
    EXPECT_EQ(QrxGetDSP(kData), 0xFF);

    EXPECT_EQ(Issue(0x0D, {100, 200, 300}, 3), (Words{50, 100, 150}));
    EXPECT_EQ(Issue(0x03, {50, 100, 150}, 3), (Words{100, 200, 300}));

    // The second matrix turned an eighth of a turn about Z: the objective is the
    // row vector times Z(a), halved; the first matrix stays as it was.
    Issue(0x11, {0, 0x2000, 0, 0}, 0);
    const double a = 0x2000 * 6.2832 / 65536;
    const Words turned = Issue(0x1D, {100, 200, 300}, 3);
    EXPECT_EQ(turned, (Words{static_cast<int>(0.5 * (100 * std::cos(a) - 200 * std::sin(a))),
                             static_cast<int>(0.5 * (100 * std::sin(a) + 200 * std::cos(a))), 150}));
    EXPECT_EQ(turned, (Words{-35, 106, 150}));
    EXPECT_EQ(Issue(0x0D, {100, 200, 300}, 3), (Words{50, 100, 150}));
}

TEST_F(Dsp1, ProjectionAndProject) {
    EXPECT_EQ(Issue(0x02, {0, 0, 0, 0x2200, 300, 0, 0}, 4)[1], -307);
    const int fx = 1000, fy = -500, lfe = 1000, les = 300;
    EXPECT_EQ(Issue(0x02, {fx, fy, 0, lfe, les, 0, 0}, 4), (Words{0, -78, fx, fy}));
    EXPECT_EQ(Issue(0x06, {fx, fy, 100}, 3), (Words{0, 0, 300 * 256 / 900})) << "in front of the viewer";
    EXPECT_EQ(Issue(0x06, {fx, fy, 2000}, 3), (Words{0, 224, 0})) << "behind the viewer";
}

// Looking down an eighth of a turn (AZS = $2000, AAS = 0) from the origin, the
// raster of line VS works out as r0 = 256 LFE c / (LES c + VS s) and
// r3 = 256 LFE / (LES c + VS s), with r1 = r2 = 0 (c and s of that angle).
TEST_F(Dsp1, RasterRepeatsLineByLine) {
    const int lfe = 100, les = 300;
    EXPECT_EQ(Issue(0x02, {0, 0, 0, lfe, les, 0, 0x2000}, 4), (Words{0, -78, 0, 0}));
    const double a = 0x2000 * 6.2832 / 65536, c = std::cos(a), s = std::sin(a);
    QrxSetDSP(0x0A, kData);
    WriteWord(1);
    for (int vs = 1; vs <= 4; ++vs) {
        const double width = 256.0 * lfe * c / (les * c + vs * s);
        const double step = 256.0 * lfe / (les * c + vs * s);
        ASSERT_GT(width - std::floor(width), 0.02);
        ASSERT_GT(step - std::floor(step), 0.02);
        Words group;
        for (int i = 0; i < 4; ++i) group.push_back(ReadWord());
        EXPECT_EQ(group, (Words{static_cast<int>(width), 0, 0, static_cast<int>(step)})) << "line " << vs;
    }
    // A new command ends the repetition.
    EXPECT_EQ(Issue(0x00, {0x4000, 0x4000}, 1), Words{0x2000});
    EXPECT_EQ(QrxGetDSP(kData), 0xFF);
}

TEST_F(Dsp1, GyrateStaysDefinedNearAQuarterTurn) {
    // Zr 0, Xr an eighth, Yr a sixteenth of a turn, U 1000: by hand
    // Zrr = U cos Yr / cos Xr, Xrr = Xr + U sin Yr, Yrr = Yr - tan Xr x U cos Yr.
    EXPECT_EQ(Issue(0x14, {0, 0x2000, 0x1000, 1000, 0, 0}, 3), (Words{1306, 8574, 3172}));
    // At a quarter turn cos Xr is all but 0: the first result is out of range
    // (any 16-bit value), the others stay as computed.
    const Words quarter = Issue(0x14, {0, 0x4000, 0x1000, 1000, 0, 0}, 3);
    EXPECT_EQ(quarter[1], 16766);
}

// The test program issues multiply, inverse, distance and a status read through
// the cartridge's DSP-1 ports and stores what it reads in work RAM.
TEST(Dsp1Program, CommandsThroughTheCartridgePorts) {
    const std::string dir = qrxtest::ScratchDir("dsp1_prog");
    const std::string wram = dir + "/wram.bin";
    ASSERT_EQ(qrxtest::RunQrx({"--frames", "2", "--dump-wram", wram, qrxtest::RomPath("dsp1_math")}), 0);
    std::vector<uint8_t> dump;
    ASSERT_TRUE(qrxtest::ReadFile(wram, dump));
    ASSERT_GE(dump.size(), 0x220u);
    auto word = [&](size_t at) { return static_cast<int16_t>(dump[at] | dump[at + 1] << 8); };
    EXPECT_EQ(word(0x200), 0x2000) << "multiply";
    EXPECT_EQ(word(0x202), 16384) << "inverse mantissa";
    EXPECT_EQ(word(0x204), 2) << "inverse exponent";
    EXPECT_EQ(word(0x206), 13) << "distance";
    EXPECT_EQ(dump[0x208], 0x80) << "status";
    EXPECT_EQ(dump[0x209], 0xFF) << "nothing pending";
    EXPECT_EQ(word(0x20A), 32766) << "triangle";
    EXPECT_EQ(word(0x20C), -2);
}

}  // namespace
