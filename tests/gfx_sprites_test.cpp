// Sprite layer: the sprite list (sizes, order from the first sprite, frame edges) and the
// sprite drawer checked pixel by pixel, both against an independent per-pixel model of the
// sprite table and through the compositor (priorities between backgrounds, colour math,
// windows).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gfx_scene.h"
#include "gfx_tables.h"

namespace {

using gfxscene::Reg;
using gfxscene::Scene;
using gfxscene::SceneColour;

struct SpriteSpec {
    int x, y;
    uint32_t tile;
    bool flipX = false, flipY = false;
    uint32_t priority = 0, palette = 0;
    bool large = false;
};

void PlaceSprite(uint32_t n, const SpriteSpec& s) {
    SSpriteRegs& r = PPU.Sprites[n];
    r.X = static_cast<int16_t>(s.x);
    r.Y = static_cast<uint16_t>(s.y);
    r.Tile = static_cast<uint16_t>(s.tile);
    r.FlipX = s.flipX;
    r.FlipY = s.flipY;
    r.PriorityLevel = static_cast<uint8_t>(s.priority);
    r.PaletteNumber = static_cast<uint8_t>(s.palette);
    r.LargeSize = s.large;
    IPPU.SpritesDirty = 1;
}

// Moves every sprite below the frame, where the list leaves it out.
void HideAllSprites() {
    for (uint32_t n = 0; n < 128; ++n) PlaceSprite(n, {0, 240, 0});
}

uint32_t SpriteColour(uint32_t palette, uint32_t index) { return SceneColour(128 + 16 * palette + index); }

class Sprites : public Scene {
protected:
    void SetUp() override {
        Scene::SetUp();
        HideAllSprites();
        PPU.SpriteSizePair = 0;
        PPU.SpriteTileBase = 0;
        PPU.SpriteTableGap = 0;
    }

    // Draws the sprite layer alone over lines first-last with the given window spans.
    void Draw(uint32_t first = 0, uint32_t last = 223, const SClipData* clip = nullptr) {
        QrxSetupOBJ();
        GFX.FirstLine = first;
        GFX.LastLine = last;
        GFX.ActiveClip = clip ? clip : &open;
        GFX.DrawBuffer = GFX.MainBuffer;
        GFX.DrawDepth = GFX.MainDepth;
        DrawTilePtr = bytes == 2 ? DrawTile16 : DrawTile;
        DrawClippedTilePtr = bytes == 2 ? DrawClippedTile16 : DrawClippedTile;
        DrawOBJS(false, 0);
    }

    std::vector<int32_t> List() const {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < 129 && GFX.SpriteList[i] >= 0; ++i) out.push_back(GFX.SpriteList[i]);
        return out;
    }
};

// Tile t of the sprite table (base 0, no gap) filled with colour number `colour`; the tile's
// number is also written into its top-left pixel's neighbour so tiles tell themselves apart.
void NumberedTile(uint32_t t, uint32_t colour) {
    Scene::PutTile4(t * 32, [&](uint32_t, uint32_t) { return colour; });
}

TEST_F(Sprites, SizeSelectGivesTheSmallAndLargeSizes) {
    const struct {
        uint8_t select;
        uint32_t small, large;
    } cases[] = {{0, 8, 16}, {1, 8, 32}, {2, 8, 64}, {3, 16, 32}, {4, 16, 64}, {5, 32, 64}, {6, 32, 64}, {7, 32, 64}};
    for (const auto& c : cases) {
        PPU.SpriteSizePair = c.select;
        PlaceSprite(0, {10, 10, 0, false, false, 0, 0, false});
        PlaceSprite(1, {40, 10, 0, false, false, 0, 0, true});
        QrxSetupOBJ();
        EXPECT_EQ(GFX.SpriteSize[0], c.small) << "select " << int(c.select);
        EXPECT_EQ(GFX.SpriteSize[1], c.large) << "select " << int(c.select);
        EXPECT_EQ(IPPU.SpritesDirty, 0);
    }
}

