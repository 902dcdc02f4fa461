// sa1ops.h - the SA-1's 65c816 core: its processor context for the shared handler
// templates of cpuops.h, its five memory routines over the SA-1's own maps, its four
// opcode tables and its interrupt entries.
//
// The SA-1 runs the main processor's handlers with these substitutions: its own
// registers (SA1Registers), unpacked flags, banks and opcode table (SA1), its own
// program-counter cursor and bank base; no cycles at all; no idle-loop marks; no
// branch skip; after a taken BEQ, BNE, BMI, BPL, BVC, BVS, BRA or JMP absolute the
// wait-address check (a second arrival at SA1.KnownIdleLoop halts it until the main
// processor writes a watched byte); CLI, REP, PLP and RTI re-check the SA-1's own
// interrupt sources; its IRQ and NMI take their vectors from $2207/$2205; WAI only
// parks on its opcode; STP parks and marks SA1_FLAG_STOPPED, the main processor
// runs on.
//
// The memory routines count nothing, mark nothing, wake nothing and set no battery
// flag; words are two byte accesses, each through its own block; unmapped reads
// give 0. A host entry costs one map lookup; markers go to sa1ops.cpp.
//
// Called by the slices of the main loop (engines/cpuexec.cpp) and of
// QrxSA1MainLoop (sa1ops.cpp), and by tests that step the SA-1; emulation thread
// only.
#pragma once

#include <cstdint>

#include "../sa1.h"
#include "cpuops.h"

// The SA-1's four opcode tables (chosen by E, M and X like the main processor's).
extern const QrxOpHandler QrxSA1OpcodesM1X1[256];
extern const QrxOpHandler QrxSA1OpcodesM1X0[256];
extern const QrxOpHandler QrxSA1OpcodesM0X1[256];
extern const QrxOpHandler QrxSA1OpcodesM0X0[256];

// Interrupt entries on the state stored in SA1 / SA1Registers.
void QrxSA1Opcode_IRQ();
void QrxSA1Opcode_NMI();

// Marker paths of the memory routines (sa1ops.cpp): one reader and one writer for
// each block marker, indexed by the marker.
using Sa1MarkerReader = uint8_t (*)(uint32_t address);
using Sa1MarkerWriter = void (*)(uint8_t byte, uint32_t address);
extern const Sa1MarkerReader QrxSA1CoreMarkerReads[BLOCK_MARKER_LIMIT];
extern const Sa1MarkerWriter QrxSA1CoreMarkerWrites[BLOCK_MARKER_LIMIT];
uint8_t* QrxSA1CoreMarkerBase(QrxMapEntry marker);

