// getset.h - the main processor's memory access paths: byte and word reads and
// writes, the program-counter rebase and the direct-pointer lookups of DMA and H-DMA.
// Each looks the address's 4 KB block up in the block maps of Memory (memmap.h) and
// either touches host memory through the block's entry or hands the access to the
// handler of the block's marker (register ports, save RAM, BW-RAM, coprocessors),
// charging the block's master-clock cost to the cycle counter.
//
// Inline, because the instruction loop calls them for every operand and stack access.
// Two forms of each operation:
//  - QrxGetByte, QrxGetWord, QrxSetByte, QrxSetWord, QrxSetPCBase: the record form.
//    The clock is CPU.LineClock; DMA, H-DMA, the CPU reset, saved-state loads, cheats
//    and the debugger call these.
//  - QrxGetByteVia(ctx, A) and its siblings: the interpreter's form. `ctx` keeps the
//    cycle counter (and the PC cursor and status word) in working copies of its own;
//    it is passed by value (a context holds references only) and must provide
//        int32_t& Clock();      the working cycle counter
//        void SaveClock();      store the working clock into CPU.LineClock
//        void LoadClock();      reload it from CPU.LineClock
//        void SaveAll();        store clock, PC cursor and Registers.P
//        void LoadAll();        reload all three
//        void RenewStop();      a port or a wake-up may have asked for boundary work
//    Read ports and the DSP-1 write port are wrapped in SaveClock/LoadClock, the
//    PPU, CPU and C4 write ports in SaveAll/LoadAll, because a port may advance the
//    clock (a DMA runs inside a $420B write). The status registers $4200-$421F are
//    the exception: their readers take the clock as an argument and change none of
//    the working values (ppu.h), so they are read without either. QrxWorkingAccess
//    below is such a context over the interpreter's working state (QrxWork).
//
// Called on the emulation thread, and by the cheat and saved-state code on the window
// thread while the emulation-loop mutex is held.
#pragma once

#include <climits>
#include <cstdint>
#include <type_traits>

#include "c4.h"
#include "cpu.h"
#include "dsp1.h"
#include "memmap.h"
#include "ppu.h"
#include "sa1.h"

// The master-clock cycle at which the main loop next leaves its fast path: the next
// scan-line event, or at once (INT32_MIN) while a run flag is set or the SA-1 runs.
// The loop renews it whenever a handler has called out (ports, wake-ups, events).
inline int32_t QrxNextStop() { return (CPU.RunFlags | SA1.Sa1Running) ? INT32_MIN : CPU.EventClock; }

// ---------------------------------------------------------------------------------
// Access contexts.
// ---------------------------------------------------------------------------------

// The record form: the clock lives in CPU.LineClock, nothing to store around a port.
struct QrxRecordAccess {
    int32_t& Clock() const { return CPU.LineClock; }
    void SaveClock() const {}
    void LoadClock() const {}
    void SaveAll() const {}
    void LoadAll() const {}
    void RenewStop() const {}
};

// Working state of an interpreter, held in locals while it runs.
struct QrxWork {
    int32_t clk;      // LineClock (main processor only)
    uint8_t* pc;      // program-counter cursor
    uint16_t p;       // status word (N, V, Z, C stale; live in the unpacked flags)
    uintptr_t pcEnd;  // PC base + $10000: a cursor at or past it has left its bank
    int32_t stop;     // main loop: the clock at which the next boundary work is due
};

// The interpreter's form over its working state: the clock, PC cursor, status word
// and the clock of its next boundary stop. Every return from a port renews the stop:
// a port may have raised an interrupt, started the SA-1 or run the line events. One
// reference, so that the paths take the context by value in a register.
struct QrxWorkingAccess {
    QrxWork& w;
    int32_t& Clock() const { return w.clk; }
    void SaveClock() const { CPU.LineClock = w.clk; }
    void LoadClock() const {
        w.clk = CPU.LineClock;
        RenewStop();
    }
    void RenewStop() const { w.stop = QrxNextStop(); }
    void SaveAll() const {
        CPU.LineClock = w.clk;
        CPU.PcCursor = w.pc;
        Registers.P = w.p;
    }
    void LoadAll() const {
        w.clk = CPU.LineClock;
        w.pc = CPU.PcCursor;
        w.p = Registers.P;
        RenewStop();
    }
};

