// The C4 coprocessor's port: reads and writes of its work area (C4Area of the
// cartridge memory, $6000-$7FFF of its banks) and the command register whose
// write runs a C4 command. The work area behaves as RAM; the C4's sprite and
// geometry commands are not part of this unit and leave the area as it is.
// Everything runs on the emulation thread.
#pragma once

#include <cstdint>

// Size of the C4 work area from $6000.
constexpr uint32_t QRX_C4_AREA_BYTES = 0x2000;
// Offset of the command register within the work area ($7F4F).
constexpr uint32_t QRX_C4_COMMAND_OFFSET = 0x1F4F;

// Read of offset (address & $FFFF) - $6000 of the work area.
uint8_t QrxGetC4(uint16_t address);
// Write of the same offset; a write of the command register runs the command.
void QrxSetC4(uint8_t byte, uint16_t address);
// Points the C4 at its buffers and clears its RAM; called by the console reset
// when Settings.HasC4 is set.
void QrxInitC4();
