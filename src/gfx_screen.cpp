// gfx_screen.cpp - the deferred compositor.
//
// QrxUpdateScreen draws the scan lines latched since its last call, as one batch, with the
// register state as it is at the call: the picture register writes and DMA call it before they
// change something that the pending lines depend on, and the frame end calls it for the rest.
// It orders the layers of the mode by depth bytes, chooses per layer and screen the drawer
// that blends or does not, prepares the sub screen and the fixed colour for colour math,
// applies colour math to the backdrop, handles forced blanking and widens frames to 512 pixels
// for the hi-res modes and interlace. A batch first has the screen colours re-shaded when a
// brightness change left them waiting, so that many brightness writes between two batches cost
// one re-shade.
//
// Emulation thread only, inside register writes, DMA and the frame end.
#include <cstring>

#include "gfx.h"
#include "gfx_internal.h"
#include "memmap.h"
#include "ppu.h"
#include "quorix.h"
#include "tile.h"

uint8_t GfxMode7Interpolate;

namespace {

// Per-batch geometry shared by the steps of one flush.
struct Batch {
    uint32_t firstRow, lastRow;  // buffer rows to fill (doubled while interlaced in hi-res)
    uint32_t width;              // pixels a row to fill
    uint32_t xs;                 // column scale: 2 when modes 5/6 are drawn 512 across
    bool sixteen;
};

inline uint16_t* Row16(uint8_t* buffer, uint32_t row) {
    return reinterpret_cast<uint16_t*>(buffer + row * GFX.CopyPitch);
}

// Fills `count` 16-bit pixels, eight a store where it can.
void Fill16(uint16_t* p, uint32_t count, uint16_t value) {
    const Pixels8 fill = Pixels8{} + value;
    uint32_t i = 0;
    for (; i + 32 <= count; i += 32) {
        std::memcpy(p + i, &fill, 16);
        std::memcpy(p + i + 8, &fill, 16);
        std::memcpy(p + i + 16, &fill, 16);
        std::memcpy(p + i + 24, &fill, 16);
    }
    for (; i < count; ++i) p[i] = value;
}

void FillPixels(uint8_t* buffer, const Batch& b, uint32_t row, uint32_t from, uint32_t to, uint32_t value) {
    if (to <= from) return;
    if (b.sixteen)
        Fill16(Row16(buffer, row) + from, to - from, static_cast<uint16_t>(value));
    else
        std::memset(buffer + row * GFX.CopyPitch + from, static_cast<int>(value & 0xFF), to - from);
}

void FillRows(uint8_t* buffer, const Batch& b, uint32_t value) {
    for (uint32_t row = b.firstRow; row <= b.lastRow; ++row) FillPixels(buffer, b, row, 0, b.width, value);
}

// Sixteen depth bytes a store, four stores a step (rows are 256 or 512 bytes: too short for a
// string fill to pay for its start).
void FillDepthRows(uint8_t* depth, const Batch& b, uint8_t value) {
    const Bytes16 fill = Bytes16{} + value;
    for (uint32_t row = b.firstRow; row <= b.lastRow; ++row) {
        uint8_t* p = depth + static_cast<size_t>(row) * GFX.DepthPitch;
        for (uint32_t x = 0; x + 64 <= b.width; x += 64) {
            std::memcpy(p + x, &fill, 16);
            std::memcpy(p + x + 16, &fill, 16);
            std::memcpy(p + x + 32, &fill, 16);
            std::memcpy(p + x + 48, &fill, 16);
        }
        for (uint32_t x = b.width & ~63u; x < b.width; ++x) p[x] = value;
    }
}

// Doubles buffer rows first..last (`pitch` bytes apart) from 256 to 512 pixels in place,
// right to left so that no pixel is overwritten before it is read.
void WidenRows(uint32_t first, uint32_t last, uint32_t pitch, bool sixteen) {
    for (uint32_t y = first; y <= last; ++y) {
        uint8_t* row = GFX.MainBuffer + y * pitch;
        if (sixteen) {
            uint16_t* p = reinterpret_cast<uint16_t*>(row);
            for (int x = 255; x >= 0; --x) p[2 * x] = p[2 * x + 1] = p[x];
        } else {
            for (int x = 255; x >= 0; --x) row[2 * x] = row[2 * x + 1] = row[x];
        }
    }
}

// The lines drawn so far in this frame (0 .. lines - 1), both rows of each while interlaced.
void WidenEarlierLines(uint32_t lines, bool sixteen) {
    if (lines == 0) return;
    // Both rows of the last line stay inside the frame's QRX_GFX_MAX_ROWS rows.
    if (lines > QRX_GFX_MAX_ROWS / 2) lines = QRX_GFX_MAX_ROWS / 2;
    if (IPPU.InterlaceFrame)
        WidenRows(0, 2 * lines - 1, GFX.BufferPitch, sixteen);
    else
        WidenRows(0, lines - 1, GFX.BufferPitch, sixteen);
}

inline uint32_t SpanRight(const SClipData& clip, uint32_t i, uint32_t area) {
    const uint32_t r = clip.Right[i][area];
    return r > 256 ? 256 : r;
}

inline uint32_t SpanCount(const SClipData& clip, uint32_t area) {
    return clip.Count[area] > CLIP_MAX_SPANS ? CLIP_MAX_SPANS : clip.Count[area];
}

// ---- layer drawer choice -----------------------------------------------------------------------

void UsePlainDrawers8() {
    DrawTilePtr = DrawTile;
    DrawClippedTilePtr = DrawClippedTile;
    DrawLargePixelPtr = DrawLargePixel;
}

void UsePlainDrawers16() {
    DrawTilePtr = DrawTile16;
    DrawClippedTilePtr = DrawClippedTile16;
    DrawLargePixelPtr = DrawLargePixel16;
}

}  // namespace

