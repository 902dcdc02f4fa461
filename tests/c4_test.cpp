// The C4: its window $6000-$7FFF and command register $7F4F, the fixed
// answers, the geometry commands (vectors, distance, angle, propulsion,
// velocity, transforms, wire frames, line drawing, the line array) and the
// sprite commands (object list to OAM, scaled and rotated sprites, the
// disintegration, the bit-plane wave), all driven through the port as a game
// drives them, with sprite and line data in a synthetic ROM image; plus a
// test program run end to end by qrx-run.
//
// Expected values are the chip's worked values or derived by hand from the
// command formulas (sine tables of 512 steps scaled by 32768, Q15 products,
// the Lo-ROM rule for ROM addresses), with inputs away from truncation edges.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "c4.h"
#include "console.h"
#include "memmap.h"
#include "quorix.h"
#include "testutil.h"

namespace {

QRX_CONSOLE_ENVIRONMENT();

void Poke(uint32_t address, uint32_t value) { QrxSetC4(static_cast<uint8_t>(value), static_cast<uint16_t>(address)); }
void PokeWord(uint32_t address, int32_t value) {
    Poke(address, static_cast<uint32_t>(value) & 0xFF);
    Poke(address + 1, (static_cast<uint32_t>(value) >> 8) & 0xFF);
}
uint8_t Peek(uint32_t address) { return QrxGetC4(static_cast<uint16_t>(address)); }
int Word(uint32_t address) { return static_cast<int16_t>(Peek(address) | Peek(address + 1) << 8); }
int UWord(uint32_t address) { return Peek(address) | Peek(address + 1) << 8; }

void Command(uint8_t command) { Poke(0x7F4F, command); }
void Member(uint8_t member) {
    Poke(0x7F4D, member);
    Command(0x00);
}

constexpr uint32_t kImageBytes = 0x10000;

class C4 : public ::testing::Test {
protected:
    void SetUp() override {
        Settings.HasC4 = 1;
        Memory.ImageSize = kImageBytes;
        std::memset(Memory.RomImage, 0, kImageBytes);
        QrxInitC4();
    }
    // ROM byte of Lo-ROM address (bank, address).
    static void Rom(uint32_t bank, uint32_t address, std::initializer_list<int> bytes) {
        uint32_t offset = bank * 0x8000 + (address & 0x7FFF);
        for (int b : bytes) Memory.RomImage[offset++ % kImageBytes] = static_cast<uint8_t>(b);
    }
    static void RomBE(uint32_t bank, uint32_t address, std::initializer_list<int> words) {
        for (int w : words) {
            Rom(bank, address, {(w >> 8) & 0xFF, w & 0xFF});
            address += 2;
        }
    }
};

// Pixel (x, y) of the tiles from window offset 0: `columns` tiles a row,
// `rowBytes` bytes a tile row; 4 planes.
int TilePixel(uint32_t x, uint32_t y, uint32_t rowBytes) {
    const uint32_t tile = 0x6000 + (y / 8) * rowBytes + (x / 8) * 32, r = y % 8, bit = 0x80 >> (x % 8);
    return ((Peek(tile + 2 * r) & bit) ? 1 : 0) | ((Peek(tile + 2 * r + 1) & bit) ? 2 : 0) |
           ((Peek(tile + 16 + 2 * r) & bit) ? 4 : 0) | ((Peek(tile + 17 + 2 * r) & bit) ? 8 : 0);
}

TEST_F(C4, ResetClearsAndTheRegisterKeepsTheCommand) {
    for (uint32_t a = 0x6000; a < 0x8000; ++a)
        if (a != 0x7F4F) Poke(a, 0xA5);
    QrxInitC4();
    for (uint32_t a = 0x6000; a < 0x8000; ++a) ASSERT_EQ(Peek(a), 0) << a;

    Command(0x89);
    EXPECT_EQ(Peek(0x7F80), 0x36);
    EXPECT_EQ(Peek(0x7F81), 0x43);
    EXPECT_EQ(Peek(0x7F82), 0x05);
    EXPECT_EQ(Peek(0x7F4F), 0x89);

    Command(0x5C);
    const uint8_t head[8] = {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(Peek(0x6000 + i), head[i]);
    EXPECT_EQ(Peek(0x6014), 0x80);
    EXPECT_EQ(Peek(0x602E), 0xFE);
    EXPECT_EQ(Peek(0x6030), 0x00) << "48 bytes only";

    Poke(0x7F80, 0x11);
    Command(0x77);  // no such command: only the byte is stored
    EXPECT_EQ(Peek(0x7F4F), 0x77);
    EXPECT_EQ(Peek(0x7F80), 0x11);
}

TEST_F(C4, WordWriteOfTheRegisterRunsAfterBothBytes) {
    Poke(0x7F4D, 0x00);
    Poke(0x6626, 0);  // first OAM entry 0, no objects: the command hides all
    Poke(0x7F4E, 0x00);
    EXPECT_EQ(Peek(0x6001), 0);
    Poke(0x7F4F, 0x00);
    EXPECT_EQ(Peek(0x6001), 0xE0);
    EXPECT_EQ(Peek(0x61FD), 0xE0);
}

TEST_F(C4, DistanceAndAngle) {
    struct Case {
        int x, y, distance, angle;
    };
    const Case cases[] = {
        {3, 4, 5, 0x4B},  // atan(4/3) = 0.9273 rad = 75.56 steps
        {-32768, 0, -32768, 0x100},
        {0, 0, 0, 0x180},
        {1, 0, 1, 0},
        {-1, 0, 1, 0x100},
        {0, 1, 1, 0x80},
        {0, -5, 5, 0x180},
        {2, 1, 2, 37},    // atan(0.5) = 37.78 steps
        {-2, 1, 2, 219},  // -37 + $100
        {2, -1, 2, 475},  // -37 & $1FF
    };
    for (const Case& c : cases) {
        PokeWord(0x7F80, c.x);
        PokeWord(0x7F83, c.y);
        Command(0x1F);
        EXPECT_EQ(UWord(0x7F86), c.angle) << c.x << "," << c.y;
        Command(0x15);
        EXPECT_EQ(Word(0x7F80), c.distance) << c.x << "," << c.y;
    }
}

TEST_F(C4, DirectionAndPolarVectorLayouts) {
    struct Case {
        int angle, radius, x, y;
    };
    // Each result is a 16-bit value sign-extended to 32 bits; y overwrites x's top byte.
    struct Layout {
        uint8_t command;
        uint32_t xAt, yAt;
        std::vector<Case> cases;
    };
    const Layout layouts[] = {
        // Direction: x = R cos, y = R sin less y >> 6.
        {0x10, 0x7F86, 0x7F89, {{0, 0x4000, 0x3FFF, 0}, {0x80, 0x4000, 0, 0x3F00}, {0x200, -0x4000, -0x4000, 0}}},
        // Polar to rectangular: no reduction.
        {0x13, 0x7F87, 0x7F8A, {{0x80, 0x4000, 0, 0x3FFF}, {0, 0x4000, 0x3FFF, 0}, {0x180, 0x4000, 0, -0x4000}}},
    };
    for (const Layout& l : layouts) {
        for (const Case& c : l.cases) {
            PokeWord(0x7F80, c.angle);
            PokeWord(0x7F83, c.radius);
            Command(l.command);
            SCOPED_TRACE(std::to_string(l.command) + " angle " + std::to_string(c.angle));
            EXPECT_EQ(Word(l.xAt), c.x);
            EXPECT_EQ(Peek(l.xAt + 2), c.x < 0 ? 0xFF : 0);
            EXPECT_EQ(Word(l.yAt), c.y);
            EXPECT_EQ(Word(l.yAt + 2), c.y < 0 ? -1 : 0);
        }
    }
}

TEST_F(C4, PropulsionClampsItsQuotient) {
    struct Case {
        int divisor, factor, result;
    };
    const Case cases[] = {
        {256, 512, 512},   {3, 256, 21845}, {0, 256, 32767},  {1, 256, 32767},
        {-1, 256, -32768}, {2, 256, 32767}, {-4, 100, -6400},
    };
    for (const Case& c : cases) {
        PokeWord(0x7F83, c.divisor);
        PokeWord(0x7F81, c.factor);
        Command(0x05);
        EXPECT_EQ(Word(0x7F80), c.result) << c.divisor;
    }
}

TEST_F(C4, VelocityScalesTheDirection) {
    struct Case {
        int x, y, speed, vx, vy;
    };
    // t = speed / |(x, y)|; x t 0.98 and y t 0.99 truncated.
    for (const Case& c : {Case{3, 4, 10, 5, 7}, Case{0, 0, 100, 0, 0}, Case{-30, 40, 100, -58, 79}}) {
        PokeWord(0x7F80, c.x);
        PokeWord(0x7F83, c.y);
        PokeWord(0x7F86, c.speed);
        Command(0x0D);
        EXPECT_EQ(Word(0x7F89), c.vx);
        EXPECT_EQ(Word(0x7F8C), c.vy);
    }
}

TEST_F(C4, PointTransformAtZeroAnglesScales) {
    PokeWord(0x7F81, 100);
    PokeWord(0x7F84, -60);
    PokeWord(0x7F87, 7);
    Poke(0x7F89, 0);
    Poke(0x7F8A, 0);
    Poke(0x7F8B, 0);
    Poke(0x7F90, 0x80);
    Command(0x2D);
    EXPECT_EQ(Word(0x7F80), 50);
    EXPECT_EQ(Word(0x7F83), -30);
}

// Zero angles and scale 144 make the perspective X' = 149 X at Z = 1 and X' = X at
// Z = 149 (both exact in doubles for these points).
TEST_F(C4, WireFrameProjectsVerticesAndStepsLines) {
    struct Vertex {
        int x, y, z;
    };
    const Vertex vertices[] = {{0, 0, 1},   {2, 1, 1},    {-1, 2, 1},   {77, -33, 0},
                               {0, 0, 149}, {10, 5, 149}, {-5, 10, 149}};
    for (uint32_t i = 0; i < 7; ++i) {
        PokeWord(0x6001 + 16 * i, vertices[i].x);
        PokeWord(0x6005 + 16 * i, vertices[i].y);
        PokeWord(0x6009 + 16 * i, vertices[i].z);
    }
    PokeWord(0x7F80, 7);
    Poke(0x7F83, 0), Poke(0x7F86, 0), Poke(0x7F89, 0);
    Poke(0x7F8C, 144);
    PokeWord(0x6B00, 5);
    const uint8_t pairs[] = {0, 1, 0, 2, 3, 3, 4, 5, 4, 6};
    for (uint32_t i = 0; i < sizeof pairs; ++i) Poke(0x6B02 + i, pairs[i]);
    Member(0x05);

    EXPECT_EQ(Word(0x6011), 298 + 0x80);
    EXPECT_EQ(Word(0x6015), 149 + 0x50);
    EXPECT_EQ(Word(0x6039), 0) << "Z stays";
    EXPECT_EQ(Word(0x6031), 0x80) << "Z = 0 lands at the centre";
    EXPECT_EQ(Word(0x6035), 0x50);
    struct Step {
        int count, dx, dy;
    };
    const Step steps[] = {{299, 0x100, 0x80}, {299, -0x80, 0x100}, {1, 0, 0}, {11, 0x100, 0x80}, {11, -0x80, 0x100}};
    for (uint32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(Word(0x6600 + 8 * k), steps[k].count) << k;
        EXPECT_EQ(Word(0x6602 + 8 * k), steps[k].dx) << k;
        EXPECT_EQ(Word(0x6605 + 8 * k), steps[k].dy) << k;
    }

    // Counts up to 65535 stop at the end of the C4 RAM.
    PokeWord(0x7F80, 0xFFFF);
    PokeWord(0x6B00, 0xFFFF);
    uint8_t* beyond = Memory.C4Area + QRX_C4_RAM_BYTES;
    std::memset(beyond, 0x5A, 64);
    Member(0x05);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(beyond[i], 0x5A);
}

// Pixel (x, y) of the 96 x 96 wire-frame bitmap: plane 0 and plane 1.
int WirePixel(uint32_t x, uint32_t y) {
    const uint32_t at = 0x6300 + (y / 8) * 192 + (x / 8) * 16 + (y % 8) * 2, bit = 0x80 >> (x % 8);
    return ((Peek(at) & bit) ? 1 : 0) | ((Peek(at + 1) & bit) ? 2 : 0);
}

TEST_F(C4, LinesDrawIntoTheBitmap) {
    // Line list at $8100 of bank 0: (0,0,0)-(20,10,0) in colour 3, then from the
    // previous second point to (20,30,0) in colour 1. Scale 128 halves the points.
    RomBE(0, 0x8100, {0x8200, 0x8206});
    Rom(0, 0x8104, {3});
    RomBE(0, 0x8105, {0xFFFF, 0x820C});
    Rom(0, 0x8109, {1});
    RomBE(0, 0x8200, {0, 0, 0, 20, 10, 0, 20, 30, 0});
    PokeWord(0x7F80, 0x8100);
    Poke(0x7F82, 0);
    Poke(0x7F86, 0), Poke(0x7F87, 0), Poke(0x7F88, 0);
    Poke(0x7F90, 128);
    Poke(0x6295, 1);
    Poke(0x6BFF, 0xFF);
    Command(0x01);
    EXPECT_EQ(Peek(0x6BFF), 0) << "cleared first";
    int set = 0;
    for (uint32_t y = 0; y < 96; ++y)
        for (uint32_t x = 0; x < 96; ++x) set += WirePixel(x, y) != 0;
    EXPECT_EQ(set, 11) << "count 11: the step to (10, 5)";
    for (uint32_t i = 0; i <= 10; ++i) EXPECT_EQ(WirePixel(48 + i, 48 + i / 2), 3) << i;

    Poke(0x6295, 2);
    Poke(0x6BFF, 0xFF);
    Member(0x08);  // no clearing
    EXPECT_EQ(Peek(0x6BFF), 0xFF);
    for (uint32_t y = 53; y <= 63; ++y) EXPECT_EQ(WirePixel(58, y), 1) << y;  // colour 1 over colour 3 too
    EXPECT_EQ(WirePixel(57, 52), 3);
}

TEST_F(C4, LineArrayEdges) {
    auto run = [](int p, int q, int r, int s, int first, int second) {
        PokeWord(0x7F80, p);
        PokeWord(0x7F83, q);
        PokeWord(0x7F86, r);
        PokeWord(0x7F89, s);
        Poke(0x7F8C, first);
        Poke(0x7F8F, second);
        Command(0x22);
    };
    run(10, 0, 50, 2, 0, 0);  // flat edges: v = -P + R + 1 + e, from line 3 (t = Q - S - 1 = -3)
    for (uint32_t n = 0; n <= 224; ++n) {
        ASSERT_EQ(Peek(0x6800 + n), n < 3 ? 1 : 41) << n;
        ASSERT_EQ(Peek(0x6900 + n), n < 3 ? 0 : 42) << n;
    }
    run(100, 5, 50, 0, 0, 0);  // below 0: 0, and the first edge's byte becomes 1
    EXPECT_EQ(Peek(0x6800 + 7), 1);
    EXPECT_EQ(Peek(0x6900 + 7), 0);
    run(0, 5, 300, 0, 0, 0);
    EXPECT_EQ(Peek(0x6800 + 7), 255);
    // Angle byte $20: m = 12539 x 65536 / 30273 = 27144; v = (m t) >> 16 + 1 + e with t = n.
    run(0, 1, 0, 0, 0x20, 0x20);
    EXPECT_EQ(Peek(0x6800 + 100), 42);
    EXPECT_EQ(Peek(0x6900 + 224), 94);
    // Angle $80 has no cosine: nothing is written.
    std::memset(Memory.C4Area + 0x800, 0xAA, 0x200);
    run(0, 1, 0, 0, 0x80, 0);
    for (uint32_t n = 0; n < 0x200; ++n) ASSERT_EQ(Memory.C4Area[0x800 + n], 0xAA);
}

TEST_F(C4, ObjectListToOam) {
    // Object 0: two sprites from the table at $8000 of bank 0; object 1: one
    // large sprite (count 0) at $8010; objects 2-5 single records at the edges.
    Rom(0, 0x8000, {2, 0x20, 0, 0, 1, 0x00, 8, 0xFC, 2});
    Rom(0, 0x8010, {0});
    Rom(0, 0x8020, {1, 0x00, 0, 0, 0});
    auto object = [](uint32_t i, int x, int y, int attr, int tile, int table) {
        const uint32_t r = 0x6220 + 16 * i;
        PokeWord(r, x);
        PokeWord(r + 2, y);
        Poke(r + 4, attr);
        Poke(r + 5, tile);
        Poke(r + 6, 0);
        PokeWord(r + 7, table);
        Poke(r + 9, 0);
    };
    object(0, 110, 60, 0x30, 0x10, 0x8000);
    object(1, 310, 70, 0x00, 0x20, 0x8010);
    object(2, 282, 10, 0x00, 0x30, 0x8020);  // x = 272: placed
    object(3, 283, 10, 0x00, 0x31, 0x8020);  // x = 273: skipped
    object(4, 20, 234, 0x00, 0x32, 0x8020);  // y = 224: placed
    object(5, 20, 235, 0x00, 0x33, 0x8020);  // y = 225: skipped
    object(6, 50, 50, 0x40, 0x34, 0x8000);   // horizontal flip
    Poke(0x6620, 7);
    PokeWord(0x6621, 10);  // origin
    PokeWord(0x6623, 10);
    Poke(0x6626, 1);  // entry 0 is the game's
    Poke(0x6000, 0x77), Poke(0x6001, 0x77);
    Member(0x00);

    EXPECT_EQ(Peek(0x6000), 0x77);
    EXPECT_EQ(Peek(0x6001), 0x77);
    struct Entry {
        int x, y, tile, attr, high;
    };
    const Entry expected[] = {
        {100, 50, 0x11, 0x30, 2},  // large, from the first record
        {108, 46, 0x12, 0x30, 0},
        {300 & 0xFF, 60, 0x20, 0x00, 3},  // single sprite: X bit 8 and large
        {272 & 0xFF, 0, 0x30, 0x00, 1},
        {10, 224, 0x32, 0x00, 0},
        {40 - 0 - 8 - 8, 40, 0x35, 0x40, 2},  // flipped large: x - dx - 8 - 8
        {40 - 8 - 8, 36, 0x36, 0x40, 0},      // flipped small: x - dx - 8
    };
    for (uint32_t k = 0; k < 7; ++k) {
        const uint32_t e = 1 + k, at = 0x6000 + 4 * e;
        EXPECT_EQ(Peek(at), expected[k].x & 0xFF) << k;
        EXPECT_EQ(Peek(at + 1), expected[k].y) << k;
        EXPECT_EQ(Peek(at + 2), expected[k].tile) << k;
        EXPECT_EQ(Peek(at + 3), expected[k].attr) << k;
        EXPECT_EQ((Peek(0x6200 + e / 4) >> (2 * (e % 4))) & 3, expected[k].high) << k;
    }
    EXPECT_EQ(Peek(0x6000 + 4 * 8 + 1), 0xE0) << "entries after the last are hidden";
    EXPECT_EQ(Peek(0x6000 + 4 * 127 + 1), 0xE0);

    // A first entry of 128 or more hides and places nothing.
    Poke(0x6626, 200);
    Poke(0x6005, 0x33);
    Member(0x00);
    EXPECT_EQ(Peek(0x6005), 0x33);
}

TEST_F(C4, RomAddressesWrapIntoTheImage) {
    Rom(0, 0x8000, {1, 0x00, 3, 4, 7});  // one small sprite at (+3, +4), tile + 7
    PokeWord(0x6220, 5);
    PokeWord(0x6222, 6);
    Poke(0x6225, 0x44);
    PokeWord(0x6227, 0x8000);
    Poke(0x6229, 0xFE);  // bank $FE x $8000 lies far past the 64 KB image
    Poke(0x6620, 1);
    Poke(0x6626, 0);
    Member(0x00);
    EXPECT_EQ(Peek(0x6000), 8);
    EXPECT_EQ(Peek(0x6001), 10);
    EXPECT_EQ(Peek(0x6002), 0x4B);
    EXPECT_EQ(Peek(0x6200) & 3, 0);
}

// Source pixel (x, y) of the scaled sprites: distinct by column and row.
uint8_t SourcePixel(uint32_t x, uint32_t y) { return static_cast<uint8_t>((x + 3 * y) & 0xF); }

std::vector<uint8_t> PackedSource(uint32_t w, uint32_t h) {
    std::vector<uint8_t> packed(w * h / 2);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) packed[(y * w + x) / 2] |= SourcePixel(x, y) << ((x & 1) * 4);
    return packed;
}

TEST_F(C4, ScaledSpriteAtAngleZeroShiftsTheRightHalf) {
    const uint32_t w = 16, h = 8;
    const std::vector<uint8_t> packed = PackedSource(w, h);
    for (uint32_t i = 0; i < packed.size(); ++i) Memory.RomImage[i] = packed[i];  // $00:8000
    auto setUp = [] {
        PokeWord(0x7F40, 0x8000);
        Poke(0x7F42, 0);
        PokeWord(0x7F80, 0);
        Poke(0x7F89, 16);
        Poke(0x7F8C, 8);
        PokeWord(0x7F8F, 0x1000);
        PokeWord(0x7F92, 0x1000);
    };
    setUp();
    Member(0x03);
    // XX = $FFF: column c shows source column c up to W/2, then c - 1.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            ASSERT_EQ(TilePixel(x, y, 64), SourcePixel(x <= 8 ? x : x - 1, y)) << x << "," << y;

    // From C4 RAM at $6600: two more tile rows and 64 bytes after each row.
    QrxInitC4();
    for (uint32_t i = 0; i < packed.size(); ++i) Poke(0x6600 + i, packed[i]);
    setUp();
    Member(0x07);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(TilePixel(x, y, 128), SourcePixel(x <= 8 ? x : x - 1, y));
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(Peek(0x6040 + i), 0) << "the gap after a tile row stays clear";
}

TEST_F(C4, SpritesTooSmallOrTooLargeStayInsideTheRam) {
    for (uint32_t a = 0x6000; a < 0x6100; ++a) Poke(a, 0x55);
    Poke(0x7F89, 7);  // under 8 pixels wide
    Poke(0x7F8C, 64);
    for (uint8_t member : {0x03, 0x07, 0x0B}) {
        Member(member);
        for (uint32_t a = 0x6000; a < 0x6100; ++a) ASSERT_EQ(Peek(a), 0x55) << int(member);
    }
    uint8_t* beyond = Memory.C4Area + QRX_C4_RAM_BYTES;
    std::memset(beyond, 0x5A, 256);
    Poke(0x7F89, 255);
    Poke(0x7F8C, 255);
    PokeWord(0x7F86, 300);
    PokeWord(0x7F8F, 0x1234);
    for (uint8_t member : {0x03, 0x07, 0x0B}) {
        Member(member);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(beyond[i], 0x5A) << int(member);
    }
}

TEST_F(C4, DisintegrationAtScale256ReproducesTheSource) {
    const uint32_t w = 16, h = 16;
    const std::vector<uint8_t> packed = PackedSource(w, h);
    for (uint32_t i = 0; i < packed.size(); ++i) Memory.RomImage[0x100 + i] = packed[i];  // $00:8100
    PokeWord(0x7F40, 0x8100);
    Poke(0x7F42, 0);
    Poke(0x7F89, w);
    Poke(0x7F8C, h);
    PokeWord(0x7F86, 256);
    PokeWord(0x7F8F, 256);
    Member(0x0B);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(TilePixel(x, y, 64), SourcePixel(x, y)) << x << "," << y;
}

TEST_F(C4, BitPlaneWaveShiftsRows) {
    for (uint32_t i = 0; i < 32; ++i) Poke(0x6A00 + i, 0x11 * (i % 16) ^ (i < 16 ? 0 : 0xF0));
    for (uint32_t i = 0; i < 128; ++i) Poke(0x6B00 + i, 0xF0);  // -16: row r shows source row r
    Poke(0x7F83, 0);
    Member(0x0C);
    for (uint32_t tx = 0; tx < 16; ++tx) {
        const uint32_t tile = 0x6000 + tx * 32;
        for (uint32_t b = 0; b < 32; ++b) ASSERT_EQ(Peek(tile + b), Peek(0x6A00 + b)) << tx << "/" << b;
        // Below the source, the second plane of each pair is set and the first clear.
        ASSERT_EQ(Peek(tile + 0x200), 0x00);
        ASSERT_EQ(Peek(tile + 0x201), 0xFF);
        ASSERT_EQ(Peek(tile + 0x810), 0x00);
        ASSERT_EQ(Peek(tile + 0x81F), 0xFF);
    }
    // -15: one row down, the first row empty.
    for (uint32_t i = 0; i < 128; ++i) Poke(0x6B00 + i, 0xF1);
    Member(0x0C);
    EXPECT_EQ(Peek(0x6000), 0);
    EXPECT_EQ(Peek(0x6001), 0);
    EXPECT_EQ(Peek(0x6002), Peek(0x6A00));
    EXPECT_EQ(Peek(0x6013), Peek(0x6A11));
}

// Whatever a game leaves in the window, no command reads or writes outside the
// C4 RAM and the image: the bytes behind the RAM keep their sentinel.
TEST_F(C4, HostileParametersStayInsideTheBuffers) {
    const std::vector<uint8_t> rom = qrxtest::RandomBytes(kImageBytes, 7);
    std::memcpy(Memory.RomImage, rom.data(), kImageBytes);
    uint8_t* beyond = Memory.C4Area + QRX_C4_RAM_BYTES;
    std::memset(beyond, 0x5A, 1024);
    const uint8_t commands[] = {0x01, 0x05, 0x0D, 0x10, 0x13, 0x15, 0x1F, 0x22, 0x2D, 0x5C, 0x89};
    const uint8_t members[] = {0x00, 0x03, 0x05, 0x07, 0x08, 0x0B, 0x0C};
    for (uint32_t round = 0; round < 60; ++round) {
        const std::vector<uint8_t> ram = qrxtest::RandomBytes(QRX_C4_RAM_BYTES, 100 + round);
        std::memcpy(Memory.C4Area, ram.data(), QRX_C4_RAM_BYTES);
        for (uint8_t member : members) Member(member);
        for (uint8_t command : commands) Command(command);
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(beyond[i], 0x5A) << "round " << round;
    }
    EXPECT_EQ(0, std::memcmp(Memory.RomImage, rom.data(), kImageBytes)) << "the ROM is only read";
}

// The test program runs distance, angle, direction, propulsion and the fixed
// ROM answer through the cartridge's C4 window and keeps the results in work RAM.
TEST(C4Program, CommandsThroughTheCartridgeWindow) {
    const std::string dir = qrxtest::ScratchDir("c4_prog");
    const std::string wram = dir + "/wram.bin";
    ASSERT_EQ(qrxtest::RunQrx({"--frames", "2", "--dump-wram", wram, qrxtest::RomPath("c4_math")}), 0);
    std::vector<uint8_t> dump;
    ASSERT_TRUE(qrxtest::ReadFile(wram, dump));
    ASSERT_GE(dump.size(), 0x220u);
    auto word = [&](size_t at) { return dump[at] | dump[at + 1] << 8; };
    EXPECT_EQ(word(0x200), 5) << "distance of (3, 4)";
    EXPECT_EQ(word(0x202), 0x80) << "angle of (0, 1)";
    EXPECT_EQ(word(0x204), 0x3FFF) << "direction x";
    EXPECT_EQ(word(0x206), 512) << "propulsion";
    EXPECT_EQ(dump[0x208], 0x36);
    EXPECT_EQ(dump[0x209], 0x43);
    EXPECT_EQ(dump[0x20A], 0x05);
    EXPECT_EQ(dump[0x20B], 0x89) << "the command register reads back";
}

}  // namespace
