// gfx_frame.cpp - the renderer's frame bracket and scan-line latching.
//
// The scan-line events of the main loop call QrxStartScreenRefresh when the vertical counter
// reaches line 1, RenderLine for every visible line and QrxEndScreenRefresh at the start of
// V-blank. Lines are not drawn here: RenderLine only latches the scroll and Mode 7 values that
// games change between lines, and the compositor draws the pending lines in batches. The frame
// end draws what is left, hands the picture (and in 8-bit output the palette) to the host, and
// runs the per-frame duties: cheats, frame advance and the battery-RAM autosave countdown.
//
// Emulation thread only.
#include "cheats.h"
#include "cpu.h"
#include "gfx.h"
#include "gfx_internal.h"
#include "memmap.h"
#include "port.h"
#include "ppu.h"
#include "quorix.h"

uint8_t GfxFrameBlanked;

namespace {

void UseSingleRows() {
    GFX.LinePitch = GFX.CopyPitch = GFX.BufferPitch;
    GFX.LinePixels = GFX.LinePixelsX2 / 2;
}

// Width, height, pitches and pixel steps of the frame about to be drawn.
void SetFrameGeometry() {
    const uint32_t height = GfxScreenHeight();
    const bool hiResMode = PPU.VideoMode == 5 || PPU.VideoMode == 6;
    if (Settings.HiResOutput && (hiResMode || IPPU.InterlaceFrame)) {
        if (hiResMode) {
            IPPU.OutputWidth = 512;
            IPPU.WideFrame = 1;
        }
        if (IPPU.InterlaceFrame) {
            IPPU.OutputHeight = 2 * height;
            GFX.LinePixels = GFX.LinePixelsX2;
            GFX.CopyPitch = GFX.BufferPitch;
            GFX.LinePitch = 2 * GFX.BufferPitch;
        } else {
            IPPU.OutputHeight = height;
            UseSingleRows();
        }
    } else {
        IPPU.OutputWidth = 256;
        IPPU.WideFrame = 0;
        IPPU.OutputHeight = height;
        UseSingleRows();
    }
}

void CountFrameRate() {
    ++IPPU.FramesThisSecond;
    const int32_t rate = Memory.FrameRate;
    if (rate > 0 && IPPU.FramesThisSecond % static_cast<uint32_t>(rate) == 0) {
        IPPU.RenderedLastSecond = IPPU.RenderedThisSecond;
        IPPU.RenderedThisSecond = 0;
        IPPU.FramesThisSecond = 0;
    }
}

// Hands the palette to the host. In 8-bit output a backdrop that the game brightens by adding
// the fixed colour is shown in the fixed colour; the console's own entry is put back after.
void HandPaletteToHost() {
    const uint16_t backdrop = PPU.Palette[0];
    const uint8_t mathSelect = QrxRegisterByte(PPU_CGADSUB);
    const bool fixedNotBlack = PPU.FixedRed | PPU.FixedGreen | PPU.FixedBlue;
    if (!Settings.Output16Bit && (mathSelect & 0xA0) == 0x20 && fixedNotBlack)
        PPU.Palette[0] =
            static_cast<uint16_t>((PPU.FixedRed & 31) | (PPU.FixedGreen & 31) << 5 | (PPU.FixedBlue & 31) << 10);
    IPPU.PaletteDirty = 0;
    QrxSetPalette();
    PPU.Palette[0] = backdrop;
}

void AdvanceFrameStep() {
    if (!(CPU.RunFlags & RF_FRAME_ADVANCE)) return;
    if (ICPU.FrameAdvanceLeft) {
        --ICPU.FrameAdvanceLeft;
        IPPU.DrawThisFrame = 1;
        IPPU.SkippedInRow = 0;
    } else {
        CPU.RunFlags &= ~RF_FRAME_ADVANCE;
        CPU.RunFlags |= RF_HALT;
    }
}

// Saves the battery RAM the set delay after the first frame that saw it modified.
void CountDownAutosave() {
    if (!CPU.SaveRamDirty) return;
    if (CPU.BatterySaveCountdown == 0) {
        const int64_t frames = static_cast<int64_t>(Settings.SaveRamFlushSeconds) * Memory.FrameRate;
        if (frames <= 0)
            CPU.SaveRamDirty = 0;  // autosave off
        else
            CPU.BatterySaveCountdown = static_cast<uint32_t>(frames > 0x7FFFFFFF ? 0x7FFFFFFF : frames);
        return;
    }
    if (--CPU.BatterySaveCountdown == 0) {
        // Cleared first: a save that fails marks the RAM modified again, so a later frame
        // retries instead of forgetting the unsaved data.
        CPU.SaveRamDirty = 0;
        QrxAutoSaveSRAM();
    }
}

}  // namespace

