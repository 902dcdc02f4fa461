// The debugger's views of memory, video and sound, and its two hardware-use
// reports (see debug_views.h). Every read goes through the debugger's peek or
// straight to a buffer, wrapped inside it: looking changes nothing, whatever
// address or count a command line names.
#include "debug_views.h"

#include <cstdio>
#include <string>

#include "apu.h"
#include "cpu.h"
#include "debug.h"
#include "dma.h"
#include "gfx.h"
#include "memmap.h"
#include "ppu.h"
#include "soundux.h"

namespace {

// Turns the emulator's live state into text on standard output for the debugger's commands. The
// small readers that open the code mask their address to the buffer they index, so the views above
// them can pass sums that run past the end. The memory dump and the listing share one rule for
// where to start and store where they stopped in Debug, so a repeated command carries on from
// there. The two reports differ in source: WhatsUsed decodes the registers and picture state as
// they stand now, while WhatsMissing prints flags and values gathered in the missing record.
uint8_t Reg(uint16_t address) { return Memory.RegisterMemory[address & (kRegisterMemorySize - 1)]; }
uint8_t Sound(uint32_t address) { return IAPU.SoundRam[address & 0xFFFF]; }
// Low byte first. Each byte is masked separately in Sound, so a word at $FFFF takes its high byte
// from $0000.
uint16_t SoundWord(uint32_t address) { return static_cast<uint16_t>(Sound(address) | (Sound(address + 1) << 8)); }
// Reads a little-endian word in bank 0 through the peek; the second address is cut to 16 bits, so
// it stays in bank 0 even from $FFFF.
uint16_t Word0(uint16_t address) {
    return static_cast<uint16_t>(QrxDebugPeek(address) | (QrxDebugPeek((address + 1) & 0xFFFF) << 8));
}

// A view's start: the position it keeps in Debug when that is set, else the
// command line's bank and address; an address on the line wins over both.
void StartAt(const char* line, uint8_t keptBank, uint16_t keptAddress, uint8_t& bank, uint32_t& address) {
    // Bank 0 with address 0 counts as no kept position. A dump of bank 0 from $FF60 covers 160
    // bytes and ends at $10000, which is stored as 0, so the next command without an address
    // starts at the caller's position again.
    if (keptBank != 0 || keptAddress != 0) {
        bank = keptBank;
        address = keptAddress;
    }
    uint8_t lineBank = 0;
    uint32_t lineAddress = 0;
    // Parsed into locals, so bank and address change only when the result is 1; with any other
    // result the kept or passed start stands.
    if (GetStartAddress(line, &lineBank, &lineAddress) == 1) {
        bank = lineBank;
        address = lineAddress;
    }
}

// The sound ports and the NMI flag change when read: the dump shows 0 there.
bool ReadChangesIt(uint32_t address) {
    // Callers may pass an address that has run past $FFFF; without the cut, a register reached
    // after the wrap would not match.
    const uint32_t inBank = address & 0xFFFF;
    return (inBank >= PPU_APUIO0 && inBank <= PPU_APUIO3) || inBank == CPU_RDNMI;
}

}  // namespace

void DumpMemory(const char* line, uint8_t bank, uint16_t address) {
    uint32_t at = address;
    StartAt(line, Debug.DumpBank, Debug.DumpAddress, bank, at);
    // Ten rows of 16 bytes. The row address is 32 bits wide, so it can pass $FFFF and carry into
    // the bank when the full address is formed.
    for (int row = 0; row < 10; ++row, at += 16) {
        uint8_t bytes[16];
        for (uint32_t n = 0; n < 16; ++n) {
            // The address is not wrapped at the bank: past $FFFF it reaches the
            // next bank, and the whole is cut to the 24-bit address space.
            const uint32_t full = (static_cast<uint32_t>(bank) << 16) + at + n;
            // The test comes before the peek, so the listed registers are not touched at all.
            bytes[n] = ReadChangesIt(at + n) ? 0 : QrxDebugPeek(full & 0xFFFFFF);
        }
        std::printf("$%02X:%04X", bank, at);
        for (uint8_t b : bytes) std::printf(" %02X", b);
        std::printf("-");
        // Only printable ASCII goes out as it is; control bytes would upset the terminal, so they
        // show as a question mark.
        for (uint8_t b : bytes) std::printf("%c", b >= 0x20 && b <= 0x7E ? b : '?');
        std::printf("\n");
    }
    Debug.DumpBank = bank;
    Debug.DumpAddress = static_cast<uint16_t>(at);
}

