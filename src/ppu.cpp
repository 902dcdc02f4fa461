// ppu.cpp - the picture unit's register ports, its reset and the colour brightness.
//
// QrxSetPPU / QrxGetPPU decode the B-bus registers $2100-$21FF (picture registers,
// sound ports, work-RAM port) and forward the coprocessor registers above them.
// Called by the memory access layer for BLOCK_PPU blocks, by DMA for B-bus
// transfers and by the saved-state importers; QrxResetPPU by the console reset.
// Emulation thread only.
//
// Every index that a game or a saved state controls (OAM, VRAM, CGRAM and work-RAM
// port addresses, brightness, register addresses) is masked where it is used.
#include "ppu.h"

#include <cstdio>
#include <cstring>

#include "apu.h"
#include "cpu.h"
#include "fxemu.h"
#include "gfx.h"
#include "memmap.h"
#include "port.h"
#include "ppu_internal.h"
#include "quorix.h"
#include "sa1.h"
#include "srtc.h"

// The decoded register state lives in PPU, what drawing derives from it lives in IPPU, and the raw
// byte last written stays in the register memory behind QrxReg. A write handler updates PPU,
// raises the stale or dirty flags in IPPU and tells QrxSetPPU whether the raw byte is to be
// stored. Reads answer from PPU or from the raw byte, and many of them also move an address or a
// flip-flop, so a read is not repeatable. The reset has to leave all three views in step.
SPPU PPU;
SIPPU IPPU;
// A record of which picture features a program has used. The handlers here only write to it; no
// decision in them depends on it.
SMissing missing;

