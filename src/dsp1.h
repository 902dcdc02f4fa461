// The DSP-1 math coprocessor's ports, reached through BLOCK_DSP blocks of the
// memory map. The port takes a command byte, then the command's parameter
// words, runs the command as its last parameter byte arrives, and answers with
// result words. Everything runs on the emulation thread.
#pragma once

#include <cstdint>

// Port read at an address within its bank; reports it while Settings.Dsp1TraceOn.
uint8_t QrxGetDSP(uint16_t address);
// Port write; may advance CPU.LineClock, which the interpreter reloads afterwards.
void QrxSetDSP(uint8_t byte, uint16_t address);
// Puts the DSP-1 back into waiting for a command; called by the console reset.
void QrxResetDSP1();
