// Tests of tile conversion, the tile cache and the tile drawers: the conversion against the
// plain bit-plane definition, stale-tile marking by video-memory writes, the tile address rule,
// every drawer form (8-bit, 16-bit, doubled, 2x2, mosaic block) in every flip and clip case
// against a reference drawn pixel by pixel, the depth rule, and the colour-math blends and
// drawers with the worked values of the 5-6-5 layout.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "gfx.h"
#include "gfx_internal.h"
#include "host.h"
#include "memmap.h"
#include "ppu.h"
#include "quorix.h"
#include "tile.h"

namespace {

// Byte offset of plane p of row r inside a tile.
uint32_t PlaneOffset(uint32_t plane, uint32_t row) { return 16 * (plane / 2) + (plane & 1) + 2 * row; }

// Pixel x of row r of the tile at `address`, straight from the bit planes.
uint32_t PlanarPixel(uint32_t address, uint32_t bits, uint32_t row, uint32_t x) {
    uint32_t v = 0;
    for (uint32_t p = 0; p < bits; ++p)
        v |= ((Memory.VideoRam[(address + PlaneOffset(p, row)) & 0xFFFF] >> (7 - x)) & 1) << p;
    return v;
}

class Tiles : public ::testing::Test {
public:
    static constexpr uint32_t kWidth = 64;  // pixels a row of the test buffers
    static constexpr uint32_t kRows = 20;

    std::vector<uint16_t> pixels16 = std::vector<uint16_t>(kWidth * kRows);
    std::vector<uint8_t> pixels8 = std::vector<uint8_t>(kWidth * kRows);
    std::vector<uint8_t> depth = std::vector<uint8_t>(kWidth * kRows);
    std::vector<uint8_t> subDepth = std::vector<uint8_t>(kWidth * kRows);
    std::vector<uint16_t> subPixels = std::vector<uint16_t>(kWidth * kRows);

    static void SetUpTestSuite() {
        QrxHostSetEcho(false);  // the headless host's port functions serve the console here
        ASSERT_TRUE(Memory.Init());
    }

    void SetUp() override {
        QrxSetDefaultSettings();
        std::memset(Memory.VideoRam, 0, kVideoRamSize);
        QrxResetPPU();
        QrxSetRenderPixelFormat(0);
        QrxBuildTileTables();
        UseLayer(4, 0);
        for (uint32_t i = 0; i < 256; ++i) IPPU.PixelColours[i] = static_cast<uint16_t>(0x1000 + 3 * i);
        GFX.LinePixels = kWidth;
        GFX.BufferPitch = kWidth;
        GFX.TestDepth = GFX.WriteDepth = 1;
        Use8();
    }

    // A background layer of `bits` bits a pixel with its tile data at `nameBase`.
    void UseLayer(uint32_t bits, uint32_t nameBase) {
        const uint32_t depthIndex = bits == 2 ? 0 : bits == 4 ? 1 : 2;
        BG = SBG{};
        BG.BitShift = bits;
        BG.TileShift = bits == 2 ? 4 : bits == 4 ? 5 : 6;
        BG.NameBase = nameBase;
        BG.PaletteShift = bits == 8 ? 0 : bits;
        BG.PaletteMask = bits == 8 ? 0 : 7;
        BG.TileCache = IPPU.ConvertedTiles[depthIndex];
        BG.TileCacheState = IPPU.TileStates[depthIndex];
    }

    void Use8() {
        GFX.DrawBuffer = pixels8.data();
        GFX.DrawDepth = GFX.MainDepth = depth.data();
    }
    void Use16() {
        GFX.DrawBuffer = reinterpret_cast<uint8_t*>(pixels16.data());
        GFX.DrawDepth = GFX.MainDepth = depth.data();
        GFX.BufferPitch = 2 * kWidth;
    }

