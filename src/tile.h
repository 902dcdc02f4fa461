// tile.h - tile conversion and the tile drawers of the picture renderer.
//
// Owns the nibble-spread tables that turn planar tiles into one byte a pixel, the converter
// `ConvertTile`, and the drawer families: 8-bit, 16-bit, doubled (512-pixel lines), 2x2
// (interlaced 512-pixel frames), colour math (add, half add, subtract, half subtract, fixed-
// colour halves) and the mosaic block drawers. Every variant is one function generated from a
// template over pixel size, repetition and colour rule; the layer drawers pick one through the
// hooks of gfx.h, so no per-pixel test chooses the form.
//
// Called by the layer drawers inside a compositor flush, on the emulation thread only.
#pragma once

#include <cstdint>

// Nibble-spread tables [plane pair][nibble]: four pixel bytes in memory order.
extern uint32_t odd_high[4][16];
extern uint32_t odd_low[4][16];
extern uint32_t even_high[4][16];
extern uint32_t even_low[4][16];

// Clip masks of a half row: byte k covers column k of the half.
extern const uint32_t HeadMask[5];
extern const uint32_t TailMask[5];

// Fills the four nibble-spread tables (QrxGraphicsInit calls it).
void QrxBuildTileTables();

// Converts the planar tile at VRAM byte address `address` (depth BG.BitShift) into 64 bytes at
// `cache`. Returns the new tile state: 1 converted, 2 converted and blank.
uint8_t ConvertTile(uint8_t* cache, uint32_t address);

// 8-bit output.
void DrawTile(uint32_t tile, uint32_t offset, uint32_t startLine, uint32_t lineCount);
void DrawClippedTile(uint32_t tile, uint32_t offset, uint32_t startPixel, uint32_t width, uint32_t startLine,
                     uint32_t lineCount);
void DrawTilex2(uint32_t tile, uint32_t offset, uint32_t startLine, uint32_t lineCount);
void DrawClippedTilex2(uint32_t tile, uint32_t offset, uint32_t startPixel, uint32_t width, uint32_t startLine,
                       uint32_t lineCount);
void DrawTilex2x2(uint32_t tile, uint32_t offset, uint32_t startLine, uint32_t lineCount);
void DrawClippedTilex2x2(uint32_t tile, uint32_t offset, uint32_t startPixel, uint32_t width, uint32_t startLine,
                         uint32_t lineCount);
void DrawLargePixel(uint32_t tile, uint32_t offset, uint32_t startPixel, uint32_t pixels, uint32_t startLine,
                    uint32_t lineCount);

// 16-bit output, no colour math.
void DrawTile16(uint32_t tile, uint32_t offset, uint32_t startLine, uint32_t lineCount);
void DrawClippedTile16(uint32_t tile, uint32_t offset, uint32_t startPixel, uint32_t width, uint32_t startLine,
                       uint32_t lineCount);
void DrawTile16x2(uint32_t tile, uint32_t offset, uint32_t startLine, uint32_t lineCount);
void DrawClippedTile16x2(uint32_t tile, uint32_t offset, uint32_t startPixel, uint32_t width, uint32_t startLine,
                         uint32_t lineCount);
void DrawTile16x2x2(uint32_t tile, uint32_t offset, uint32_t startLine, uint32_t lineCount);
void DrawClippedTile16x2x2(uint32_t tile, uint32_t offset, uint32_t startPixel, uint32_t width, uint32_t startLine,
                           uint32_t lineCount);
void DrawLargePixel16(uint32_t tile, uint32_t offset, uint32_t startPixel, uint32_t pixels, uint32_t startLine,
                      uint32_t lineCount);

// 16-bit output with colour math (main screen only; test and write MainDepth, partner by SubDepth).
void DrawTile16Add(uint32_t tile, uint32_t offset, uint32_t startLine, uint32_t lineCount);
void DrawTile16Add1_2(uint32_t tile, uint32_t offset, uint32_t startLine, uint32_t lineCount);
void DrawTile16Sub(uint32_t tile, uint32_t offset, uint32_t startLine, uint32_t lineCount);
void DrawTile16Sub1_2(uint32_t tile, uint32_t offset, uint32_t startLine, uint32_t lineCount);
void DrawTile16FixedAdd1_2(uint32_t tile, uint32_t offset, uint32_t startLine, uint32_t lineCount);
void DrawTile16FixedSub1_2(uint32_t tile, uint32_t offset, uint32_t startLine, uint32_t lineCount);
void DrawClippedTile16Add(uint32_t tile, uint32_t offset, uint32_t startPixel, uint32_t width, uint32_t startLine,
                          uint32_t lineCount);
void DrawClippedTile16Add1_2(uint32_t tile, uint32_t offset, uint32_t startPixel, uint32_t width, uint32_t startLine,
                             uint32_t lineCount);
void DrawClippedTile16Sub(uint32_t tile, uint32_t offset, uint32_t startPixel, uint32_t width, uint32_t startLine,
                          uint32_t lineCount);
void DrawClippedTile16Sub1_2(uint32_t tile, uint32_t offset, uint32_t startPixel, uint32_t width, uint32_t startLine,
                             uint32_t lineCount);
void DrawClippedTile16FixedAdd1_2(uint32_t tile, uint32_t offset, uint32_t startPixel, uint32_t width,
                                  uint32_t startLine, uint32_t lineCount);
void DrawClippedTile16FixedSub1_2(uint32_t tile, uint32_t offset, uint32_t startPixel, uint32_t width,
                                  uint32_t startLine, uint32_t lineCount);

// Mosaic block drawers with colour math.
void DrawLargePixel16Add(uint32_t tile, uint32_t offset, uint32_t startPixel, uint32_t pixels, uint32_t startLine,
                         uint32_t lineCount);
void DrawLargePixel16Add1_2(uint32_t tile, uint32_t offset, uint32_t startPixel, uint32_t pixels, uint32_t startLine,
                            uint32_t lineCount);
void DrawLargePixel16Sub(uint32_t tile, uint32_t offset, uint32_t startPixel, uint32_t pixels, uint32_t startLine,
                         uint32_t lineCount);
void DrawLargePixel16Sub1_2(uint32_t tile, uint32_t offset, uint32_t startPixel, uint32_t pixels, uint32_t startLine,
                            uint32_t lineCount);
