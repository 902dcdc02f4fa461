// cpuops.cpp - the four opcode tables of the main processor.
//
// Each entry is a stand-alone handler: it takes the working state from the records
// (CPU.LineClock, CPU.PcCursor, Registers.P), runs the one instruction of its opcode
// and width (the templates of cpuops.h) and stores the state back. The main loop
// does not call these; it inlines the same templates behind its own jump table.
// These serve callers that step one instruction outside the loop (tests, tools).
// Handlers whose opcode does not depend on a width are shared by the tables, so the
// 1024 entries name 459 distinct handlers.
//
// Emulation thread only.
#include "dispatch.h"

using qrx_cpu::MainCpu;

const QrxOpHandler QrxOpcodesM1X1[256] = {QRX_OP_TABLE(MainCpu, true, true)};
const QrxOpHandler QrxOpcodesM1X0[256] = {QRX_OP_TABLE(MainCpu, true, false)};
const QrxOpHandler QrxOpcodesM0X1[256] = {QRX_OP_TABLE(MainCpu, false, true)};
const QrxOpHandler QrxOpcodesM0X0[256] = {QRX_OP_TABLE(MainCpu, false, false)};