    // Fills the tile at `address` with random planes (about one pixel in four transparent).
    void RandomTile(uint32_t address, uint32_t bits, uint32_t seed) {
        std::mt19937 rng(seed);
        for (uint32_t row = 0; row < 8; ++row)
            for (uint32_t p = 0; p < bits; ++p)
                Memory.VideoRam[address + PlaneOffset(p, row)] = static_cast<uint8_t>(rng());
    }
};

// ---- tables and conversion ----------------------------------------------------------------

TEST_F(Tiles, NibbleSpreadTablesHoldTheWorkedWords) {
    EXPECT_EQ(odd_high[0][9], 0x01000001u);
    EXPECT_EQ(even_low[1][15], 0x08080808u);
    EXPECT_EQ(odd_high[0][8], 0x00000001u);   // nibble 8 of plane 0: first pixel byte is 1
    EXPECT_EQ(even_high[1][1], 0x08000000u);  // nibble 1 of plane 3: fourth pixel byte is 8
    for (int b = 0; b < 4; ++b)
        for (int n = 0; n < 16; ++n) {
            EXPECT_EQ(odd_high[b][n], odd_low[b][n]);
            EXPECT_EQ(even_high[b][n], even_low[b][n]);
        }
}

TEST_F(Tiles, ConversionMatchesThePlanarDefinitionAtEveryDepth) {
    for (uint32_t bits : {2u, 4u, 8u}) {
        UseLayer(bits, 0);
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            const uint32_t address = 0x4000 + seed * 64;
            RandomTile(address, bits, seed * 7 + bits);
            uint8_t out[64];
            const uint8_t state = ConvertTile(out, address);
            bool any = false;
            for (uint32_t r = 0; r < 8; ++r)
                for (uint32_t x = 0; x < 8; ++x) {
                    ASSERT_EQ(out[8 * r + x], PlanarPixel(address, bits, r, x)) << bits << " " << r << " " << x;
                    any |= out[8 * r + x] != 0;
                }
            EXPECT_EQ(state, any ? 1 : 2);
        }
    }
}

TEST_F(Tiles, ConversionWorkedExamples) {
    uint8_t out[64];
    std::memset(out, 0xAA, sizeof out);
    UseLayer(4, 0);
    EXPECT_EQ(ConvertTile(out, 0x100), 2);  // every plane byte 0: blank, all rows written
    for (uint8_t b : out) EXPECT_EQ(b, 0);

    Memory.VideoRam[0x100 + 17 + 2 * 7] = 0x01;  // plane 3 of row 7
    EXPECT_EQ(ConvertTile(out, 0x100), 1);
    for (int i = 0; i < 63; ++i) EXPECT_EQ(out[i], 0) << i;
    EXPECT_EQ(out[63], 8);

    UseLayer(2, 0);
    Memory.VideoRam[0x200] = 0x80;
    Memory.VideoRam[0x201] = 0x80;
    ConvertTile(out, 0x200);
    EXPECT_EQ(out[0], 3);

    // No such depth: blank, the entry keeps its old bytes.
    BG.BitShift = 0;
    std::memset(out, 0x55, sizeof out);
    EXPECT_EQ(ConvertTile(out, 0x200), 2);
    for (uint8_t b : out) EXPECT_EQ(b, 0x55);
}

TEST_F(Tiles, VideoMemoryWriteMarksTheTileStaleInAllThreeCaches) {
    IPPU.TileStates[0][0x123] = 1;
    IPPU.TileStates[1][0x91] = 1;
    IPPU.TileStates[2][0x48] = 2;
    IPPU.TileStates[0][0x124] = 1;  // a neighbour stays
    QrxSetPPU(0x80, PPU_VMAIN);     // step after the high byte
    QrxSetPPU(0x1A, PPU_VMADDL);    // word 0x091A = byte 0x1234
    QrxSetPPU(0x09, PPU_VMADDH);
    QrxSetPPU(0x5A, PPU_VMDATAL);  // low byte, even address 0x1234
    EXPECT_EQ(IPPU.TileStates[0][0x123], 0);
    EXPECT_EQ(IPPU.TileStates[1][0x91], 0);
    EXPECT_EQ(IPPU.TileStates[2][0x48], 0);
    EXPECT_EQ(IPPU.TileStates[0][0x124], 1);

    // The next draw converts the tile again and sees the new bytes.
    UseLayer(2, 0);
    Memory.VideoRam[0x1230] = 0;  // tile 0x123 row 0 plane 0 stays 0; row 2 plane 0 is 0x5A
    const uint32_t converted = GFX.TilesConverted;
    DrawTile(0x123, 0, 0, 8);
    EXPECT_EQ(GFX.TilesConverted, converted + 1);
    EXPECT_EQ(IPPU.TileStates[0][0x123], 1);
    EXPECT_EQ(IPPU.ConvertedTiles[0][0x123 * 64 + 2 * 8 + 1], 1);  // 0x5A: pixel 1 of row 2
}

TEST_F(Tiles, TileAddressesWrapAndNameSelectMovesTheSecondHalf) {
    struct Case {
        uint32_t shift, nameBase, nameSelect, tile, number;
    } cases[] = {
        {6, 0xE000, 0, 0x03FF, 0x37F},  // (0x3FF << 6) + 0xE000 wraps to 0xDFC0
        {5, 0, 0x2000, 0x0100, 0x200},  // 256 x 32 + 0x2000 = 0x4000
        {5, 0, 0x2000, 0x00FF, 0xFF},   // below 256: no offset, 0x1FE0
        {5, 0, 0, 0x0100, 0x100},       // backgrounds: bit 8 is only a tile number bit
    };
    for (const Case& c : cases) {
        UseLayer(c.shift == 6 ? 8 : 4, c.nameBase);
        BG.NameSelect = c.nameSelect;
        std::memset(BG.TileCacheState, 0, c.shift == 6 ? TILE_STATES_8BIT : TILE_STATES_4BIT);
        DrawTile(c.tile, 0, 0, 1);
        for (uint32_t n = 0; n < (c.shift == 6 ? TILE_STATES_8BIT : TILE_STATES_4BIT); ++n)
            EXPECT_EQ(BG.TileCacheState[n], n == c.number ? 2 : 0) << std::hex << c.tile << " " << n;
    }
}

