// The SuperFX run loop: one function that runs every instruction through one
// table of 1024 entries (opcode + 256 x ALT state) and one indirect jump a
// step. Prefixes set flags and pass on to the next byte in the same step;
// branches pass on to their delay slot. A plain instruction ends with one
// decrement of the budget and one test of the context word; only a step that
// used a prefix, branched or moved R15 takes the slower path, which ends the
// prefix selection and tests the budget (a LOOP that goes back outside a
// prefix chain tests the budget itself). The PLOT entry is one of sixteen
// template instances, installed at the run start and by CMODE.
//
// Called by QrxSuperFXExec (fxemu.cpp). Emulation thread only.
#include "fxemu2.h"

#include <cstring>

#include "fxemu2c.h"

namespace fx {
FxPlotState gPlot;
}

using namespace fx;

namespace {

// The state block to the working state and back.
FX_INLINE void LoadRun(FxRun& c) {
    SSfxStateBlock& s = SfxStateBlock;
    for (int i = 0; i < 16; ++i) c.r[i] = s.R[i] & 0xFFFF;
    c.r[kPendingR15] = c.r[kPendingR14] = kNoWrite;
    c.cpb = SfxCPB;
    c.ram0 = sfxramdata;
    QrxSfxSetRamBank(s.RAMBR);
    c.ram = SfxRAMMem;
    c.ramOff = static_cast<uint32_t>(SfxRAMMem - sfxramdata);
    c.rombuf = SfxRomBufferPtr;
    c.lastRam = s.LastRamAdr & kSfxRamMask;
    c.sz = s.SignZero;
    c.cy = s.Carry & 1;
    c.ov = s.Overflow & 1;
    c.pc = static_cast<uint16_t>(s.R[15]);
    c.pipe = static_cast<uint8_t>(s.PIPE);
    c.alt = s.SFR & kSfrAltMask;
    c.src = s.SREG & 15;
    c.dst = DstSlot(s.DREG & 15);
    c.ctx = 0;
    if (s.B) c.ctx |= kWith;
    if (c.alt || c.src || c.dst || s.B) c.ctx |= kChain;
    if (c.dst == kPendingR15 || c.dst == kPendingR14) c.ctx |= kPending;
    c.budget = NumberOfOpcodes;

    gPlot.lines = FxLineTableData(FxChooseLineTable(s.SCMR, s.POR));
    gPlot.screen = (s.SCBR & 0xFF) * 1024;
    LoadPlaneWords(c, s.COLR & 0xFF);
}

FX_INLINE void StoreRun(const FxRun& c) {
    SSfxStateBlock& s = SfxStateBlock;
    for (int i = 0; i < 15; ++i) s.R[i] = c.r[i];
    s.R[15] = c.pc;
    s.PIPE = c.pipe;
    s.SFR = (s.SFR & ~kSfrAltMask) | c.alt;
    s.SREG = c.src;
    s.DREG = SlotRegister(c.dst);
    s.B = (c.ctx & kWith) ? 1 : 0;
    s.SignZero = c.sz;
    s.Carry = c.cy & 1;
    s.Overflow = c.ov & 1;
    s.LastRamAdr = c.lastRam;
    SfxRomBufferPtr = c.rombuf;
    NumberOfOpcodes = c.budget;
}

// The end of a prefixed instruction: a pending write of R15 jumps (the opcode
// after the instruction is already fetched, so it runs first), R14 as the
// destination lands and moves the ROM buffer to R14 in the ROM bank in force,
// and the selection goes back to R0 and ALT0. Only a chain that named R14 or
// R15 as the destination can leave either pending.
FX_INLINE void SettlePendingWrites(FxRun& c) {
    if (c.r[kPendingR15] != kNoWrite) {
        Jump(c, c.r[kPendingR15]);
        c.r[kPendingR15] = kNoWrite;
    }
    if (c.dst == kPendingR14) {
        if (c.r[kPendingR14] != kNoWrite) c.r[14] = c.r[kPendingR14];
        c.r[kPendingR14] = kNoWrite;
        RefreshRomBuffer(c);
    }
}
FX_INLINE void EndChain(FxRun& c) {
    if (c.ctx & kPending) SettlePendingWrites(c);
    c.src = c.dst = 0;
    c.alt = 0;
    c.ctx &= ~(kChain | kWith | kPending);
}

// A STOP ends the run wherever it stands, with the byte after it fetched.
FX_INLINE void Stop(FxRun& c) {
    SSfxStateBlock& s = SfxStateBlock;
    Fetch(c);
    s.SFR &= ~kSfrGo;
    if (!(s.CFGR & 0x80)) s.SFR |= kSfrIrq;
    c.r[kPendingR15] = c.r[kPendingR14] = kNoWrite;
    c.src = c.dst = 0;
    c.alt = 0;
    c.ctx = 0;
    c.budget = 1;
}

}  // namespace

