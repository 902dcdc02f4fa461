// SuperFX instruction bodies of opcodes 4D-FF in all ALT forms: SWAP, NOT,
// COLOR and CMODE, the arithmetic and logic with a register or a 4-bit
// immediate, MERGE, the multiplications, SBK, LINK, the shifts and byte
// operations, JMP and LJMP, IBT and IWT, the RAM word loads and stores, the
// MOVE and MOVES that TO and FROM become after WITH, INC and DEC, the ROM-buffer
// reads and the bank instructions. Included by fxemu2.cpp only.
#pragma once

#include "fxemu2b.h"
#include "sfxproc.h"

namespace fx {

FX_INLINE void Swap(FxRun& c) {
    const uint32_t a = Src(c);
    Fetch(c);
    Result(c, ((a >> 8) | (a << 8)) & 0xFFFF);
}
FX_INLINE void Not(FxRun& c) {
    const uint32_t a = Src(c);
    Fetch(c);
    Result(c, a ^ 0xFFFF);
}
FX_INLINE void Color(FxRun& c) {
    const uint32_t a = Src(c);
    Fetch(c);
    ApplyColour(c, a);
}
// CMODE sets the plot options and the line table; the loop installs the PLOT variant.
FX_INLINE void Cmode(FxRun& c) {
    SfxStateBlock.POR = Src(c);
    Fetch(c);
    gPlot.lines = FxLineTableData(FxChooseLineTable(SfxStateBlock.SCMR, SfxStateBlock.POR));
}

FX_INLINE uint32_t Add(FxRun& c, uint32_t a, uint32_t b, uint32_t carryIn) {
    const uint32_t sum = a + b + carryIn;
    const uint32_t r = sum & 0xFFFF;
    c.cy = sum >> 16;
    c.ov = (~(a ^ b) & (a ^ r) & 0x8000) ? 1 : 0;
    c.sz = r;
    return r;
}
FX_INLINE uint32_t Sub(FxRun& c, uint32_t a, uint32_t b, uint32_t borrow) {
    const int32_t diff = static_cast<int32_t>(a) - static_cast<int32_t>(b) - static_cast<int32_t>(borrow);
    const uint32_t r = static_cast<uint32_t>(diff) & 0xFFFF;
    c.cy = diff >= 0 ? 1 : 0;
    c.ov = ((a ^ b) & (a ^ r) & 0x8000) ? 1 : 0;
    c.sz = r;
    return r;
}

template <uint32_t N>
FX_INLINE void AddR(FxRun& c) {
    const uint32_t a = Src(c), b = Reg<N>(c);
    Fetch(c);
    SetDst(c, Add(c, a, b, 0));
}
template <uint32_t N>
FX_INLINE void AdcR(FxRun& c) {
    const uint32_t a = Src(c), b = Reg<N>(c);
    Fetch(c);
    SetDst(c, Add(c, a, b, c.cy & 1));
}
template <uint32_t N>
FX_INLINE void AddI(FxRun& c) {
    const uint32_t a = Src(c);
    Fetch(c);
    SetDst(c, Add(c, a, N, 0));
}
template <uint32_t N>
FX_INLINE void AdcI(FxRun& c) {
    const uint32_t a = Src(c);
    Fetch(c);
    SetDst(c, Add(c, a, N, c.cy & 1));
}
template <uint32_t N>
FX_INLINE void SubR(FxRun& c) {
    const uint32_t a = Src(c), b = Reg<N>(c);
    Fetch(c);
    SetDst(c, Sub(c, a, b, 0));
}
template <uint32_t N>
FX_INLINE void SbcR(FxRun& c) {
    const uint32_t a = Src(c), b = Reg<N>(c);
    Fetch(c);
    SetDst(c, Sub(c, a, b, 1 - (c.cy & 1)));
}
template <uint32_t N>
FX_INLINE void SubI(FxRun& c) {
    const uint32_t a = Src(c);
    Fetch(c);
    SetDst(c, Sub(c, a, N, 0));
}
template <uint32_t N>
FX_INLINE void CmpR(FxRun& c) {
    const uint32_t a = Src(c), b = Reg<N>(c);
    Fetch(c);
    Sub(c, a, b, 0);
}

// MERGE: R7's high byte over R8's high byte. Z reads set when the upper nibbles
// hold a bit; the sign goes to bit 19, where only BPL and BMI see it.
FX_INLINE void Merge(FxRun& c) {
    const uint32_t r = (c.r[7] & 0xFF00) | (c.r[8] >> 8);
    Fetch(c);
    SetDst(c, r);
    c.sz = (r & 0xF0F0) ? 0 : 1;
    if (r & 0x8080) c.sz |= 1u << 19;
    c.ov = (r & 0xC0C0) ? 1 : 0;
    c.cy = (r & 0xE0E0) ? 1 : 0;
}

template <uint32_t N>
FX_INLINE void AndR(FxRun& c) {
    const uint32_t a = Src(c), b = Reg<N>(c);
    Fetch(c);
    Result(c, a & b);
}
template <uint32_t N>
FX_INLINE void BicR(FxRun& c) {
    const uint32_t a = Src(c), b = Reg<N>(c);
    Fetch(c);
    Result(c, a & (b ^ 0xFFFF));
}
template <uint32_t N>
FX_INLINE void AndI(FxRun& c) {
    const uint32_t a = Src(c);
    Fetch(c);
    Result(c, a & N);
}
template <uint32_t N>
FX_INLINE void BicI(FxRun& c) {
    const uint32_t a = Src(c);
    Fetch(c);
    Result(c, a & (N ^ 0xFFFF));
}

FX_INLINE uint32_t SignedByte(uint32_t v) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v)));
}
template <uint32_t N>
FX_INLINE void MultR(FxRun& c) {
    const uint32_t a = Src(c), b = Reg<N>(c);
    Fetch(c);
    Result(c, (SignedByte(a) * SignedByte(b)) & 0xFFFF);
}
template <uint32_t N>
FX_INLINE void UmultR(FxRun& c) {
    const uint32_t a = Src(c), b = Reg<N>(c);
    Fetch(c);
    Result(c, (a & 0xFF) * (b & 0xFF));
}
template <uint32_t N>
FX_INLINE void MultI(FxRun& c) {
    const uint32_t a = Src(c);
    Fetch(c);
    Result(c, (SignedByte(a) * N) & 0xFFFF);
}
template <uint32_t N>
FX_INLINE void UmultI(FxRun& c) {
    const uint32_t a = Src(c);
    Fetch(c);
    Result(c, (a & 0xFF) * N);
}