// ---- the shared frame -------------------------------------------------------------------------

TEST_F(Tiles, BlankTileLeavesEverythingAndLineCountZeroOnlyConverts) {
    const uint16_t* before = IPPU.PixelColours + 200;
    GFX.PaletteSlice = before;
    std::fill(pixels8.begin(), pixels8.end(), 7);
    DrawTile(5, 0, 0, 8);  // tile 5 is all zero
    EXPECT_EQ(IPPU.TileStates[1][5], 2);
    EXPECT_EQ(GFX.PaletteSlice, before);
    for (uint8_t p : pixels8) ASSERT_EQ(p, 7);
    for (uint8_t d : depth) ASSERT_EQ(d, 0);

    RandomTile(6 * 32, 4, 3);
    DrawTile(6 | (2 << 10), 0, 0, 0);
    EXPECT_EQ(IPPU.TileStates[1][6], 1);
    EXPECT_EQ(GFX.PaletteSlice, IPPU.PixelColours + 32);
    for (uint8_t p : pixels8) ASSERT_EQ(p, 7);
}

TEST_F(Tiles, DepthRuleDrawsOnlyAboveTheStoredDepth) {
    std::memset(Memory.VideoRam + 32, 0xFF, 2);  // tile 1, row 0: every pixel 3 (planes 0 and 1)
    struct Case {
        uint8_t stored, test, write;
        bool drawn;
    } cases[] = {{5, 5, 9, false}, {5, 6, 2, true}, {0, 1, 1, true}, {200, 100, 250, false}};
    for (const Case& c : cases) {
        std::fill(depth.begin(), depth.end(), c.stored);
        std::fill(pixels8.begin(), pixels8.end(), 0);
        GFX.TestDepth = c.test;
        GFX.WriteDepth = c.write;
        DrawTile(1, 0, 0, 1);
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(pixels8[x], c.drawn ? (IPPU.PixelColours[3] & 0xFF) : 0);
            EXPECT_EQ(depth[x], c.drawn ? c.write : c.stored);
        }
    }
}

TEST_F(Tiles, TransparentPixelsNeverDrawNorChangeTheDepth) {
    Memory.VideoRam[32] = 0x0F;  // tile 1, row 0: pixels 4-7 colour 1, 0-3 transparent
    std::fill(depth.begin(), depth.end(), 0);
    GFX.TestDepth = 255;
    GFX.WriteDepth = 3;
    DrawTile(1, 0, 0, 1);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(pixels8[x], 0);
        EXPECT_EQ(depth[x], 0);
    }
    for (int x = 4; x < 8; ++x) EXPECT_EQ(depth[x], 3);
}

// A whole tile tests the depth of each column by itself, whatever its neighbours hold; the
// stored bytes are compared without sign (200 lies above a test depth of 100).
TEST_F(Tiles, WholeTilesTestEveryColumnsDepthOnItsOwn) {
    RandomTile(9 * 32, 4, 7);
    const uint8_t stored[][8] = {{0, 5, 6, 7, 200, 255, 4, 1},
                                 {9, 9, 9, 9, 9, 9, 9, 9},
                                 {0, 0, 0, 0, 0, 0, 0, 128},
                                 {127, 128, 0, 1, 129, 6, 5, 2}};
    const uint8_t test = 6, write = 40;
    struct Form {
        const char* name;
        QrxTileDrawer draw;
        bool sixteen;
    } forms[] = {
        {"DrawTile", DrawTile, false}, {"DrawTile16", DrawTile16, true}, {"DrawTile16Add", DrawTile16Add, true}};
    for (const Form& f : forms) {
        if (f.sixteen)
            Use16();
        else
            Use8();
        GFX.SubDepth = subDepth.data();
        GFX.SubBuffer = reinterpret_cast<uint8_t*>(subPixels.data());
        GfxSetSubOffsets();
        std::fill(subDepth.begin(), subDepth.end(), 0);  // colour math without a partner: the colour
        for (uint32_t flips = 0; flips < 4; ++flips)
            for (const auto& pattern : stored) {
                for (uint32_t line = 0; line < 8; ++line)
                    for (uint32_t c = 0; c < 8; ++c) depth[kWidth + 8 + line * kWidth + c] = pattern[(c + line) & 7];
                std::fill(pixels8.begin(), pixels8.end(), 0x77);
                std::fill(pixels16.begin(), pixels16.end(), 0x7777);
                GFX.TestDepth = test;
                GFX.WriteDepth = write;
                f.draw(9 | 2 << 10 | flips << 14, kWidth + 8, 0, 8);
                for (uint32_t line = 0; line < 8; ++line)
                    for (uint32_t c = 0; c < 8; ++c) {
                        const uint32_t p = kWidth + 8 + line * kWidth + c;
                        const uint8_t before = pattern[(c + line) & 7];
                        const uint32_t v =
                            PlanarPixel(9 * 32, 4, (flips & 2) ? 7 - line : line, (flips & 1) ? 7 - c : c);
                        const bool lands = v && test > before;
                        const uint32_t colour = IPPU.PixelColours[(2 << 4) + v];
                        const uint32_t got = f.sixteen ? pixels16[p] : pixels8[p];
                        const uint32_t want =
                            lands ? (f.sixteen ? colour : colour & 0xFF) : (f.sixteen ? 0x7777 : 0x77);
                        ASSERT_EQ(got, want) << f.name << " flips " << flips << " line " << line << " col " << c;
                        ASSERT_EQ(depth[p], lands ? write : before) << f.name << " line " << line << " col " << c;
                    }
            }
    }
}

