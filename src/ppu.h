// ppu.h - the picture unit's register state and the CPU-side register ports.
//
// Owns the records PPU (register state as the ports decode it), IPPU (derived
// picture state, tile-cache validity and the controller words) and missing
// (features a game has used), the brightness table, and the port handlers:
// QrxSetPPU/QrxGetPPU for $2000-$3FFF, QrxSetCPU/QrxGetCPU for $4000-$5FFF,
// the picture reset and brightness, and the controllers.
// Called by the memory access layer, DMA, the scan-line events, the console
// reset and the saved-state code, all on the emulation thread.
#ifndef QRX_PPU_H
#define QRX_PPU_H

#include <array>
#include <cstdint>

// The renderer's window span record; the picture unit holds two for it.
#include "clip.h"

// Controller sets (IPPU.ControllerKind).
enum : uint32_t {
    CONTROLLER_MULTITAP = 0,  // multitap on port 2: pads 1 and 2-5
    CONTROLLER_JOYPADS = 1,   // two joypads
    CONTROLLER_MOUSE_1 = 2,   // mouse on port 1
    CONTROLLER_MOUSE_2 = 3,   // mouse on port 2
    CONTROLLER_SCOPE = 4,     // Super Scope on port 2
};

// Picture ports, $2100-$2183 of a system bank: the registers the write and read
// switches of QrxSetPPU / QrxGetPPU decode.
enum : uint16_t {
    PPU_INIDISP = 0x2100,
    PPU_OBSEL = 0x2101,
    PPU_OAMADDL = 0x2102,
    PPU_OAMADDH = 0x2103,
    PPU_OAMDATA = 0x2104,
    PPU_BGMODE = 0x2105,
    PPU_MOSAIC = 0x2106,
    PPU_BG1SC = 0x2107,
    PPU_BG2SC = 0x2108,
    PPU_BG3SC = 0x2109,
    PPU_BG4SC = 0x210A,
    PPU_BG12NBA = 0x210B,
    PPU_BG34NBA = 0x210C,
    PPU_BG1HOFS = 0x210D,
    PPU_BG1VOFS = 0x210E,
    PPU_BG2HOFS = 0x210F,
    PPU_BG2VOFS = 0x2110,
    PPU_BG3HOFS = 0x2111,
    PPU_BG3VOFS = 0x2112,
    PPU_BG4HOFS = 0x2113,
    PPU_BG4VOFS = 0x2114,
    PPU_VMAIN = 0x2115,
    PPU_VMADDL = 0x2116,
    PPU_VMADDH = 0x2117,
    PPU_VMDATAL = 0x2118,
    PPU_VMDATAH = 0x2119,
    PPU_M7SEL = 0x211A,
    PPU_M7A = 0x211B,
    PPU_M7B = 0x211C,
    PPU_M7C = 0x211D,
    PPU_M7D = 0x211E,
    PPU_M7X = 0x211F,
    PPU_M7Y = 0x2120,
    PPU_CGADD = 0x2121,
    PPU_CGDATA = 0x2122,
    PPU_W12SEL = 0x2123,
    PPU_W34SEL = 0x2124,
    PPU_WOBJSEL = 0x2125,
    PPU_WH0 = 0x2126,
    PPU_WH1 = 0x2127,
    PPU_WH2 = 0x2128,
    PPU_WH3 = 0x2129,
    PPU_WBGLOG = 0x212A,
    PPU_WOBJLOG = 0x212B,
    PPU_TM = 0x212C,
    PPU_TS = 0x212D,
    PPU_TMW = 0x212E,
    PPU_TSW = 0x212F,
    PPU_CGWSEL = 0x2130,
    PPU_CGADSUB = 0x2131,
    PPU_COLDATA = 0x2132,
    PPU_SETINI = 0x2133,
    // Read-only results and counters.
    PPU_MPYL = 0x2134,
    PPU_MPYM = 0x2135,
    PPU_MPYH = 0x2136,
    PPU_SLHV = 0x2137,
    PPU_RDOAM = 0x2138,
    PPU_RDVRAML = 0x2139,
    PPU_RDVRAMH = 0x213A,
    PPU_RDCGRAM = 0x213B,
    PPU_OPHCT = 0x213C,
    PPU_OPVCT = 0x213D,
    PPU_STAT77 = 0x213E,
    PPU_STAT78 = 0x213F,
    // The sound CPU's four ports, mirrored up to $217F.
    PPU_APUIO0 = 0x2140,
    PPU_APUIO1 = 0x2141,
    PPU_APUIO2 = 0x2142,
    PPU_APUIO3 = 0x2143,
    PPU_APUIO_LAST_MIRROR = 0x217F,
    // The work-RAM port and its 17-bit address.
    PPU_WMDATA = 0x2180,
    PPU_WMADDL = 0x2181,
    PPU_WMADDM = 0x2182,
    PPU_WMADDH = 0x2183,
    // Unused addresses with a fixed read (1, $20 and 0), the last of them $2190.
    PPU_READS_ONE = 0x2190,
    PPU_READS_20 = 0x21C2,
    PPU_READS_00 = 0x21C3,
    // Above the picture ports: the coprocessors' ports, answered by their units.
    SA1_PORTS_FIRST = 0x2200,
    SA1_PORTS_LAST = 0x23FE,
    SRTC_READ_PORT = 0x2800,
    SRTC_WRITE_PORT = 0x2801,
    SFX_PORTS_FIRST = 0x3000,
    SFX_SFR_LOW = 0x3030,
    SFX_SFR_HIGH = 0x3031,
    SFX_REGS_LAST = 0x303F,
    SFX_PORTS_LAST = 0x32FF,
};