TEST_F(Sprites, ListStartsAtTheFirstSpriteAndWraps) {
    for (uint32_t n = 0; n < 128; ++n) PlaceSprite(n, {static_cast<int>(n), 20, 0});
    PPU.PriorityBaseSprite = 100;
    QrxSetupOBJ();
    const std::vector<int32_t> list = List();
    ASSERT_EQ(list.size(), 128u);
    for (uint32_t i = 0; i < 128; ++i) EXPECT_EQ(list[i], static_cast<int32_t>((100 + i) & 127));
}

TEST_F(Sprites, FirstListedSpriteWinsWhereSpritesOverlap) {
    NumberedTile(1, 3);
    NumberedTile(2, 5);
    PlaceSprite(5, {40, 40, 1, false, false, 3, 1});    // priority 3, drawn second
    PlaceSprite(100, {44, 44, 2, false, false, 0, 2});  // priority 0, listed first
    PPU.PriorityBaseSprite = 100;
    Draw();
    EXPECT_EQ(Pixel(46, 46), SpriteColour(2, 5));  // sprite 100 wins despite its lower priority
    EXPECT_EQ(Depth(46, 46), 4);
    EXPECT_EQ(Pixel(41, 41), SpriteColour(1, 3));  // sprite 5 where only it lies
    EXPECT_EQ(Depth(41, 41), 16);
    PPU.PriorityBaseSprite = 0;
    IPPU.SpritesDirty = 1;
    ClearFrame();
    Draw();
    EXPECT_EQ(Pixel(46, 46), SpriteColour(1, 3));
}

TEST_F(Sprites, FrameEdgesKeepOrDropSprites) {
    const struct {
        int x, y;
        bool large;
        bool kept;
        int32_t top;
    } cases[] = {
        {-8, 50, true, true, 50},   // 16 wide at -8: its right half shows
        {-16, 50, true, false, 0},  // wholly left of the frame
        {-15, 50, true, true, 50},  {255, 50, false, true, 50},
        {10, 250, true, true, -6},                              // enters from above a 224-line frame
        {10, 224, false, false, 0},                             // 224 - 256 = -32: above, out of reach of 8 lines
        {10, 241, true, true, -15}, {10, 240, true, false, 0},  // top -16 with 16 lines: nothing left
        {10, 223, true, true, 223},
    };
    for (const auto& c : cases) {
        HideAllSprites();
        PlaceSprite(7, {c.x, c.y, 0, false, false, 0, 0, c.large});
        QrxSetupOBJ();
        const std::vector<int32_t> list = List();
        EXPECT_EQ(!list.empty(), c.kept) << c.x << "," << c.y;
        if (c.kept && !list.empty()) {
            EXPECT_EQ(GFX.SpriteTop[7], c.top) << c.x << "," << c.y;
        }
    }
}

TEST_F(Sprites, SpriteAboveAndLeftOfTheFrameShowsItsLowerRightPart) {
    // Each pixel's colour number encodes its column and row inside the 16 x 16 sprite
    // (4 tiles), so every shown pixel proves where it came from.
    for (uint32_t t = 0; t < 2; ++t)
        for (uint32_t r = 0; r < 2; ++r)
            Scene::PutTile4((t + 16 * r) * 32,
                            [&](uint32_t x, uint32_t y) { return 1 + ((8 * t + x + 8 * r + y) % 15); });
    PlaceSprite(0, {-5, 256 - 3, 0, false, false, 1, 2, true});  // top -3, left -5
    ClearFrame(0x1234);
    Draw();
    for (uint32_t y = 0; y < 20; ++y)
        for (uint32_t x = 0; x < 20; ++x) {
            const bool inside = x < 11 && y < 13;
            const uint32_t want = inside ? SpriteColour(2, 1 + ((x + 5 + y + 3) % 15)) : 0x1234;
            ASSERT_EQ(Pixel(x, y), want) << x << "," << y;
        }
}