// The colour-math drawers for a main-screen layer, by the latched $2131 and $2130.
void QrxSelectMathDrawers() {
    const bool subtract = GFX.MathSelect & 0x80;
    const bool halve = GFX.MathSelect & 0x40;
    const bool withSub = GFX.MathControl & 0x02;
    if (!subtract) {
        if (!halve) {
            DrawTilePtr = DrawTile16Add;
            DrawClippedTilePtr = DrawClippedTile16Add;
            DrawLargePixelPtr = DrawLargePixel16Add;
        } else {
            DrawTilePtr = withSub ? DrawTile16Add1_2 : DrawTile16FixedAdd1_2;
            DrawClippedTilePtr = withSub ? DrawClippedTile16Add1_2 : DrawClippedTile16FixedAdd1_2;
            DrawLargePixelPtr = DrawLargePixel16Add1_2;
        }
    } else {
        if (!halve) {
            DrawTilePtr = DrawTile16Sub;
            DrawClippedTilePtr = DrawClippedTile16Sub;
            DrawLargePixelPtr = DrawLargePixel16Sub;
        } else {
            DrawTilePtr = withSub ? DrawTile16Sub1_2 : DrawTile16FixedSub1_2;
            DrawClippedTilePtr = withSub ? DrawClippedTile16Sub1_2 : DrawClippedTile16FixedSub1_2;
            DrawLargePixelPtr = DrawLargePixel16Sub1_2;
        }
    }
}

void QrxSelectPlainDrawers16() { UsePlainDrawers16(); }

