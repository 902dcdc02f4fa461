// The S-DD1 bank switch: the four 1 MB windows of banks $C0-$FF that the
// registers $4804-$4807 point at any 1 MB page of the image. Data
// decompression is not part of this unit. Called on the emulation thread by
// the CPU register port, and by the saved-state loader to restore the windows.
#pragma once

#include <cstdint>

// Window (0-3) shows the image's 1 MB page `page` (0-7): bank $C0 + 16 x
// window + b reads the 64 KB at page x 1 MB + b x 64 KB. A page beyond the
// loaded image wraps within the image, so no read leaves the ROM buffer.
void QrxSetSDD1MemoryMap(uint32_t window, uint32_t page);

// The page a window register value (0-7) selects: pages past the loaded image
// (or past the 6 MB ROM region) wrap within it.
uint32_t QrxSDD1PageOf(uint8_t value);
// On an S-DD1 cartridge, points the four windows again at the pages that
// $4804-$4807 of the register memory hold. A saved state keeps the registers
// but not the read map: its loader calls this after restoring both.
void QrxSDD1ReapplyMemoryMap();
// On an S-DD1 cartridge, the power-on windows: $4804-$4807 of the register
// memory hold 0, 1, 2, 3 and the windows show those pages (the image as
// loaded). Called by the console reset after it clears the register memory.
void QrxResetSDD1();