TEST_F(Sprites, FlippedSpritesWalkTheirTilesBackwards) {
    // Tiles 0x20, 0x21, 0x30, 0x31 in colours 1-4.
    const uint32_t tiles[4] = {0x20, 0x21, 0x30, 0x31};
    for (uint32_t i = 0; i < 4; ++i) NumberedTile(tiles[i], i + 1);
    const struct {
        bool flipX, flipY;
        uint32_t topLeft, topRight, bottomLeft, bottomRight;  // colour numbers of the quarters
    } cases[] = {
        {false, false, 1, 2, 3, 4},
        {true, false, 2, 1, 4, 3},  // 0x21 then 0x20, then 0x31, 0x30
        {false, true, 3, 4, 1, 2},
        {true, true, 4, 3, 2, 1},  // 0x31 and 0x30 in the top row
    };
    for (const auto& c : cases) {
        HideAllSprites();
        PlaceSprite(0, {100, 100, 0x20, c.flipX, c.flipY, 0, 0, true});
        ClearFrame();
        Draw();
        EXPECT_EQ(Pixel(103, 103), SpriteColour(0, c.topLeft)) << c.flipX << c.flipY;
        EXPECT_EQ(Pixel(111, 103), SpriteColour(0, c.topRight)) << c.flipX << c.flipY;
        EXPECT_EQ(Pixel(103, 111), SpriteColour(0, c.bottomLeft)) << c.flipX << c.flipY;
        EXPECT_EQ(Pixel(111, 111), SpriteColour(0, c.bottomRight)) << c.flipX << c.flipY;
    }
}

TEST_F(Sprites, NoPerLineLimitOnSpritesOrTiles) {
    // 36 sprites side by side on one line: more sprites (32) and more 8-pixel slivers (34) than
    // the console itself shows on a line; this renderer has no such limit, every one is drawn.
    for (uint32_t g = 0; g < 5; ++g) NumberedTile(g, 1 + g);
    for (uint32_t i = 0; i < 36; ++i) PlaceSprite(i, {static_cast<int>(7 * i), 60, i / 8, false, false, 0, i % 8});
    Draw();
    for (uint32_t i = 0; i < 36; ++i) EXPECT_EQ(Pixel(7 * i + 3, 63), SpriteColour(i % 8, 1 + i / 8)) << "sprite " << i;
}

TEST_F(Sprites, HiResModesDrawSpritesTwiceAsWide) {
    for (bool interlaced : {false, true}) {
        Configure(true, false, 512);
        HideAllSprites();
        PPU.VideoMode = 5;
        IPPU.InterlaceFrame = interlaced;
        GFX.LinePixels = interlaced ? GFX.LinePixelsX2 : GFX.LinePixelsX2 / 2;
        Scene::PutTile4(0, [](uint32_t x, uint32_t) { return 1 + x; });
        PlaceSprite(0, {-3, 10, 0, false, false, 0, 1});
        Draw(0, 100);
        // Columns 3-7 of the tile at screen columns 0-4, each two pixels wide (and two rows tall
        // when interlaced: line 10 occupies rows 20 and 21).
        const uint32_t row = interlaced ? 20 : 10;
        for (uint32_t x = 0; x < 10; ++x) {
            ASSERT_EQ(Pixel(x, row), SpriteColour(1, 1 + 3 + x / 2)) << interlaced << " " << x;
            if (interlaced) {
                ASSERT_EQ(Pixel(x, row + 1), SpriteColour(1, 1 + 3 + x / 2)) << x;
            }
        }
        EXPECT_EQ(Pixel(10, row), 0u);
        EXPECT_EQ(GFX.PixelRepeat, 2u);
    }
}

// ---- against a model of the sprite table ---------------------------------------------------

// The colour number of pixel (x, y) of a 4-bit tile at a video-memory byte address.
uint32_t TilePixel(uint32_t address, uint32_t x, uint32_t y) {
    const uint8_t* v = Memory.VideoRam;
    uint32_t value = 0;
    const uint32_t offsets[4] = {2 * y, 2 * y + 1, 16 + 2 * y, 16 + 2 * y + 1};
    for (uint32_t p = 0; p < 4; ++p)
        if (v[(address + offsets[p]) & 0xFFFF] & (0x80 >> x)) value |= 1u << p;
    return value;
}

