// The C4 coprocessor's port: reads and writes of its window (the first 8 KB
// of its RAM, C4Area of the cartridge memory, at $6000-$7FFF of its banks)
// and the command register $7F4F, whose write runs a C4 command to completion
// before the write returns. The command bodies live in engines/c4*.cpp.
// Everything runs on the emulation thread.
#pragma once

#include <cstdint>

// Size of the C4 window from $6000.
constexpr uint32_t QRX_C4_AREA_BYTES = 0x2000;
// Size of the whole C4 RAM: the window, then the sprite commands' work areas.
constexpr uint32_t QRX_C4_RAM_BYTES = 0x8000;
// Offset of the command register within the work area ($7F4F).
constexpr uint32_t QRX_C4_COMMAND_OFFSET = 0x1F4F;

// Read of offset (address & $FFFF) - $6000 of the work area.
uint8_t QrxGetC4(uint16_t address);
// Write of the same offset; a write of the command register runs the command.
void QrxSetC4(uint8_t byte, uint16_t address);
// Clears the whole C4 RAM (window and work areas); called by the console reset
// when Settings.HasC4 is set.
void QrxInitC4();