// SBK writes the word back where the last RAM access began, in that access's bank.
FX_INLINE void Sbk(FxRun& c) {
    const uint32_t a = Src(c);
    c.ram0[c.lastRam & kSfxRamMask] = static_cast<uint8_t>(a);
    c.ram0[(c.lastRam ^ 1) & kSfxRamMask] = static_cast<uint8_t>(a >> 8);
    Fetch(c);
}
template <uint32_t N>
FX_INLINE void Link(FxRun& c) {
    const uint32_t position = c.pc;
    Fetch(c);
    c.r[11] = (position + N) & 0xFFFF;
}
FX_INLINE void Sex(FxRun& c) {
    const uint32_t a = Src(c);
    Fetch(c);
    Result(c, SignedByte(a) & 0xFFFF);
}
FX_INLINE void Asr(FxRun& c) {
    const uint32_t a = Src(c);
    Fetch(c);
    c.cy = a & 1;
    Result(c, (a >> 1) | (a & 0x8000));
}
FX_INLINE void Div2(FxRun& c) {
    const uint32_t a = Src(c);
    Fetch(c);
    c.cy = a & 1;
    Result(c, a == 0xFFFF ? 0 : (a >> 1) | (a & 0x8000));
}
FX_INLINE void Ror(FxRun& c) {
    const uint32_t a = Src(c);
    Fetch(c);
    const uint32_t r = (a >> 1) | ((c.cy & 1) << 15);
    c.cy = a & 1;
    Result(c, r);
}
template <uint32_t N>
FX_INLINE void Jmp(FxRun& c) {
    Fetch(c);
    Jump(c, Reg<N>(c));
}
// LJMP: the delay slot comes from the old bank; the target is the source
// register's value in the bank Rn names, and the cache base follows the target.
template <uint32_t N>
FX_INLINE void Ljmp(FxRun& c) {
    const uint32_t target = Src(c);
    const uint32_t bank = Reg<N>(c) & 0x7F;
    Fetch(c);
    QrxSfxSetProgramBank(bank);
    c.cpb = SfxCPB;
    Jump(c, target);
    SfxStateBlock.CacheActive = 0;
    SetCacheBase(target & 0xFFF0);
}
FX_INLINE void Lob(FxRun& c) {
    const uint32_t a = Src(c);
    Fetch(c);
    SetDst(c, a & 0xFF);
    c.sz = (a & 0xFF) << 8;
}
FX_INLINE void Hib(FxRun& c) {
    const uint32_t a = Src(c);
    Fetch(c);
    SetDst(c, a >> 8);
    c.sz = a & 0xFF00;
}
FX_INLINE int32_t Fmult(FxRun& c) {
    const int32_t p = static_cast<int16_t>(Src(c)) * static_cast<int16_t>(c.r[6]);
    Fetch(c);
    const uint32_t up = static_cast<uint32_t>(p);
    c.cy = (up >> 15) & 1;
    Result(c, up >> 16);
    return p;
}
FX_INLINE void Lmult(FxRun& c) { c.r[4] = static_cast<uint32_t>(Fmult(c)) & 0xFFFF; }