struct ModelPixel {
    bool drawn = false;
    uint32_t colour = 0;
    uint8_t depth = 0;
};

bool InSpans(const SClipData& clip, int x) {
    if (clip.Count[4] == 0) return true;
    for (uint32_t i = 0; i < clip.Count[4]; ++i)
        if (x >= static_cast<int>(clip.Left[i][4]) && x < static_cast<int>(clip.Right[i][4])) return true;
    return false;
}

// What the console's sprite table shows over lines first-last of a 224-line frame, sprite by
// sprite from the first sprite, the first sprite to cover a pixel owning it.
std::vector<ModelPixel> ModelFrame(uint32_t first, uint32_t last, const SClipData& clip) {
    std::vector<ModelPixel> frame(256 * 224);
    const uint8_t* sizes = SpriteSizes[PPU.SpriteSizePair & 7];
    for (uint32_t k = 0; k < 128; ++k) {
        const uint32_t n = (PPU.PriorityBaseSprite + k) & 127;
        const SSpriteRegs& s = PPU.Sprites[n];
        const int size = s.LargeSize ? sizes[1] : sizes[0];
        const int top = s.Y >= 224 ? s.Y - 256 : s.Y;
        for (int sy = 0; sy < size; ++sy) {
            const int y = top + sy;
            if (y < static_cast<int>(first) || y > static_cast<int>(last)) continue;
            for (int sx = 0; sx < size; ++sx) {
                const int x = s.X + sx;
                if (x < 0 || x > 255 || !InSpans(clip, x)) continue;
                const int col = s.FlipX ? size - 1 - sx : sx;
                const int row = s.FlipY ? size - 1 - sy : sy;
                const uint32_t tile = (s.Tile & 0x1FF) + 16 * (row / 8) + col / 8;
                uint32_t address = ((tile & 0x3FF) << 5) + PPU.SpriteTileBase;
                if (tile & 0x100) address += PPU.SpriteTableGap;
                const uint32_t v = TilePixel(address & 0xFFFF, col % 8, row % 8);
                ModelPixel& m = frame[256 * y + x];
                if (v == 0 || m.drawn) continue;
                m.drawn = true;
                m.colour = SpriteColour(s.PaletteNumber, v);
                m.depth = static_cast<uint8_t>(4 + 4 * s.PriorityLevel);
            }
        }
    }
    return frame;
}

TEST_F(Sprites, RandomSpriteTablesMatchTheModelPixelForPixel) {
    std::mt19937 rng(20251231);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 60; ++round) {
        for (uint32_t i = 0; i < kVideoRamSize; ++i)
            Memory.VideoRam[i] = pick(0, 3) ? 0 : static_cast<uint8_t>(pick(0, 255));
        ClearTileCaches();
        PPU.SpriteSizePair = static_cast<uint8_t>(round % 8);
        PPU.SpriteTileBase = static_cast<uint16_t>(pick(0, 3) << 14);
        PPU.SpriteTableGap = static_cast<uint16_t>(pick(0, 3) << 13);
        PPU.PriorityBaseSprite = static_cast<uint8_t>(pick(0, 127));
        HideAllSprites();
        for (uint32_t n = 0; n < 128; ++n) {
            if (pick(0, 2)) continue;
            PlaceSprite(n, {pick(-64, 255), pick(0, 255), static_cast<uint32_t>(pick(0, 511)), pick(0, 1) != 0,
                            pick(0, 1) != 0, static_cast<uint32_t>(pick(0, 3)), static_cast<uint32_t>(pick(0, 7)),
                            pick(0, 1) != 0});
        }
        SClipData clip{};
        if (round % 3) {
            clip.Count[4] = static_cast<uint32_t>(pick(1, 3));
            for (uint32_t i = 0; i < clip.Count[4]; ++i) {
                clip.Left[i][4] = static_cast<uint32_t>(pick(0, 255));
                clip.Right[i][4] = static_cast<uint32_t>(pick(0, 256));  // some spans are empty
            }
        }
        const uint32_t first = static_cast<uint32_t>(round % 4 ? pick(0, 200) : 0);
        const uint32_t last = std::min<uint32_t>(223, first + static_cast<uint32_t>(pick(0, 60)));
        ClearFrame(0x0001);
        Draw(first, last, &clip);
        const std::vector<ModelPixel> model = ModelFrame(first, last, clip);
        for (uint32_t y = 0; y < 224; ++y)
            for (uint32_t x = 0; x < 256; ++x) {
                const ModelPixel& m = model[256 * y + x];
                ASSERT_EQ(Pixel(x, y), m.drawn ? m.colour : 0x0001u) << "round " << round << " at " << x << "," << y;
                ASSERT_EQ(Depth(x, y), m.depth) << "round " << round << " at " << x << "," << y;
            }
    }
}