uint32_t GfxScreenHeight() {
    const uint32_t lines = PPU.VisibleLines;
    if (lines == 0) return 224;
    return lines > QRX_GFX_LATCH_LINES - 1 ? QRX_GFX_LATCH_LINES - 1 : lines;
}

void QrxStartScreenRefresh() {
    if (GFX.InfoTextTimeout && --GFX.InfoTextTimeout == 0) GFX.InfoText = nullptr;

    if (IPPU.DrawThisFrame) {
        if (!QrxInitUpdate()) {
            IPPU.DrawThisFrame = 0;
            return;
        }
        IPPU.DrawnLines = IPPU.RecordedLines = 0;
        IPPU.FrameMaxBrightness = PPU.MasterBrightness;
        GfxFrameBlanked = PPU.ScreenBlanked;
        ++IPPU.RenderedThisSecond;
        IPPU.InterlaceFrame = QrxRegisterByte(PPU_SETINI) & 1;
        SetFrameGeometry();
        GfxSetSubOffsets();
        PPU.ClipDirty = 1;
    }
    CountFrameRate();
}

void RenderLine(uint8_t line) {
    if (!IPPU.DrawThisFrame || line >= QRX_GFX_LATCH_LINES) return;
    SLineData& entry = LineData[line];
    for (int layer = 0; layer < 2; ++layer) {
        entry.Layer[layer].VOffset = static_cast<uint16_t>(PPU.Layers[layer].ScrollY + 1);
        entry.Layer[layer].HOffset = PPU.Layers[layer].ScrollX;
    }
    if (PPU.VideoMode == 7) {
        SLineMatrixData& m = LineMatrixData[line];
        m.M7A = PPU.Mode7A;
        m.M7B = PPU.Mode7B;
        m.M7C = PPU.Mode7C;
        m.M7D = PPU.Mode7D;
        m.M7X = PPU.Mode7OriginX;
        m.M7Y = PPU.Mode7OriginY;
    } else if (Settings.Bg3OffsetFix && PPU.Layers[2].ScrollY == 0 && PPU.Layers[2].ScrollX == 0xE000) {
        // The title's third background is parked off screen this way; show its status rows.
        entry.Layer[2].VOffset = 0xE1;
        entry.Layer[2].HOffset = 0;
    } else {
        for (int layer = 2; layer < 4; ++layer) {
            entry.Layer[layer].VOffset = static_cast<uint16_t>(PPU.Layers[layer].ScrollY + 1);
            entry.Layer[layer].HOffset = PPU.Layers[layer].ScrollX;
        }
    }
    IPPU.RecordedLines = static_cast<uint32_t>(line) + 1;
}

void QrxEndScreenRefresh() {
    IPPU.HdmaBegun = 0;
    if (IPPU.DrawThisFrame) {
        if (IPPU.DrawnLines != IPPU.RecordedLines) QrxUpdateScreen();
        if (IPPU.PaletteDirty) HandPaletteToHost();
        UseSingleRows();
        if (Settings.ShowFrameRate) QrxDisplayFrameRate();
        if (GFX.InfoText) QrxDisplayString(GFX.InfoText);
        QrxDeinitUpdate(static_cast<int32_t>(IPPU.OutputWidth), static_cast<int32_t>(IPPU.OutputHeight),
                        Settings.Output16Bit != 0);
    }
    QrxApplyCheats();
    AdvanceFrameStep();
    CountDownAutosave();
}