void DisassembleListing(const char* line, uint8_t bank, uint16_t address) {
    uint32_t at = address;
    StartAt(line, Debug.DisasmBank, Debug.DisasmAddress, bank, at);
    std::string text;
    for (int row = 0; row < 10; ++row) {
        // The return value is used as the instruction's length, so each row starts where the last
        // one ended. The sum wraps inside the bank: two bytes at $FFFF lead on to $0001.
        at = (at + static_cast<uint32_t>(QrxOPrint(text, bank, static_cast<uint16_t>(at)))) & 0xFFFF;
        std::printf("%s\n", text.c_str());
    }
    Debug.DisasmBank = bank;
    Debug.DisasmAddress = static_cast<uint16_t>(at);
}

void ShowVectors() {
    std::printf("Vectors:\n");
    std::printf("      8 Bit   16 Bit \n");
    struct Pair {
        const char* name;
        uint16_t emulation, native;
    };
    // The first address is the emulation-mode vector, printed under "8 Bit", the second the native
    // one. BRK and IRQ share $FFFE in emulation mode, so those two rows show the same value there.
    const Pair pairs[] = {{"ABT", 0xFFF8, 0xFFE8},
                          {"BRK", 0xFFFE, 0xFFE6},
                          {"COP", 0xFFF4, 0xFFE4},
                          {"IRQ", 0xFFFE, 0xFFEE},
                          {"NMI", 0xFFFA, 0xFFEA}};
    for (const Pair& p : pairs) std::printf("%s $00:%04X|$00:%04X\n", p.name, Word0(p.emulation), Word0(p.native));
    // Reset has a single vector, since the processor starts in emulation mode, so it stays out of
    // the table of pairs.
    std::printf("RES     $00:%04X\n", Word0(0xFFFC));
}

void ShowApuVectors() {
    std::printf("APU vectors:");
    // The 64 bytes stand for $FFC0-$FFFF of the sound CPU's address space. They come from the RAM
    // copy kept beneath the boot ROM, so the view shows these words even while the ROM is switched
    // in. Eight little-endian words go on a line.
    for (uint32_t offset = 0; offset < 64; offset += 2) {
        if (offset % 16 == 0) std::printf("\n%04x ", 0xFFC0 + offset);
        std::printf("%04x ", APU.RamUnderIpl[offset] | (APU.RamUnderIpl[offset + 1] << 8));
    }
    std::printf("\n");
}

void ShowTileMap() {
    // MapBase is counted in words, hence the doubling when the bytes of VideoRam are indexed. The
    // view shows one 32 by 32 screen of the third layer, whatever map size is set.
    const uint32_t base = PPU.Layers[2].MapBase;
    for (uint32_t row = 0; row < 32; ++row) {
        for (uint32_t col = 0; col < 32; ++col) {
            const uint32_t word = (base + row * 32 + col) & 0x7FFF;  // video memory holds 32 K words
            std::printf("%04x,", Memory.VideoRam[2 * word] | (Memory.VideoRam[2 * word + 1] << 8));
        }
        std::printf("\n");
    }
}

void ShowPalette() {
    std::printf("Colours:\n");
    // A colour holds five bits each of red, green and blue, red lowest. The parts are printed
    // unscaled, from 00 to 1f: $001F gives 1f0000 and $7FFF gives 1f1f1f.
    for (uint16_t colour : PPU.Palette)
        std::printf("%02x%02x%02x  ", colour & 0x1F, (colour >> 5) & 0x1F, (colour >> 10) & 0x1F);
    std::printf("\n");
}