TEST_F(Sprites, EightBitOutputWritesColourIndices) {
    Configure(false, false);
    HideAllSprites();
    NumberedTile(3, 9);
    PlaceSprite(0, {20, 30, 3, false, false, 0, 5});
    Draw();
    EXPECT_EQ(Pixel(21, 31), 128u + 16 * 5 + 9);
    EXPECT_EQ(Pixel(28, 31), 0u);
}

// ---- through the compositor ----------------------------------------------------------------

class SpriteScreens : public Sprites {
protected:
    // Background 0 of mode 1: map at 0x2000 (word 0x1000), 4-bit tiles from 0x4000; every map
    // entry shows tile 1 with the given priority, in colour number 2 of palette 0.
    void MapBackground(bool highPriority) {
        Reg(PPU_BGMODE, 0x01);
        Reg(PPU_BG1SC, 0x10);
        Reg(PPU_BG12NBA, 0x02);
        Scene::PutTile4(0x4000 + 32, [](uint32_t, uint32_t) { return 2; });
        for (uint32_t i = 0; i < 1024; ++i) {
            Memory.VideoRam[0x2000 + 2 * i] = 1;
            Memory.VideoRam[0x2000 + 2 * i + 1] = highPriority ? 0x20 : 0x00;
        }
    }

    void Frame() {
        IPPU.DrawThisFrame = 1;
        IPPU.DrawnLines = IPPU.RecordedLines = 0;
        for (uint32_t line = 0; line < 224; ++line) RenderLine(static_cast<uint8_t>(line));
        QrxUpdateScreen();
    }
};

TEST_F(SpriteScreens, PriorityPlacesSpritesBetweenTheBackgroundTiles) {
    NumberedTile(5, 7);
    PlaceSprite(0, {16, 16, 5, false, false, 0, 0});
    PlaceSprite(1, {48, 16, 5, false, false, 1, 1});
    PlaceSprite(2, {80, 16, 5, false, false, 2, 2});
    PlaceSprite(3, {112, 16, 5, false, false, 3, 3});
    const uint32_t bg = SceneColour(2);
    const struct {
        bool bgHigh;
        uint32_t frontFrom;  // sprites of this priority and above are in front
    } cases[] = {{false, 2}, {true, 3}};
    for (const auto& c : cases) {
        MapBackground(c.bgHigh);
        Reg(PPU_TM, 0x11);
        Frame();
        for (uint32_t p = 0; p < 4; ++p) {
            const uint32_t want = p >= c.frontFrom ? SpriteColour(p, 7) : bg;
            EXPECT_EQ(Pixel(16 + 32 * p + 3, 19), want) << "priority " << p << " high bg " << c.bgHigh;
        }
    }
}