namespace {

struct LayerDepths {
    uint8_t low, high;
    bool drawn;
};

// Depths of background `layer` in `mode` above the base depth (the layers are drawn in the order
// sprites, background 0, 1, 2, 3).
LayerDepths BackgroundDepths(uint32_t mode, uint32_t layer) {
    const bool bg3High = QrxRegisterByte(PPU_BGMODE) & 0x08;
    switch (mode) {
    case 0:
    case 1:
        switch (layer) {
        case 0: return {10, 14, true};
        case 1: return {9, 13, true};
        case 2: return {3, static_cast<uint8_t>(bg3High ? 17 : 6), true};
        default: return {2, 5, mode == 0};
        }
    case 2:
    case 3:
    case 4:
    case 5:
        if (layer == 0) return {5, 13, true};
        if (layer == 1) return {2, 9, true};
        return {0, 0, false};
    case 6: return {5, 13, layer == 0};
    default: return {0, 0, false};
    }
}

using Mode7Drawer = void (*)(uint8_t*, int);

// Sets the Mode 7 masks and depths for base depth D; returns the layer argument.
int PrepareMode7(uint8_t d) {
    if (QrxRegisterByte(PPU_SETINI) & 0x40) {
        GFX.Mode7ColourMask = 0x7F;
        GFX.Mode7PriorityBit = 0x80;
        Mode7Depths[0] = static_cast<uint8_t>(d + 5);
        Mode7Depths[1] = static_cast<uint8_t>(d + 9);
        return 1;
    }
    GFX.Mode7ColourMask = 0xFF;
    GFX.Mode7PriorityBit = 0;
    Mode7Depths[0] = Mode7Depths[1] = static_cast<uint8_t>(d + 5);
    return 0;
}

void DrawMode7Layer(Mode7Drawer drawer, uint8_t* screen, uint8_t d) {
    const int layer = PrepareMode7(d);
    // The smoothing drawers have one depth pair for the whole layer.
    GFX.TestDepth = GFX.WriteDepth = static_cast<uint8_t>(d + 5);
    drawer(screen, layer);
}

Mode7Drawer PlainMode7Drawer16() { return GfxMode7Interpolate ? DrawBGMode7Background16_i : DrawBGMode7Background16; }

Mode7Drawer MathMode7Drawer() {
    const bool subtract = GFX.MathSelect & 0x80;
    const bool halve = GFX.MathSelect & 0x40;
    if (GfxMode7Interpolate) {
        if (subtract) return halve ? DrawBGMode7Background16Sub1_2_i : DrawBGMode7Background16Sub_i;
        return halve ? DrawBGMode7Background16Add1_2_i : DrawBGMode7Background16Add_i;
    }
    if (subtract) return halve ? DrawBGMode7Background16Sub1_2 : DrawBGMode7Background16Sub;
    return halve ? DrawBGMode7Background16Add1_2 : DrawBGMode7Background16Add;
}

}  // namespace

void RenderScreen(uint8_t* screen, bool sub, bool noMath, uint8_t d) {
    GFX.DrawBuffer = screen;
    const uint8_t off = PPU.LayerDisableMask;
    uint8_t on;
    if (!sub) {
        GFX.ActiveClip = &IPPU.ScreenClips[0];
        on = GFX.MainLayers & ~off;
    } else {
        GFX.ActiveClip = &IPPU.ScreenClips[1];
        const bool subTakesPart = (GFX.MathControl & 0x30) != 0x30 && (GFX.MathControl & 0x02);
        on = subTakesPart ? (GFX.SubLayers & ~off) : 0;
    }
    const bool plain = sub || noMath;
    auto choose = [&](uint32_t bit) {
        if (plain || !(GFX.MathSelect & bit))
            UsePlainDrawers16();
        else
            QrxSelectMathDrawers();
    };

    if (on & 0x10) {
        choose(0x10);
        DrawOBJS(!plain, d);
    }
    const uint32_t mode = PPU.VideoMode & 7;
    if (mode == 7) {
        const bool extBg = QrxRegisterByte(PPU_SETINI) & 0x40;
        if ((on & 1) || (extBg && (on & 2))) {
            const bool blend = !plain && (GFX.MathSelect & 1);
            DrawMode7Layer(blend ? MathMode7Drawer() : PlainMode7Drawer16(), screen, d);
        }
        return;
    }
    for (uint32_t layer = 0; layer < 4; ++layer) {
        if (!(on & (1u << layer))) continue;
        const LayerDepths z = BackgroundDepths(mode, layer);
        if (!z.drawn) continue;
        choose(1u << layer);
        DrawBackground(mode, layer, static_cast<uint8_t>(d + z.low), static_cast<uint8_t>(d + z.high));
    }
}

