// The sound processor's side of the debugger and tracing: the SPC700
// disassembler (one line per instruction with the registers and the clocks),
// the sound CPU instruction trace, the trace of the sound DSP's register
// writes, and the sound DSP status printout. The sound unit calls the traces
// on the emulation thread; the debugger calls the rest between frames.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Formats of the 256 opcodes, their operand layouts (0-7) and the length of
// each layout.
extern const char* const QrxApuMnemonics[256];
extern const uint8_t Modes[256];
extern const uint8_t ModesToBytes[8];

// The sound CPU trace file, null while none is open ("aputrace.log" when the
// debugger opens it, "apu_trace.log" when the trace opens it itself).
extern FILE* apu_trace;
// The sound DSP register trace file ("sound_trace.log"), null while closed.
extern FILE* SoundTracing;

// The line of the SPC700 instruction at a sound-RAM address; its length
// (1-3). Reads sound RAM directly, wrapping past $FFFF to $0000.
int QrxAPUOPrint(std::string& line, uint16_t address);
// The line of the instruction at the SPC700's program counter to the sound
// CPU trace, opening "apu_trace.log" when no file is open; the length.
int QrxTraceAPU();
// Opens "sound_trace.log" ("w") unless open, or closes it.
void QrxOpenCloseSoundTracingFile(bool open);
// A formatted line of the sound DSP register trace, while its file is open.
void QrxTraceSoundDSP(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The sound DSP status on standard output.
void QrxPrintAPUState();
// A byte as eight binary digits, most significant first, in one static buffer.
const char* as_binary(uint8_t byte);