// CPU ports, $4000-$5FFF of a system bank: the registers QrxSetCPU / QrxGetCPU decode.
enum : uint16_t {
    // $4000-$41FF sit on the slow bus; $4000/$4001 read $40.
    CPU_SLOW_FIRST = 0x4000,
    CPU_SLOW_SECOND = 0x4001,
    CPU_SLOW_LAST = 0x41FF,
    CPU_JOYSER0 = 0x4016,
    CPU_JOYSER1 = 0x4017,
    CPU_NMITIMEN = 0x4200,
    CPU_WRIO = 0x4201,
    CPU_WRMPYA = 0x4202,
    CPU_WRMPYB = 0x4203,
    CPU_WRDIVL = 0x4204,
    CPU_WRDIVH = 0x4205,
    CPU_WRDIVB = 0x4206,
    CPU_HTIMEL = 0x4207,
    CPU_HTIMEH = 0x4208,
    CPU_VTIMEL = 0x4209,
    CPU_VTIMEH = 0x420A,
    CPU_MDMAEN = 0x420B,
    CPU_HDMAEN = 0x420C,
    CPU_MEMSEL = 0x420D,
    CPU_UNUSED_420E = 0x420E,
    CPU_UNUSED_420F = 0x420F,
    CPU_RDNMI = 0x4210,
    CPU_TIMEUP = 0x4211,
    CPU_HVBJOY = 0x4212,
    CPU_RDIO = 0x4213,
    CPU_RDDIVL = 0x4214,
    CPU_RDDIVH = 0x4215,
    CPU_RDMPYL = 0x4216,
    CPU_RDMPYH = 0x4217,
    CPU_JOY1L = 0x4218,
    CPU_JOY1H = 0x4219,
    CPU_JOY2L = 0x421A,
    CPU_JOY2H = 0x421B,
    CPU_JOY3L = 0x421C,
    CPU_JOY3H = 0x421D,
    CPU_JOY4L = 0x421E,
    CPU_JOY4H = 0x421F,
    CPU_SYSTEM_LAST = 0x42FF,
    // The eight DMA channels' registers: channel c's register r at CPU_DMA + c * 16 + r
    // (see QrxDmaPort and the DMA_* offsets in dma.h).
    CPU_DMA = 0x4300,
    CPU_DMA_LAST = 0x437F,
    // The S-DD1's bank registers: CPU_SDD1_BANK_C0 + w points window w (banks $C0 + 16w to $CF + 16w).
    CPU_SDD1_FIRST = 0x4800,
    CPU_SDD1_BANKS = 0x4804,
    CPU_SDD1_LAST = 0x4807,
    CPU_SDD1_BANK_C0 = 0x4804,
    CPU_SDD1_BANK_D0 = 0x4805,
    CPU_SDD1_BANK_E0 = 0x4806,
    CPU_SDD1_BANK_F0 = 0x4807,
};

