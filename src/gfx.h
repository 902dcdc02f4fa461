// gfx.h - the picture renderer's state and entry points.
//
// Owns the renderer records `GFX` (SGFX), `BG` (SBG), the per-line latches `LineData` and
// `LineMatrixData`, `Mode7Depths`, the five drawer hooks, the colour-mask globals, the mode
// tables and the direct-colour maps, and declares the frame bracket (QrxStartScreenRefresh,
// RenderLine, QrxEndScreenRefresh), the deferred compositor (QrxUpdateScreen), start-up
// (QrxGraphicsInit / QrxGraphicsDeinit) and the pixel-format hooks.
//
// Everything here runs on the emulation thread: the scan-line events of the main loop call
// the frame bracket, the picture register writes and DMA call QrxUpdateScreen before they
// change what pending lines depend on. QrxGraphicsInit may also run on the host's window
// thread while the emulation thread is kept out. Nothing here takes a lock.
//
// What the host sets before QrxGraphicsInit (and again before re-calling it after a change of
// display or output depth):
//   GFX.MainBuffer  the frame the host shows (8-bit: one byte a pixel, palette index;
//                   16-bit: RGB565 pixels)
//   GFX.SubBuffer   sub-screen pixel buffer of the same geometry as MainBuffer
//   GFX.MainDepth   main-screen depth buffer, one byte a pixel
//   GFX.SubDepth    sub-screen depth buffer, one byte a pixel
//   GFX.LinePitch   bytes of one buffer row; at least 256 pixels (512 with Settings.HiResOutput)
//                   times the pixel size (1, or 2 with Settings.Output16Bit / ColourMathOn)
// Sizes: the pixel buffers need QRX_GFX_MAX_ROWS rows of LinePitch bytes; the depth buffers
// QRX_GFX_MAX_ROWS rows of LinePitch / pixel-size bytes (QrxAllocateRenderBuffers makes all four
// in one block). The buffers may be separate allocations in any order: the sub-screen offsets
// are signed and pointer-wide. The host settles Settings.Output16Bit (and ColourMathOn) before
// the call; QrxGraphicsInit refuses a pitch below the widest line. At a frame end
// QrxDeinitUpdate(width, height, 16-bit) reports how much of MainBuffer holds the picture:
// `height` rows of `width` pixels, rows GFX.BufferPitch bytes apart (RGB565 pixels, or palette
// indexes in 8-bit output). In 8-bit output QrxSetPalette is called first when colours
// changed; the host reads PPU.Palette (15-bit, red in bits 0-4) then.
#pragma once

#include <cstdint>

#include "clip.h"

// Rows of the largest frame: 239 lines, doubled when interlaced.
constexpr uint32_t QRX_GFX_MAX_ROWS = 478;
// Pixels of the widest frame line.
constexpr uint32_t QRX_GFX_MAX_WIDTH = 512;
// Scan lines latched per frame.
constexpr uint32_t QRX_GFX_LATCH_LINES = 240;

// A tile drawer: tile word, offset (pixels), start row x 8, line count.
using QrxTileDrawer = void (*)(uint32_t tile, uint32_t offset, uint32_t startLine, uint32_t lineCount);
// A clipped tile drawer: tile word, offset, start column, width, start row x 8, line count.
using QrxClippedTileDrawer = void (*)(uint32_t tile, uint32_t offset, uint32_t startPixel, uint32_t width,
                                      uint32_t startLine, uint32_t lineCount);
// A mosaic block drawer: tile word, offset, source column, block width, source row x 8, block height.
using QrxLargePixelDrawer = void (*)(uint32_t tile, uint32_t offset, uint32_t startPixel, uint32_t pixels,
                                     uint32_t startLine, uint32_t lineCount);

using QrxBuildPixelFn = uint32_t (*)(uint32_t red, uint32_t green, uint32_t blue);
using QrxDecomposePixelFn = void (*)(uint32_t pixel, uint32_t* red, uint32_t* green, uint32_t* blue);

