// SuperFX pixel instructions: the sixteen PLOT variants (a template over the
// variant number of fxtable.h), RPIX, and the colour rule that COLOR and GETC
// share. Included by the run loop (fxemu2.cpp) only. Every screen byte is
// addressed within the 128 KB SuperFX RAM, one 16-bit plane pair at a time.
#pragma once

#include <cstring>

#include "fxemu2.h"

namespace fx {

// The plane words of the current colour, after COLR changed or at a run start.
// They stay in the working state, which the compiler keeps in registers: a
// program that changes the colour at every pixel loads them at every pixel.
FX_INLINE void LoadPlaneWords(FxRun& c, uint32_t colour) { std::memcpy(c.plane, fxbitplanes[colour], sizeof c.plane); }

// COLOR and GETC: the high-nibble and freeze-high options, then a new colour.
FX_INLINE void ApplyColour(FxRun& c, uint32_t k) {
    SSfxStateBlock& s = SfxStateBlock;
    k &= 0xFF;
    const uint32_t options = s.POR;
    if (options & 0x0C) {
        if (options & 0x04) k = (k & 0xF0) | (k >> 4);
        if (options & 0x08) k = (k & 0x0F) | (s.COLR & 0xF0);
    }
    if (k != s.COLR) {
        s.COLR = k;
        LoadPlaneWords(c, k);
    }
}

// The pair at w: the pixel's bits where keep is clear come from the plane word.
FX_INLINE void WritePlanePair(uint8_t* w, uint32_t keep, uint32_t plane) {
    const uint32_t old = w[0] | (uint32_t{w[1]} << 8);
    const uint32_t now = (old & keep) | (plane & ~keep);
    w[0] = static_cast<uint8_t>(now);
    w[1] = static_cast<uint8_t>(now >> 8);
}

template <uint32_t V>
FX_INLINE void Plot(FxRun& c) {
    constexpr uint32_t cls = V & 12;
    constexpr uint32_t bpp = cls == kPlot2bpp ? 2 : cls == kPlot4bpp ? 4 : 8;
    constexpr bool transparent = (V & kPlotTransparent) != 0;
    // Dither picks the colour's high nibble on odd pixels; 256 colours have no
    // second nibble to pick, so their dithered forms plot as the plain ones.
    constexpr bool dither = (V & kPlotDither) != 0 && bpp != 8;
    constexpr uint32_t tested = bpp == 2 ? 3 : (bpp == 4 || cls == kPlot8bppLow) ? 15 : 255;
    const uint32_t x = c.r[1] & 255, y = c.r[2] & 255;
    Fetch(c);
    const int32_t k = gPlot.lines[x * 256 + y];
    c.r[1] = (c.r[1] + 1) & 0xFFFF;
    if (k < 0) return;
    if (transparent && (SfxStateBlock.COLR & tested) == 0) return;
    const uint32_t row = gPlot.screen + static_cast<uint32_t>(k) * (bpp * 8) + (y & 7) * 2;
    // The character's plane pairs lie 16 bytes apart inside its block of bpp * 8
    // bytes, which the row's offset (below 16) leaves room for; the block is
    // aligned to its size, so one wrap into the RAM places all of them.
    uint8_t* const w = c.ram0 + (row & kSfxRamMask);
    const uint32_t keep = fxxand[x] & 0xFFFF;
    const bool high = dither && ((x ^ y) & 1);
    WritePlanePair(w, keep, high ? c.plane[2] : c.plane[0]);
    if constexpr (bpp >= 4) WritePlanePair(w + 16, keep, high ? c.plane[3] : c.plane[1]);
    if constexpr (bpp == 8) {
        WritePlanePair(w + 32, keep, c.plane[2]);
        WritePlanePair(w + 48, keep, c.plane[3]);
    }
}

// RPIX decodes the mode at each call: the line table and depth in force now.
FX_INLINE void ReadPixel(FxRun& c) {
    const SSfxStateBlock& s = SfxStateBlock;
    const uint32_t x = c.r[1] & 255, y = c.r[2] & 255;
    Fetch(c);
    const int32_t k = FxLineTableData(FxChooseLineTable(s.SCMR, s.POR))[x * 256 + y];
    uint32_t colour = 255;
    if (k >= 0) {
        const uint32_t depth = s.SCMR & 3;
        const uint32_t bpp = depth == 0 ? 2 : depth == 3 ? 8 : 4;
        const uint32_t row = (s.SCBR & 0xFF) * 1024 + static_cast<uint32_t>(k) * (bpp * 8) + (y & 7) * 2;
        const uint32_t bit = 7 - (x & 7);
        colour = 0;
        for (uint32_t p = 0; p < bpp; ++p) {
            const uint8_t plane = c.ram0[(row + (p >> 1) * 16 + (p & 1)) & kSfxRamMask];
            colour |= ((plane >> bit) & 1u) << p;
        }
    }
    Result(c, colour);
}

}  // namespace fx