// Draws with every flip, start row and count, start column and width, and compares each buffer
// position with the planar definition.
template <class Draw, class Read>
void CheckEveryForm(Tiles& t, uint32_t repeat, uint32_t rowsPerLine, Draw draw, Read read, bool clipped) {
    const uint32_t tileNumber = 9;
    const uint32_t palette = 3;
    for (uint32_t flips = 0; flips < 4; ++flips)
        for (uint32_t start = 0; start < 8; ++start)
            for (uint32_t count = 0; start + count <= 8; ++count)
                for (uint32_t s = 0; s <= (clipped ? 8u : 0u); ++s)
                    for (uint32_t w = clipped ? 0 : 8; s + w <= 8; ++w) {
                        std::fill(t.depth.begin(), t.depth.end(), 0);
                        std::fill(t.pixels8.begin(), t.pixels8.end(), 0);
                        std::fill(t.pixels16.begin(), t.pixels16.end(), 0);
                        const uint32_t tile = tileNumber | palette << 10 | flips << 14;
                        const uint32_t offset = Tiles::kWidth + 4;
                        draw(tile, offset, s, w, start * 8, count);
                        for (uint32_t line = 0; line < 8; ++line)
                            for (uint32_t c = 0; c < 8; ++c) {
                                uint32_t want = 0;
                                if (line < count && c >= s && c < s + w) {
                                    const uint32_t row = (flips & 2) ? 7 - (start + line) : start + line;
                                    const uint32_t col = (flips & 1) ? 7 - c : c;
                                    const uint32_t v = PlanarPixel(tileNumber * 32, 4, row, col);
                                    want = v ? IPPU.PixelColours[(palette << 4) + v] : 0;
                                }
                                for (uint32_t dy = 0; dy < rowsPerLine; ++dy)
                                    for (uint32_t dx = 0; dx < repeat; ++dx) {
                                        const uint32_t p =
                                            offset + (line * rowsPerLine + dy) * Tiles::kWidth + c * repeat + dx;
                                        ASSERT_EQ(read(p), want)
                                            << "flips " << flips << " start " << start << " count " << count << " s "
                                            << s << " w " << w << " line " << line << " col " << c;
                                        ASSERT_EQ(t.depth[p], want ? 1 : 0);
                                    }
                            }
                    }
}

