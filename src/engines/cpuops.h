// cpuops.h - the 65c816 instruction handlers as templates over the processor and
// the register widths.
//
// One source serves both 65c816 processors of the console: the main processor and
// the SA-1 of some cartridges. Every template below is written against a processor
// context `C` (a struct of static functions) that supplies
//   - the register record (C::R()) and the interpreter record with the unpacked
//     flags, shifted banks and opcode table (C::F()),
//   - the program-counter base and cursor (C::PcBase(), C::PcCursor()),
//   - the five memory routines (RdB, RdW, WrB, WrW, Rebase), and the rebase of
//     JMP within the bank (Jump),
//   - the cycle policy (C::kCountsCycles, C::FetchCost()),
//   - the hook after a taken branch or jump (C::AfterTaken<I>),
//   - the interrupt re-check of CLI, REP, PLP and RTI (C::IrqWaiting),
//   - the interrupt vectors and the forms of WAI and STP.
// The main processor's context is MainCpu below; the SA-1's lives in sa1ops.h.
//
// The instruction of one opcode is Core<C>::Exec<OP, M8, X8>, which hands it to the
// template of its group (loads and stores, read-modify-write, transfers, stack,
// block moves, flags, branches and jumps, interrupts and halting). Everything is
// forced inline: the main loop (cpuexec.cpp) and the SA-1 slice (sa1ops.cpp)
// inline all handlers behind one indirect jump each; cpuops.cpp and sa1ops.cpp
// instantiate each once more as a stand-alone handler for the opcode tables.
//
// The opcode map (kOpcodeMap) is a 16 x 16 grid: row = high nibble, column = low
// nibble. The width class of an instruction decides which template arguments
// matter, so the 1024 table entries of a processor come down to 459 handlers.
//
// Emulation thread only; internal to the interpreters (engines/*, cpu.cpp).
#pragma once

#include <climits>
#include <cstdint>

#include "../apu.h"
#include "../cpu.h"
#include "../debug.h"
#include "../getset.h"
#include "../memmap.h"
#include "../quorix.h"
#include "../sa1.h"

#define QRX_CPU_INLINE inline __attribute__((always_inline))

