// cpuops.h - the 65c816 instruction handlers as templates over the register widths.
//
// Every instruction is one template, QrxExecOp<OP, M8, X8>, that works on the
// interpreter's working state (QrxWork: cycle counter, program-counter cursor and
// status word) and on the records Registers / ICPU / CPU. The main loop
// (cpuexec.cpp) inlines all of them behind its one indirect jump; cpuops.cpp
// instantiates each once more as a stand-alone handler for the four opcode tables
// (QrxOpcodesM1X1 ...), which run one instruction on the state in the records.
//
// The opcode matrix below (QrxDecodeOpcode) names the instruction and addressing
// mode of each opcode; the width class of an instruction decides which template
// arguments matter, so the 1024 table entries come down to 459 distinct handlers.
//
// Emulation thread only; internal to the interpreter (cpuexec.cpp, cpuops.cpp, cpu.cpp).
#pragma once

#include <cstdint>

#include "../apu.h"
#include "../cpu.h"
#include "../debug.h"
#include "../getset.h"
#include "../memmap.h"
#include "../quorix.h"
#include "../sa1.h"

#define QRX_CPU_INLINE inline __attribute__((always_inline))

// ---------------------------------------------------------------------------------
// Working state.
// ---------------------------------------------------------------------------------
struct QrxWork {
    int32_t clk;      // LineClock
    uint8_t* pc;      // PcCursor
    uint16_t p;       // Registers.P (N, V, Z, C stale; live in ICPU)
    uintptr_t pcEnd;  // PcMapBase + $10000: a cursor at or past it has left its bank
};

