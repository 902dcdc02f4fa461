// gfx.cpp - renderer records, start-up and pixel formats.
//
// Owns the renderer's global records (GFX, BG, the line latches, the hooks), the colour-mask
// globals and the six pixel layouts, the direct-colour maps, the mode tables, and the entries
// QrxGraphicsInit / QrxGraphicsDeinit that derive pitches, pick the drawer family and build the
// colour-math tables. The host calls start-up once its buffers exist and again after a display
// change; everything else here runs on the emulation thread.
#include "gfx.h"

#include <new>

#include "port.h"
#include "ppu.h"
#include "quorix.h"
#include "tile.h"

SGFX GFX;
SBG BG;
SLineData LineData[QRX_GFX_LATCH_LINES];
SLineMatrixData LineMatrixData[QRX_GFX_LATCH_LINES];
uint8_t Mode7Depths[2];

QrxTileDrawer DrawTilePtr;
QrxClippedTileDrawer DrawClippedTilePtr;
QrxTileDrawer DrawHiResTilePtr;
QrxClippedTileDrawer DrawHiResClippedTilePtr;
QrxLargePixelDrawer DrawLargePixelPtr;

uint16_t DirectColourMaps[8][256];

// ---- mode tables [mode][layer] ----------------------------------------------------------------

const uint8_t BitShifts[8][4] = {{2, 2, 2, 2}, {4, 4, 2, 0}, {4, 4, 0, 0}, {8, 4, 0, 0},
                                 {8, 2, 0, 0}, {4, 2, 0, 0}, {4, 0, 0, 0}, {8, 0, 0, 0}};
const uint8_t TileShifts[8][4] = {{4, 4, 4, 4}, {5, 5, 4, 0}, {5, 5, 0, 0}, {6, 5, 0, 0},
                                  {6, 4, 0, 0}, {5, 4, 0, 0}, {5, 0, 0, 0}, {6, 0, 0, 0}};
const uint8_t PaletteShifts[8][4] = {{2, 2, 2, 2}, {4, 4, 2, 0}, {4, 4, 0, 0}, {0, 4, 0, 0},
                                     {0, 2, 0, 0}, {4, 2, 0, 0}, {4, 0, 0, 0}, {0, 0, 0, 0}};
const uint8_t PaletteMasks[8][4] = {{7, 7, 7, 7}, {7, 7, 7, 0}, {7, 7, 0, 0}, {0, 7, 0, 0},
                                    {0, 7, 0, 0}, {7, 7, 0, 0}, {7, 0, 0, 0}, {0, 0, 0, 0}};
const uint8_t Depths[8][4] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0}, {2, 1, 0, 0},
                              {2, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}};
const uint8_t BGSizes[2] = {8, 16};

// ---- pixel layouts ----------------------------------------------------------------------------

// BuildPixel puts a 5-bit component into the top of a 6-bit field; BuildPixel2 takes every
// component at its field's own width.
uint32_t BuildPixelRGB565(uint32_t r, uint32_t g, uint32_t b) { return r << 11 | g << 6 | b; }
uint32_t BuildPixelRGB555(uint32_t r, uint32_t g, uint32_t b) { return r << 10 | g << 5 | b; }
uint32_t BuildPixelBGR565(uint32_t r, uint32_t g, uint32_t b) { return b << 11 | g << 6 | r; }
uint32_t BuildPixelBGR555(uint32_t r, uint32_t g, uint32_t b) { return b << 10 | g << 5 | r; }
uint32_t BuildPixelGBR565(uint32_t r, uint32_t g, uint32_t b) { return g << 11 | b << 6 | r; }
uint32_t BuildPixelGBR555(uint32_t r, uint32_t g, uint32_t b) { return g << 10 | b << 5 | r; }
uint32_t BuildPixel2RGB565(uint32_t r, uint32_t g, uint32_t b) { return r << 11 | g << 5 | b; }
uint32_t BuildPixel2RGB555(uint32_t r, uint32_t g, uint32_t b) { return r << 10 | g << 5 | b; }
uint32_t BuildPixel2BGR565(uint32_t r, uint32_t g, uint32_t b) { return b << 11 | g << 5 | r; }
uint32_t BuildPixel2BGR555(uint32_t r, uint32_t g, uint32_t b) { return b << 10 | g << 5 | r; }
uint32_t BuildPixel2GBR565(uint32_t r, uint32_t g, uint32_t b) { return g << 11 | b << 5 | r; }
uint32_t BuildPixel2GBR555(uint32_t r, uint32_t g, uint32_t b) { return g << 10 | b << 5 | r; }