namespace {

// Pseudo-random source of the made-up sound-port replies. Seeded with a fixed
// value at every picture reset so that two runs of an image behave alike.
uint32_t SoundPortNoise = 1;

// A linear congruential step whose upper bits are returned, as the low bits of such a generator
// repeat quickly. The state wraps modulo 2^32. From the seed 1 the state becomes 1103527590 and
// the first result is 16838.
uint32_t NextSoundPortNoise() {
    SoundPortNoise = SoundPortNoise * 1103515245u + 12345u;
    return (SoundPortNoise >> 16) & 0x7FFF;
}

// Draws the lines recorded so far before a change that would alter their look.
inline void FlushPendingLines() {
    // Must run before the register state changes: the recorded lines are drawn from the state at
    // the time of drawing, so a change made first would show on lines above it. Equal counters
    // mean nothing is waiting, and the call costs nothing.
    if (IPPU.RecordedLines != IPPU.DrawnLines) QrxUpdateScreen();
}

// A "same" register: a write of the byte already stored changes nothing.
inline bool Unchanged(uint8_t byte, uint16_t address) { return QrxReg(address) == byte; }

// The brightness row in force; a saved state may have left the pointer unset.
inline const uint8_t* CurrentBrightnessRow() {
    return IPPU.BrightnessRow ? IPPU.BrightnessRow : mul_brightness[PPU.MasterBrightness & 0x0F].data();
}

// The output colour of one palette entry from its shaded components (16-bit output).
void RebuildPixelColour(uint8_t a) {
    // BuildPixel may be unset, and the output colour then keeps its former value.
    if (GFX.BuildPixel)
        IPPU.PixelColours[a] =
            static_cast<uint16_t>(GFX.BuildPixel(IPPU.ShadedRed[a], IPPU.ShadedGreen[a], IPPU.ShadedBlue[a]));
}

// Shaded components and output colour of one palette entry (16-bit output).
void ShadePaletteEntry(uint8_t a) {
    // An entry holds five bits each of red, green and blue from the bottom up. Entry $7C1F gives
    // red 31, green 0 and blue 31, and each component is looked up in the brightness row instead
    // of being multiplied here.
    const uint8_t* row = CurrentBrightnessRow();
    const uint16_t entry = PPU.Palette[a];
    IPPU.ShadedRed[a] = row[entry & 0x1F];
    IPPU.ShadedGreen[a] = row[(entry >> 5) & 0x1F];
    IPPU.ShadedBlue[a] = row[(entry >> 10) & 0x1F];
    RebuildPixelColour(a);
}

// A brightness change picks its row at once (the fixed colour and single
// palette writes shade through it) and leaves the 256 screen colours to one
// re-shade before the next drawing: the lines already recorded were drawn before
// the change, so nothing reads the colours in between, and a program that writes
// $2100 many times between two drawings (a DMA into it) pays once.
void DeferColourBrightness() {
    IPPU.BrightnessRow = mul_brightness[PPU.MasterBrightness & 0x0F].data();
    if (Settings.Output16Bit) IPPU.ColoursStale = 1;
}

// ---------------------------------------------------------------------------
// Writes
// ---------------------------------------------------------------------------

void WriteScreenControl(uint8_t byte) {
    // The caller has already dropped writes of an unchanged byte. The flush stands before both the
    // brightness and the blanking change, since either alters the look of the recorded lines.
    FlushPendingLines();
    const uint8_t brightness = byte & 0x0F;
    if (brightness != PPU.MasterBrightness) {
        PPU.MasterBrightness = brightness;
        IPPU.PaletteDirty = 1;
        IPPU.DirectColourStale = 1;
        DeferColourBrightness();
        // Only ever raised here, so it holds the peak and not the current level; a fade to black
        // leaves it alone.
        if (brightness > IPPU.FrameMaxBrightness) IPPU.FrameMaxBrightness = brightness;
    }
    // The forced blank follows bit 7 when it changes. The reset leaves the screen
    // blanked while the stored byte reads 0, so a first write that unblanks must
    // also count as a change, or the screen would stay dark until V-blank.
    const uint8_t blank = byte >> 7;
    // After a reset, a first write of $0F has bit 7 equal to the stored 0, so the first test
    // fails; blank 0 against ScreenBlanked 1 makes the second one succeed and the screen comes on.
    if (((byte ^ QrxReg(PPU_INIDISP)) & 0x80) || blank != PPU.ScreenBlanked) {
        IPPU.PaletteDirty = 1;
        PPU.ScreenBlanked = blank;
    }
}

// OamWriteState packs two facts: bit 0 is the low/high byte flip-flop of $2104 and bit 1 says that
// $2102 was written since the last $2103. Storing 2 sets the mark and restarts at the low byte.
// The address loses bit 8 here until $2103 supplies it.
void WriteOamAddressLow(uint8_t byte) {
    PPU.OamWriteState = 2;
    PPU.OamAddress = byte;
    PPU.OamReadHigh = 0;
    PPU.OamAddressReload = byte;
    if (PPU.OamRotation) {
        missing.UsedOamRotation = 1;
        PPU.PriorityBaseSprite = byte & 0x7F;
    }
}

// With $2102 = $04 and then $2103 = $81, rotation turns on, the base sprite becomes 4 and the
// address becomes $104. A second $2103 write finds the mark gone and changes the rotation but not
// the address.
void WriteOamAddressHigh(uint8_t byte) {
    PPU.OamRotation = byte >> 7;
    if (PPU.OamRotation) {
        missing.UsedOamRotation = 1;
        PPU.PriorityBaseSprite = PPU.OamAddress & 0x7F;
    }
    // Bit 8 of the address comes only with a $2102 write since the last $2103.
    if (PPU.OamWriteState & 2) PPU.OamAddress = static_cast<uint16_t>((PPU.OamAddress & 0xFF) | ((byte & 1) << 8));
    // Cleared only after the test above has used bit 1. This also puts the data flip-flop back to
    // the low byte.
    PPU.OamWriteState = 0;
    PPU.OamReadHigh = 0;
    PPU.OamAddressReload = PPU.OamAddress;
}

// Decodes one changed OAM byte into the sprite records.
void DecodeOamByte(uint32_t i, uint8_t byte) {
    // Each of the 32 high-table bytes serves four sprites with two bits apiece: the ninth X bit,
    // then the size bit. Index 513 gives n = 1 and so sprites 4 to 7. The low byte of X is kept,
    // because it comes from the low table.
    if (i >= 512) {
        const uint32_t n = i & 0x1F;
        for (uint32_t k = 0; k < 4; k++) {
            SSpriteRegs& s = PPU.Sprites[4 * n + k];
            const uint16_t high = SignExtend[(byte >> (2 * k)) & 1];
            s.X = static_cast<int16_t>((static_cast<uint16_t>(s.X) & 0xFF) | high);
            s.LargeSize = byte & (2u << (2 * k));
        }
        return;
    }
    // Four bytes describe one sprite in the low table, so index 7 is the fourth byte of sprite 1.
    // There, $31 sets tile bit 8 and priority 3, with palette 0 and no flips.
    SSpriteRegs& s = PPU.Sprites[(i >> 2) & 0x7F];
    switch (i & 3) {
    // Only the low byte is replaced. The high byte holds the extended ninth bit from the high
    // table and must survive, or a sprite partly off the left edge would jump.
    case 0: s.X = static_cast<int16_t>((static_cast<uint16_t>(s.X) & 0xFF00) | byte); break;
    case 1: s.Y = byte; break;
    case 2: s.Tile = static_cast<uint16_t>((s.Tile & 0x100) | byte); break;
    default:
        s.Tile = static_cast<uint16_t>((s.Tile & 0xFF) | ((byte & 1) << 8));
        s.PaletteNumber = (byte >> 1) & 7;
        s.PriorityLevel = (byte >> 4) & 3;
        s.FlipX = (byte >> 6) & 1;
        s.FlipY = byte >> 7;
        break;
    }
}

void WriteOamData(uint8_t byte) {
    // Addresses past the high table take no data and leave the flip-flop alone.
    if (PPU.OamAddress > 0x10F) return;
    // Address $100 with the flip-flop set gives 513; the last valid address, $10F, gives 543. The
    // check above keeps the index inside the table.
    const uint32_t i = PPU.OamAddress * 2u + (PPU.OamWriteState & 1);  // 0-543
    // An equal byte skips the flush and the decoding, but the flip-flop and the address below
    // still advance, as the program counts on the position moving with each write.
    if (PPU.OamBytes[i] != byte) {
        FlushPendingLines();
        PPU.OamBytes[i] = byte;
        IPPU.SpritesDirty = 1;
        DecodeOamByte(i, byte);
    }
    // Remembered before the toggle. The exclusive-or touches bit 0 alone, so data writes do not
    // erase the $2102 mark in bit 1. The address moves on after the second byte of a pair, and
    // from $10F it goes to $110, where further writes are ignored until it is set again.
    const bool oddByte = PPU.OamWriteState & 1;
    PPU.OamWriteState ^= 1;
    if (oddByte) PPU.OamAddress++;
}

// $81 selects a step of 32 words, taken after the high byte. $85 has the same step code but also
// remap code 1, and a remap forces the step to 1.
void WriteVramControl(uint8_t byte) {
    static constexpr uint8_t steps[4] = {1, 32, 128, 128};
    PPU.VramIncrementOnHigh = byte >> 7;
    const uint8_t stepCode = byte & 3;
    PPU.VramStep = steps[stepCode];
    if (stepCode) missing.VramStepCode = stepCode;
    const uint8_t remap = (byte >> 2) & 3;
    if (remap) {
        missing.VramRemapCode = remap;
        PPU.VramStep = 1;
        // A count of zero doubles as the sign that no remapping is on, which is why the other
        // branch clears only this field. The mask follows from the count: 32 gives 255.
        PPU.VramRemapCount = IncCount[remap];
        PPU.VramRemapMask = static_cast<uint16_t>(PPU.VramRemapCount * 8 - 1);
        PPU.VramRemapShift = Shift[remap];
    } else {
        PPU.VramRemapCount = 0;
    }
}

}  // namespace