TEST_F(Tiles, EveryDrawerFormMatchesThePlanarDefinition) {
    RandomTile(9 * 32, 4, 99);
    auto whole = [](QrxTileDrawer d) {
        return [d](uint32_t tile, uint32_t off, uint32_t, uint32_t, uint32_t sl, uint32_t n) { d(tile, off, sl, n); };
    };
    auto part = [](QrxClippedTileDrawer d) {
        return [d](uint32_t tile, uint32_t off, uint32_t s, uint32_t w, uint32_t sl, uint32_t n) {
            d(tile, off, s, w, sl, n);
        };
    };

    // 16-bit forms: the whole entry is written.
    auto read16 = [this](uint32_t p) { return static_cast<uint32_t>(pixels16[p]); };
    Use16();
    CheckEveryForm(*this, 1, 1, whole(DrawTile16), read16, false);
    CheckEveryForm(*this, 1, 1, part(DrawClippedTile16), read16, true);
    CheckEveryForm(*this, 2, 1, whole(DrawTile16x2), read16, false);
    CheckEveryForm(*this, 2, 1, part(DrawClippedTile16x2), read16, true);
    GFX.LinePixels = 2 * kWidth;  // interlaced: a drawn line every second row
    CheckEveryForm(*this, 2, 2, whole(DrawTile16x2x2), read16, false);
    CheckEveryForm(*this, 2, 2, part(DrawClippedTile16x2x2), read16, true);

    // 8-bit forms write the low byte of the entry: give every entry a distinct low byte and a
    // high byte that the reader puts back.
    for (uint32_t i = 0; i < 256; ++i) IPPU.PixelColours[i] = static_cast<uint16_t>(0x4200 | i);
    auto read8 = [this](uint32_t p) { return pixels8[p] ? 0x4200u | pixels8[p] : 0u; };
    Use8();
    GFX.BufferPitch = kWidth;
    GFX.LinePixels = kWidth;
    CheckEveryForm(*this, 1, 1, whole(DrawTile), read8, false);
    CheckEveryForm(*this, 1, 1, part(DrawClippedTile), read8, true);
    CheckEveryForm(*this, 2, 1, whole(DrawTilex2), read8, false);
    CheckEveryForm(*this, 2, 1, part(DrawClippedTilex2), read8, true);
    GFX.LinePixels = 2 * kWidth;
    CheckEveryForm(*this, 2, 2, whole(DrawTilex2x2), read8, false);
    CheckEveryForm(*this, 2, 2, part(DrawClippedTilex2x2), read8, true);
}

TEST_F(Tiles, WorkedFlipAndClipCases) {
    // Rows r hold colour r + 1 in every pixel... except pixel x of row 0 holds x + 1.
    UseLayer(4, 0);
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t p = 0; p < 4; ++p) Memory.VideoRam[32 + PlaneOffset(p, r)] = ((r + 1) >> p & 1) ? 0xFF : 0;
    for (uint32_t p = 0; p < 4; ++p) {
        uint8_t plane = 0;
        for (uint32_t x = 0; x < 8; ++x) plane |= static_cast<uint8_t>(((x + 1) >> p & 1) << (7 - x));
        Memory.VideoRam[32 + PlaneOffset(p, 0)] = plane;
    }
    for (uint32_t i = 0; i < 256; ++i) IPPU.PixelColours[i] = static_cast<uint16_t>(i);
    // Vertical flip from start line 8, two lines: rows 6 and 5.
    DrawTile(1 | 0x8000, 0, 8, 2);
    EXPECT_EQ(pixels8[0], 7);
    EXPECT_EQ(pixels8[kWidth], 6);
    // Horizontal flip, clipped to columns 6-7: tile pixels 1 and 0 (colours 2 and 1).
    std::fill(depth.begin(), depth.end(), 0);
    std::fill(pixels8.begin(), pixels8.end(), 0);
    DrawClippedTile(1 | 0x4000, 0, 6, 2, 0, 1);
    for (int x = 0; x < 6; ++x) EXPECT_EQ(pixels8[x], 0);
    EXPECT_EQ(pixels8[6], 2);
    EXPECT_EQ(pixels8[7], 1);
}

TEST_F(Tiles, DoubledDrawersTestOnlyTheFirstColumnAndWriteBoth) {
    std::memset(Memory.VideoRam + 32, 0xFF, 2);  // tile 1 row 0: colour 3 everywhere
    for (int flips = 0; flips < 4; ++flips) {
        for (uint32_t x = 0; x < 16; ++x) depth[x] = (x & 1) ? 200 : 0;  // the second column of each pair is "in front"
        GFX.TestDepth = 5;
        GFX.WriteDepth = 5;
        Use16();
        DrawTile16x2(1 | flips << 14, 0, flips & 2 ? 56 : 0, 1);
        for (uint32_t x = 0; x < 16; ++x) {
            EXPECT_EQ(pixels16[x], IPPU.PixelColours[3]) << flips << " " << x;
            EXPECT_EQ(depth[x], 5);
        }
    }
    // 2x2 with a pitch of 512 bytes in 8-bit output: p, p + 1, p + 512, p + 513.
    std::vector<uint8_t> big(512 * 4), bigDepth(512 * 4);
    GFX.DrawBuffer = big.data();
    GFX.DrawDepth = bigDepth.data();
    GFX.BufferPitch = 512;
    GFX.LinePixels = 1024;
    DrawTilex2x2(1, 10, 0, 1);
    for (uint32_t p : {10u, 11u, 522u, 523u, 24u, 25u, 536u, 537u}) {
        EXPECT_EQ(big[p], IPPU.PixelColours[3] & 0xFF) << p;
        EXPECT_EQ(bigDepth[p], 5);
    }
    EXPECT_EQ(bigDepth[26], 0);
    EXPECT_EQ(bigDepth[1034], 0);  // the next drawn line was not reached
}