struct SGFX {
    // Host buffers and geometry.
    uint8_t* MainBuffer;  // frame shown by the host
    uint8_t* SubBuffer;   // sub-screen pixels, same geometry
    uint8_t* MainDepth;   // main-screen depth bytes, one a pixel
    uint8_t* SubDepth;    // sub-screen depth bytes
    uint32_t LinePitch;   // bytes between drawn lines (2 x BufferPitch while interlaced)
    // (SubBuffer - MainBuffer) / 2, in 16-bit pixels. Pointer-wide and signed: the two buffers
    // may be separate allocations far apart, in either order. Add it to a pixel index only in
    // intptr_t arithmetic, never in 32-bit unsigned.
    intptr_t SubBufferOffset;
    uint16_t* AddTable;  // colour-math tables, 65536 entries each; null in 8-bit output
    uint16_t* SubTable;
    uint16_t* HalfSubTable;
    uint32_t BufferPitch;   // true pitch of the host buffers in bytes
    uint32_t CopyPitch;     // pitch for whole-line fills and copies
    uint32_t DepthPitch;    // bytes between rows of a depth buffer
    uint32_t LinePixels;    // pixels between drawn lines (also the depth-buffer step)
    uint32_t LinePixelsX2;  // twice the single-row pixel step
    uint32_t PixelRepeat;   // 1, or 2 for 512-pixel lines drawn from 256 columns
    // Target of the layer being drawn.
    uint8_t* DrawBuffer;           // pixel buffer being drawn (main or sub)
    uint8_t* DrawDepth;            // its depth buffer
    const uint16_t* PaletteSlice;  // colour table of the tile being drawn
    intptr_t SubDepthOffset;       // SubDepth - MainDepth, in bytes (signed, pointer-wide)
    uint8_t TestDepth;             // a pixel lands only where this is above the depth byte
    uint8_t WriteDepth;            // depth byte left by a drawn pixel
    uint32_t FixedColourPixel;     // fixed colour as an output pixel, brightness applied
    // On-screen text.
    const char* InfoText;
    uint32_t InfoTextTimeout;
    // Batch being drawn.
    uint32_t FirstLine;
    uint32_t LastLine;            // inclusive
    const SClipData* ActiveClip;  // window spans of the screen being drawn
    uint32_t Mode7ColourMask;     // 0xFF, or 0x7F with the extended background
    uint32_t Mode7PriorityBit;    // 0, or 0x80 with the extended background
    // Sprite list of the frame.
    int32_t SpriteList[129] = {-1};  // sprite numbers in drawing order, ended by -1
    uint32_t SpriteSize[129];        // per sprite number: width and height in pixels (square)
    int32_t SpriteTop[129];          // per sprite: top line, negative above the frame
    // Colour-math registers as latched at a flush.
    uint8_t MainLayers;
    uint8_t SubLayers;
    uint8_t MathControl;
    uint8_t MathSelect;
    uint8_t PseudoHiRes;
    // Pixel hooks of the layout in force.
    QrxBuildPixelFn BuildPixel;   // from 5-bit components
    QrxBuildPixelFn BuildPixel2;  // from components at the layout's own field widths
    QrxDecomposePixelFn DecomposePixel;
    // Counters that show the deferred design at work (read by tests and benchmarks).
    uint32_t BatchesDrawn;    // QrxUpdateScreen calls that drew lines, since start-up
    uint32_t TilesConverted;  // ConvertTile calls, since start-up
    uint32_t ColourShades;    // re-shades of the 256 screen colours for a brightness, since start-up
};

struct SBG {
    uint32_t TileSize;    // 8 or 16
    uint32_t BitShift;    // bits a pixel: 2, 4, 8
    uint32_t TileShift;   // log2 bytes of an 8x8 tile: 4, 5, 6
    uint32_t NameBase;    // byte address of the tile data
    uint32_t NameSelect;  // byte offset for sprite tiles 256-511
    uint32_t StartPalette;
    uint32_t PaletteShift;
    uint32_t PaletteMask;
    uint8_t* TileCache;       // ConvertedTiles buffer of the bit depth
    uint8_t* TileCacheState;  // TileStates array of the bit depth
    uint8_t DirectColour;     // colours come from DirectColourMaps
};

struct SLineLayer {
    uint16_t VOffset;  // vertical scroll register + 1
    uint16_t HOffset;  // horizontal scroll register
};

struct SLineData {
    SLineLayer Layer[4];
};

struct SLineMatrixData {
    int16_t M7A, M7B, M7C, M7D, M7X, M7Y;
};