// Stores one byte of a VRAM word; odd is 0 for the low byte and 1 for the high one. Setting
// VramReadDirect makes the next read start at the address itself and not one word behind it.
void QrxWriteVramData(uint8_t byte, uint32_t odd) {
    IPPU.VramReadDirect = 1;
    uint16_t w = PPU.VramAddress;
    if (PPU.VramRemapCount) w = QrxRemapVramAddress(w);
    // The byte address wraps within 64 KB, so word $8000 lands on byte 0.
    const uint32_t b = (2u * w + odd) & 0xFFFF;
    Memory.VideoRam[b] = byte;
    // The byte may belong to a tile of 16, 32 or 64 bytes, according to the colour depth, so the
    // state of the tile around it is cleared at all three depths. Byte $1234 clears entries $123,
    // $91 and $48. Leaving one out would let an old decoded tile be taken as current.
    IPPU.TileStates[0][b >> 4] = 0;
    IPPU.TileStates[1][b >> 5] = 0;
    IPPU.TileStates[2][b >> 6] = 0;
    // Only the half chosen by bit 7 of $2115 moves the address, so a program can write both halves
    // of a word before it advances. The trace below prints the address before the step.
    if (odd != PPU.VramIncrementOnHigh) return;
    if (Settings.VramTraceOn && !CPU.DmaActive) {
        const uint8_t control = QrxReg(PPU_VMAIN);
        std::printf(odd ? "VRAM write word: $%04X (%d,%d)\n" : "VRAM write byte: $%04X (%d,%d)\n", PPU.VramAddress,
                    control & 3, (control >> 2) & 3);
    }
    PPU.VramAddress = static_cast<uint16_t>(PPU.VramAddress + PPU.VramStep);
}

