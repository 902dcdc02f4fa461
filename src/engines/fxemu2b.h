// SuperFX instruction bodies of opcodes 00-4C: CACHE, the shifts LSR and ROL,
// the branch conditions, the register stores and loads STW, STB, LDW and LDB,
// and LOOP. STOP, the branches and the prefixes steer the loop and live in it
// (fxemu2.cpp); PLOT and RPIX are in sfxproc.h. Included by fxemu2.cpp only.
#pragma once

#include "fxemu2.h"

namespace fx {

FX_INLINE void Nop(FxRun& c) { Fetch(c); }

// The first CACHE since power-up or the last LJMP sets the cache base.
FX_INLINE void SetCacheBase(uint32_t base) {
    SSfxStateBlock& s = SfxStateBlock;
    if (s.CBR != base && s.CacheActive != 1) {
        s.CBR = base;
        s.CacheActive = 1;
    }
}
FX_INLINE void Cache(FxRun& c) {
    const uint32_t base = c.pc & 0xFFF0;
    Fetch(c);
    SetCacheBase(base);
}

FX_INLINE void Lsr(FxRun& c) {
    const uint32_t a = Src(c);
    Fetch(c);
    c.cy = a & 1;
    Result(c, a >> 1);
}
FX_INLINE void Rol(FxRun& c) {
    const uint32_t a = Src(c);
    Fetch(c);
    const uint32_t r = ((a << 1) | (c.cy & 1)) & 0xFFFF;
    c.cy = (a >> 15) & 1;
    Result(c, r);
}

// Branch conditions, by opcode 05-0F.
template <uint32_t Op>
FX_INLINE bool Taken(const FxRun& c) {
    const uint32_t s = (c.sz >> 15) & 1;
    if constexpr (Op == 0x05) return true;
    if constexpr (Op == 0x06) return s == (c.ov & 1);
    if constexpr (Op == 0x07) return s != (c.ov & 1);
    if constexpr (Op == 0x08) return (c.sz & 0xFFFF) != 0;
    if constexpr (Op == 0x09) return (c.sz & 0xFFFF) == 0;
    if constexpr (Op == 0x0A) return (c.sz & 0x88000) == 0;
    if constexpr (Op == 0x0B) return (c.sz & 0x88000) != 0;
    if constexpr (Op == 0x0C) return (c.cy & 1) == 0;
    if constexpr (Op == 0x0D) return (c.cy & 1) != 0;
    if constexpr (Op == 0x0E) return (c.ov & 1) == 0;
    if constexpr (Op == 0x0F) return (c.ov & 1) != 0;
    return false;
}
// Reads the displacement and the delay-slot opcode; a taken branch points the
// fetch at the delay-slot byte plus the displacement, so the delay-slot
// instruction finds its operands at the target.
template <uint32_t Op>
FX_INLINE void Branch(FxRun& c) {
    const int8_t d = static_cast<int8_t>(FetchByte(c));
    c.pipe = c.cpb[c.pc];
    if (Taken<Op>(c))
        Jump(c, c.pc + d);
    else
        FetchByte(c);
}

// Word access at a RAM address: the low byte at a, the high byte at a with bit 0
// inverted.
FX_INLINE uint32_t LoadWord(const FxRun& c, uint32_t a) { return c.ram[a] | (uint32_t{c.ram[a ^ 1]} << 8); }
FX_INLINE void StoreWord(FxRun& c, uint32_t a, uint32_t v) {
    c.ram[a] = static_cast<uint8_t>(v);
    c.ram[a ^ 1] = static_cast<uint8_t>(v >> 8);
}

template <uint32_t N>
FX_INLINE void Stw(FxRun& c) {
    const uint32_t a = Reg<N>(c) & 0xFFFF;
    c.lastRam = c.ramOff + a;
    StoreWord(c, a, Src(c));
    Fetch(c);
}
template <uint32_t N>
FX_INLINE void Stb(FxRun& c) {
    const uint32_t a = Reg<N>(c) & 0xFFFF;
    c.lastRam = c.ramOff + a;
    c.ram[a] = static_cast<uint8_t>(Src(c));
    Fetch(c);
}
template <uint32_t N>
FX_INLINE void Ldw(FxRun& c) {
    const uint32_t a = Reg<N>(c) & 0xFFFF;
    c.lastRam = c.ramOff + a;
    Fetch(c);
    SetDst(c, LoadWord(c, a));
}
template <uint32_t N>
FX_INLINE void Ldb(FxRun& c) {
    const uint32_t a = Reg<N>(c) & 0xFFFF;
    c.lastRam = c.ramOff + a;
    Fetch(c);
    SetDst(c, c.ram[a]);
}

// LOOP counts R12 down and, while it is not zero, goes to R13; true when it
// went. The loop ends its step itself (see there), so the jump sets no flag.
FX_INLINE bool Loop(FxRun& c) {
    c.r[12] = (c.r[12] - 1) & 0xFFFF;
    c.sz = c.r[12];
    Fetch(c);
    if (c.r[12] == 0) return false;
    c.pc = static_cast<uint16_t>(c.r[13]);
    return true;
}

}  // namespace fx