void ShowSprites() {
    // Sizes in tiles of 8 pixels, indexed by the top three bits of the register. A value of $60
    // selects entry 3: small 2 and large 4, that is 16 and 32 pixels.
    static const int kSmall[8] = {1, 1, 1, 2, 2, 4, 4, 4};
    static const int kLarge[8] = {2, 4, 8, 4, 8, 8, 8, 8};
    const int select = Reg(PPU_OBSEL) >> 5;
    std::printf("Sprites: Small: %d, Large: %d, OAMAddr: 0x%04x, OBJNameBase: 0x%04x, OBJNameSelect: 0x%04x, "
                "First: %d\nVisible count - ",
                kSmall[select], kLarge[select], PPU.OamAddress, PPU.SpriteTileBase, PPU.SpriteTableGap,
                PPU.PriorityBaseSprite);
    int counts[4] = {};
    // A negative entry ends the list. The masks keep both indexes within 128 sprites and 4
    // priorities whatever the list or sprite record holds.
    for (int32_t entry : GFX.SpriteList) {
        if (entry < 0) break;
        counts[PPU.Sprites[entry & 127].PriorityLevel & 3] += 1;
    }
    for (int p = 0; p < 4; ++p) std::printf("Priority %d: %03d, ", p, counts[p]);
    std::printf("\n");
    for (int s = 0; s < 128; ++s) {
        const SSpriteRegs& sprite = PPU.Sprites[s];
        // A capital letter means the flag is set, a small one that it is clear: V and H for the
        // flips, S for the large size. The digit between them is the priority.
        std::printf("X:%3d Y:%3d %c%c%d%c ", sprite.X, sprite.Y, sprite.FlipY ? 'V' : 'v', sprite.FlipX ? 'H' : 'h',
                    sprite.PriorityLevel, sprite.LargeSize ? 'S' : 's');
        if (s % 4 == 3) std::printf("\n");
    }
}

void ShowApuStatus() {
    // These are the bytes at $F4-$F7 in sound RAM; the out-ports are held apart in OutputPorts,
    // because the two directions share addresses.
    std::printf("APU in-ports: %02X %02X %02X %02X\n", Sound(0xF4), Sound(0xF5), Sound(0xF6), Sound(0xF7));
    std::printf("APU out-ports: %02X %02X %02X %02X\n", APU.OutputPorts[0], APU.OutputPorts[1], APU.OutputPorts[2],
                APU.OutputPorts[3]);
    std::printf("ROM/RAM switch: %s\n", (Sound(0xF1) & 0x80) ? "ROM" : "RAM");
    // A stopped timer prints nothing. The 4-bit counters lie at $FD-$FF, so timer 2 reads $FF.
    for (int t = 0; t < 3; ++t)
        if (APU.TimerRunning[t])
            std::printf("Timer%d enabled, Value: 0x%03X, 4-bit: 0x%02X, Target: 0x%03X\n", t, APU.TimerCount[t],
                        Sound(0xFDu + t), APU.TimerPeriod[t]);
}

void DumpApuRam(const char* line) {
    // Both numbers are hexadecimal. The offset of 2 steps over the command's two letters, so the
    // line must hold at least those.
    unsigned start = 0, count = 16;
    // With only a start given, the first scan stops short of 2; the defaults are then restored and
    // the start is scanned alone. With neither, the dump shows 16 bytes from 0.
    if (std::sscanf(line + 2, "%x,%x", &start, &count) != 2) {
        count = 16;
        if (std::sscanf(line + 2, "%x", &start) != 1) start = 0;
    }
    // Sound RAM has 64 KB: addresses wrap there, and no dump shows more.
    if (count > 0x10000) count = 0x10000;
    std::printf("APU RAM dump:\n");
    // Rows are whole, so the count is rounded up: 14 hex, which is 20 bytes, prints two rows. A
    // count of 0 prints the heading alone.
    for (unsigned shown = 0; shown < count; shown += 16) {
        const uint32_t at = (start + shown) & 0xFFFF;
        std::printf("%04X ", at);
        for (uint32_t n = 0; n < 16; ++n) std::printf("%02X ", Sound(at + n));
        std::printf("\n");
    }
}