namespace {

// The path without blending: every layer on either screen straight into the frame.
void DrawWithoutTransparency(const Batch& b) {
    const bool blanked = PPU.ScreenBlanked;
    if (b.sixteen) {
        const uint32_t back = blanked ? 0 : IPPU.PixelColours[0];
        if (!blanked) UsePlainDrawers16();
        FillRows(GFX.MainBuffer, b, back);
    } else {
        if (!blanked) UsePlainDrawers8();
        FillRows(GFX.MainBuffer, b, 0);
    }
    if (blanked) return;

    FillDepthRows(GFX.MainDepth, b, 0);
    GFX.DrawDepth = GFX.MainDepth;
    GFX.DrawBuffer = GFX.MainBuffer;
    const uint8_t off = PPU.LayerDisableMask;
    const bool anyMath = GFX.MathSelect & 0x3F;
    auto drawn = [&](uint32_t bit) {
        return ((GFX.MainLayers & bit) && !(off & bit)) || ((GFX.SubLayers & bit) && anyMath);
    };
    auto clipFor = [&](uint32_t bit) {
        GFX.ActiveClip = (GFX.MainLayers & bit) ? &IPPU.ScreenClips[0] : &IPPU.ScreenClips[1];
    };

    if (drawn(0x10)) {
        clipFor(0x10);
        DrawOBJS(false, 0);
    }
    const uint32_t mode = PPU.VideoMode & 7;
    if (mode == 7) {
        const bool extBg = QrxRegisterByte(PPU_SETINI) & 0x40;
        if (drawn(1) || (extBg && drawn(2))) {
            clipFor(drawn(1) ? 1 : 2);
            DrawMode7Layer(b.sixteen ? PlainMode7Drawer16() : DrawBGMode7Background, GFX.MainBuffer, 0);
        }
        return;
    }
    for (uint32_t layer = 0; layer < 4; ++layer) {
        const uint32_t bit = 1u << layer;
        const LayerDepths z = BackgroundDepths(mode, layer);
        if (!z.drawn || !drawn(bit)) continue;
        clipFor(bit);
        DrawBackground(mode, layer, z.low, z.high);
    }
}

// Fixed colour through the brightness of the frame, as an output pixel.
uint32_t FixedColour() {
    const uint8_t* row = IPPU.BrightnessRow ? IPPU.BrightnessRow : mul_brightness[15].data();
    return GFX.BuildPixel(row[PPU.FixedRed & 31], row[PPU.FixedGreen & 31], row[PPU.FixedBlue & 31]) & 0xFFFF;
}

using BlendFn = uint32_t (*)(uint32_t, uint32_t);

// The backdrop over columns from..to - 1 of one row, where no main-screen layer drew: blended
// by the sub-screen mark (0 alone, 1 with the fixed colour at full strength, which is the same
// for every pixel, 2 or more with the sub-screen pixel through WithSub). Every column computes
// all three and keeps one, without a branch, so the compiler can do many columns at once.
template <BlendFn WithSub>
void BlendBackdropSpan(uint16_t* px, const uint8_t* depth, const uint8_t* subDepth, const uint16_t* subPx,
                       uint32_t from, uint32_t to, uint32_t back, uint32_t backWithFixed) {
    const uint16_t alone = static_cast<uint16_t>(back), withFixed = static_cast<uint16_t>(backWithFixed);
    for (uint32_t x = from; x < to; ++x) {
        const uint16_t withSub = static_cast<uint16_t>(WithSub(back, subPx[x]));
        const uint8_t mark = subDepth[x];
        const uint16_t blended = mark == 0 ? alone : mark == 1 ? withFixed : withSub;
        px[x] = depth[x] ? px[x] : blended;
    }
}

// The same where no sub-screen layer drew: every mark is 0 or 1, so each column takes one of two
// constants.
void FillBackdropSpan(uint16_t* px, const uint8_t* depth, const uint8_t* subDepth, const uint16_t*, uint32_t from,
                      uint32_t to, uint32_t back, uint32_t backWithFixed) {
    const uint16_t alone = static_cast<uint16_t>(back), withFixed = static_cast<uint16_t>(backWithFixed);
    for (uint32_t x = from; x < to; ++x) {
        const uint16_t blended = subDepth[x] ? withFixed : alone;
        px[x] = depth[x] ? px[x] : blended;
    }
}

inline uint32_t BackdropOnly(uint32_t back, uint32_t) { return back; }

// The backdrop alone and blended with the fixed colour (the same when the backdrop takes no
// part in colour math).
struct BackdropColours {
    uint32_t alone, withFixed;
};

BackdropColours BackdropColoursOf() {
    const uint32_t back = IPPU.PixelColours[0];
    if (!(GFX.MathSelect & 0x20)) return {back, back};
    const bool subtract = GFX.MathSelect & 0x80;
    return {back, subtract ? ColourSub(back, GFX.FixedColourPixel) : ColourAdd(back, GFX.FixedColourPixel)};
}

// Where no sub-screen layer drew, the backdrop of a column is one of two constants chosen by
// its sub-screen mark alone: the main screen's rows are filled with it before its layers are
// drawn, and the layers then cover it wherever they draw, which leaves exactly what blending
// the backdrop afterwards where no layer drew would leave.
void FillBackdrop(const Batch& b) {
    const BackdropColours c = BackdropColoursOf();
    const uint32_t width = 256 * b.xs;
    const bool everyMarkOne = IPPU.ScreenClips[1].Count[5] == 0;
    for (uint32_t row = b.firstRow; row <= b.lastRow; ++row) {
        uint16_t* px = Row16(GFX.MainBuffer, row);
        if (everyMarkOne || c.alone == c.withFixed) {
            Fill16(px, width, static_cast<uint16_t>(c.withFixed));
            continue;
        }
        const uint8_t* subDepth = GFX.SubDepth + row * GFX.DepthPitch;
        const uint16_t alone = static_cast<uint16_t>(c.alone), withFixed = static_cast<uint16_t>(c.withFixed);
        for (uint32_t x = 0; x < width; ++x) px[x] = subDepth[x] ? withFixed : alone;
    }
}

// Colour math of the backdrop where no main-screen layer drew. `subDrawn`: a sub-screen layer
// was drawn in this batch (else every sub-screen mark is 0 or 1).
void DrawBackdrop(const Batch& b, bool subDrawn) {
    const SClipData& mainClip = IPPU.ScreenClips[0];
    const BackdropColours c = BackdropColoursOf();
    const uint32_t back = c.alone, backWithFixed = c.withFixed;
    const bool subtract = GFX.MathSelect & 0x80;
    const bool halve = GFX.MathSelect & 0x40;
    auto span = BlendBackdropSpan<BackdropOnly>;
    if (GFX.MathSelect & 0x20) {
        if (!subDrawn)
            span = FillBackdropSpan;
        else if (subtract)
            span = halve ? BlendBackdropSpan<ColourSubHalf> : BlendBackdropSpan<ColourSub>;
        else
            span = halve ? BlendBackdropSpan<ColourAddHalf> : BlendBackdropSpan<ColourAdd>;
    }
    const uint32_t spans = SpanCount(mainClip, 5);
    for (uint32_t row = b.firstRow; row <= b.lastRow; ++row) {
        uint16_t* px = Row16(GFX.MainBuffer, row);
        const uint8_t* depth = GFX.MainDepth + row * GFX.DepthPitch;
        const uint8_t* subDepth = GFX.SubDepth + row * GFX.DepthPitch;
        const uint16_t* subPx = Row16(GFX.SubBuffer, row);
        if (!spans) {
            span(px, depth, subDepth, subPx, 0, 256 * b.xs, back, backWithFixed);
            continue;
        }
        for (uint32_t i = 0; i < spans; ++i) {
            const uint32_t from = mainClip.Left[i][5], to = SpanRight(mainClip, i, 5);
            if (to > from) span(px, depth, subDepth, subPx, from * b.xs, to * b.xs, back, backWithFixed);
        }
    }
}

void DrawWithTransparency(const Batch& b) {
    const SClipData& mainClip = IPPU.ScreenClips[0];
    const SClipData& subClip = IPPU.ScreenClips[1];
    const uint8_t main212C = GFX.MainLayers, sub212D = GFX.SubLayers;

    if (GFX.PseudoHiRes) {
        // Layers on only one of the two screens move to the sub screen and are averaged with
        // the main screen.
        GFX.MathSelect = 0x5F;
        GFX.SubLayers = (main212C ^ sub212D) & 0x0F;
        GFX.MathControl |= 2;
        GFX.MainLayers &= static_cast<uint8_t>(~GFX.SubLayers);
    }

    const uint8_t area = GFX.MathControl & 0x30;
    const bool mathInForce =
        !PPU.ScreenBlanked && (GFX.MathSelect & 0x3F) && area != 0x30 && !(area == 0x10 && subClip.Count[5] == 0);
    if (!mathInForce) {
        const uint32_t fill = PPU.ScreenBlanked ? 0 : IPPU.PixelColours[0];
        if (mainClip.Count[5]) {
            FillRows(GFX.MainBuffer, b, 0);
            for (uint32_t row = b.firstRow; row <= b.lastRow; ++row)
                for (uint32_t i = 0; i < SpanCount(mainClip, 5); ++i)
                    FillPixels(GFX.MainBuffer, b, row, mainClip.Left[i][5] * b.xs, SpanRight(mainClip, i, 5) * b.xs,
                               fill);
        } else {
            FillRows(GFX.MainBuffer, b, fill);
        }
        if (!PPU.ScreenBlanked) {
            FillDepthRows(GFX.MainDepth, b, 0);
            GFX.DrawDepth = GFX.MainDepth;
            RenderScreen(GFX.MainBuffer, false, true, 0);
        }
        return;
    }

    GFX.FixedColourPixel = FixedColour();
    const bool blackOutside = mainClip.Count[5];
    if (subClip.Count[5]) {
        FillDepthRows(GFX.SubDepth, b, 0);
        FillDepthRows(GFX.MainDepth, b, 0);
        if (blackOutside) FillRows(GFX.SubBuffer, b, 0);
        for (uint32_t row = b.firstRow; row <= b.lastRow; ++row) {
            for (uint32_t i = 0; i < SpanCount(subClip, 5); ++i) {
                const uint32_t from = subClip.Left[i][5] * b.xs, to = SpanRight(subClip, i, 5) * b.xs;
                if (to <= from) continue;
                std::memset(GFX.SubDepth + row * GFX.DepthPitch + from, 1, to - from);
                if (blackOutside) FillPixels(GFX.SubBuffer, b, row, from, to, GFX.FixedColourPixel);
            }
        }
    } else {
        FillDepthRows(GFX.MainDepth, b, 0);
        FillDepthRows(GFX.SubDepth, b, 1);
        if (blackOutside) FillRows(GFX.SubBuffer, b, GFX.FixedColourPixel);
    }

    const bool subDrawn = area != 0x30 && (GFX.MathControl & 0x02) && (GFX.SubLayers & 0x1F);
    if (subDrawn) {
        GFX.DrawDepth = GFX.SubDepth;
        RenderScreen(GFX.SubBuffer, true, false, 0);
    }
    if (blackOutside) {
        // Where the main screen is forced black only the partner remains.
        for (uint32_t row = b.firstRow; row <= b.lastRow; ++row)
            std::memcpy(Row16(GFX.MainBuffer, row), Row16(GFX.SubBuffer, row), 2 * b.width);
    }
    const bool backdropFilled = !blackOutside && !(subDrawn && (GFX.MathSelect & 0x20));
    if (backdropFilled) FillBackdrop(b);
    GFX.DrawDepth = GFX.MainDepth;
    RenderScreen(GFX.MainBuffer, false, false, 32);
    if (!backdropFilled) DrawBackdrop(b, subDrawn);
}

}  // namespace