// Opcode families: M(n, label, Body) for each register number or constant n.
#define FX_SEQ_1_4(M, l, b) M(1, l, b) M(2, l, b) M(3, l, b) M(4, l, b)
#define FX_SEQ_8_11(M, l, b) M(8, l, b) M(9, l, b) M(10, l, b) M(11, l, b)
#define FX_SEQ_0_11(M, l, b) M(0, l, b) FX_SEQ_1_4(M, l, b) M(5, l, b) M(6, l, b) M(7, l, b) FX_SEQ_8_11(M, l, b)
#define FX_SEQ_8_13(M, l, b) FX_SEQ_8_11(M, l, b) M(12, l, b) M(13, l, b)
#define FX_SEQ_1_15(M, l, b)                                                                                           \
    FX_SEQ_1_4(M, l, b) M(5, l, b) M(6, l, b) M(7, l, b) FX_SEQ_8_13(M, l, b) M(14, l, b) M(15, l, b)
#define FX_SEQ_0_14(M, l, b)                                                                                           \
    M(0, l, b) FX_SEQ_1_4(M, l, b) M(5, l, b) M(6, l, b) M(7, l, b) FX_SEQ_8_13(M, l, b) M(14, l, b)
#define FX_SEQ_0_15(M, l, b) M(0, l, b) FX_SEQ_1_15(M, l, b)

// A label per family member running Body<n>, and its table entry.
#define FX_BODY(n, l, b)                                                                                               \
    l##n : b<n>(c);                                                                                                    \
    NEXT();
#define FX_ADDR(n, l, b) &&l##n,
// A label running one body.
#define FX_OP(label, body)                                                                                             \
    label:                                                                                                             \
    body(c);                                                                                                           \
    NEXT();

// The 256 entries of one ALT part. The ALT forms come as parameters; every
// other entry is the ALT0 instruction.
#define FX_PART(st, ld, p4C, p4E, p50, p60, p71, p80, p96, p98, p9F, pA0, pC1, pDF, pEF, pF0)                          \
    &&stop, &&nop, &&cache, &&lsr, &&rol, &&bra, &&bge, &&blt, &&bne, &&beq, &&bpl, &&bmi, &&bcc, &&bcs, &&bvc, &&bvs, \
        FX_SEQ_0_15(FX_ADDR, to, _) FX_SEQ_0_15(FX_ADDR, with, _) FX_SEQ_0_11(FX_ADDR, st, _) && loop, &&alt1, &&alt2, \
        &&alt3, FX_SEQ_0_11(FX_ADDR, ld, _) && p4C, &&swap, &&p4E, &&not_,                                             \
        FX_SEQ_0_15(FX_ADDR, p50, _) FX_SEQ_0_15(FX_ADDR, p60, _) && merge,                                            \
        FX_SEQ_1_15(FX_ADDR, p71, _) FX_SEQ_0_15(FX_ADDR, p80, _) && sbk, FX_SEQ_1_4(FX_ADDR, link, _) && sex, &&p96,  \
        &&ror, FX_SEQ_8_13(FX_ADDR, p98, _) && lob, &&p9F,                                                             \
        FX_SEQ_0_15(FX_ADDR, pA0, _) FX_SEQ_0_15(FX_ADDR, from, _) && hib,                                             \
        FX_SEQ_1_15(FX_ADDR, pC1, _) FX_SEQ_0_14(FX_ADDR, inc, _) && pDF, FX_SEQ_0_14(FX_ADDR, dec, _) && pEF,         \
        FX_SEQ_0_15(FX_ADDR, pF0, _)

// The PLOT variants in variant-number order.
#define FX_PLOTS(M) M(0) M(1) M(2) M(3) M(4) M(5) M(6) M(7) M(8) M(9) M(10) M(11) M(12) M(13) M(14) M(15)
#define FX_PLOT_BODY(v)                                                                                                \
    plot##v : Plot<v>(c);                                                                                              \
    NEXT();
#define FX_PLOT_ADDR(v) &&plot##v,