namespace qrx_cpu {

// ---------------------------------------------------------------------------------
// Opcode map.
// ---------------------------------------------------------------------------------
enum class Mode : uint8_t {
    None,
    Imm,
    Dp,
    DpX,
    DpY,
    DpInd,
    DpXInd,
    DpIndY,
    DpLong,
    DpLongY,
    Abs,
    AbsX,
    AbsY,
    Long,
    LongX,
    Sr,
    SrIndY,
    Acc,
};

enum class Ins : uint8_t {
    // accumulator width
    ORA,
    AND,
    EOR,
    ADC,
    STA,
    LDA,
    CMP,
    SBC,
    BIT,
    STZ,
    ASL,
    LSR,
    ROL,
    ROR,
    INC,
    DEC,
    TSB,
    TRB,
    PHA,
    PLA,
    TXA,
    TYA,
    // index width
    LDX,
    LDY,
    STX,
    STY,
    CPX,
    CPY,
    INX,
    INY,
    DEX,
    DEY,
    TAX,
    TAY,
    TSX,
    TXY,
    TYX,
    PHX,
    PHY,
    PLX,
    PLY,
    MVN,
    MVP,
    // width independent
    BRK,
    COP,
    PHP,
    PHD,
    PLP,
    PLD,
    PHB,
    PLB,
    PHK,
    TCS,
    TSC,
    TCD,
    TDC,
    TXS,
    CLC,
    SEC,
    CLI,
    SEI,
    CLD,
    SED,
    CLV,
    NOP,
    JSR,
    JSL,
    RTI,
    RTS,
    RTL,
    WDM,
    JMP,
    JML,
    JMPI,
    JMPIX,
    JMLI,
    JSRIX,
    PER,
    PEA,
    PEI,
    BRA,
    BRL,
    BPL,
    BMI,
    BVC,
    BVS,
    BCC,
    BCS,
    BNE,
    BEQ,
    REP,
    SEP,
    WAI,
    STP,
    XBA,
    XCE,
};

struct OpDesc {
    Ins ins;
    Mode mode;
};

namespace opmap {
using enum Ins;
// Addressing modes as a datasheet abbreviates them: - implied / stack / relative /
// the jump forms named by the instruction (JMPI = JMP (a), JMPIX = JMP (a,x),
// JMLI = JML [a], JSRIX = JSR (a,x)); imm #; dp d; dpx d,x; dpy d,y; idp (d);
// idx (d,x); idy (d),y; ldp [d]; ldy [d],y; abs a; abx a,x; aby a,y; lng al;
// lnx al,x; sr d,s; sry (d,s),y; acc A.
constexpr Mode _ = Mode::None, imm = Mode::Imm, dp = Mode::Dp, dpx = Mode::DpX, dpy = Mode::DpY, idp = Mode::DpInd,
               idx = Mode::DpXInd, idy = Mode::DpIndY, ldp = Mode::DpLong, ldy = Mode::DpLongY, abs = Mode::Abs,
               abx = Mode::AbsX, aby = Mode::AbsY, lng = Mode::Long, lnx = Mode::LongX, sr = Mode::Sr,
               sry = Mode::SrIndY, acc = Mode::Acc;

// clang-format off
constexpr OpDesc kOpcodeMap[256] = {
/*        x0          x1          x2          x3          x4          x5          x6          x7          x8          x9          xA          xB          xC            xD          xE          xF     */
/* 0x */ {BRK, _  }, {ORA, idx}, {COP, _  }, {ORA, sr }, {TSB, dp }, {ORA, dp }, {ASL, dp }, {ORA, ldp}, {PHP, _  }, {ORA, imm}, {ASL, acc}, {PHD, _  }, {TSB,   abs}, {ORA, abs}, {ASL, abs}, {ORA, lng},
/* 1x */ {BPL, _  }, {ORA, idy}, {ORA, idp}, {ORA, sry}, {TRB, dp }, {ORA, dpx}, {ASL, dpx}, {ORA, ldy}, {CLC, _  }, {ORA, aby}, {INC, acc}, {TCS, _  }, {TRB,   abs}, {ORA, abx}, {ASL, abx}, {ORA, lnx},
/* 2x */ {JSR, _  }, {AND, idx}, {JSL, _  }, {AND, sr }, {BIT, dp }, {AND, dp }, {ROL, dp }, {AND, ldp}, {PLP, _  }, {AND, imm}, {ROL, acc}, {PLD, _  }, {BIT,   abs}, {AND, abs}, {ROL, abs}, {AND, lng},
/* 3x */ {BMI, _  }, {AND, idy}, {AND, idp}, {AND, sry}, {BIT, dpx}, {AND, dpx}, {ROL, dpx}, {AND, ldy}, {SEC, _  }, {AND, aby}, {DEC, acc}, {TSC, _  }, {BIT,   abx}, {AND, abx}, {ROL, abx}, {AND, lnx},
/* 4x */ {RTI, _  }, {EOR, idx}, {WDM, _  }, {EOR, sr }, {MVP, _  }, {EOR, dp }, {LSR, dp }, {EOR, ldp}, {PHA, _  }, {EOR, imm}, {LSR, acc}, {PHK, _  }, {JMP,   _  }, {EOR, abs}, {LSR, abs}, {EOR, lng},
/* 5x */ {BVC, _  }, {EOR, idy}, {EOR, idp}, {EOR, sry}, {MVN, _  }, {EOR, dpx}, {LSR, dpx}, {EOR, ldy}, {CLI, _  }, {EOR, aby}, {PHY, _  }, {TCD, _  }, {JML,   _  }, {EOR, abx}, {LSR, abx}, {EOR, lnx},
/* 6x */ {RTS, _  }, {ADC, idx}, {PER, _  }, {ADC, sr }, {STZ, dp }, {ADC, dp }, {ROR, dp }, {ADC, ldp}, {PLA, _  }, {ADC, imm}, {ROR, acc}, {RTL, _  }, {JMPI,  _  }, {ADC, abs}, {ROR, abs}, {ADC, lng},
/* 7x */ {BVS, _  }, {ADC, idy}, {ADC, idp}, {ADC, sry}, {STZ, dpx}, {ADC, dpx}, {ROR, dpx}, {ADC, ldy}, {SEI, _  }, {ADC, aby}, {PLY, _  }, {TDC, _  }, {JMPIX, _  }, {ADC, abx}, {ROR, abx}, {ADC, lnx},
/* 8x */ {BRA, _  }, {STA, idx}, {BRL, _  }, {STA, sr }, {STY, dp }, {STA, dp }, {STX, dp }, {STA, ldp}, {DEY, _  }, {BIT, imm}, {TXA, _  }, {PHB, _  }, {STY,   abs}, {STA, abs}, {STX, abs}, {STA, lng},
/* 9x */ {BCC, _  }, {STA, idy}, {STA, idp}, {STA, sry}, {STY, dpx}, {STA, dpx}, {STX, dpy}, {STA, ldy}, {TYA, _  }, {STA, aby}, {TXS, _  }, {TXY, _  }, {STZ,   abs}, {STA, abx}, {STZ, abx}, {STA, lnx},
/* Ax */ {LDY, imm}, {LDA, idx}, {LDX, imm}, {LDA, sr }, {LDY, dp }, {LDA, dp }, {LDX, dp }, {LDA, ldp}, {TAY, _  }, {LDA, imm}, {TAX, _  }, {PLB, _  }, {LDY,   abs}, {LDA, abs}, {LDX, abs}, {LDA, lng},
/* Bx */ {BCS, _  }, {LDA, idy}, {LDA, idp}, {LDA, sry}, {LDY, dpx}, {LDA, dpx}, {LDX, dpy}, {LDA, ldy}, {CLV, _  }, {LDA, aby}, {TSX, _  }, {TYX, _  }, {LDY,   abx}, {LDA, abx}, {LDX, aby}, {LDA, lnx},
/* Cx */ {CPY, imm}, {CMP, idx}, {REP, _  }, {CMP, sr }, {CPY, dp }, {CMP, dp }, {DEC, dp }, {CMP, ldp}, {INY, _  }, {CMP, imm}, {DEX, _  }, {WAI, _  }, {CPY,   abs}, {CMP, abs}, {DEC, abs}, {CMP, lng},
/* Dx */ {BNE, _  }, {CMP, idy}, {CMP, idp}, {CMP, sry}, {PEI, _  }, {CMP, dpx}, {DEC, dpx}, {CMP, ldy}, {CLD, _  }, {CMP, aby}, {PHX, _  }, {STP, _  }, {JMLI,  _  }, {CMP, abx}, {DEC, abx}, {CMP, lnx},
/* Ex */ {CPX, imm}, {SBC, idx}, {SEP, _  }, {SBC, sr }, {CPX, dp }, {SBC, dp }, {INC, dp }, {SBC, ldp}, {INX, _  }, {SBC, imm}, {NOP, _  }, {XBA, _  }, {CPX,   abs}, {SBC, abs}, {INC, abs}, {SBC, lng},
/* Fx */ {BEQ, _  }, {SBC, idy}, {SBC, idp}, {SBC, sry}, {PEA, _  }, {SBC, dpx}, {INC, dpx}, {SBC, ldy}, {SED, _  }, {SBC, aby}, {PLX, _  }, {XCE, _  }, {JSRIX, _  }, {SBC, abx}, {INC, abx}, {SBC, lnx},
};
// clang-format on
}  // namespace opmap

constexpr OpDesc QrxDecodeOpcode(int op) { return opmap::kOpcodeMap[op & 0xFF]; }

enum class WidthClass : uint8_t { Accumulator, Index, Independent };

constexpr WidthClass ClassOf(Ins i) {
    if (i <= Ins::TYA) return WidthClass::Accumulator;
    if (i <= Ins::MVP) return WidthClass::Index;
    return WidthClass::Independent;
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

// The number of a processor's opcode table in force: 0 M1X1, 1 M1X0, 2 M0X1, 3 M0X0.
inline int TableIndex(const QrxOpHandler* table, const QrxOpHandler* m1x0, const QrxOpHandler* m0x1,
                      const QrxOpHandler* m0x0) {
    if (table == m1x0) return 1;
    if (table == m0x1) return 2;
    if (table == m0x0) return 3;
    return 0;
}

// The group whose template runs an instruction.
enum class Group : uint8_t { LoadStore, ReadModifyWrite, Transfer, Stack, BlockMove, Flags, Control, System };

template <Ins... L>
constexpr bool OneOf(Ins i) {
    return ((i == L) || ...);
}

constexpr Group GroupOf(Ins i) {
    using enum Ins;
    if (OneOf<ORA, AND, EOR, ADC, SBC, CMP, LDA, STA, STZ, BIT, LDX, LDY, STX, STY, CPX, CPY>(i))
        return Group::LoadStore;
    if (OneOf<ASL, LSR, ROL, ROR, INC, DEC, TSB, TRB, INX, INY, DEX, DEY>(i)) return Group::ReadModifyWrite;
    if (OneOf<TXA, TYA, TAX, TAY, TSX, TXY, TYX, TCS, TXS, TSC, TCD, TDC, XBA>(i)) return Group::Transfer;
    if (OneOf<PHA, PLA, PHX, PHY, PLX, PLY, PHP, PLP, PHB, PLB, PHD, PLD, PHK, PEA, PEI, PER>(i)) return Group::Stack;
    if (OneOf<MVN, MVP>(i)) return Group::BlockMove;
    if (OneOf<CLC, SEC, CLV, CLD, SED, SEI, CLI, NOP, REP, SEP, XCE, WDM>(i)) return Group::Flags;
    if (OneOf<BRK, COP, WAI, STP>(i)) return Group::System;
    return Group::Control;
}

// The conditional branches that the idle-loop checks watch (all but BCC and BCS).
constexpr bool IsWatchedBranch(Ins i) {
    using enum Ins;
    return OneOf<BPL, BMI, BVC, BVS, BNE, BEQ>(i);
}

enum class Entry { Irq, Nmi, Brk, Cop };

constexpr const char* EntryText(Entry k) {
    return k == Entry::Irq ? "*** IRQ" : k == Entry::Nmi ? "*** NMI" : k == Entry::Brk ? "*** BRK" : "*** COP";
}

// Native and emulation-mode vectors of the entries in bank $00.
constexpr uint16_t VectorOf(Entry k, bool emulation) {
    switch (k) {
    case Entry::Irq: return emulation ? 0xFFFE : 0xFFEE;
    case Entry::Nmi: return emulation ? 0xFFFA : 0xFFEA;
    case Entry::Brk: return emulation ? 0xFFFE : 0xFFE6;
    default: return emulation ? 0xFFF4 : 0xFFE4;
    }
}

// ---------------------------------------------------------------------------------
// The main processor's context.
// ---------------------------------------------------------------------------------
struct MainCpu {
    static constexpr bool kCountsCycles = true;
    static constexpr bool kBranchSkip = true;  // the sound-port reply branch skip

    static QRX_CPU_INLINE SRegisters& R() { return Registers; }
    static QRX_CPU_INLINE SICPU& F() { return ICPU; }
    static QRX_CPU_INLINE uint8_t* PcBase() { return CPU.PcMapBase; }
    static QRX_CPU_INLINE int32_t FetchCost() { return CPU.FetchCost; }
    static QRX_CPU_INLINE const QrxOpHandler* TableFor(uint16_t p) { return QrxOpcodeTableFor(p); }

    static QRX_CPU_INLINE void NotePcBase(QrxWork& w) {
        w.pcEnd = reinterpret_cast<uintptr_t>(CPU.PcMapBase) + 0x10000;
    }
    static QRX_CPU_INLINE void Store(const QrxWork& w) {
        CPU.LineClock = w.clk;
        CPU.PcCursor = w.pc;
        Registers.P = w.p;
    }
    static QRX_CPU_INLINE void Load(QrxWork& w) {
        w.clk = CPU.LineClock;
        w.pc = CPU.PcCursor;
        w.p = Registers.P;
        w.stop = QrxNextStop();
        NotePcBase(w);
    }

    // Memory through the interpreter's access form.
    static QRX_CPU_INLINE uint8_t RdB(QrxWork& w, uint32_t a) {
        return QrxGetByteVia(QrxWorkingAccess{w}, a & 0xFFFFFF);
    }
    static QRX_CPU_INLINE uint16_t RdW(QrxWork& w, uint32_t a) {
        return QrxGetWordVia(QrxWorkingAccess{w}, a & 0xFFFFFF);
    }
    static QRX_CPU_INLINE void WrB(QrxWork& w, uint32_t a, uint8_t v) {
        QrxSetByteVia(QrxWorkingAccess{w}, v, a & 0xFFFFFF);
    }
    static QRX_CPU_INLINE void WrW(QrxWork& w, uint32_t a, uint16_t v) {
        QrxSetWordVia(QrxWorkingAccess{w}, v, a & 0xFFFFFF);
    }
    // Moves the program counter through the memory map (jumps, calls, returns).
    static QRX_CPU_INLINE void Rebase(QrxWork& w, uint32_t a) {
        QrxSetPCBase(a & 0xFFFFFF);
        w.pc = CPU.PcCursor;
        NotePcBase(w);
    }

    // JMP within the bank. A target whose block has the base and the cost that the
    // cursor already runs with would be rebased to exactly what it is: only the
    // cursor moves, as for a branch. Any other target goes through the map.
    static QRX_CPU_INLINE void Jump(QrxWork& w, uint32_t a) {
        const uint32_t block = qrx_access::BlockOf(a);
        if (Memory.BlockReadMap[block] == reinterpret_cast<QrxMapEntry>(CPU.PcMapBase) &&
            Memory.BlockCycles[block] == CPU.FetchCost) [[likely]] {
            w.pc = CPU.PcMapBase + (a & 0xFFFF);
            return;
        }
        Rebase(w, a);
    }

    // INC and DEC end an idle loop: a loop that counts is not waiting.
    static QRX_CPU_INLINE void ForgetIdleMark() { CPU.IdleLoopMark = nullptr; }

    // Sound CPU alone while the main processor is parked (idle-loop and WAI skips).
    // At least one instruction runs; the sound CPU's own idle check may end the run
    // by moving both clocks to the event.
    static QRX_CPU_INLINE void RunSoundAlone(QrxWork& w) {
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

    // A taken branch through its condition back to the instruction that last read
    // RAM is one pass of an idle loop; at the last pass the wait up to the event is
    // skipped. BRA and the jumps are not watched.
    template <Ins I>
    static QRX_CPU_INLINE void AfterTaken(QrxWork& w) {
        if constexpr (IsWatchedBranch(I)) {
            if (!Settings.IdleSkipActive || CPU.IdleLoopMark != w.pc) return;
            if (CPU.IdleLoopPasses == 0) {
                CPU.IdleLoopMark = nullptr;
                w.clk = CPU.EventClock;
                RunSoundAlone(w);
            } else {
                CPU.IdleLoopPasses = CPU.IdleLoopPasses >= 2 ? 1 : 0;
            }
        }
    }

    // An IRQ delivered at once by CLI, REP, PLP and RTI.
    static QRX_CPU_INLINE bool IrqWaiting(uint16_t p) {
        return CPU.IrqSources && !(p & P_IRQ_OFF) && !Settings.IgnoreIrq;
    }

    template <Entry K>
    static QRX_CPU_INLINE void NoteEntry() {
        if (CPU.RunFlags & RF_TRACE) QrxTraceMessage(EntryText(K));
        if constexpr (K == Entry::Brk) CPU.BrkExecuted = 1;
    }
    // The entry's target: the vector in bank $00, except that an SA-1 cartridge
    // may give the native IRQ its own vector ($2209 bit 6: $220E/$220F).
    template <Entry K>
    static QRX_CPU_INLINE uint16_t VectorTarget(QrxWork& w, bool emulation) {
        if (K == Entry::Irq && !emulation && Settings.HasSa1 && (Memory.RegisterMemory[0x2209] & 0x40))
            return static_cast<uint16_t>(Memory.RegisterMemory[0x220E] | (Memory.RegisterMemory[0x220F] << 8));
        return RdW(w, VectorOf(K, emulation));
    }

    // WAI parks on its own opcode until an interrupt; with the idle skip on, the
    // wait up to the next event is skipped at once.
    static QRX_CPU_INLINE void Wai(QrxWork& w) {
        CPU.WaiHalted = 1;
        w.pc--;
        if (!Settings.IdleSkipActive) {
            w.clk += 12;
        } else {
            w.clk = CPU.EventClock;
            RunSoundAlone(w);
        }
    }
    // STP stops the whole console: the loop returns before the next instruction.
    static QRX_CPU_INLINE void Stp(QrxWork& w) {
        w.pc--;
        CPU.RunFlags |= RF_HALT;
        w.stop = INT32_MIN;
    }
};

// Packed-BCD bytes of ADC and SBC.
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

// ---------------------------------------------------------------------------------
// The instruction set over a processor context.
// ---------------------------------------------------------------------------------
template <class C>
struct Core {
    static QRX_CPU_INLINE SRegisters& R() { return C::R(); }
    static QRX_CPU_INLINE auto& F() { return C::F(); }

    static QRX_CPU_INLINE void Tick(QrxWork& w, int32_t cycles) {
        if constexpr (C::kCountsCycles) w.clk += cycles;
    }

    // ---- status word
    // The status word `p` with the unpacked N, V, Z, C folded in.
    static QRX_CPU_INLINE uint16_t Packed(uint16_t p) {
        return static_cast<uint16_t>((p & 0xFF3C) | (F().SignTest & 0x80) | ((F().OverflowBit & 1) << 6) |
                                     (F().ZeroTest == 0 ? 0x02 : 0) | (F().CarryBit & 1));
    }
    static QRX_CPU_INLINE void Unpack(uint16_t p) {
        F().CarryBit = p & 1;
        F().ZeroTest = (p & P_ZERO) ? 0 : 1;
        F().SignTest = static_cast<uint8_t>(p);
        F().OverflowBit = (p >> 6) & 1;
    }
    // Whenever X is set the high bytes of the index registers are 0.
    static QRX_CPU_INLINE void IndexRule(uint16_t p) {
        if (p & P_INDEX8) {
            R().X &= 0xFF;
            R().Y &= 0xFF;
        }
    }
    static QRX_CPU_INLINE void SelectTable(uint16_t p) { F().DispatchTable = C::TableFor(p); }

    template <bool Wide>
    static QRX_CPU_INLINE void SetNZ(uint16_t v) {
        if constexpr (Wide) {
            F().SignTest = static_cast<uint8_t>(v >> 8);
            F().ZeroTest = v != 0;
        } else {
            F().SignTest = F().ZeroTest = static_cast<uint8_t>(v);
        }
    }

    // ---- memory
    template <bool Wide>
    static QRX_CPU_INLINE uint16_t Rd(QrxWork& w, uint32_t a) {
        if constexpr (Wide)
            return C::RdW(w, a);
        else
            return C::RdB(w, a);
    }
    template <bool Wide>
    static QRX_CPU_INLINE void Wr(QrxWork& w, uint32_t a, uint16_t v) {
        if constexpr (Wide)
            C::WrW(w, a, v);
        else
            C::WrB(w, a, static_cast<uint8_t>(v));
    }
    static QRX_CPU_INLINE void SetPC(QrxWork& w, uint32_t a) { C::Rebase(w, a); }
    static QRX_CPU_INLINE uint16_t CurrentPC(const QrxWork& w) { return static_cast<uint16_t>(w.pc - C::PcBase()); }

    // ---- instruction bytes
    // The program counter ran past $FFFF of its bank: it goes on at $0000 of the same
    // bank, through the memory map, so the cursor never walks on past the region.
    static __attribute__((noinline)) void RewrapPC(QrxWork& w) {
        const uint32_t offset =
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w.pc) - reinterpret_cast<uintptr_t>(C::PcBase())) &
            0xFFFF;
        SetPC(w, F().ProgramBankBits | offset);
    }
    static QRX_CPU_INLINE bool PcOutsideBank(const QrxWork& w) { return reinterpret_cast<uintptr_t>(w.pc) >= w.pcEnd; }
    // One byte through the cursor, rebased first when the cursor has left its bank;
    // charged at the fetch cost of the block it comes from.
    static QRX_CPU_INLINE uint8_t FetchByte(QrxWork& w) {
        if (PcOutsideBank(w)) [[unlikely]]
            RewrapPC(w);
        Tick(w, C::FetchCost());
        return *w.pc++;
    }
    // An operand that reaches past the end of the bank: byte by byte, each from the
    // bank's wrapped offset and at its own block's cost.
    template <int N>
    static __attribute__((noinline)) uint32_t OperandAcrossBankEnd(QrxWork& w) {
        uint32_t v = 0;
        for (int k = 0; k < N; ++k) v |= static_cast<uint32_t>(FetchByte(w)) << (8 * k);
        return v;
    }
    // The fast path: all N bytes lie before the end of the bank.
    template <int N>
    static QRX_CPU_INLINE bool OperandInsideBank(const QrxWork& w) {
        return reinterpret_cast<uintptr_t>(w.pc) + N <= w.pcEnd;
    }
    static QRX_CPU_INLINE uint8_t Op8(QrxWork& w) {
        if (!OperandInsideBank<1>(w)) [[unlikely]]
            return static_cast<uint8_t>(OperandAcrossBankEnd<1>(w));
        Tick(w, C::FetchCost());
        return *w.pc++;
    }
    static QRX_CPU_INLINE uint16_t Op16(QrxWork& w) {
        if (!OperandInsideBank<2>(w)) [[unlikely]]
            return static_cast<uint16_t>(OperandAcrossBankEnd<2>(w));
        Tick(w, C::FetchCost() << 1);
        const uint16_t v = static_cast<uint16_t>(w.pc[0] | (w.pc[1] << 8));
        w.pc += 2;
        return v;
    }
    static QRX_CPU_INLINE uint32_t Op24(QrxWork& w) {
        if (!OperandInsideBank<3>(w)) [[unlikely]]
            return OperandAcrossBankEnd<3>(w);
        Tick(w, C::FetchCost() * 3);
        const uint32_t v = static_cast<uint32_t>(w.pc[0] | (w.pc[1] << 8) | (w.pc[2] << 16));
        w.pc += 3;
        return v;
    }
    template <bool Wide>
    static QRX_CPU_INLINE uint16_t Imm(QrxWork& w) {
        if constexpr (Wide)
            return Op16(w);
        else
            return Op8(w);
    }

    // ---- stack (bank 0, 16-bit S in both modes)
    static QRX_CPU_INLINE void Push8(QrxWork& w, uint8_t v) {
        C::WrB(w, R().S, v);
        R().S--;
    }
    static QRX_CPU_INLINE void Push16(QrxWork& w, uint16_t v) {
        C::WrW(w, static_cast<uint16_t>(R().S - 1), v);
        R().S -= 2;
    }
    static QRX_CPU_INLINE uint8_t Pull8(QrxWork& w) {
        R().S++;
        return C::RdB(w, R().S);
    }
    static QRX_CPU_INLINE uint16_t Pull16(QrxWork& w) {
        const uint16_t v = C::RdW(w, static_cast<uint16_t>(R().S + 1));
        R().S += 2;
        return v;
    }
    template <bool Wide>
    static QRX_CPU_INLINE void Push(QrxWork& w, uint16_t v) {
        if constexpr (Wide)
            Push16(w, v);
        else
            Push8(w, static_cast<uint8_t>(v));
    }
    template <bool Wide>
    static QRX_CPU_INLINE uint16_t Pull(QrxWork& w) {
        if constexpr (Wide)
            return Pull16(w);
        else
            return Pull8(w);
    }

    // ---- registers by width
    template <bool Wide>
    static QRX_CPU_INLINE uint16_t GetA() {
        if constexpr (Wide)
            return R().A;
        else
            return R().A & 0xFF;
    }
    template <bool Wide>
    static QRX_CPU_INLINE void SetA(uint16_t v) {
        if constexpr (Wide)
            R().A = v;
        else
            R().A = static_cast<uint16_t>((R().A & 0xFF00) | (v & 0xFF));
    }
    template <bool Wide>
    static QRX_CPU_INLINE void SetIndex(uint16_t& r, uint16_t v) {
        if constexpr (Wide)
            r = v;
        else
            r = v & 0xFF;
    }
    template <bool Wide>
    static constexpr uint16_t TopBit() {
        return Wide ? 0x8000 : 0x80;
    }
    template <bool Wide>
    static constexpr uint32_t WidthMask() {
        return Wide ? 0xFFFF : 0xFF;
    }

    // ---- interrupt entry, shared by IRQ, NMI, BRK and COP
    template <Entry K>
    static inline void EnterInterrupt(QrxWork& w) {
        C::template NoteEntry<K>();
        uint16_t ret = CurrentPC(w);
        if constexpr (K == Entry::Brk || K == Entry::Cop) ret = static_cast<uint16_t>(ret + 1);
        const bool emulation = (w.p & P_EMULATION) != 0;
        if (!emulation) Push8(w, R().PB);
        Push16(w, ret);
        w.p = Packed(w.p);
        Push8(w, static_cast<uint8_t>(w.p));
        w.p = static_cast<uint16_t>((w.p | P_IRQ_OFF) & ~P_DECIMAL);
        R().PB = 0;
        F().ProgramBankBits = 0;
        Tick(w, emulation ? 6 : 12);
        SetPC(w, C::template VectorTarget<K>(w, emulation));
    }
    // IRQ delivered at once by CLI, REP, PLP and RTI when a source is asserted.
    static QRX_CPU_INLINE void IrqAtOnce(QrxWork& w) {
        if (C::IrqWaiting(w.p)) EnterInterrupt<Entry::Irq>(w);
    }

    // ---- effective addresses: the operand fetch and the mode's internal cycles are
    // charged before any pointer or data access.
    template <Mode M>
    static QRX_CPU_INLINE uint32_t Address(QrxWork& w) {
        const uint32_t dbb = F().DataBankBits;
        if constexpr (M == Mode::Dp) {
            return static_cast<uint16_t>(R().D + Op8(w));
        } else if constexpr (M == Mode::DpX) {
            const uint8_t n = Op8(w);
            Tick(w, 6);
            return static_cast<uint16_t>(R().D + n + R().X);
        } else if constexpr (M == Mode::DpY) {
            const uint8_t n = Op8(w);
            Tick(w, 6);
            return static_cast<uint16_t>(R().D + n + R().Y);
        } else if constexpr (M == Mode::DpInd) {
            const uint16_t q = static_cast<uint16_t>(R().D + Op8(w));
            return dbb | C::RdW(w, q);
        } else if constexpr (M == Mode::DpXInd) {
            const uint8_t n = Op8(w);
            Tick(w, 6);
            const uint16_t q = static_cast<uint16_t>(R().D + n + R().X);
            return F().DataBankBits | C::RdW(w, q);
        } else if constexpr (M == Mode::DpIndY) {
            const uint16_t q = static_cast<uint16_t>(R().D + Op8(w));
            return ((dbb | C::RdW(w, q)) + R().Y) & 0xFFFFFF;
        } else if constexpr (M == Mode::DpLong || M == Mode::DpLongY) {
            const uint16_t q = static_cast<uint16_t>(R().D + Op8(w));
            const uint16_t lo = C::RdW(w, q);
            const uint8_t bank = C::RdB(w, static_cast<uint16_t>(q + 2));
            const uint32_t a = (static_cast<uint32_t>(bank) << 16) | lo;
            if constexpr (M == Mode::DpLongY)
                return (a + R().Y) & 0xFFFFFF;
            else
                return a;
        } else if constexpr (M == Mode::Abs) {
            return dbb | Op16(w);
        } else if constexpr (M == Mode::AbsX) {
            return ((dbb | Op16(w)) + R().X) & 0xFFFFFF;
        } else if constexpr (M == Mode::AbsY) {
            return ((dbb | Op16(w)) + R().Y) & 0xFFFFFF;
        } else if constexpr (M == Mode::Long) {
            return Op24(w);
        } else if constexpr (M == Mode::LongX) {
            return (Op24(w) + R().X) & 0xFFFFFF;
        } else if constexpr (M == Mode::Sr) {
            const uint8_t n = Op8(w);
            Tick(w, 6);
            return static_cast<uint16_t>(n + R().S);
        } else if constexpr (M == Mode::SrIndY) {
            const uint8_t n = Op8(w);
            Tick(w, 12);
            const uint16_t p = C::RdW(w, static_cast<uint16_t>(n + R().S));
            return ((F().DataBankBits | p) + R().Y) & 0xFFFFFF;
        } else {
            static_assert(M == Mode::Dp, "no address for this mode");
            return 0;
        }
    }

    // A data operand: immediate bytes or a read at the mode's address.
    template <Mode M, bool Wide>
    static QRX_CPU_INLINE uint16_t ReadOperand(QrxWork& w) {
        if constexpr (M == Mode::Imm)
            return Imm<Wide>(w);
        else
            return Rd<Wide>(w, Address<M>(w));
    }

    // ---- arithmetic
    template <bool Wide>
    static QRX_CPU_INLINE void Adc(uint16_t m, uint16_t p) {
        const uint32_t a = GetA<Wide>();
        uint32_t r;
        if (p & P_DECIMAL) {
            uint8_t c = F().CarryBit;
            uint32_t lowFixed;
            r = DecimalAddByte(static_cast<uint8_t>(a), static_cast<uint8_t>(m), c, lowFixed);
            if constexpr (Wide) {
                r |= DecimalAddByte(static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(m >> 8), c, lowFixed) << 8;
                lowFixed = (lowFixed << 8) | (r & 0xFF);
            }
            F().CarryBit = c;
            // V of a decimal add: the signed overflow of the sum whose low digit (of
            // the top byte) has been adjusted but not yet its high digit, as the chip
            // does.
            F().OverflowBit = ((~(a ^ m) & (a ^ lowFixed) & TopBit<Wide>()) != 0);
        } else {
            const uint32_t s = a + m + F().CarryBit;
            F().CarryBit = s > WidthMask<Wide>();
            F().OverflowBit = ((~(a ^ m) & (a ^ s) & TopBit<Wide>()) != 0);
            r = s & WidthMask<Wide>();
        }
        SetA<Wide>(static_cast<uint16_t>(r));
        SetNZ<Wide>(static_cast<uint16_t>(r));
    }

    template <bool Wide>
    static QRX_CPU_INLINE void Sbc(uint16_t m, uint16_t p) {
        const uint32_t a = GetA<Wide>();
        const int32_t d = static_cast<int32_t>(a) - static_cast<int32_t>(m) - (1 - F().CarryBit);
        F().OverflowBit = (((a ^ m) & (a ^ static_cast<uint32_t>(d)) & TopBit<Wide>()) != 0);
        uint32_t r;
        if (p & P_DECIMAL) {
            uint8_t b = 1 - F().CarryBit;
            r = DecimalSubByte(static_cast<uint8_t>(a), static_cast<uint8_t>(m), b);
            if constexpr (Wide) r |= DecimalSubByte(static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(m >> 8), b) << 8;
            F().CarryBit = 1 - b;
        } else {
            F().CarryBit = d >= 0;
            r = static_cast<uint32_t>(d) & WidthMask<Wide>();
        }
        SetA<Wide>(static_cast<uint16_t>(r));
        SetNZ<Wide>(static_cast<uint16_t>(r));
    }

    template <bool Wide>
    static QRX_CPU_INLINE void Compare(uint16_t reg, uint16_t m) {
        const int32_t d = static_cast<int32_t>(reg) - static_cast<int32_t>(m);
        F().CarryBit = d >= 0;
        SetNZ<Wide>(static_cast<uint16_t>(d & WidthMask<Wide>()));
    }

    // Shift and rotate of a value in the width; returns the result.
    template <Ins I, bool Wide>
    static QRX_CPU_INLINE uint16_t Shift(uint16_t v) {
        uint32_t r;
        if constexpr (I == Ins::ASL) {
            F().CarryBit = (v & TopBit<Wide>()) != 0;
            r = (static_cast<uint32_t>(v) << 1) & WidthMask<Wide>();
        } else if constexpr (I == Ins::ROL) {
            r = ((static_cast<uint32_t>(v) << 1) | F().CarryBit) & WidthMask<Wide>();
            F().CarryBit = (v & TopBit<Wide>()) != 0;
        } else if constexpr (I == Ins::LSR) {
            F().CarryBit = v & 1;
            r = v >> 1;
        } else {
            r = (v >> 1) | (F().CarryBit ? TopBit<Wide>() : 0);
            F().CarryBit = v & 1;
        }
        SetNZ<Wide>(static_cast<uint16_t>(r));
        return static_cast<uint16_t>(r);
    }

    // ---- branches
    template <Ins I>
    static QRX_CPU_INLINE bool Condition() {
        if constexpr (I == Ins::BPL)
            return !(F().SignTest & 0x80);
        else if constexpr (I == Ins::BMI)
            return (F().SignTest & 0x80) != 0;
        else if constexpr (I == Ins::BVC)
            return !F().OverflowBit;
        else if constexpr (I == Ins::BVS)
            return F().OverflowBit != 0;
        else if constexpr (I == Ins::BCC)
            return !F().CarryBit;
        else if constexpr (I == Ins::BCS)
            return F().CarryBit != 0;
        else if constexpr (I == Ins::BNE)
            return F().ZeroTest != 0;
        else
            return F().ZeroTest == 0;
    }

    // The main processor's branch skip after a sound-port read (Settings'
    // reply mode): true when the branch has been dealt with.
    template <Ins I>
    static QRX_CPU_INLINE bool SkippedBranch(QrxWork& w, uint16_t after, uint16_t target) {
        CPU.SkipNextBranch = 0;
        const bool backward = after > target;
        constexpr bool kFlagsCarryOrV = I == Ins::BCC || I == Ins::BCS || I == Ins::BVC || I == Ins::BVS;
        switch (Settings.SoundPortReplyMode) {
        case 0: return backward;
        case 1:
            if constexpr (I == Ins::BEQ) {
                w.pc = C::PcBase() + target;
                return true;
            } else {
                return !kFlagsCarryOrV;
            }
        case 3:
            if constexpr (!kFlagsCarryOrV) {
                if (backward) return true;
                w.pc = C::PcBase() + target;
                if (!Condition<I>()) return true;
                Tick(w, 6);
                C::template AfterTaken<I>(w);
                return true;
            } else {
                return false;
            }
        default: return false;
        }
    }

    template <Ins I>
    static inline void Branch(QrxWork& w) {
        const int8_t n = static_cast<int8_t>(Op8(w));
        const uint16_t after = CurrentPC(w);
        const uint16_t target = static_cast<uint16_t>(after + n);
        if constexpr (C::kBranchSkip) {
            if (CPU.SkipNextBranch) [[unlikely]] {
                if (SkippedBranch<I>(w, after, target)) return;
            }
        }
        if (!Condition<I>()) return;
        Tick(w, 6);
        w.pc = C::PcBase() + target;
        C::template AfterTaken<I>(w);
    }

    // ---- block moves: one byte per execution; the instruction repeats until A wraps.
    template <Ins I, bool XWide>
    static QRX_CPU_INLINE void BlockMove(QrxWork& w) {
        constexpr bool kIncrement = I == Ins::MVN;
        const uint16_t banks = Op16(w);
        const uint8_t dst = static_cast<uint8_t>(banks);
        const uint8_t src = static_cast<uint8_t>(banks >> 8);
        R().DB = dst;
        F().DataBankBits = static_cast<uint32_t>(dst) << 16;
        const uint8_t v = C::RdB(w, (static_cast<uint32_t>(src) << 16) | R().X);
        C::WrB(w, F().DataBankBits | R().Y, v);
        const uint16_t step = kIncrement ? 1 : 0xFFFF;
        if constexpr (XWide) {
            R().X = static_cast<uint16_t>(R().X + step);
            R().Y = static_cast<uint16_t>(R().Y + step);
        } else {
            R().X = (R().X + step) & 0xFF;
            R().Y = (R().Y + step) & 0xFF;
        }
        Tick(w, 12);
        R().A--;
        if (R().A == 0xFFFF) return;
        // Back onto the opcode; a move whose bank bytes wrapped to $0000 of the bank
        // goes back through the map to the bank's end.
        const uint16_t pc = CurrentPC(w);
        if (pc >= 3) [[likely]]
            w.pc -= 3;
        else
            SetPC(w, F().ProgramBankBits | static_cast<uint16_t>(pc - 3));
    }

    // ---------------------------------------------------------------------------
    // The groups.
    // ---------------------------------------------------------------------------
    template <Ins I, Mode M, bool MW, bool XW>
    static QRX_CPU_INLINE void LoadStore(QrxWork& w) {
        using enum Ins;
        auto& r = R();
        if constexpr (OneOf<ORA, AND, EOR>(I)) {
            const uint16_t m = ReadOperand<M, MW>(w);
            uint16_t v;
            if constexpr (I == ORA)
                v = GetA<MW>() | m;
            else if constexpr (I == AND)
                v = GetA<MW>() & m;
            else
                v = GetA<MW>() ^ m;
            SetA<MW>(v);
            SetNZ<MW>(v);
        } else if constexpr (I == ADC) {
            Adc<MW>(ReadOperand<M, MW>(w), w.p);
        } else if constexpr (I == SBC) {
            Sbc<MW>(ReadOperand<M, MW>(w), w.p);
        } else if constexpr (I == CMP) {
            Compare<MW>(GetA<MW>(), ReadOperand<M, MW>(w));
        } else if constexpr (I == LDA) {
            const uint16_t m = ReadOperand<M, MW>(w);
            SetA<MW>(m);
            SetNZ<MW>(m);
        } else if constexpr (I == STA) {
            Wr<MW>(w, Address<M>(w), GetA<MW>());
        } else if constexpr (I == STZ) {
            Wr<MW>(w, Address<M>(w), 0);
        } else if constexpr (I == BIT) {
            const uint16_t m = ReadOperand<M, MW>(w);
            F().ZeroTest = (GetA<MW>() & m) != 0;
            if constexpr (M != Mode::Imm) {
                F().SignTest = static_cast<uint8_t>(MW ? (m >> 8) : m);
                F().OverflowBit = (m >> (MW ? 14 : 6)) & 1;
            }
        } else if constexpr (OneOf<LDX, LDY>(I)) {
            const uint16_t m = ReadOperand<M, XW>(w);
            SetIndex<XW>(I == LDX ? r.X : r.Y, m);
            SetNZ<XW>(m);
        } else if constexpr (OneOf<STX, STY>(I)) {
            Wr<XW>(w, Address<M>(w), I == STX ? r.X : r.Y);
        } else if constexpr (OneOf<CPX, CPY>(I)) {
            Compare<XW>(I == CPX ? r.X : r.Y, ReadOperand<M, XW>(w));
        } else {
            static_assert(I == ORA, "not a load or store");
        }
    }

    template <Ins I, Mode M, bool MW, bool XW>
    static QRX_CPU_INLINE void ReadModifyWrite(QrxWork& w) {
        using enum Ins;
        auto& r = R();
        if constexpr (OneOf<ASL, LSR, ROL, ROR>(I)) {
            if constexpr (M == Mode::Acc) {
                Tick(w, 6);
                SetA<MW>(Shift<I, MW>(GetA<MW>()));
            } else {
                const uint32_t a = Address<M>(w);
                const uint16_t v = Rd<MW>(w, a);
                Tick(w, 6);
                Wr<MW>(w, a, Shift<I, MW>(v));
            }
        } else if constexpr (OneOf<INC, DEC>(I)) {
            constexpr uint16_t step = I == INC ? 1 : 0xFFFF;
            if constexpr (M == Mode::Acc) {
                Tick(w, 6);
                C::ForgetIdleMark();
                const uint16_t v = static_cast<uint16_t>((GetA<MW>() + step) & WidthMask<MW>());
                SetA<MW>(v);
                SetNZ<MW>(v);
            } else {
                const uint32_t a = Address<M>(w);
                Tick(w, 6);
                C::ForgetIdleMark();
                const uint16_t v = static_cast<uint16_t>((Rd<MW>(w, a) + step) & WidthMask<MW>());
                SetNZ<MW>(v);
                Wr<MW>(w, a, v);
            }
        } else if constexpr (OneOf<TSB, TRB>(I)) {
            const uint32_t a = Address<M>(w);
            Tick(w, 6);
            const uint16_t m = Rd<MW>(w, a);
            F().ZeroTest = (GetA<MW>() & m) != 0;
            const uint16_t v = I == TSB ? (m | GetA<MW>()) : (m & ~GetA<MW>());
            Wr<MW>(w, a, v);
        } else if constexpr (OneOf<INX, INY, DEX, DEY>(I)) {
            Tick(w, 6);
            C::ForgetIdleMark();
            uint16_t& x = OneOf<INX, DEX>(I) ? r.X : r.Y;
            const uint16_t step = OneOf<INX, INY>(I) ? 1 : 0xFFFF;
            SetIndex<XW>(x, static_cast<uint16_t>(x + step));
            SetNZ<XW>(x);
        } else {
            static_assert(I == ASL, "not a read-modify-write");
        }
    }

    template <Ins I, bool MW, bool XW>
    static QRX_CPU_INLINE void Transfer(QrxWork& w) {
        using enum Ins;
        auto& r = R();
        if constexpr (I == XBA) {
            Tick(w, 12);
            r.A = static_cast<uint16_t>((r.A >> 8) | (r.A << 8));
            F().ZeroTest = F().SignTest = static_cast<uint8_t>(r.A);
        } else {
            Tick(w, 6);
            if constexpr (OneOf<TXA, TYA>(I)) {
                SetA<MW>(I == TXA ? r.X : r.Y);
                SetNZ<MW>(GetA<MW>());
            } else if constexpr (OneOf<TAX, TAY>(I)) {
                uint16_t& x = I == TAX ? r.X : r.Y;
                SetIndex<XW>(x, r.A);
                SetNZ<XW>(x);
            } else if constexpr (I == TSX) {
                SetIndex<XW>(r.X, r.S);
                SetNZ<XW>(r.X);
            } else if constexpr (I == TXY) {
                SetIndex<XW>(r.Y, r.X);
                SetNZ<XW>(r.Y);
            } else if constexpr (I == TYX) {
                SetIndex<XW>(r.X, r.Y);
                SetNZ<XW>(r.X);
            } else if constexpr (OneOf<TCS, TXS>(I)) {
                r.S = I == TCS ? r.A : r.X;
                if (w.p & P_EMULATION) r.S = static_cast<uint16_t>((r.S & 0xFF) | 0x100);
            } else if constexpr (I == TSC) {
                r.A = r.S;
                SetNZ<true>(r.A);
            } else if constexpr (I == TCD) {
                r.D = r.A;
                SetNZ<true>(r.D);
            } else {
                static_assert(I == TDC, "not a transfer");
                r.A = r.D;
                SetNZ<true>(r.A);
            }
        }
    }

    template <Ins I, bool MW, bool XW>
    static QRX_CPU_INLINE void Stack(QrxWork& w) {
        using enum Ins;
        auto& r = R();
        if constexpr (I == PHA) {
            Tick(w, 6);
            Push<MW>(w, GetA<MW>());
        } else if constexpr (I == PLA) {
            Tick(w, 12);
            const uint16_t v = Pull<MW>(w);
            SetA<MW>(v);
            SetNZ<MW>(v);
        } else if constexpr (OneOf<PHX, PHY>(I)) {
            Tick(w, 6);
            Push<XW>(w, I == PHX ? r.X : r.Y);
        } else if constexpr (OneOf<PLX, PLY>(I)) {
            Tick(w, 12);
            const uint16_t v = Pull<XW>(w);
            SetIndex<XW>(I == PLX ? r.X : r.Y, v);
            SetNZ<XW>(v);
        } else if constexpr (I == PHP) {
            Tick(w, 6);
            w.p = Packed(w.p);
            Push8(w, static_cast<uint8_t>(w.p));
        } else if constexpr (I == PLP) {
            Tick(w, 12);
            const uint8_t v = Pull8(w);
            w.p = static_cast<uint16_t>((w.p & P_EMULATION) | v);
            IndexRule(w.p);
            Unpack(w.p);
            SelectTable(w.p);
            IrqAtOnce(w);
        } else if constexpr (I == PHB) {
            Tick(w, 6);
            Push8(w, r.DB);
        } else if constexpr (I == PLB) {
            Tick(w, 12);
            r.DB = Pull8(w);
            F().DataBankBits = static_cast<uint32_t>(r.DB) << 16;
            SetNZ<false>(r.DB);
        } else if constexpr (I == PHD) {
            Tick(w, 6);
            Push16(w, r.D);
        } else if constexpr (I == PLD) {
            Tick(w, 12);
            r.D = Pull16(w);
            SetNZ<true>(r.D);
        } else if constexpr (I == PHK) {
            Tick(w, 6);
            Push8(w, r.PB);
        } else if constexpr (I == PEA) {
            Push16(w, Op16(w));
        } else if constexpr (I == PEI) {
            const uint16_t q = static_cast<uint16_t>(r.D + Op8(w));
            Push16(w, C::RdW(w, q));
        } else if constexpr (I == PER) {
            const uint16_t nn = Op16(w);
            Tick(w, 6);
            Push16(w, static_cast<uint16_t>(CurrentPC(w) + nn));
        } else {
            static_assert(I == PHA, "not a stack instruction");
        }
    }

    template <Ins I>
    static QRX_CPU_INLINE void Flags(QrxWork& w) {
        using enum Ins;
        if constexpr (I == WDM) {
            // No effect; the next byte is the next opcode.
        } else if constexpr (OneOf<REP, SEP>(I)) {
            const uint8_t mask = Op8(w);
            Tick(w, 6);
            if constexpr (I == REP) {
                w.p &= static_cast<uint16_t>(~mask);
                if (mask & 0x01) F().CarryBit = 0;
                if (mask & 0x02) F().ZeroTest = 1;
                if (mask & 0x40) F().OverflowBit = 0;
                if (mask & 0x80) F().SignTest &= 0x7F;
                if (w.p & P_EMULATION) w.p |= P_MEMORY8 | P_INDEX8;
            } else {
                w.p |= mask;
                if (mask & 0x01) F().CarryBit = 1;
                if (mask & 0x02) F().ZeroTest = 0;
                if (mask & 0x40) F().OverflowBit = 1;
                if (mask & 0x80) F().SignTest |= 0x80;
            }
            IndexRule(w.p);
            SelectTable(w.p);
            if constexpr (I == REP) IrqAtOnce(w);
        } else {
            Tick(w, 6);
            if constexpr (I == CLC)
                F().CarryBit = 0;
            else if constexpr (I == SEC)
                F().CarryBit = 1;
            else if constexpr (I == CLV)
                F().OverflowBit = 0;
            else if constexpr (I == CLD)
                w.p &= ~P_DECIMAL;
            else if constexpr (I == SED)
                w.p |= P_DECIMAL;
            else if constexpr (I == SEI)
                w.p |= P_IRQ_OFF;
            else if constexpr (I == CLI) {
                w.p &= ~P_IRQ_OFF;
                IrqAtOnce(w);
            } else if constexpr (I == XCE) {
                const uint8_t oldE = (w.p >> 8) & 1;
                const uint8_t newE = F().CarryBit & 1;
                F().CarryBit = oldE;
                w.p &= static_cast<uint16_t>(~(P_CARRY | P_EMULATION));
                if (newE) {
                    w.p |= P_EMULATION | P_MEMORY8 | P_INDEX8;
                    R().S = static_cast<uint16_t>((R().S & 0xFF) | 0x100);
                }
                IndexRule(w.p);
                SelectTable(w.p);
            } else {
                static_assert(I == NOP, "not a flag instruction");
            }
        }
    }

    // Branches, jumps, calls and returns.
    template <Ins I>
    static QRX_CPU_INLINE void Control(QrxWork& w) {
        using enum Ins;
        auto& r = R();
        auto& f = F();
        if constexpr (OneOf<BPL, BMI, BVC, BVS, BCC, BCS, BNE, BEQ>(I)) {
            Branch<I>(w);
        } else if constexpr (I == BRA) {
            const int8_t n = static_cast<int8_t>(Op8(w));
            Tick(w, 6);
            w.pc = C::PcBase() + static_cast<uint16_t>(CurrentPC(w) + n);
            C::template AfterTaken<I>(w);
        } else if constexpr (I == BRL) {
            const uint16_t nn = Op16(w);
            Tick(w, 6);
            SetPC(w, f.ProgramBankBits | static_cast<uint16_t>(CurrentPC(w) + nn));
        } else if constexpr (I == JMP) {
            C::Jump(w, f.ProgramBankBits | Op16(w));
            C::template AfterTaken<I>(w);
        } else if constexpr (I == JML) {
            const uint32_t a = Op24(w);
            r.PB = static_cast<uint8_t>(a >> 16);
            f.ProgramBankBits = a & 0xFF0000;
            SetPC(w, a);
        } else if constexpr (I == JMPI) {
            const uint16_t a = Op16(w);
            SetPC(w, f.ProgramBankBits | C::RdW(w, a));
        } else if constexpr (I == JMPIX) {
            const uint16_t a = Op16(w);
            Tick(w, 6);
            SetPC(w, f.ProgramBankBits | C::RdW(w, f.ProgramBankBits | static_cast<uint16_t>(a + r.X)));
        } else if constexpr (I == JMLI) {
            const uint16_t a = Op16(w);
            Tick(w, 12);
            const uint16_t pc = C::RdW(w, a);
            const uint8_t bank = C::RdB(w, static_cast<uint32_t>(a) + 2);
            r.PB = bank;
            f.ProgramBankBits = static_cast<uint32_t>(bank) << 16;
            SetPC(w, f.ProgramBankBits | pc);
        } else if constexpr (I == JSR) {
            Tick(w, 6);
            Push16(w, static_cast<uint16_t>(CurrentPC(w) + 1));
            SetPC(w, f.ProgramBankBits | Op16(w));
        } else if constexpr (I == JSRIX) {
            Tick(w, 6);
            Push16(w, static_cast<uint16_t>(CurrentPC(w) + 1));
            const uint16_t a = Op16(w);
            SetPC(w, f.ProgramBankBits | C::RdW(w, f.ProgramBankBits | static_cast<uint16_t>(a + r.X)));
        } else if constexpr (I == JSL) {
            Push8(w, r.PB);
            Push16(w, static_cast<uint16_t>(CurrentPC(w) + 2));
            const uint32_t a = Op24(w);
            r.PB = static_cast<uint8_t>(a >> 16);
            f.ProgramBankBits = a & 0xFF0000;
            SetPC(w, a);
        } else if constexpr (I == RTS) {
            Tick(w, 18);
            const uint16_t pc = static_cast<uint16_t>(Pull16(w) + 1);
            SetPC(w, f.ProgramBankBits | pc);
        } else if constexpr (I == RTL) {
            Tick(w, 12);
            const uint16_t pc = static_cast<uint16_t>(Pull16(w) + 1);
            r.PB = Pull8(w);
            f.ProgramBankBits = static_cast<uint32_t>(r.PB) << 16;
            SetPC(w, f.ProgramBankBits | pc);
        } else if constexpr (I == RTI) {
            Tick(w, 12);
            const uint8_t status = Pull8(w);
            w.p = static_cast<uint16_t>((w.p & P_EMULATION) | status);
            const uint16_t pc = Pull16(w);
            if (w.p & P_EMULATION) {
                w.p |= P_MEMORY8 | P_INDEX8;
            } else {
                r.PB = Pull8(w);
            }
            f.ProgramBankBits = static_cast<uint32_t>(r.PB) << 16;
            SetPC(w, f.ProgramBankBits | pc);
            IndexRule(w.p);
            Unpack(w.p);
            SelectTable(w.p);
            IrqAtOnce(w);
        } else {
            static_assert(I == JMP, "not a branch, jump, call or return");
        }
    }

    // Software interrupts and halting.
    template <Ins I>
    static QRX_CPU_INLINE void System(QrxWork& w) {
        if constexpr (I == Ins::BRK)
            EnterInterrupt<Entry::Brk>(w);
        else if constexpr (I == Ins::COP)
            EnterInterrupt<Entry::Cop>(w);
        else if constexpr (I == Ins::WAI)
            C::Wai(w);
        else
            C::Stp(w);
    }

    // ---- the instruction of one opcode in one table
    template <int OP, bool M8, bool X8>
    static QRX_CPU_INLINE void Exec(QrxWork& w) {
        constexpr OpDesc d = QrxDecodeOpcode(OP);
        constexpr Ins I = d.ins;
        constexpr Mode M = d.mode;
        constexpr bool MW = !M8;  // 16-bit accumulator and memory
        constexpr bool XW = !X8;  // 16-bit index registers
        constexpr Group G = GroupOf(I);
        if constexpr (G == Group::LoadStore)
            LoadStore<I, M, MW, XW>(w);
        else if constexpr (G == Group::ReadModifyWrite)
            ReadModifyWrite<I, M, MW, XW>(w);
        else if constexpr (G == Group::Transfer)
            Transfer<I, MW, XW>(w);
        else if constexpr (G == Group::Stack)
            Stack<I, MW, XW>(w);
        else if constexpr (G == Group::BlockMove)
            BlockMove<I, XW>(w);
        else if constexpr (G == Group::Flags)
            Flags<I>(w);
        else if constexpr (G == Group::Control)
            Control<I>(w);
        else
            System<I>(w);
    }
};

// The main processor's instruction set.
using MainCore = Core<MainCpu>;

}  // namespace qrx_cpu
