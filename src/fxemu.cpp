// The SuperFX as the console core sees it when no SuperFX processor core is
// built in: the register ports keep their bytes in the register memory, the
// status register's GO flag can be set and is cleared by the next line-end
// run (as if the program had stopped at once, which also raises the SuperFX
// IRQ flag when the game has not masked it). Emulation thread only.
#include "fxemu.h"

#include "memmap.h"

namespace {

constexpr uint32_t kStatusLow = 0x3030;
constexpr uint32_t kStatusHigh = 0x3031;
constexpr uint8_t kGo = 0x20;

uint8_t* Port(uint32_t address) {
    if (Memory.RegisterMemory == nullptr) return nullptr;
    return Memory.RegisterMemory + (address & 0x7FFF);
}

}  // namespace

void QrxSuperFXExec() {
    uint8_t* status = Port(kStatusLow);
    if (status == nullptr || (*status & kGo) == 0) return;
    *status &= static_cast<uint8_t>(~kGo);
    // The stop sets the interrupt flag (bit 15 of the status word) unless the
    // configuration register masks the SuperFX IRQ.
    const uint8_t* config = Port(0x3037);
    if ((*config & 0x80) == 0) *Port(kStatusHigh) |= 0x80;
}

void QrxSuperFXWriteReg(uint8_t byte, uint32_t address) {
    uint8_t* port = Port(address);
    if (port == nullptr) return;
    *port = byte;
    // A write of R15's high byte starts the program.
    if ((address & 0xFFFF) == 0x301F) *Port(kStatusLow) |= kGo;
}

uint8_t QrxSuperFXReadReg(uint32_t address) {
    uint8_t* port = Port(address);
    if (port == nullptr) return 0;
    const uint8_t value = *port;
    // Reading the high status byte clears the interrupt flag.
    if ((address & 0xFFFF) == kStatusHigh) *port &= 0x7F;
    return value;
}

void QrxResetSuperFX() {
    if (Memory.RegisterMemory == nullptr) return;
    *Port(kStatusLow) = 0;
    *Port(kStatusHigh) = 0;
}

// Without a SuperFX processor core there is no state beyond the register
// bytes, which the register memory already carries.
void QrxSuperFXPreSaveState() {}
void QrxSuperFXPostSaveState() {}
void QrxSuperFXPostLoadState() {}
