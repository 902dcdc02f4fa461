// Tests of the renderer's start-up, pixel formats, frame bracket and compositor, and of the
// background layers, driven as a game drives them: registers, palette and video memory are set
// through the picture unit (ports, or video memory directly before the first frame), a frame is
// run through the line hooks the main loop calls, and chosen pixels of the frame are checked.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <tuple>
#include <vector>

#include "cpu.h"
#include "gfx.h"
#include "gfx_internal.h"
#include "host.h"
#include "memmap.h"
#include "pngread.h"
#include "ppu.h"
#include "quorix.h"
#include "testutil.h"
#include "tile.h"

namespace {

void W(uint16_t reg, uint8_t byte) { QrxSetPPU(byte, reg); }

// The test palette: entry i is (i mod 32, i / 8, 31 - i mod 32), distinct for every entry.
std::array<uint32_t, 3> PaletteRgb(uint32_t i) { return {i % 32, i / 8, 31 - i % 32}; }
uint32_t Colour16(uint32_t i) {
    const auto c = PaletteRgb(i);
    return BuildPixelRGB565(c[0], c[1], c[2]);
}
uint32_t Rgb565(uint32_t r, uint32_t g, uint32_t b) { return BuildPixelRGB565(r, g, b); }

// A tile number whose bytes stay 0 at every bit depth.
constexpr uint32_t kBlank = 100;

// Byte address of the 4-bit tile n, and of plane p of its row r.
uint32_t Tile4(uint32_t n) { return 32 * n; }
uint32_t Plane(uint32_t p, uint32_t r) { return 16 * (p / 2) + (p & 1) + 2 * r; }

class Scene : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QrxHostSetEcho(false);
        ASSERT_TRUE(Memory.Init());
    }

    void SetUp() override { Start(true); }
    void TearDown() override {
        QrxGraphicsDeinit();
        QrxFreeRenderBuffers();
    }

    // Fresh picture unit and renderer; `sixteen` picks 16-bit output with colour math, else
    // 8-bit output.
    void Start(bool sixteen, bool hiRes = false) {
        QrxGraphicsDeinit();
        QrxSetDefaultSettings();
        Settings.Output16Bit = sixteen;
        Settings.ColourMathOn = sixteen;
        Settings.HiResOutput = hiRes;
        Memory.FrameRate = 60;
        std::memset(Memory.VideoRam, 0, kVideoRamSize);
        std::memset(Memory.RegisterMemory + PPU_INIDISP, 0, 0x100);
        QrxResetPPU();
        ASSERT_TRUE(QrxAllocateRenderBuffers());
        ASSERT_TRUE(QrxGraphicsInit());
        CPU = SCPU{};
        BasicScene();
    }

    // Brightness 15, the test palette, tile 1 solid colour 1 at 2 and 4 bits (colour 3 at 8
    // bits), tile 2 (4-bit) solid colour 3, tile 8 (4-bit) with colour r + 1 in row r, tile 9 (4-bit) with colour
    // x + 1 in column x; background i's map at word 0x1000 + 0x400 i, tile data at 0.
    void BasicScene() {
        W(PPU_INIDISP, 0x0F);
        W(PPU_CGADD, 0);
        for (uint32_t i = 0; i < 256; ++i) {
            const auto c = PaletteRgb(i);
            const uint32_t word = c[0] | c[1] << 5 | c[2] << 10;
            W(PPU_CGDATA, word & 0xFF);
            W(PPU_CGDATA, word >> 8);
        }
        uint8_t* v = Memory.VideoRam;
        for (uint32_t r = 0; r < 8; ++r) {
            v[16 + 2 * r] = v[32 + 2 * r] = v[64 + 2 * r] = 0xFF;
            v[65 + 2 * r] = 0xFF;
            for (uint32_t p = 0; p < 4; ++p) {
                v[Tile4(8) + Plane(p, r)] = ((r + 1) >> p & 1) ? 0xFF : 0;
                uint8_t columns = 0;
                for (uint32_t x = 0; x < 8; ++x) columns |= static_cast<uint8_t>(((x + 1) >> p & 1) << (7 - x));
                v[Tile4(9) + Plane(p, r)] = columns;
            }
        }
        for (uint16_t i = 0; i < 4; ++i) W(PPU_BG1SC + i, static_cast<uint8_t>(0x10 + 4 * i));
    }

    static uint32_t MapByte(uint32_t layer) { return 0x2000 + 0x800 * layer; }
    static void SetEntry(uint32_t byteAddress, uint32_t entry) {
        Memory.VideoRam[byteAddress & 0xFFFF] = entry & 0xFF;
        Memory.VideoRam[(byteAddress + 1) & 0xFFFF] = static_cast<uint8_t>(entry >> 8);
    }
    // Fills a 32 x 32 map at `byteAddress` with entry(column, row).
    static void FillMap(uint32_t byteAddress, const std::function<uint32_t(uint32_t, uint32_t)>& entry) {
        for (uint32_t row = 0; row < 32; ++row)
            for (uint32_t col = 0; col < 32; ++col) SetEntry(byteAddress + 64 * row + 2 * col, entry(col, row));
    }
    static void FillMap(uint32_t byteAddress, uint32_t entry) {
        FillMap(byteAddress, [entry](uint32_t, uint32_t) { return entry; });
    }

    // One frame through the line hooks; `beforeLine(y)` runs while the beam is on line y - 1.
    static void RunFrame(const std::function<void(uint32_t)>& beforeLine = {}) {
        IPPU.DrawThisFrame = 1;
        QrxStartScreenRefresh();
        for (uint32_t y = 0; y < GfxScreenHeight(); ++y) {
            if (beforeLine) beforeLine(y);
            RenderLine(static_cast<uint8_t>(y));
        }
        QrxEndScreenRefresh();
    }

    static uint32_t Pixel(uint32_t x, uint32_t y) {
        const uint8_t* row = GFX.MainBuffer + y * GFX.BufferPitch;
        if (!Settings.Output16Bit) return row[x];
        uint16_t p;
        std::memcpy(&p, row + 2 * x, 2);
        return p;
    }
};

