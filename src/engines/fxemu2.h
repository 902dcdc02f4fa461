// The SuperFX run loop and the working state its instruction bodies share.
//
// MainLoop runs the SuperFX from the state block until STOP, or until the
// budget is found spent at the end of a step that branched or moved the
// program counter. One loop executes every instruction: each opcode and ALT
// form has one body, the prefixes (TO, WITH, FROM, ALT1-ALT3) only set flags
// and selections in the working state and pass on to the next byte, and a
// branch passes on to its delay slot; a prefix chain with its instruction, or a
// branch with its delay slot, is one step of the budget.
//
// Called by QrxSuperFXExec (fxemu.cpp) only; the bodies live in fxemu2b.h
// (00-4C), fxemu2c.h (4D-FF) and sfxproc.h (pixels). Emulation thread only.
#pragma once

#include <cstdint>

#include "../fxemu.h"
#include "fxtable.h"

#define FX_INLINE inline __attribute__((always_inline))

namespace fx {

// Flags of FxRun::ctx. Zero means a plain top-level instruction: the common
// case, which ends with one test of ctx.
constexpr uint32_t kChain = 1;    // a prefix selection or ALT state is in force
constexpr uint32_t kWith = 2;     // WITH is in force: TO and FROM act as MOVE and MOVES
constexpr uint32_t kTest = 4;     // the step branched or moved R15: the budget is tested at its end
constexpr uint32_t kPending = 8;  // the chain named R14 or R15 as the destination (slots below)

// Register slots 16 and 17 stand for R15 and R14 as the destination of a prefix:
// a write lands there and takes effect when the chain ends (a jump, or a new
// ROM-buffer byte), so that only a real write redirects.
constexpr uint32_t kPendingR15 = 16;
constexpr uint32_t kPendingR14 = 17;
constexpr uint32_t kNoWrite = 0x10000;  // no 16-bit value: the slot was not written

// A chain of prefixes and branches longer than this (only a program of nothing
// else can make one) ends the run; the next run resumes it. The step's passes
// are counted in ctx from bit 8 up, beside the flags, so that the end of a step
// clears both with one store.
constexpr uint32_t kMaxChain = 0x20000;
constexpr uint32_t kPassUnit = 0x100;

struct FxRun {
    uint32_t r[18];         // R0-R15, then the two pending-write slots; the R15
                            // slot holds the position of the running instruction
                            // where a source selection can name it (see Src)
    uint8_t* cpb;           // program bank
    uint8_t* ram0;          // the SuperFX RAM, 128 KB
    uint8_t* ram;           // the RAM bank in force
    uint32_t ramOff;        // its offset in ram0
    const uint8_t* rombuf;  // the ROM-buffer byte
    uint32_t lastRam;       // offset in ram0 of the last RAM access
    uint32_t sz, cy, ov;    // lazy flags
    uint32_t src, dst;      // selected register slots
    uint32_t alt;           // ALT state << 8
    uint32_t ctx;           // the flags above, and the passes of the step from kPassUnit up
    int32_t budget;
    uint32_t plane[4];  // the plane words of the colour in force: fxbitplanes[COLR]
    uint16_t pc;        // R15: offset of the next program byte
    uint8_t pipe;       // the opcode fetched ahead
};

// The destination slot that selects register n, and the context flags its selection sets.
constexpr uint32_t DstSlot(uint32_t n) { return n == 15 ? kPendingR15 : n == 14 ? kPendingR14 : n; }
constexpr uint32_t DstFlags(uint32_t n) { return n >= 14 ? kChain | kPending : kChain; }
constexpr uint32_t SlotRegister(uint32_t slot) {
    return slot == kPendingR15 ? 15 : slot == kPendingR14 ? 14 : slot & 15;
}

// Plot state derived at the start of a run and by CMODE (line table). The
// colour's plane words live in the run's working state instead (FxRun::plane).
struct FxPlotState {
    const int32_t* lines;
    uint32_t screen;  // SCBR * 1024, an offset into the SuperFX RAM
};
extern FxPlotState gPlot;

FX_INLINE uint8_t FetchByte(FxRun& c) {
    const uint8_t b = c.cpb[c.pc];
    c.pc = static_cast<uint16_t>(c.pc + 1);
    // Running over the bank's end wraps to its start: that is a jump backwards,
    // so the budget is tested there too.
    if (c.pc == 0) c.ctx |= kTest;
    return b;
}
FX_INLINE void Fetch(FxRun& c) { c.pipe = FetchByte(c); }
FX_INLINE void Jump(FxRun& c, uint32_t target) {
    c.pc = static_cast<uint16_t>(target);
    c.ctx |= kTest;
}
FX_INLINE void RefreshRomBuffer(FxRun& c) {
    c.rombuf = SfxCROM + c.r[14];
    SfxStateBlock.RomBuffer = c.r[14];
}
// A write of register N by its opcode field: R15 jumps, R14 moves the ROM buffer.
template <uint32_t N>
FX_INLINE void WriteReg(FxRun& c, uint32_t v) {
    if constexpr (N == 15) {
        Jump(c, v);
    } else {
        c.r[N] = v;
        if constexpr (N == 14) RefreshRomBuffer(c);
    }
}
// Register N as an operand. R15 reads as the position of the running
// instruction, which pc holds until the body's first fetch: every body that
// can name R15 reads its operands before it fetches.
template <uint32_t N>
FX_INLINE uint32_t Reg(const FxRun& c) {
    if constexpr (N == 15)
        return c.pc;
    else
        return c.r[N];
}
// The selected source. Only FROM and WITH select one other than R0, and only
// as a prefix: the loop stores the position into the R15 slot when it passes
// on to the next byte of a step (and the run start loads it), so the slot is
// current wherever R15 can be the source.
FX_INLINE uint32_t Src(const FxRun& c) { return c.r[c.src]; }
FX_INLINE void SetDst(FxRun& c, uint32_t v) { c.r[c.dst] = v; }
// The result goes to the destination and sets S and Z.
FX_INLINE void Result(FxRun& c, uint32_t v) {
    c.r[c.dst] = v;
    c.sz = v;
}

}  // namespace fx

// Runs the SuperFX from the state block with the budget NumberOfOpcodes.
void MainLoop();
