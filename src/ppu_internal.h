// ppu_internal.h - helpers shared by the picture and CPU register port files
// (ppu.cpp, ppu_cpuports.cpp, ppu_controllers.cpp); not for other units.
// Emulation thread only.
#pragma once

#include <cstdint>

#include "memmap.h"

// The register memory byte of a 16-bit register address. The memory map only
// routes $2000-$5FFF here, but callers such as DMA and the saved-state importers
// pass any address, so the index is kept inside the 32 KB.
inline uint8_t& QrxReg(uint32_t address) { return Memory.RegisterMemory[address & (kRegisterMemorySize - 1)]; }

// An access to an address the ports do not decode: the address goes to `seen`
// (a field of `missing`) and, with the odd-port trace on, into a trace message.
// `format` takes the byte, then the address.
void QrxReportUnknownWrite(uint16_t& seen, uint8_t byte, uint16_t address,
                           const char* format = "Unknown register write: $%02X->$%04X\n");
void QrxReportUnknownRead(uint16_t& seen, uint16_t address);