namespace {

// The two-write registers keep the last two bytes written: new byte high.
inline uint16_t ShiftIn(uint16_t old, uint8_t byte) { return static_cast<uint16_t>((byte << 8) | (old >> 8)); }

// The bytes arrive low first: after $34 and then $12 the register holds $1234, and one more write
// of $56 leaves $5612. The signed form goes through the unsigned one, so that the right shift
// brings in no sign bits.
inline int16_t ShiftIn(int16_t old, uint8_t byte) {
    return static_cast<int16_t>(ShiftIn(static_cast<uint16_t>(old), byte));
}

// $2122: the low byte carries red and the low green bits, the high byte blue
// and the high green bits; a changed entry is re-shaded for 16-bit output.
void WritePaletteData(uint8_t byte) {
    // The index is taken before the high-byte branch advances CgramAddress, so that the shading
    // below still addresses the entry that was changed.
    const uint8_t a = PPU.CgramAddress;
    uint16_t& entry = PPU.Palette[a];
    const bool sixteenBit = Settings.Output16Bit;
    if (!PPU.CgramWriteHigh) {
        if (byte != (entry & 0xFF)) {
            // 16-bit output puts finished colours into the picture, so the waiting lines must be
            // drawn with the old entry. 8-bit output gets its colours through QrxSetPalette at the
            // end of the frame and needs no drawing here.
            if (sixteenBit) FlushPendingLines();
            IPPU.PaletteDirty = 1;
            entry = static_cast<uint16_t>((entry & 0x7F00) | byte);
            if (sixteenBit) ShadePaletteEntry(a);
        }
    } else {
        // Bit 7 of the high byte is no part of a colour and is dropped from both the comparison
        // and the store; $FF and $7F therefore count as the same write.
        if ((byte & 0x7F) != (entry >> 8)) {
            if (sixteenBit) FlushPendingLines();
            IPPU.PaletteDirty = 1;
            entry = static_cast<uint16_t>((entry & 0xFF) | ((byte & 0x7F) << 8));
            if (sixteenBit) ShadePaletteEntry(a);
        }
        PPU.CgramAddress++;
    }
    PPU.CgramWriteHigh ^= 1;
}

// $2123-$2125: two window areas per register.
void WriteWindowSelect(uint8_t byte, uint32_t firstArea) {
    // Each area takes four bits: window 1 inverted, window 1 on, window 2 inverted, window 2 on. A
    // $32 written to $2124 turns window 1 on for area 2 with its inside selected, and for area 3
    // with its outside selected, since the Inner flags hold the opposite of the invert bits.
    for (uint32_t half = 0; half < 2; half++) {
        const uint32_t area = firstArea + half;
        const uint8_t bits = byte >> (4 * half);
        PPU.Win1On[area] = (bits >> 1) & 1;
        PPU.Win1Inner[area] = !(bits & 1);
        PPU.Win2On[area] = (bits >> 3) & 1;
        PPU.Win2Inner[area] = !(bits & 4);
        if (bits & 2) missing.UsedWindow1[area] = 1;
        if (bits & 8) missing.UsedWindow2[area] = 1;
    }
    PPU.ClipDirty = 1;
}

// Records use only. The math bits are not decoded into PPU; the raw byte stored by QrxSetPPU is
// all that is kept of them here.
void WriteColourMath(uint8_t byte) {
    const bool subScreen = QrxReg(PPU_CGWSEL) & 2;
    if (byte & 0x80) {
        if (subScreen)
            missing.UsedSubSubtract = 1;
        else
            missing.UsedFixedSubtract = 1;
    } else {
        if (subScreen)
            missing.UsedSubAdd = 1;
        else
            missing.UsedFixedAdd = 1;
    }
}

void WriteScreenMode(uint8_t byte) {
    if (byte & 0x40) missing.UsedExtBg = 1;
    if (byte & 0x08) missing.UsedPseudoHiRes = 1;
    if (byte & 0x02) missing.UsedSpriteInterlace = 1;
    if (byte & 0x01) missing.UsedInterlace = 1;
    if (byte & 0x04) {
        PPU.VisibleLines = 239;
        missing.UsedTallScreen = 1;
    } else {
        PPU.VisibleLines = 224;
    }
}

// The registers $2100-$2183 with their own handling. Returns false when the
// write must not reach the register memory (a "same" register already holding
// the byte needs no store either, so it returns false too).
bool WritePictureRegister(uint8_t byte, uint16_t address) {
    // The "same" test compares with the raw byte of the previous write, which works because
    // QrxSetPPU stores the new one only after this function returns. Registers that count, shift
    // or step an address have no such test, as a repeated byte still has an effect there.
    switch (address) {
    case PPU_INIDISP:
        if (Unchanged(byte, address)) return false;
        WriteScreenControl(byte);
        return true;
    case PPU_OBSEL:
        if (Unchanged(byte, address)) return false;
        FlushPendingLines();
        // For $6B the tile base is $C000, the size pair 3 and the table gap $2000.
        PPU.SpriteTileBase = static_cast<uint16_t>((byte & 3) << 14);
        PPU.SpriteSizePair = byte >> 5;
        PPU.SpriteTableGap = static_cast<uint16_t>(((byte >> 3) & 3) << 13);
        IPPU.SpritesDirty = 1;
        return true;
    case PPU_OAMADDL: WriteOamAddressLow(byte); return true;
    case PPU_OAMADDH: WriteOamAddressHigh(byte); return true;
    case PPU_OAMDATA: WriteOamData(byte); return true;
    case PPU_BGMODE:
        if (Unchanged(byte, address)) return false;
        FlushPendingLines();
        PPU.VideoMode = byte & 7;
        PPU.Mode1Bg3High = (byte >> 3) & 1;
        for (uint32_t i = 0; i < 4; i++) PPU.Layers[i].BigTiles = (byte >> (4 + i)) & 1;
        missing.UsedModes[PPU.VideoMode & 7] = 1;
        return true;
    case PPU_MOSAIC:
        if (Unchanged(byte, address)) return false;
        FlushPendingLines();
        if ((byte & 0xF0) && (byte & 0x0F)) missing.UsedMosaic = 1;
        PPU.MosaicSize = (byte >> 4) + 1;
        // A size of 1 would change nothing, so the layer flags need at least 2: $31 gives size 4
        // with the first layer on, while $0F gives size 1 and leaves all four off.
        for (uint32_t i = 0; i < 4; i++) PPU.LayerMosaic[i] = ((byte >> i) & 1) && PPU.MosaicSize >= 2;
        return true;
    case PPU_BG1SC:
    case PPU_BG2SC:
    case PPU_BG3SC:
    case PPU_BG4SC: {
        if (Unchanged(byte, address)) return false;
        FlushPendingLines();
        SLayerRegs& layer = PPU.Layers[address - PPU_BG1SC];
        layer.MapSize = byte & 3;
        // The base is a VRAM word address in steps of $400: $59 gives size code 1 and base $5800.
        layer.MapBase = static_cast<uint16_t>((byte & 0x7C) << 8);
        return true;
    }
    case PPU_BG12NBA:
    case PPU_BG34NBA: {
        if (Unchanged(byte, address)) return false;
        FlushPendingLines();
        // The first register serves layers 0 and 1, the second layers 2 and 3, low nibble first. A
        // $42 gives tile bases $2000 and $4000.
        const uint32_t first = (address - PPU_BG12NBA) * 2;
        PPU.Layers[first].TileBase = static_cast<uint16_t>((byte & 7) << 12);
        PPU.Layers[first + 1].TileBase = static_cast<uint16_t>(((byte >> 4) & 7) << 12);
        return true;
    }
    case PPU_BG1HOFS:
    case PPU_BG2HOFS:
    case PPU_BG3HOFS:
    case PPU_BG4HOFS: {
        // Horizontal and vertical registers alternate in the address range, so the distance is
        // halved to get the layer. The same byte written twice still changes the value, since each
        // write shifts the pair.
        SLayerRegs& layer = PPU.Layers[(address - PPU_BG1HOFS) >> 1];
        layer.ScrollX = ShiftIn(layer.ScrollX, byte);
        return true;
    }
    case PPU_BG1VOFS:
    case PPU_BG2VOFS:
    case PPU_BG3VOFS:
    case PPU_BG4VOFS: {
        SLayerRegs& layer = PPU.Layers[(address - PPU_BG1VOFS) >> 1];
        layer.ScrollY = ShiftIn(layer.ScrollY, byte);
        return true;
    }
    case PPU_VMAIN: WriteVramControl(byte); return true;
    case PPU_VMADDL:
        PPU.VramAddress = static_cast<uint16_t>((PPU.VramAddress & 0xFF00) | byte);
        IPPU.VramReadDirect = 1;
        return true;
    case PPU_VMADDH:
        PPU.VramAddress = static_cast<uint16_t>((PPU.VramAddress & 0x00FF) | (byte << 8));
        IPPU.VramReadDirect = 1;
        return true;
    case PPU_VMDATAL: QrxWriteVramData(byte, 0); return true;
    case PPU_VMDATAH: QrxWriteVramData(byte, 1); return true;
    case PPU_M7SEL:
        if (Unchanged(byte, address)) return false;
        FlushPendingLines();
        PPU.Mode7Outside = byte >> 6;
        PPU.Mode7FlipX = byte & 1;
        PPU.Mode7FlipY = (byte >> 1) & 1;
        return true;
    case PPU_M7A:
        PPU.Mode7A = ShiftIn(PPU.Mode7A, byte);
        // The product of the two factors is only marked stale here; ReadMultiplyResult works it
        // out when a program asks, which spares the multiplication for the many writes made for
        // mode 7 drawing.
        PPU.MultiplyStale = 1;
        return true;
    case PPU_M7B:
        PPU.Mode7B = ShiftIn(PPU.Mode7B, byte);
        PPU.MultiplyStale = 1;
        return true;
    case PPU_M7C: PPU.Mode7C = ShiftIn(PPU.Mode7C, byte); return true;
    case PPU_M7D: PPU.Mode7D = ShiftIn(PPU.Mode7D, byte); return true;
    case PPU_M7X: PPU.Mode7OriginX = ShiftIn(PPU.Mode7OriginX, byte); return true;
    case PPU_M7Y: PPU.Mode7OriginY = ShiftIn(PPU.Mode7OriginY, byte); return true;
    case PPU_CGADD:
        // Both flip-flops go back to the low byte, so a program can get into step again after an
        // odd number of palette accesses by writing the address.
        PPU.CgramWriteHigh = 0;
        PPU.CgramReadHigh = 0;
        PPU.CgramAddress = byte;
        return true;
    case PPU_CGDATA: WritePaletteData(byte); return true;
    default: break;
    }

    if (address >= PPU_W12SEL && address <= PPU_SETINI) {
        if (Unchanged(byte, address)) return false;
        // $2133 is let through without a flush: of its bits, only the number of visible lines is
        // decoded into PPU.
        if (address != PPU_SETINI) FlushPendingLines();
        switch (address) {
        case PPU_W12SEL:
        case PPU_W34SEL:
        case PPU_WOBJSEL: WriteWindowSelect(byte, (address - PPU_W12SEL) * 2); break;
        case PPU_WH0:
            PPU.Win1Left = byte;
            PPU.ClipDirty = 1;
            break;
        case PPU_WH1:
            PPU.Win1Right = byte;
            PPU.ClipDirty = 1;
            break;
        case PPU_WH2:
            PPU.Win2Left = byte;
            PPU.ClipDirty = 1;
            break;
        case PPU_WH3:
            PPU.Win2Right = byte;
            PPU.ClipDirty = 1;
            break;
        case PPU_WBGLOG:
            // Two bits per layer, lowest layer first: $E4 gives the codes 0, 1, 2 and 3. The
            // remaining two areas come from the next register.
            for (uint32_t i = 0; i < 4; i++) PPU.WinLogic[i] = (byte >> (2 * i)) & 3;
            PPU.ClipDirty = 1;
            break;
        case PPU_WOBJLOG:
            PPU.WinLogic[4] = byte & 3;
            PPU.WinLogic[5] = (byte >> 2) & 3;
            PPU.ClipDirty = 1;
            break;
        case PPU_TS:
            if (byte & 0x1F) missing.UsedSubScreen = 1;
            PPU.ClipDirty = 1;
            break;
        case PPU_TM:
        case PPU_TMW:
        case PPU_TSW: PPU.ClipDirty = 1; break;
        case PPU_CGWSEL:
            PPU.ClipDirty = 1;
            if ((byte & 1) && (PPU.VideoMode == 3 || PPU.VideoMode == 4 || PPU.VideoMode == 7))
                missing.UsedDirectColour = 1;
            break;
        case PPU_CGADSUB: WriteColourMath(byte); break;
        case PPU_COLDATA:
            // The top three bits choose which components take the value, and several may be set at
            // once: $9F sets blue alone to 31, $E0 sets all three to 0. Components not chosen keep
            // their value.
            if (byte & 0x80) PPU.FixedBlue = byte & 0x1F;
            if (byte & 0x40) PPU.FixedGreen = byte & 0x1F;
            if (byte & 0x20) PPU.FixedRed = byte & 0x1F;
            break;
        default:  // PPU_SETINI
            WriteScreenMode(byte);
            break;
        }
        return true;
    }

    // The read-only registers take no write at all, not even into the register memory.
    if (address >= PPU_MPYL && address <= PPU_STAT78) return false;

    // The byte goes to the sound CPU's input port; the write also wakes a sound
    // CPU parked in an idle loop (only an emulated one runs).
    if (address >= PPU_APUIO0 && address <= PPU_APUIO_LAST_MIRROR) {
        QrxAPUWritePort(address, byte);
        return true;
    }

    switch (address) {
    case PPU_WMDATA:
        Memory.WorkRam[PPU.WramPortAddress & 0x1FFFF] = byte;
        // The address has 17 bits and wraps from $1FFFF to 0. Reads of the same port move the same
        // address, so mixed reads and writes walk through memory together.
        PPU.WramPortAddress = (PPU.WramPortAddress + 1) & 0x1FFFF;
        break;
    case PPU_WMADDL: PPU.WramPortAddress = (PPU.WramPortAddress & 0x1FF00) | byte; break;
    case PPU_WMADDM: PPU.WramPortAddress = (PPU.WramPortAddress & 0x100FF) | (static_cast<uint32_t>(byte) << 8); break;
    case PPU_WMADDH:
        PPU.WramPortAddress = (PPU.WramPortAddress & 0x0FFFF) | (static_cast<uint32_t>(byte & 1) << 16);
        break;
    default: break;
    }
    return true;
}

// Addresses above $2183: coprocessor registers, else unknown.
void WriteCoprocessorRegister(uint8_t byte, uint16_t address) {
    // With an SA-1 this branch takes every address above $2183, so the clock and Super FX tests
    // below are never reached.
    if (Settings.HasSa1) {
        if (address >= SA1_PORTS_FIRST && address <= SA1_PORTS_LAST)
            QrxSetSA1(byte, address);
        else
            QrxReg(address) = byte;
        return;
    }
    if (address == SRTC_WRITE_PORT && Settings.HasSrtc) {
        QrxSetSRTC(byte, address);
        QrxReg(address) = byte;
        return;
    }
    if (address >= SFX_PORTS_FIRST && address <= SFX_PORTS_LAST) {
        if (!Settings.HasSuperFx) return;
        // The byte is in the register memory before the coprocessor is told. Ports above
        // SFX_REGS_LAST are plain storage and cause no call.
        QrxReg(address) = byte;
        if (address <= SFX_REGS_LAST) QrxSuperFXWriteReg(byte, address);
        return;
    }
    QrxReportUnknownWrite(missing.UnknownPpuWrite, byte, address);
    QrxReg(address) = byte;
}

// ---------------------------------------------------------------------------
// Reads
// ---------------------------------------------------------------------------

uint8_t ReadMultiplyResult(uint16_t address) {
    // The second factor is the high byte of Mode7B, that is the byte last written to it. With
    // Mode7A = $0100 and a last byte of $FE the product is 256 * -2 = -512, read as $00, $FE and
    // $FF. Programs cannot write the three result registers, so the cached bytes hold until a
    // factor changes.
    if (PPU.MultiplyStale) {
        const int32_t p =
            static_cast<int32_t>(PPU.Mode7A) * static_cast<int8_t>(static_cast<uint16_t>(PPU.Mode7B) >> 8);
        QrxReg(PPU_MPYL) = static_cast<uint8_t>(p);
        QrxReg(PPU_MPYM) = static_cast<uint8_t>(p >> 8);
        QrxReg(PPU_MPYH) = static_cast<uint8_t>(p >> 16);
        PPU.MultiplyStale = 0;
    }
    missing.UsedMultiplyRead = 1;
    return QrxReg(address);
}

// Copies the beam position for the later counter reads. With a line of 1364 cycles, a clock of 682
// gives dot 171. A line length of zero or less gives dot 0 and avoids the division. The high/low
// flip-flops of the counters are left alone.
void LatchCounters() {
    PPU.LatchedV = static_cast<uint16_t>(CPU.ScanLine);
    // Dots = cycles * 342 / cycles a line, truncated towards zero; worked in 64
    // bits so that a counter a saved state restored cannot overflow.
    const int64_t lineCycles = Settings.LineCycles;
    PPU.LatchedH = lineCycles > 0 ? static_cast<uint16_t>(int64_t{CPU.LineClock} * 342 / lineCycles) : 0;
    PPU.BeamLatched = 1;
    missing.UsedCounterLatch = 1;
}

// OAM byte for a read address. Addresses past the table (0x110-0x1FF, or any
// value a saved state restored) mirror the 32-byte high table.
inline uint32_t OamReadIndex(uint32_t address, uint32_t odd) {
    // Address $10F with odd 1 gives 543, the last byte; address $110 with odd 0 gives 544 and
    // folds back to 512.
    const uint32_t i = 2 * address + odd;
    return i < 512 ? i : 512 + (i & 0x1F);
}

// Uses its own flip-flop, apart from the one for writes, but shares the address with them. Here
// the address wraps to 0 after $10F, where the write side stops.
uint8_t ReadOamData() {
    uint8_t result;
    if (!PPU.OamReadHigh) {
        result = PPU.OamBytes[OamReadIndex(PPU.OamAddress, 0)];
    } else {
        result = PPU.OamBytes[OamReadIndex(PPU.OamAddress, 1)];
        PPU.OamAddress++;
        if (PPU.OamAddress > 0x10F) PPU.OamAddress = 0;
    }
    PPU.OamReadHigh ^= 1;
    missing.UsedOamRead = 1;
    return result;
}

// Reads run one word behind once the address has stepped, as the hardware's prefetch does. Without
// remapping, address $1000, step 1 and stepping on the high byte, the first low/high pair returns
// word $1000, the second returns $1000 again and the third $1001; programs therefore discard the
// first read.
uint8_t ReadVramData(uint32_t odd) {
    missing.UsedVramRead = 1;
    uint32_t b;
    if (IPPU.VramReadDirect) {
        b = (2u * PPU.VramAddress + odd) & 0xFFFF;
    } else if (PPU.VramRemapCount) {
        const uint16_t r = QrxRemapVramAddress(static_cast<uint16_t>(PPU.VramAddress - 1));
        b = (2u * r - 2 + odd) & 0xFFFF;
    } else {
        b = (2u * PPU.VramAddress - 2 + odd) & 0xFFFF;
    }
    const uint8_t result = Memory.VideoRam[b];
    // VramReadDirect falls only together with the address step, so both halves of the first word
    // come from the address that was set.
    if (odd == PPU.VramIncrementOnHigh) {
        IPPU.VramReadDirect = 0;
        PPU.VramAddress = static_cast<uint16_t>(PPU.VramAddress + PPU.VramStep);
    }
    return result;
}

// The low byte comes first, and the address moves on after the high one. Reads and writes share
// CgramAddress but each has its own flip-flop.
uint8_t ReadPaletteData() {
    missing.UsedCgramRead = 1;
    const uint16_t entry = PPU.Palette[PPU.CgramAddress];
    uint8_t result;
    if (!PPU.CgramReadHigh) {
        result = static_cast<uint8_t>(entry);
    } else {
        result = static_cast<uint8_t>((entry >> 8) & 0x7F);
        PPU.CgramAddress++;
    }
    PPU.CgramReadHigh ^= 1;
    return result;
}

uint8_t ReadSoundPort(uint16_t address) {
    if (Settings.SoundCpuActive) return QrxAPUReadPort(address);
    // No sound CPU: make a reply up, and let the program's wait loop move on
    // (reply mode 2 leaves the branch alone).
    IAPU.IdleCounter++;
    IAPU.Running = 0;
    const uint8_t mode = Settings.SoundPortReplyMode;
    if (mode == 0 || mode == 1 || mode == 3) CPU.SkipNextBranch = 1;
    // Bit 1 of the number chooses between a made-up byte and the byte the program itself last
    // stored at this address, so a loop waiting for an echo can also end. The first number after a
    // reset, 16838, has that bit set and gives $38.
    const uint32_t r = NextSoundPortNoise();
    if (r & 2) return static_cast<uint8_t>(r >> 3);
    return QrxReg(address);
}

uint8_t ReadCoprocessorRegister(uint16_t address) {
    if (Settings.HasSa1) return QrxGetSA1(address);
    if (address >= SFX_PORTS_FIRST && address <= SFX_PORTS_LAST) {
        if (!Settings.HasSuperFx) return 0x30;
        const uint8_t result = address <= SFX_REGS_LAST ? QrxSuperFXReadReg(address) : QrxReg(address);
        if (address == SFX_SFR_LOW) {
            // Reading the low status byte marks the current instruction as a possible idle loop,
            // as programs poll here until the coprocessor is done.
            CPU.IdleLoopMark = CPU.InstrStart;
        } else if (address == SFX_SFR_HIGH) {
            // Reading the high status byte acknowledges the coprocessor's interrupt. The pending
            // flag falls only when no other source is left, or their interrupt would be lost.
            CPU.IrqSources &= static_cast<uint8_t>(~IRQ_SRC_SUPERFX);
            if (!CPU.IrqSources) CPU.RunFlags &= ~RF_IRQ_PENDING;
        }
        return result;
    }
    if (address == PPU_READS_00) return 0;
    if (address == PPU_READS_20) return 0x20;
    if (address == SRTC_READ_PORT && Settings.HasSrtc) return QrxGetSRTC(address);
    QrxReportUnknownRead(missing.UnknownPpuRead, address);
    return 0;
}

}  // namespace