TEST_F(Tiles, LargePixelFillsABlockWithOneSourcePixel) {
    Memory.VideoRam[32] = 0x40;  // tile 1, row 0: only pixel 1 is opaque (colour 1)
    for (uint32_t i = 0; i < 256; ++i) IPPU.PixelColours[i] = static_cast<uint16_t>(0x700 + i);
    DrawLargePixel(1, 0, 0, 3, 0, 2);  // column 0 is transparent: nothing
    for (uint8_t d : depth) ASSERT_EQ(d, 0);
    depth[kWidth + 1] = 9;  // one position refuses
    DrawLargePixel(1, 0, 1, 3, 0, 2);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x) {
            const bool in = y < 2 && x < 3 && !(y == 1 && x == 1);
            EXPECT_EQ(pixels8[y * kWidth + x], in ? 1 : 0) << x << "," << y;
        }
    // Horizontal flip: start pixel 6 takes tile pixel 1.
    Use16();
    std::fill(depth.begin(), depth.end(), 0);
    DrawLargePixel16(1 | 0x4000, 0, 6, 2, 0, 1);
    EXPECT_EQ(pixels16[0], 0x701);
    EXPECT_EQ(pixels16[1], 0x701);
    EXPECT_EQ(pixels16[2], 0);
    DrawLargePixel16(1, kWidth, 1, 4, 0, 0);  // line count 0: nothing
    EXPECT_EQ(pixels16[kWidth], 0);
    DrawLargePixel16(1, kWidth, 1, static_cast<uint32_t>(-2), 0, 1);  // a negative width: nothing
    EXPECT_EQ(pixels16[kWidth], 0);
}

TEST_F(Tiles, DirectColourMapsAreRebuiltOnceAndNotForBlankTiles) {
    UseLayer(8, 0);
    BG.DirectColour = 1;
    BG.PaletteMask = 7;
    IPPU.DirectColourStale = 1;
    DrawTile(3, 0, 0, 8);  // blank
    EXPECT_EQ(IPPU.DirectColourStale, 1);
    Memory.VideoRam[64 + 0] = 0xFF;                                              // tile 1 row 0 plane 0
    for (int p = 1; p < 8; ++p) Memory.VideoRam[64 + PlaneOffset(p, 0)] = 0xFF;  // colour byte 0xFF in row 0
    Use16();
    DrawTile16(1 | 7 << 10, 0, 0, 1);
    EXPECT_EQ(IPPU.DirectColourStale, 0);
    EXPECT_EQ(GFX.PaletteSlice, DirectColourMaps[7]);
    EXPECT_EQ(pixels16[0], 0xF79C);      // map 7, entry 0xFF
    DirectColourMaps[7][0xFF] = 0x1234;  // not rebuilt again while the flag is clear
    DrawTile16(1 | 7 << 10, kWidth, 0, 1);
    EXPECT_EQ(pixels16[kWidth], 0x1234);
}

// ---- colour math ------------------------------------------------------------------------------

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 11 | g << 5 | b; }

class ColourMath : public Tiles {
protected:
    void SetUp() override {
        Tiles::SetUp();
        Settings.Output16Bit = 1;
        static std::vector<uint8_t> frame(1024 * 4), sub(1024 * 4), d1(512 * 4), d2(512 * 4);
        GFX.MainBuffer = frame.data();
        GFX.SubBuffer = sub.data();
        GFX.MainDepth = d1.data();
        GFX.SubDepth = d2.data();
        GFX.LinePitch = 1024;
        ASSERT_TRUE(QrxGraphicsInit());
    }
    void TearDown() override { QrxGraphicsDeinit(); }
};

TEST_F(ColourMath, TablesHoldTheWorkedEntries) {
    EXPECT_EQ(GFX.AddTable[0xA503], 0xFFE6);
    // Red 20 and green 40 carry their top bits: 2 x 4 and 2 x 8; blue 3 does not: 0.
    EXPECT_EQ(GFX.SubTable[0xA503], 0x4200);
    EXPECT_EQ(GFX.HalfSubTable[0xA503], 0x2100);
    // No component carries its top bit: every difference was 0 or below.
    EXPECT_EQ(GFX.SubTable[Rgb(15, 31, 15)], 0);
}

