// Mode 7 layer: the plain drawers checked pixel by pixel against a per-pixel model of the
// plane mapping (matrix, centre, scroll, flips, screen-over modes, window spans), the
// extended-background priority, direct colour and the colour-math forms; the interpolating
// drawers against their plain counterparts on unrotated batches and against the blend and
// average rules at the path thresholds; and the layer through the compositor with sprites.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gfx_internal.h"
#include "gfx_scene.h"

namespace {

using gfxscene::Reg;
using gfxscene::Scene;
using gfxscene::SceneColour;
using Mode7Drawer = void (*)(uint8_t*, int);

// Video memory interleaves two tables: the even byte of each word holds the 128 x 128 map, the odd
// byte the texels. A reference is returned, so tests read and write the plane through it.
uint8_t& MapByte(uint32_t mx, uint32_t my) { return Memory.VideoRam[(my * 128 + mx) * 2]; }
// A tile takes 64 words, that is 128 bytes, and the + 1 selects the odd byte of a word. Tile 1,
// texel (2, 3) is byte 128 + 26 * 2 + 1 = 181.
uint8_t& CharByte(uint32_t tile, uint32_t tx, uint32_t ty) {
    return Memory.VideoRam[tile * 128 + (ty * 8 + tx) * 2 + 1];
}

// The texel at plane position (X, Y), 0-1023 each, by the layout of video memory.
uint32_t PlaneTexel(int X, int Y) { return CharByte(MapByte(X >> 3, Y >> 3), X & 7, Y & 7); }

// A plane whose texel tells its position: map entry (mx, my) is tile (mx + 3 my) & 255 and
// texel (tx, ty) of tile t is (t + tx + 8 ty) & 255, with 0 replaced by 1 except where a test
// wants transparency.
void PositionPlane() {
    for (uint32_t my = 0; my < 128; ++my)
        for (uint32_t mx = 0; mx < 128; ++mx) MapByte(mx, my) = static_cast<uint8_t>((mx + 3 * my) & 255);
    for (uint32_t t = 0; t < 256; ++t)
        for (uint32_t ty = 0; ty < 8; ++ty)
            for (uint32_t tx = 0; tx < 8; ++tx) {
                // The sum wraps: tile 255 at tx = 1, ty = 0 gives 256 & 255 = 0, which is stored
                // as 1 because a zero texel is not drawn.
                const uint32_t v = (t + tx + 8 * ty) & 255;
                CharByte(t, tx, ty) = static_cast<uint8_t>(v ? v : 1);
            }
}

// Elements are in 1/256 units, so 256 is a factor of one and the defaults are the identity around
// centre (0, 0). Tests fill this by position, so the order of the members must stay a, b, c, d,
// cx, cy.
struct Matrix {
    int a = 256, b = 0, c = 0, d = 256, cx = 0, cy = 0;
};

// Fixture that writes the per-line registers straight into the latches and calls one drawer on the
// main buffer, without the compositor. Tests start from the neutral state of Prepare and change
// only what they are about; the model reads the same latches and settings.
class Mode7 : public Scene {
public:
    void SetUp() override {
        Scene::SetUp();
        Prepare();
    }

    // Kept apart from SetUp so that a test which calls Configure again for another pixel layout
    // can bring back the neutral state afterwards.
    void Prepare() {
        PPU.VideoMode = 7;
        PPU.Mode7Outside = 0;
        PPU.Mode7FlipX = PPU.Mode7FlipY = 0;
        Settings.Mode7WrapFix = 0;
        SetMatrix({});
        SetScroll(0, 0);
        // With this mask and no priority bit all eight bits of a texel are colour. The
        // extended-background test replaces the pair by 0x7F and 0x80.
        GFX.Mode7ColourMask = 0xFF;
        GFX.Mode7PriorityBit = 0;
        // Both priorities share depth 5, so a drawn pixel is recognised by depth 5 whatever its
        // texel.
        Mode7Depths[0] = Mode7Depths[1] = 5;
        GFX.TestDepth = GFX.WriteDepth = 5;
        GFX.MathControl = 0;
        // A span count of 0 means one span over the whole line, not an empty window.
        clip = SClipData{};
    }

    // Fills the latches of lines first to last, both included; by default all of them. Values are
    // narrowed to 16 bits, so elements must lie in -32768 to 32767.
    void SetMatrix(const Matrix& m, uint32_t first = 0, uint32_t last = QRX_GFX_LATCH_LINES - 1) {
        for (uint32_t l = first; l <= last; ++l)
            LineMatrixData[l] = {static_cast<int16_t>(m.a), static_cast<int16_t>(m.b),  static_cast<int16_t>(m.c),
                                 static_cast<int16_t>(m.d), static_cast<int16_t>(m.cx), static_cast<int16_t>(m.cy)};
    }

    // Negative scrolls survive the cast: -1 becomes 0xFFFF, whose low 13 bits sign-extend to -1
    // again. The scroll always goes to layer 0, also in tests that draw with layer 1.
    void SetScroll(int h, int v) {
        for (auto& line : LineData) {
            line.Layer[0].HOffset = static_cast<uint16_t>(h);
            line.Layer[0].VOffset = static_cast<uint16_t>(v);
        }
    }

    // Draws lines first to last inclusive in one call. The layer argument selects which column of
    // the clip table supplies the spans. The drawer reads its line range, buffers and clip from
    // GFX, so these are set before the call.
    void Draw(Mode7Drawer drawer = DrawBGMode7Background16, uint32_t first = 0, uint32_t last = 223, int layer = 0) {
        GFX.FirstLine = first;
        GFX.LastLine = last;
        GFX.DrawBuffer = GFX.MainBuffer;
        GFX.DrawDepth = GFX.MainDepth;
        GFX.ActiveClip = &clip;
        drawer(GFX.MainBuffer, layer);
    }

