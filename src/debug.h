// Tracing and the debugger's hooks into the core: the per-instruction traces
// of the main CPU, the SA-1 and the sound CPU, the sound DSP register trace,
// trace messages, and the six breakpoints that the main loop tests. The trace
// files are opened by fixed names in the current directory. The debugger's
// command interpreter takes a command line and acts on the core's run flags
// and trace switches. Everything runs on the emulation thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The CPU trace file ("trace.log"), null while none is open.
extern FILE* trace;
// The SA-1 trace file ("trace_sa1.log"), null while none is open.
extern FILE* trace2;

struct SBreakpoint {
    uint8_t Enabled;    // non-zero = enabled
    uint8_t Bank;
    uint16_t Address;
};
constexpr int QRX_BREAKPOINTS = 6;
extern SBreakpoint QrxBreakpoint[QRX_BREAKPOINTS];

// Opens "trace.log" ("wb") into `trace` unless one is open; true when a trace
// file is open afterwards.
bool QrxOpenCpuTrace();
// Closes the CPU trace file and sets `trace` to null.
void QrxCloseCpuTrace();

// One trace line of the main-CPU instruction at PB:(PcCursor - PcMapBase) with
// the registers; the caller has stored LineClock, PcCursor and P.
void QrxTrace();
// One trace line of the SA-1 instruction at its PB:PC to "trace_sa1.log".
void QrxSA1Trace();
// Opens or closes the SA-1 trace file together with the SA-1 trace bit.
void QrxSetSA1Trace(bool on);
// One trace line of the sound CPU instruction at its program cursor to
// "apu_trace.log" (opened on first use); returns the instruction's length.
int QrxTraceAPU();
// Writes the text and a line end to the CPU trace file, else to the SA-1 trace file.
void QrxTraceMessage(const char* text);
// Formatted sound DSP register trace to "sound_trace.log" while it is open.
void QrxTraceSoundDSP(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Opens or closes "sound_trace.log" (the debugger's sound-tracing toggle).
void QrxSetSoundDSPTrace(bool on);

// Formats the main-CPU instruction at bank:address with the registers into
// `line`; returns the instruction's length in bytes.
int QrxOPrint(std::string& line, uint8_t bank, uint16_t address);
// Formats the sound CPU instruction at a sound-RAM address; returns its length.
int QrxAPUOPrint(std::string& line, uint16_t address);

// The debugger's command interpreter: one command line. Returns the text it prints.
std::string ProcessDebugCommand(const char* line);
// The debugger's entry; this build has no console debugger, so it only
// clears the debug stop once a frame-advance or a resume command asks for it.
void QrxDoDebug();
