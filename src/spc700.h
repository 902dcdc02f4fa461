// The SPC700's memory access: sound RAM with the memory-mapped registers
// $F0-$FF, the direct page, the stack and the program-counter arithmetic.
//
// Called by the opcode handlers (engines/spc.cpp) on the emulation thread, and
// by tests that drive the sound CPU directly. Every address wraps at 16 bits,
// every direct-page and stack address at 8 bits inside its page, so no value
// from sound RAM can reach outside the 64 KB (plus guard bytes) buffer.
#pragma once

#include <cstdint>

#include "apu.h"

// The registers $F0-$FF (slow path; spc700.cpp).
uint8_t QrxAPUGetRegister(uint8_t reg);
void QrxAPUSetRegister(uint8_t byte, uint8_t reg);

// Keeps the guard bytes after sound RAM equal to $0000-$0003, so that an
// instruction at $FFFD-$FFFF fetches its operands from the start of RAM.
inline void QrxAPUMirrorLow(uint16_t address, uint8_t byte) {
    if (address < kSoundRamGuard) IAPU.SoundRam[kSoundRamSize + address] = byte;
}
void QrxAPURefreshGuard();

// Direct-page access: the registers exist only while the direct page is page 0.
inline uint8_t QrxAPUGetByteZ(uint8_t address) {
    if (address >= 0xF0 && IAPU.DirectPageBase == IAPU.SoundRam) return QrxAPUGetRegister(address);
    return IAPU.DirectPageBase[address];
}

inline void QrxAPUSetByteZ(uint8_t byte, uint8_t address) {
    if (IAPU.DirectPageBase == IAPU.SoundRam) {
        if (address >= 0xF0) {
            QrxAPUSetRegister(byte, address);
            return;
        }
        QrxAPUMirrorLow(address, byte);
    }
    IAPU.DirectPageBase[address] = byte;
}

// 16-bit access.
inline uint8_t QrxAPUGetByte(uint16_t address) {
    if ((address & 0xFFF0) == 0x00F0) return QrxAPUGetRegister(static_cast<uint8_t>(address));
    return IAPU.SoundRam[address];
}

inline void QrxAPUSetByte(uint8_t byte, uint16_t address) {
    if (address < 0x100) {
        if (address >= 0xF0) {
            QrxAPUSetRegister(byte, static_cast<uint8_t>(address));
            return;
        }
        QrxAPUMirrorLow(address, byte);
    } else if (address >= 0xFFC0) {
        APU.RamUnderIpl[address - 0xFFC0] = byte;
        if (APU.IplRomVisible) return;
    }
    IAPU.SoundRam[address] = byte;
}

// Program counter as a 16-bit offset, and setting it from one.
inline uint16_t QrxAPUPC() { return static_cast<uint16_t>(IAPU.ProgramCounter - IAPU.SoundRam); }
inline void QrxAPUJump(uint16_t address) { IAPU.ProgramCounter = IAPU.SoundRam + address; }
// Moves past an instruction of n bytes, wrapping from $FFFF to $0000.
inline void QrxAPUAdvance(uint32_t n) {
    IAPU.ProgramCounter += n;
    if (IAPU.ProgramCounter >= IAPU.SoundRam + kSoundRamSize) [[unlikely]]
        IAPU.ProgramCounter -= kSoundRamSize;
}

// Stack: every byte at $0100 | S, S wrapping at 8 bits.
inline void QrxAPUPush(uint8_t byte) {
    IAPU.SoundRam[0x100 | APURegisters.S] = byte;
    APURegisters.S--;
}
inline uint8_t QrxAPUPop() {
    APURegisters.S++;
    return IAPU.SoundRam[0x100 | APURegisters.S];
}
inline void QrxAPUPushWord(uint16_t word) {
    QrxAPUPush(static_cast<uint8_t>(word >> 8));
    QrxAPUPush(static_cast<uint8_t>(word));
}
inline uint16_t QrxAPUPopWord() {
    const uint8_t low = QrxAPUPop();
    return static_cast<uint16_t>(low | (QrxAPUPop() << 8));
}

// Status byte unpacking (POP PSW, RETI, saved states).
inline void QrxAPUUnpackStatus(uint8_t p) {
    APURegisters.P = p;
    const bool n = p & APU_NEGATIVE, z = p & APU_ZERO;
    IAPU.ResultByte = static_cast<uint16_t>(z ? (n ? 0x8000 : 0) : ((n ? 0x80 : 0) | 1));
    IAPU.CarryFlag = p & APU_CARRY;
    IAPU.OverflowFlag = (p >> 6) & 1;
    IAPU.DirectPageBase = IAPU.SoundRam + ((p & APU_DIRECT_PAGE) ? 0x100 : 0);
}

// A polling read of the ports or counters: remember where it happened.
inline void QrxAPUNotePollingRead() {
    IAPU.IdleAddress2 = IAPU.IdleAddress1;
    IAPU.IdleAddress1 = IAPU.ProgramCounter;
}