// ---- start-up and pixel formats -------------------------------------------------------------

TEST(PixelFormats, WorkedValuesAndRefusedLayouts) {
    EXPECT_EQ(BuildPixelRGB565(31, 31, 31), 0xFFDFu);
    EXPECT_EQ(BuildPixel2RGB565(31, 63, 31), 0xFFFFu);
    EXPECT_EQ(BuildPixelRGB555(31, 0, 1), 0x7C01u);
    EXPECT_EQ(BuildPixelBGR565(1, 0, 31), 0xF801u);
    EXPECT_EQ(BuildPixelGBR555(0, 31, 0), 0x7C00u);
    uint32_t r, g, b;
    DecomposePixelRGB565(0xFFDF, &r, &g, &b);
    EXPECT_EQ(std::make_tuple(r, g, b), std::make_tuple(31u, 31u, 31u));

    ASSERT_TRUE(QrxSetRenderPixelFormat(0));
    EXPECT_FALSE(QrxSetRenderPixelFormat(6));
    EXPECT_FALSE(QrxSetRenderPixelFormat(-1));
    EXPECT_EQ(GFX.BuildPixel, BuildPixelRGB565);
    EXPECT_EQ(RGB_LOW_BITS_MASK, 0x0821u);
    for (int layout = 0; layout < 6; ++layout) {
        ASSERT_TRUE(QrxSetRenderPixelFormat(layout));
        EXPECT_EQ(RGB_REMOVE_LOW_BITS_MASK, ~RGB_LOW_BITS_MASK) << layout;
        // The lowest bit of each component is what BuildPixel2 sets for (1, 1, 1); layouts 2
        // and 4 take bit 6 of their middle field, the lowest that BuildPixel sets.
        const uint32_t lowest = GFX.BuildPixel2(1, 1, 1) | (layout == 2 || layout == 4 ? 0x40 : 0);
        EXPECT_EQ(lowest & ~RGB_LOW_BITS_MASK, layout == 2 || layout == 4 ? 0x20u : 0u) << layout;
        EXPECT_EQ(SECOND_COLOR_MASK | FIRST_THIRD_COLOR_MASK, GFX.BuildPixel2(MAX_RED, MAX_GREEN, MAX_BLUE)) << layout;
    }
    QrxSetRenderPixelFormat(0);
}

TEST(PixelFormats, DirectColourMaps) {
    QrxSetRenderPixelFormat(0);
    IPPU.DirectColourStale = 1;
    QrxBuildDirectColourMaps();
    EXPECT_EQ(IPPU.DirectColourStale, 0);
    EXPECT_EQ(DirectColourMaps[7][0xFF], 0xF79C);  // BuildPixel(30, 30, 28)
    EXPECT_EQ(DirectColourMaps[0][0], 0);
    EXPECT_EQ(DirectColourMaps[1][0x01], BuildPixelRGB565(6, 0, 0));
}

TEST_F(Scene, StartUpSettlesTheDepthBeforeThePitches) {
    QrxGraphicsDeinit();
    Settings.Output16Bit = 0;
    Settings.ColourMathOn = 1;  // colour math needs 16-bit pixels
    ASSERT_TRUE(QrxGraphicsInit());
    EXPECT_TRUE(Settings.Output16Bit);
    EXPECT_EQ(DrawTilePtr, DrawTile16);
    EXPECT_EQ(DrawLargePixelPtr, DrawLargePixel16);
    EXPECT_EQ(GFX.DepthPitch, GFX.LinePitch / 2);  // depth rows of one byte a pixel
    EXPECT_EQ(GFX.LinePixels, GFX.LinePitch / 2);
    EXPECT_NE(GFX.AddTable, nullptr);

    // A pitch too small for 256 16-bit pixels is refused.
    QrxGraphicsDeinit();
    const uint32_t pitch = GFX.LinePitch;
    GFX.LinePitch = 256;
    EXPECT_FALSE(QrxGraphicsInit());
    GFX.LinePitch = pitch;

    // 8-bit output builds no tables; a later call keeps the chosen layout.
    Settings.Output16Bit = Settings.ColourMathOn = 0;
    ASSERT_TRUE(QrxSetRenderPixelFormat(1));
    ASSERT_TRUE(QrxGraphicsInit());
    EXPECT_EQ(GFX.AddTable, nullptr);
    EXPECT_EQ(GFX.SubTable, nullptr);
    EXPECT_EQ(GFX.HalfSubTable, nullptr);
    EXPECT_EQ(DrawTilePtr, DrawTile);
    EXPECT_EQ(GFX.BuildPixel, BuildPixelRGB555);
    // The screen colours of 16-bit output became palette indexes again.
    for (uint32_t i : {0u, 5u, 255u}) EXPECT_EQ(IPPU.PixelColours[i], i);
    QrxSetRenderPixelFormat(0);
}

// ---- backgrounds ----------------------------------------------------------------------------

TEST_F(Scene, EachModeDrawsItsLayers) {
    // Colour of tile 1 (colour 1, 3 at 8 bits) with palette 1 on each layer; 0 where the mode
    // lacks the layer (the backdrop shows).
    const uint32_t shown[7][4] = {{5, 37, 69, 101}, {17, 17, 5, 0}, {17, 17, 0, 0}, {3, 17, 0, 0},
                                  {3, 5, 0, 0},     {17, 5, 0, 0},  {17, 0, 0, 0}};
    for (uint32_t mode = 0; mode < 7; ++mode)
        for (uint32_t layer = 0; layer < 4; ++layer) {
            FillMap(MapByte(layer), 1 | 1 << 10);
            W(PPU_BGMODE, static_cast<uint8_t>(mode));
            W(PPU_TM, static_cast<uint8_t>(1 << layer));
            RunFrame();
            const uint32_t want = Colour16(shown[mode][layer]);
            EXPECT_EQ(Pixel(10, 10), want) << "mode " << mode << " layer " << layer;
            EXPECT_EQ(Pixel(255, 223), want) << "mode " << mode << " layer " << layer;
            FillMap(MapByte(layer), kBlank);
        }
}

