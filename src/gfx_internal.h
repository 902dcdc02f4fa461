// gfx_internal.h - helpers shared by the renderer's own source files (gfx*.cpp, tile.cpp,
// clip.cpp).
//
// Not for other units: they use gfx.h. Emulation thread only.
//
// Who defines what among the renderer's files:
//   gfx.cpp         records, start-up, pixel layouts, direct colour
//   gfx_frame.cpp   frame bracket and line latches
//   gfx_screen.cpp  the compositor (QrxUpdateScreen, RenderScreen, drawer choice)
//   gfx_bg.cpp      background layers of modes 0-6 (DrawBackground and its variants)
//   tile.cpp        tile conversion, the tile drawers and all mosaic block drawers
//   clip.cpp        window spans
//   gfx_sprites.cpp sprites (QrxSetupOBJ, DrawOBJS)
//   gfx_mode7.cpp   the Mode 7 layer drawers
//   gfx_text.cpp    the on-screen text and frame rate
#pragma once

#include <cstdint>

#include "memmap.h"

// Forced blanking as latched at the frame start (the compositor reads the live flag).
extern uint8_t GfxFrameBlanked;

// Smooth the rotated Mode 7 plane (no option sets it; off by default).
extern uint8_t GfxMode7Interpolate;

// The last byte written to a register, from the register memory (0 before it exists).
// Inline: the compositor reads several at every batch.
inline uint8_t QrxRegisterByte(uint16_t address) {
    const uint8_t* regs = Memory.RegisterMemory;
    return regs ? regs[address & 0x7FFF] : 0;
}

// The 16-bit map entry at a video-memory byte address; map addresses wrap inside the 64 KB.
uint32_t GfxMapEntry(uint32_t address);

// Point DrawTilePtr, DrawClippedTilePtr and DrawLargePixelPtr at the colour-math drawers that
// the latched GFX.MathSelect / GFX.MathControl ask for, or at the plain 16-bit drawers.
void QrxSelectMathDrawers();
void QrxSelectPlainDrawers16();

// GFX.SubBufferOffset and GFX.SubDepthOffset from the four buffer pointers (0 when one is unset).
void GfxSetSubOffsets();

// Lines of the screen as the renderer draws them: PPU.VisibleLines, kept within 1..239.
uint32_t GfxScreenHeight();

// The compiler's vector types (GCC and clang): eight or sixteen bytes, eight 16-bit pixels, and
// the all-ones / all-zero lanes that their compares give. Plain SIMD instructions where the host
// has them, element loops elsewhere.
using Bytes8 = uint8_t __attribute__((vector_size(8)));
using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Lanes8 = int8_t __attribute__((vector_size(8)));
using Pixels8 = uint16_t __attribute__((vector_size(16)));
using Lanes16 = int16_t __attribute__((vector_size(16)));