extern SGFX GFX;
extern SBG BG;
extern SLineData LineData[QRX_GFX_LATCH_LINES];
extern SLineMatrixData LineMatrixData[QRX_GFX_LATCH_LINES];
extern uint8_t Mode7Depths[2];

// Drawer hooks.
extern QrxTileDrawer DrawTilePtr;
extern QrxClippedTileDrawer DrawClippedTilePtr;
extern QrxTileDrawer DrawHiResTilePtr;
extern QrxClippedTileDrawer DrawHiResClippedTilePtr;
extern QrxLargePixelDrawer DrawLargePixelPtr;

// Colour masks of the pixel layout in force (layout 0 until another is selected).
extern uint32_t MAX_RED, MAX_GREEN, MAX_BLUE, GREEN_HI_BIT;
extern uint32_t RGB_LOW_BITS_MASK, RGB_REMOVE_LOW_BITS_MASK, RGB_HI_BITS_MASKx2;
extern uint32_t SECOND_COLOR_MASK, FIRST_THIRD_COLOR_MASK, TWO_LOW_BITS_MASK, HIGH_BITS_SHIFTED_TWO_MASK;

// Mode tables [mode][layer].
extern const uint8_t BitShifts[8][4];
extern const uint8_t TileShifts[8][4];
extern const uint8_t PaletteShifts[8][4];
extern const uint8_t PaletteMasks[8][4];
extern const uint8_t Depths[8][4];
extern const uint8_t BGSizes[2];

// Direct-colour maps, one per palette number.
extern uint16_t DirectColourMaps[8][256];

// Start-up and pixel formats.
//
// QrxAllocateRenderBuffers: one allocation holding the main and sub pixel buffers and both
// depth buffers, sized for the largest frame (QRX_GFX_MAX_ROWS rows of QRX_GFX_MAX_WIDTH
// pixels) at the output depth that Settings holds now (ColourMathOn forces 16-bit); sets
// MainBuffer, SubBuffer, MainDepth, SubDepth and LinePitch. False when memory is short. A host
// may allocate its buffers itself instead (the front end draws into the client's frame).
bool QrxAllocateRenderBuffers();
void QrxFreeRenderBuffers();
bool QrxGraphicsInit();
void QrxGraphicsDeinit();
bool QrxSetRenderPixelFormat(int32_t layout);
void QrxBuildDirectColourMaps();

uint32_t BuildPixelRGB565(uint32_t r, uint32_t g, uint32_t b);
uint32_t BuildPixelRGB555(uint32_t r, uint32_t g, uint32_t b);
uint32_t BuildPixelBGR565(uint32_t r, uint32_t g, uint32_t b);
uint32_t BuildPixelBGR555(uint32_t r, uint32_t g, uint32_t b);
uint32_t BuildPixelGBR565(uint32_t r, uint32_t g, uint32_t b);
uint32_t BuildPixelGBR555(uint32_t r, uint32_t g, uint32_t b);
uint32_t BuildPixel2RGB565(uint32_t r, uint32_t g, uint32_t b);
uint32_t BuildPixel2RGB555(uint32_t r, uint32_t g, uint32_t b);
uint32_t BuildPixel2BGR565(uint32_t r, uint32_t g, uint32_t b);
uint32_t BuildPixel2BGR555(uint32_t r, uint32_t g, uint32_t b);
uint32_t BuildPixel2GBR565(uint32_t r, uint32_t g, uint32_t b);
uint32_t BuildPixel2GBR555(uint32_t r, uint32_t g, uint32_t b);
void DecomposePixelRGB565(uint32_t p, uint32_t* r, uint32_t* g, uint32_t* b);
void DecomposePixelRGB555(uint32_t p, uint32_t* r, uint32_t* g, uint32_t* b);
void DecomposePixelBGR565(uint32_t p, uint32_t* r, uint32_t* g, uint32_t* b);
void DecomposePixelBGR555(uint32_t p, uint32_t* r, uint32_t* g, uint32_t* b);
void DecomposePixelGBR565(uint32_t p, uint32_t* r, uint32_t* g, uint32_t* b);
void DecomposePixelGBR555(uint32_t p, uint32_t* r, uint32_t* g, uint32_t* b);

// Frame bracket (called by the scan-line events).
void QrxStartScreenRefresh();
void RenderLine(uint8_t line);
void QrxEndScreenRefresh();