void DecomposePixelRGB565(uint32_t p, uint32_t* r, uint32_t* g, uint32_t* b) {
    *r = p >> 11, *g = (p >> 6) & 31, *b = p & 31;
}
void DecomposePixelRGB555(uint32_t p, uint32_t* r, uint32_t* g, uint32_t* b) {
    *r = p >> 10, *g = (p >> 5) & 31, *b = p & 31;
}
void DecomposePixelBGR565(uint32_t p, uint32_t* r, uint32_t* g, uint32_t* b) {
    *b = p >> 11, *g = (p >> 6) & 31, *r = p & 31;
}
void DecomposePixelBGR555(uint32_t p, uint32_t* r, uint32_t* g, uint32_t* b) {
    *b = p >> 10, *g = (p >> 5) & 31, *r = p & 31;
}
void DecomposePixelGBR565(uint32_t p, uint32_t* r, uint32_t* g, uint32_t* b) {
    *g = p >> 11, *b = (p >> 6) & 31, *r = p & 31;
}
void DecomposePixelGBR555(uint32_t p, uint32_t* r, uint32_t* g, uint32_t* b) {
    *g = p >> 10, *b = (p >> 5) & 31, *r = p & 31;
}

namespace {

struct PixelLayout {
    QrxBuildPixelFn build;
    QrxBuildPixelFn build2;
    QrxDecomposePixelFn decompose;
    uint32_t maxRed, maxGreen, maxBlue, greenHiBit;
    uint32_t lowBits, removeLowBits, hiBitsX2;
    uint32_t secondColour, firstThirdColour, twoLowBits, highBitsShiftedTwo;
};

constexpr PixelLayout kLayouts[6] = {
    {BuildPixelRGB565, BuildPixel2RGB565, DecomposePixelRGB565, 0x1F, 0x3F, 0x1F, 0x20, 0x0821, 0xFFFFF7DE, 0x10820,
     0x07E0, 0xF81F, 0x1863, 0x39E7},
    {BuildPixelRGB555, BuildPixel2RGB555, DecomposePixelRGB555, 0x1F, 0x1F, 0x1F, 0x10, 0x0421, 0xFFFFFBDE, 0x8420,
     0x03E0, 0x7C1F, 0x0C63, 0x1CE7},
    {BuildPixelBGR565, BuildPixel2BGR565, DecomposePixelBGR565, 0x1F, 0x3F, 0x1F, 0x20, 0x0841, 0xFFFFF7BE, 0x10820,
     0x07E0, 0xF81F, 0x18C3, 0x39CF},
    {BuildPixelBGR555, BuildPixel2BGR555, DecomposePixelBGR555, 0x1F, 0x1F, 0x1F, 0x10, 0x0421, 0xFFFFFBDE, 0x8420,
     0x03E0, 0x7C1F, 0x0C63, 0x1CE7},
    {BuildPixelGBR565, BuildPixel2GBR565, DecomposePixelGBR565, 0x1F, 0x1F, 0x3F, 0x10, 0x0841, 0xFFFFF7BE, 0x10820,
     0x07E0, 0xF81F, 0x18C3, 0x39CF},
    {BuildPixelGBR555, BuildPixel2GBR555, DecomposePixelGBR555, 0x1F, 0x1F, 0x1F, 0x10, 0x0421, 0xFFFFFBDE, 0x8420,
     0x03E0, 0x7C1F, 0x0C63, 0x1CE7},
};

}  // namespace

// Layout 0 values before any selection (the colour-math drawers may run before start-up in tests).
uint32_t MAX_RED = 0x1F, MAX_GREEN = 0x3F, MAX_BLUE = 0x1F, GREEN_HI_BIT = 0x20;
uint32_t RGB_LOW_BITS_MASK = 0x0821;
uint32_t RGB_REMOVE_LOW_BITS_MASK = ~0x0821u;
uint32_t RGB_HI_BITS_MASKx2 = 0x10820;
uint32_t SECOND_COLOR_MASK = 0x07E0, FIRST_THIRD_COLOR_MASK = 0xF81F;
uint32_t TWO_LOW_BITS_MASK = 0x1863, HIGH_BITS_SHIFTED_TWO_MASK = 0x39E7;

bool QrxSetRenderPixelFormat(int32_t layout) {
    if (layout < 0 || layout > 5) return false;
    const PixelLayout& l = kLayouts[layout];
    GFX.BuildPixel = l.build;
    GFX.BuildPixel2 = l.build2;
    GFX.DecomposePixel = l.decompose;
    MAX_RED = l.maxRed;
    MAX_GREEN = l.maxGreen;
    MAX_BLUE = l.maxBlue;
    GREEN_HI_BIT = l.greenHiBit;
    RGB_LOW_BITS_MASK = l.lowBits;
    RGB_REMOVE_LOW_BITS_MASK = l.removeLowBits;
    RGB_HI_BITS_MASKx2 = l.hiBitsX2;
    SECOND_COLOR_MASK = l.secondColour;
    FIRST_THIRD_COLOR_MASK = l.firstThirdColour;
    TWO_LOW_BITS_MASK = l.twoLowBits;
    HIGH_BITS_SHIFTED_TWO_MASK = l.highBitsShiftedTwo;
    return true;
}

