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
#include "cpuops.h"

namespace {

using qrx_cpu::MainCpu;

template <int OP, bool M8, bool X8>
void QrxOpHandlerFor() {
    QrxWork w;
    MainCpu::Load(w);
    qrx_cpu::MainCore::Exec<OP, M8, X8>(w);
    MainCpu::Store(w);
}

template <int OP, bool M8, bool X8>
constexpr QrxOpHandler Entry() {
    return &QrxOpHandlerFor<OP, qrx_cpu::CanonicalM8(OP, M8), qrx_cpu::CanonicalX8(OP, X8)>;
}

}  // namespace

#define QRX_OP_ENTRY(m8, x8, h, l) Entry<0x##h##l, m8, x8>(),
#define QRX_OP_ROW(m8, x8, h)                                                                             \
    QRX_OP_ENTRY(m8, x8, h, 0) QRX_OP_ENTRY(m8, x8, h, 1) QRX_OP_ENTRY(m8, x8, h, 2) QRX_OP_ENTRY(m8, x8, h, 3) \
    QRX_OP_ENTRY(m8, x8, h, 4) QRX_OP_ENTRY(m8, x8, h, 5) QRX_OP_ENTRY(m8, x8, h, 6) QRX_OP_ENTRY(m8, x8, h, 7) \
    QRX_OP_ENTRY(m8, x8, h, 8) QRX_OP_ENTRY(m8, x8, h, 9) QRX_OP_ENTRY(m8, x8, h, A) QRX_OP_ENTRY(m8, x8, h, B) \
    QRX_OP_ENTRY(m8, x8, h, C) QRX_OP_ENTRY(m8, x8, h, D) QRX_OP_ENTRY(m8, x8, h, E) QRX_OP_ENTRY(m8, x8, h, F)
#define QRX_OP_TABLE(m8, x8)                                                                      \
    QRX_OP_ROW(m8, x8, 0) QRX_OP_ROW(m8, x8, 1) QRX_OP_ROW(m8, x8, 2) QRX_OP_ROW(m8, x8, 3)         \
    QRX_OP_ROW(m8, x8, 4) QRX_OP_ROW(m8, x8, 5) QRX_OP_ROW(m8, x8, 6) QRX_OP_ROW(m8, x8, 7)         \
    QRX_OP_ROW(m8, x8, 8) QRX_OP_ROW(m8, x8, 9) QRX_OP_ROW(m8, x8, A) QRX_OP_ROW(m8, x8, B)         \
    QRX_OP_ROW(m8, x8, C) QRX_OP_ROW(m8, x8, D) QRX_OP_ROW(m8, x8, E) QRX_OP_ROW(m8, x8, F)

const QrxOpHandler QrxOpcodesM1X1[256] = {QRX_OP_TABLE(true, true)};
const QrxOpHandler QrxOpcodesM1X0[256] = {QRX_OP_TABLE(true, false)};
const QrxOpHandler QrxOpcodesM0X1[256] = {QRX_OP_TABLE(false, true)};
const QrxOpHandler QrxOpcodesM0X0[256] = {QRX_OP_TABLE(false, false)};