// The five memory routines of the SA-1 core.
inline __attribute__((always_inline)) uint8_t QrxSA1CoreGetByte(uint32_t address) {
    address &= 0xFFFFFF;
    const QrxMapEntry e = SA1.ReadMap[address >> kBlockShift];
    if (!QrxIsMarker(e)) [[likely]]
        return *QrxMapPointer(e, address);
    return QrxSA1CoreMarkerReads[e](address);
}
inline __attribute__((always_inline)) uint16_t QrxSA1CoreGetWord(uint32_t address) {
    address &= 0xFFFFFF;
    const QrxMapEntry e = SA1.ReadMap[address >> kBlockShift];
    if (!QrxIsMarker(e) && (address & 0xFFF) != 0xFFF) [[likely]] {
        const uint8_t* p = QrxMapPointer(e, address);
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    return static_cast<uint16_t>(QrxSA1CoreGetByte(address) | (QrxSA1CoreGetByte(address + 1) << 8));
}
inline __attribute__((always_inline)) void QrxSA1CoreSetByte(uint8_t byte, uint32_t address) {
    address &= 0xFFFFFF;
    const QrxMapEntry e = SA1.WriteMap[address >> kBlockShift];
    if (!QrxIsMarker(e)) [[likely]] {
        *QrxMapPointer(e, address) = byte;
        return;
    }
    QrxSA1CoreMarkerWrites[e](byte, address);
}
inline __attribute__((always_inline)) void QrxSA1CoreSetWord(uint16_t word, uint32_t address) {
    address &= 0xFFFFFF;
    const QrxMapEntry e = SA1.WriteMap[address >> kBlockShift];
    if (!QrxIsMarker(e) && (address & 0xFFF) != 0xFFF) [[likely]] {
        uint8_t* p = QrxMapPointer(e, address);
        p[0] = static_cast<uint8_t>(word);
        p[1] = static_cast<uint8_t>(word >> 8);
        return;
    }
    QrxSA1CoreSetByte(static_cast<uint8_t>(word), address);
    QrxSA1CoreSetByte(static_cast<uint8_t>(word >> 8), address + 1);
}
// Points the SA-1 program-counter cursor at a 24-bit address through the read map
// and sets the bank base; the caller sets PB and the shifted bank.
inline void QrxSA1CoreSetPCBase(uint32_t address) {
    address &= 0xFFFFFF;
    const QrxMapEntry e = SA1.ReadMap[address >> kBlockShift];
    uint8_t* base = QrxIsMarker(e) ? QrxSA1CoreMarkerBase(e) : reinterpret_cast<uint8_t*>(e);
    SA1.PcBase = base;
    SA1.PcCursor = base + (address & 0xFFFF);
}

// The opcode table for a status word: the 8-bit one in emulation mode, else by M, X.
inline const QrxOpHandler* QrxSA1OpcodeTableFor(uint16_t p) {
    if (p & P_EMULATION) return QrxSA1OpcodesM1X1;
    if (p & P_MEMORY8) return (p & P_INDEX8) ? QrxSA1OpcodesM1X1 : QrxSA1OpcodesM1X0;
    return (p & P_INDEX8) ? QrxSA1OpcodesM0X1 : QrxSA1OpcodesM0X0;
}

namespace qrx_cpu {

// ---------------------------------------------------------------------------------
// The SA-1's context.
// ---------------------------------------------------------------------------------
struct Sa1Cpu {
    static constexpr bool kCountsCycles = false;
    static constexpr bool kBranchSkip = false;

    static QRX_CPU_INLINE SRegisters& R() { return SA1Registers; }
    static QRX_CPU_INLINE SSA1& F() { return SA1; }
    static QRX_CPU_INLINE uint8_t* PcBase() { return SA1.PcBase; }
    static QRX_CPU_INLINE int32_t FetchCost() { return 0; }
    static QRX_CPU_INLINE const QrxOpHandler* TableFor(uint16_t p) { return QrxSA1OpcodeTableFor(p); }

    static QRX_CPU_INLINE void NotePcBase(QrxWork& w) { w.pcEnd = reinterpret_cast<uintptr_t>(SA1.PcBase) + 0x10000; }
    // The live program counter and P go back to the run state; the unpacked flags
    // stay unpacked and the 16-bit PC of SA1Registers is not written.
    static QRX_CPU_INLINE void Store(const QrxWork& w) {
        SA1.PcCursor = w.pc;
        SA1Registers.P = w.p;
    }
    static QRX_CPU_INLINE void Load(QrxWork& w) {
        w.clk = 0;
        w.stop = 0;
        w.pc = SA1.PcCursor;
        w.p = SA1Registers.P;
        NotePcBase(w);
    }

    static QRX_CPU_INLINE uint8_t RdB(QrxWork&, uint32_t a) { return QrxSA1CoreGetByte(a); }
    static QRX_CPU_INLINE uint16_t RdW(QrxWork&, uint32_t a) { return QrxSA1CoreGetWord(a); }
    static QRX_CPU_INLINE void WrB(QrxWork&, uint32_t a, uint8_t v) { QrxSA1CoreSetByte(v, a); }
    static QRX_CPU_INLINE void WrW(QrxWork&, uint32_t a, uint16_t v) { QrxSA1CoreSetWord(v, a); }
    static QRX_CPU_INLINE void Rebase(QrxWork& w, uint32_t a) {
        QrxSA1CoreSetPCBase(a);
        w.pc = SA1.PcCursor;
        NotePcBase(w);
    }

    // JMP within the bank goes through the map like every other jump.
    static QRX_CPU_INLINE void Jump(QrxWork& w, uint32_t a) { Rebase(w, a); }

    // INC and DEC leave the wait address and its counter alone.
    static QRX_CPU_INLINE void ForgetIdleMark() {}

    // The wait-address check after a taken BEQ, BNE, BMI, BPL, BVC, BVS, BRA or JMP
    // absolute: the first arrival after a wake-up counts, the second halts the SA-1
    // until a watched byte is written.
    template <Ins I>
    static QRX_CPU_INLINE void AfterTaken(QrxWork& w) {
        if constexpr (IsWatchedBranch(I) || I == Ins::BRA || I == Ins::JMP) {
            if (w.pc != SA1.KnownIdleLoop) return;
            if (SA1.WaitPasses >= 1)
                SA1.Sa1Running = 0;
            else
                SA1.WaitPasses++;
        }
    }

    // CLI, REP, PLP and RTI take the SA-1 IRQ at once while a source is active and
    // I is clear; the console's no-IRQ setting does not apply to the SA-1.
    static QRX_CPU_INLINE bool IrqWaiting(uint16_t p) { return SA1.IrqKinds && !(p & P_IRQ_OFF); }

    template <Entry K>
    static QRX_CPU_INLINE void NoteEntry() {
        if (SA1.FlagWord & SA1_FLAG_TRACE) QrxTraceMessage(EntryText(K));
    }
    // IRQ and NMI take their vectors from the SA-1 registers in both modes; BRK
    // and COP read theirs through the SA-1's own map.
    template <Entry K>
    static QRX_CPU_INLINE uint16_t VectorTarget(QrxWork& w, bool emulation) {
        const uint8_t* regs = Memory.RegisterMemory;
        if constexpr (K == Entry::Irq)
            return static_cast<uint16_t>(regs[SA1_IRQ_VECTOR] | (regs[SA1_IRQ_VECTOR + 1] << 8));
        else if constexpr (K == Entry::Nmi)
            return static_cast<uint16_t>(regs[SA1_NMI_VECTOR] | (regs[SA1_NMI_VECTOR + 1] << 8));
        else
            return RdW(w, VectorOf(K, emulation));
    }

    // WAI parks on its own opcode until the slice takes an IRQ.
    static QRX_CPU_INLINE void Wai(QrxWork& w) {
        SA1.WaiWaiting = 1;
        w.pc--;
    }
    // STP parks on its own opcode; only a reset, an interrupt entry or a restored
    // state moves the SA-1 on. The main processor keeps running.
    static QRX_CPU_INLINE void Stp(QrxWork& w) {
        w.pc--;
        SA1.FlagWord |= SA1_FLAG_STOPPED;
    }
};

// The SA-1's instruction set.
using Sa1Core = Core<Sa1Cpu>;

// ---------------------------------------------------------------------------------
// The pieces of a slice, shared by the slice on the records (QrxSA1MainLoop) and
// the slices that the main loop runs in its tail.
// ---------------------------------------------------------------------------------
inline int Sa1TableIndex() {
    return TableIndex(SA1.DispatchTable, QrxSA1OpcodesM1X0, QrxSA1OpcodesM0X1, QrxSA1OpcodesM0X0);
}

// A pending IRQ at the start of a slice: taken while a source is active and I is
// clear (past a WAI the SA-1 waits on), kept while I is set, dropped when no source
// is left. The entry clears neither: the SA-1 program acknowledges through its
// interrupt clear register.
inline void Sa1PendingIrq(QrxWork& w) {
    if (!(SA1.FlagWord & SA1_FLAG_IRQ_PENDING)) return;
    if (SA1.IrqKinds == 0) {
        SA1.FlagWord &= ~SA1_FLAG_IRQ_PENDING;
        return;
    }
    if (w.p & P_IRQ_OFF) return;
    if (SA1.WaiWaiting) {
        SA1.WaiWaiting = 0;
        w.pc++;
    }
    Sa1Core::EnterInterrupt<Entry::Irq>(w);
}

// One trace line before an instruction, with the live cursor and P in the records.
void Sa1TraceInstruction(QrxWork& w);

// The opcode of the next instruction: its trace line first while the trace is on
// (Traced), the cursor rewrapped at the end of its bank, the opcode's address noted.
template <bool Traced>
QRX_CPU_INLINE uint8_t Sa1NextOpcode(QrxWork& w) {
    if constexpr (Traced) {
        if (SA1.FlagWord & SA1_FLAG_TRACE) [[unlikely]]
            Sa1TraceInstruction(w);
    }
    if (Sa1Core::PcOutsideBank(w)) [[unlikely]]
        Sa1Core::RewrapPC(w);
    SA1.OpcodeStart = w.pc;
    return *w.pc++;
}

}  // namespace qrx_cpu

// Runs exactly one SA-1 instruction through the slice's own handler code, without
// the slice's interrupt check or budget. For single-step tests.
void QrxSA1StepOneInstruction();