template <uint32_t N>
FX_INLINE void Ibt(FxRun& c) {
    const uint32_t v = SignedByte(FetchByte(c)) & 0xFFFF;
    Fetch(c);
    WriteReg<N>(c, v);
}
template <uint32_t N>
FX_INLINE void Lms(FxRun& c) {
    const uint32_t x = uint32_t{FetchByte(c)} * 2;
    Fetch(c);
    c.lastRam = c.ramOff + x;
    WriteReg<N>(c, c.ram[x] | (uint32_t{c.ram[x + 1]} << 8));
}
template <uint32_t N>
FX_INLINE void Sms(FxRun& c) {
    const uint32_t v = Reg<N>(c);
    const uint32_t x = uint32_t{FetchByte(c)} * 2;
    Fetch(c);
    c.lastRam = c.ramOff + x;
    c.ram[x] = static_cast<uint8_t>(v);
    c.ram[x + 1] = static_cast<uint8_t>(v >> 8);
}
FX_INLINE uint32_t FetchWord(FxRun& c) {
    const uint32_t lo = FetchByte(c);
    return lo | (uint32_t{FetchByte(c)} << 8);
}
template <uint32_t N>
FX_INLINE void Iwt(FxRun& c) {
    const uint32_t v = FetchWord(c);
    Fetch(c);
    WriteReg<N>(c, v);
}
template <uint32_t N>
FX_INLINE void Lm(FxRun& c) {
    const uint32_t x = FetchWord(c);
    Fetch(c);
    c.lastRam = c.ramOff + x;
    WriteReg<N>(c, LoadWord(c, x));
}
template <uint32_t N>
FX_INLINE void Sm(FxRun& c) {
    const uint32_t v = Reg<N>(c);
    const uint32_t x = FetchWord(c);
    Fetch(c);
    c.lastRam = c.ramOff + x;
    StoreWord(c, x, v);
}

// After WITH: TO Rn copies the WITH register to Rn, FROM Rn copies Rn to it.
template <uint32_t N>
FX_INLINE void Move(FxRun& c) {
    const uint32_t v = Src(c);
    Fetch(c);
    WriteReg<N>(c, v);
}
template <uint32_t N>
FX_INLINE void Moves(FxRun& c) {
    const uint32_t v = Reg<N>(c);
    Fetch(c);
    SetDst(c, v);
    c.sz = v;
    c.ov = (v >> 7) & 1;
}

template <uint32_t N>
FX_INLINE void OrR(FxRun& c) {
    const uint32_t a = Src(c), b = Reg<N>(c);
    Fetch(c);
    Result(c, a | b);
}
template <uint32_t N>
FX_INLINE void XorR(FxRun& c) {
    const uint32_t a = Src(c), b = Reg<N>(c);
    Fetch(c);
    Result(c, a ^ b);
}
template <uint32_t N>
FX_INLINE void OrI(FxRun& c) {
    const uint32_t a = Src(c);
    Fetch(c);
    Result(c, a | N);
}
template <uint32_t N>
FX_INLINE void XorI(FxRun& c) {
    const uint32_t a = Src(c);
    Fetch(c);
    Result(c, a ^ N);
}

template <uint32_t N>
FX_INLINE void Inc(FxRun& c) {
    Fetch(c);
    const uint32_t v = (Reg<N>(c) + 1) & 0xFFFF;
    c.sz = v;
    WriteReg<N>(c, v);
}
template <uint32_t N>
FX_INLINE void Dec(FxRun& c) {
    Fetch(c);
    const uint32_t v = (Reg<N>(c) - 1) & 0xFFFF;
    c.sz = v;
    WriteReg<N>(c, v);
}

FX_INLINE void Getc(FxRun& c) {
    Fetch(c);
    ApplyColour(c, *c.rombuf);
}
FX_INLINE void Ramb(FxRun& c) {
    const uint32_t a = Src(c);
    Fetch(c);
    QrxSfxSetRamBank(a);
    c.ram = SfxRAMMem;
    c.ramOff = static_cast<uint32_t>(SfxRAMMem - c.ram0);
}
FX_INLINE void Romb(FxRun& c) {
    const uint32_t a = Src(c);
    Fetch(c);
    QrxSfxSetRomBank(a & 0x7F);
}
FX_INLINE void Getb(FxRun& c) {
    Fetch(c);
    SetDst(c, *c.rombuf);
}
FX_INLINE void Getbh(FxRun& c) {
    const uint32_t a = Src(c);
    Fetch(c);
    SetDst(c, (a & 0xFF) | (uint32_t{*c.rombuf} << 8));
}
FX_INLINE void Getbl(FxRun& c) {
    const uint32_t a = Src(c);
    Fetch(c);
    SetDst(c, (a & 0xFF00) | *c.rombuf);
}
FX_INLINE void Getbs(FxRun& c) {
    Fetch(c);
    SetDst(c, SignedByte(*c.rombuf) & 0xFFFF);
}

}  // namespace fx
