// The tables of the SuperFX engine: the bank table that turns a SuperFX bank
// into a host pointer, the pixel masks and colour plane words of PLOT, the four
// screen-line tables, and the choice of PLOT variant by screen mode and plot
// options. Built by InitFxTables at every reset of a SuperFX cartridge (called
// by QrxResetSuperFX); read by the engine and the ports. Emulation thread only.
#pragma once

#include <cstdint>
#include <string>

// Host pointer of byte 0 of each 64 KB SuperFX bank. ROM banks wrap into the
// image, RAM banks $70-$73 and $F0-$F3 into the 128 KB SuperFX RAM.
extern uint8_t* SfxMemTable[256];

// fxxand[x]: clears pixel x's bit in both bytes of a plane pair (upper 16 bits set).
extern uint32_t fxxand[256];
// fxbitplanes[c][p]: plane word of colour c for plane pair p (planes 0-1, 2-3,
// 4-5, 6-7): byte 0 all ones when the pair's lower plane bit is set, byte 1 when
// its upper one is. A colour's four words lie side by side, so COLOR and GETC
// copy them into the run's working state in one move.
extern uint32_t fxbitplanes[256][4];

// Screen-line tables: entry x * 256 + y is the character holding pixel (x, y),
// or -1 below the screen. They live in a buffer of their own.
enum FxLineTable : uint32_t { kLines128 = 0, kLines160 = 1, kLines192 = 2, kLinesObj = 3 };
const int32_t* FxLineTableData(uint32_t which);
// The table in force for a screen mode and plot options.
uint32_t FxChooseLineTable(uint32_t scmr, uint32_t por);

// The sixteen PLOT variants, numbered bits-per-pixel class * 4 + dither * 2 +
// transparent, the 256-colour variants that test the low nibble from 12.
constexpr uint32_t kPlotVariants = 16;
constexpr uint32_t kPlotTransparent = 1, kPlotDither = 2;
constexpr uint32_t kPlot2bpp = 0, kPlot4bpp = 4, kPlot8bpp = 8, kPlot8bppLow = 12;
// PLOTJmpa[i], i = (SCMR & 3) + 4 * (POR & 15): the variant of that mode.
extern uint8_t PLOTJmpa[64];
inline uint32_t FxPlotIndex(uint32_t scmr, uint32_t por) { return (scmr & 3) | ((por & 15) << 2); }
// The variant's name as the instruction tables call it ("FxOp4C1284bz").
std::string FxPlotVariantName(uint32_t variant);

// Fills every table from the cartridge image (romdata, its size) and the SuperFX RAM.
void InitFxTables(uint8_t* romdata, uint32_t imageSize, uint8_t* ram);