// The address is remembered even with the trace off. A format must take the byte first and the
// address second; longer text is cut at the buffer size.
void QrxReportUnknownWrite(uint16_t& seen, uint8_t byte, uint16_t address, const char* format) {
    seen = address;
    if (Settings.OddPortTraceOn) {
        char text[64];
        std::snprintf(text, sizeof text, format, byte, address);
        QrxMessage(QRX_MSG_TRACE, QRX_MSGNO_UNKNOWN_REG, text);
    }
}

void QrxReportUnknownRead(uint16_t& seen, uint16_t address) {
    seen = address;
    if (Settings.OddPortTraceOn) {
        char text[48];
        std::snprintf(text, sizeof text, "Unknown register read: $%04X\n", address);
        QrxMessage(QRX_MSG_TRACE, QRX_MSGNO_UNKNOWN_REG, text);
    }
}

// The raw byte is stored after the handler, so that handlers can still compare with the old one. A
// false result keeps it out, which protects the read-only registers.
void QrxSetPPU(uint8_t byte, uint16_t address) {
    if (address > PPU_WMADDH) {
        WriteCoprocessorRegister(byte, address);
        return;
    }
    if (address < PPU_INIDISP || WritePictureRegister(byte, address)) QrxReg(address) = byte;
}

uint8_t QrxGetPPU(uint16_t address) {
    if (address > PPU_READS_ONE) return ReadCoprocessorRegister(address);
    if (address < PPU_INIDISP) return 0;

    switch (address) {
    case PPU_OAMADDL: missing.UsedOamAddressRead = 1; return static_cast<uint8_t>(PPU.OamAddress);
    case PPU_OAMADDH: return static_cast<uint8_t>(((PPU.OamAddress >> 8) & 1) | (PPU.OamRotation << 7));
    case PPU_VMADDL: return static_cast<uint8_t>(PPU.VramAddress);
    case PPU_VMADDH: return static_cast<uint8_t>(PPU.VramAddress >> 8);
    case PPU_CGADD: return PPU.CgramAddress;
    case PPU_MPYL:
    case PPU_MPYM:
    case PPU_MPYH: return ReadMultiplyResult(address);
    // The value read carries nothing; the read is made for its latching.
    case PPU_SLHV: LatchCounters(); return 0;
    case PPU_RDOAM: return ReadOamData();
    case PPU_RDVRAML: return ReadVramData(0);
    case PPU_RDVRAMH: return ReadVramData(1);
    case PPU_RDCGRAM: return ReadPaletteData();
    case PPU_OPHCT: {
        // The first read gives the low byte, the next the rest: a latched 300 ($12C) reads as $2C
        // and then $01. Only a read of $213F or a reset makes the low byte certain to come first.
        const uint8_t result = static_cast<uint8_t>(PPU.LatchedHHigh ? PPU.LatchedH >> 8 : PPU.LatchedH);
        PPU.LatchedHHigh ^= 1;
        missing.UsedHCounterRead = 1;
        return result;
    }
    case PPU_OPVCT: {
        const uint8_t result = static_cast<uint8_t>(PPU.LatchedVHigh ? PPU.LatchedV >> 8 : PPU.LatchedV);
        PPU.LatchedVHigh ^= 1;
        missing.UsedVCounterRead = 1;
        return result;
    }
    case PPU_STAT77: return 0;
    case PPU_STAT78:
        // Bringing both counters back to their low byte is part of this read, and programs use it
        // before fetching a latched position.
        PPU.LatchedHHigh = 0;
        PPU.LatchedVHigh = 0;
        return static_cast<uint8_t>((QrxReg(PPU_STAT78) & 0xC0) | (Settings.TvIsPal ? 0x10 : 0));
    case PPU_WMDATA: {
        const uint8_t result = Memory.WorkRam[PPU.WramPortAddress & 0x1FFFF];
        PPU.WramPortAddress = (PPU.WramPortAddress + 1) & 0x1FFFF;
        missing.UsedWramRead = 1;
        return result;
    }
    case PPU_READS_ONE: return 1;
    default: break;
    }
    if (address >= PPU_BG1HOFS && address <= PPU_BG4VOFS)
        missing.UsedScrollRead = 1;
    else if (address >= PPU_M7A && address <= PPU_M7Y)
        missing.UsedMode7Read = 1;
    else if (address >= PPU_APUIO0 && address <= PPU_APUIO_LAST_MIRROR)
        return ReadSoundPort(address);
    else if (address > PPU_WMADDH)
        return 0;
    // Write-only registers read back the byte last written.
    return QrxReg(address);
}