TEST_F(Scene, PrioritiesOrderTheLayers) {
    struct Case {
        uint8_t mode, layers, bg3High;
        uint32_t priority[4];  // per background
        uint32_t front;        // the background whose colour shows
    } cases[] = {
        {1, 7, 0, {0, 0, 0, 0}, 0},  {1, 7, 0, {0, 1, 0, 0}, 1},  {1, 7, 0, {1, 1, 0, 0}, 0},
        {1, 7, 0, {0, 0, 1, 0}, 0},  {1, 7, 8, {1, 1, 1, 0}, 2},  {1, 7, 0, {1, 1, 1, 0}, 0},
        {0, 12, 0, {0, 0, 0, 1}, 3}, {0, 12, 0, {0, 0, 1, 1}, 2}, {3, 3, 0, {0, 1, 0, 0}, 1},
        {3, 3, 0, {1, 1, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        for (uint32_t layer = 0; layer < 4; ++layer)
            FillMap(MapByte(layer), 1 | (layer + 1) << 10 | c.priority[layer] << 13);
        W(PPU_BGMODE, static_cast<uint8_t>(c.mode | c.bg3High));
        W(PPU_TM, c.layers);
        RunFrame();
        // Tile 1 is colour 1 at 2 and 4 bits, 3 at 8 bits; the palette number names the layer.
        const uint32_t bits = BitShifts[c.mode][c.front];
        const uint32_t index =
            (c.mode == 0 ? 32 * c.front : 0) + (bits == 8 ? 3 : ((c.front + 1) << (bits == 4 ? 4 : 2)) + 1);
        EXPECT_EQ(Pixel(40, 40), Colour16(index)) << "mode " << int(c.mode) << " front " << c.front;
    }
}

TEST_F(Scene, ScrollingMovesTheMapAndTheTileRows) {
    W(PPU_BGMODE, 1);
    W(PPU_TM, 1);
    // Horizontal: tile 9 (colour x + 1) with palette = map column & 7.
    FillMap(MapByte(0), [](uint32_t col, uint32_t) { return 9 | (col & 7) << 10; });
    for (uint32_t h : {0u, 4u, 13u, 300u}) {
        W(PPU_BG1HOFS, h & 0xFF);
        W(PPU_BG1HOFS, static_cast<uint8_t>(h >> 8));
        RunFrame();
        // Line 0 too: its first tile starts left of the frame's first pixel.
        for (uint32_t y : {0u, 5u})
            for (uint32_t x : {0u, 3u, 4u, 100u, 255u}) {
                const uint32_t col = ((x + h) >> 3) & 31;
                EXPECT_EQ(Pixel(x, y), Colour16(16 * (col & 7) + ((x + h) & 7) + 1)) << h << " " << x;
            }
    }
    W(PPU_BG1HOFS, 0);
    W(PPU_BG1HOFS, 0);
    // Vertical: tile 8 (colour r + 1) with palette = map row & 7; line y shows y + V + 1.
    FillMap(MapByte(0), [](uint32_t, uint32_t row) { return 8 | (row & 7) << 10; });
    for (uint32_t v : {0u, 5u, 250u}) {
        W(PPU_BG1VOFS, static_cast<uint8_t>(v));
        W(PPU_BG1VOFS, 0);
        RunFrame();
        for (uint32_t y : {0u, 6u, 7u, 100u, 223u}) {
            const uint32_t line = y + v + 1;
            EXPECT_EQ(Pixel(9, y), Colour16(16 * ((line >> 3) & 7) + (line & 7) + 1)) << v << " " << y;
        }
    }
}

TEST_F(Scene, BigTilesTakeTheirQuartersByFlip) {
    uint8_t* vram = Memory.VideoRam;
    const uint32_t quarter[4] = {4, 5, 20, 21};
    for (uint32_t q = 0; q < 4; ++q)
        for (uint32_t r = 0; r < 8; ++r)
            for (uint32_t p = 0; p < 4; ++p) vram[Tile4(quarter[q]) + Plane(p, r)] = ((q + 1) >> p & 1) ? 0xFF : 0;
    W(PPU_BGMODE, 0x11);  // mode 1, background 0 with 16 x 16 tiles
    W(PPU_TM, 1);
    struct Case {
        uint32_t flips;
        uint32_t colours[4];  // top left, top right, bottom left, bottom right
    } cases[] = {{0, {1, 2, 3, 4}}, {1, {2, 1, 4, 3}}, {2, {3, 4, 1, 2}}, {3, {4, 3, 2, 1}}};
    for (const Case& c : cases) {
        FillMap(MapByte(0), 4 | c.flips << 14);
        RunFrame();
        // Line 0 shows source line 1 (top half), line 8 source line 9 (bottom half).
        EXPECT_EQ(Pixel(0, 0), Colour16(c.colours[0])) << c.flips;
        EXPECT_EQ(Pixel(8, 0), Colour16(c.colours[1])) << c.flips;
        EXPECT_EQ(Pixel(0, 8), Colour16(c.colours[2])) << c.flips;
        EXPECT_EQ(Pixel(15, 8), Colour16(c.colours[3])) << c.flips;
    }
}

TEST_F(Scene, WideAndTallMapsWrap) {
    W(PPU_BGMODE, 1);
    W(PPU_TM, 1);
    // 64 x 32 map: S0 palette 1, S1 palette 2.
    W(PPU_BG1SC, 0x10 | 1);
    FillMap(MapByte(0), 1 | 1 << 10);
    FillMap(MapByte(0) + 0x800, 1 | 2 << 10);
    struct Case {
        uint32_t h;
        uint32_t left, right;  // palettes at x = 0 and x = 8
    } cases[] = {{248, 1, 2}, {504, 2, 1}, {0, 1, 1}};
    for (const Case& c : cases) {
        W(PPU_BG1HOFS, c.h & 0xFF);
        W(PPU_BG1HOFS, static_cast<uint8_t>(c.h >> 8));
        RunFrame();
        EXPECT_EQ(Pixel(0, 0), Colour16(16 * c.left + 1)) << c.h;
        EXPECT_EQ(Pixel(8, 0), Colour16(16 * c.right + 1)) << c.h;
    }
    // 32 x 64 map: rows 32-63 in the second map.
    W(PPU_BG1HOFS, 0);
    W(PPU_BG1HOFS, 0);
    W(PPU_BG1SC, 0x10 | 2);
    W(PPU_BG1VOFS, 247);  // line 0 shows source line 248 (map row 31), line 8 row 32
    W(PPU_BG1VOFS, 0);
    RunFrame();
    EXPECT_EQ(Pixel(0, 0), Colour16(17));
    EXPECT_EQ(Pixel(0, 8), Colour16(33));
}

TEST_F(Scene, MapAddressesWrapAtTheTopOfVideoMemory) {
    // Map base word 0x7C00 with four maps: the second, third and fourth lie past 64 KB and
    // wrap to its start. The tile data moves out of the way, to byte 0x8000.
    std::memset(Memory.VideoRam, 0, 0x1000);
    for (uint32_t r = 0; r < 8; ++r) Memory.VideoRam[0x8000 + Tile4(1) + Plane(0, r)] = 0xFF;
    W(PPU_BG12NBA, 0x04);
    W(PPU_BG1SC, 0x7C | 3);
    FillMap(0xF800, 1 | 1 << 10);
    FillMap(0x0000, 1 | 2 << 10);  // the wrapped second map
    W(PPU_BGMODE, 1);
    W(PPU_TM, 1);
    W(PPU_BG1HOFS, 0);
    W(PPU_BG1HOFS, 1);  // scroll 256: the screen shows the second map
    RunFrame();
    EXPECT_EQ(Pixel(0, 0), Colour16(33));
    EXPECT_EQ(Pixel(255, 100), Colour16(33));
}

TEST_F(Scene, OffsetPerTileScrollsColumnsFromTheThirdMap) {
    W(PPU_BGMODE, 2);
    W(PPU_TM, 1);
    // Background 0: row 0 palette = column & 7, row 1 palette 7.
    FillMap(MapByte(0), [](uint32_t col, uint32_t row) { return 1 | (row == 1 ? 7 : col & 7) << 10; });
    const uint32_t offsets = MapByte(2);
    SetEntry(offsets + 0, 0x2000 | 16);      // column 0: horizontal 16 for background 0
    SetEntry(offsets + 64 + 2, 0x2000 | 7);  // column 1, row below: vertical 7 (+1)
    RunFrame();
    EXPECT_EQ(Pixel(0, 0), Colour16(1));     // the left-edge piece takes no offset
    EXPECT_EQ(Pixel(8, 0), Colour16(49));    // (16 + 8) >> 3 = map column 3
    EXPECT_EQ(Pixel(16, 0), Colour16(113));  // map row 1
    EXPECT_EQ(Pixel(24, 0), Colour16(49));   // no offset: map column 3

    Settings.PlainMode2Fix = 1;  // the per-game flag: mode 2 without offsets
    RunFrame();
    EXPECT_EQ(Pixel(8, 0), Colour16(17));
    EXPECT_EQ(Pixel(16, 0), Colour16(33));
}

TEST_F(Scene, MosaicRepeatsTheTopLeftPixelOfEachBlock) {
    W(PPU_BGMODE, 1);
    W(PPU_TM, 1);
    // Tile 9 (colour x + 1) in map row 0, tile 8 (colour r + 1) below.
    FillMap(MapByte(0), [](uint32_t, uint32_t row) { return row == 0 ? 9u : 8u; });
    W(PPU_BG1VOFS, 0xFF);  // vertical scroll -1 (+1 latched): line y shows source line y
    W(PPU_BG1VOFS, 0x03);
    W(PPU_MOSAIC, 0x31);  // blocks of 4, background 0
    RunFrame();
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(Pixel(x, y), Colour16(x < 4 ? 1 : 5)) << x << "," << y;
    EXPECT_EQ(Pixel(0, 8), Colour16(1));   // source line 8: tile 8 row 0
    EXPECT_EQ(Pixel(0, 13), Colour16(5));  // block of lines 12-15 shows line 12: row 4
}

TEST_F(Scene, WindowMasksTheLayerOnTheMainScreen) {
    W(PPU_BGMODE, 1);
    W(PPU_TM, 1);
    W(PPU_TMW, 1);
    FillMap(MapByte(0), 1 | 1 << 10);
    W(PPU_WH0, 16);
    W(PPU_WH1, 31);
    W(PPU_W12SEL, 0x02);
    RunFrame();
    EXPECT_EQ(Pixel(15, 50), Colour16(17));
    EXPECT_EQ(Pixel(16, 50), Colour16(0));
    EXPECT_EQ(Pixel(31, 50), Colour16(0));
    EXPECT_EQ(Pixel(32, 50), Colour16(17));
}

// ---- colour math, brightness and blanking ----------------------------------------------------

struct MathCase {
    const char* name;
    uint8_t control, select, mainLayers;
    uint32_t (*at10)(uint32_t a, uint32_t s, uint32_t f);   // x = 10: the sub-screen layer drew
    uint32_t (*at200)(uint32_t a, uint32_t s, uint32_t f);  // x = 200: no sub-screen layer
};

class ColourMathScene : public Scene, public ::testing::WithParamInterface<MathCase> {};

TEST_P(ColourMathScene, BlendsTheMainScreenWithItsPartner) {
    const MathCase& c = GetParam();
    W(PPU_BGMODE, 1);
    FillMap(MapByte(0), 1 | 1 << 10);                                                              // main: colour 17
    FillMap(MapByte(1), [](uint32_t col, uint32_t) { return col < 16 ? 1u | 2 << 10 : kBlank; });  // sub: 33
    W(PPU_TM, c.mainLayers);
    W(PPU_TS, 2);
    W(PPU_COLDATA, 0x20 | 4);  // fixed colour (4, 8, 12)
    W(PPU_COLDATA, 0x40 | 8);
    W(PPU_COLDATA, 0x80 | 12);
    W(PPU_WH0, 64);  // window 1 over columns 64-127 on the colour window
    W(PPU_WH1, 127);
    W(PPU_WOBJSEL, 0x20);
    W(PPU_CGWSEL, c.control);
    W(PPU_CGADSUB, c.select);
    RunFrame();
    const uint32_t a = c.mainLayers ? Colour16(17) : Colour16(0), s = Colour16(33), f = Rgb565(4, 8, 12);
    if (c.at10) {
        EXPECT_EQ(Pixel(10, 20), c.at10(a, s, f));
    }
    EXPECT_EQ(Pixel(200, 20), c.at200(a, s, f));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColourMathScene,
    ::testing::Values(
        MathCase{"FixedAdd", 0x00, 0x01, 1, [](uint32_t a, uint32_t, uint32_t f) { return ColourAdd(a, f); },
                 [](uint32_t a, uint32_t, uint32_t f) { return ColourAdd(a, f); }},
        MathCase{"SubAdd", 0x02, 0x01, 1, [](uint32_t a, uint32_t s, uint32_t) { return ColourAdd(a, s); },
                 [](uint32_t a, uint32_t, uint32_t f) { return ColourAdd(a, f); }},
        MathCase{"HalfAddHalvesOnlyTheSubScreen", 0x02, 0x41, 1,
                 [](uint32_t a, uint32_t s, uint32_t) { return ColourAddHalf(a, s); },
                 [](uint32_t a, uint32_t, uint32_t f) { return ColourAdd(a, f); }},
        MathCase{"Subtract", 0x02, 0x81, 1, [](uint32_t a, uint32_t s, uint32_t) { return ColourSub(a, s); },
                 [](uint32_t a, uint32_t, uint32_t f) { return ColourSub(a, f); }},
        MathCase{"HalfSubtract", 0x02, 0xC1, 1, [](uint32_t a, uint32_t s, uint32_t) { return ColourSubHalf(a, s); },
                 [](uint32_t a, uint32_t, uint32_t f) { return ColourSub(a, f); }},
        MathCase{"FixedHalfAdd", 0x00, 0x41, 1, [](uint32_t a, uint32_t, uint32_t f) { return ColourAddHalf(a, f); },
                 [](uint32_t a, uint32_t, uint32_t f) { return ColourAddHalf(a, f); }},
        MathCase{"BackdropAdd", 0x02, 0x20, 0, [](uint32_t a, uint32_t s, uint32_t) { return ColourAdd(a, s); },
                 [](uint32_t a, uint32_t, uint32_t f) { return ColourAdd(a, f); }},
        MathCase{"BackdropHalfAddHalvesOnlyTheSubScreen", 0x02, 0x60, 0,
                 [](uint32_t a, uint32_t s, uint32_t) { return ColourAddHalf(a, s); },
                 [](uint32_t a, uint32_t, uint32_t f) { return ColourAdd(a, f); }},
        MathCase{"MathNowhere", 0x32, 0x01, 1, [](uint32_t a, uint32_t, uint32_t) { return a; },
                 [](uint32_t a, uint32_t, uint32_t) { return a; }},
        MathCase{"MathOnlyInsideTheColourWindow", 0x10, 0x01, 1, nullptr,
                 [](uint32_t a, uint32_t, uint32_t) { return a; }},
        MathCase{"MainScreenAlwaysBlack", 0xC0, 0x00, 1, [](uint32_t, uint32_t, uint32_t) { return 0u; },
                 [](uint32_t, uint32_t, uint32_t) { return 0u; }}),
    [](const ::testing::TestParamInfo<MathCase>& info) { return std::string(info.param.name); });

TEST_F(Scene, MathInsideTheColourWindowOnly) {
    W(PPU_BGMODE, 1);
    W(PPU_TM, 1);
    FillMap(MapByte(0), 1 | 1 << 10);
    W(PPU_COLDATA, 0xE0 | 6);
    W(PPU_WH0, 64);
    W(PPU_WH1, 127);
    W(PPU_WOBJSEL, 0x20);
    W(PPU_CGWSEL, 0x10);  // prevented outside the colour window
    W(PPU_CGADSUB, 0x01);
    RunFrame();
    EXPECT_EQ(Pixel(100, 7), ColourAdd(Colour16(17), Rgb565(6, 6, 6)));
    EXPECT_EQ(Pixel(63, 7), Colour16(17));
    EXPECT_EQ(Pixel(128, 7), Colour16(17));
}

TEST_F(Scene, ColourWindowLimitWithoutSpansMeansNoMath) {
    W(PPU_BGMODE, 1);
    W(PPU_TM, 1);
    FillMap(MapByte(0), 1 | 1 << 10);
    W(PPU_COLDATA, 0xE0 | 6);
    W(PPU_CGWSEL, 0x10);  // math only inside the colour window, which no window forms
    W(PPU_CGADSUB, 0x01);
    RunFrame();
    EXPECT_EQ(Pixel(100, 7), Colour16(17));
}

TEST_F(Scene, PseudoHiResAveragesTheLayersOfOneScreen) {
    W(PPU_BGMODE, 1);
    FillMap(MapByte(0), [](uint32_t col, uint32_t) { return col < 16 ? 1u | 1 << 10 : kBlank; });
    FillMap(MapByte(1), 1 | 2 << 10);
    W(PPU_TM, 0x03);  // backgrounds 0 and 1 on the main screen
    W(PPU_TS, 0x01);  // background 0 on both: background 1 moves to the sub screen
    W(PPU_SETINI, 0x08);
    RunFrame();
    EXPECT_EQ(Pixel(10, 30), ColourAddHalf(Colour16(17), Colour16(33)));
    // No main layer on the right: the backdrop, which pseudo hi-res leaves out of the math.
    EXPECT_EQ(Pixel(200, 30), Colour16(0));
}

TEST_F(Scene, EightBitOutputDrawsSubScreenLayersOnlyWhenMathIsUsed) {
    Start(false);
    W(PPU_BGMODE, 1);
    FillMap(MapByte(1), 1 | 2 << 10);
    W(PPU_TS, 0x02);  // background 1 only on the sub screen
    RunFrame();
    EXPECT_EQ(Pixel(40, 40), 0u);
    W(PPU_CGADSUB, 0x01);
    RunFrame();
    EXPECT_EQ(Pixel(40, 40), 33u);
}

TEST_F(Scene, BrightnessScalesAndForcedBlankingBlacksOut) {
    W(PPU_BGMODE, 1);
    W(PPU_TM, 1);
    FillMap(MapByte(0), 1 | 1 << 10);
    W(PPU_INIDISP, 0x08);
    RunFrame();
    const auto c = PaletteRgb(17);
    EXPECT_EQ(Pixel(3, 3), Rgb565(mul_brightness[8][c[0]], mul_brightness[8][c[1]], mul_brightness[8][c[2]]));

    for (bool sixteen : {true, false}) {
        Start(sixteen);
        W(PPU_BGMODE, 1);
        W(PPU_TM, 1);
        FillMap(MapByte(0), 1 | 1 << 10);
        W(PPU_INIDISP, 0x8F);
        RunFrame();
        for (uint32_t y : {0u, 100u, 223u})
            for (uint32_t x : {0u, 128u, 255u}) EXPECT_EQ(Pixel(x, y), 0u) << sixteen;
    }
}

TEST_F(Scene, DirectColourOnlyInSixteenBitOutput) {
    for (bool sixteen : {true, false}) {
        Start(sixteen);
        W(PPU_BGMODE, 3);
        W(PPU_TM, 1);
        FillMap(MapByte(0), 1);  // 8-bit tile 1: colour byte 3 (planes 0 and 1)
        W(PPU_CGWSEL, 0x01);
        RunFrame();
        // 16-bit: the colour byte through map 0; 8-bit: the palette index itself.
        EXPECT_EQ(Pixel(5, 5), sixteen ? BuildPixelRGB565(12, 0, 0) : 3u) << sixteen;
    }
}

// ---- the same picture in both output depths -------------------------------------------------

TEST_F(Scene, EightAndSixteenBitOutputShowTheSamePicture) {
    auto build = []() {
        W(PPU_BGMODE, 1 | 0x20);  // mode 1, background 1 with 16 x 16 tiles
        W(PPU_TM, 0x07);
        W(PPU_TMW, 0x01);
        FillMap(MapByte(0), [](uint32_t col, uint32_t row) { return (col + row) % 3 ? 9u | (col & 7) << 10 : kBlank; });
        FillMap(MapByte(1), [](uint32_t col, uint32_t row) { return 8 | (row & 7) << 10 | ((col ^ row) & 1) << 13; });
        FillMap(MapByte(2), [](uint32_t col, uint32_t) { return col & 1 ? 1u | 3 << 10 | 1 << 13 : kBlank; });
        W(PPU_BG1HOFS, 5);
        W(PPU_BG1HOFS, 0);
        W(PPU_BG2VOFS, 3);
        W(PPU_BG2VOFS, 0);
        W(PPU_WH0, 100);
        W(PPU_WH1, 140);
        W(PPU_W12SEL, 0x02);
    };
    std::vector<std::array<uint32_t, 3>> sixteen;
    build();
    RunFrame();
    for (uint32_t y = 0; y < 224; ++y)
        for (uint32_t x = 0; x < 256; ++x) {
            const uint32_t p = Pixel(x, y);
            sixteen.push_back({p >> 11, (p >> 6) & 31, p & 31});
        }
    Start(false);
    build();
    RunFrame();
    size_t i = 0, differing = 0;
    for (uint32_t y = 0; y < 224; ++y)
        for (uint32_t x = 0; x < 256; ++x, ++i) {
            const uint16_t c = PPU.Palette[Pixel(x, y)];
            const std::array<uint32_t, 3> eight = {c & 31u, (c >> 5) & 31u, (c >> 10) & 31u};
            differing += eight != sixteen[i];
        }
    EXPECT_EQ(differing, 0u);
}

// ---- frame geometry --------------------------------------------------------------------------

TEST_F(Scene, HiResAndInterlaceSizes) {
    struct Case {
        bool hiRes;
        uint8_t mode, interlace;
        uint32_t width, height;
    } cases[] = {{true, 5, 0, 512, 224},  {false, 5, 0, 256, 224}, {true, 5, 1, 512, 448},
                 {false, 1, 1, 256, 224}, {true, 1, 1, 512, 448},  {true, 1, 0, 256, 224}};
    for (const Case& c : cases) {
        Start(true, c.hiRes);
        W(PPU_BGMODE, c.mode);
        W(PPU_TM, 1);
        FillMap(MapByte(0), [](uint32_t col, uint32_t) { return 1 | (col & 7) << 10; });
        W(PPU_SETINI, c.interlace);
        RunFrame();
        RunFrame();  // the second frame starts with the first one's width
        EXPECT_EQ(IPPU.OutputWidth, c.width) << int(c.mode) << " " << c.hiRes << " " << int(c.interlace);
        EXPECT_EQ(IPPU.OutputHeight, c.height) << int(c.mode) << " " << c.hiRes << " " << int(c.interlace);
        if (c.mode == 5 && c.hiRes) {
            // Each 8 x 8 entry shows two tiles side by side: tile 1 (colour 1), tile 2 (colour 3).
            EXPECT_EQ(Pixel(0, 0), Colour16(1));
            EXPECT_EQ(Pixel(8, 0), Colour16(3));
            EXPECT_EQ(Pixel(16, c.height - 1), Colour16(16 + 1));
            EXPECT_EQ(Pixel(511, c.height - 1), Colour16(16 * 7 + 3));
        } else if (c.width == 512) {
            // Lines drawn 256 across, widened; both rows of an interlaced line.
            for (uint32_t x : {0u, 17u, 255u})
                for (uint32_t row : {0u, 1u, 447u}) {
                    EXPECT_EQ(Pixel(2 * x, row), Colour16(16 * ((x >> 3) & 7) + 1)) << x << " " << row;
                    EXPECT_EQ(Pixel(2 * x + 1, row), Colour16(16 * ((x >> 3) & 7) + 1)) << x << " " << row;
                }
        }
    }
}

// Output line 0 is the picture's second scan line: with a vertical scroll of 0 it shows
// background line 1, which in an interlaced 448-row frame is rows 2 and 3. Sprites follow the
// same scan lines: one at line 0 covers rows 0 and 1 of such a frame, beside rows 2 and 3 of
// the background.
TEST_F(Scene, InterlacedModeFiveCountsTheFirstScanLineAsTwoRows) {
    struct Case {
        uint8_t interlace;
        uint8_t scroll;
        uint32_t firstRow;  // background row shown on output row 0
    } cases[] = {{0, 0, 1}, {1, 0, 2}, {1, 5, 7}, {0, 5, 6}};
    for (const Case& c : cases) {
        Start(true, true);
        W(PPU_BGMODE, 5);
        W(PPU_TM, 1);
        W(PPU_SETINI, c.interlace);
        W(PPU_BG1VOFS, c.scroll);
        W(PPU_BG1VOFS, 0);
        // Tile 8 has colour r + 1 in its row r; map row m takes palette m & 7.
        FillMap(MapByte(0), [](uint32_t, uint32_t row) { return 8 | (row & 7) << 10; });
        // Sprite 0 at line 10, columns 100-107 (200-215 of the wide frame), tile 8 in palette
        // 1 of the sprites; every other sprite below the frame.
        W(PPU_TM, 0x11);
        for (SSpriteRegs& sprite : PPU.Sprites) sprite = SSpriteRegs{0, 240, 0, 0, 0, 0, 0, 0};
        PPU.Sprites[0] = SSpriteRegs{100, 10, 8, 0, 0, 3, 1, 0};
        IPPU.SpritesDirty = 1;
        RunFrame();
        RunFrame();
        for (uint32_t y : {0u, 1u, 6u, 37u, 200u}) {
            const uint32_t line = y + c.firstRow;
            EXPECT_EQ(Pixel(0, y), Colour16(16 * ((line >> 3) & 7) + (line & 7) + 1))
                << int(c.interlace) << " scroll " << int(c.scroll) << " row " << y;
        }
        // The sprite's rows 0 and 7 on lines 10 and 17: rows 20-21 and 34-35 when interlaced;
        // the rows just above and below show the background.
        const uint32_t top = c.interlace ? 20 : 10, rows = c.interlace ? 2 : 1;
        for (uint32_t r = 0; r < rows; ++r) {
            EXPECT_EQ(Pixel(200, top + r), Colour16(128 + 16 + 1)) << int(c.interlace) << " row " << top + r;
            EXPECT_EQ(Pixel(200, top + 7 * rows + r), Colour16(128 + 16 + 8)) << int(c.interlace);
        }
        for (uint32_t r = 128 + 16 + 1; r <= 128 + 16 + 8; ++r) {
            EXPECT_NE(Pixel(200, top - 1), Colour16(r)) << int(c.interlace);
            EXPECT_NE(Pixel(200, top + 8 * rows), Colour16(r)) << int(c.interlace);
        }
    }
}

TEST_F(Scene, SwitchToModeFiveMidFrameWidensTheEarlierLinesOnce) {
    Start(true, true);
    W(PPU_BGMODE, 1);
    W(PPU_TM, 1);
    FillMap(MapByte(0), [](uint32_t col, uint32_t) { return 1 | (col & 7) << 10; });
    RunFrame([](uint32_t y) {
        if (y == 100) W(PPU_BGMODE, 5);
    });
    RunFrame([](uint32_t y) {  // a frame that starts in mode 1 again, after a wide one
        if (y == 0) W(PPU_BGMODE, 1);
        if (y == 100) W(PPU_BGMODE, 5);
    });
    EXPECT_EQ(IPPU.OutputWidth, 512u);
    for (uint32_t x : {0u, 9u, 200u, 255u}) {
        // Line 50 was drawn 256 across in mode 1, then doubled.
        const uint32_t narrow = Colour16(16 * ((x >> 3) & 7) + 1);
        EXPECT_EQ(Pixel(2 * x, 50), narrow) << x;
        EXPECT_EQ(Pixel(2 * x + 1, 50), narrow) << x;
        // Line 150 in mode 5: each entry covers 16 pixels, tile 1 (colour 1) then tile 2 (colour 3).
        const uint32_t entry = (2 * x) >> 4;
        EXPECT_EQ(Pixel(2 * x, 150), Colour16(16 * (entry & 7) + ((2 * x) & 8 ? 3 : 1))) << x;
    }
}

// ---- the deferred design ---------------------------------------------------------------------

TEST_F(Scene, LineLatchedChangesDrawInOneBatch) {
    W(PPU_BGMODE, 1);
    W(PPU_TM, 1);
    FillMap(MapByte(0), [](uint32_t col, uint32_t) { return 9 | (col & 7) << 10; });
    RunFrame();
    const uint32_t before = GFX.BatchesDrawn;
    RunFrame([](uint32_t y) {
        W(PPU_BG1HOFS, static_cast<uint8_t>(y));  // a new horizontal scroll every line
        W(PPU_BG1HOFS, 0);
    });
    EXPECT_EQ(GFX.BatchesDrawn - before, 1u);
    for (uint32_t y : {0u, 1u, 77u, 200u}) EXPECT_EQ(Pixel(0, y), Colour16(16 * ((y >> 3) & 7) + (y & 7) + 1)) << y;
}

TEST_F(Scene, OneModeChangeMidFrameGivesTwoBatches) {
    W(PPU_BGMODE, 1);
    W(PPU_TM, 1);
    FillMap(MapByte(0), 1 | 1 << 10);
    RunFrame();
    const uint32_t before = GFX.BatchesDrawn;
    RunFrame([](uint32_t y) {
        if (y == 100) W(PPU_BGMODE, 3);
    });
    EXPECT_EQ(GFX.BatchesDrawn - before, 2u);
    EXPECT_EQ(Pixel(0, 99), Colour16(17));  // mode 1, 4-bit palette 1
    EXPECT_EQ(Pixel(0, 100), Colour16(3));  // mode 3, 8-bit: colour 3
    W(PPU_BGMODE, 1);
}

TEST_F(Scene, StaticSecondFrameConvertsNoTiles) {
    W(PPU_BGMODE, 1);
    W(PPU_TM, 7);
    FillMap(MapByte(0), [](uint32_t col, uint32_t) { return 8 + (col & 1); });
    FillMap(MapByte(1), 1);
    FillMap(MapByte(2), 1);
    uint32_t before = GFX.TilesConverted;
    RunFrame();
    EXPECT_EQ(GFX.TilesConverted - before, 4u);  // tiles 8, 9 and 1 (4-bit), tile 1 (2-bit)
    before = GFX.TilesConverted;
    RunFrame();
    EXPECT_EQ(GFX.TilesConverted - before, 0u);
    // A write into tile 8 makes just that one stale.
    W(PPU_VMAIN, 0x80);
    W(PPU_VMADDL, static_cast<uint8_t>(Tile4(8) / 2));
    W(PPU_VMADDH, 0);
    W(PPU_VMDATAL, 0x00);
    before = GFX.TilesConverted;
    RunFrame();
    EXPECT_EQ(GFX.TilesConverted - before, 1u);
}

// ---- frame duties ----------------------------------------------------------------------------

TEST_F(Scene, SkippedFramesCountButDrawNothing) {
    const uint32_t presented = QrxHostFramesPresented();
    const uint32_t batches = GFX.BatchesDrawn;
    for (uint32_t frame = 1; frame <= 60; ++frame) {
        IPPU.DrawThisFrame = frame % 4 != 0;  // 45 of 60 drawn
        QrxStartScreenRefresh();
        for (uint32_t y = 0; y < 224; ++y) RenderLine(static_cast<uint8_t>(y));
        QrxEndScreenRefresh();
    }
    EXPECT_EQ(IPPU.RenderedLastSecond, 45u);
    EXPECT_EQ(IPPU.FramesThisSecond, 0u);
    EXPECT_EQ(QrxHostFramesPresented() - presented, 45u);
    EXPECT_EQ(GFX.BatchesDrawn - batches, 45u);
}

TEST_F(Scene, AutosaveComesTheDelayAfterTheFirstModifiedFrame) {
    Settings.SaveRamFlushSeconds = 30;
    CPU.SaveRamDirty = 1;
    uint32_t frame = 0;
    while (CPU.SaveRamDirty && frame < 5000) {
        IPPU.DrawThisFrame = 0;
        QrxStartScreenRefresh();
        QrxEndScreenRefresh();
        ++frame;
        if (frame == 900) CPU.SaveRamDirty = 1;  // a later write does not move the save
    }
    EXPECT_EQ(frame, 1801u);  // armed at the first frame end, 1800 frames of countdown

    Settings.SaveRamFlushSeconds = 0;
    CPU.SaveRamDirty = 1;
    QrxEndScreenRefresh();
    EXPECT_EQ(CPU.SaveRamDirty, 0);
}

TEST_F(Scene, FrameAdvanceDrawsTheCountedFramesThenStops) {
    CPU.RunFlags = RF_FRAME_ADVANCE;
    ICPU.FrameAdvanceLeft = 2;
    for (uint32_t left : {1u, 0u}) {
        IPPU.DrawThisFrame = 0;
        QrxEndScreenRefresh();
        EXPECT_EQ(ICPU.FrameAdvanceLeft, left);
        EXPECT_EQ(IPPU.DrawThisFrame, 1);
        EXPECT_TRUE(CPU.RunFlags & RF_FRAME_ADVANCE);
    }
    QrxEndScreenRefresh();
    EXPECT_FALSE(CPU.RunFlags & RF_FRAME_ADVANCE);
    EXPECT_TRUE(CPU.RunFlags & RF_HALT);
}

TEST_F(Scene, ThirdBackgroundParkedOffScreenShowsItsStatusRows) {
    Settings.Bg3OffsetFix = 1;
    W(PPU_BGMODE, 1);
    LineData[5].Layer[3] = {0x1234, 0x5678};
    W(PPU_BG3HOFS, 0x00);  // background 2: horizontal 0xE000, vertical 0
    W(PPU_BG3HOFS, 0xE0);
    W(PPU_BG3VOFS, 0);
    W(PPU_BG3VOFS, 0);
    IPPU.DrawThisFrame = 1;
    QrxStartScreenRefresh();
    RenderLine(5);
    EXPECT_EQ(LineData[5].Layer[2].VOffset, 0xE1);
    EXPECT_EQ(LineData[5].Layer[2].HOffset, 0);
    EXPECT_EQ(LineData[5].Layer[3].VOffset, 0x1234);
    EXPECT_EQ(IPPU.RecordedLines, 6u);
}

// ---- the whole road: a program of our own, through qrx-run --png --------------------------

TEST(GfxProgram, ColourMathSceneReachesThePng) {
    const std::string png = qrxtest::ScratchDir("gfx_scene") + "/scene.png";
    ASSERT_EQ(qrxtest::RunQrx({"--frames", "5", "--png", png, qrxtest::RomPath("gfx_scene")}), 0);
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(qrxtest::ReadPngRgb(png, width, height, rgb));
    ASSERT_EQ(width, 256u);
    ASSERT_EQ(height, 224u);
    // Components back at 5 bits: colour 1 + fixed on the left, backdrop + fixed on the right.
    auto at = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &rgb[3 * (y * width + x)];
        return std::array<uint32_t, 3>{p[0] / 8u, p[1] / 8u, p[2] / 8u};
    };
    const std::array<uint32_t, 3> left = {20, 16, 6}, right = {4, 8, 10};
    for (uint32_t y : {0u, 111u, 223u}) {
        EXPECT_EQ(at(0, y), left) << y;
        EXPECT_EQ(at(127, y), left) << y;
        EXPECT_EQ(at(128, y), right) << y;
        EXPECT_EQ(at(255, y), right) << y;
    }
}

}  // namespace
