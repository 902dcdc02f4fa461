// The C4 port: the work area behind $6000-$7FFF of the C4's banks reads and
// writes as RAM; a write of the command register runs a command, and this
// build carries no command bodies, so a command leaves the area as it is.
// Called by the memory access paths for BLOCK_C4 blocks, emulation thread.
#include "c4.h"

#include <cstring>

#include "memmap.h"

namespace {

// Offset into the work area, kept inside it whatever the address.
uint32_t AreaOffset(uint16_t address) { return (static_cast<uint32_t>(address) - 0x6000) & (QRX_C4_AREA_BYTES - 1); }

}  // namespace

uint8_t QrxGetC4(uint16_t address) {
    if (Memory.C4Area == nullptr) return 0;
    return Memory.C4Area[AreaOffset(address)];
}

void QrxSetC4(uint8_t byte, uint16_t address) {
    if (Memory.C4Area == nullptr) return;
    Memory.C4Area[AreaOffset(address)] = byte;
}

void QrxInitC4() {
    if (Memory.C4Area != nullptr) std::memset(Memory.C4Area, 0, QRX_C4_AREA_BYTES);
}