// ---------------------------------------------------------------------------------
// Small pieces shared by the paths.
// ---------------------------------------------------------------------------------
namespace qrx_access {

inline uint32_t BlockOf(uint32_t address) { return (address >> kBlockShift) & (kBlockCount - 1); }
inline uint32_t NextAddress(uint32_t address) { return (address + 1) & 0xFFFFFF; }
inline uint8_t OpenBus(uint32_t address) { return static_cast<uint8_t>(address >> 8); }

// Hi-ROM save-RAM offset: bank low nibble picks an 8 KB page, $6000-$7FFF the byte.
inline uint32_t HiSramOffset(uint32_t address) { return ((address & 0xF0000) >> 3) + (address & 0x7FFF) - 0x6000; }
// Offset into the BW-RAM window ($6000-$7FFF), kept inside its 8 KB.
inline uint32_t BwRamOffset(uint32_t address) { return (address - 0x6000) & 0x1FFF; }

template <class T>
inline uintptr_t AddressOf(T v) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<uintptr_t>(v);
    } else {
        return static_cast<uintptr_t>(v);
    }
}

// A main-CPU write to a wake byte lets an SA-1 that waits in an idle loop run again.
// The loop's next stop is renewed: the SA-1 slice runs after this instruction.
template <class Ctx>
inline __attribute__((always_inline)) void WakeSa1If(Ctx ctx, const uint8_t* host) {
    const uintptr_t h = reinterpret_cast<uintptr_t>(host);
    if (h == AddressOf(SA1.WakeByte1) || h == AddressOf(SA1.WakeByte2)) [[unlikely]] {
        SA1.WaitPasses = 0;
        SA1.Sa1Running = QrxSA1MayRun();  // not while $2200 holds it
        ctx.RenewStop();
    }
}
inline void WakeSa1If(const uint8_t* host) {
    QrxRecordAccess ctx;
    WakeSa1If(ctx, host);
}

inline uint8_t& LoSram(uint32_t address) { return Memory.SaveRam[(address & 0xFFFF) & Memory.SaveRamMask]; }

template <class Ctx>
uint8_t GetByteMarker(Ctx ctx, QrxMapEntry marker, uint32_t address) {
    const uint16_t a16 = static_cast<uint16_t>(address);
    uint8_t v;
    switch (marker) {
    case BLOCK_PPU:
        if (!CPU.DmaActive) ctx.Clock() += 6;
        ctx.SaveClock();
        v = QrxGetPPU(a16);
        ctx.LoadClock();
        return v;
    case BLOCK_CPU:
        ctx.Clock() += 6;
        if (QrxIsSystemPort(a16)) return QrxReadSystemPort(a16, ctx.Clock());
        ctx.SaveClock();
        v = QrxGetCPU(a16);
        ctx.LoadClock();
        return v;
    case BLOCK_DSP:
        ctx.Clock() += 8;
        ctx.SaveClock();
        v = QrxGetDSP(a16);
        ctx.LoadClock();
        return v;
    case BLOCK_LSRAM: ctx.Clock() += 8; return LoSram(address);
    case BLOCK_HSRAM: ctx.Clock() += 8; return Memory.SaveRam[HiSramOffset(address) & Memory.SaveRamMask];
    case BLOCK_C4:
        ctx.Clock() += 8;
        ctx.SaveClock();
        v = QrxGetC4(a16);
        ctx.LoadClock();
        return v;
    case BLOCK_BWRAM: ctx.Clock() += 8; return Memory.BwRam[BwRamOffset(address)];
    default: ctx.Clock() += 8; return OpenBus(address);
    }
}