void ShowSampleDirectory() {
    // DSP register $5D holds the directory's page. Each entry has four bytes, the sample's start
    // address and then its loop address. With page $FF, entry 64 would lie at $10000; SoundWord
    // wraps it to $0000.
    const uint32_t page = APU.DspRegisters[0x5D];
    std::printf("SPC700 sample addresses at 0x%04x:\n", page * 256);
    for (uint32_t entry = 0; entry < 256; ++entry) {
        const uint32_t at = page * 256 + 4 * entry;
        std::printf("%04X %04X;", SoundWord(at), SoundWord(at + 2));
        if (entry % 8 == 7) std::printf("\n");
    }
}

// ---- hardware-use reports -------------------------------------------------------------

namespace {

// Indexed by the two-bit fields of CGWSEL in WhatsUsed, so the order follows the register's
// encoding.
const char* const kScreenAreas[4] = {"always on", "inside", "outside", "always off"};
// The position is the layer's bit number in the screen and colour-math registers; reordering the
// names would mislabel them.
const char* const kLayerNames[6] = {"BG0,", "BG1,", "BG2,", "BG3,", "OBJ,", "BACK,"};

// Values above 3 get a placeholder instead of an index past the table.
const char* WindowLogic(uint8_t logic) {
    static const char* const kNames[4] = {"OR", "AND", "XOR", "XNOR"};
    return logic < 4 ? kNames[logic] : "???";
}

// Only the lowest count bits are looked at, and count must not exceed the six names. This lets a
// caller pass a register whose upper bits mean something else.
void PrintLayers(uint8_t bits, int count) {
    for (int l = 0; l < count; ++l)
        if (bits & (1 << l)) std::printf("%s", kLayerNames[l]);
}

void PrintDmaLine(int c) {
    // The values are those the record holds now, not a copy from the start of the transfer.
    // QrxDoDMA moves MemOffset on for a stepping source and sets Length to 0 when it finishes.
    const SDMA& d = DMA[c];
    std::printf("DMA %d %d 0x%02X%04X->0x21%02X Num: %d %s\n", c, d.XferMode, d.MemBank, d.MemOffset, d.PortReg,
                d.Length, d.MemFixed ? "fixed" : (d.MemDown ? "dec" : "inc"));
}

// A 13-bit signed value as the Mode 7 centre registers hold it.
int Signed13(int16_t value) { return (value & 0x1000) ? (value | ~0x1FFF) : (value & 0x1FFF); }

}  // namespace