// Size of the OAM image: 512 bytes of low table, then 32 bytes of high table.
constexpr uint32_t OAM_BYTES = 544;

// One background layer's registers.
struct SLayerRegs {
    uint16_t MapBase;  // VRAM word address of the tile map
    uint16_t ScrollY;
    uint16_t ScrollX;
    uint8_t BigTiles;   // 16x16 tiles
    uint16_t TileBase;  // VRAM word address of the tile data
    uint16_t MapSize;   // 0-3
};

// One sprite, decoded from the OAM bytes as they are written.
struct SSpriteRegs {
    int16_t X;  // -256..255
    uint16_t Y;
    uint16_t Tile;  // 0-511
    uint8_t FlipY;
    uint8_t FlipX;
    uint8_t PriorityLevel;
    uint8_t PaletteNumber;
    uint8_t LargeSize;  // non-zero = large
};

struct SPPU {
    uint8_t VideoMode;
    uint8_t Mode1Bg3High;
    uint8_t MasterBrightness;
    uint8_t VramIncrementOnHigh;
    uint8_t VramStep;
    uint16_t VramAddress;
    uint16_t VramRemapMask;
    uint16_t VramRemapCount;
    uint16_t VramRemapShift;
    SLayerRegs Layers[4];
    uint8_t CgramWriteHigh;
    uint16_t Palette[256];
    uint8_t PriorityBaseSprite;
    SSpriteRegs Sprites[128];
    uint8_t OamRotation;
    uint16_t OamAddress;
    uint8_t OamWriteState;
    uint16_t OamSpareWord;
    uint16_t IrqLine;
    uint16_t IrqDot;
    uint16_t LatchedV;
    uint16_t LatchedH;
    uint8_t LatchedHHigh;
    uint8_t LatchedVHigh;
    uint8_t BeamLatched;
    int16_t Mode7A;
    int16_t Mode7B;
    int16_t Mode7C;
    int16_t Mode7D;
    int16_t Mode7OriginX;
    int16_t Mode7OriginY;
    uint8_t Pad1SerialBit;
    uint8_t Pad2SerialBit;
    uint8_t CgramAddress;
    uint8_t FixedRed;
    uint8_t FixedGreen;
    uint8_t FixedBlue;
    uint16_t OamAddressReload;
    uint16_t VisibleLines;
    uint32_t WramPortAddress;
    uint8_t LayerDisableMask;
    uint8_t ScreenBlanked;
    uint8_t SpriteSizePair;
    uint16_t SpriteTileBase;
    uint8_t OamReadHigh;
    uint8_t OamBytes[OAM_BYTES];
    uint8_t VIrqOn;
    uint8_t HIrqOn;
    int16_t HIrqCycle;
    uint8_t MosaicSize;
    uint8_t LayerMosaic[4];
    uint8_t Mode7FlipX;
    uint8_t Mode7FlipY;
    uint8_t Mode7Outside;
    uint8_t Win1Left;
    uint8_t Win1Right;
    uint8_t Win2Left;
    uint8_t Win2Right;
    uint8_t WinLogic[6];  // areas: 0-3 layers, 4 sprites, 5 colour window
    uint8_t Win1On[6];
    uint8_t Win2On[6];
    uint8_t Win1Inner[6];
    uint8_t Win2Inner[6];
    uint8_t ClipDirty;
    uint8_t CgramReadHigh;
    uint16_t SpriteTableGap;
    uint8_t MultiplyStale;
    uint8_t Pad3SerialBit;
    uint8_t MouseSensitivity[2];
};

