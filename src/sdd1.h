// The S-DD1 bank switch: the four 1 MB windows of banks $C0-$FF that the
// registers $4804-$4807 point at any 1 MB page of the image. Data
// decompression is not part of this unit. Called on the emulation thread by
// the CPU register port.
#pragma once

#include <cstdint>

// Window (0-3) shows the image's 1 MB page `page` (0-7): bank $C0 + 16 x
// window + b reads the 64 KB at page x 1 MB + b x 64 KB. A page beyond the
// loaded image wraps within the image, so no read leaves the ROM buffer.
void QrxSetSDD1MemoryMap(uint32_t window, uint32_t page);