template <class Ctx>
uint16_t GetWordMarker(Ctx ctx, QrxMapEntry marker, uint32_t address) {
    const uint16_t a16 = static_cast<uint16_t>(address);
    const uint16_t b16 = static_cast<uint16_t>(a16 + 1);
    uint8_t lo, hi;
    switch (marker) {
    case BLOCK_PPU:
        if (!CPU.DmaActive) ctx.Clock() += 12;
        ctx.SaveClock();
        lo = QrxGetPPU(a16);
        hi = QrxGetPPU(b16);
        ctx.LoadClock();
        break;
    case BLOCK_CPU:
        ctx.Clock() += 12;
        if (QrxIsSystemPort(a16) && QrxIsSystemPort(b16)) {
            lo = QrxReadSystemPort(a16, ctx.Clock());
            hi = QrxReadSystemPort(b16, ctx.Clock());
            break;
        }
        ctx.SaveClock();
        lo = QrxGetCPU(a16);
        hi = QrxGetCPU(b16);
        ctx.LoadClock();
        break;
    case BLOCK_DSP:
        ctx.Clock() += 16;
        ctx.SaveClock();
        lo = QrxGetDSP(a16);
        hi = QrxGetDSP(b16);
        ctx.LoadClock();
        break;
    case BLOCK_C4:
        ctx.Clock() += 12;
        ctx.SaveClock();
        lo = QrxGetC4(a16);
        hi = QrxGetC4(b16);
        ctx.LoadClock();
        break;
    case BLOCK_LSRAM: {
        ctx.Clock() += 16;
        const uint32_t o = (address & 0xFFFF) & Memory.SaveRamMask;
        lo = Memory.SaveRam[o];
        hi = Memory.SaveRam[(o + 1) & Memory.SaveRamMask];
        break;
    }
    case BLOCK_HSRAM: {
        ctx.Clock() += 16;
        const uint32_t h = HiSramOffset(address);
        lo = Memory.SaveRam[h & Memory.SaveRamMask];
        hi = Memory.SaveRam[(h + 1) & Memory.SaveRamMask];
        break;
    }
    case BLOCK_BWRAM: {
        ctx.Clock() += 16;
        const uint8_t* p = Memory.BwRam + BwRamOffset(address);
        lo = p[0];
        hi = p[1];
        break;
    }
    default:
        ctx.Clock() += 16;
        lo = hi = OpenBus(address);
        break;
    }
    return static_cast<uint16_t>(lo | (hi << 8));
}

template <class Ctx>
void SetByteMarker(Ctx ctx, QrxMapEntry marker, uint8_t byte, uint32_t address) {
    const uint16_t a16 = static_cast<uint16_t>(address);
    switch (marker) {
    case BLOCK_PPU:
        if (!CPU.DmaActive) ctx.Clock() += 6;
        ctx.SaveAll();
        QrxSetPPU(byte, a16);
        ctx.LoadAll();
        return;
    case BLOCK_CPU:
        ctx.Clock() += 6;
        ctx.SaveAll();
        QrxSetCPU(byte, a16);
        ctx.LoadAll();
        return;
    case BLOCK_DSP:
        ctx.Clock() += 8;
        ctx.SaveClock();
        QrxSetDSP(byte, a16);
        ctx.LoadClock();
        return;
    case BLOCK_LSRAM:
        ctx.Clock() += 8;
        if (Memory.SaveRamMask) {
            LoSram(address) = byte;
            CPU.SaveRamDirty = 1;
        }
        return;
    case BLOCK_HSRAM:
        ctx.Clock() += 8;
        if (Memory.SaveRamMask) {
            Memory.SaveRam[HiSramOffset(address) & Memory.SaveRamMask] = byte;
            CPU.SaveRamDirty = 1;
        }
        return;
    case BLOCK_C4:
        ctx.Clock() += 6;
        ctx.SaveAll();
        QrxSetC4(byte, a16);
        ctx.LoadAll();
        return;
    case BLOCK_BWRAM:
        ctx.Clock() += 8;
        Memory.BwRam[BwRamOffset(address)] = byte;
        CPU.SaveRamDirty = 1;
        return;
    default: ctx.Clock() += 8; return;
    }
}