struct SIPPU {
    uint8_t PaletteDirty;
    uint8_t ActiveHdmaMask;
    uint8_t HdmaBegun;
    uint8_t FrameMaxBrightness;
    uint8_t SpritesDirty;
    uint8_t DrawThisFrame;
    uint8_t DirectColourStale;
    uint8_t ColoursStale;  // 16-bit output: PixelColours wait for a re-shade at the brightness in force
    uint32_t FramesThisSecond;
    uint32_t RenderedThisSecond;
    uint32_t RenderedLastSecond;
    uint32_t SkippedInRow;
    uint8_t* ConvertedTiles[3];  // 2, 4, 8 bits a pixel
    uint8_t* TileStates[3];      // 4096, 2048, 1024 entries
    uint8_t VramReadDirect;
    uint8_t InterlaceFrame;
    uint8_t WideFrame;
    uint32_t OutputHeight;
    uint32_t OutputWidth;
    uint32_t ShadedRed[256];
    uint32_t ShadedGreen[256];
    uint32_t ShadedBlue[256];
    const uint8_t* BrightnessRow;
    uint16_t PixelColours[256];
    uint32_t DrawnLines;
    uint32_t RecordedLines;
    uint32_t ControllerKind;
    uint8_t PadsReadThisFrame;  // QrxUpdateJoypads ran since the frame began
    uint32_t PadWords[5];
    uint32_t ScopeWord;
    uint32_t MouseWords[2];
    int32_t MouseLastX[2];
    int32_t MouseLastY[2];
    SClipData ScreenClips[2];  // main screen, sub screen
};

// Entry counts of the three tile-state arrays (64 KB of VRAM / 16, 32, 64).
constexpr uint32_t TILE_STATES_2BIT = 4096;
constexpr uint32_t TILE_STATES_4BIT = 2048;
constexpr uint32_t TILE_STATES_8BIT = 1024;

struct SMissingHdma {
    uint8_t ChannelSeen;
    uint8_t ChannelPort;
    uint8_t ChannelBank;
    uint16_t ChannelAddress;
    uint8_t ChannelIndirect;
    uint8_t TableAddressWritten;
    uint8_t TableAddressRead;
    uint8_t LineCountWritten;
    uint8_t LineCountRead;
};

struct SMissing {
    uint8_t UsedEmulationMode;
    uint8_t UsedDecimalMode;
    uint8_t UsedBlockMoveShortIndex;
    uint8_t UsedBlockMoveShortAcc;
    uint8_t UsedInterlace;
    uint8_t UsedTallScreen;
    uint8_t UsedPseudoHiRes;
    SMissingHdma HdmaUse[8];
    uint8_t UsedModes[8];
    uint8_t UsedMode7Matrix;
    uint8_t UsedMode7Flip;
    uint8_t UsedExtBg;
    uint8_t UsedDirectColour;
    uint8_t UsedMultiplyRead;
    uint8_t UsedOamRead;
    uint8_t UsedVramRead;
    uint8_t UsedCgramRead;
    uint8_t UsedWramRead;
    uint8_t UsedDmaRead;
    uint8_t VramStepCode;
    uint8_t VramRemapCode;
    uint8_t UsedVIrq;
    uint8_t UsedHIrq;
    uint16_t VIrqLineUsed;
    uint16_t HIrqDotUsed;
    uint8_t UsedCounterLatch;
    uint8_t UsedHCounterRead;
    uint8_t UsedVCounterRead;
    uint8_t UsedFastRom;
    uint8_t UsedWindow1[6];
    uint8_t UsedWindow2[6];
    uint8_t UsedOamRotation;
    uint8_t UsedSubScreen;
    uint8_t UsedSubAdd;
    uint8_t UsedSubSubtract;
    uint8_t UsedFixedAdd;
    uint8_t UsedFixedSubtract;
    uint8_t UsedMosaic;
    uint8_t UsedSpriteInterlace;
    uint8_t DmaChannelsUsed;
    uint8_t DmaChannelsThisFrame;
    uint8_t UsedOamAddressRead;
    uint8_t UsedScrollRead;
    uint8_t UsedMode7Read;
    uint8_t HdmaChannelsUsed;
    uint8_t HdmaChannelsThisFrame;
    uint16_t UnknownPpuRead;
    uint16_t UnknownPpuWrite;
    uint16_t UnknownCpuRead;
    uint16_t UnknownCpuWrite;
    uint16_t UnknownDspRead;
    uint16_t UnknownDspWrite;
};

