// Colour-math mosaic block drawers: one source pixel of a tile fills a block, blended pixel by
// pixel with the partner that the sub-screen depth byte names (none, the fixed colour, the
// sub-screen pixel); and a mosaicked background under colour math through the compositor.
#include <gtest/gtest.h>

#include <cstring>

#include "gfx_scene.h"

namespace {

using gfxscene::Reg;
using gfxscene::Scene;
using gfxscene::SceneColour;
using BlockDrawer = void (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
using Blend = uint32_t (*)(uint32_t, uint32_t);

constexpr uint32_t kWidth = 256;  // pixels a row of the scene

class MosaicBlocks : public Scene {
public:
    void SetUp() override {
        Configure(true, true);
        // A 4-bit layer with tiles from 0x1000, palette 2 of 16 colours.
        BG.BitShift = 4;
        BG.TileShift = 5;
        BG.NameBase = 0x1000;
        BG.NameSelect = 0;
        BG.StartPalette = 0;
        BG.PaletteShift = 4;
        BG.PaletteMask = 7;
        BG.TileCache = IPPU.ConvertedTiles[1];
        BG.TileCacheState = IPPU.TileStates[1];
        BG.DirectColour = 0;
        GFX.DrawBuffer = GFX.MainBuffer;
        GFX.DrawDepth = GFX.MainDepth;
        GFX.TestDepth = 40;
        GFX.WriteDepth = 42;
        GFX.FixedColourPixel = 0x2104;
        // Tile 3: pixel (x, y) has colour number x + 8 (y & 1), 0 in column 0 of even rows.
        PutTile4(0x1000 + 3 * 32, [](uint32_t x, uint32_t y) { return x + 8 * (y & 1); });
    }

    void SetSub(uint32_t x, uint32_t y, uint8_t mark, uint16_t pixel) {
        subDepth[y * kWidth + x] = mark;
        std::memcpy(GFX.SubBuffer + y * pitch + 2 * x, &pixel, 2);
    }
};

constexpr uint32_t kTile3Palette2 = 3 | 2 << 10;

uint32_t TileColour(uint32_t index) { return SceneColour(32 + index); }

struct Form {
    const char* name;
    BlockDrawer drawer;
    Blend withFixed, withSub;
};

const Form kForms[] = {
    {"Add", DrawLargePixel16Add, ColourAdd, ColourAdd},
    {"Add1_2", DrawLargePixel16Add1_2, ColourAdd, ColourAddHalf},  // the fixed colour at full strength
    {"Sub", DrawLargePixel16Sub, ColourSub, ColourSub},
    {"Sub1_2", DrawLargePixel16Sub1_2, ColourSub, ColourSubHalf},
};

TEST_F(MosaicBlocks, BlockColourIsConstantWhileThePartnerChangesPerPixel) {
    const uint16_t subPixel = 0x52A8;
    for (const Form& f : kForms) {
        ClearFrame(0x7777);
        // Block of 6 x 2 at (10, 20): marks 0, 1, 2 in turn along each line.
        for (uint32_t y = 20; y < 22; ++y)
            for (uint32_t x = 10; x < 16; ++x) SetSub(x, y, static_cast<uint8_t>((x - 10) % 3), subPixel);
        // Source column 5 of row 3 (colour number 5 + 8 = 13).
        f.drawer(kTile3Palette2, 20 * kWidth + 10, 5, 6, 3 * 8, 2);
        const uint32_t colour = TileColour(13);
        for (uint32_t y = 20; y < 22; ++y)
            for (uint32_t x = 10; x < 16; ++x) {
                const uint32_t mark = (x - 10) % 3;
                const uint32_t want = mark == 0   ? colour
                                      : mark == 1 ? f.withFixed(colour, GFX.FixedColourPixel)
                                                  : f.withSub(colour, subPixel);
                ASSERT_EQ(Pixel(x, y), want) << f.name << " " << x << "," << y;
                ASSERT_EQ(Depth(x, y), 42) << f.name;
            }
        EXPECT_EQ(Pixel(16, 20), 0x7777u) << f.name;
        EXPECT_EQ(Pixel(10, 22), 0x7777u) << f.name;
        EXPECT_EQ(Pixel(9, 20), 0x7777u) << f.name;
    }
}

TEST_F(MosaicBlocks, FlipsPickTheSourcePixel) {
    const struct {
        uint32_t flips;
        uint32_t index;  // colour number of source column 2, row 1 after the flips
    } cases[] = {{0, 2 + 8}, {0x4000, 5 + 8}, {0x8000, 2 + 0}, {0xC000, 5 + 0}};
    for (const auto& c : cases) {
        ClearFrame();
        std::fill(subDepth.begin(), subDepth.end(), 0);
        DrawLargePixel16Add(kTile3Palette2 | c.flips, 0, 2, 1, 1 * 8, 1);
        EXPECT_EQ(Pixel(0, 0), TileColour(c.index)) << std::hex << c.flips;
    }
}

TEST_F(MosaicBlocks, NothingIsDrawnForTransparencyEmptyBlocksOrBlockedDepths) {
    PutTile4(0x1000 + 4 * 32, [](uint32_t, uint32_t) { return 0; });
    const struct {
        const char* what;
        uint32_t tile, column, width, row, height;
        uint8_t depth;
    } cases[] = {
        {"source pixel 0", kTile3Palette2, 0, 4, 0, 4, 0},
        {"blank tile", 4, 3, 4, 0, 4, 0},
        {"no lines", kTile3Palette2, 3, 4, 0, 0, 0},
        {"no columns", kTile3Palette2, 3, 0, 0, 4, 0},
        {"depth equal to the test depth", kTile3Palette2, 3, 4, 0, 4, 40},
    };
    for (const auto& c : cases) {
        for (const Form& f : kForms) {
            ClearFrame(0x7777);
            std::fill(mainDepth.begin(), mainDepth.end(), c.depth);
            f.drawer(c.tile, 5 * kWidth + 5, c.column, c.width, c.row, c.height);
            for (uint32_t y = 0; y < 12; ++y)
                for (uint32_t x = 0; x < 12; ++x) {
                    ASSERT_EQ(Pixel(x, y), 0x7777u) << c.what << " " << f.name;
                    ASSERT_EQ(Depth(x, y), c.depth) << c.what << " " << f.name;
                }
        }
    }
}

TEST_F(MosaicBlocks, BlankTileIsConvertedOnceAndMarked) {
    PutTile4(0x1000 + 4 * 32, [](uint32_t, uint32_t) { return 0; });
    const uint32_t before = GFX.TilesConverted;
    DrawLargePixel16Sub(4, 0, 0, 2, 0, 2);
    EXPECT_EQ(IPPU.TileStates[1][(0x1000 >> 5) + 4], 2);
    EXPECT_EQ(GFX.TilesConverted, before + 1);
    DrawLargePixel16Sub(4, 0, 0, 2, 0, 2);
    EXPECT_EQ(GFX.TilesConverted, before + 1);
}

TEST_F(MosaicBlocks, TileAddressWrapsInsideVideoMemory) {
    // Tile 0x3FF of a layer based at 0xF000: (0x3FF << 5) + 0xF000 wraps to 0x6FE0.
    BG.NameBase = 0xF000;
    PutTile4(0x6FE0, [](uint32_t, uint32_t) { return 6; });
    ClearFrame();
    DrawLargePixel16Add(0x3FF | 2 << 10, 0, 1, 1, 0, 1);
    EXPECT_EQ(Pixel(0, 0), TileColour(6));
}

// ---- through the compositor ----------------------------------------------------------------

TEST_F(MosaicBlocks, MosaickedBackgroundBlendsBlockByBlock) {
    // Mode 1 background 0, map at 0x2000, tiles from 0x4000; tile 1: colour number 1 + x + y.
    PutTile4(0x4000 + 32, [](uint32_t x, uint32_t y) { return 1 + ((x + y) % 15); });
    for (uint32_t i = 0; i < 1024; ++i) {
        Memory.VideoRam[0x2000 + 2 * i] = 1;
        Memory.VideoRam[0x2000 + 2 * i + 1] = 0;
    }
    Reg(PPU_BGMODE, 0x01);
    Reg(PPU_BG1SC, 0x10);
    Reg(PPU_BG12NBA, 0x02);
    Reg(PPU_MOSAIC, 0x31);  // mosaic blocks of 4, background 0
    Reg(PPU_TM, 0x01);
    Reg(PPU_CGWSEL, 0x00);   // partner: the fixed colour
    Reg(PPU_CGADSUB, 0x01);  // background 0 adds
    Reg(PPU_COLDATA, 0x20 | 6);
    IPPU.DrawThisFrame = 1;
    IPPU.DrawnLines = IPPU.RecordedLines = 0;
    for (uint32_t line = 0; line < 224; ++line) RenderLine(static_cast<uint8_t>(line));
    QrxUpdateScreen();
    const uint32_t fixed = GFX.FixedColourPixel;
    ASSERT_NE(fixed, 0u);
    // The vertical scroll is latched plus one: screen line y shows background line y + 1, and
    // each 4 x 4 block repeats the pixel at its top-left corner.
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            const uint32_t bx = x & ~3u, by = ((y & ~3u) + 1) & 7;
            const uint32_t colour = SceneColour(1 + ((bx % 8 + by) % 15));
            ASSERT_EQ(Pixel(x, y), ColourAdd(colour, fixed)) << x << "," << y;
        }
}

}  // namespace