void MainLoop() {
    static void* table[1024] = {
        FX_PART(stw, ldw, plot4, color, add, sub, and_, mult, asr, jmp, fmult, ibt, or_, getc, getb,
                iwt) FX_PART(stb, ldb, rpix, cmode, adc, sbc, bic, umult, div2, ljmp, lmult, lms, xor_, getc, getbh, lm)
            FX_PART(stw, ldw, plot4, color, addi, subi, andi, multi, asr, jmp, fmult, sms, ori, ramb, getbl, sm)
                FX_PART(stw, ldw, plot4, color, adci, cmp, bici, umulti, asr, jmp, fmult, ibt, xori, romb, getbs, iwt)};
    static void* const plots[kPlotVariants] = {FX_PLOTS(FX_PLOT_ADDR)};
    const auto installPlot = [&] { table[0x4C] = plots[PLOTJmpa[FxPlotIndex(SfxStateBlock.SCMR, SfxStateBlock.POR)]]; };

    FxRun c;
    LoadRun(c);
    installPlot();

#define DISPATCH() goto* table[c.pipe | c.alt]
#define NEXT()                                                                                                         \
    do {                                                                                                               \
        --c.budget;                                                                                                    \
        if (c.ctx) goto slow;                                                                                          \
        DISPATCH();                                                                                                    \
    } while (0)
// A prefix or a branch passes on within its step, with the position in the R15
// slot for a source selection that names R15.
#define PASS_ON()                                                                                                      \
    do {                                                                                                               \
        c.ctx += kPassUnit;                                                                                            \
        if (c.ctx >= (kMaxChain + 1) * kPassUnit) goto end;                                                            \
        c.r[15] = c.pc;                                                                                                \
        DISPATCH();                                                                                                    \
    } while (0)

    DISPATCH();

slow:
    if (c.ctx & kChain) EndChain(c);
    if ((c.ctx & kTest) && c.budget < 0) {
        c.ctx = 0;
        goto end;
    }
    c.ctx = 0;
    DISPATCH();

stop:
    Stop(c);
    goto end;
    FX_OP(nop, Nop)
    FX_OP(cache, Cache)
    FX_OP(lsr, Lsr)
    FX_OP(rol, Rol)

    // A branch passes on to its delay slot, which runs under the prefixes that
    // came before the branch.
#define FX_BRANCH(label, op)                                                                                           \
    label:                                                                                                             \
    Branch<op>(c);                                                                                                     \
    c.ctx |= kTest;                                                                                                    \
    PASS_ON();
    FX_BRANCH(bra, 0x05)
    FX_BRANCH(bge, 0x06)
    FX_BRANCH(blt, 0x07)
    FX_BRANCH(bne, 0x08)
    FX_BRANCH(beq, 0x09)
    FX_BRANCH(bpl, 0x0A)
    FX_BRANCH(bmi, 0x0B)
    FX_BRANCH(bcc, 0x0C)
    FX_BRANCH(bcs, 0x0D)
    FX_BRANCH(bvc, 0x0E)
    FX_BRANCH(bvs, 0x0F)

    // TO Rn: the destination, or after WITH a MOVE.
#define FX_TO(n, l, b)                                                                                                 \
    l##n : if (c.ctx & kWith) {                                                                                        \
        Move<n>(c);                                                                                                    \
        NEXT();                                                                                                        \
    }                                                                                                                  \
    c.dst = DstSlot(n);                                                                                                \
    c.ctx |= DstFlags(n);                                                                                              \
    Fetch(c);                                                                                                          \
    PASS_ON();
    FX_SEQ_0_15(FX_TO, to, _)

    // WITH Rn: source and destination, and the MOVE forms of TO and FROM.
#define FX_WITH(n, l, b)                                                                                               \
    l##n : c.src = n;                                                                                                  \
    c.dst = DstSlot(n);                                                                                                \
    c.ctx |= DstFlags(n) | kWith;                                                                                      \
    Fetch(c);                                                                                                          \
    PASS_ON();
    FX_SEQ_0_15(FX_WITH, with, _)

    // FROM Rn: the source, or after WITH a MOVES.
#define FX_FROM(n, l, b)                                                                                               \
    l##n : if (c.ctx & kWith) {                                                                                        \
        Moves<n>(c);                                                                                                   \
        NEXT();                                                                                                        \
    }                                                                                                                  \
    c.src = n;                                                                                                         \
    c.ctx |= kChain;                                                                                                   \
    Fetch(c);                                                                                                          \
    PASS_ON();
    FX_SEQ_0_15(FX_FROM, from, _)

