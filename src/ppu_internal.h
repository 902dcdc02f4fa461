// ppu_internal.h - helpers shared by the picture and CPU register port files
// (ppu.cpp, ppu_cpuports.cpp, ppu_controllers.cpp); not for other units.
// Emulation thread only.
#pragma once

#include <cstdint>

#include "memmap.h"

// The register memory byte of a 16-bit register address. The memory map only
// routes $2000-$5FFF here, but callers such as DMA and the saved-state importers
// pass any address, so the index is kept inside the 32 KB.
inline uint8_t &QrxReg(uint32_t address)
{
    return Memory.RegisterMemory[address & (kRegisterMemorySize - 1)];
}