// Every layout's tables hold the per-component rules: doubled and saturated, the halved
// difference doubled back (0 at or below 0), the halved difference alone.
TEST_F(ColourMath, TablesFollowTheComponentRulesInEveryLayout) {
    for (int32_t layout = 0; layout < 6; ++layout) {
        ASSERT_TRUE(QrxSetRenderPixelFormat(layout));
        ASSERT_TRUE(QrxGraphicsInit());
        const uint32_t max[3] = {MAX_RED, MAX_GREEN, MAX_BLUE};
        auto entry = [](const uint32_t(&c)[3]) { return GFX.BuildPixel2(c[0], c[1], c[2]) & 0xFFFF; };
        const uint32_t samples[][3] = {{0, 0, 0}, {31, 31, 31}, {16, 1, 17}, {7, 30, 16}, {20, 40, 3}, {1, 33, 31}};
        for (const auto& sample : samples) {
            uint32_t c[3], add[3], sub[3], half[3];
            for (int k = 0; k < 3; ++k) {
                c[k] = sample[k] & max[k];
                const uint32_t top = (max[k] + 1) / 2;
                add[k] = 2 * c[k] > max[k] ? max[k] : 2 * c[k];
                sub[k] = c[k] > top ? 2 * (c[k] - top) : 0;
                half[k] = c[k] >= top ? c[k] - top : 0;
            }
            const uint32_t i = entry(c);
            EXPECT_EQ(GFX.AddTable[i], entry(add)) << layout << " " << std::hex << i;
            EXPECT_EQ(GFX.SubTable[i], entry(sub)) << layout << " " << std::hex << i;
            EXPECT_EQ(GFX.HalfSubTable[i], entry(half)) << layout << " " << std::hex << i;
        }
    }
    QrxSetRenderPixelFormat(0);
    ASSERT_TRUE(QrxGraphicsInit());
}

