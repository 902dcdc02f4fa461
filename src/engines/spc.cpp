// The SPC700 interpreter: the 256 opcode handlers Apu00 .. ApuFF, built from
// families of templates over the operation and the addressing mode, the
// dispatch table QrxApuOpcodes and the cost tables.
//
// Runs only on the emulation thread, called by the stepping functions of
// apu.h. A handler finds its opcode and operands at IAPU.ProgramCounter,
// reaches memory only through spc700.h, keeps N, Z, C and V unpacked in IAPU,
// and moves the program counter past itself or to its target. The cost was
// charged before the call; a taken conditional branch adds its extra cycles.
#include "engines/spc.h"

#include "apu.h"
#include "quorix.h"
#include "spc700.h"

#define rA APURegisters.YA.B.A
#define rY APURegisters.YA.B.Y
#define rYA APURegisters.YA.W
#define rX APURegisters.X
#define rS APURegisters.S
#define rP APURegisters.P

namespace {

// --- Operands and effective addresses ----------------------------------------

inline uint8_t Op1() { return IAPU.ProgramCounter[1]; }
inline uint8_t Op2() { return IAPU.ProgramCounter[2]; }
inline uint16_t OpWord() { return static_cast<uint16_t>(Op1() | (Op2() << 8)); }

inline uint8_t DpX() { return static_cast<uint8_t>(Op1() + rX); }
inline uint8_t DpY() { return static_cast<uint8_t>(Op1() + rY); }
inline uint16_t AbsX() { return static_cast<uint16_t>(OpWord() + rX); }
inline uint16_t AbsY() { return static_cast<uint16_t>(OpWord() + rY); }
// [dp+X]: the pointer is read straight from the direct page (at $FF the high
// byte comes from the next byte in memory, still inside sound RAM).
inline uint16_t IndirectX() {
    const uint8_t* p = IAPU.DirectPageBase + static_cast<uint8_t>(Op1() + rX);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// [dp]+Y
inline uint16_t IndirectY() {
    const uint8_t* p = IAPU.DirectPageBase + Op1();
    return static_cast<uint16_t>((p[0] | (p[1] << 8)) + rY);
}

// --- Flags -------------------------------------------------------------------

inline void SetNZ(uint8_t v) { IAPU.ResultByte = v; }
inline void SetNZWord(uint16_t w) { IAPU.ResultByte = static_cast<uint8_t>((w >> 8) | (w != 0 ? 1 : 0)); }
inline void SetHalfCarry(bool h) { rP = static_cast<uint8_t>(h ? (rP | APU_HALF_CARRY) : (rP & ~APU_HALF_CARRY)); }
inline bool HalfCarry() { return (rP & APU_HALF_CARRY) != 0; }

// --- Arithmetic and logic (8-bit) -------------------------------------------
// Each operation takes the destination and the source and returns the result;
// kStore is false for the comparisons, which only set flags.

struct OpOr {
    static constexpr bool kStore = true;
    static uint8_t Do(uint8_t d, uint8_t s) {
        const uint8_t r = d | s;
        SetNZ(r);
        return r;
    }
};
struct OpAnd {
    static constexpr bool kStore = true;
    static uint8_t Do(uint8_t d, uint8_t s) {
        const uint8_t r = d & s;
        SetNZ(r);
        return r;
    }
};
struct OpEor {
    static constexpr bool kStore = true;
    static uint8_t Do(uint8_t d, uint8_t s) {
        const uint8_t r = d ^ s;
        SetNZ(r);
        return r;
    }
};
struct OpCmp {
    static constexpr bool kStore = false;
    static uint8_t Do(uint8_t d, uint8_t s) {
        const int r = d - s;
        IAPU.CarryFlag = r >= 0;
        SetNZ(static_cast<uint8_t>(r));
        return d;
    }
};
// ADC: H is the carry out of bit 3.
inline uint8_t AddWithCarry(uint8_t d, uint8_t s) {
    const unsigned r = d + s + IAPU.CarryFlag;
    IAPU.CarryFlag = r > 0xFF;
    IAPU.OverflowFlag = ((~(d ^ s) & (s ^ r)) & 0x80) != 0;
    SetHalfCarry(((d ^ s ^ r) & 0x10) != 0);
    SetNZ(static_cast<uint8_t>(r));
    return static_cast<uint8_t>(r);
}
struct OpAdc {
    static constexpr bool kStore = true;
    static uint8_t Do(uint8_t d, uint8_t s) { return AddWithCarry(d, s); }
};
// SBC is ADC of the inverted source: carry = no borrow, H = no borrow from bit 4.
struct OpSbc {
    static constexpr bool kStore = true;
    static uint8_t Do(uint8_t d, uint8_t s) { return AddWithCarry(d, static_cast<uint8_t>(~s)); }
};

template <class Op>
inline void AluA(uint8_t m) {
    const uint8_t r = Op::Do(rA, m);
    if constexpr (Op::kStore) rA = r;
}
template <class Op>
inline void AluDirect(uint8_t dst, uint8_t src) {
    const uint8_t r = Op::Do(QrxAPUGetByteZ(dst), src);
    if constexpr (Op::kStore) QrxAPUSetByteZ(r, dst);
}

template <class Op>
void AluDp() {
    AluA<Op>(QrxAPUGetByteZ(Op1()));
    QrxAPUAdvance(2);
}
template <class Op>
void AluAbs() {
    AluA<Op>(QrxAPUGetByte(OpWord()));
    QrxAPUAdvance(3);
}
template <class Op>
void AluIndX() {
    AluA<Op>(QrxAPUGetByteZ(rX));
    QrxAPUAdvance(1);
}
template <class Op>
void AluDpIndX() {
    AluA<Op>(QrxAPUGetByte(IndirectX()));
    QrxAPUAdvance(2);
}
template <class Op>
void AluImm() {
    AluA<Op>(Op1());
    QrxAPUAdvance(2);
}
template <class Op>
void AluDpDp() {
    const uint8_t src = QrxAPUGetByteZ(Op1());
    AluDirect<Op>(Op2(), src);
    QrxAPUAdvance(3);
}
template <class Op>
void AluDpX() {
    AluA<Op>(QrxAPUGetByteZ(DpX()));
    QrxAPUAdvance(2);
}
template <class Op>
void AluAbsX() {
    AluA<Op>(QrxAPUGetByte(AbsX()));
    QrxAPUAdvance(3);
}
template <class Op>
void AluAbsY() {
    AluA<Op>(QrxAPUGetByte(AbsY()));
    QrxAPUAdvance(3);
}
template <class Op>
void AluDpIndY() {
    AluA<Op>(QrxAPUGetByte(IndirectY()));
    QrxAPUAdvance(2);
}
template <class Op>
void AluDpImm() {
    AluDirect<Op>(Op2(), Op1());
    QrxAPUAdvance(3);
}
template <class Op>
void AluXY() {
    const uint8_t src = QrxAPUGetByteZ(rY);
    AluDirect<Op>(rX, src);
    QrxAPUAdvance(1);
}

// --- Shifts, rotates, increments (read-modify-write) -------------------------

struct OpAsl {
    static uint8_t Do(uint8_t m) {
        IAPU.CarryFlag = m >> 7;
        const uint8_t r = static_cast<uint8_t>(m << 1);
        SetNZ(r);
        return r;
    }
};
struct OpLsr {
    static uint8_t Do(uint8_t m) {
        IAPU.CarryFlag = m & 1;
        const uint8_t r = m >> 1;
        SetNZ(r);
        return r;
    }
};
struct OpRol {
    static uint8_t Do(uint8_t m) {
        const uint8_t r = static_cast<uint8_t>((m << 1) | IAPU.CarryFlag);
        IAPU.CarryFlag = m >> 7;
        SetNZ(r);
        return r;
    }
};
struct OpRor {
    static uint8_t Do(uint8_t m) {
        const uint8_t r = static_cast<uint8_t>((IAPU.CarryFlag << 7) | (m >> 1));
        IAPU.CarryFlag = m & 1;
        SetNZ(r);
        return r;
    }
};
// INC and DEC are signs of activity for the idle-loop detection.
struct OpInc {
    static uint8_t Do(uint8_t m) {
        const uint8_t r = static_cast<uint8_t>(m + 1);
        SetNZ(r);
        IAPU.IdleCounter++;
        return r;
    }
};
struct OpDec {
    static uint8_t Do(uint8_t m) {
        const uint8_t r = static_cast<uint8_t>(m - 1);
        SetNZ(r);
        IAPU.IdleCounter++;
        return r;
    }
};

template <class Op>
void RmwDp() {
    const uint8_t a = Op1();
    QrxAPUSetByteZ(Op::Do(QrxAPUGetByteZ(a)), a);
    QrxAPUAdvance(2);
}
template <class Op>
void RmwDpX() {
    const uint8_t a = DpX();
    QrxAPUSetByteZ(Op::Do(QrxAPUGetByteZ(a)), a);
    QrxAPUAdvance(2);
}
template <class Op>
void RmwAbs() {
    const uint16_t a = OpWord();
    QrxAPUSetByte(Op::Do(QrxAPUGetByte(a)), a);
    QrxAPUAdvance(3);
}
template <class Op>
void RmwReg(uint8_t& reg) {
    reg = Op::Do(reg);
    QrxAPUAdvance(1);
}

// --- Branches ------------------------------------------------------------------

// A taken branch that lands on the program counter of one of the last two
// polling reads may be an idle loop: without activity in between, stop the
// sound CPU (or, while the main CPU is parked in its own skip, move both
// clocks to the main CPU's next event).
inline void IdleLoopCheck() {
    if (!Settings.IdleSkipActive) return;
    if (IAPU.ProgramCounter != IAPU.IdleAddress1 && IAPU.ProgramCounter != IAPU.IdleAddress2) return;
    if (IAPU.IdleCounter == 0) {
        if (IAPU.MainCpuParked) {
            IAPU.MainClock = IAPU.MainEventClock;
            APU.CycleCounter = IAPU.MainEventClock;
        } else {
            IAPU.Running = 0;
        }
    } else if (IAPU.IdleCounter >= 2) {
        IAPU.IdleCounter = 1;
    } else {
        IAPU.IdleCounter--;
    }
}

template <bool kIdleCheck>
inline void Branch(bool taken, uint32_t length, uint8_t rel) {
    if (!taken) {
        QrxAPUAdvance(length);
        return;
    }
    QrxAPUJump(static_cast<uint16_t>(QrxAPUPC() + length + static_cast<int8_t>(rel)));
    APU.CycleCounter += IAPU.TakenBranchCycles;
    if constexpr (kIdleCheck) IdleLoopCheck();
}

inline bool FlagN() { return (IAPU.ResultByte & 0x8080) != 0; }
inline bool FlagZ() { return (IAPU.ResultByte & 0xFF) == 0; }

// --- Bit families ----------------------------------------------------------------

template <int N>
void SetBit() {
    const uint8_t a = Op1();
    QrxAPUSetByteZ(static_cast<uint8_t>(QrxAPUGetByteZ(a) | (1 << N)), a);
    QrxAPUAdvance(2);
}
template <int N>
void ClearBit() {
    const uint8_t a = Op1();
    QrxAPUSetByteZ(static_cast<uint8_t>(QrxAPUGetByteZ(a) & ~(1 << N)), a);
    QrxAPUAdvance(2);
}
template <int N>
void BranchBitSet() {
    Branch<false>((QrxAPUGetByteZ(Op1()) & (1 << N)) != 0, 3, Op2());
}
template <int N>
void BranchBitClear() {
    Branch<false>((QrxAPUGetByteZ(Op1()) & (1 << N)) == 0, 3, Op2());
}

// TCALL n: the vector at $FFDE - 2n, from the RAM under the boot program.
template <int N>
void TableCall() {
    QrxAPUPushWord(static_cast<uint16_t>(QrxAPUPC() + 1));
    const int v = 0x1E - 2 * N;
    QrxAPUJump(static_cast<uint16_t>(APU.RamUnderIpl[v] | (APU.RamUnderIpl[v + 1] << 8)));
}

// m.b operands: bit number in the top 3 bits, address in the low 13.
inline void DecodeMemBit() {
    const uint16_t w = OpWord();
    IAPU.OperandBit = static_cast<uint8_t>(w >> 13);
    IAPU.OperandAddress = w & 0x1FFF;
}
inline bool MemBit() { return (QrxAPUGetByte(static_cast<uint16_t>(IAPU.OperandAddress)) >> IAPU.OperandBit) & 1; }

// --- Word operations ---------------------------------------------------------------

inline uint16_t GetWordZ(uint8_t a) {
    const uint8_t low = QrxAPUGetByteZ(a);
    return static_cast<uint16_t>(low | (QrxAPUGetByteZ(static_cast<uint8_t>(a + 1)) << 8));
}
inline void SetWordZ(uint16_t w, uint8_t a) {
    QrxAPUSetByteZ(static_cast<uint8_t>(w), a);
    QrxAPUSetByteZ(static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(a + 1));
}

inline void Return() {
    const uint16_t pc = QrxAPUPopWord();
    APURegisters.PC = pc;
    QrxAPUJump(pc);
}

}  // namespace

// ---------------------------------------------------------------------------
// The handlers, row by row (opcode $nm is Apunm).
// ---------------------------------------------------------------------------

// Row 0
void Apu00() { QrxAPUAdvance(1); }  // NOP
void Apu01() { TableCall<0>(); }
void Apu02() { SetBit<0>(); }
void Apu03() { BranchBitSet<0>(); }
void Apu04() { AluDp<OpOr>(); }
void Apu05() { AluAbs<OpOr>(); }
void Apu06() { AluIndX<OpOr>(); }
void Apu07() { AluDpIndX<OpOr>(); }
void Apu08() { AluImm<OpOr>(); }
void Apu09() { AluDpDp<OpOr>(); }
void Apu0A() {  // OR1 C,m.b
    DecodeMemBit();
    if (!IAPU.CarryFlag) IAPU.CarryFlag = MemBit();
    QrxAPUAdvance(3);
}
void Apu0B() { RmwDp<OpAsl>(); }
void Apu0C() { RmwAbs<OpAsl>(); }
void Apu0D() {
    QrxAPUPush(QrxAPUPackStatus());
    QrxAPUAdvance(1);
}  // PUSH PSW
void Apu0E() {  // TSET1 abs
    // N and Z as for CMP A,abs (A - M, the byte before the write), as the
    // processor sets them.
    const uint16_t a = OpWord();
    const uint8_t m = QrxAPUGetByte(a);
    SetNZ(static_cast<uint8_t>(rA - m));
    QrxAPUSetByte(m | rA, a);
    QrxAPUAdvance(3);
}
void Apu0F() {  // BRK
    QrxAPUPushWord(static_cast<uint16_t>(QrxAPUPC() + 1));
    QrxAPUPush(QrxAPUPackStatus());
    rP = static_cast<uint8_t>((rP | APU_BREAK) & ~APU_INTERRUPT);
    // The break vector is the processor's $FFDE (the one TCALL 0 uses), read
    // from the RAM under the boot program; $FFE0 would send every BRK to the
    // wrong handler.
    QrxAPUJump(static_cast<uint16_t>(APU.RamUnderIpl[0x1E] | (APU.RamUnderIpl[0x1F] << 8)));
}

// Row 1
void Apu10() { Branch<true>(!FlagN(), 2, Op1()); }  // BPL
void Apu11() { TableCall<1>(); }
void Apu12() { ClearBit<0>(); }
void Apu13() { BranchBitClear<0>(); }
void Apu14() { AluDpX<OpOr>(); }
void Apu15() { AluAbsX<OpOr>(); }
void Apu16() { AluAbsY<OpOr>(); }
void Apu17() { AluDpIndY<OpOr>(); }
void Apu18() { AluDpImm<OpOr>(); }
void Apu19() { AluXY<OpOr>(); }
void Apu1A() {  // DECW dp
    const uint8_t a = Op1();
    const uint16_t w = static_cast<uint16_t>(GetWordZ(a) - 1);
    SetWordZ(w, a);
    SetNZWord(w);
    QrxAPUAdvance(2);
}
void Apu1B() { RmwDpX<OpAsl>(); }
void Apu1C() { RmwReg<OpAsl>(rA); }
void Apu1D() { RmwReg<OpDec>(rX); }
void Apu1E() {
    OpCmp::Do(rX, QrxAPUGetByte(OpWord()));
    QrxAPUAdvance(3);
}  // CMP X,abs
void Apu1F() {  // JMP [abs+X]
    const uint16_t a = AbsX();
    const uint8_t low = QrxAPUGetByte(a);
    const uint8_t high = QrxAPUGetByte(static_cast<uint16_t>(a + 1));
    QrxAPUJump(static_cast<uint16_t>(low | (high << 8)));
}

// Row 2
void Apu20() {
    rP &= ~APU_DIRECT_PAGE;
    IAPU.DirectPageBase = IAPU.SoundRam;
    QrxAPUAdvance(1);
}  // CLRP
void Apu21() { TableCall<2>(); }
void Apu22() { SetBit<1>(); }
void Apu23() { BranchBitSet<1>(); }
void Apu24() { AluDp<OpAnd>(); }
void Apu25() { AluAbs<OpAnd>(); }
void Apu26() { AluIndX<OpAnd>(); }
void Apu27() { AluDpIndX<OpAnd>(); }
void Apu28() { AluImm<OpAnd>(); }
void Apu29() { AluDpDp<OpAnd>(); }
void Apu2A() {  // OR1 C,/m.b
    DecodeMemBit();
    if (!IAPU.CarryFlag) IAPU.CarryFlag = !MemBit();
    QrxAPUAdvance(3);
}
void Apu2B() { RmwDp<OpRol>(); }
void Apu2C() { RmwAbs<OpRol>(); }
void Apu2D() {
    QrxAPUPush(rA);
    QrxAPUAdvance(1);
}  // PUSH A
void Apu2E() { Branch<true>(QrxAPUGetByteZ(Op1()) != rA, 3, Op2()); }  // CBNE dp,rel
void Apu2F() {                                                         // BRA
    QrxAPUJump(static_cast<uint16_t>(QrxAPUPC() + 2 + static_cast<int8_t>(Op1())));
}

// Row 3
void Apu30() { Branch<true>(FlagN(), 2, Op1()); }  // BMI
void Apu31() { TableCall<3>(); }
void Apu32() { ClearBit<1>(); }
void Apu33() { BranchBitClear<1>(); }
void Apu34() { AluDpX<OpAnd>(); }
void Apu35() { AluAbsX<OpAnd>(); }
void Apu36() { AluAbsY<OpAnd>(); }
void Apu37() { AluDpIndY<OpAnd>(); }
void Apu38() { AluDpImm<OpAnd>(); }
void Apu39() { AluXY<OpAnd>(); }
void Apu3A() {  // INCW dp
    const uint8_t a = Op1();
    const uint16_t w = static_cast<uint16_t>(GetWordZ(a) + 1);
    SetWordZ(w, a);
    SetNZWord(w);
    QrxAPUAdvance(2);
}
void Apu3B() { RmwDpX<OpRol>(); }
void Apu3C() { RmwReg<OpRol>(rA); }
void Apu3D() { RmwReg<OpInc>(rX); }
void Apu3E() {
    OpCmp::Do(rX, QrxAPUGetByteZ(Op1()));
    QrxAPUAdvance(2);
}  // CMP X,dp
void Apu3F() {  // CALL abs
    const uint16_t target = OpWord();
    QrxAPUPushWord(static_cast<uint16_t>(QrxAPUPC() + 3));
    QrxAPUJump(target);
}

// Row 4
void Apu40() {
    rP |= APU_DIRECT_PAGE;
    IAPU.DirectPageBase = IAPU.SoundRam + 0x100;
    QrxAPUAdvance(1);
}  // SETP
void Apu41() { TableCall<4>(); }
void Apu42() { SetBit<2>(); }
void Apu43() { BranchBitSet<2>(); }
void Apu44() { AluDp<OpEor>(); }
void Apu45() { AluAbs<OpEor>(); }
void Apu46() { AluIndX<OpEor>(); }
void Apu47() { AluDpIndX<OpEor>(); }
void Apu48() { AluImm<OpEor>(); }
void Apu49() { AluDpDp<OpEor>(); }
void Apu4A() {  // AND1 C,m.b
    DecodeMemBit();
    if (IAPU.CarryFlag && !MemBit()) IAPU.CarryFlag = 0;
    QrxAPUAdvance(3);
}
void Apu4B() { RmwDp<OpLsr>(); }
void Apu4C() { RmwAbs<OpLsr>(); }
void Apu4D() {
    QrxAPUPush(rX);
    QrxAPUAdvance(1);
}  // PUSH X
void Apu4E() {  // TCLR1 abs
    // N and Z from A - M, as TSET1.
    const uint16_t a = OpWord();
    const uint8_t m = QrxAPUGetByte(a);
    SetNZ(static_cast<uint8_t>(rA - m));
    QrxAPUSetByte(static_cast<uint8_t>(m & ~rA), a);
    QrxAPUAdvance(3);
}
void Apu4F() {  // PCALL n
    const uint8_t n = Op1();
    QrxAPUPushWord(static_cast<uint16_t>(QrxAPUPC() + 2));
    QrxAPUJump(static_cast<uint16_t>(0xFF00 | n));
}

// Row 5
void Apu50() { Branch<false>(!IAPU.OverflowFlag, 2, Op1()); }  // BVC
void Apu51() { TableCall<5>(); }
void Apu52() { ClearBit<2>(); }
void Apu53() { BranchBitClear<2>(); }
void Apu54() { AluDpX<OpEor>(); }
void Apu55() { AluAbsX<OpEor>(); }
void Apu56() { AluAbsY<OpEor>(); }
void Apu57() { AluDpIndY<OpEor>(); }
void Apu58() { AluDpImm<OpEor>(); }
void Apu59() { AluXY<OpEor>(); }
void Apu5A() {  // CMPW YA,dp
    const int32_t r = static_cast<int32_t>(rYA) - GetWordZ(Op1());
    IAPU.CarryFlag = r >= 0;
    SetNZWord(static_cast<uint16_t>(r));
    QrxAPUAdvance(2);
}
void Apu5B() { RmwDpX<OpLsr>(); }
void Apu5C() { RmwReg<OpLsr>(rA); }
void Apu5D() {
    rX = rA;
    SetNZ(rX);
    QrxAPUAdvance(1);
}  // MOV X,A
void Apu5E() {
    OpCmp::Do(rY, QrxAPUGetByte(OpWord()));
    QrxAPUAdvance(3);
}  // CMP Y,abs
void Apu5F() { QrxAPUJump(OpWord()); }  // JMP abs

// Row 6
void Apu60() {
    IAPU.CarryFlag = 0;
    QrxAPUAdvance(1);
}  // CLRC
void Apu61() { TableCall<6>(); }
void Apu62() { SetBit<3>(); }
void Apu63() { BranchBitSet<3>(); }
void Apu64() { AluDp<OpCmp>(); }
void Apu65() { AluAbs<OpCmp>(); }
void Apu66() { AluIndX<OpCmp>(); }
void Apu67() { AluDpIndX<OpCmp>(); }
void Apu68() { AluImm<OpCmp>(); }
void Apu69() { AluDpDp<OpCmp>(); }
void Apu6A() {  // AND1 C,/m.b
    DecodeMemBit();
    if (IAPU.CarryFlag && MemBit()) IAPU.CarryFlag = 0;
    QrxAPUAdvance(3);
}
void Apu6B() { RmwDp<OpRor>(); }
void Apu6C() { RmwAbs<OpRor>(); }
void Apu6D() {
    QrxAPUPush(rY);
    QrxAPUAdvance(1);
}  // PUSH Y
void Apu6E() {  // DBNZ dp,rel
    const uint8_t a = Op1();
    const uint8_t m = static_cast<uint8_t>(QrxAPUGetByteZ(a) - 1);
    QrxAPUSetByteZ(m, a);
    Branch<false>(m != 0, 3, Op2());
}
void Apu6F() { Return(); }  // RET

// Row 7
void Apu70() { Branch<false>(IAPU.OverflowFlag, 2, Op1()); }  // BVS
void Apu71() { TableCall<7>(); }
void Apu72() { ClearBit<3>(); }
void Apu73() { BranchBitClear<3>(); }
void Apu74() { AluDpX<OpCmp>(); }
void Apu75() { AluAbsX<OpCmp>(); }
void Apu76() { AluAbsY<OpCmp>(); }
void Apu77() { AluDpIndY<OpCmp>(); }
void Apu78() { AluDpImm<OpCmp>(); }
void Apu79() { AluXY<OpCmp>(); }
void Apu7A() {  // ADDW YA,dp
    const uint16_t w = GetWordZ(Op1());
    const uint32_t r = static_cast<uint32_t>(rYA) + w;
    IAPU.CarryFlag = r > 0xFFFF;
    IAPU.OverflowFlag = ((~(rYA ^ w) & (w ^ r)) & 0x8000) != 0;
    SetHalfCarry(((rYA ^ w ^ r) & 0x1000) != 0);
    rYA = static_cast<uint16_t>(r);
    SetNZWord(rYA);
    QrxAPUAdvance(2);
}
void Apu7B() { RmwDpX<OpRor>(); }
void Apu7C() { RmwReg<OpRor>(rA); }
void Apu7D() {
    rA = rX;
    SetNZ(rA);
    QrxAPUAdvance(1);
}  // MOV A,X
void Apu7E() {
    OpCmp::Do(rY, QrxAPUGetByteZ(Op1()));
    QrxAPUAdvance(2);
}  // CMP Y,dp
void Apu7F() {  // RETI
    QrxAPUUnpackStatus(QrxAPUPop());
    Return();
}

// Row 8
void Apu80() {
    IAPU.CarryFlag = 1;
    QrxAPUAdvance(1);
}  // SETC
void Apu81() { TableCall<8>(); }
void Apu82() { SetBit<4>(); }
void Apu83() { BranchBitSet<4>(); }
void Apu84() { AluDp<OpAdc>(); }
void Apu85() { AluAbs<OpAdc>(); }
void Apu86() { AluIndX<OpAdc>(); }
void Apu87() { AluDpIndX<OpAdc>(); }
void Apu88() { AluImm<OpAdc>(); }
void Apu89() { AluDpDp<OpAdc>(); }
void Apu8A() {  // EOR1 C,m.b
    DecodeMemBit();
    if (MemBit()) IAPU.CarryFlag ^= 1;
    QrxAPUAdvance(3);
}
void Apu8B() { RmwDp<OpDec>(); }
void Apu8C() { RmwAbs<OpDec>(); }
void Apu8D() {
    rY = Op1();
    SetNZ(rY);
    QrxAPUAdvance(2);
}  // MOV Y,#i
void Apu8E() {
    QrxAPUUnpackStatus(QrxAPUPop());
    QrxAPUAdvance(1);
}  // POP PSW
void Apu8F() {
    QrxAPUSetByteZ(Op1(), Op2());
    QrxAPUAdvance(3);
}  // MOV dp,#i

// Row 9
void Apu90() { Branch<true>(!IAPU.CarryFlag, 2, Op1()); }  // BCC
void Apu91() { TableCall<9>(); }
void Apu92() { ClearBit<4>(); }
void Apu93() { BranchBitClear<4>(); }
void Apu94() { AluDpX<OpAdc>(); }
void Apu95() { AluAbsX<OpAdc>(); }
void Apu96() { AluAbsY<OpAdc>(); }
void Apu97() { AluDpIndY<OpAdc>(); }
void Apu98() { AluDpImm<OpAdc>(); }
void Apu99() { AluXY<OpAdc>(); }
void Apu9A() {  // SUBW YA,dp
    const uint16_t w = GetWordZ(Op1());
    const int32_t r = static_cast<int32_t>(rYA) - w;
    const uint32_t ur = static_cast<uint32_t>(r);
    IAPU.CarryFlag = r >= 0;
    IAPU.OverflowFlag = (((rYA ^ w) & (rYA ^ ur)) & 0x8000) != 0;
    // H is "no borrow" out of bit 11.
    SetHalfCarry(((rYA ^ w ^ ur) & 0x1000) == 0);
    rYA = static_cast<uint16_t>(r);
    SetNZWord(rYA);
    QrxAPUAdvance(2);
}
void Apu9B() { RmwDpX<OpDec>(); }
void Apu9C() { RmwReg<OpDec>(rA); }
void Apu9D() {
    rX = rS;
    SetNZ(rX);
    QrxAPUAdvance(1);
}  // MOV X,SP
void Apu9E() {  // DIV YA,X
    // The divider's real results, also for X = 0 and quotients over 255.
    const uint32_t ya = rYA, x = rX, y = rY;
    SetHalfCarry((y & 0x0F) >= (x & 0x0F));
    IAPU.OverflowFlag = y >= x;
    if (y < (x << 1)) {
        rA = static_cast<uint8_t>(ya / x);
        rY = static_cast<uint8_t>(ya % x);
    } else {
        const uint16_t t = static_cast<uint16_t>(ya - (x << 9));
        rA = static_cast<uint8_t>(255 - t / (256 - x));
        rY = static_cast<uint8_t>(x + t % (256 - x));
    }
    SetNZ(rA);
    QrxAPUAdvance(1);
}
void Apu9F() {
    rA = static_cast<uint8_t>((rA >> 4) | (rA << 4));
    SetNZ(rA);
    QrxAPUAdvance(1);
}  // XCN

// Row A
void ApuA0() {
    rP |= APU_INTERRUPT;
    QrxAPUAdvance(1);
}  // EI
void ApuA1() { TableCall<10>(); }
void ApuA2() { SetBit<5>(); }
void ApuA3() { BranchBitSet<5>(); }
void ApuA4() { AluDp<OpSbc>(); }
void ApuA5() { AluAbs<OpSbc>(); }
void ApuA6() { AluIndX<OpSbc>(); }
void ApuA7() { AluDpIndX<OpSbc>(); }
void ApuA8() { AluImm<OpSbc>(); }
void ApuA9() { AluDpDp<OpSbc>(); }
void ApuAA() {
    DecodeMemBit();
    IAPU.CarryFlag = MemBit();
    QrxAPUAdvance(3);
}  // MOV1 C,m.b
void ApuAB() { RmwDp<OpInc>(); }
void ApuAC() { RmwAbs<OpInc>(); }
void ApuAD() {
    OpCmp::Do(rY, Op1());
    QrxAPUAdvance(2);
}  // CMP Y,#i
void ApuAE() {
    rA = QrxAPUPop();
    QrxAPUAdvance(1);
}  // POP A
void ApuAF() {
    QrxAPUSetByteZ(rA, rX);
    rX++;
    QrxAPUAdvance(1);
}  // MOV (X)+,A

// Row B
void ApuB0() { Branch<true>(IAPU.CarryFlag, 2, Op1()); }  // BCS
void ApuB1() { TableCall<11>(); }
void ApuB2() { ClearBit<5>(); }
void ApuB3() { BranchBitClear<5>(); }
void ApuB4() { AluDpX<OpSbc>(); }
void ApuB5() { AluAbsX<OpSbc>(); }
void ApuB6() { AluAbsY<OpSbc>(); }
void ApuB7() { AluDpIndY<OpSbc>(); }
void ApuB8() { AluDpImm<OpSbc>(); }
void ApuB9() { AluXY<OpSbc>(); }
void ApuBA() {  // MOVW YA,dp
    rYA = GetWordZ(Op1());
    SetNZWord(rYA);
    QrxAPUAdvance(2);
}
void ApuBB() { RmwDpX<OpInc>(); }
void ApuBC() { RmwReg<OpInc>(rA); }
void ApuBD() {
    rS = rX;
    QrxAPUAdvance(1);
}  // MOV SP,X
void ApuBE() {  // DAS
    uint8_t a = rA;
    if (!IAPU.CarryFlag || a > 0x99) {
        a = static_cast<uint8_t>(a - 0x60);
        IAPU.CarryFlag = 0;
    }
    if (!HalfCarry() || (a & 0x0F) > 9) a = static_cast<uint8_t>(a - 6);
    rA = a;
    SetNZ(a);
    QrxAPUAdvance(1);
}
void ApuBF() {
    rA = QrxAPUGetByteZ(rX);
    rX++;
    SetNZ(rA);
    QrxAPUAdvance(1);
}  // MOV A,(X)+

// Row C
void ApuC0() {
    rP &= ~APU_INTERRUPT;
    QrxAPUAdvance(1);
}  // DI
void ApuC1() { TableCall<12>(); }
void ApuC2() { SetBit<6>(); }
void ApuC3() { BranchBitSet<6>(); }
void ApuC4() {
    QrxAPUSetByteZ(rA, Op1());
    QrxAPUAdvance(2);
}  // MOV dp,A
void ApuC5() {
    QrxAPUSetByte(rA, OpWord());
    QrxAPUAdvance(3);
}  // MOV abs,A
void ApuC6() {
    QrxAPUSetByteZ(rA, rX);
    QrxAPUAdvance(1);
}  // MOV (X),A
void ApuC7() {
    QrxAPUSetByte(rA, IndirectX());
    QrxAPUAdvance(2);
}  // MOV [dp+X],A
void ApuC8() {
    OpCmp::Do(rX, Op1());
    QrxAPUAdvance(2);
}  // CMP X,#i
void ApuC9() {
    QrxAPUSetByte(rX, OpWord());
    QrxAPUAdvance(3);
}  // MOV abs,X
void ApuCA() {  // MOV1 m.b,C
    DecodeMemBit();
    const uint16_t a = static_cast<uint16_t>(IAPU.OperandAddress);
    const uint8_t mask = static_cast<uint8_t>(1 << IAPU.OperandBit);
    const uint8_t m = QrxAPUGetByte(a);
    QrxAPUSetByte(static_cast<uint8_t>(IAPU.CarryFlag ? (m | mask) : (m & ~mask)), a);
    QrxAPUAdvance(3);
}
void ApuCB() {
    QrxAPUSetByteZ(rY, Op1());
    QrxAPUAdvance(2);
}  // MOV dp,Y
void ApuCC() {
    QrxAPUSetByte(rY, OpWord());
    QrxAPUAdvance(3);
}  // MOV abs,Y
void ApuCD() {
    rX = Op1();
    SetNZ(rX);
    QrxAPUAdvance(2);
}  // MOV X,#i
void ApuCE() {
    rX = QrxAPUPop();
    QrxAPUAdvance(1);
}  // POP X
void ApuCF() {  // MUL YA
    // N and Z follow the high byte Y, as the processor sets them.
    rYA = static_cast<uint16_t>(rY * rA);
    SetNZ(rY);
    QrxAPUAdvance(1);
}

// Row D
void ApuD0() { Branch<true>(!FlagZ(), 2, Op1()); }  // BNE
void ApuD1() { TableCall<13>(); }
void ApuD2() { ClearBit<6>(); }
void ApuD3() { BranchBitClear<6>(); }
void ApuD4() {
    QrxAPUSetByteZ(rA, DpX());
    QrxAPUAdvance(2);
}  // MOV dp+X,A
void ApuD5() {
    QrxAPUSetByte(rA, AbsX());
    QrxAPUAdvance(3);
}  // MOV abs+X,A
void ApuD6() {
    QrxAPUSetByte(rA, AbsY());
    QrxAPUAdvance(3);
}  // MOV abs+Y,A
void ApuD7() {
    QrxAPUSetByte(rA, IndirectY());
    QrxAPUAdvance(2);
}  // MOV [dp]+Y,A
void ApuD8() {
    QrxAPUSetByteZ(rX, Op1());
    QrxAPUAdvance(2);
}  // MOV dp,X
void ApuD9() {
    QrxAPUSetByteZ(rX, DpY());
    QrxAPUAdvance(2);
}  // MOV dp+Y,X
void ApuDA() {
    SetWordZ(rYA, Op1());
    QrxAPUAdvance(2);
}  // MOVW dp,YA
void ApuDB() {
    QrxAPUSetByteZ(rY, DpX());
    QrxAPUAdvance(2);
}  // MOV dp+X,Y
void ApuDC() { RmwReg<OpDec>(rY); }
void ApuDD() {
    rA = rY;
    SetNZ(rA);
    QrxAPUAdvance(1);
}  // MOV A,Y
void ApuDE() { Branch<true>(QrxAPUGetByteZ(DpX()) != rA, 3, Op2()); }  // CBNE dp+X,rel
void ApuDF() {                                                         // DAA
    uint8_t a = rA;
    if (IAPU.CarryFlag || a > 0x99) {
        a = static_cast<uint8_t>(a + 0x60);
        IAPU.CarryFlag = 1;
    }
    if (HalfCarry() || (a & 0x0F) > 9) a = static_cast<uint8_t>(a + 6);
    rA = a;
    SetNZ(a);
    QrxAPUAdvance(1);
}

// Row E
void ApuE0() {
    IAPU.OverflowFlag = 0;
    SetHalfCarry(false);
    QrxAPUAdvance(1);
}  // CLRV
void ApuE1() { TableCall<14>(); }
void ApuE2() { SetBit<7>(); }
void ApuE3() { BranchBitSet<7>(); }
void ApuE4() {
    rA = QrxAPUGetByteZ(Op1());
    SetNZ(rA);
    QrxAPUAdvance(2);
}  // MOV A,dp
void ApuE5() {
    rA = QrxAPUGetByte(OpWord());
    SetNZ(rA);
    QrxAPUAdvance(3);
}  // MOV A,abs
void ApuE6() {
    rA = QrxAPUGetByteZ(rX);
    SetNZ(rA);
    QrxAPUAdvance(1);
}  // MOV A,(X)
void ApuE7() {
    rA = QrxAPUGetByte(IndirectX());
    SetNZ(rA);
    QrxAPUAdvance(2);
}  // MOV A,[dp+X]
void ApuE8() {
    rA = Op1();
    SetNZ(rA);
    QrxAPUAdvance(2);
}  // MOV A,#i
void ApuE9() {
    rX = QrxAPUGetByte(OpWord());
    SetNZ(rX);
    QrxAPUAdvance(3);
}  // MOV X,abs
void ApuEA() {  // NOT1 m.b
    DecodeMemBit();
    const uint16_t a = static_cast<uint16_t>(IAPU.OperandAddress);
    QrxAPUSetByte(static_cast<uint8_t>(QrxAPUGetByte(a) ^ (1 << IAPU.OperandBit)), a);
    QrxAPUAdvance(3);
}
void ApuEB() {
    rY = QrxAPUGetByteZ(Op1());
    SetNZ(rY);
    QrxAPUAdvance(2);
}  // MOV Y,dp
void ApuEC() {
    rY = QrxAPUGetByte(OpWord());
    SetNZ(rY);
    QrxAPUAdvance(3);
}  // MOV Y,abs
void ApuED() {
    IAPU.CarryFlag ^= 1;
    QrxAPUAdvance(1);
}  // NOTC
void ApuEE() {
    rY = QrxAPUPop();
    QrxAPUAdvance(1);
}  // POP Y
void ApuEF() {
    QrxAPUAdvance(1);
    IAPU.Running = 0;
}  // SLEEP

// Row F
void ApuF0() { Branch<true>(FlagZ(), 2, Op1()); }  // BEQ
void ApuF1() { TableCall<15>(); }
void ApuF2() { ClearBit<7>(); }
void ApuF3() { BranchBitClear<7>(); }
void ApuF4() {
    rA = QrxAPUGetByteZ(DpX());
    SetNZ(rA);
    QrxAPUAdvance(2);
}  // MOV A,dp+X
void ApuF5() {
    rA = QrxAPUGetByte(AbsX());
    SetNZ(rA);
    QrxAPUAdvance(3);
}  // MOV A,abs+X
void ApuF6() {
    rA = QrxAPUGetByte(AbsY());
    SetNZ(rA);
    QrxAPUAdvance(3);
}  // MOV A,abs+Y
void ApuF7() {
    rA = QrxAPUGetByte(IndirectY());
    SetNZ(rA);
    QrxAPUAdvance(2);
}  // MOV A,[dp]+Y
void ApuF8() {
    rX = QrxAPUGetByteZ(Op1());
    SetNZ(rX);
    QrxAPUAdvance(2);
}  // MOV X,dp
void ApuF9() {
    rX = QrxAPUGetByteZ(DpY());
    SetNZ(rX);
    QrxAPUAdvance(2);
}  // MOV X,dp+Y
void ApuFA() {
    QrxAPUSetByteZ(QrxAPUGetByteZ(Op1()), Op2());
    QrxAPUAdvance(3);
}  // MOV dd,ds
void ApuFB() {
    rY = QrxAPUGetByteZ(DpX());
    SetNZ(rY);
    QrxAPUAdvance(2);
}  // MOV Y,dp+X
void ApuFC() { RmwReg<OpInc>(rY); }
void ApuFD() {
    rY = rA;
    SetNZ(rY);
    QrxAPUAdvance(1);
}  // MOV Y,A
void ApuFE() {  // DBNZ Y,rel
    rY--;
    Branch<false>(rY != 0, 2, Op1());
}
void ApuFF() {
    QrxAPUAdvance(1);
    IAPU.Running = 0;
}  // STOP

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

#define QRX_APU_ROW(h)                                                                                                 \
    Apu##h##0, Apu##h##1, Apu##h##2, Apu##h##3, Apu##h##4, Apu##h##5, Apu##h##6, Apu##h##7, Apu##h##8, Apu##h##9,      \
        Apu##h##A, Apu##h##B, Apu##h##C, Apu##h##D, Apu##h##E, Apu##h##F

QrxApuHandler const QrxApuOpcodes[256] = {
    QRX_APU_ROW(0), QRX_APU_ROW(1), QRX_APU_ROW(2), QRX_APU_ROW(3), QRX_APU_ROW(4), QRX_APU_ROW(5),
    QRX_APU_ROW(6), QRX_APU_ROW(7), QRX_APU_ROW(8), QRX_APU_ROW(9), QRX_APU_ROW(A), QRX_APU_ROW(B),
    QRX_APU_ROW(C), QRX_APU_ROW(D), QRX_APU_ROW(E), QRX_APU_ROW(F),
};
#undef QRX_APU_ROW

// SPC700 cycles by opcode (a taken conditional branch adds 2 more).
const uint8_t QrxAPUCycleLengths[256] = {
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6,  8,  // 0
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4,  6,  // 1
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5,  4,  // 2
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3,  8,  // 3
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6,  6,  // 4
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4,  3,  // 5
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5,  5,  // 6
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3,  6,  // 7
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4,  5,  // 8
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 12, 5,  // 9
    3, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4,  4,  // A
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3,  4,  // B
    3, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4,  9,  // C
    2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 4, 5, 2, 2, 6,  3,  // D
    2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4,  3,  // E
    2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4,  3,  // F
};

// Master-clock costs; rebuilt from the lengths at every sound unit reset and
// equal to them until the first.
int32_t QrxAPUCycles[256];

namespace {
struct CycleTableStart {
    CycleTableStart() {
        for (int i = 0; i < 256; i++) QrxAPUCycles[i] = QrxAPUCycleLengths[i];
    }
} cycleTableStart;
}  // namespace