template <class Ctx>
void SetWordMarker(Ctx ctx, QrxMapEntry marker, uint16_t word, uint32_t address) {
    const uint16_t a16 = static_cast<uint16_t>(address);
    const uint16_t b16 = static_cast<uint16_t>(a16 + 1);
    const uint8_t lo = static_cast<uint8_t>(word);
    const uint8_t hi = static_cast<uint8_t>(word >> 8);
    switch (marker) {
    case BLOCK_PPU:
        if (!CPU.DmaActive) ctx.Clock() += 12;
        ctx.SaveAll();
        QrxSetPPU(lo, a16);
        QrxSetPPU(hi, b16);
        ctx.LoadAll();
        return;
    case BLOCK_CPU:
        ctx.Clock() += 12;
        ctx.SaveAll();
        QrxSetCPU(lo, a16);
        QrxSetCPU(hi, b16);
        ctx.LoadAll();
        return;
    case BLOCK_DSP:
        ctx.Clock() += 16;
        ctx.SaveClock();
        QrxSetDSP(lo, a16);
        QrxSetDSP(hi, b16);
        ctx.LoadClock();
        return;
    case BLOCK_C4:
        ctx.Clock() += 12;
        ctx.SaveAll();
        QrxSetC4(lo, a16);
        QrxSetC4(hi, b16);
        ctx.LoadAll();
        return;
    case BLOCK_LSRAM:
        ctx.Clock() += 16;
        if (Memory.SaveRamMask) {
            const uint32_t o = (address & 0xFFFF) & Memory.SaveRamMask;
            Memory.SaveRam[o] = lo;
            Memory.SaveRam[(o + 1) & Memory.SaveRamMask] = hi;
            CPU.SaveRamDirty = 1;
        }
        return;
    case BLOCK_HSRAM:
        ctx.Clock() += 16;
        if (Memory.SaveRamMask) {
            const uint32_t h = HiSramOffset(address);
            Memory.SaveRam[h & Memory.SaveRamMask] = lo;
            Memory.SaveRam[(h + 1) & Memory.SaveRamMask] = hi;
            CPU.SaveRamDirty = 1;
        }
        return;
    case BLOCK_BWRAM: {
        ctx.Clock() += 16;
        uint8_t* p = Memory.BwRam + BwRamOffset(address);
        p[0] = lo;
        p[1] = hi;
        CPU.SaveRamDirty = 1;
        return;
    }
    default: ctx.Clock() += 16; return;
    }
}

// Base of a block for code and DMA: host entry, or the buffer that backs a marker.
inline QrxMapEntry MarkerBase(QrxMapEntry marker) {
    switch (marker) {
    case BLOCK_PPU:
    case BLOCK_CPU:
    case BLOCK_DSP: return reinterpret_cast<uintptr_t>(Memory.RegisterMemory);
    case BLOCK_LSRAM: return reinterpret_cast<uintptr_t>(Memory.SaveRam);
    case BLOCK_HSRAM: return reinterpret_cast<uintptr_t>(Memory.SaveRam) - 0x6000;
    case BLOCK_C4: return reinterpret_cast<uintptr_t>(Memory.C4Area) - 0x6000;
    case BLOCK_BWRAM: return reinterpret_cast<uintptr_t>(Memory.BwRam) - 0x6000;
    default: return 0;
    }
}

}  // namespace qrx_access