TEST_F(ColourMath, BlendsOfTheWorkedExamples) {
    struct Case {
        uint32_t (*op)(uint32_t, uint32_t);
        uint32_t a, b, want;
    } cases[] = {
        {ColourAdd, 0x5285, 0x63C3, 0xB648},
        {ColourAdd, 0xFFFF, 0xFFFF, 0xFFFF},
        {ColourAdd, Rgb(31, 0, 0), Rgb(0, 63, 0), 0xFFE0},
        {ColourAddHalf, Rgb(10, 20, 5), Rgb(12, 30, 3), Rgb(11, 25, 4)},
        {ColourAddHalf, Rgb(1, 1, 1), 0, 0},
        {ColourSub, Rgb(20, 40, 20), Rgb(5, 10, 5), 0x7BCF},
        {ColourSub, Rgb(5, 10, 5), Rgb(20, 40, 20), 0},
        {ColourSub, Rgb(1, 1, 1), 0, Rgb(1, 1, 1)},
        {ColourSub, Rgb(31, 63, 31), Rgb(0, 1, 30), Rgb(31, 62, 1)},
        {ColourSubHalf, Rgb(20, 40, 20), Rgb(5, 10, 5), Rgb(8, 15, 8)},
        {ColourSubHalf, Rgb(5, 10, 5), Rgb(20, 40, 20), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.op(c.a, c.b), c.want) << std::hex << c.a << " " << c.b;
}

TEST_F(ColourMath, BlendsFollowThePerComponentRules) {
    std::mt19937 rng(5);
    const uint32_t max[3] = {31, 63, 31};
    auto part = [](uint32_t p, int k) { return k == 0 ? p >> 11 : k == 1 ? (p >> 5) & 63 : p & 31; };
    for (int n = 0; n < 20000; ++n) {
        const uint32_t a = rng() & 0xFFFF, b = rng() & 0xFFFF;
        for (int k = 0; k < 3; ++k) {
            const int32_t ac = part(a, k), bc = part(b, k);
            const int32_t sum = ac + bc > int32_t(max[k]) ? int32_t(max[k]) : ac + bc;
            ASSERT_EQ(int32_t(part(ColourAdd(a, b), k)), sum);
            ASSERT_EQ(int32_t(part(ColourAddHalf(a, b), k)), (ac + bc) / 2);
            const int32_t diff = ac - (bc & ~1);
            ASSERT_EQ(int32_t(part(ColourSub(a, b), k)), ac > bc ? ac - bc : 0)
                << std::hex << a << " " << b << " " << k;
            ASSERT_EQ(int32_t(part(ColourSubHalf(a, b), k)), diff < 0 ? 0 : diff / 2);
        }
    }
}

// Subtraction reaches black: a component never keeps a remainder where the partner's is as
// large or larger, in every pixel layout.
TEST_F(ColourMath, SubtractionClampsEachComponentAtZero) {
    for (int32_t layout = 0; layout < 6; ++layout) {
        ASSERT_TRUE(QrxSetRenderPixelFormat(layout));
        const uint32_t one = GFX.BuildPixel2(1, 1, 1), two = GFX.BuildPixel2(2, 2, 2);
        const uint32_t white = GFX.BuildPixel2(MAX_RED, MAX_GREEN, MAX_BLUE);
        const uint32_t colours[] = {
            one, two, white, GFX.BuildPixel2(31, 0, 7), GFX.BuildPixel2(0, 20, 31), GFX.BuildPixel(17, 9, 30)};
        for (uint32_t c : colours) {
            EXPECT_EQ(ColourSub(0, c), 0u) << layout << " black minus " << std::hex << c;
            EXPECT_EQ(ColourSub(c, c), 0u) << layout << " " << std::hex << c;
        }
        EXPECT_EQ(ColourSub(one, two), 0u) << layout;
        EXPECT_EQ(ColourSub(two, one), one) << layout;
        EXPECT_EQ(ColourSub(white, one), GFX.BuildPixel2(MAX_RED - 1, MAX_GREEN - 1, MAX_BLUE - 1)) << layout;
    }
    QrxSetRenderPixelFormat(0);
}

TEST_F(ColourMath, DrawersBlendByTheSubScreenMark) {
    std::memset(Memory.VideoRam + 32, 0xFF, 2);  // tile 1 row 0: colour 3
    const uint32_t a = Rgb(20, 40, 20), fixed = Rgb(5, 10, 5), subPixel = Rgb(2, 4, 6);
    IPPU.PixelColours[3] = static_cast<uint16_t>(a);
    GFX.FixedColourPixel = fixed;
    struct Case {
        QrxTileDrawer draw;
        uint32_t want[3];  // sub-screen mark 0, 1, 5
    } cases[] = {
        {DrawTile16Add, {a, ColourAdd(a, fixed), ColourAdd(a, subPixel)}},
        {DrawTile16Add1_2, {a, ColourAdd(a, fixed), ColourAddHalf(a, subPixel)}},
        {DrawTile16Sub, {a, ColourSub(a, fixed), ColourSub(a, subPixel)}},
        {DrawTile16Sub1_2, {a, ColourSub(a, fixed), ColourSubHalf(a, subPixel)}},
        {DrawTile16FixedAdd1_2, {a, ColourAddHalf(a, fixed), a}},
        {DrawTile16FixedSub1_2, {a, ColourSubHalf(a, fixed), a}},
    };
    uint16_t* main = reinterpret_cast<uint16_t*>(GFX.MainBuffer);
    uint16_t* sub = reinterpret_cast<uint16_t*>(GFX.SubBuffer);
    GFX.DrawBuffer = GFX.MainBuffer;
    GFX.LinePixels = 512;
    const uint8_t marks[3] = {0, 1, 5};
    for (const Case& c : cases)
        for (int m = 0; m < 3; ++m) {
            std::memset(GFX.MainDepth, 0, 512);
            std::memset(GFX.SubDepth, marks[m], 512);
            GFX.MainDepth[3] = 40;  // not below the test depth: left alone
            for (int x = 0; x < 8; ++x) sub[x] = static_cast<uint16_t>(subPixel), main[x] = 0x1111;
            GFX.TestDepth = 40;
            GFX.WriteDepth = 34;
            c.draw(1, 0, 0, 1);
            for (int x = 0; x < 8; ++x) {
                EXPECT_EQ(main[x], x == 3 ? 0x1111 : c.want[m]) << m << " " << x;
                EXPECT_EQ(GFX.MainDepth[x], x == 3 ? 40 : 34);
                EXPECT_EQ(GFX.SubDepth[x], marks[m]);
                EXPECT_EQ(sub[x], subPixel);
            }
        }
}

TEST_F(ColourMath, SubScreenMayLieBelowTheMainScreen) {
    // The sub-screen buffer at a lower address than the main one: a negative offset that must
    // not turn into a huge unsigned index.
    std::vector<uint16_t> block(2 * 512 * 2);
    uint16_t* sub = block.data();
    uint16_t* main = block.data() + 1024;
    std::vector<uint8_t> mainDepth(1024), subDepth(1024, 5);
    GFX.MainBuffer = GFX.DrawBuffer = reinterpret_cast<uint8_t*>(main);
    GFX.SubBuffer = reinterpret_cast<uint8_t*>(sub);
    GFX.MainDepth = mainDepth.data();
    GFX.SubDepth = subDepth.data();
    GfxSetSubOffsets();
    EXPECT_EQ(GFX.SubBufferOffset, -1024);
    std::memset(Memory.VideoRam + 32, 0xFF, 2);
    IPPU.PixelColours[3] = static_cast<uint16_t>(Rgb(10, 10, 10));
    sub[512 + 2] = static_cast<uint16_t>(Rgb(1, 2, 3));
    GFX.LinePixels = 512;
    GFX.TestDepth = GFX.WriteDepth = 40;
    DrawTile16Add(1, 512, 0, 1);
    EXPECT_EQ(main[512 + 2], Rgb(11, 12, 13));
}

}  // namespace