// ---------------------------------------------------------------------------
// Brightness and reset
// ---------------------------------------------------------------------------

void QrxFixColourBrightness() {
    // The row is set first because ShadePaletteEntry looks the colours up through it. This is the
    // re-shade that DeferColourBrightness puts off, so the stale mark is cleared too. In 8-bit
    // output the work ends there.
    IPPU.BrightnessRow = mul_brightness[PPU.MasterBrightness & 0x0F].data();
    IPPU.ColoursStale = 0;
    if (!Settings.Output16Bit) return;
    for (uint32_t i = 0; i < 256; i++) ShadePaletteEntry(static_cast<uint8_t>(i));
    ++GFX.ColourShades;
}

namespace {

// The power-on palette: a colour cube of 8 reds, 8 greens and 4 blues.
constexpr uint16_t ResetPaletteEntry(uint32_t c) {
    // The factors spread the few levels over five bits: index 255 gives red 28, green 28 and blue
    // 24, which is entry $639C.
    return static_cast<uint16_t>(((c & 7) << 2) | (((c >> 3) & 7) << 7) | (((c >> 6) & 3) << 13));
}

void ResetRegisterMemory() {
    uint8_t* reg = Memory.RegisterMemory;
    if (!reg) return;
    // Each page is filled with its own number, so an untouched address reads as the high byte of
    // that address. The three register pages are zeroed afterwards and must stay after this loop.
    for (uint32_t page = 0; page < kRegisterMemorySize / 256; page++)
        std::memset(reg + page * 256, static_cast<int>(page), 256);
    std::memset(reg + PPU_INIDISP, 0, 256);
    std::memset(reg + CPU_SLOW_FIRST, 0, 256);
    std::memset(reg + CPU_NMITIMEN, 0, 256);
}

}  // namespace