    uint32_t Colour(uint32_t texel) const { return SceneColour(texel); }

    // Indexed as [span][layer], with Right exclusive. GFX.ActiveClip points at this member, so
    // changes made before Draw take effect without further setup.
    SClipData clip{};
};

// ---- the per-pixel model ----------------------------------------------------------------------

int Sext13(int v) { return ((v & 0x1FFF) ^ 0x1000) - 0x1000; }
// The repeating mode keeps the low ten bits of a scroll term and its sign.
int Term(int diff, uint32_t over) {
    if (over != 0) return diff;
    // Two 13-bit values differ by at least -8191, so adding 8192 keeps the operand of % positive.
    // 1100 becomes 76, -1 stays -1, -1024 stays -1024 and -1025 becomes -1: negative terms land in
    // -1024 to -1, not in 0 to 1023.
    return diff >= 0 ? diff % 1024 : -1024 + (diff + 8192) % 1024;
}

// What screen column `col` of line `line` shows inside span [L, R): the texel, or -1 for nothing.
int ModelTexel(uint32_t line, int col, int L, int R) {
    // The model works out each pixel from scratch, with no stepping along the line, so it shares
    // no accumulated state with the drawers. A result of 0 is a transparent texel and -1 a place
    // outside the plane; callers draw neither.
    const SLineMatrixData& m = LineMatrixData[line];
    const uint32_t over = PPU.Mode7Outside & 3;
    const int h = Sext13(LineData[line].Layer[0].HOffset), v = Sext13(LineData[line].Layer[0].VOffset);
    const int cx = Sext13(m.M7X), cy = Sext13(m.M7Y);
    // The flip mirrors within the span: in [10, 20) column 10 takes x = 19. That is why the model
    // needs L and R and not just the column.
    const int x = PPU.Mode7FlipX ? L + R - 1 - col : col;
    const int ly = (PPU.Mode7FlipY ? 261 - static_cast<int>(line) : static_cast<int>(line)) + Term(v - cy, over);
    const int lx = x + Term(h - cx, over);
    // The shift rounds towards minus infinity, so a position just left of the plane is column -1
    // and not 0. Even extreme elements fit an int: each product stays below 32768 * 8453, about
    // 277 million.
    int X = (m.M7A * lx + m.M7B * ly + 256 * cx) >> 8;
    int Y = (m.M7C * lx + m.M7D * ly + 256 * cy) >> 8;
    // Masking also folds negative positions: -1 & 1023 is 1023.
    if (over == 0) return static_cast<int>(PlaneTexel(X & 1023, Y & 1023));
    // The fold has to come before the bounds test. Position 2053 becomes 5 and is inside the
    // plane, while 1500 stays 1500 and is still outside.
    if (over == 2 && Settings.Mode7WrapFix) X &= 2047, Y &= 2047;
    if (X >= 0 && X < 1024 && Y >= 0 && Y < 1024) return static_cast<int>(PlaneTexel(X, Y));
    // The matrix plays no part here. In this mode Term returns the whole difference, so ly + cy is
    // simply the (flipped) line plus the vertical scroll.
    if (over == 3) return CharByte(0, (x + h) & 7, (ly + cy) & 7);
    return -1;
}

// ---- plain family -----------------------------------------------------------------------------

TEST_F(Mode7, IdentityShowsThePlaneAsLaidOutInVideoMemory) {
    PositionPlane();
    Draw();
    // Expected texels are worked out from the layout rule itself, not through PlaneTexel. For
    // (100, 57) the tile is 12 + 3 * 7 = 33 and the texel 33 + 4 + 8 * 1 = 45; (0, 0) gives 0 and
    // so exercises the replacement by 1.
    const struct { uint32_t x, y; } points[] = {{0, 0}, {7, 0}, {8, 0}, {255, 0}, {0, 223}, {100, 57}, {17, 9}};
    for (const auto& p : points) {
        const uint32_t tile = (p.x / 8 + 3 * (p.y / 8)) & 255;
        const uint32_t texel = (tile + p.x % 8 + 8 * (p.y % 8)) & 255;
        EXPECT_EQ(Pixel(p.x, p.y), Colour(texel ? texel : 1)) << p.x << "," << p.y;
        EXPECT_EQ(Depth(p.x, p.y), 5);
    }
}

TEST_F(Mode7, MatrixScalesRotatesAndMirrorsThePlane) {
    PositionPlane();
    // Each case gives the matrix and, separately, the plane position it must lead to. For the
    // quarter turn X = y and Y = -x, so column 11 reads row 1013 after wrapping.
    const struct {
        const char* what;
        Matrix m;
        int (*planeX)(int x, int y);
        int (*planeY)(int x, int y);
    } cases[] = {
        {"magnify 2x", {128, 0, 0, 128}, [](int x, int) { return x / 2; }, [](int, int y) { return y / 2; }},
        {"shrink 2x", {512, 0, 0, 512}, [](int x, int) { return 2 * x; }, [](int, int y) { return 2 * y; }},
        {"quarter turn", {0, 256, -256, 0}, [](int, int y) { return y; }, [](int x, int) { return (1024 - x) & 1023; }},
        {"half turn",
         {-256, 0, 0, -256},
         [](int x, int) { return (1024 - x) & 1023; },
         [](int, int y) { return (1024 - y) & 1023; }},
        {"mirror", {-256, 0, 0, 256}, [](int x, int) { return (1024 - x) & 1023; }, [](int, int y) { return y; }},
    };
    for (const auto& c : cases) {
        SetMatrix(c.m);
        ClearFrame();
        Draw();
        // Steps of 13 and 11 share no factor with the tile size of 8, so the samples run through
        // every offset within a tile.
        for (int y = 0; y < 224; y += 13)
            for (int x = 0; x < 256; x += 11)
                ASSERT_EQ(Pixel(x, y), Colour(PlaneTexel(c.planeX(x, y), c.planeY(x, y))))
                    << c.what << " " << x << "," << y;
    }
}

TEST_F(Mode7, HorizontalFlipMirrorsEachSpanWithinItself) {
    PositionPlane();
    PPU.Mode7FlipX = 1;
    clip.Count[0] = 1;
    clip.Left[0][0] = 10;
    clip.Right[0][0] = 20;
    // The fill colour makes untouched pixels visible on both sides of the span.
    ClearFrame(0x4321);
    Draw();
    for (uint32_t y : {0u, 50u}) {
        // Column 10 shows plane column 19. A mirror about the whole screen would show column 245
        // there.
        for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(Pixel(10 + k, y), Colour(PlaneTexel(19 - k, y))) << k;
        EXPECT_EQ(Pixel(9, y), 0x4321u);
        EXPECT_EQ(Pixel(20, y), 0x4321u);
    }
}

TEST_F(Mode7, VerticalFlipStartsLineZeroAtLine261) {
    PositionPlane();
    PPU.Mode7FlipY = 1;
    Draw();
    EXPECT_EQ(Pixel(5, 0), Colour(PlaneTexel(5, 261)));
    EXPECT_EQ(Pixel(5, 100), Colour(PlaneTexel(5, 161)));
}

TEST_F(Mode7, ScrollTermsKeepTheirLowTenBitsAndTheirSign) {
    PositionPlane();
    // added: the term V - CY as the repeating mode uses it; at half scale (d = 128) a whole
    // repeat of the term moves the plane by 512 rows, so a term reduced by any other amount
    // shows a different picture.
    const struct {
        // v and cy are the raw register values; added is the term expected after the reduction.
        int v, cy;
        int added;
    } cases[] = {{1023, 0, 1023},  {1024, 0, 0},  {2047, 0, 1023}, {0, 1, -1},  {0, 1023, -1023},
                 {0, 1024, -1024}, {0, 1025, -1}, {100, 40, 60},   {-1, 0, -1}, {4095, -4096, 1023}};
    for (const auto& c : cases) {
        for (int d : {256, 128}) {
            SetMatrix({256, 0, 0, d, 0, c.cy});
            SetScroll(0, c.v);
            ClearFrame();
            Draw();
            // Y = (d x ly) / 256 + cy with ly = line + added.
            for (int line : {0, 37}) {
                const int Y = ((d * (line + c.added)) >> 8) + c.cy;
                ASSERT_EQ(Pixel(3, line), Colour(PlaneTexel(3, Y & 1023)))
                    << c.v << "-" << c.cy << " d " << d << " line " << line;
            }
        }
    }
}

TEST_F(Mode7, ClippedScreenOverModesUseTheWholeScrollTerm) {
    PositionPlane();
    // V - CY = 1100 taken whole: line y shows plane row y + 1000, inside the plane for lines
    // 0-23 and outside (nothing drawn) below. Reduced to 76 it would show row y - 24 instead.
    PPU.Mode7Outside = 2;
    SetMatrix({256, 0, 0, 256, 0, -100});
    SetScroll(0, 1000);
    ClearFrame(0x5555);
    Draw();
    for (int line : {0, 23}) EXPECT_EQ(Pixel(3, line), Colour(PlaneTexel(3, line + 1000))) << line;
    for (int line : {24, 100}) EXPECT_EQ(Pixel(3, line), 0x5555u) << line;
}

TEST_F(Mode7, ScreenOverModesTreatTheOutsideOfThePlane) {
    PositionPlane();
    // Written after PositionPlane, which would overwrite it. The values run from 0xC0 to 0xFF, so
    // none is zero and none overflows a byte.
    for (uint32_t ty = 0; ty < 8; ++ty)
        for (uint32_t tx = 0; tx < 8; ++tx) CharByte(0, tx, ty) = static_cast<uint8_t>(0xC0 + tx + 8 * ty);
    // Scrolled 1000 texels right: columns 24 and beyond lie outside the plane.
    SetScroll(1000, 0);
    const struct {
        uint8_t over;
        bool repeats, tileZero;
    } cases[] = {{0, true, false}, {1, false, false}, {2, false, false}, {3, false, true}};
    for (const auto& c : cases) {
        PPU.Mode7Outside = c.over;
        ClearFrame(0x7777);
        Draw();
        for (uint32_t y : {0u, 9u}) {
            EXPECT_EQ(Pixel(23, y), Colour(PlaneTexel(1023, y))) << int(c.over);
            const uint32_t outside = Pixel(30, y);
            if (c.repeats)
                EXPECT_EQ(outside, Colour(PlaneTexel(6, y))) << int(c.over);
            else if (c.tileZero)
                EXPECT_EQ(outside, Colour(CharByte(0, (30 + 1000) & 7, y & 7))) << int(c.over);
            else
                EXPECT_EQ(outside, 0x7777u) << int(c.over);
        }
    }
}

TEST_F(Mode7, TileZeroFillFollowsTheScreenWhateverTheMatrix) {
    // Texels 1 to 64 are all distinct and non-zero, so a shift of the fill by even one pixel
    // shows.
    for (uint32_t ty = 0; ty < 8; ++ty)
        for (uint32_t tx = 0; tx < 8; ++tx) CharByte(0, tx, ty) = static_cast<uint8_t>(1 + tx + 8 * ty);
    PPU.Mode7Outside = 3;
    SetMatrix({40, 300, -300, 40, 0, 0});
    // -5000 does not fit in 13 bits and reads as 3192. With this matrix the top left corner maps
    // to about (4014, -3272), and the whole tested square stays outside the plane.
    SetScroll(-5000, 3000);
    Draw();
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            ASSERT_EQ(Pixel(x, y), Colour(1 + ((x + Sext13(-5000)) & 7) + 8 * ((y + Sext13(3000)) & 7)))
                << x << "," << y;
}

TEST_F(Mode7, PerGameWrapRepeatsEvery2048InMode2Only) {
    PositionPlane();
    Settings.Mode7WrapFix = 1;
    // Folded by 2048 the scroll leaves column 5, inside the plane. Mode 1 ignores the setting, so
    // the same scroll draws nothing.
    SetScroll(2048 + 5, 0);
    const struct {
        uint8_t over;
        bool shown;
    } cases[] = {{2, true}, {1, false}};
    for (const auto& c : cases) {
        PPU.Mode7Outside = c.over;
        ClearFrame(0x7777);
        Draw();
        EXPECT_EQ(Pixel(0, 4), c.shown ? Colour(PlaneTexel(5, 4)) : 0x7777u) << int(c.over);
    }
}

TEST_F(Mode7, RandomMappingsMatchTheModelPixelForPixel) {
    // The fixed seed repeats the same rounds on each run with the same library, so a round number
    // in a failure message can be reproduced.
    std::mt19937 rng(7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 48; ++round) {
        const bool sixteen = round % 6 != 5;
        // Reconfigures only when the pixel size changes; one round in six uses 8-bit pixels.
        // Prepare must follow Configure and come before the round's own settings, which it would
        // otherwise reset.
        if (sixteen != (bytes == 2)) {
            Configure(sixteen, false);
            Prepare();
        }
        // About one byte in five is forced to zero to give enough transparent texels. The 0x8000
        // bytes cover the map and the texels together.
        for (uint32_t i = 0; i < 0x8000; ++i) Memory.VideoRam[i] = pick(0, 4) ? static_cast<uint8_t>(pick(0, 255)) : 0;
        // Bits 0-1 of the round choose the screen-over mode, bits 2 and 3 the flips, so 16 rounds
        // go through each combination and 48 do so three times.
        PPU.Mode7Outside = static_cast<uint8_t>(round & 3);
        PPU.Mode7FlipX = (round >> 2) & 1;
        PPU.Mode7FlipY = (round >> 3) & 1;
        Settings.Mode7WrapFix = round % 5 == 0;
        // last is at most 150 + 70 = 220, which stays inside the 224-line picture.
        const uint32_t first = static_cast<uint32_t>(pick(0, 150)), last = first + static_cast<uint32_t>(pick(0, 70));
        // Every fourth round takes the registers' extremes.
        const bool extreme = round % 4 == 3;
        auto element = [&] { return static_cast<int16_t>(extreme ? (pick(0, 1) ? -32768 : 32767) : pick(-800, 800)); };
        for (uint32_t l = first; l <= last; ++l) {
            LineMatrixData[l] = {element(),
                                 element(),
                                 element(),
                                 element(),
                                 static_cast<int16_t>(extreme ? -32768 : pick(-8192, 8191)),
                                 static_cast<int16_t>(extreme ? 32767 : pick(-8192, 8191))};
            LineData[l].Layer[0].HOffset = static_cast<uint16_t>(pick(0, 0x1FFF));
            LineData[l].Layer[0].VOffset = static_cast<uint16_t>(pick(0, 0x1FFF));
        }
        clip = SClipData{};
        // Every third round keeps a count of 0 and so draws the full line.
        if (round % 3) {
            clip.Count[0] = static_cast<uint32_t>(pick(1, 3));
            for (uint32_t i = 0; i < clip.Count[0]; ++i) {
                // Spans may overlap, and the left edge may lie at or beyond the right one; such a
                // span is empty and must draw nothing.
                clip.Left[i][0] = static_cast<uint32_t>(pick(0, 255));
                clip.Right[i][0] = static_cast<uint32_t>(pick(0, 256));
            }
        }
        // The fill fits in one byte, so the same value can be compared for both pixel sizes.
        ClearFrame(0x00FE);
        Draw(sixteen ? DrawBGMode7Background16 : DrawBGMode7Background, first, last);
        for (uint32_t y = first; y <= last; ++y) {
            std::vector<int> want(256, -1);
            for (uint32_t i = 0; i < (clip.Count[0] ? clip.Count[0] : 1); ++i) {
                const int L = clip.Count[0] ? static_cast<int>(clip.Left[i][0]) : 0;
                const int R = clip.Count[0] ? static_cast<int>(clip.Right[i][0]) : 256;
                for (int x = L; x < R; ++x) {
                    const int t = ModelTexel(y, x, L, R);
                    // The first span to draw a pixel keeps it, because a later one arrives at the
                    // same depth and is blocked. A transparent texel leaves the pixel open for a
                    // later span.
                    if (t > 0 && want[x] < 0) want[x] = t;
                }
            }
            for (uint32_t x = 0; x < 256; ++x) {
                uint32_t expect = 0x00FE;
                if (want[x] > 0)
                    expect = sixteen ? Colour(static_cast<uint32_t>(want[x])) : static_cast<uint32_t>(want[x]);
                ASSERT_EQ(Pixel(x, y), expect) << "round " << round << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(Mode7, ExtendedBackgroundPriorityPicksTheDepth) {
    MapByte(0, 0) = 0;
    CharByte(0, 0, 0) = 0x80;  // priority 1, colour 0: drawn, it is non-zero
    CharByte(0, 1, 0) = 0x05;  // priority 0
    CharByte(0, 2, 0) = 0x85;  // priority 1
    CharByte(0, 3, 0) = 0x00;  // never drawn
    GFX.Mode7ColourMask = 0x7F;
    GFX.Mode7PriorityBit = 0x80;
    Mode7Depths[0] = 5;
    Mode7Depths[1] = 9;
    ClearFrame(0x7777);
    for (uint32_t x = 0; x < 4; ++x) mainDepth[x] = 7;  // a layer at depth 7 lies between the two priorities
    Draw(DrawBGMode7Background16, 0, 0, 1);
    // Transparency is decided on the whole byte, before the mask: 0x80 has colour 0 and is still
    // drawn, with palette entry 0.
    EXPECT_EQ(Pixel(0, 0), Colour(0));
    EXPECT_EQ(Depth(0, 0), 9);
    EXPECT_EQ(Pixel(1, 0), 0x7777u);
    EXPECT_EQ(Depth(1, 0), 7);
    EXPECT_EQ(Pixel(2, 0), Colour(5));
    EXPECT_EQ(Depth(2, 0), 9);
    EXPECT_EQ(Pixel(3, 0), 0x7777u);
    // A depth equal to the pixel's blocks it.
    ClearFrame(0x7777);
    // Texel 0x85 has depth 9 as well, so a pixel is replaced only where the new depth is strictly
    // greater.
    mainDepth[2] = 9;
    Draw(DrawBGMode7Background16, 0, 0, 1);
    EXPECT_EQ(Pixel(2, 0), 0x7777u);
}

TEST_F(Mode7, ExtendedBackgroundUsesTheSecondLayersSpans) {
    PositionPlane();
    // Count[0] stays 0, which would mean the full line. If the drawer took the first layer's
    // spans, columns 99 and 110 would be drawn.
    clip.Count[1] = 1;
    clip.Left[0][1] = 100;
    clip.Right[0][1] = 110;
    ClearFrame(0x7777);
    Draw(DrawBGMode7Background16, 0, 3, 1);
    EXPECT_EQ(Pixel(99, 2), 0x7777u);
    EXPECT_EQ(Pixel(100, 2), Colour(PlaneTexel(100, 2)));
    EXPECT_EQ(Pixel(110, 2), 0x7777u);
}

TEST_F(Mode7, DirectColourUsesPaletteZerosMapAndEightBitStaysIndexed) {
    PositionPlane();
    GFX.MathControl = 1;
    // Marks the direct-colour tables as out of date. The drawer has to rebuild them and clear the
    // flag before it looks up a pixel.
    IPPU.DirectColourStale = 1;
    Draw();
    EXPECT_EQ(IPPU.DirectColourStale, 0);
    for (uint32_t x : {0u, 9u, 200u}) EXPECT_EQ(Pixel(x, 5), DirectColourMaps[0][PlaneTexel(x, 5)]) << x;

    Configure(false, false);
    Prepare();
    PositionPlane();
    // Set again because Prepare has just cleared it. With 8-bit pixels the raw texel must be
    // written even though direct colour is on.
    GFX.MathControl = 1;
    Draw(DrawBGMode7Background);
    for (uint32_t x : {0u, 9u, 200u}) EXPECT_EQ(Pixel(x, 5), PlaneTexel(x, 5)) << x;
}

// Replaces the base SetUp instead of extending it: Configure with true as its second argument
// takes the place of the default setup, and Prepare follows for the neutral Mode 7 state.
class Mode7Math : public Mode7 {
public:
    void SetUp() override {
        Configure(true, true);
        Prepare();
    }
};

TEST_F(Mode7Math, BlendFormsPickThePartnerBySubScreenMark) {
    MapByte(0, 0) = 0;
    for (uint32_t x = 0; x < 8; ++x) CharByte(0, x, 0) = 9;
    const uint32_t colour = Colour(9);
    const uint16_t subPixel = 0x52A8;
    GFX.FixedColourPixel = 0x2104;
    // Each form names the operation expected against the fixed colour and against a sub-screen
    // pixel. The halving forms halve only with a sub-screen pixel; with the fixed colour they use
    // the full sum or difference.
    const struct {
        const char* name;
        Mode7Drawer drawer;
        uint32_t (*withFixed)(uint32_t, uint32_t);
        uint32_t (*withSub)(uint32_t, uint32_t);
    } forms[] = {
        {"Add", DrawBGMode7Background16Add, ColourAdd, ColourAdd},
        {"Add1_2", DrawBGMode7Background16Add1_2, ColourAdd, ColourAddHalf},
        {"Sub", DrawBGMode7Background16Sub, ColourSub, ColourSub},
        {"Sub1_2", DrawBGMode7Background16Sub1_2, ColourSub, ColourSubHalf},
        {"Add_i", DrawBGMode7Background16Add_i, ColourAdd, ColourAdd},
        {"Add1_2_i", DrawBGMode7Background16Add1_2_i, ColourAdd, ColourAddHalf},
        {"Sub_i", DrawBGMode7Background16Sub_i, ColourSub, ColourSub},
        {"Sub1_2_i", DrawBGMode7Background16Sub1_2_i, ColourSub, ColourSubHalf},
    };
    // The _i drawers can share these expectations: under the identity matrix each pixel falls
    // exactly on a texel, so the fractions are 0 and the neighbours have no weight.
    for (const auto& f : forms) {
        ClearFrame();
        for (uint32_t x = 0; x < 3; ++x) {
            // The sub-screen depth serves as the mark: 0 leaves the colour alone, 1 selects the
            // fixed colour and 2 the sub-screen pixel.
            subDepth[x] = static_cast<uint8_t>(x);  // marks 0, 1, 2
            std::memcpy(GFX.SubBuffer + 2 * x, &subPixel, 2);
        }
        Draw(f.drawer, 0, 0);
        EXPECT_EQ(Pixel(0, 0), colour) << f.name;
        EXPECT_EQ(Pixel(1, 0), f.withFixed(colour, GFX.FixedColourPixel)) << f.name;
        EXPECT_EQ(Pixel(2, 0), f.withSub(colour, subPixel)) << f.name;
        EXPECT_EQ(Depth(2, 0), 5) << f.name;
    }
}

TEST_F(Mode7, EveryDrawerKeepsToTheBatchAtTheRegistersExtremes) {
    Configure(true, true);
    Prepare();
    std::mt19937 rng(3);
    // The | 1 makes every byte odd and therefore non-zero, so no texel in the plane is
    // transparent.
    for (uint32_t i = 0; i < 0x8000; ++i) Memory.VideoRam[i] = static_cast<uint8_t>(rng() | 1);
    const Mode7Drawer drawers[] = {DrawBGMode7Background16,       DrawBGMode7Background16Add,
                                   DrawBGMode7Background16Add1_2, DrawBGMode7Background16Sub,
                                   DrawBGMode7Background16Sub1_2, DrawBGMode7Background16_i,
                                   DrawBGMode7Background16Add_i,  DrawBGMode7Background16Add1_2_i,
                                   DrawBGMode7Background16Sub_i,  DrawBGMode7Background16Sub1_2_i};
    // The first two matrices combine the largest steps with the outermost centres. The last has a
    // column step of 460, the first one beyond the blending threshold.
    const Matrix matrices[] = {{-32768, 32767, 32767, -32768, -4096, 4095},
                               {32767, -32768, -32768, 32767, 4095, -4096},
                               {1, -1, 0, 1, 0, 0},
                               {460, 5, -5, 460, 100, 100}};
    for (const Matrix& m : matrices)
        for (uint8_t over = 0; over < 4; ++over)
            for (Mode7Drawer drawer : drawers) {
                PPU.Mode7Outside = over;
                PPU.Mode7FlipX = PPU.Mode7FlipY = over & 1;
                SetMatrix(m);
                SetScroll(0x1FFF, 0x1000);
                ClearFrame(0x7777);
                Draw(drawer, 100, 120);
                // The lines directly above and below the batch must keep the fill. Inside it a
                // pixel is either untouched, with depth 0, or drawn at depth 5.
                for (uint32_t y : {99u, 121u})
                    for (uint32_t x = 0; x < 256; ++x) ASSERT_EQ(Pixel(x, y), 0x7777u);
                for (uint32_t y = 100; y <= 120; ++y)
                    for (uint32_t x = 0; x < 256; ++x)
                        ASSERT_TRUE(Depth(x, y) == 0 || Depth(x, y) == 5) << x << "," << y;
            }
}

// ---- interpolating family ---------------------------------------------------------------------

using Mode7Smooth = Mode7;

TEST_F(Mode7Smooth, UnrotatedBatchDrawsWhatThePlainDrawerDraws) {
    std::mt19937 rng(11);
    for (uint32_t i = 0; i < 0x8000; ++i) Memory.VideoRam[i] = (rng() % 4) ? static_cast<uint8_t>(rng()) : 0;
    for (uint8_t over = 0; over < 4; ++over) {
        for (uint8_t flip = 0; flip < 2; ++flip) {
            PPU.Mode7Outside = over;
            PPU.Mode7FlipX = flip;
            SetMatrix({256, 0, 0, 256, 37, -12});
            SetScroll(900, 950);
            clip = SClipData{};
            clip.Count[0] = 2;
            clip.Left[0][0] = 3, clip.Right[0][0] = 90;
            clip.Left[1][0] = 120, clip.Right[1][0] = 256;
            ClearFrame();
            Draw(DrawBGMode7Background16);
            // A copy is needed, since the second draw goes into the same pixels.
            const std::vector<uint8_t> plain = mainPixels;
            ClearFrame();
            Draw(DrawBGMode7Background16_i);
            ASSERT_EQ(mainPixels, plain) << "over " << int(over) << " flip " << int(flip);
        }
    }
}

// The two smoothing rules, as colours of the current pixel layout.
uint32_t Spread(uint32_t c) { return (c & FIRST_THIRD_COLOR_MASK) + ((c & SECOND_COLOR_MASK) << 16); }
// Fractions run from 0 to 31 and the weights always add up to 32; 16 and 16 give four weights of
// 8. Spread moves the middle component into the upper half, which leaves room for each component
// to be multiplied by 32 without running into the next.
uint32_t Blend(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, uint32_t fx, uint32_t fy) {
    const uint32_t w11 = fx * fy >> 5, w10 = fx - w11, w01 = fy - w11, w00 = 32 - fx - fy + w11;
    const uint32_t s = (w00 * Spread(c00) + w10 * Spread(c10) + w01 * Spread(c01) + w11 * Spread(c11)) >> 5;
    return ((s & FIRST_THIRD_COLOR_MASK) + ((s >> 16) & SECOND_COLOR_MASK)) & 0xFFFF;
}
// Sums the upper bits already divided by four and the two low bits apart, so no component
// overflows into its neighbour. Four components of 31 give 4 * 7 = 28 plus 12 >> 2 = 3, again 31.
// The final mask drops remainders shifted into the component below.
uint32_t Average(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
    uint32_t high = 0, low = 0;
    for (uint32_t c : {c0, c1, c2, c3}) {
        high += (c >> 2) & HIGH_BITS_SHIFTED_TWO_MASK;
        low += c & TWO_LOW_BITS_MASK;
    }
    return (high + ((low >> 2) & TWO_LOW_BITS_MASK)) & 0xFFFF;
}

// A plane of vertical stripes: texel column X has colour index 1 + (X & 7) (+ 16 on odd rows).
void StripePlane() {
    for (uint32_t my = 0; my < 128; ++my)
        for (uint32_t mx = 0; mx < 128; ++mx) MapByte(mx, my) = 1;
    // Indices are 1 to 8 on even rows and 17 to 24 on odd ones, never 0, so transparency cannot
    // disturb the smoothing tests.
    for (uint32_t ty = 0; ty < 8; ++ty)
        for (uint32_t tx = 0; tx < 8; ++tx) CharByte(1, tx, ty) = static_cast<uint8_t>(1 + tx + 16 * (ty & 1));
}

// The masks accept positions outside the plane: X = -1 gives stripe 7, the same as column 1023.
uint32_t StripeColour(int X, int Y) { return SceneColour(1 + (X & 7) + 16 * (Y & 1)); }

TEST_F(Mode7Smooth, ColumnStepsUpTo459BlendAndBeyondAverage) {
    StripePlane();
    const int line = 10, col = 5;
    for (int a : {459, -459, 460, -460}) {
        SetMatrix({a, 0, 0, 256});
        ClearFrame();
        Draw(DrawBGMode7Background16_i, 0, 20);
        const int xf = a * col, yf = 256 * line;
        const int X = xf >> 8, Y = yf >> 8;
        const uint32_t bilinear = Blend(StripeColour(X, Y), StripeColour(X + 1, Y), StripeColour(X, Y + 1),
                                        StripeColour(X + 1, Y + 1), (xf >> 3) & 31, (yf >> 3) & 31);
        // The four samples are half a step apart and start a quarter step before the pixel. For a
        // = 460 at column 5 they lie at 2185 and 2415, columns 8 and 9; vertically 2496 and 2624
        // fall in rows 9 and 10.
        const int x0 = xf - ((a >> 1) >> 1), y0 = yf - 64;
        auto at = [](int px, int py) { return StripeColour((px >> 8) & 1023, (py >> 8) & 1023); };
        const uint32_t average =
            Average(at(x0, y0), at(x0 + (a >> 1), y0), at(x0, y0 + 128), at(x0 + (a >> 1), y0 + 128));
        // Checks that the chosen pixel can tell the two rules apart; otherwise the comparison
        // below would pass with either.
        ASSERT_NE(bilinear, average) << a;
        EXPECT_EQ(Pixel(col, line), (a == 459 || a == -459) ? bilinear : average) << a;
    }
}

TEST_F(Mode7Smooth, ZeroPrimaryTexelStaysOpenAndZeroNeighboursBlendColourZero) {
    MapByte(0, 0) = 0;
    MapByte(1, 0) = 0;
    CharByte(0, 2, 2) = 0;  // primary 0, coloured neighbours
    CharByte(0, 3, 2) = 7;
    CharByte(0, 2, 3) = 7;
    CharByte(0, 3, 3) = 7;
    CharByte(0, 5, 2) = 7;        // coloured primary, neighbours 0
    SetMatrix({128, 0, 0, 128});  // 2x magnified: screen (2X + 1, 2Y + 1) sits half way
    ClearFrame(0x7777);
    Draw(DrawBGMode7Background16_i, 0, 10);
    // Column 5 at half scale is 640 / 256 = 2.5, so the primary texel is (2, 2). Being zero, it
    // leaves the pixel untouched although its three neighbours have colour.
    EXPECT_EQ(Pixel(5, 5), 0x7777u);
    EXPECT_EQ(Pixel(11, 5), Blend(Colour(7), Colour(0), Colour(0), Colour(0), 16, 16));
    EXPECT_EQ(Depth(11, 5), 5);
}

TEST_F(Mode7Smooth, FlippedSpansBlendWithThePreviousColumnAndRow) {
    StripePlane();
    PPU.Mode7FlipX = 1;
    SetMatrix({128, 0, 0, 128});
    Draw(DrawBGMode7Background16_i, 0, 20);
    // Column c shows x = 255 - c; with the step -256/2 per pixel the neighbours lie at X - 1, Y - 1.
    const int line = 9, col = 200;
    const int xf = 128 * (255 - col), yf = 128 * line;
    const int X = xf >> 8, Y = yf >> 8;
    // The neighbour direction follows the flip, not the sign of the matrix: the unflipped case
    // with a = -459 above still expects X + 1 and Y + 1.
    EXPECT_EQ(Pixel(col, line), Blend(StripeColour(X, Y), StripeColour(X - 1, Y), StripeColour(X, Y - 1),
                                      StripeColour(X - 1, Y - 1), (xf >> 3) & 31, (yf >> 3) & 31));
}

TEST_F(Mode7Smooth, BoundedModesBlendTheRightEdgeWithColumnZero) {
    StripePlane();
    PPU.Mode7Outside = 2;
    SetMatrix({128, 0, 0, 128});
    SetScroll(2046, 0);
    ClearFrame(0x7777);
    Draw(DrawBGMode7Background16_i, 0, 4);
    // Column 1 maps to lx = 1 + 2046: xf = 128 x 2047, X = 1023, half way to column 0.
    const int xf = 128 * 2047, yf = 128 * 3;
    // Guards the arithmetic of the test: the pixel must sit on the last column, or the blend with
    // column 0 would not be exercised.
    ASSERT_EQ(xf >> 8, 1023);
    EXPECT_EQ(Pixel(1, 3), Blend(StripeColour(1023, 1), StripeColour(0, 1), StripeColour(1023, 2), StripeColour(0, 2),
                                 (xf >> 3) & 31, (yf >> 3) & 31));
    // Column 2 lies outside the plane: transparent in mode 2.
    EXPECT_EQ(Pixel(2, 3), 0x7777u);
}

// ---- through the compositor ----------------------------------------------------------------

TEST_F(Mode7, CompositorPutsSpritesAroundTheLayerByPriority) {
    PositionPlane();
    PPU.SpriteTileBase = 0xC000;  // clear of the plane's 32 KB
    Scene::PutTile4(0xC000, [](uint32_t, uint32_t) { return 3; });
    // Places all sprites at vertical position 240, below the 224 lines drawn, so only the two set
    // up next can appear.
    for (uint32_t n = 0; n < 128; ++n) PPU.Sprites[n] = SSpriteRegs{0, 240, 0, 0, 0, 0, 0, 0};
    PPU.Sprites[0] = SSpriteRegs{16, 16, 0, 0, 0, 0, 0, 0};  // priority 0: behind the plane
    PPU.Sprites[1] = SSpriteRegs{48, 16, 0, 0, 0, 1, 0, 0};  // priority 1: in front
    // The sprite table was written directly and not through registers, so the change is flagged by
    // hand.
    IPPU.SpritesDirty = 1;
    Reg(PPU_BGMODE, 0x07);
    Reg(PPU_M7A, 0x00);  // matrix A = 256: low byte then high byte
    Reg(PPU_M7A, 0x01);
    Reg(PPU_M7D, 0x00);
    Reg(PPU_M7D, 0x01);
    Reg(PPU_TM, 0x11);
    IPPU.DrawThisFrame = 1;
    IPPU.DrawnLines = IPPU.RecordedLines = 0;
    // Lines are passed in order from 0, after both line counters were reset, and the update at the
    // end completes the picture.
    for (uint32_t line = 0; line < 224; ++line) RenderLine(static_cast<uint8_t>(line));
    QrxUpdateScreen();
    // The vertical scroll is latched as the register value plus one: line 19 shows plane row 20.
    EXPECT_EQ(Pixel(19, 19), Colour(PlaneTexel(19, 20)));
    // Column 51 lies in the sprite at 48. Sprite colours occupy the upper half of the palette, so
    // texel 3 is entry 128 + 3.
    EXPECT_EQ(Pixel(51, 19), SceneColour(128 + 3));
    EXPECT_EQ(Pixel(90, 19), Colour(PlaneTexel(90, 20)));
}

TEST_F(Mode7, ExtendedBackgroundSplitsAroundSpritesOfPriorityOne) {
    // Texels alternate by column between priority 0 (colour 0x11) and priority 1 (0x91).
    for (uint32_t tx = 0; tx < 8; ++tx)
        for (uint32_t ty = 0; ty < 8; ++ty) CharByte(0, tx, ty) = (tx & 1) ? 0x91 : 0x11;
    PPU.SpriteTileBase = 0xC000;
    Scene::PutTile4(0xC000, [](uint32_t, uint32_t) { return 3; });
    for (uint32_t n = 0; n < 128; ++n) PPU.Sprites[n] = SSpriteRegs{0, 240, 0, 0, 0, 0, 0, 0};
    PPU.Sprites[0] = SSpriteRegs{16, 16, 0, 0, 0, 1, 0, 0};  // depth 8: between 5 and 9
    IPPU.SpritesDirty = 1;
    Reg(PPU_BGMODE, 0x07);
    Reg(PPU_M7A, 0x00);
    Reg(PPU_M7A, 0x01);
    Reg(PPU_M7D, 0x00);
    Reg(PPU_M7D, 0x01);
    Reg(PPU_SETINI, 0x40);  // extended background
    Reg(PPU_TM, 0x12);      // its layer (background 1) and the sprites
    IPPU.DrawThisFrame = 1;
    IPPU.DrawnLines = IPPU.RecordedLines = 0;
    for (uint32_t line = 0; line < 224; ++line) RenderLine(static_cast<uint8_t>(line));
    QrxUpdateScreen();
    // Odd columns hold 0x91, whose priority bit puts them at depth 9, over the sprite; even ones
    // lie at depth 5 behind it.
    for (uint32_t x = 16; x < 24; ++x) {
        const bool high = x & 1;
        EXPECT_EQ(Pixel(x, 20), high ? Colour(0x11) : SceneColour(128 + 3)) << x;
    }
    // Away from the sprite both columns show the same colour, since the priority bit is masked
    // out: 0x91 & 0x7F = 0x11.
    EXPECT_EQ(Pixel(40, 20), Colour(0x11));
    EXPECT_EQ(Pixel(41, 20), Colour(0x11));
}

}  // namespace
