// Tests of the picture register ports $2100-$21FF and the picture reset,
// driven directly through QrxSetPPU/QrxGetPPU on a freshly reset picture unit,
// and of a test program that uses the ports through the whole frame machine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpu.h"
#include "fxemu.h"
#include "gfx.h"
#include "host.h"
#include "memmap.h"
#include "picture_unit.h"
#include "ppu.h"
#include "testutil.h"

namespace {

using namespace qrxppu;

// ---------------------------------------------------------------------------
// Constant tables
// ---------------------------------------------------------------------------

TEST(BrightnessTable, RowsScaleWithRoundingHalvesUp) {
    for (uint32_t c = 0; c < 32; c++) {
        EXPECT_EQ(mul_brightness[15][c], c);
        EXPECT_EQ(mul_brightness[0][c], 0u);
    }
    EXPECT_EQ(mul_brightness[8][1], 1);
    EXPECT_EQ(mul_brightness[8][15], 8);
    EXPECT_EQ(mul_brightness[8][31], 17);
    // Every entry is c * b / 15 rounded to nearest, halves up.
    for (uint32_t b = 0; b < 16; b++)
        for (uint32_t c = 0; c < 32; c++) {
            const double exact = c * b / 15.0;
            EXPECT_EQ(mul_brightness[b][c], static_cast<uint32_t>(exact + 0.5)) << b << "," << c;
        }
}

// ---------------------------------------------------------------------------
// Reset
// ---------------------------------------------------------------------------

TEST_F(PictureUnit, ResetFillsRegisterMemoryWithPageNumbers) {
    EXPECT_EQ(Reg(0x3100), 0x31);
    EXPECT_EQ(Reg(0x4300), 0x43);
    EXPECT_EQ(Reg(0x0000), 0x00);
    EXPECT_EQ(Reg(0x7FFF), 0x7F);
    for (uint32_t a : {0x2100u, 0x21FFu, 0x4000u, 0x40FFu, 0x4200u, 0x42FFu}) EXPECT_EQ(Reg(a), 0) << std::hex << a;
    EXPECT_EQ(R(PPU_INIDISP), 0);
}

TEST_F(PictureUnit, ResetPaletteIsAColourCube) {
    EXPECT_EQ(PPU.Palette[0], 0);
    EXPECT_EQ(PPU.Palette[255] & 0x1F, 28);
    EXPECT_EQ((PPU.Palette[255] >> 5) & 0x1F, 28);
    EXPECT_EQ((PPU.Palette[255] >> 10) & 0x1F, 24);
    EXPECT_EQ(PPU.ScreenBlanked, 1);
    EXPECT_EQ(PPU.VisibleLines, 224);
    EXPECT_EQ(PPU.HIrqCycle, 1369);
    EXPECT_EQ(IPPU.ControllerKind, CONTROLLER_JOYPADS);
}

// A brightness write picks its row at once; the 256 output colours are
// re-shaded once, when the renderer settles them before it draws, however many
// writes came in between.
TEST_F(PictureUnit, BrightnessRebuildsColoursIn16BitOutputOnceBeforeDrawing) {
    ASSERT_TRUE(QrxSetRenderPixelFormat(0));
    Settings.Output16Bit = 1;
    QrxResetPPU();
    const uint16_t black = static_cast<uint16_t>(GFX.BuildPixel(0, 0, 0));
    for (uint32_t i = 0; i < 256; i++) ASSERT_EQ(IPPU.PixelColours[i], black);
    const uint32_t shades = GFX.ColourShades;
    for (uint8_t b : {0x03, 0x0C, 0x07, 0x0F}) W(PPU_INIDISP, b);
    EXPECT_EQ(IPPU.BrightnessRow, mul_brightness[15].data());
    EXPECT_EQ(IPPU.FrameMaxBrightness, 15);
    EXPECT_EQ(GFX.ColourShades, shades);
    EXPECT_EQ(IPPU.PixelColours[255], black);
    QrxSettleColourBrightness();
    QrxSettleColourBrightness();
    EXPECT_EQ(GFX.ColourShades - shades, 1u);
    for (uint32_t i = 0; i < 256; i++) {
        const uint16_t e = PPU.Palette[i];
        ASSERT_EQ(IPPU.PixelColours[i], GFX.BuildPixel(e & 0x1F, (e >> 5) & 0x1F, (e >> 10) & 0x1F));
        ASSERT_EQ(IPPU.ShadedBlue[i], (e >> 10) & 0x1Fu);
    }
}

TEST_F(PictureUnit, RestoredBrightnessAboveFifteenStaysInsideTheTable) {
    PPU.MasterBrightness = 0xFF;  // as a damaged saved state could leave it
    QrxFixColourBrightness();
    EXPECT_EQ(IPPU.BrightnessRow, mul_brightness[15].data());
}

// ---------------------------------------------------------------------------
// Screen, layer and window registers
// ---------------------------------------------------------------------------

TEST_F(PictureUnit, SameByteWriteDoesNothingEvenWithLinesPending) {
    W(PPU_INIDISP, 0x0F);
    IPPU.RecordedLines = 5;
    IPPU.DrawnLines = 2;
    IPPU.PaletteDirty = 0;
    W(PPU_INIDISP, 0x0F);
    EXPECT_EQ(IPPU.DrawnLines, 2u);
    EXPECT_EQ(IPPU.PaletteDirty, 0);
}

// Registers whose change alters the look of lines already recorded have the
// renderer draw those lines first; the per-line latched ones (scroll, Mode 7
// matrix) and the VRAM and address ports do not. Without a frame buffer the
// renderer's flush only marks the pending lines drawn, which is what shows here.
TEST_F(PictureUnit, ChangesFlushPendingLinesFirst) {
    ASSERT_EQ(GFX.MainBuffer, nullptr);
    const struct {
        uint16_t address;
        uint8_t byte;
        bool flushes;
    } cases[] = {
        {PPU_INIDISP, 0x10, true},   // only bits 4-6 change: still a flush
        {PPU_INIDISP, 0x10, false},  // the same byte again
        {PPU_OBSEL, 0x01, true},    {PPU_BGMODE, 0x01, true},   {PPU_MOSAIC, 0x10, true},   {PPU_BG1SC, 0x04, true},
        {PPU_BG12NBA, 0x11, true},  {PPU_M7SEL, 0x80, true},    {PPU_WH0, 0x20, true},      {PPU_TM, 0x01, true},
        {PPU_COLDATA, 0x21, true},  {PPU_OAMDATA, 0x55, true},  // a changed OAM byte
        {PPU_OAMADDL, 0x00, false}, {PPU_OAMADDH, 0x00, false}, {PPU_BG1HOFS, 0x01, false}, {PPU_M7A, 0x01, false},
        {PPU_VMAIN, 0x80, false},   {PPU_VMADDL, 0x01, false},  {PPU_VMDATAL, 0x01, false}, {PPU_CGADD, 0x00, false},
        {PPU_CGDATA, 0x01, false},  // 8-bit output
        {PPU_SETINI, 0x04, false},  {PPU_APUIO0, 0x01, false},  {PPU_WMADDL, 0x01, false},
    };
    for (const auto& c : cases) {
        IPPU.DrawnLines = 2;
        IPPU.RecordedLines = 7;
        W(c.address, c.byte);
        EXPECT_EQ(IPPU.DrawnLines, c.flushes ? 7u : 2u) << std::hex << c.address;
    }
}

TEST_F(PictureUnit, ForcedBlankFollowsBit7) {
    ASSERT_EQ(PPU.ScreenBlanked, 1);  // reset: blanked, stored byte 0
    W(PPU_INIDISP, 0x0F);
    EXPECT_EQ(PPU.ScreenBlanked, 0);
    W(PPU_INIDISP, 0x8F);
    EXPECT_EQ(PPU.ScreenBlanked, 1);
    IPPU.PaletteDirty = 0;
    W(PPU_INIDISP, 0x0E);
    EXPECT_EQ(PPU.ScreenBlanked, 0);
    EXPECT_EQ(PPU.MasterBrightness, 0x0E);
    EXPECT_EQ(IPPU.PaletteDirty, 1);
}

TEST_F(PictureUnit, ScrollRegistersKeepTheLastTwoBytes) {
    W(PPU_BG1HOFS, 0x34);
    W(PPU_BG1HOFS, 0x12);
    EXPECT_EQ(PPU.Layers[0].ScrollX, 0x1234);
    W(PPU_BG4VOFS, 0x78);
    W(PPU_BG4VOFS, 0x01);
    EXPECT_EQ(PPU.Layers[3].ScrollY, 0x0178);
}

TEST_F(PictureUnit, LayerRegistersDecode) {
    W(PPU_BGMODE, 0xF3);
    EXPECT_EQ(PPU.VideoMode, 3);
    EXPECT_EQ(PPU.Layers[3].BigTiles, 1);
    EXPECT_EQ(missing.UsedModes[3], 1);
    W(PPU_BG2SC, 0x7E);
    EXPECT_EQ(PPU.Layers[1].MapBase, 0x7C00);
    EXPECT_EQ(PPU.Layers[1].MapSize, 2);
    W(PPU_BG34NBA, 0x5F);
    EXPECT_EQ(PPU.Layers[2].TileBase, 0x7000);
    EXPECT_EQ(PPU.Layers[3].TileBase, 0x5000);
    W(PPU_MOSAIC, 0x35);
    EXPECT_EQ(PPU.MosaicSize, 4);
    EXPECT_EQ(PPU.LayerMosaic[0], 1);
    EXPECT_EQ(PPU.LayerMosaic[1], 0);
    EXPECT_EQ(missing.UsedMosaic, 1);
}

TEST_F(PictureUnit, WindowAndFixedColourRegisters) {
    W(PPU_W12SEL, 0xA2);  // window 1 on layer 1 (inverted bit 0 clear), windows 1+2 on layer 2
    EXPECT_EQ(PPU.Win1On[0], 1);
    EXPECT_EQ(PPU.Win1Inner[0], 1);
    EXPECT_EQ(PPU.Win2On[1], 1);
    EXPECT_EQ(missing.UsedWindow1[1], 1);
    EXPECT_EQ(missing.UsedWindow2[0], 0);
    W(PPU_WOBJLOG, 0x0E);
    EXPECT_EQ(PPU.WinLogic[4], 2);
    EXPECT_EQ(PPU.WinLogic[5], 3);
    W(PPU_COLDATA, 0x3F);
    EXPECT_EQ(PPU.FixedRed, 0x1F);
    EXPECT_EQ(PPU.FixedGreen, 0);
    W(PPU_COLDATA, 0xFF);
    EXPECT_EQ(PPU.FixedBlue, 0x1F);
    W(PPU_COLDATA, 0xE0);
    EXPECT_EQ(PPU.FixedRed, 0);
    EXPECT_EQ(PPU.FixedGreen, 0);
    EXPECT_EQ(PPU.FixedBlue, 0);
    W(PPU_SETINI, 0x04);
    EXPECT_EQ(PPU.VisibleLines, 239);
    W(PPU_SETINI, 0x00);
    EXPECT_EQ(PPU.VisibleLines, 224);
}

// ---------------------------------------------------------------------------
// VRAM port
// ---------------------------------------------------------------------------

TEST_F(PictureUnit, VramWritesStepAfterTheChosenByte) {
    W(PPU_VMAIN, 0x80);  // step 1 after the high byte
    W(PPU_VMADDL, 0x00);
    W(PPU_VMADDH, 0x10);
    IPPU.TileStates[0][0x2000 >> 4] = 1;
    IPPU.TileStates[1][0x2000 >> 5] = 1;
    IPPU.TileStates[2][0x2000 >> 6] = 1;
    W(PPU_VMDATAL, 0xAA);
    EXPECT_EQ(PPU.VramAddress, 0x1000);
    W(PPU_VMDATAH, 0xBB);
    EXPECT_EQ(PPU.VramAddress, 0x1001);
    EXPECT_EQ(Memory.VideoRam[0x2000], 0xAA);
    EXPECT_EQ(Memory.VideoRam[0x2001], 0xBB);
    EXPECT_EQ(IPPU.TileStates[0][0x2000 >> 4], 0);
    EXPECT_EQ(IPPU.TileStates[1][0x2000 >> 5], 0);
    EXPECT_EQ(IPPU.TileStates[2][0x2000 >> 6], 0);
}

TEST_F(PictureUnit, VramStepSizes) {
    const struct {
        uint8_t control;
        uint16_t step;
    } cases[] = {{0x80, 1}, {0x81, 32}, {0x82, 128}, {0x83, 128}, {0x85, 1}, {0x87, 1}};
    for (const auto& c : cases) {
        W(PPU_VMAIN, c.control);
        EXPECT_EQ(PPU.VramStep, c.step) << int(c.control);
    }
    EXPECT_EQ(missing.VramStepCode, 3);
    EXPECT_EQ(missing.VramRemapCode, 1);
}

TEST_F(PictureUnit, VramRemapRearrangesTheWordAddress) {
    W(PPU_VMAIN, 0x85);  // remap code 1, step 1 after the high byte
    EXPECT_EQ(PPU.VramRemapCount, 32);
    EXPECT_EQ(PPU.VramRemapMask, 255);
    EXPECT_EQ(PPU.VramRemapShift, 5);
    const struct {
        uint16_t in, out;
    } cases[] = {{0x0001, 0x0008}, {0x0020, 0x0001}, {0x0021, 0x0009}, {0x0100, 0x0100}};
    for (const auto& c : cases) {
        EXPECT_EQ(QrxRemapVramAddress(c.in), c.out);
        W(PPU_VMADDL, static_cast<uint8_t>(c.in));
        W(PPU_VMADDH, static_cast<uint8_t>(c.in >> 8));
        W(PPU_VMDATAL, 0x5A);
        EXPECT_EQ(Memory.VideoRam[2 * c.out], 0x5A) << std::hex << c.in;
    }
    W(PPU_VMAIN, 0x80);
    EXPECT_EQ(PPU.VramRemapCount, 0);
    EXPECT_EQ(PPU.VramRemapMask, 255);  // kept
}

TEST_F(PictureUnit, VramWriteAtTheTopWrapsTheAddress) {
    W(PPU_VMAIN, 0x00);  // step 1 after the low byte
    W(PPU_VMADDL, 0xFF);
    W(PPU_VMADDH, 0xFF);
    W(PPU_VMDATAL, 0x77);
    EXPECT_EQ(Memory.VideoRam[0xFFFE], 0x77);
    EXPECT_EQ(PPU.VramAddress, 0);
}

TEST_F(PictureUnit, VramReadsReturnTheWordBelowAfterTheFirstPair) {
    for (uint32_t w = 0x1000; w < 0x1004; w++) {
        Memory.VideoRam[2 * w] = static_cast<uint8_t>(w);
        Memory.VideoRam[2 * w + 1] = static_cast<uint8_t>(0x80 | (w & 0xF));
    }
    W(PPU_VMAIN, 0x80);
    W(PPU_VMADDL, 0x00);
    W(PPU_VMADDH, 0x10);
    EXPECT_EQ(R(PPU_RDVRAML), 0x00);
    EXPECT_EQ(R(PPU_RDVRAMH), 0x80);
    EXPECT_EQ(PPU.VramAddress, 0x1001);
    EXPECT_EQ(R(PPU_RDVRAML), 0x00);
    EXPECT_EQ(R(PPU_RDVRAMH), 0x80);
    EXPECT_EQ(PPU.VramAddress, 0x1002);
    EXPECT_EQ(R(PPU_RDVRAML), 0x01);
    EXPECT_EQ(R(PPU_RDVRAMH), 0x81);
    EXPECT_EQ(missing.UsedVramRead, 1);
    EXPECT_EQ(R(PPU_VMADDL), 0x03);
    EXPECT_EQ(R(PPU_VMADDH), 0x10);
}

// A stepping read under a remap fetches the word before the remapped form of
// the address below the current one; a direct read takes the address as it is.
TEST_F(PictureUnit, VramReadsUnderRemap) {
    for (uint32_t w = 0; w < 0x40; w++) Memory.VideoRam[2 * w] = static_cast<uint8_t>(w);
    W(PPU_VMAIN, 0x04);  // remap code 1, step 1 after the low byte
    W(PPU_VMADDL, 0x21);
    W(PPU_VMADDH, 0x00);
    EXPECT_EQ(R(PPU_RDVRAML), 0x21);  // direct: the word at the address itself
    EXPECT_EQ(PPU.VramAddress, 0x22);
    EXPECT_EQ(R(PPU_RDVRAML), QrxRemapVramAddress(0x21) - 1);
    EXPECT_EQ(QrxRemapVramAddress(0x21), 0x09);
}

// ---------------------------------------------------------------------------
// Palette port
// ---------------------------------------------------------------------------

TEST_F(PictureUnit, PaletteWritesPairAndMaskBit15) {
    W(PPU_CGADD, 0x10);
    W(PPU_CGDATA, 0x34);
    EXPECT_EQ(PPU.CgramAddress, 0x10);
    W(PPU_CGDATA, 0xFF);
    EXPECT_EQ(PPU.Palette[0x10], 0x7F34);
    EXPECT_EQ(PPU.CgramAddress, 0x11);
    EXPECT_EQ(IPPU.PaletteDirty, 1);
}

TEST_F(PictureUnit, PaletteAddressWrapsAt256) {
    W(PPU_CGADD, 0xFF);
    W(PPU_CGDATA, 0x01);
    W(PPU_CGDATA, 0x02);
    EXPECT_EQ(PPU.Palette[0xFF], 0x0201);
    EXPECT_EQ(PPU.CgramAddress, 0);
}

// With 16-bit output each palette byte re-shades the components it carries at
// the brightness in force and rebuilds the entry's output colour.
TEST_F(PictureUnit, PaletteWritesShadeAtTheCurrentBrightness) {
    ASSERT_TRUE(QrxSetRenderPixelFormat(0));
    Settings.Output16Bit = 1;
    QrxResetPPU();
    W(PPU_INIDISP, 0x08);
    const uint8_t* row = mul_brightness[8].data();
    W(PPU_CGADD, 0x07);
    W(PPU_CGDATA, 0xFF);  // red 31, green bits 0-2
    EXPECT_EQ(IPPU.ShadedRed[7], row[31]);
    EXPECT_EQ(IPPU.ShadedGreen[7], row[(PPU.Palette[7] >> 5) & 0x1F]);
    W(PPU_CGDATA, 0x7F);  // blue 31, green bits 3-4
    EXPECT_EQ(PPU.Palette[7], 0x7FFF);
    EXPECT_EQ(IPPU.ShadedGreen[7], row[31]);
    EXPECT_EQ(IPPU.ShadedBlue[7], row[31]);
    EXPECT_EQ(IPPU.PixelColours[7], GFX.BuildPixel(row[31], row[31], row[31]));
}

TEST_F(PictureUnit, PaletteReadsPairAndStepAfterTheHighByte) {
    PPU.Palette[0x20] = 0x7ABC;
    PPU.Palette[0x21] = 0x1234;
    W(PPU_CGADD, 0x20);
    EXPECT_EQ(R(PPU_RDCGRAM), 0xBC);
    EXPECT_EQ(PPU.CgramAddress, 0x20);
    EXPECT_EQ(R(PPU_RDCGRAM), 0x7A);
    EXPECT_EQ(PPU.CgramAddress, 0x21);
    EXPECT_EQ(R(PPU_RDCGRAM), 0x34);
    W(PPU_CGADD, 0x20);  // resets the read flip-flop
    EXPECT_EQ(R(PPU_RDCGRAM), 0xBC);
    EXPECT_EQ(R(PPU_CGADD), 0x20);
}

// ---------------------------------------------------------------------------
// OAM port
// ---------------------------------------------------------------------------

TEST_F(PictureUnit, OamWritesDecodeSprites) {
    W(PPU_OAMADDL, 0x02);  // word 2: sprite 1
    W(PPU_OAMADDH, 0x00);
    W(PPU_OAMDATA, 0x40);  // X
    W(PPU_OAMDATA, 0x50);  // Y
    W(PPU_OAMDATA, 0x07);  // tile
    W(PPU_OAMDATA, 0xF7);  // flips, priority 3, palette 3, tile bit 8
    EXPECT_EQ(PPU.OamBytes[4], 0x40);
    EXPECT_EQ(PPU.Sprites[1].X, 0x40);
    EXPECT_EQ(PPU.Sprites[1].Y, 0x50);
    EXPECT_EQ(PPU.Sprites[1].Tile, 0x107);
    EXPECT_EQ(PPU.Sprites[1].FlipY, 1);
    EXPECT_EQ(PPU.Sprites[1].FlipX, 1);
    EXPECT_EQ(PPU.Sprites[1].PriorityLevel, 3);
    EXPECT_EQ(PPU.Sprites[1].PaletteNumber, 3);
    EXPECT_EQ(PPU.OamAddress, 4);

    W(PPU_OAMADDL, 0x00);
    W(PPU_OAMADDH, 0x01);  // word 0x100: the high table
    W(PPU_OAMDATA, 0x0C);  // sprite 0: small, sprite 1: X high bit + large
    EXPECT_EQ(PPU.OamBytes[512], 0x0C);
    EXPECT_EQ(PPU.Sprites[1].X, static_cast<int16_t>(0xFF40));
    EXPECT_NE(PPU.Sprites[1].LargeSize, 0);
    EXPECT_EQ(PPU.Sprites[0].LargeSize, 0);
}

TEST_F(PictureUnit, OamWritePastTheHighTableChangesNothing) {
    PPU.OamAddress = 0x110;
    PPU.OamWriteState = 1;
    W(PPU_OAMDATA, 0x99);
    EXPECT_EQ(PPU.OamWriteState, 1);
    EXPECT_EQ(PPU.OamAddress, 0x110);
    EXPECT_EQ(Reg(PPU_OAMDATA), 0x99);
    for (uint8_t b : PPU.OamBytes) ASSERT_EQ(b, 0);
}

TEST_F(PictureUnit, OamSameByteStillSteps) {
    IPPU.SpritesDirty = 0;
    W(PPU_OAMDATA, 0x00);
    W(PPU_OAMDATA, 0x00);
    EXPECT_EQ(PPU.OamAddress, 1);
    EXPECT_EQ(IPPU.SpritesDirty, 0);
}

TEST_F(PictureUnit, OamHighAddressWithoutLowWriteKeepsBit8) {
    W(PPU_OAMADDL, 0x05);
    W(PPU_OAMADDH, 0x01);
    EXPECT_EQ(PPU.OamAddress, 0x105);
    W(PPU_OAMADDH, 0x00);  // no $2102 since: bit 8 stays
    EXPECT_EQ(PPU.OamAddress, 0x105);
    EXPECT_EQ(PPU.OamAddressReload, 0x105);
    EXPECT_EQ(PPU.OamWriteState, 0);
    W(PPU_OAMADDH, 0x80);
    EXPECT_EQ(PPU.OamRotation, 1);
    EXPECT_EQ(PPU.PriorityBaseSprite, 0x05);
    EXPECT_EQ(R(PPU_OAMADDH), 0x81);
    EXPECT_EQ(R(PPU_OAMADDL), 0x05);
}

TEST_F(PictureUnit, OamReadsAtTheTableEndWrap) {
    PPU.OamBytes[542] = 0x42;
    PPU.OamBytes[543] = 0x43;
    W(PPU_OAMADDL, 0x0F);
    W(PPU_OAMADDH, 0x01);
    EXPECT_EQ(R(PPU_RDOAM), 0x42);
    EXPECT_EQ(R(PPU_RDOAM), 0x43);
    EXPECT_EQ(PPU.OamAddress, 0);
}

// OAM addresses above the table (set through $2103, or restored by a saved
// state) read the high table's mirror instead of running past the 544 bytes.
TEST_F(PictureUnit, OamReadsAboveTheTableStayInside) {
    for (uint32_t i = 0; i < 32; i++) PPU.OamBytes[512 + i] = static_cast<uint8_t>(0xE0 + i);
    W(PPU_OAMADDL, 0xFF);
    W(PPU_OAMADDH, 0x01);  // word 0x1FF
    EXPECT_EQ(R(PPU_RDOAM), 0xE0 + ((2 * 0x1FF) & 0x1F));
    EXPECT_EQ(R(PPU_RDOAM), 0xE0 + ((2 * 0x1FF + 1) & 0x1F));
    EXPECT_EQ(PPU.OamAddress, 0);  // stepped past 0x10F: wraps to 0
    PPU.OamAddress = 0xFFFF;
    PPU.OamReadHigh = 0;
    const uint8_t b = R(PPU_RDOAM);
    EXPECT_GE(b, 0xE0);
}

// ---------------------------------------------------------------------------
// Work-RAM port and restored indices
// ---------------------------------------------------------------------------

TEST_F(PictureUnit, WorkRamPortWrapsAt128K) {
    W(PPU_WMADDL, 0xFF);
    W(PPU_WMADDM, 0xFF);
    W(PPU_WMADDH, 0xFF);
    EXPECT_EQ(PPU.WramPortAddress, 0x1FFFFu);
    W(PPU_WMDATA, 0x66);
    EXPECT_EQ(Memory.WorkRam[0x1FFFF], 0x66);
    EXPECT_EQ(PPU.WramPortAddress, 0u);
    Memory.WorkRam[0] = 0x12;
    EXPECT_EQ(R(PPU_WMDATA), 0x12);
    EXPECT_EQ(PPU.WramPortAddress, 1u);
}

TEST_F(PictureUnit, RestoredPortAddressesAreMaskedWhereUsed) {
    PPU.WramPortAddress = 0xFFFFFFFF;
    W(PPU_WMDATA, 0x21);
    EXPECT_EQ(Memory.WorkRam[0x1FFFF], 0x21);
    PPU.WramPortAddress = 0x7FFFFFFF;
    EXPECT_EQ(R(PPU_WMDATA), 0x21);
    EXPECT_LE(PPU.WramPortAddress, 0x1FFFFu);
}

// Values a damaged saved state can leave in the records never index outside
// their tables (run under the address sanitizer to see it).
TEST_F(PictureUnit, RestoredIndicesStayInsideTheirTables) {
    ASSERT_TRUE(QrxSetRenderPixelFormat(0));
    Settings.Output16Bit = 1;
    PPU.OamAddress = 0xFFFF;
    PPU.OamWriteState = 0xFF;
    W(PPU_OAMDATA, 0x12);
    R(PPU_RDOAM);
    R(PPU_RDOAM);
    PPU.VramRemapCount = 0xFFFF;
    PPU.VramRemapMask = 0xFFFF;
    PPU.VramRemapShift = 0xFFFF;
    PPU.VramAddress = 0xFFFF;
    W(PPU_VMDATAL, 0x34);
    W(PPU_VMDATAH, 0x56);
    R(PPU_RDVRAML);
    R(PPU_RDVRAMH);
    PPU.MasterBrightness = 0xEE;
    IPPU.BrightnessRow = nullptr;
    W(PPU_CGDATA, 0x1F);
    W(PPU_CGDATA, 0x7C);
    PPU.Pad1SerialBit = PPU.Pad2SerialBit = PPU.Pad3SerialBit = 0xFF;
    PPU.MouseSensitivity[0] = 0xC8;
    IPPU.ControllerKind = 0x99;
    RC(CPU_JOYSER0);
    RC(CPU_JOYSER1);
    IPPU.ControllerKind = CONTROLLER_MOUSE_1;
    WC(CPU_JOYSER0, 1);
    RC(CPU_JOYSER0);
    EXPECT_LE(PPU.MouseSensitivity[0], 2);
    EXPECT_EQ(PPU.OamAddress, 0);  // the odd read past 0x10F wraps it
}

// ---------------------------------------------------------------------------
// Read-only, odd and coprocessor registers
// ---------------------------------------------------------------------------

TEST_F(PictureUnit, ReadOnlyRegistersIgnoreWrites) {
    Reg(PPU_MPYL) = 0x11;
    W(PPU_MPYL, 0x99);
    EXPECT_EQ(Reg(PPU_MPYL), 0x11);
}

TEST_F(PictureUnit, FixedResults) {
    EXPECT_EQ(R(PPU_READS_ONE), 1);
    EXPECT_EQ(R(0x2185), 0);
    EXPECT_EQ(R(0x2000), 0);
    EXPECT_EQ(R(PPU_STAT77), 0);
    EXPECT_EQ(R(PPU_READS_20), 0x20);
    EXPECT_EQ(R(PPU_READS_00), 0);
    EXPECT_EQ(R(SFX_PORTS_FIRST), 0x30);  // no SuperFX
}

TEST_F(PictureUnit, UnknownRegistersAreRecordedAndStored) {
    W(SRTC_WRITE_PORT, 0x5A);  // no S-RTC
    EXPECT_EQ(missing.UnknownPpuWrite, SRTC_WRITE_PORT);
    EXPECT_EQ(Reg(SRTC_WRITE_PORT), 0x5A);
    W(0x2184, 0x11);
    EXPECT_EQ(missing.UnknownPpuWrite, 0x2184);
    EXPECT_EQ(Reg(0x2184), 0x11);
    EXPECT_EQ(R(0x2A00), 0);
    EXPECT_EQ(missing.UnknownPpuRead, 0x2A00);
    const uint16_t r8Low = kSfxPortR0 + 2 * 8;
    W(r8Low, 0x44);  // no SuperFX: dropped
    EXPECT_EQ(Reg(r8Low), 0x30);
}

TEST_F(PictureUnit, Sa1CartridgeKeepsOtherRegistersInRegisterMemory) {
    Settings.HasSa1 = 1;
    W(SFX_PORTS_FIRST, 0x12);
    W(SRTC_WRITE_PORT, 0x34);
    EXPECT_EQ(Reg(SFX_PORTS_FIRST), 0x12);
    EXPECT_EQ(Reg(SRTC_WRITE_PORT), 0x34);
    EXPECT_EQ(missing.UnknownPpuWrite, 0);
}

TEST_F(PictureUnit, WriteOnlyRegistersReadBackTheLastByte) {
    W(PPU_BGMODE, 0x09);
    EXPECT_EQ(R(PPU_BGMODE), 0x09);
    W(PPU_BG1VOFS, 0x22);
    EXPECT_EQ(R(PPU_BG1VOFS), 0x22);
    EXPECT_EQ(missing.UsedScrollRead, 1);
    W(PPU_M7X, 0x33);
    EXPECT_EQ(R(PPU_M7X), 0x33);
    EXPECT_EQ(missing.UsedMode7Read, 1);
}

// ---------------------------------------------------------------------------
// Multiplier and counters
// ---------------------------------------------------------------------------

TEST_F(PictureUnit, SignedMultiplyResults) {
    const struct {
        uint16_t a;
        uint8_t b;
        int32_t product;
    } cases[] = {{0x0100, 0xFF, -256}, {0x7FFF, 0x80, -4194176}, {0x0003, 0x05, 15}, {0x8000, 0x7F, -4161536}};
    for (const auto& c : cases) {
        W(PPU_M7A, static_cast<uint8_t>(c.a));
        W(PPU_M7A, static_cast<uint8_t>(c.a >> 8));
        W(PPU_M7B, 0x00);
        W(PPU_M7B, c.b);
        EXPECT_EQ(R(PPU_MPYL), static_cast<uint8_t>(c.product));
        EXPECT_EQ(R(PPU_MPYM), static_cast<uint8_t>(c.product >> 8));
        EXPECT_EQ(R(PPU_MPYH), static_cast<uint8_t>(c.product >> 16));
        EXPECT_EQ(PPU.MultiplyStale, 0);
    }
    EXPECT_EQ(missing.UsedMultiplyRead, 1);
}

TEST_F(PictureUnit, CounterLatchAndFlipFlops) {
    CPU.LineClock = 684;
    CPU.ScanLine = 0x105;
    EXPECT_EQ(R(PPU_SLHV), 0);
    EXPECT_EQ(PPU.LatchedH, 171);
    EXPECT_EQ(PPU.LatchedV, 0x105);
    EXPECT_EQ(PPU.BeamLatched, 1);
    EXPECT_EQ(R(PPU_OPHCT), 171);
    EXPECT_EQ(R(PPU_OPHCT), 0);
    EXPECT_EQ(R(PPU_OPHCT), 171);
    EXPECT_EQ(R(PPU_OPVCT), 0x05);
    Settings.TvIsPal = 1;
    EXPECT_EQ(R(PPU_STAT78), 0x10);
    EXPECT_EQ(PPU.LatchedHHigh, 0);
    EXPECT_EQ(PPU.LatchedVHigh, 0);
    EXPECT_EQ(R(PPU_OPVCT), 0x05);
    EXPECT_EQ(R(PPU_OPVCT), 0x01);
    // Counters far outside a line (a restored state) still latch without overflow.
    CPU.LineClock = 0x7FFFFFFF;
    R(PPU_SLHV);
    EXPECT_EQ(PPU.LatchedH, static_cast<uint16_t>(int64_t{0x7FFFFFFF} * 342 / 1368));
}

// ---------------------------------------------------------------------------
// Sound ports without the sound CPU
// ---------------------------------------------------------------------------

TEST_F(PictureUnit, SoundPortReplyModeDecidesTheBranchSkip) {
    Settings.SoundPortReplyMode = 2;
    R(PPU_APUIO0);
    EXPECT_EQ(CPU.SkipNextBranch, 0);
    Settings.SoundPortReplyMode = 0;
    R(PPU_APUIO1);
    EXPECT_EQ(CPU.SkipNextBranch, 1);
}

TEST_F(PictureUnit, MadeUpSoundRepliesRepeatAfterReset) {
    W(PPU_APUIO0, 0x5C);
    std::vector<uint8_t> first, second;
    bool sawWritten = false, sawOther = false;
    for (int i = 0; i < 64; i++) {
        const uint8_t v = R(PPU_APUIO0);
        first.push_back(v);
        (v == 0x5C ? sawWritten : sawOther) = true;
    }
    QrxResetPPU();
    W(PPU_APUIO0, 0x5C);
    for (int i = 0; i < 64; i++) second.push_back(R(PPU_APUIO0));
    EXPECT_EQ(first, second);
    EXPECT_TRUE(sawWritten);
    EXPECT_TRUE(sawOther);
}

// ---------------------------------------------------------------------------
// A program using the ports through the whole frame machine
// ---------------------------------------------------------------------------

struct PortsRun {
    std::vector<uint8_t> wram, vram, cgram, oam;
};

PortsRun RunPortsProgram(const std::string& dir) {
    PortsRun run;
    const std::string wram = dir + "/wram.bin", vram = dir + "/vram.bin";
    const std::string cgram = dir + "/cgram.bin", oam = dir + "/oam.bin";
    std::string err;
    const int rc =
        qrxtest::RunQrx({"--frames", "10", "--pad1", "0:A", "--pad2", "0:B", "--dump-wram", wram, "--dump-vram", vram,
                         "--dump-cgram", cgram, "--dump-oam", oam, qrxtest::RomPath("ppu_ports")},
                        &err);
    EXPECT_EQ(rc, 0) << err;
    EXPECT_TRUE(qrxtest::ReadFile(wram, run.wram));
    EXPECT_TRUE(qrxtest::ReadFile(vram, run.vram));
    EXPECT_TRUE(qrxtest::ReadFile(cgram, run.cgram));
    EXPECT_TRUE(qrxtest::ReadFile(oam, run.oam));
    return run;
}

TEST(PortsProgram, ResultsInWorkRam) {
    const PortsRun run = RunPortsProgram(qrxtest::ScratchDir("ppu_ports"));
    const std::vector<uint8_t>& wram = run.wram;
    ASSERT_EQ(wram.size(), 0x20000u);
    ASSERT_EQ(wram[0x1040], 0xA5) << "the program did not reach its fourth V-blank";
    const uint8_t expected[] = {
        0x00, 0xFF, 0xFF,        // $0100 x -1
        0x01, 0xFE,              // $FF x $FF
        0xFF, 0xFF, 0x34, 0x12,  // $1234 / 0
        0xEF, 0xBE, 0xEF, 0xBE,  // VRAM word read twice
        0x34, 0x7F,              // palette entry
        0x11, 0x22,              // sprite table word
        0x80,                    // V-blank flag in the NMI
        0x80, 0x00,              // automatic read of pad 1 with A held
    };
    for (size_t i = 0; i < sizeof expected; i++) EXPECT_EQ(wram[0x1000 + i], expected[i]) << "result " << i;
    // Serial reads: B Y Select Start Up Down Left Right A X L R 0 0 0 0, then bit 31.
    for (int i = 0; i < 17; i++) EXPECT_EQ(wram[0x1020 + i], (i == 8 || i == 16) ? 1 : 0) << "serial read " << i;

    const uint8_t* more = &wram[0x1050];
    EXPECT_EQ(more[0], 225) << "V counter latched on the first V-blank line";
    EXPECT_EQ(more[1], 0);
    EXPECT_EQ(more[3], 0x00) << "$213F of an NTSC image without a scope latch";
    EXPECT_EQ(more[4], more[2]) << "$213F resets the H flip-flop: the low byte again";
    EXPECT_EQ(more[5], 0x00);
    EXPECT_EQ(more[6], 0x00) << "pad 2 low byte";
    EXPECT_EQ(more[7], 0x80) << "pad 2 with B held";
    EXPECT_EQ(more[8], 0xDE) << "word $1FF mirrors the high table";
    EXPECT_EQ(more[9], 0xDF);
    EXPECT_EQ(more[10], 0x11) << "the address wrapped to word 0";
    EXPECT_EQ(more[11], 0x5A);
    EXPECT_EQ(more[12], 0xA5);
    EXPECT_EQ(wram[0x2000], 0x5A);
    EXPECT_EQ(wram[0x2001], 0xA5);

    ASSERT_EQ(run.vram.size(), 0x10000u);
    EXPECT_EQ(run.vram[0x10], 0x34) << "remapped word $0001 lands at $0008";
    EXPECT_EQ(run.vram[0x11], 0x12);
    EXPECT_EQ(run.vram[0x02], 0x00);

    // The ports' writes as the picture unit holds them at the end of the run.
    ASSERT_EQ(run.cgram.size(), 512u);
    EXPECT_EQ(run.cgram[10], 0x34);
    EXPECT_EQ(run.cgram[11], 0x7F);
    ASSERT_EQ(run.oam.size(), 544u);
    EXPECT_EQ(run.oam[0], 0x11);
    EXPECT_EQ(run.oam[1], 0x22);
    for (uint32_t i = 0; i < 32; i++) EXPECT_EQ(run.oam[512 + i], 0xC0 + i) << "high table byte " << i;
}

TEST(PortsProgram, TwoRunsAgree) {
    const PortsRun a = RunPortsProgram(qrxtest::ScratchDir("ppu_ports_a"));
    const PortsRun b = RunPortsProgram(qrxtest::ScratchDir("ppu_ports_b"));
    EXPECT_EQ(a.wram, b.wram);
    EXPECT_EQ(a.vram, b.vram);
    EXPECT_EQ(a.oam, b.oam);
}

// ---------------------------------------------------------------------------
// A program driving the brightness by H-DMA at every line and by DMA
// ---------------------------------------------------------------------------

// The brightness that the program's H-DMA table gives picture line y.
uint32_t ProgramLineBrightness(uint32_t y) { return (y * 5 + y / 16) & 15; }

// Line y of the picture shows palette entry x in column x at line y's
// brightness, and the 65536 brightness writes of each DMA cost no re-shade:
// the colours are re-shaded at most once for each batch of lines drawn.
TEST(BrightnessProgram, EveryLineShowsThePaletteAtItsOwnBrightness) {
    QrxHostSetEcho(false);
    QrxHostDefaultSettings();
    QrxHostSettleSettings();
    ASSERT_TRUE(Memory.Init() && QrxInitAPU() && QrxHostInitDisplay());
    ASSERT_TRUE(Memory.LoadROM(qrxtest::RomPath("ppu_brightness").c_str()));
    ASSERT_TRUE(Settings.Output16Bit);
    IPPU.DrawThisFrame = 1;
    for (uint32_t frame = 0; frame < 12; ++frame) {
        const uint32_t batches = GFX.BatchesDrawn, shades = GFX.ColourShades;
        QrxHostSetFrame(frame);
        QrxMainLoop();
        EXPECT_LE(GFX.ColourShades - shades, GFX.BatchesDrawn - batches) << "frame " << frame;
    }
    ASSERT_GE(Memory.WorkRam[0x300], 4) << "the program's NMIs, each starting a DMA";
    for (uint32_t y = 0; y < 224; ++y) {
        const uint8_t* row = mul_brightness[ProgramLineBrightness(y)].data();
        const uint8_t* line = GFX.MainBuffer + y * GFX.BufferPitch;
        for (uint32_t x = 0; x < 256; ++x) {
            const uint32_t e = PPU.Palette[x];
            uint16_t pixel;
            std::memcpy(&pixel, line + 2 * x, 2);
            ASSERT_EQ(pixel, BuildPixelRGB565(row[e & 0x1F], row[(e >> 5) & 0x1F], row[(e >> 10) & 0x1F]))
                << "line " << y << " column " << x;
        }
    }
}

}  // namespace