namespace qrx_cpu {

QRX_CPU_INLINE void Store(const QrxWork& w) {
    CPU.LineClock = w.clk;
    CPU.PcCursor = w.pc;
    Registers.P = w.p;
}
QRX_CPU_INLINE void NotePcBase(QrxWork& w) { w.pcEnd = reinterpret_cast<uintptr_t>(CPU.PcMapBase) + 0x10000; }
QRX_CPU_INLINE void Load(QrxWork& w) {
    w.clk = CPU.LineClock;
    w.pc = CPU.PcCursor;
    w.p = Registers.P;
    NotePcBase(w);
}

// ---------------------------------------------------------------------------------
// Status word (packed and unpacked by QrxPackedStatus / QrxUnpackStatusOf of cpu.h).
// ---------------------------------------------------------------------------------
// Whenever X is set the high bytes of the index registers are 0.
QRX_CPU_INLINE void IndexRule(uint16_t p) {
    if (p & P_INDEX8) {
        Registers.X &= 0xFF;
        Registers.Y &= 0xFF;
    }
}
QRX_CPU_INLINE void SelectTable(uint16_t p) { ICPU.DispatchTable = QrxOpcodeTableFor(p); }

template <bool Wide>
QRX_CPU_INLINE void SetNZ(uint16_t v) {
    if constexpr (Wide) {
        ICPU.SignTest = static_cast<uint8_t>(v >> 8);
        ICPU.ZeroTest = v != 0;
    } else {
        ICPU.SignTest = ICPU.ZeroTest = static_cast<uint8_t>(v);
    }
}

// ---------------------------------------------------------------------------------
// Memory through the interpreter's access form.
// ---------------------------------------------------------------------------------
QRX_CPU_INLINE uint8_t RdB(QrxWork& w, uint32_t a) {
    QrxWorkingAccess ctx{w.clk, w.pc, w.p};
    return QrxGetByteVia(ctx, a & 0xFFFFFF);
}
QRX_CPU_INLINE uint16_t RdW(QrxWork& w, uint32_t a) {
    QrxWorkingAccess ctx{w.clk, w.pc, w.p};
    return QrxGetWordVia(ctx, a & 0xFFFFFF);
}
QRX_CPU_INLINE void WrB(QrxWork& w, uint32_t a, uint8_t v) {
    QrxWorkingAccess ctx{w.clk, w.pc, w.p};
    QrxSetByteVia(ctx, v, a & 0xFFFFFF);
}
QRX_CPU_INLINE void WrW(QrxWork& w, uint32_t a, uint16_t v) {
    QrxWorkingAccess ctx{w.clk, w.pc, w.p};
    QrxSetWordVia(ctx, v, a & 0xFFFFFF);
}
template <bool Wide>
QRX_CPU_INLINE uint16_t Rd(QrxWork& w, uint32_t a) {
    if constexpr (Wide) return RdW(w, a);
    else return RdB(w, a);
}
template <bool Wide>
QRX_CPU_INLINE void Wr(QrxWork& w, uint32_t a, uint16_t v) {
    if constexpr (Wide) WrW(w, a, v);
    else WrB(w, a, static_cast<uint8_t>(v));
}
// Moves the program counter through the memory map (jumps, calls, returns).
QRX_CPU_INLINE void SetPC(QrxWork& w, uint32_t a) {
    QrxSetPCBase(a & 0xFFFFFF);
    w.pc = CPU.PcCursor;
    NotePcBase(w);
}
QRX_CPU_INLINE uint16_t CurrentPC(const QrxWork& w) { return static_cast<uint16_t>(w.pc - CPU.PcMapBase); }

// ---------------------------------------------------------------------------------
// Operand bytes: read through the cursor, charged at the code block's fetch cost.
// ---------------------------------------------------------------------------------
QRX_CPU_INLINE uint8_t Op8(QrxWork& w) {
    w.clk += CPU.FetchCost;
    return *w.pc++;
}
QRX_CPU_INLINE uint16_t Op16(QrxWork& w) {
    w.clk += CPU.WordFetchCost;
    const uint16_t v = static_cast<uint16_t>(w.pc[0] | (w.pc[1] << 8));
    w.pc += 2;
    return v;
}
QRX_CPU_INLINE uint32_t Op24(QrxWork& w) {
    w.clk += CPU.WordFetchCost + CPU.FetchCost;
    const uint32_t v = static_cast<uint32_t>(w.pc[0] | (w.pc[1] << 8) | (w.pc[2] << 16));
    w.pc += 3;
    return v;
}
template <bool Wide>
QRX_CPU_INLINE uint16_t Imm(QrxWork& w) {
    if constexpr (Wide) return Op16(w);
    else return Op8(w);
}

// ---------------------------------------------------------------------------------
// Stack (bank 0, 16-bit S in both modes).
// ---------------------------------------------------------------------------------
QRX_CPU_INLINE void Push8(QrxWork& w, uint8_t v) {
    WrB(w, Registers.S, v);
    Registers.S--;
}
QRX_CPU_INLINE void Push16(QrxWork& w, uint16_t v) {
    WrW(w, static_cast<uint16_t>(Registers.S - 1), v);
    Registers.S -= 2;
}
QRX_CPU_INLINE uint8_t Pull8(QrxWork& w) {
    Registers.S++;
    return RdB(w, Registers.S);
}
QRX_CPU_INLINE uint16_t Pull16(QrxWork& w) {
    const uint16_t v = RdW(w, static_cast<uint16_t>(Registers.S + 1));
    Registers.S += 2;
    return v;
}
template <bool Wide>
QRX_CPU_INLINE void Push(QrxWork& w, uint16_t v) {
    if constexpr (Wide) Push16(w, v);
    else Push8(w, static_cast<uint8_t>(v));
}
template <bool Wide>
QRX_CPU_INLINE uint16_t Pull(QrxWork& w) {
    if constexpr (Wide) return Pull16(w);
    else return Pull8(w);
}

// ---------------------------------------------------------------------------------
// Registers by width.
// ---------------------------------------------------------------------------------
template <bool Wide>
QRX_CPU_INLINE uint16_t GetA() {
    if constexpr (Wide) return Registers.A;
    else return Registers.A & 0xFF;
}
template <bool Wide>
QRX_CPU_INLINE void SetA(uint16_t v) {
    if constexpr (Wide) Registers.A = v;
    else Registers.A = static_cast<uint16_t>((Registers.A & 0xFF00) | (v & 0xFF));
}
template <bool Wide>
QRX_CPU_INLINE void SetIndex(uint16_t& r, uint16_t v) {
    if constexpr (Wide) r = v;
    else r = v & 0xFF;
}
template <bool Wide>
constexpr uint16_t TopBit() {
    return Wide ? 0x8000 : 0x80;
}
template <bool Wide>
constexpr uint32_t WidthMask() {
    return Wide ? 0xFFFF : 0xFF;
}

// ---------------------------------------------------------------------------------
// Sound CPU alone while the main processor is parked (idle-loop and WAI skips).
// At least one instruction runs; the sound CPU's own idle check may end the run by
// moving both clocks to the event.
// ---------------------------------------------------------------------------------
QRX_CPU_INLINE void RunSoundAlone(QrxWork& w) {
    if (!IAPU.Running) return;
    ICPU.MainCpuRunning = 0;
    IAPU.MainCpuParked = 1;
    IAPU.MainEventClock = CPU.EventClock;
    Store(w);
    do {
        IAPU.MainClock = w.clk;
        CPU.LineClock = w.clk;
        QrxAPUStep();
        w.clk = IAPU.MainClock;
    } while (APU.CycleCounter < IAPU.MainEventClock);
    IAPU.MainCpuParked = 0;
    ICPU.MainCpuRunning = 1;
}

// ---------------------------------------------------------------------------------
// Interrupt entry, shared by IRQ, NMI, BRK and COP.
// ---------------------------------------------------------------------------------
enum class Entry { Irq, Nmi, Brk, Cop };

QRX_CPU_INLINE void TraceText(const char* text) {
    if (CPU.RunFlags & RF_TRACE) QrxTraceMessage(text);
}

template <Entry K>
inline void EnterInterrupt(QrxWork& w) {
    constexpr const char* kText = K == Entry::Irq ? "*** IRQ" : K == Entry::Nmi ? "*** NMI" : K == Entry::Brk ? "*** BRK" : "*** COP";
    TraceText(kText);
    if constexpr (K == Entry::Brk) CPU.BrkExecuted = 1;
    uint16_t ret = CurrentPC(w);
    if constexpr (K == Entry::Brk || K == Entry::Cop) ret = static_cast<uint16_t>(ret + 1);
    const bool emulation = (w.p & P_EMULATION) != 0;
    if (!emulation) Push8(w, Registers.PB);
    Push16(w, ret);
    w.p = QrxPackedStatus(w.p);
    Push8(w, static_cast<uint8_t>(w.p));
    w.p = static_cast<uint16_t>((w.p | P_IRQ_OFF) & ~P_DECIMAL);
    Registers.PB = 0;
    ICPU.ProgramBankBits = 0;
    w.clk += emulation ? 6 : 12;
    uint16_t vector;
    if constexpr (K == Entry::Irq) vector = emulation ? 0xFFFE : 0xFFEE;
    else if constexpr (K == Entry::Nmi) vector = emulation ? 0xFFFA : 0xFFEA;
    else if constexpr (K == Entry::Brk) vector = emulation ? 0xFFFE : 0xFFE6;
    else vector = emulation ? 0xFFF4 : 0xFFE4;
    uint16_t target;
    if (K == Entry::Irq && !emulation && Settings.HasSa1 && (Memory.RegisterMemory[0x2209] & 0x40)) {
        target = static_cast<uint16_t>(Memory.RegisterMemory[0x220E] | (Memory.RegisterMemory[0x220F] << 8));
    } else {
        target = RdW(w, vector);
    }
    SetPC(w, target);
}

// IRQ delivered at once by CLI, REP, PLP and RTI when a source is asserted.
QRX_CPU_INLINE void IrqAtOnce(QrxWork& w) {
    if (CPU.IrqSources && !(w.p & P_IRQ_OFF) && !Settings.IgnoreIrq) EnterInterrupt<Entry::Irq>(w);
}

// ---------------------------------------------------------------------------------
// Opcode matrix.
// ---------------------------------------------------------------------------------
enum class Mode : uint8_t {
    None, Imm, Dp, DpX, DpY, DpInd, DpXInd, DpIndY, DpLong, DpLongY,
    Abs, AbsX, AbsY, Long, LongX, Sr, SrIndY, Acc,
};

enum class Ins : uint8_t {
    // accumulator width
    ORA, AND, EOR, ADC, STA, LDA, CMP, SBC, BIT, STZ, ASL, LSR, ROL, ROR, INC, DEC, TSB, TRB,
    PHA, PLA, TXA, TYA,
    // index width
    LDX, LDY, STX, STY, CPX, CPY, INX, INY, DEX, DEY, TAX, TAY, TSX, TXY, TYX, PHX, PHY, PLX,
    PLY, MVN, MVP,
    // width independent
    BRK, COP, PHP, PHD, PLP, PLD, PHB, PLB, PHK, TCS, TSC, TCD, TDC, TXS, CLC, SEC, CLI, SEI,
    CLD, SED, CLV, NOP, JSR, JSL, RTI, RTS, RTL, WDM, JMP, JML, JMPI, JMPIX, JMLI, JSRIX, PER,
    PEA, PEI, BRA, BRL, BPL, BMI, BVC, BVS, BCC, BCS, BNE, BEQ, REP, SEP, WAI, STP, XBA, XCE,
};

enum class WidthClass : uint8_t { Accumulator, Index, Independent };

struct OpDesc {
    Ins ins;
    Mode mode;
};

constexpr WidthClass ClassOf(Ins i) {
    if (i <= Ins::TYA) return WidthClass::Accumulator;
    if (i <= Ins::MVP) return WidthClass::Index;
    return WidthClass::Independent;
}

// The eight-operation group ORA ... SBC shares one column layout.
constexpr Mode AluGroupMode(int low5) {
    switch (low5) {
    case 0x01: return Mode::DpXInd;
    case 0x03: return Mode::Sr;
    case 0x05: return Mode::Dp;
    case 0x07: return Mode::DpLong;
    case 0x09: return Mode::Imm;
    case 0x0D: return Mode::Abs;
    case 0x0F: return Mode::Long;
    case 0x11: return Mode::DpIndY;
    case 0x12: return Mode::DpInd;
    case 0x13: return Mode::SrIndY;
    case 0x15: return Mode::DpX;
    case 0x17: return Mode::DpLongY;
    case 0x19: return Mode::AbsY;
    case 0x1D: return Mode::AbsX;
    case 0x1F: return Mode::LongX;
    default: return Mode::None;
    }
}

// The shift group ASL/ROL/LSR/ROR shares another layout (x6, xA, xE, +$10 indexed).
constexpr Mode ShiftGroupMode(int low5) {
    switch (low5) {
    case 0x06: return Mode::Dp;
    case 0x0A: return Mode::Acc;
    case 0x0E: return Mode::Abs;
    case 0x16: return Mode::DpX;
    case 0x1E: return Mode::AbsX;
    default: return Mode::None;
    }
}

constexpr OpDesc QrxDecodeOpcode(int op) {
    constexpr Ins kAlu[8] = {Ins::ORA, Ins::AND, Ins::EOR, Ins::ADC, Ins::STA, Ins::LDA, Ins::CMP, Ins::SBC};
    constexpr Ins kShift[4] = {Ins::ASL, Ins::ROL, Ins::LSR, Ins::ROR};
    switch (op) {
    // Exceptions inside the regular groups first.
    case 0x89: return {Ins::BIT, Mode::Imm};
    // Width-independent and special instructions.
    case 0x00: return {Ins::BRK, Mode::None};
    case 0x02: return {Ins::COP, Mode::None};
    case 0x04: return {Ins::TSB, Mode::Dp};
    case 0x08: return {Ins::PHP, Mode::None};
    case 0x0B: return {Ins::PHD, Mode::None};
    case 0x0C: return {Ins::TSB, Mode::Abs};
    case 0x10: return {Ins::BPL, Mode::None};
    case 0x14: return {Ins::TRB, Mode::Dp};
    case 0x18: return {Ins::CLC, Mode::None};
    case 0x1A: return {Ins::INC, Mode::Acc};
    case 0x1B: return {Ins::TCS, Mode::None};
    case 0x1C: return {Ins::TRB, Mode::Abs};
    case 0x20: return {Ins::JSR, Mode::None};
    case 0x22: return {Ins::JSL, Mode::None};
    case 0x24: return {Ins::BIT, Mode::Dp};
    case 0x28: return {Ins::PLP, Mode::None};
    case 0x2B: return {Ins::PLD, Mode::None};
    case 0x2C: return {Ins::BIT, Mode::Abs};
    case 0x30: return {Ins::BMI, Mode::None};
    case 0x34: return {Ins::BIT, Mode::DpX};
    case 0x38: return {Ins::SEC, Mode::None};
    case 0x3A: return {Ins::DEC, Mode::Acc};
    case 0x3B: return {Ins::TSC, Mode::None};
    case 0x3C: return {Ins::BIT, Mode::AbsX};
    case 0x40: return {Ins::RTI, Mode::None};
    case 0x42: return {Ins::WDM, Mode::None};
    case 0x44: return {Ins::MVP, Mode::None};
    case 0x48: return {Ins::PHA, Mode::None};
    case 0x4B: return {Ins::PHK, Mode::None};
    case 0x4C: return {Ins::JMP, Mode::None};
    case 0x50: return {Ins::BVC, Mode::None};
    case 0x54: return {Ins::MVN, Mode::None};
    case 0x58: return {Ins::CLI, Mode::None};
    case 0x5A: return {Ins::PHY, Mode::None};
    case 0x5B: return {Ins::TCD, Mode::None};
    case 0x5C: return {Ins::JML, Mode::None};
    case 0x60: return {Ins::RTS, Mode::None};
    case 0x62: return {Ins::PER, Mode::None};
    case 0x64: return {Ins::STZ, Mode::Dp};
    case 0x68: return {Ins::PLA, Mode::None};
    case 0x6B: return {Ins::RTL, Mode::None};
    case 0x6C: return {Ins::JMPI, Mode::None};
    case 0x70: return {Ins::BVS, Mode::None};
    case 0x74: return {Ins::STZ, Mode::DpX};
    case 0x78: return {Ins::SEI, Mode::None};
    case 0x7A: return {Ins::PLY, Mode::None};
    case 0x7B: return {Ins::TDC, Mode::None};
    case 0x7C: return {Ins::JMPIX, Mode::None};
    case 0x80: return {Ins::BRA, Mode::None};
    case 0x82: return {Ins::BRL, Mode::None};
    case 0x84: return {Ins::STY, Mode::Dp};
    case 0x86: return {Ins::STX, Mode::Dp};
    case 0x88: return {Ins::DEY, Mode::None};
    case 0x8A: return {Ins::TXA, Mode::None};
    case 0x8B: return {Ins::PHB, Mode::None};
    case 0x8C: return {Ins::STY, Mode::Abs};
    case 0x8E: return {Ins::STX, Mode::Abs};
    case 0x90: return {Ins::BCC, Mode::None};
    case 0x94: return {Ins::STY, Mode::DpX};
    case 0x96: return {Ins::STX, Mode::DpY};
    case 0x98: return {Ins::TYA, Mode::None};
    case 0x9A: return {Ins::TXS, Mode::None};
    case 0x9B: return {Ins::TXY, Mode::None};
    case 0x9C: return {Ins::STZ, Mode::Abs};
    case 0x9E: return {Ins::STZ, Mode::AbsX};
    case 0xA0: return {Ins::LDY, Mode::Imm};
    case 0xA2: return {Ins::LDX, Mode::Imm};
    case 0xA4: return {Ins::LDY, Mode::Dp};
    case 0xA6: return {Ins::LDX, Mode::Dp};
    case 0xA8: return {Ins::TAY, Mode::None};
    case 0xAA: return {Ins::TAX, Mode::None};
    case 0xAB: return {Ins::PLB, Mode::None};
    case 0xAC: return {Ins::LDY, Mode::Abs};
    case 0xAE: return {Ins::LDX, Mode::Abs};
    case 0xB0: return {Ins::BCS, Mode::None};
    case 0xB4: return {Ins::LDY, Mode::DpX};
    case 0xB6: return {Ins::LDX, Mode::DpY};
    case 0xB8: return {Ins::CLV, Mode::None};
    case 0xBA: return {Ins::TSX, Mode::None};
    case 0xBB: return {Ins::TYX, Mode::None};
    case 0xBC: return {Ins::LDY, Mode::AbsX};
    case 0xBE: return {Ins::LDX, Mode::AbsY};
    case 0xC0: return {Ins::CPY, Mode::Imm};
    case 0xC2: return {Ins::REP, Mode::None};
    case 0xC4: return {Ins::CPY, Mode::Dp};
    case 0xC6: return {Ins::DEC, Mode::Dp};
    case 0xC8: return {Ins::INY, Mode::None};
    case 0xCA: return {Ins::DEX, Mode::None};
    case 0xCB: return {Ins::WAI, Mode::None};
    case 0xCC: return {Ins::CPY, Mode::Abs};
    case 0xCE: return {Ins::DEC, Mode::Abs};
    case 0xD0: return {Ins::BNE, Mode::None};
    case 0xD4: return {Ins::PEI, Mode::None};
    case 0xD6: return {Ins::DEC, Mode::DpX};
    case 0xD8: return {Ins::CLD, Mode::None};
    case 0xDA: return {Ins::PHX, Mode::None};
    case 0xDB: return {Ins::STP, Mode::None};
    case 0xDC: return {Ins::JMLI, Mode::None};
    case 0xDE: return {Ins::DEC, Mode::AbsX};
    case 0xE0: return {Ins::CPX, Mode::Imm};
    case 0xE2: return {Ins::SEP, Mode::None};
    case 0xE4: return {Ins::CPX, Mode::Dp};
    case 0xE6: return {Ins::INC, Mode::Dp};
    case 0xE8: return {Ins::INX, Mode::None};
    case 0xEA: return {Ins::NOP, Mode::None};
    case 0xEB: return {Ins::XBA, Mode::None};
    case 0xEC: return {Ins::CPX, Mode::Abs};
    case 0xEE: return {Ins::INC, Mode::Abs};
    case 0xF0: return {Ins::BEQ, Mode::None};
    case 0xF4: return {Ins::PEA, Mode::None};
    case 0xF6: return {Ins::INC, Mode::DpX};
    case 0xF8: return {Ins::SED, Mode::None};
    case 0xFA: return {Ins::PLX, Mode::None};
    case 0xFB: return {Ins::XCE, Mode::None};
    case 0xFC: return {Ins::JSRIX, Mode::None};
    case 0xFE: return {Ins::INC, Mode::AbsX};
    default: break;
    }
    if (AluGroupMode(op & 0x1F) != Mode::None) return {kAlu[op >> 5], AluGroupMode(op & 0x1F)};
    // Only $00-$7F hold the shift group.
    return {kShift[(op >> 5) & 3], ShiftGroupMode(op & 0x1F)};
}

// The table-independent identity of a handler: width flags that do not matter for
// the opcode's class are fixed to 1, so the four tables share their handlers.
constexpr bool CanonicalM8(int op, bool m8) {
    return ClassOf(QrxDecodeOpcode(op).ins) == WidthClass::Accumulator ? m8 : true;
}
constexpr bool CanonicalX8(int op, bool x8) {
    return ClassOf(QrxDecodeOpcode(op).ins) == WidthClass::Index ? x8 : true;
}
// Instructions after which the opcode table in force may have changed.
constexpr bool ChangesWidths(int op) {
    const Ins i = QrxDecodeOpcode(op).ins;
    return i == Ins::REP || i == Ins::SEP || i == Ins::XCE || i == Ins::PLP || i == Ins::RTI;
}

// ---------------------------------------------------------------------------------
// Effective addresses. Charges the operand fetch and the mode's internal cycles
// before any pointer or data access.
// ---------------------------------------------------------------------------------
template <Mode M>
QRX_CPU_INLINE uint32_t Address(QrxWork& w) {
    const uint32_t dbb = ICPU.DataBankBits;
    if constexpr (M == Mode::Dp) {
        return static_cast<uint16_t>(Registers.D + Op8(w));
    } else if constexpr (M == Mode::DpX) {
        const uint8_t n = Op8(w);
        w.clk += 6;
        return static_cast<uint16_t>(Registers.D + n + Registers.X);
    } else if constexpr (M == Mode::DpY) {
        const uint8_t n = Op8(w);
        w.clk += 6;
        return static_cast<uint16_t>(Registers.D + n + Registers.Y);
    } else if constexpr (M == Mode::DpInd) {
        const uint16_t q = static_cast<uint16_t>(Registers.D + Op8(w));
        return dbb | RdW(w, q);
    } else if constexpr (M == Mode::DpXInd) {
        const uint8_t n = Op8(w);
        w.clk += 6;
        const uint16_t q = static_cast<uint16_t>(Registers.D + n + Registers.X);
        return ICPU.DataBankBits | RdW(w, q);
    } else if constexpr (M == Mode::DpIndY) {
        const uint16_t q = static_cast<uint16_t>(Registers.D + Op8(w));
        return ((dbb | RdW(w, q)) + Registers.Y) & 0xFFFFFF;
    } else if constexpr (M == Mode::DpLong || M == Mode::DpLongY) {
        const uint16_t q = static_cast<uint16_t>(Registers.D + Op8(w));
        const uint16_t lo = RdW(w, q);
        const uint8_t bank = RdB(w, static_cast<uint16_t>(q + 2));
        const uint32_t a = (static_cast<uint32_t>(bank) << 16) | lo;
        if constexpr (M == Mode::DpLongY) return (a + Registers.Y) & 0xFFFFFF;
        else return a;
    } else if constexpr (M == Mode::Abs) {
        return dbb | Op16(w);
    } else if constexpr (M == Mode::AbsX) {
        return ((dbb | Op16(w)) + Registers.X) & 0xFFFFFF;
    } else if constexpr (M == Mode::AbsY) {
        return ((dbb | Op16(w)) + Registers.Y) & 0xFFFFFF;
    } else if constexpr (M == Mode::Long) {
        return Op24(w);
    } else if constexpr (M == Mode::LongX) {
        return (Op24(w) + Registers.X) & 0xFFFFFF;
    } else if constexpr (M == Mode::Sr) {
        const uint8_t n = Op8(w);
        w.clk += 6;
        return static_cast<uint16_t>(n + Registers.S);
    } else if constexpr (M == Mode::SrIndY) {
        const uint8_t n = Op8(w);
        w.clk += 12;
        const uint16_t p = RdW(w, static_cast<uint16_t>(n + Registers.S));
        return ((ICPU.DataBankBits | p) + Registers.Y) & 0xFFFFFF;
    } else {
        static_assert(M == Mode::Dp, "no address for this mode");
        return 0;
    }
}

// A data operand: immediate bytes or a read at the mode's address.
template <Mode M, bool Wide>
QRX_CPU_INLINE uint16_t ReadOperand(QrxWork& w) {
    if constexpr (M == Mode::Imm) return Imm<Wide>(w);
    else return Rd<Wide>(w, Address<M>(w));
}

// ---------------------------------------------------------------------------------
// Arithmetic.
// ---------------------------------------------------------------------------------
// One packed-BCD byte of ADC: returns the result byte, updates the carry. `lowFixed`
// receives the sum after the low digit's adjustment, before the high digit's, from
// which the overflow flag of a decimal add is taken.
QRX_CPU_INLINE uint8_t DecimalAddByte(uint8_t a, uint8_t m, uint8_t& carry, uint32_t& lowFixed) {
    uint32_t s = a + m + carry;
    const uint32_t unadjusted = s;
    const bool h = ((a & 0x0F) + (m & 0x0F) + carry) > 0x0F;
    if ((s & 0x0F) > 9 || h) s += 0x06;
    lowFixed = s;
    if (unadjusted > 0x99) {
        s += 0x60;
        carry = 1;
    } else {
        carry = 0;
    }
    return static_cast<uint8_t>(s);
}
// One packed-BCD byte of SBC: returns the result byte, updates the borrow.
QRX_CPU_INLINE uint8_t DecimalSubByte(uint8_t a, uint8_t m, uint8_t& borrow) {
    const int32_t full = static_cast<int32_t>(a) - m - borrow;
    uint32_t s = static_cast<uint8_t>(full);
    const uint32_t unadjusted = s;
    const bool h = (a & 0x0F) < (m & 0x0F) + borrow;
    const bool k = full < 0;
    uint8_t out = k;
    if ((s & 0x0F) > 9 || h) {
        if (s < 6) out = 1;
        s = (s - 6) & 0xFF;
    }
    if (unadjusted > 0x99 || k) {
        s = (s - 0x60) & 0xFF;
        out = 1;
    }
    borrow = out;
    return static_cast<uint8_t>(s);
}

template <bool Wide>
QRX_CPU_INLINE void Adc(uint16_t m, uint16_t p) {
    const uint32_t a = GetA<Wide>();
    uint32_t r;
    if (p & P_DECIMAL) {
        uint8_t c = ICPU.CarryBit;
        uint32_t lowFixed;
        r = DecimalAddByte(static_cast<uint8_t>(a), static_cast<uint8_t>(m), c, lowFixed);
        if constexpr (Wide) {
            r |= DecimalAddByte(static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(m >> 8), c, lowFixed) << 8;
            lowFixed = (lowFixed << 8) | (r & 0xFF);
        }
        ICPU.CarryBit = c;
        // V of a decimal add: the signed overflow of the sum whose low digit (of the
        // top byte) has been adjusted but not yet its high digit, as the chip does.
        ICPU.OverflowBit = ((~(a ^ m) & (a ^ lowFixed) & TopBit<Wide>()) != 0);
    } else {
        const uint32_t s = a + m + ICPU.CarryBit;
        ICPU.CarryBit = s > WidthMask<Wide>();
        ICPU.OverflowBit = ((~(a ^ m) & (a ^ s) & TopBit<Wide>()) != 0);
        r = s & WidthMask<Wide>();
    }
    SetA<Wide>(static_cast<uint16_t>(r));
    SetNZ<Wide>(static_cast<uint16_t>(r));
}

template <bool Wide>
QRX_CPU_INLINE void Sbc(uint16_t m, uint16_t p) {
    const uint32_t a = GetA<Wide>();
    const int32_t d = static_cast<int32_t>(a) - static_cast<int32_t>(m) - (1 - ICPU.CarryBit);
    ICPU.OverflowBit = (((a ^ m) & (a ^ static_cast<uint32_t>(d)) & TopBit<Wide>()) != 0);
    uint32_t r;
    if (p & P_DECIMAL) {
        uint8_t b = 1 - ICPU.CarryBit;
        r = DecimalSubByte(static_cast<uint8_t>(a), static_cast<uint8_t>(m), b);
        if constexpr (Wide) r |= DecimalSubByte(static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(m >> 8), b) << 8;
        ICPU.CarryBit = 1 - b;
    } else {
        ICPU.CarryBit = d >= 0;
        r = static_cast<uint32_t>(d) & WidthMask<Wide>();
    }
    SetA<Wide>(static_cast<uint16_t>(r));
    SetNZ<Wide>(static_cast<uint16_t>(r));
}

template <bool Wide>
QRX_CPU_INLINE void Compare(uint16_t reg, uint16_t m) {
    const int32_t d = static_cast<int32_t>(reg) - static_cast<int32_t>(m);
    ICPU.CarryBit = d >= 0;
    SetNZ<Wide>(static_cast<uint16_t>(d & WidthMask<Wide>()));
}

// Shift and rotate of a value in the width; returns the result.
template <Ins I, bool Wide>
QRX_CPU_INLINE uint16_t Shift(uint16_t v) {
    uint32_t r;
    if constexpr (I == Ins::ASL) {
        ICPU.CarryBit = (v & TopBit<Wide>()) != 0;
        r = (static_cast<uint32_t>(v) << 1) & WidthMask<Wide>();
    } else if constexpr (I == Ins::ROL) {
        r = ((static_cast<uint32_t>(v) << 1) | ICPU.CarryBit) & WidthMask<Wide>();
        ICPU.CarryBit = (v & TopBit<Wide>()) != 0;
    } else if constexpr (I == Ins::LSR) {
        ICPU.CarryBit = v & 1;
        r = v >> 1;
    } else {
        r = (v >> 1) | (ICPU.CarryBit ? TopBit<Wide>() : 0);
        ICPU.CarryBit = v & 1;
    }
    SetNZ<Wide>(static_cast<uint16_t>(r));
    return static_cast<uint16_t>(r);
}

// ---------------------------------------------------------------------------------
// Branches, idle-loop skip and branch skip.
// ---------------------------------------------------------------------------------
// A taken branch through its condition back to the instruction that last read RAM
// is one pass of an idle loop; at the last pass the wait up to the event is skipped.
QRX_CPU_INLINE void IdleLoopCheck(QrxWork& w) {
    if (!Settings.IdleSkipActive || CPU.IdleLoopMark != w.pc) return;
    if (CPU.IdleLoopPasses == 0) {
        CPU.IdleLoopMark = nullptr;
        w.clk = CPU.EventClock;
        RunSoundAlone(w);
    } else {
        CPU.IdleLoopPasses = CPU.IdleLoopPasses >= 2 ? 1 : 0;
    }
}

template <Ins I>
QRX_CPU_INLINE bool Condition() {
    if constexpr (I == Ins::BPL) return !(ICPU.SignTest & 0x80);
    else if constexpr (I == Ins::BMI) return (ICPU.SignTest & 0x80) != 0;
    else if constexpr (I == Ins::BVC) return !ICPU.OverflowBit;
    else if constexpr (I == Ins::BVS) return ICPU.OverflowBit != 0;
    else if constexpr (I == Ins::BCC) return !ICPU.CarryBit;
    else if constexpr (I == Ins::BCS) return ICPU.CarryBit != 0;
    else if constexpr (I == Ins::BNE) return ICPU.ZeroTest != 0;
    else return ICPU.ZeroTest == 0;
}

template <Ins I>
inline void Branch(QrxWork& w) {
    const int8_t n = static_cast<int8_t>(Op8(w));
    const uint16_t after = CurrentPC(w);
    const uint16_t target = static_cast<uint16_t>(after + n);
    constexpr bool kIdleChecked = I != Ins::BCC && I != Ins::BCS;
    if (CPU.SkipNextBranch) [[unlikely]] {
        CPU.SkipNextBranch = 0;
        const bool backward = after > target;
        constexpr bool kFlagsCarryOrV = I == Ins::BCC || I == Ins::BCS || I == Ins::BVC || I == Ins::BVS;
        switch (Settings.SoundPortReplyMode) {
        case 0:
            if (backward) return;
            break;
        case 1:
            if constexpr (I == Ins::BEQ) {
                w.pc = CPU.PcMapBase + target;
                return;
            } else if constexpr (!kFlagsCarryOrV) {
                return;
            }
            break;
        case 3:
            if constexpr (!kFlagsCarryOrV) {
                if (backward) return;
                w.pc = CPU.PcMapBase + target;
                if (!Condition<I>()) return;
                w.clk += 6;
                if constexpr (kIdleChecked) IdleLoopCheck(w);
                return;
            }
            break;
        default: break;
        }
    }
    if (!Condition<I>()) return;
    w.clk += 6;
    w.pc = CPU.PcMapBase + target;
    if constexpr (kIdleChecked) IdleLoopCheck(w);
}

// ---------------------------------------------------------------------------------
// Block moves: one byte per execution; the instruction repeats until A wraps.
// ---------------------------------------------------------------------------------
template <bool XWide, bool Increment>
QRX_CPU_INLINE void BlockMove(QrxWork& w) {
    const uint16_t banks = Op16(w);
    const uint8_t dst = static_cast<uint8_t>(banks);
    const uint8_t src = static_cast<uint8_t>(banks >> 8);
    Registers.DB = dst;
    ICPU.DataBankBits = static_cast<uint32_t>(dst) << 16;
    const uint8_t v = RdB(w, (static_cast<uint32_t>(src) << 16) | Registers.X);
    WrB(w, ICPU.DataBankBits | Registers.Y, v);
    const uint16_t step = Increment ? 1 : 0xFFFF;
    if constexpr (XWide) {
        Registers.X = static_cast<uint16_t>(Registers.X + step);
        Registers.Y = static_cast<uint16_t>(Registers.Y + step);
    } else {
        Registers.X = (Registers.X + step) & 0xFF;
        Registers.Y = (Registers.Y + step) & 0xFF;
    }
    w.clk += 12;
    Registers.A--;
    if (Registers.A != 0xFFFF) w.pc -= 3;
}

// ---------------------------------------------------------------------------------
// The instruction of one opcode in one table.
// ---------------------------------------------------------------------------------
template <int OP, bool M8, bool X8>
QRX_CPU_INLINE void QrxExecOp(QrxWork& w) {
    constexpr OpDesc d = QrxDecodeOpcode(OP);
    constexpr Ins I = d.ins;
    constexpr Mode M = d.mode;
    constexpr bool MW = !M8;  // 16-bit accumulator and memory
    constexpr bool XW = !X8;  // 16-bit index registers
    auto& R = Registers;

    // ---- accumulator group
    if constexpr (I == Ins::ORA || I == Ins::AND || I == Ins::EOR) {
        const uint16_t m = ReadOperand<M, MW>(w);
        uint16_t r;
        if constexpr (I == Ins::ORA) r = GetA<MW>() | m;
        else if constexpr (I == Ins::AND) r = GetA<MW>() & m;
        else r = GetA<MW>() ^ m;
        SetA<MW>(r);
        SetNZ<MW>(r);
    } else if constexpr (I == Ins::ADC) {
        Adc<MW>(ReadOperand<M, MW>(w), w.p);
    } else if constexpr (I == Ins::SBC) {
        Sbc<MW>(ReadOperand<M, MW>(w), w.p);
    } else if constexpr (I == Ins::CMP) {
        Compare<MW>(GetA<MW>(), ReadOperand<M, MW>(w));
    } else if constexpr (I == Ins::LDA) {
        const uint16_t m = ReadOperand<M, MW>(w);
        SetA<MW>(m);
        SetNZ<MW>(m);
    } else if constexpr (I == Ins::STA) {
        Wr<MW>(w, Address<M>(w), GetA<MW>());
    } else if constexpr (I == Ins::STZ) {
        Wr<MW>(w, Address<M>(w), 0);
    } else if constexpr (I == Ins::BIT) {
        const uint16_t m = ReadOperand<M, MW>(w);
        ICPU.ZeroTest = (GetA<MW>() & m) != 0;
        if constexpr (M != Mode::Imm) {
            ICPU.SignTest = static_cast<uint8_t>(MW ? (m >> 8) : m);
            ICPU.OverflowBit = (m >> (MW ? 14 : 6)) & 1;
        }
    } else if constexpr (I == Ins::ASL || I == Ins::LSR || I == Ins::ROL || I == Ins::ROR) {
        if constexpr (M == Mode::Acc) {
            w.clk += 6;
            SetA<MW>(Shift<I, MW>(GetA<MW>()));
        } else {
            const uint32_t a = Address<M>(w);
            const uint16_t v = Rd<MW>(w, a);
            w.clk += 6;
            Wr<MW>(w, a, Shift<I, MW>(v));
        }
    } else if constexpr (I == Ins::INC || I == Ins::DEC) {
        constexpr uint16_t step = I == Ins::INC ? 1 : 0xFFFF;
        if constexpr (M == Mode::Acc) {
            w.clk += 6;
            CPU.IdleLoopMark = nullptr;
            const uint16_t r = static_cast<uint16_t>((GetA<MW>() + step) & WidthMask<MW>());
            SetA<MW>(r);
            SetNZ<MW>(r);
        } else {
            const uint32_t a = Address<M>(w);
            w.clk += 6;
            CPU.IdleLoopMark = nullptr;
            const uint16_t r = static_cast<uint16_t>((Rd<MW>(w, a) + step) & WidthMask<MW>());
            SetNZ<MW>(r);
            Wr<MW>(w, a, r);
        }
    } else if constexpr (I == Ins::TSB || I == Ins::TRB) {
        const uint32_t a = Address<M>(w);
        w.clk += 6;
        const uint16_t m = Rd<MW>(w, a);
        ICPU.ZeroTest = (GetA<MW>() & m) != 0;
        const uint16_t r = I == Ins::TSB ? (m | GetA<MW>()) : (m & ~GetA<MW>());
        Wr<MW>(w, a, r);
    } else if constexpr (I == Ins::PHA) {
        w.clk += 6;
        Push<MW>(w, GetA<MW>());
    } else if constexpr (I == Ins::PLA) {
        w.clk += 12;
        const uint16_t v = Pull<MW>(w);
        SetA<MW>(v);
        SetNZ<MW>(v);
    } else if constexpr (I == Ins::TXA || I == Ins::TYA) {
        w.clk += 6;
        const uint16_t v = I == Ins::TXA ? R.X : R.Y;
        SetA<MW>(v);
        SetNZ<MW>(GetA<MW>());

    // ---- index group
    } else if constexpr (I == Ins::LDX || I == Ins::LDY) {
        const uint16_t m = ReadOperand<M, XW>(w);
        SetIndex<XW>(I == Ins::LDX ? R.X : R.Y, m);
        SetNZ<XW>(m);
    } else if constexpr (I == Ins::STX) {
        Wr<XW>(w, Address<M>(w), R.X);
    } else if constexpr (I == Ins::STY) {
        Wr<XW>(w, Address<M>(w), R.Y);
    } else if constexpr (I == Ins::CPX) {
        Compare<XW>(R.X, ReadOperand<M, XW>(w));
    } else if constexpr (I == Ins::CPY) {
        Compare<XW>(R.Y, ReadOperand<M, XW>(w));
    } else if constexpr (I == Ins::INX || I == Ins::INY || I == Ins::DEX || I == Ins::DEY) {
        w.clk += 6;
        CPU.IdleLoopMark = nullptr;
        uint16_t& r = (I == Ins::INX || I == Ins::DEX) ? R.X : R.Y;
        const uint16_t step = (I == Ins::INX || I == Ins::INY) ? 1 : 0xFFFF;
        SetIndex<XW>(r, static_cast<uint16_t>(r + step));
        SetNZ<XW>(r);
    } else if constexpr (I == Ins::TAX || I == Ins::TAY) {
        w.clk += 6;
        uint16_t& r = I == Ins::TAX ? R.X : R.Y;
        SetIndex<XW>(r, R.A);
        SetNZ<XW>(r);
    } else if constexpr (I == Ins::TSX) {
        w.clk += 6;
        SetIndex<XW>(R.X, R.S);
        SetNZ<XW>(R.X);
    } else if constexpr (I == Ins::TXY) {
        w.clk += 6;
        SetIndex<XW>(R.Y, R.X);
        SetNZ<XW>(R.Y);
    } else if constexpr (I == Ins::TYX) {
        w.clk += 6;
        SetIndex<XW>(R.X, R.Y);
        SetNZ<XW>(R.X);
    } else if constexpr (I == Ins::PHX || I == Ins::PHY) {
        w.clk += 6;
        Push<XW>(w, I == Ins::PHX ? R.X : R.Y);
    } else if constexpr (I == Ins::PLX || I == Ins::PLY) {
        w.clk += 12;
        const uint16_t v = Pull<XW>(w);
        SetIndex<XW>(I == Ins::PLX ? R.X : R.Y, v);
        SetNZ<XW>(v);
    } else if constexpr (I == Ins::MVN) {
        BlockMove<XW, true>(w);
    } else if constexpr (I == Ins::MVP) {
        BlockMove<XW, false>(w);

    // ---- interrupts
    } else if constexpr (I == Ins::BRK) {
        EnterInterrupt<Entry::Brk>(w);
    } else if constexpr (I == Ins::COP) {
        EnterInterrupt<Entry::Cop>(w);

    // ---- stack
    } else if constexpr (I == Ins::PHP) {
        w.clk += 6;
        w.p = QrxPackedStatus(w.p);
        Push8(w, static_cast<uint8_t>(w.p));
    } else if constexpr (I == Ins::PLP) {
        w.clk += 12;
        const uint8_t v = Pull8(w);
        w.p = static_cast<uint16_t>((w.p & P_EMULATION) | v);
        IndexRule(w.p);
        QrxUnpackStatusOf(w.p);
        SelectTable(w.p);
        IrqAtOnce(w);
    } else if constexpr (I == Ins::PHB) {
        w.clk += 6;
        Push8(w, R.DB);
    } else if constexpr (I == Ins::PLB) {
        w.clk += 12;
        R.DB = Pull8(w);
        ICPU.DataBankBits = static_cast<uint32_t>(R.DB) << 16;
        SetNZ<false>(R.DB);
    } else if constexpr (I == Ins::PHD) {
        w.clk += 6;
        Push16(w, R.D);
    } else if constexpr (I == Ins::PLD) {
        w.clk += 12;
        R.D = Pull16(w);
        SetNZ<true>(R.D);
    } else if constexpr (I == Ins::PHK) {
        w.clk += 6;
        Push8(w, R.PB);
    } else if constexpr (I == Ins::PEA) {
        Push16(w, Op16(w));
    } else if constexpr (I == Ins::PEI) {
        const uint16_t q = static_cast<uint16_t>(R.D + Op8(w));
        Push16(w, RdW(w, q));
    } else if constexpr (I == Ins::PER) {
        const uint16_t nn = Op16(w);
        w.clk += 6;
        Push16(w, static_cast<uint16_t>(CurrentPC(w) + nn));

    // ---- 16-bit transfers
    } else if constexpr (I == Ins::TCS) {
        w.clk += 6;
        R.S = R.A;
        if (w.p & P_EMULATION) R.S = static_cast<uint16_t>((R.S & 0xFF) | 0x100);
    } else if constexpr (I == Ins::TXS) {
        w.clk += 6;
        R.S = R.X;
        if (w.p & P_EMULATION) R.S = static_cast<uint16_t>((R.S & 0xFF) | 0x100);
    } else if constexpr (I == Ins::TSC) {
        w.clk += 6;
        R.A = R.S;
        SetNZ<true>(R.A);
    } else if constexpr (I == Ins::TCD) {
        w.clk += 6;
        R.D = R.A;
        SetNZ<true>(R.D);
    } else if constexpr (I == Ins::TDC) {
        w.clk += 6;
        R.A = R.D;
        SetNZ<true>(R.A);

    // ---- flags
    } else if constexpr (I == Ins::CLC) {
        w.clk += 6;
        ICPU.CarryBit = 0;
    } else if constexpr (I == Ins::SEC) {
        w.clk += 6;
        ICPU.CarryBit = 1;
    } else if constexpr (I == Ins::CLV) {
        w.clk += 6;
        ICPU.OverflowBit = 0;
    } else if constexpr (I == Ins::CLD) {
        w.clk += 6;
        w.p &= ~P_DECIMAL;
    } else if constexpr (I == Ins::SED) {
        w.clk += 6;
        w.p |= P_DECIMAL;
    } else if constexpr (I == Ins::SEI) {
        w.clk += 6;
        w.p |= P_IRQ_OFF;
    } else if constexpr (I == Ins::CLI) {
        w.clk += 6;
        w.p &= ~P_IRQ_OFF;
        IrqAtOnce(w);
    } else if constexpr (I == Ins::NOP) {
        w.clk += 6;
    } else if constexpr (I == Ins::REP) {
        const uint8_t mask = Op8(w);
        w.clk += 6;
        w.p &= static_cast<uint16_t>(~mask);
        if (mask & 0x01) ICPU.CarryBit = 0;
        if (mask & 0x02) ICPU.ZeroTest = 1;
        if (mask & 0x40) ICPU.OverflowBit = 0;
        if (mask & 0x80) ICPU.SignTest &= 0x7F;
        if (w.p & P_EMULATION) w.p |= P_MEMORY8 | P_INDEX8;
        IndexRule(w.p);
        SelectTable(w.p);
        IrqAtOnce(w);
    } else if constexpr (I == Ins::SEP) {
        const uint8_t mask = Op8(w);
        w.clk += 6;
        w.p |= mask;
        if (mask & 0x01) ICPU.CarryBit = 1;
        if (mask & 0x02) ICPU.ZeroTest = 0;
        if (mask & 0x40) ICPU.OverflowBit = 1;
        if (mask & 0x80) ICPU.SignTest |= 0x80;
        IndexRule(w.p);
        SelectTable(w.p);
    } else if constexpr (I == Ins::XCE) {
        w.clk += 6;
        const uint8_t oldE = (w.p >> 8) & 1;
        const uint8_t newE = ICPU.CarryBit & 1;
        ICPU.CarryBit = oldE;
        w.p &= static_cast<uint16_t>(~(P_CARRY | P_EMULATION));
        if (newE) {
            w.p |= P_EMULATION | P_MEMORY8 | P_INDEX8;
            R.S = static_cast<uint16_t>((R.S & 0xFF) | 0x100);
        }
        IndexRule(w.p);
        SelectTable(w.p);
    } else if constexpr (I == Ins::XBA) {
        w.clk += 12;
        R.A = static_cast<uint16_t>((R.A >> 8) | (R.A << 8));
        ICPU.ZeroTest = ICPU.SignTest = static_cast<uint8_t>(R.A);

    // ---- jumps, calls, returns
    } else if constexpr (I == Ins::JMP) {
        SetPC(w, ICPU.ProgramBankBits | Op16(w));
    } else if constexpr (I == Ins::JML) {
        const uint32_t a = Op24(w);
        R.PB = static_cast<uint8_t>(a >> 16);
        ICPU.ProgramBankBits = a & 0xFF0000;
        SetPC(w, a);
    } else if constexpr (I == Ins::JMPI) {
        const uint16_t a = Op16(w);
        SetPC(w, ICPU.ProgramBankBits | RdW(w, a));
    } else if constexpr (I == Ins::JMPIX) {
        const uint16_t a = Op16(w);
        w.clk += 6;
        SetPC(w, ICPU.ProgramBankBits | RdW(w, ICPU.ProgramBankBits | static_cast<uint16_t>(a + R.X)));
    } else if constexpr (I == Ins::JMLI) {
        const uint16_t a = Op16(w);
        w.clk += 12;
        const uint16_t pc = RdW(w, a);
        const uint8_t bank = RdB(w, static_cast<uint32_t>(a) + 2);
        R.PB = bank;
        ICPU.ProgramBankBits = static_cast<uint32_t>(bank) << 16;
        SetPC(w, ICPU.ProgramBankBits | pc);
    } else if constexpr (I == Ins::JSR) {
        w.clk += 6;
        Push16(w, static_cast<uint16_t>(CurrentPC(w) + 1));
        SetPC(w, ICPU.ProgramBankBits | Op16(w));
    } else if constexpr (I == Ins::JSRIX) {
        w.clk += 6;
        Push16(w, static_cast<uint16_t>(CurrentPC(w) + 1));
        const uint16_t a = Op16(w);
        SetPC(w, ICPU.ProgramBankBits | RdW(w, ICPU.ProgramBankBits | static_cast<uint16_t>(a + R.X)));
    } else if constexpr (I == Ins::JSL) {
        Push8(w, R.PB);
        Push16(w, static_cast<uint16_t>(CurrentPC(w) + 2));
        const uint32_t a = Op24(w);
        R.PB = static_cast<uint8_t>(a >> 16);
        ICPU.ProgramBankBits = a & 0xFF0000;
        SetPC(w, a);
    } else if constexpr (I == Ins::RTS) {
        w.clk += 18;
        const uint16_t pc = static_cast<uint16_t>(Pull16(w) + 1);
        SetPC(w, ICPU.ProgramBankBits | pc);
    } else if constexpr (I == Ins::RTL) {
        w.clk += 12;
        const uint16_t pc = static_cast<uint16_t>(Pull16(w) + 1);
        R.PB = Pull8(w);
        ICPU.ProgramBankBits = static_cast<uint32_t>(R.PB) << 16;
        SetPC(w, ICPU.ProgramBankBits | pc);
    } else if constexpr (I == Ins::RTI) {
        w.clk += 12;
        const uint8_t status = Pull8(w);
        w.p = static_cast<uint16_t>((w.p & P_EMULATION) | status);
        const uint16_t pc = Pull16(w);
        if (w.p & P_EMULATION) {
            w.p |= P_MEMORY8 | P_INDEX8;
        } else {
            R.PB = Pull8(w);
        }
        ICPU.ProgramBankBits = static_cast<uint32_t>(R.PB) << 16;
        SetPC(w, ICPU.ProgramBankBits | pc);
        IndexRule(w.p);
        QrxUnpackStatusOf(w.p);
        SelectTable(w.p);
        IrqAtOnce(w);

    // ---- branches
    } else if constexpr (I == Ins::BPL || I == Ins::BMI || I == Ins::BVC || I == Ins::BVS || I == Ins::BCC ||
                         I == Ins::BCS || I == Ins::BNE || I == Ins::BEQ) {
        Branch<I>(w);
    } else if constexpr (I == Ins::BRA) {
        const int8_t n = static_cast<int8_t>(Op8(w));
        w.clk += 6;
        w.pc = CPU.PcMapBase + static_cast<uint16_t>(CurrentPC(w) + n);
    } else if constexpr (I == Ins::BRL) {
        const uint16_t nn = Op16(w);
        w.clk += 6;
        SetPC(w, ICPU.ProgramBankBits | static_cast<uint16_t>(CurrentPC(w) + nn));

    // ---- halting
    } else if constexpr (I == Ins::WAI) {
        CPU.WaiHalted = 1;
        w.pc--;
        if (!Settings.IdleSkipActive) {
            w.clk += 12;
        } else {
            w.clk = CPU.EventClock;
            RunSoundAlone(w);
        }
    } else if constexpr (I == Ins::STP) {
        w.pc--;
        CPU.RunFlags |= RF_HALT;
    } else if constexpr (I == Ins::WDM) {
        // No effect; the next byte is the next opcode.
    } else {
        static_assert(I == Ins::WDM, "opcode without a handler");
    }
}

}  // namespace qrx_cpu
