// A picture scene built in-process for the renderer's layer tests: a freshly reset picture
// unit, video memory filled by the test, screen colours with distinct values, and pixel and
// depth buffers of exactly the frame's size (so that a write outside them is caught by the
// sanitizer build). Used by the sprite, Mode 7, text and mosaic suites.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cpu.h"
#include "gfx.h"
#include "memmap.h"
#include "ppu.h"
#include "quorix.h"
#include "tile.h"

namespace gfxscene {

// The 16-bit colour that the scene gives screen colour i: distinct, non-zero, and with the
// low bit of every component clear so that halved blends are exact.
inline uint16_t SceneColour(uint32_t i) { return static_cast<uint16_t>(((i * 0x9E37u) & 0xF7DE) | 0x0800); }

// A write to a picture register through the port handler, as the game program makes it.
inline void Reg(uint16_t address, uint8_t value) { QrxSetPPU(value, address); }

class Scene : public ::testing::Test {
public:
    static constexpr uint32_t kRows = QRX_GFX_MAX_ROWS;

    static void SetUpTestSuite() {
        static const bool ready = Memory.Init();
        ASSERT_TRUE(ready);
    }

    void SetUp() override { Configure(true, false); }
    void TearDown() override { QrxGraphicsDeinit(); }

    // A reset console with buffers for `width` pixels a row; 16-bit or 8-bit output, with or
    // without colour math (which needs 16-bit).
    void Configure(bool sixteen, bool colourMath, uint32_t width = 256) {
        QrxGraphicsDeinit();
        QrxSetDefaultSettings();
        Settings.Output16Bit = sixteen;
        Settings.ColourMathOn = colourMath;
        Settings.HiResOutput = width > 256;
        std::memset(Memory.RegisterMemory, 0, kRegisterMemorySize);
        std::memset(Memory.VideoRam, 0, kVideoRamSize);
        CPU = SCPU{};
        missing = SMissing{};
        QrxResetPPU();
        PPU.MasterBrightness = 15;
        PPU.ScreenBlanked = 0;
        Memory.RegisterMemory[PPU_INIDISP] = 0x0F;  // display on at full brightness
        ClearTileCaches();

        bytes = sixteen ? 2 : 1;
        pitch = width * bytes;
        mainPixels.assign(kRows * pitch, 0);
        subPixels.assign(kRows * pitch, 0);
        mainDepth.assign(kRows * width, 0);
        subDepth.assign(kRows * width, 0);
        GFX.MainBuffer = mainPixels.data();
        GFX.SubBuffer = colourMath ? subPixels.data() : nullptr;
        GFX.MainDepth = mainDepth.data();
        GFX.SubDepth = colourMath ? subDepth.data() : nullptr;
        GFX.LinePitch = pitch;
        ASSERT_TRUE(QrxGraphicsInit());
        // 8-bit output keeps the reset's identity table: the drawers write colour indices.
        if (sixteen)
            for (uint32_t i = 0; i < 256; ++i) IPPU.PixelColours[i] = SceneColour(i);
        GFX.FirstLine = 0;
        GFX.LastLine = 223;
        open = SClipData{};
        GFX.ActiveClip = &open;
        GFX.DrawBuffer = GFX.MainBuffer;
        GFX.DrawDepth = GFX.MainDepth;
    }

    static void ClearTileCaches() {
        std::memset(IPPU.TileStates[0], 0, TILE_STATES_2BIT);
        std::memset(IPPU.TileStates[1], 0, TILE_STATES_4BIT);
        std::memset(IPPU.TileStates[2], 0, TILE_STATES_8BIT);
    }

    // Writes a 4-bit tile at a video-memory byte address: pixel(x, y) gives each colour number.
    template <class F>
    static void PutTile4(uint32_t address, F pixel) {
        for (uint32_t y = 0; y < 8; ++y) {
            uint8_t planes[4] = {};
            for (uint32_t x = 0; x < 8; ++x) {
                const uint32_t v = pixel(x, y) & 15;
                for (uint32_t p = 0; p < 4; ++p)
                    if (v & (1u << p)) planes[p] |= static_cast<uint8_t>(0x80 >> x);
            }
            uint8_t* v = Memory.VideoRam;
            v[(address + 2 * y) & 0xFFFF] = planes[0];
            v[(address + 2 * y + 1) & 0xFFFF] = planes[1];
            v[(address + 16 + 2 * y) & 0xFFFF] = planes[2];
            v[(address + 16 + 2 * y + 1) & 0xFFFF] = planes[3];
        }
        ClearTileCaches();
    }

    uint32_t Pixel(uint32_t x, uint32_t y) const {
        const uint8_t* row = GFX.MainBuffer + y * GFX.BufferPitch;
        if (bytes == 2) {
            uint16_t v;
            std::memcpy(&v, row + 2 * x, 2);
            return v;
        }
        return row[x];
    }

    uint8_t Depth(uint32_t x, uint32_t y) const { return GFX.MainDepth[y * (pitch / bytes) + x]; }

    void ClearFrame(uint32_t value = 0) {
        for (uint32_t y = 0; y < kRows; ++y)
            for (uint32_t x = 0; x < pitch / bytes; ++x) {
                if (bytes == 2) {
                    const uint16_t v = static_cast<uint16_t>(value);
                    std::memcpy(GFX.MainBuffer + y * pitch + 2 * x, &v, 2);
                } else {
                    GFX.MainBuffer[y * pitch + x] = static_cast<uint8_t>(value);
                }
            }
        std::fill(mainDepth.begin(), mainDepth.end(), 0);
    }

    uint32_t bytes = 2;
    uint32_t pitch = 512;
    SClipData open{};
    std::vector<uint8_t> mainPixels, subPixels, mainDepth, subDepth;
};

}  // namespace gfxscene