void QrxBuildDirectColourMaps() {
    if (!GFX.BuildPixel) QrxSetRenderPixelFormat(0);
    for (uint32_t p = 0; p < 8; ++p) {
        for (uint32_t c = 0; c < 256; ++c) {
            const uint32_t red = ((c & 7) << 2) | ((p & 1) << 1);
            const uint32_t green = ((c & 0x38) >> 1) | (p & 2);
            const uint32_t blue = ((c & 0xC0) >> 3) | (p & 4);
            DirectColourMaps[p][c] = static_cast<uint16_t>(GFX.BuildPixel(red, green, blue));
        }
    }
    IPPU.DirectColourStale = 0;
}

// ---- colour-math tables -----------------------------------------------------------------------

namespace {

// The top bit of a field whose largest value is `max`.
inline uint32_t TopBit(uint32_t max) { return (max + 1) / 2; }

inline uint32_t Doubled(uint32_t c, uint32_t max) { return 2 * c > max ? max : 2 * c; }

// A halved difference carrying a bias of the top bit, doubled back; 0 where it is 0 or below.
// (ColourSub works on the components directly; the table keeps the same clamp at 0.)
inline uint32_t DoubledDifference(uint32_t c, uint32_t max) { return (c & TopBit(max)) ? (2 * c) & max : 0; }

inline uint32_t HalvedDifference(uint32_t c, uint32_t max) { return (c & TopBit(max)) ? c - TopBit(max) : 0; }

// A layout places each component in a field of its own, so a pixel is the OR of its three
// components placed alone: the placements (and the rule's results placed) are worked out once a
// component value, and the 65536 entries are ORs of them.
template <class Rule>
void FillTable(uint16_t* table, Rule rule) {
    uint16_t red[64], green[64], blue[64], redOut[64], greenOut[64], blueOut[64];
    for (uint32_t v = 0; v < 64; ++v) {
        red[v] = static_cast<uint16_t>(GFX.BuildPixel2(v & MAX_RED, 0, 0));
        green[v] = static_cast<uint16_t>(GFX.BuildPixel2(0, v & MAX_GREEN, 0));
        blue[v] = static_cast<uint16_t>(GFX.BuildPixel2(0, 0, v & MAX_BLUE));
        redOut[v] = static_cast<uint16_t>(GFX.BuildPixel2(rule(v & MAX_RED, MAX_RED), 0, 0));
        greenOut[v] = static_cast<uint16_t>(GFX.BuildPixel2(0, rule(v & MAX_GREEN, MAX_GREEN), 0));
        blueOut[v] = static_cast<uint16_t>(GFX.BuildPixel2(0, 0, rule(v & MAX_BLUE, MAX_BLUE)));
    }
    for (uint32_t r = 0; r <= MAX_RED; ++r)
        for (uint32_t g = 0; g <= MAX_GREEN; ++g) {
            const uint32_t index = red[r] | green[g], value = redOut[r] | greenOut[g];
            for (uint32_t b = 0; b <= MAX_BLUE; ++b) table[index | blue[b]] = static_cast<uint16_t>(value | blueOut[b]);
        }
}

void FreeTables() {
    delete[] GFX.AddTable;
    delete[] GFX.SubTable;
    delete[] GFX.HalfSubTable;
    GFX.AddTable = GFX.SubTable = GFX.HalfSubTable = nullptr;
}

bool BuildColourMathTables() {
    FreeTables();
    GFX.AddTable = new (std::nothrow) uint16_t[65536];
    if (GFX.AddTable) GFX.SubTable = new (std::nothrow) uint16_t[65536];
    if (GFX.SubTable) GFX.HalfSubTable = new (std::nothrow) uint16_t[65536];
    if (!GFX.HalfSubTable) {
        FreeTables();
        return false;
    }
    FillTable(GFX.AddTable, Doubled);
    for (uint32_t i = 0; i < 65536; ++i) GFX.SubTable[i] = GFX.HalfSubTable[i] = 0;
    FillTable(GFX.SubTable, DoubledDifference);
    FillTable(GFX.HalfSubTable, HalvedDifference);
    return true;
}

}  // namespace

// ---- start-up ---------------------------------------------------------------------------------

namespace {

uint8_t* gOwnedBuffers;  // the block of QrxAllocateRenderBuffers, or null

}  // namespace

