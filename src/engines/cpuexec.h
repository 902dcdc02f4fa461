// cpuexec.h - the main loop's build-time dispatch choice and what tests and tools may
// ask of it. The loop itself (QrxMainLoop) and the scan-line events are declared in
// cpu.h.
//
// Emulation thread only.
#pragma once

// The main loop reaches each instruction's inlined handler through one indirect
// jump: by default through a table of label addresses (GCC labels-as-values); with
// QRX_CPU_DISPATCH_SWITCH defined to 1, through one switch over table and opcode that
// the compiler turns into a jump table. The label form is the default: on a
// CPU-bound program it runs about 14 % fewer host instructions and 6-10 % more
// frames a second than the switch, whose 1024 cases also copy every shared handler.
#ifndef QRX_CPU_DISPATCH_SWITCH
#define QRX_CPU_DISPATCH_SWITCH 0
#endif

// Name of the dispatch variant built in ("labels" or "switch").
const char* QrxCpuDispatchName();

// Runs exactly one instruction through the main loop's own handler code, without
// the boundary work (sound catch-up, interrupts, events). For single-step tests.
void QrxStepOneInstruction();