// Deferred compositor: draws lines IPPU.DrawnLines .. IPPU.RecordedLines - 1.
void QrxUpdateScreen();
void RenderScreen(uint8_t* screen, bool sub, bool noMath, uint8_t baseDepth);

// Layers.
void QrxSetupOBJ();
void DrawOBJS(bool mathAllowed, uint8_t baseDepth);
void DrawBackground(uint32_t mode, uint32_t layer, uint8_t depth0, uint8_t depth1);
void DrawBackgroundMosaic(uint32_t mode, uint32_t layer, uint8_t depth0, uint8_t depth1);
void DrawBackgroundOffset(uint32_t mode, uint32_t layer, uint8_t depth0, uint8_t depth1);
void DrawBackgroundMode5(uint32_t mode, uint32_t layer, uint8_t depth0, uint8_t depth1);

// Mode 7 (target: first byte of the frame's first line; layer 0, or 1 with the extended background).
void DrawBGMode7Background(uint8_t* target, int layer);
void DrawBGMode7Background16(uint8_t* target, int layer);
void DrawBGMode7Background16Add(uint8_t* target, int layer);
void DrawBGMode7Background16Add1_2(uint8_t* target, int layer);
void DrawBGMode7Background16Sub(uint8_t* target, int layer);
void DrawBGMode7Background16Sub1_2(uint8_t* target, int layer);
void DrawBGMode7Background16_i(uint8_t* target, int layer);
void DrawBGMode7Background16Add_i(uint8_t* target, int layer);
void DrawBGMode7Background16Add1_2_i(uint8_t* target, int layer);
void DrawBGMode7Background16Sub_i(uint8_t* target, int layer);
void DrawBGMode7Background16Sub1_2_i(uint8_t* target, int layer);

// On-screen text.
void QrxSetInfoString(const char* text);
void QrxDisplayString(const char* text);
void QrxDisplayFrameRate();
void DisplayChar(uint8_t* position, uint8_t c);

// The four colour blends of 16-bit output, on whole pixels (three components at once).
// ColourAdd: saturating sum; ColourAddHalf: halved sum; ColourSub: difference clamped at 0;
// ColourSubHalf: halved difference floored at 0. The full-strength forms work on each
// component in place (a mask and a compare each, no table), so the compiler can vectorise the
// loops that call them; their results are exact, low bits included.

// The three component fields of the pixel layout in force: the low and high outer fields and
// the middle one.
inline uint32_t LowFieldMask() { return FIRST_THIRD_COLOR_MASK & 0x1Fu; }
inline uint32_t HighFieldMask() { return FIRST_THIRD_COLOR_MASK & ~0x1Fu; }

// One component of a and b (both masked by `field`, in place) added, at most the field's top.
inline uint32_t SaturatedSum(uint32_t a, uint32_t b, uint32_t field) {
    const uint32_t sum = (a & field) + (b & field);
    return sum > field ? field : sum;
}

// One component of a less that of b, 0 where b's is the larger.
inline uint32_t ClampedDifference(uint32_t a, uint32_t b, uint32_t field) {
    const uint32_t x = a & field, y = b & field;
    return x > y ? x - y : 0;
}

inline uint32_t ColourAdd(uint32_t a, uint32_t b) {
    return SaturatedSum(a, b, LowFieldMask()) | SaturatedSum(a, b, HighFieldMask()) |
           SaturatedSum(a, b, SECOND_COLOR_MASK);
}

inline uint32_t ColourAddHalf(uint32_t a, uint32_t b) {
    const uint32_t low = RGB_LOW_BITS_MASK, rem = RGB_REMOVE_LOW_BITS_MASK;
    return ((((a & rem) + (b & rem)) >> 1) + (a & b & low)) & 0xFFFF;
}

inline uint32_t ColourSub(uint32_t a, uint32_t b) {
    return ClampedDifference(a, b, LowFieldMask()) | ClampedDifference(a, b, HighFieldMask()) |
           ClampedDifference(a, b, SECOND_COLOR_MASK);
}

inline uint32_t ColourSubHalf(uint32_t a, uint32_t b) {
    const uint32_t rem = RGB_REMOVE_LOW_BITS_MASK;
    const uint32_t index = (((a | RGB_HI_BITS_MASKx2) - (b & rem)) >> 1) & 0xFFFF;
    return GFX.HalfSubTable[index];
}