// ---------------------------------------------------------------------------------
// The interpreter's form (working copies in ctx).
// ---------------------------------------------------------------------------------
// Each is a fast path for a host block, forced inline into the interpreter's
// handlers; a marker block or a word that straddles an 8 KB boundary takes an
// out-of-line path, so that every handler stays small. Under the address sanitizer
// the compiler chooses (same behaviour): forced inlining of the instrumented paths
// into every handler would cost the sanitizer build many minutes of compiling.
#if defined(__SANITIZE_ADDRESS__)
#define QRX_ACCESS_INLINE inline
#else
#define QRX_ACCESS_INLINE inline __attribute__((always_inline))
#endif
namespace qrx_access {
template <class Ctx>
__attribute__((noinline)) uint16_t GetWordSlow(Ctx ctx, uint32_t address);
template <class Ctx>
__attribute__((noinline)) void SetWordSlow(Ctx ctx, uint16_t word, uint32_t address);
template <class Ctx>
__attribute__((noinline)) uint8_t GetByteSlow(Ctx ctx, QrxMapEntry marker, uint32_t address) {
    return GetByteMarker(ctx, marker, address);
}
template <class Ctx>
__attribute__((noinline)) void SetByteSlow(Ctx ctx, QrxMapEntry marker, uint8_t byte, uint32_t address) {
    SetByteMarker(ctx, marker, byte, address);
}
inline bool StraddlesBlocks(uint32_t address) { return (address & 0x1FFF) == 0x1FFF; }
}  // namespace qrx_access

template <class Ctx>
QRX_ACCESS_INLINE uint8_t QrxGetByteVia(Ctx ctx, uint32_t address) {
    const uint32_t block = qrx_access::BlockOf(address);
    const QrxMapEntry e = Memory.BlockReadMap[block];
    if (!QrxIsMarker(e)) [[likely]] {
        ctx.Clock() += Memory.BlockCycles[block];
        if (Memory.BlockRamFlags[block]) CPU.IdleLoopMark = CPU.InstrStart;
        return *QrxMapPointer(e, address);
    }
    return qrx_access::GetByteSlow(ctx, e, address);
}