void WhatsUsed() {
    std::printf("V-line: %ld, H-Pos: %ld\n", static_cast<long>(CPU.ScanLine), static_cast<long>(CPU.LineClock));
    std::printf("Screen mode: %d, ", PPU.VideoMode);
    if (PPU.VideoMode <= 1 && (Reg(PPU_BGMODE) & 8)) std::printf("(BG#2 Priority)");
    std::printf("Brightness: %d", PPU.MasterBrightness);
    if (Reg(PPU_INIDISP) & 0x80) std::printf(" (screen blanked)");
    std::printf("\n");
    const uint8_t setIni = Reg(PPU_SETINI);
    if (setIni & 0x01) std::printf("Interlace, ");
    if (setIni & 0x04) std::printf("240 line visible, ");
    if (setIni & 0x08) std::printf("Pseudo 512 pixels horizontal resolution, ");
    if (setIni & 0x40) std::printf("Mode 7 priority per pixel, ");
    std::printf("\n");
    // The two lowest bits flip the picture and the top two choose what appears outside the map, so
    // $C0 prints repeat 3 and no flipping.
    const uint8_t m7sel = Reg(PPU_M7SEL);
    if (PPU.VideoMode == 7 && (m7sel & 3)) std::printf("Mode 7 flipping, ");
    if (PPU.VideoMode == 7) std::printf("Mode 7 screen repeat: %d,", m7sel >> 6);
    if (Reg(PPU_CGWSEL) & 1) std::printf("32K colour mode, ");
    // The matrix entries are fixed-point with eight fraction bits: $0180 prints as 1.500. The
    // centre goes through Signed13, where $1FFF becomes -1 and $0FFF stays 4095.
    if (PPU.VideoMode == 7) {
        // Local copies: the report never changes the picture unit's state.
        std::printf("\nMatrix A: %.3f, B: %.3f, C: %.3f, D: %.3f, Centre X: %d Y:%d\n", PPU.Mode7A / 256.0,
                    PPU.Mode7B / 256.0, PPU.Mode7C / 256.0, PPU.Mode7D / 256.0, Signed13(PPU.Mode7OriginX),
                    Signed13(PPU.Mode7OriginY));
    }
    const uint8_t mosaic = Reg(PPU_MOSAIC);
    // The high half of the register is the block size, the low half selects layers. Both must be
    // non-zero: $30 names no layer and prints nothing, $31 reports BG0.
    if ((mosaic & 0xF0) && (mosaic & 0x0F)) {
        std::printf("\nMosaic effect(%d) on ", PPU.MosaicSize);
        for (int b = 0; b < 4; ++b)
            if (mosaic & (1 << b)) std::printf("BG%d,", b);
        std::printf(",");
    }
    if (PPU.BeamLatched) std::printf("V and H beam pos latched, ");
    const uint8_t nmitimen = Reg(CPU_NMITIMEN);
    if (nmitimen & 0x20) std::printf("V-IRQ enabled at %d\n", PPU.IrqLine);
    if (nmitimen & 0x10) std::printf("H-IRQ enabled at %d\n", PPU.IrqDot);
    if (nmitimen & 0x80) std::printf("V-blank NMI enabled\n");
    for (int c = 0; c < 8; ++c) {
        // QrxStartHDMA records this mask at the start of a frame, and only while H-DMA is not
        // turned off in the settings.
        if (!(missing.HdmaChannelsThisFrame & (1 << c))) continue;
        const SDMA& d = DMA[c];
        // "repeat" stands for OnceOnly set: QrxDoHDMA then sends data on the entry's first line
        // and merely counts down the others.
        std::printf("H-DMA %d [%d] 0x%02X%04X->0x21%02X %s %s 0x%02X%04X %s addressing\n", c, d.XferMode, d.MemBank,
                    d.MemOffset, d.PortReg, d.MemDown ? "dec" : "inc", d.OnceOnly ? "repeat" : "continue", d.DataBank,
                    d.DataOffset, d.UsePointers ? "indirect" : "absolute");
    }
    for (int c = 0; c < 8; ++c)
        if (missing.DmaChannelsThisFrame & (1 << c)) PrintDmaLine(c);
    std::printf("VRAM write address: 0x%04x(%s), Full Graphic: %d, Address inc: %d\n", PPU.VramAddress,
                PPU.VramIncrementOnHigh ? "Byte" : "Word", PPU.VramRemapCount, PPU.VramStep);
    for (int b = 0; b < 4; ++b) {
        const SLayerRegs& l = PPU.Layers[b];
        // Bit 0 of MapSize doubles the width and bit 1 the height, so 2 means 32 by 64 tiles. TS
        // is the tile size in pixels.
        std::printf("BG%d: VOffset:%d, HOffset:%d, W:%d, H:%d, TS:%d, BA:0x%04x, TA:0x%04X\n", b, l.ScrollY, l.ScrollX,
                    (l.MapSize & 1) ? 64 : 32, (l.MapSize & 2) ? 64 : 32, 8 * l.BigTiles + 8, l.MapBase, l.TileBase);
    }
    const uint8_t cgwsel = Reg(PPU_CGWSEL), cgadsub = Reg(PPU_CGADSUB);
    // Bits 7-6 govern the main screen and bits 5-4 the sub-screen, relative to the colour window.
    // $90 gives "outside" for the main screen and "inside" for the sub-screen.
    std::printf("Main screen (%s): ", kScreenAreas[(cgwsel >> 6) & 3]);
    PrintLayers(Reg(PPU_TM), 5);
    std::printf("\nSub-screen (%s): ", kScreenAreas[(cgwsel >> 4) & 3]);
    PrintLayers(Reg(PPU_TS), 5);
    std::printf("\n");
    // The low six bits select the layers that take part in colour math; with none selected the
    // line is left out.
    if (cgadsub & 0x3F) {
        const bool subtract = cgadsub & 0x80, subScreen = cgwsel & 0x02;
        std::printf("%s", subtract ? (subScreen ? "Subscreen subtract" : "Fixed colour subtract")
                                   : (subScreen ? "Subscreen addition" : "Fixed colour addition"));
        std::printf("%s", (cgadsub & 0x40) ? "(half):" : ":");
        // Stopping at six keeps the subtract and half bits from being taken for layers. With $A1
        // here and bit 1 set in CGWSEL, the line reads "Subscreen subtract:BG0,BACK,".
        PrintLayers(cgadsub, 6);
        std::printf("\n");
    }
    static const char* const kWindowLayers[6] = {"BG0", "BG1", "BG2", "BG3", "OBJ", "COL"};
    std::printf("\nWindow 1 (%d, %d, %02x, %02x): ", PPU.Win1Left, PPU.Win1Right, Reg(PPU_TMW), Reg(PPU_TSW));
    for (int l = 0; l < 6; ++l)
        if (PPU.Win1On[l])
            std::printf(l < 5 ? "%s(%s-%s)," : "%s(%s-%s)", kWindowLayers[l], PPU.Win1Inner[l] ? "I" : "O",
                        WindowLogic(PPU.WinLogic[l]));
    std::printf("\nWindow 2 (%d, %d): ", PPU.Win2Left, PPU.Win2Right);
    for (int l = 0; l < 6; ++l)
        if (PPU.Win2On[l]) std::printf(l < 5 ? "%s(%s)," : "%s(%s)", kWindowLayers[l], PPU.Win2Inner[l] ? "I" : "O");
    std::printf("\nFixed colour: %02x%02x%02x\n", PPU.FixedRed, PPU.FixedGreen, PPU.FixedBlue);
}