// Puts the decoded state, the derived state and the register memory back to a common start. Video
// RAM and work RAM are not cleared here. Palette and brightness must be set before the shading
// near the end, and the mouse positions before the mice are processed.
void QrxResetPPU() {
    SoundPortNoise = 1;

    PPU.VideoMode = 0;
    PPU.Mode1Bg3High = 0;
    PPU.MasterBrightness = 0;
    PPU.VramIncrementOnHigh = 0;
    PPU.VramStep = 1;
    PPU.VramAddress = 0;
    PPU.VramRemapCount = 0;
    PPU.VramRemapShift = 0;

    for (SLayerRegs& layer : PPU.Layers) layer = SLayerRegs{};

    for (uint32_t a = 0; a < 6; a++) {
        PPU.WinLogic[a] = 0;
        PPU.Win1On[a] = 0;
        PPU.Win2On[a] = 0;
        // The inside is selected because the Inner flags are the opposite of the register bits,
        // and those bits read 0 after the reset.
        PPU.Win1Inner[a] = 1;
        PPU.Win2Inner[a] = 1;
    }
    PPU.CgramWriteHigh = 0;

    for (uint32_t c = 0; c < 256; c++) {
        const uint16_t entry = ResetPaletteEntry(c);
        PPU.Palette[c] = entry;
        // Full-strength components. 16-bit output replaces them in the shading call below; 8-bit
        // output keeps them.
        IPPU.ShadedRed[c] = entry & 0x1F;
        IPPU.ShadedGreen[c] = (entry >> 5) & 0x1F;
        IPPU.ShadedBlue[c] = (entry >> 10) & 0x1F;
    }

    PPU.PriorityBaseSprite = 0;
    for (SSpriteRegs& sprite : PPU.Sprites) sprite = SSpriteRegs{};
    GFX.SpriteList[0] = -1;  // no sprite is listed until a frame sets them up

    PPU.ScreenBlanked = 1;
    PPU.OamRotation = 0;
    PPU.OamWriteState = 0;
    PPU.OamSpareWord = 0;
    PPU.OamAddress = 0;
    PPU.IrqLine = 0;
    PPU.IrqDot = 0;
    PPU.LatchedV = 0;
    PPU.LatchedH = 0;
    PPU.LatchedHHigh = 0;
    PPU.LatchedVHigh = 0;
    PPU.BeamLatched = 0;
    PPU.Mode7A = PPU.Mode7B = PPU.Mode7C = PPU.Mode7D = 0;
    PPU.Mode7OriginX = PPU.Mode7OriginY = 0;
    PPU.Pad1SerialBit = PPU.Pad2SerialBit = PPU.Pad3SerialBit = 0;
    PPU.CgramAddress = 0;
    PPU.FixedRed = PPU.FixedGreen = PPU.FixedBlue = 0;
    PPU.OamAddressReload = 0;
    PPU.WramPortAddress = 0;
    PPU.LayerDisableMask = 0;
    PPU.SpriteSizePair = 0;
    PPU.SpriteTableGap = 0;
    PPU.SpriteTileBase = 0;
    PPU.OamReadHigh = 0;
    PPU.VisibleLines = 224;
    std::memset(PPU.OamBytes, 0, sizeof PPU.OamBytes);

    PPU.VIrqOn = 0;
    PPU.HIrqOn = 0;
    // One more than the length of a line, so the position lies beyond its last cycle.
    PPU.HIrqCycle = static_cast<int16_t>(Settings.LineCycles + 1);
    PPU.MosaicSize = 0;
    std::memset(PPU.LayerMosaic, 0, sizeof PPU.LayerMosaic);
    PPU.Mode7FlipX = PPU.Mode7FlipY = 0;
    PPU.Mode7Outside = 0;
    PPU.Win1Right = PPU.Win2Right = 0;
    PPU.CgramReadHigh = 0;
    PPU.MultiplyStale = 0;
    PPU.MouseSensitivity[0] = PPU.MouseSensitivity[1] = 0;

    IPPU.ActiveHdmaMask = 0;
    IPPU.HdmaBegun = 0;
    IPPU.FrameMaxBrightness = 0;
    IPPU.FramesThisSecond = 0;
    IPPU.RenderedThisSecond = 0;
    IPPU.RenderedLastSecond = 0;
    IPPU.SkippedInRow = 0;

    PPU.Win1Left = PPU.Win2Left = 1;
    // These flags make the clip windows, palette, sprites and direct colours derived from the old
    // state count as out of date.
    PPU.ClipDirty = 1;
    IPPU.PaletteDirty = 1;
    IPPU.SpritesDirty = 1;
    IPPU.DrawThisFrame = 1;
    IPPU.DirectColourStale = 1;

    static constexpr uint32_t tileStateCounts[3] = {TILE_STATES_2BIT, TILE_STATES_4BIT, TILE_STATES_8BIT};
    // A table pointer may be null, and that depth is then skipped.
    for (uint32_t d = 0; d < 3; d++)
        if (IPPU.TileStates[d]) std::memset(IPPU.TileStates[d], 0, tileStateCounts[d]);

    IPPU.OutputWidth = 256;
    IPPU.OutputHeight = 224;
    IPPU.VramReadDirect = 0;
    IPPU.InterlaceFrame = 0;
    IPPU.WideFrame = 0;

    // The identity mapping suits 8-bit output, where a pixel is its palette index. It must come
    // before the next call, which overwrites it with real colours in 16-bit output.
    for (uint32_t i = 0; i < 256; i++) IPPU.PixelColours[i] = static_cast<uint16_t>(i);
    QrxFixColourBrightness();

    for (uint32_t m = 0; m < 2; m++) {
        // The middle of the 256 x 224 picture.
        IPPU.MouseLastX[m] = 128;
        IPPU.MouseLastY[m] = 112;
        IPPU.MouseWords[m] = 0;
    }
    IPPU.RecordedLines = 0;
    IPPU.DrawnLines = 0;
    std::memset(IPPU.PadWords, 0, sizeof IPPU.PadWords);
    IPPU.PadsReadThisFrame = 0;
    IPPU.ScopeWord = 0;

    // Stores the kind before the wanted one and leaves the last step to QrxNextController. Setting
    // 0 has no predecessor by subtraction, so it starts from the Super Scope; setting 3 starts
    // from 2.
    IPPU.ControllerKind =
        Settings.StartControllerKind == 0 ? CONTROLLER_SCOPE : static_cast<uint32_t>(Settings.StartControllerKind - 1);
    QrxNextController();

    std::memset(IPPU.ScreenClips, 0, sizeof IPPU.ScreenClips);

    if (Settings.MouseUsable) {
        QrxProcessMouse(0);
        QrxProcessMouse(1);
    }

    ResetRegisterMemory();
}