void GfxSetSubOffsets() {
    // Signed, pointer-wide differences: the buffers may lie apart in any order.
    GFX.SubBufferOffset = (GFX.SubBuffer && GFX.MainBuffer) ? (GFX.SubBuffer - GFX.MainBuffer) / 2 : 0;
    GFX.SubDepthOffset = (GFX.SubDepth && GFX.MainDepth) ? GFX.SubDepth - GFX.MainDepth : 0;
}

bool QrxAllocateRenderBuffers() {
    QrxFreeRenderBuffers();
    const uint32_t pixelBytes = (Settings.Output16Bit || Settings.ColourMathOn) ? 2 : 1;
    const size_t pitch = static_cast<size_t>(QRX_GFX_MAX_WIDTH) * pixelBytes;
    const size_t pixels = pitch * QRX_GFX_MAX_ROWS;
    const size_t depth = static_cast<size_t>(QRX_GFX_MAX_WIDTH) * QRX_GFX_MAX_ROWS;
    gOwnedBuffers = new (std::nothrow) uint8_t[2 * pixels + 2 * depth]();
    if (!gOwnedBuffers) return false;
    GFX.MainBuffer = gOwnedBuffers;
    GFX.SubBuffer = gOwnedBuffers + pixels;
    GFX.MainDepth = gOwnedBuffers + 2 * pixels;
    GFX.SubDepth = gOwnedBuffers + 2 * pixels + depth;
    GFX.LinePitch = static_cast<uint32_t>(pitch);
    return true;
}

void QrxFreeRenderBuffers() {
    if (!gOwnedBuffers) return;
    if (GFX.MainBuffer == gOwnedBuffers) GFX.MainBuffer = GFX.SubBuffer = GFX.MainDepth = GFX.SubDepth = nullptr;
    delete[] gOwnedBuffers;
    gOwnedBuffers = nullptr;
}

bool QrxGraphicsInit() {
    if (!GFX.BuildPixel) QrxSetRenderPixelFormat(0);
    QrxBuildTileTables();

    // Settle the output depth before any pitch is derived from it: colour math needs 16-bit
    // pixels, and pitches computed for 8-bit would halve the depth rows wrongly.
    if (Settings.ColourMathOn) Settings.Output16Bit = 1;
    const bool sixteen = Settings.Output16Bit != 0;
    const uint32_t pixelBytes = sixteen ? 2 : 1;
    const uint32_t widest = Settings.HiResOutput ? QRX_GFX_MAX_WIDTH : 256;

    if (!GFX.MainBuffer || !GFX.MainDepth || (Settings.ColourMathOn && (!GFX.SubBuffer || !GFX.SubDepth))) {
        QrxMessage(QRX_MSG_TRACE, QRX_MSGNO_NO_MEMORY, "Renderer start-up: the host set no frame or depth buffer.");
        return false;
    }
    if (GFX.LinePitch < widest * pixelBytes || GFX.LinePitch % pixelBytes != 0) {
        QrxMessage(QRX_MSG_TRACE, QRX_MSGNO_NO_MEMORY,
                   "Renderer start-up: the frame buffer line pitch is too small for the output width.");
        return false;
    }

    GFX.BufferPitch = GFX.CopyPitch = GFX.DepthPitch = GFX.LinePitch;
    if (sixteen) GFX.DepthPitch = GFX.LinePitch / 2;
    GfxSetSubOffsets();

    PPU.LayerDisableMask = 0;
    IPPU.SpritesDirty = 1;
    IPPU.DirectColourStale = 1;
    GFX.PixelRepeat = 1;

    if (sixteen) {
        DrawTilePtr = DrawHiResTilePtr = DrawTile16;
        DrawClippedTilePtr = DrawHiResClippedTilePtr = DrawClippedTile16;
        DrawLargePixelPtr = DrawLargePixel16;
        GFX.LinePixels = GFX.LinePitch / 2;
        GFX.LinePixelsX2 = GFX.LinePitch;
    } else {
        DrawTilePtr = DrawHiResTilePtr = DrawTile;
        DrawClippedTilePtr = DrawHiResClippedTilePtr = DrawClippedTile;
        DrawLargePixelPtr = DrawLargePixel;
        GFX.LinePixels = GFX.LinePitch;
        GFX.LinePixelsX2 = 2 * GFX.LinePitch;
    }

    QrxFixColourBrightness();

    if (!sixteen) {
        // 8-bit pixels are palette indexes: after 16-bit output the table held colours.
        for (uint32_t i = 0; i < 256; ++i) IPPU.PixelColours[i] = static_cast<uint16_t>(i);
        FreeTables();
        return true;
    }
    if (!BuildColourMathTables()) {
        QrxMessage(QRX_MSG_TRACE, QRX_MSGNO_NO_MEMORY, "Renderer start-up: no memory for the colour-math tables.");
        return false;
    }
    return true;
}

void QrxGraphicsDeinit() { FreeTables(); }
