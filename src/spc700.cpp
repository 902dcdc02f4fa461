// The SPC700's memory-mapped registers $F0-$FF: the DSP address and data
// port, the control register, the four ports to the main CPU, the timer
// periods and the timers' 4-bit counters.
//
// Called from the memory access routines of spc700.h on the emulation thread.
#include "spc700.h"

#include "apu.h"

uint8_t QrxAPUGetRegister(uint8_t reg) {
    uint8_t* ram = IAPU.SoundRam;
    switch (reg) {
    case 0xF3: return QrxGetAPUDSP();
    case 0xF4:
    case 0xF5:
    case 0xF6:
    case 0xF7:
        // Input ports: the main CPU's bytes, kept in RAM.
        QrxAPUNotePollingRead();
        return ram[reg];
    case 0xFD:
    case 0xFE:
    case 0xFF: {
        // Timer counters clear when read.
        QrxAPUNotePollingRead();
        const uint8_t value = ram[reg];
        ram[reg] = 0;
        return value;
    }
    default: return ram[reg];
    }
}

void QrxAPUSetRegister(uint8_t byte, uint8_t reg) {
    uint8_t* ram = IAPU.SoundRam;
    switch (reg) {
    case 0xF1: QrxSetAPUControl(byte); return;
    case 0xF3: QrxSetAPUDSP(byte); return;
    case 0xF4:
    case 0xF5:
    case 0xF6:
    case 0xF7:
        // Output ports: the main CPU reads them; RAM keeps the main CPU's bytes.
        APU.OutputPorts[reg - 0xF4] = byte;
        return;
    case 0xFA:
    case 0xFB:
    case 0xFC:
        ram[reg] = byte;
        APU.TimerPeriod[reg - 0xFA] = byte ? byte : 256;
        return;
    case 0xFD:
    case 0xFE:
    case 0xFF: return;  // the counters are read-only
    default: ram[reg] = byte; return;
    }
}

void QrxAPURefreshGuard() {
    for (uint32_t i = 0; i < kSoundRamGuard; i++) IAPU.SoundRam[kSoundRamSize + i] = IAPU.SoundRam[i];
}