void WhatsMissing() {
    // Every item below depends on what was recorded in this structure, so a feature can be listed
    // even if the current registers no longer use it.
    const SMissing& m = missing;
    std::printf("Processor: ");
    if (m.UsedEmulationMode) std::printf("emulation mode, ");
    if (m.UsedDecimalMode) std::printf("decimal mode,");
    if (m.UsedBlockMoveShortIndex) std::printf("MVP/MVN with 8bit index registers and XH or YH > 0,");
    if (m.UsedBlockMoveShortAcc) std::printf("MVP/MVN with 8bit accumulator > 255");
    std::printf("\nScreen modes used:");
    for (int mode = 0; mode < 8; ++mode)
        if (m.UsedModes[mode]) std::printf(" %d,", mode);
    std::printf("\n");
    if (m.UsedInterlace) std::printf("Interlace, ");
    if (m.UsedPseudoHiRes) std::printf("Pseudo 512 pixels horizontal resolution, ");
    if (m.UsedTallScreen) std::printf("240 lines visible,");
    if (m.UsedSpriteInterlace) std::printf("double-hight sprites,");
    std::printf("\n");
    if (m.UsedMode7Matrix) std::printf("Mode 7 rotation/scaling, ");
    if (m.UsedMode7Read) std::printf("Mode 7 read matrix registers, ");
    if (m.UsedMode7Flip) std::printf("Mode 7 flipping, ");
    if (m.UsedExtBg) std::printf("Mode 7 priority per pixel, ");
    if (m.UsedDirectColour) std::printf("Direct 32000 colour mode");
    std::printf("\n");
    if (m.UsedMosaic) std::printf("Mosaic effect, ");
    if (m.UsedSubScreen) std::printf("Subscreen enabled, ");
    if (m.UsedSubAdd) std::printf("Subscreen colour add, ");
    if (m.UsedSubSubtract) std::printf("Subscreen colour subtract, ");
    if (m.UsedFixedAdd) std::printf("Fixed colour add, ");
    if (m.UsedFixedSubtract) std::printf("Fixed colour subtract");
    std::printf("\n");
    static const char* const kWindowTargets[6] = {"Background 0, ", "Background 1, ", "Background 2, ",
                                                  "Background 3, ", "Objects, ",      "Colour window, "};
    std::printf("Window 1 enabled on:");
    for (int l = 0; l < 6; ++l)
        if (m.UsedWindow1[l]) std::printf("%s", kWindowTargets[l]);
    std::printf("\nWindow 2 enabled on:");
    for (int l = 0; l < 6; ++l)
        if (m.UsedWindow2[l]) std::printf("%s", kWindowTargets[l]);
    std::printf("\n");
    if (m.UsedScrollRead) std::printf("BG offset read, ");
    if (m.UsedOamAddressRead) std::printf("OAM address read,");
    if (m.UsedOamRotation) std::printf("Sprite priority rotation, ");
    if (m.UsedFastRom) std::printf("Fast 3.58MHz ROM access enabled, ");
    if (m.UsedMultiplyRead) std::printf("Matrix multiply 16bit by 8bit used");
    std::printf("\n");
    // The line and the position have a meaning only together with their flags, so they are printed
    // under them.
    if (m.UsedVIrq) std::printf("V-position IRQ used at line %d, ", m.VIrqLineUsed);
    if (m.UsedHIrq) std::printf("H-position IRQ used at position %d, ", m.HIrqDotUsed);
    std::printf("\n");
    if (m.UsedCounterLatch) std::printf("H and V-Pos latched, ");
    if (m.UsedHCounterRead) std::printf("H-Pos read, ");
    if (m.UsedVCounterRead) std::printf("V-Pos read");
    std::printf("\n");
    if (m.UsedOamRead) std::printf("OAM read, ");
    if (m.UsedVramRead) std::printf("VRAM read, ");
    if (m.UsedCgramRead) std::printf("CG-RAM read, ");
    if (m.UsedWramRead) std::printf("WRAM read, ");
    if (m.UsedDmaRead) std::printf("DMA read,");
    // Zero doubles as "nothing recorded" for these two codes.
    if (m.VramStepCode) std::printf("VRAM inc: %d,", m.VramStepCode);
    if (m.VramRemapCode) std::printf("VRAM full graphic inc: %d,", m.VramRemapCode);
    std::printf("\n");
    for (int c = 0; c < 8; ++c) {
        const SMissingHdma& h = m.HdmaUse[c];
        // Channels never marked as seen are skipped, since their other fields describe no
        // transfer. The address and port come from the recorded use, not from the live DMA record.
        if (!h.ChannelSeen) continue;
        std::printf("HDMA %d, 0x%02X%04X->0x21%02X %s ", c, h.ChannelBank, h.ChannelAddress, h.ChannelPort,
                    h.ChannelIndirect ? "indirect" : "absolute");
        if (h.TableAddressWritten) std::printf("Forced address write, ");
        if (h.TableAddressRead) std::printf("Current address read, ");
        if (h.LineCountWritten) std::printf("Line count write, ");
        if (h.LineCountRead) std::printf("Line count read");
        std::printf("\n");
    }
    // The mask is the recorded one, but PrintDmaLine takes its details from the channel's present
    // record.
    for (int c = 0; c < 8; ++c)
        if (m.DmaChannelsUsed & (1 << c)) PrintDmaLine(c);
    // An address of 0 means there is nothing to report for that row. Each text is used as the
    // printf format, so a new row needs exactly one conversion that fits the address.
    const struct {
        uint16_t address;
        const char* text;
    } unknown[] = {{m.UnknownPpuRead, "Read from unknown PPU register: $%04X\n"},
                   {m.UnknownPpuWrite, "Write to unknown PPU register: $%04X\n"},
                   {m.UnknownCpuRead, "Read from unknown CPU register: $%04X\n"},
                   {m.UnknownCpuWrite, "Write to unknown CPU register: $%04X\n"},
                   {m.UnknownDspRead, "Read from unknown DSP register: $%04X\n"},
                   {m.UnknownDspWrite, "Write to unknown DSP register: $%04X\n"}};
    for (const auto& u : unknown)
        if (u.address) std::printf(u.text, u.address);
}
