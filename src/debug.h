// The debugger and the main processors' traces: the 65c816 disassembler (one
// line per instruction with its effective address and the registers) for the
// main processor and the SA-1, their instruction traces and trace messages,
// the breakpoint table the main loop tests, and the console debugger's
// command interpreter on standard input and output with its views
// (debug_views.cpp). The traces run on the emulation thread inside the main
// loop; the debugger runs on the emulation thread between two frames, when a
// host calls QrxDoDebug after the main loop returned in a debug stop.
//
// Looking never changes the run: every view reads memory through a peek with
// no side effects (no cycles, no idle-loop mark, no register-port read).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The CPU trace file ("trace.log") and the SA-1 trace file
// ("trace_sa1.log"), null while closed.
extern FILE* trace;
extern FILE* trace2;

// The breakpoints: 0-4 the user's, 5 the temporary one of 'p' and 'g'. A
// non-zero state is armed; 2 marks the one at which 'g' resumed.
struct SBreakpoint {
    uint8_t State;
    uint8_t Bank;
    uint16_t Address;
};
constexpr int QRX_BREAKPOINTS = 6;
extern SBreakpoint QrxBreakpoint[QRX_BREAKPOINTS];
// Set when the debugger resumes with breakpoints armed: the first instruction
// after the resume is not tested, so 'g', 'p' and 't' can leave a breakpoint.
extern bool QrxResumePastBreakpoint;

// Where the next memory dump and the next disassembly begin; a position whose
// bank and address are both 0 is unset and starts at the program counter.
struct SDebug {
    uint8_t DumpBank;
    uint16_t DumpAddress;
    uint8_t DisasmBank;
    uint16_t DisasmAddress;
};
extern SDebug Debug;

// Mnemonics (three characters) and addressing modes (0-25) of the opcodes.
extern const char* const QrxMnemonics[256];
extern const uint8_t AddrModes[256];

// The byte at a 24-bit address as the main processor would read it, without
// side effects: host blocks directly, save RAM and BW-RAM from their buffers,
// every other block as its register-memory byte. The address is cut to 24 bits.
uint8_t QrxDebugPeek(uint32_t address);
// The same through the SA-1's view.
uint8_t QrxDebugPeekSA1(uint32_t address);

// The line of the main processor's (or the SA-1's) instruction at bank:address
// with the registers; returns its length in bytes (1-4).
int QrxOPrint(std::string& line, uint8_t bank, uint16_t address);
int QrxSA1OPrint(std::string& line, uint8_t bank, uint16_t address);

// Opens "trace.log" ("wb") into `trace` unless one is open; true when a trace
// file is open afterwards.
bool QrxOpenCpuTrace();
// Closes the CPU trace file and clears the trace bit.
void QrxCloseCpuTrace();
// One line of the main processor's current instruction to `trace`.
void QrxTrace();
// One line of the SA-1's current instruction to `trace2`, flushed.
void QrxSA1Trace();
// The text and a line end to `trace`, else to `trace2`, else nowhere.
void QrxTraceMessage(const char* text);
// The debugger's "T" and "TS": toggle the CPU and the SA-1 trace.
void Trace();
void TraceSA1();

// Reads " #%d" at the start of `text`: 1 with the number's low 16 bits, else -1.
int GetNumber(const char* text, uint16_t* number);
// Reads " $%x:%x" from the second character of `text`: 1 with the bank's low
// 8 bits and the address, else -1. Both parts are required.
int GetStartAddress(const char* text, uint8_t* bank, uint32_t* address);
void DPrint(const char* text);
// Executes one command line (writable: a command may rewrite it).
void ProcessDebugCommand(char* line);
// The interactive loop: shows the registers, then reads and executes lines
// until a command resumes the run. End of input counts as "q".
void QrxDoDebug();
// Set by "q" (and by the end of input): the host should end the run.
extern bool QrxDebugQuit;