TEST_F(SpriteScreens, WindowHidesSpritesInsideIt) {
    NumberedTile(5, 7);
    PPU.SpriteSizePair = 2;
    PlaceSprite(0, {0, 16, 5, false, false, 3, 0, true});  // 64 x 64, tiles 5.. all coloured
    for (uint32_t t = 0; t < 128; ++t) NumberedTile(t, 7);
    Reg(PPU_BGMODE, 0x01);
    Reg(PPU_TM, 0x10);
    Reg(PPU_WH0, 10);  // window 1: columns 10-19
    Reg(PPU_WH1, 19);
    Reg(PPU_WOBJSEL, 0x02);  // sprites: window 1 on, not inverted
    Reg(PPU_TMW, 0x10);      // the window masks the sprites on the main screen
    Frame();
    for (uint32_t x = 0; x < 70; ++x) {
        const bool shown = x < 64 && (x < 10 || x > 19);
        EXPECT_EQ(Pixel(x, 20), shown ? SpriteColour(0, 7) : IPPU.PixelColours[0]) << x;
    }
}

class SpriteMath : public SpriteScreens {
protected:
    void SetUp() override {
        Configure(true, true);
        HideAllSprites();
        PPU.SpriteSizePair = 0;
        PPU.SpriteTileBase = 0;
        PPU.SpriteTableGap = 0;
    }
};

TEST_F(SpriteMath, PalettesZeroToThreeNeverBlend) {
    NumberedTile(5, 7);
    for (uint32_t p = 0; p < 8; ++p) PlaceSprite(p, {static_cast<int>(16 * p), 40, 5, false, false, 0, p});
    Reg(PPU_BGMODE, 0x01);
    Reg(PPU_TM, 0x10);
    Reg(PPU_CGWSEL, 0x00);       // partner: the fixed colour, everywhere
    Reg(PPU_CGADSUB, 0x10);      // sprites add
    Reg(PPU_COLDATA, 0x20 | 8);  // fixed red 8
    Reg(PPU_COLDATA, 0x40 | 4);  // fixed green 4
    Frame();
    const uint32_t fixed = GFX.FixedColourPixel;
    ASSERT_NE(fixed, 0u);
    for (uint32_t p = 0; p < 8; ++p) {
        const uint32_t colour = SpriteColour(p, 7);
        EXPECT_EQ(Pixel(16 * p + 3, 43), p < 4 ? colour : ColourAdd(colour, fixed)) << "palette " << p;
    }
}

TEST_F(SpriteMath, BlendedSpriteAtTheTopLeftCornerStaysInsideTheFrame) {
    Scene::PutTile4(0, [](uint32_t x, uint32_t) { return 1 + x; });
    PlaceSprite(0, {-5, 0, 0, false, false, 0, 4});
    Reg(PPU_BGMODE, 0x01);
    Reg(PPU_TM, 0x10);
    Reg(PPU_CGADSUB, 0x10);
    Reg(PPU_COLDATA, 0x20 | 8);
    Frame();
    const uint32_t fixed = GFX.FixedColourPixel;
    for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(Pixel(x, 0), ColourAdd(SpriteColour(4, 1 + 5 + x), fixed)) << x;
    EXPECT_EQ(Pixel(3, 0), IPPU.PixelColours[0]);
}

TEST_F(SpriteMath, PseudoHiResAveragesEverySpritePalette) {
    NumberedTile(5, 7);
    PlaceSprite(0, {16, 40, 5, false, false, 3, 0});
    PlaceSprite(1, {48, 40, 5, false, false, 3, 6});
    MapBackground(false);
    Reg(PPU_TM, 0x11);
    Reg(PPU_TS, 0x10);  // background 0 only on the main screen: it moves to the sub screen
    Reg(PPU_SETINI, 0x08);
    Reg(PPU_CGADSUB, 0x00);
    Frame();
    const uint32_t bg = SceneColour(2);
    EXPECT_EQ(Pixel(19, 43), ColourAddHalf(SpriteColour(0, 7), bg));
    EXPECT_EQ(Pixel(51, 43), ColourAddHalf(SpriteColour(6, 7), bg));
}

}  // namespace