void QrxUpdateScreen() {
    if (!GFX.MainBuffer || !GFX.MainDepth || !GFX.BuildPixel) {
        IPPU.DrawnLines = IPPU.RecordedLines;  // no frame to draw into
        return;
    }
    const bool sixteen = Settings.Output16Bit;
    GFX.DrawBuffer = GFX.MainBuffer;
    Batch b{};
    b.xs = 1;
    b.sixteen = sixteen;

    GFX.MathSelect = QrxRegisterByte(PPU_CGADSUB);
    GFX.MainLayers = QrxRegisterByte(PPU_TM);
    GFX.SubLayers = QrxRegisterByte(PPU_TS);
    GFX.MathControl = QrxRegisterByte(PPU_CGWSEL);
    GFX.PseudoHiRes = (QrxRegisterByte(PPU_SETINI) & 0x08) && ((GFX.MainLayers ^ GFX.SubLayers) & 0x0F) &&
                      (GFX.MathSelect & 0x3F) == 0;

    if (IPPU.SpritesDirty) QrxSetupOBJ();
    if (PPU.ClipDirty) {
        ComputeClipWindows();
        PPU.ClipDirty = 0;
    }

    const uint32_t height = GfxScreenHeight();
    GFX.FirstLine = IPPU.DrawnLines;
    const uint32_t recorded = IPPU.RecordedLines > QRX_GFX_LATCH_LINES ? QRX_GFX_LATCH_LINES : IPPU.RecordedLines;
    GFX.LastLine = recorded ? recorded - 1 : 0;
    if (GFX.LastLine > height - 1) GFX.LastLine = height - 1;
    const bool pending = IPPU.DrawnLines < recorded && GFX.FirstLine <= GFX.LastLine;
    b.firstRow = GFX.FirstLine;
    b.lastRow = GFX.LastLine;

    const uint32_t mode = PPU.VideoMode & 7;
    const bool hiResMode = mode == 5 || mode == 6;
    if (Settings.HiResOutput && (hiResMode || IPPU.InterlaceFrame)) {
        if (hiResMode) {
            IPPU.OutputWidth = 512;
            b.xs = 2;
        }
        if (IPPU.InterlaceFrame) {
            b.firstRow = 2 * GFX.FirstLine;
            b.lastRow = 2 * GFX.LastLine + 1;
        }
        if (!IPPU.WideFrame) {
            WidenEarlierLines(GFX.FirstLine, sixteen);
            IPPU.WideFrame = 1;
            IPPU.OutputWidth = 512;
        }
    }
    b.width = IPPU.OutputWidth == 512 && Settings.HiResOutput ? 512 : 256;

    if (!pending) {
        IPPU.DrawnLines = IPPU.RecordedLines;
        return;
    }
    ++GFX.BatchesDrawn;
    QrxSettleColourBrightness();

    const bool transparency = Settings.ColourMathOn && sixteen && GFX.SubBuffer && GFX.SubDepth && GFX.AddTable;
    if (transparency)
        DrawWithTransparency(b);
    else
        DrawWithoutTransparency(b);

    if (Settings.HiResOutput && !hiResMode) {
        if (IPPU.WideFrame) WidenRows(GFX.FirstLine, GFX.LastLine, GFX.LinePitch, sixteen);
        if (IPPU.InterlaceFrame) {
            for (uint32_t y = GFX.FirstLine; y <= GFX.LastLine; ++y)
                std::memcpy(GFX.MainBuffer + (2 * y + 1) * GFX.CopyPitch, GFX.MainBuffer + 2 * y * GFX.CopyPitch,
                            GFX.CopyPitch);
        }
    }
    IPPU.DrawnLines = IPPU.RecordedLines;
}