template <class Ctx>
QRX_ACCESS_INLINE uint16_t QrxGetWordVia(Ctx ctx, uint32_t address) {
    const uint32_t block = qrx_access::BlockOf(address);
    const QrxMapEntry e = Memory.BlockReadMap[block];
    if (!QrxIsMarker(e) && !qrx_access::StraddlesBlocks(address)) [[likely]] {
        ctx.Clock() += Memory.BlockCycles[block] << 1;
        if (Memory.BlockRamFlags[block]) CPU.IdleLoopMark = CPU.InstrStart;
        const uint8_t* p = QrxMapPointer(e, address);
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    return qrx_access::GetWordSlow(ctx, address);
}

template <class Ctx>
QRX_ACCESS_INLINE void QrxSetByteVia(Ctx ctx, uint8_t byte, uint32_t address) {
    CPU.IdleLoopMark = nullptr;
    const uint32_t block = qrx_access::BlockOf(address);
    const QrxMapEntry e = Memory.BlockWriteMap[block];
    if (!QrxIsMarker(e)) [[likely]] {
        ctx.Clock() += Memory.BlockCycles[block];
        uint8_t* p = QrxMapPointer(e, address);
        qrx_access::WakeSa1If(ctx, p);
        *p = byte;
        return;
    }
    qrx_access::SetByteSlow(ctx, e, byte, address);
}

template <class Ctx>
QRX_ACCESS_INLINE void QrxSetWordVia(Ctx ctx, uint16_t word, uint32_t address) {
    CPU.IdleLoopMark = nullptr;
    const uint32_t block = qrx_access::BlockOf(address);
    const QrxMapEntry e = Memory.BlockWriteMap[block];
    if (!QrxIsMarker(e) && !qrx_access::StraddlesBlocks(address)) [[likely]] {
        ctx.Clock() += Memory.BlockCycles[block] << 1;
        uint8_t* p = QrxMapPointer(e, address);
        qrx_access::WakeSa1If(ctx, p);
        p[0] = static_cast<uint8_t>(word);
        p[1] = static_cast<uint8_t>(word >> 8);
        return;
    }
    qrx_access::SetWordSlow(ctx, word, address);
}

namespace qrx_access {
// A word over an 8 KB boundary is two byte accesses; otherwise a marker's word.
template <class Ctx>
uint16_t GetWordSlow(Ctx ctx, uint32_t address) {
    if (StraddlesBlocks(address)) {
        const uint8_t lo = QrxGetByteVia(ctx, address);
        const uint8_t hi = QrxGetByteVia(ctx, NextAddress(address));
        return static_cast<uint16_t>(lo | (hi << 8));
    }
    return GetWordMarker(ctx, Memory.BlockReadMap[BlockOf(address)], address);
}
template <class Ctx>
void SetWordSlow(Ctx ctx, uint16_t word, uint32_t address) {
    if (StraddlesBlocks(address)) {
        QrxSetByteVia(ctx, static_cast<uint8_t>(word), address);
        QrxSetByteVia(ctx, static_cast<uint8_t>(word >> 8), NextAddress(address));
        return;
    }
    SetWordMarker(ctx, Memory.BlockWriteMap[BlockOf(address)], word, address);
}
}  // namespace qrx_access

// ---------------------------------------------------------------------------------
// The record form.
// ---------------------------------------------------------------------------------
inline uint8_t QrxGetByte(uint32_t address) {
    QrxRecordAccess ctx;
    return QrxGetByteVia(ctx, address);
}
inline uint16_t QrxGetWord(uint32_t address) {
    QrxRecordAccess ctx;
    return QrxGetWordVia(ctx, address);
}
inline void QrxSetByte(uint8_t byte, uint32_t address) {
    QrxRecordAccess ctx;
    QrxSetByteVia(ctx, byte, address);
}
inline void QrxSetWord(uint16_t word, uint32_t address) {
    QrxRecordAccess ctx;
    QrxSetWordVia(ctx, word, address);
}

// Program-counter rebase: CPU.PcMapBase = the block's base, CPU.PcCursor = base +
// (A & 0xFFFF), and the fetch costs of the block. Code in a marker block runs from
// the buffer that backs it (register memory, save RAM, the C4 area, BW-RAM); every
// base lies inside an allocation and the cursor has kPcGuardBytes of zeros behind
// the end of each region.
inline void QrxSetPCBase(uint32_t address) {
    const uint32_t block = qrx_access::BlockOf(address);
    const QrxMapEntry e = Memory.BlockReadMap[block];
    QrxMapEntry base;
    int32_t cost;
    if (!QrxIsMarker(e)) [[likely]] {
        base = e;
        cost = Memory.BlockCycles[block];
    } else {
        base = qrx_access::MarkerBase(e);
        if (base == 0) base = reinterpret_cast<uintptr_t>(Memory.SaveRam);  // open bus
        cost = (e == BLOCK_PPU || e == BLOCK_CPU) ? 6 : 8;
    }
    CPU.PcMapBase = reinterpret_cast<uint8_t*>(base);
    CPU.PcCursor = QrxMapPointer(base, address);
    CPU.FetchCost = cost;
    CPU.WordFetchCost = cost << 1;
}

// DMA base of the read-map block that holds `address`: base + (A & 0xFFFF) is the
// host byte. 0 for open-bus blocks (then DMA reads from RomImage). Form the pointer
// with QrxMapPointer(base, offset). No cycles, no port call, no idle-loop mark.
inline QrxMapEntry GetBasePointer(uint32_t address) {
    const QrxMapEntry e = Memory.BlockReadMap[qrx_access::BlockOf(address)];
    return QrxIsMarker(e) ? qrx_access::MarkerBase(e) : e;
}

// H-DMA data pointer: the host byte of `address`, or null for open-bus blocks.
inline uint8_t* QrxGetMemPointer(uint32_t address) {
    const QrxMapEntry base = GetBasePointer(address);
    return base == 0 ? nullptr : QrxMapPointer(base, address);
}