#define FX_ALT(label, k)                                                                                               \
    label:                                                                                                             \
    c.alt |= (k) << 8;                                                                                                 \
    c.ctx |= kChain;                                                                                                   \
    Fetch(c);                                                                                                          \
    PASS_ON();
    FX_ALT(alt1, 1)
    FX_ALT(alt2, 2)
    FX_ALT(alt3, 3)

    FX_SEQ_0_11(FX_BODY, stw, Stw)
    FX_SEQ_0_11(FX_BODY, stb, Stb)
    FX_SEQ_0_11(FX_BODY, ldw, Ldw)
    FX_SEQ_0_11(FX_BODY, ldb, Ldb)
    // A LOOP that goes back is the end of a step that moved R15: outside a
    // prefix chain it tests the budget here, which is all the slow path would do.
loop:
    if (!Loop(c)) NEXT();
    --c.budget;
    if (c.ctx) {
        c.ctx |= kTest;
        goto slow;
    }
    if (c.budget < 0) goto end;
    DISPATCH();
    FX_PLOTS(FX_PLOT_BODY)
    FX_OP(rpix, ReadPixel)
    FX_OP(swap, Swap)
    FX_OP(color, Color)
cmode:
    Cmode(c);
    installPlot();
    NEXT();
    FX_OP(not_, Not)
    FX_SEQ_0_15(FX_BODY, add, AddR)
    FX_SEQ_0_15(FX_BODY, adc, AdcR)
    FX_SEQ_0_15(FX_BODY, addi, AddI)
    FX_SEQ_0_15(FX_BODY, adci, AdcI)
    FX_SEQ_0_15(FX_BODY, sub, SubR)
    FX_SEQ_0_15(FX_BODY, sbc, SbcR)
    FX_SEQ_0_15(FX_BODY, subi, SubI)
    FX_SEQ_0_15(FX_BODY, cmp, CmpR)
    FX_OP(merge, Merge)
    FX_SEQ_1_15(FX_BODY, and_, AndR)
    FX_SEQ_1_15(FX_BODY, bic, BicR)
    FX_SEQ_1_15(FX_BODY, andi, AndI)
    FX_SEQ_1_15(FX_BODY, bici, BicI)
    FX_SEQ_0_15(FX_BODY, mult, MultR)
    FX_SEQ_0_15(FX_BODY, umult, UmultR)
    FX_SEQ_0_15(FX_BODY, multi, MultI)
    FX_SEQ_0_15(FX_BODY, umulti, UmultI)
    FX_OP(sbk, Sbk)
    FX_SEQ_1_4(FX_BODY, link, Link)
    FX_OP(sex, Sex)
    FX_OP(asr, Asr)
    FX_OP(div2, Div2)
    FX_OP(ror, Ror)
    FX_SEQ_8_13(FX_BODY, jmp, Jmp)
    FX_SEQ_8_13(FX_BODY, ljmp, Ljmp)
    FX_OP(lob, Lob)
    FX_OP(fmult, Fmult)
    FX_OP(lmult, Lmult)
    FX_SEQ_0_15(FX_BODY, ibt, Ibt)
    FX_SEQ_0_15(FX_BODY, lms, Lms)
    FX_SEQ_0_15(FX_BODY, sms, Sms)
    FX_OP(hib, Hib)
    FX_SEQ_1_15(FX_BODY, or_, OrR)
    FX_SEQ_1_15(FX_BODY, xor_, XorR)
    FX_SEQ_1_15(FX_BODY, ori, OrI)
    FX_SEQ_1_15(FX_BODY, xori, XorI)
    FX_SEQ_0_14(FX_BODY, inc, Inc)
    FX_SEQ_0_14(FX_BODY, dec, Dec)
    FX_OP(getc, Getc)
    FX_OP(ramb, Ramb)
    FX_OP(romb, Romb)
    FX_OP(getb, Getb)
    FX_OP(getbh, Getbh)
    FX_OP(getbl, Getbl)
    FX_OP(getbs, Getbs)
    FX_SEQ_0_15(FX_BODY, iwt, Iwt)
    FX_SEQ_0_15(FX_BODY, lm, Lm)
    FX_SEQ_0_15(FX_BODY, sm, Sm)

end:
    StoreRun(c);
}