extern SPPU PPU;
extern SIPPU IPPU;
extern SMissing missing;

// Constant tables (data.cpp).
// mul_brightness[b][c] = c * b / 15 rounded to nearest, halves up.
extern const std::array<std::array<uint8_t, 32>, 16> mul_brightness;
// VRAM address remapping by $2115 bits 2-3: words a row and shift.
extern const std::array<uint16_t, 4> IncCount;
extern const std::array<uint16_t, 4> Shift;
// High byte of a sprite's X by its first high-table bit.
extern const std::array<uint16_t, 2> SignExtend;

// Picture register ports ($2000-$3FFF within a system bank).
void QrxSetPPU(uint8_t byte, uint16_t address);
uint8_t QrxGetPPU(uint16_t address);

// CPU register ports ($4000-$5FFF within a system bank).
void QrxSetCPU(uint8_t byte, uint16_t address);
uint8_t QrxGetCPU(uint16_t address);

// The status and timer registers $4200-$421F are read through a table of readers,
// one per register, which QrxGetCPU uses as well. A reader gets the register's
// address and the master-clock cycle of the read. It neither advances the clock nor
// moves the program counter nor raises anything: the most it does to the processor
// is set the idle-loop mark and drop the timers' IRQ request. So the interpreter
// reads these registers without storing and reloading its working state.
using QrxCpuPortReader = uint8_t (*)(uint16_t address, int32_t lineClock);
extern const std::array<QrxCpuPortReader, 32> QrxSystemPortReaders;
constexpr bool QrxIsSystemPort(uint16_t address) { return (address & 0xFFE0) == CPU_NMITIMEN; }
inline uint8_t QrxReadSystemPort(uint16_t address, int32_t lineClock) {
    return QrxSystemPortReaders[address & 0x1F](address, lineClock);
}

// One byte of the $2118 (odd 0) / $2119 (odd 1) VRAM data port: stores it at
// the (remapped) word address, marks the tiles it touches stale and steps the
// address after the byte $2115 names. DMA calls it to skip the port dispatch.
void QrxWriteVramData(uint8_t byte, uint32_t odd);

// Picture-unit reset (power-on values, first controller set, register memory).
void QrxResetPPU();
// Applies MasterBrightness: picks the brightness row, and for 16-bit output
// rebuilds the shaded components and output colours of all 256 entries.
void QrxFixColourBrightness();
// The re-shade that a brightness write left waiting (ColoursStale), if any: the
// renderer calls it before it draws, so that a run of brightness writes between
// two drawings costs one re-shade.
inline void QrxSettleColourBrightness() {
    if (IPPU.ColoursStale) QrxFixColourBrightness();
}

// Controllers.
void QrxUpdateJoypads();          // once a frame, from the line events; sets PadsReadThisFrame
void QrxProcessMouse(int which);  // host mouse 0 or 1
void ProcessSuperScope();
void QrxNextController();  // next controller set the cartridge allows

// Remapped VRAM word address for the $2115 remap mode in force (count non-zero).
inline uint16_t QrxRemapVramAddress(uint16_t w) {
    const uint16_t mask = PPU.VramRemapMask;
    const uint16_t shift = PPU.VramRemapShift & 15;
    const uint16_t count = PPU.VramRemapCount;
    return static_cast<uint16_t>((w & ~mask) + ((w & mask) >> shift) + ((w & (count - 1)) << 3));
}

#endif  // QRX_PPU_H
