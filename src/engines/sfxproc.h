// SuperFX pixel instructions: the sixteen PLOT variants (a template over the
// variant number of fxtable.h), RPIX, and the colour rule that COLOR and GETC
// share. Included by the run loop (fxemu2.cpp) only. Every screen byte is
// addressed within the 128 KB SuperFX RAM, one 16-bit plane pair at a time.
#pragma once

#include "fxemu2.h"

namespace fx {

// The plane words of the current colour, after COLR changed or at a run start.
FX_INLINE void LoadPlaneWords(uint32_t colour) {
    gPlot.plane[0] = fxbit01[colour];
    gPlot.plane[1] = fxbit23[colour];
    gPlot.plane[2] = fxbit45[colour];
    gPlot.plane[3] = fxbit67[colour];
}

// COLOR and GETC: the high-nibble and freeze-high options, then a new colour.
FX_INLINE void ApplyColour(uint32_t k) {
    SSfxStateBlock& s = SfxStateBlock;
    k &= 0xFF;
    if (s.POR & 0x04) k = (k & 0xF0) | (k >> 4);
    if (s.POR & 0x08) k = (k & 0x0F) | (s.COLR & 0xF0);
    if (k != s.COLR) {
        s.COLR = k;
        LoadPlaneWords(k);
    }
}

FX_INLINE void WritePlanePair(uint8_t* ram0, uint32_t offset, uint32_t keep, uint32_t plane) {
    uint8_t* w = ram0 + (offset & kSfxRamMask);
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
    const uint32_t keep = fxxand[x] & 0xFFFF;
    const bool high = dither && ((x ^ y) & 1);
    WritePlanePair(c.ram0, row, keep, high ? gPlot.plane[2] : gPlot.plane[0]);
    if constexpr (bpp >= 4) WritePlanePair(c.ram0, row + 16, keep, high ? gPlot.plane[3] : gPlot.plane[1]);
    if constexpr (bpp == 8) {
        WritePlanePair(c.ram0, row + 32, keep, gPlot.plane[2]);
        WritePlanePair(c.ram0, row + 48, keep, gPlot.plane[3]);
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
