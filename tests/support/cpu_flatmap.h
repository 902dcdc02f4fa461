// Test fixture shared by the main-processor suites: the whole 24-bit address space
// as one flat 16 MB RAM buffer (every 4 KB block of the read and write maps points
// into it, 8 cycles a byte), with zeroed room behind it for program-counter fetches
// that run past $FF:FFFF. Also sets and reads the processor state the way a saved
// state load does (registers, unpacked flags, opcode table, program-counter base).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "apu.h"
#include "cpu.h"
#include "getset.h"
#include "memmap.h"
#include "quorix.h"
#include "sa1.h"

namespace cputest {

constexpr uint32_t kFlatSize = 0x1000000;

struct FlatMemory {
    std::vector<uint8_t> storage;
    uint8_t* base = nullptr;

    // Points both block maps of Memory at the flat buffer.
    void Install() {
        if (storage.empty()) storage.assign(kFlatSize + 2 * kPcGuardBytes, 0);
        base = storage.data() + kPcGuardBytes;
        for (uint32_t block = 0; block < kBlockCount; ++block) {
            const uint32_t bankStart = (block << kBlockShift) & 0xFF0000;
            const QrxMapEntry e = QrxMapEntryFor(base + bankStart, 0);
            Memory.BlockReadMap[block] = e;
            Memory.BlockWriteMap[block] = e;
            Memory.BlockCycles[block] = 8;
            Memory.BlockRamFlags[block] = 0;
            Memory.BlockRomFlags[block] = 0;
        }
    }
    uint8_t& operator[](uint32_t address) { return base[address & 0xFFFFFF]; }
    void Put(uint32_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) (*this)[address++] = b;
    }
    uint16_t Word(uint32_t address) { return static_cast<uint16_t>((*this)[address] | ((*this)[address + 1] << 8)); }
};

// The one flat memory of a test program, installed over the console's own
// buffers (register memory, video RAM, save RAM) on first use.
inline FlatMemory& InstalledFlatMemory() {
    static FlatMemory* mem = [] {
        if (!Memory.WorkRam) {
            EXPECT_TRUE(Memory.Init());
        }
        auto* m = new FlatMemory;
        m->Install();
        return m;
    }();
    return *mem;
}

// The processor state that the vectors and the tests set and compare.
struct CpuState {
    uint16_t pc = 0, s = 0x1FF, a = 0, x = 0, y = 0, d = 0;
    uint8_t p = 0x34, db = 0, pb = 0, e = 1;
};

// Loads a state into the records as a saved-state load derives it.
inline void LoadState(const CpuState& st) {
    Registers.PB = st.pb;
    Registers.DB = st.db;
    Registers.P = static_cast<uint16_t>(st.p | (st.e ? P_EMULATION : 0));
    Registers.A = st.a;
    Registers.D = st.d;
    Registers.S = st.s;
    Registers.X = st.x;
    Registers.Y = st.y;
    Registers.PC = st.pc;
    ICPU.ProgramBankBits = static_cast<uint32_t>(st.pb) << 16;
    ICPU.DataBankBits = static_cast<uint32_t>(st.db) << 16;
    QrxUnpackStatus();
    QrxSelectOpcodeTable();
    QrxSetPCBase(ICPU.ProgramBankBits | st.pc);
}

// Reads the records back into a state (packs the live flags first).
inline CpuState SaveState() {
    QrxPackStatus();
    CpuState st;
    st.pc = static_cast<uint16_t>(CPU.PcCursor - CPU.PcMapBase);
    st.s = Registers.S;
    st.a = Registers.A;
    st.x = Registers.X;
    st.y = Registers.Y;
    st.d = Registers.D;
    st.p = static_cast<uint8_t>(Registers.P);
    st.e = (Registers.P & P_EMULATION) ? 1 : 0;
    st.db = Registers.DB;
    st.pb = Registers.PB;
    return st;
}

// A quiet console around the processor: no sound CPU, no SA-1, no interrupts
// pending, no scan-line event within reach.
inline void QuietConsole() {
    std::memset(&CPU, 0, sizeof CPU);
    Settings.IgnoreIrq = 0;
    Settings.IdleSkipActive = 0;
    Settings.HasSa1 = 0;
    Settings.HasSuperFx = 0;
    Settings.SoundPortReplyMode = 0;
    if (Settings.LineCycles == 0) {
        Settings.LineCycles = QRX_NOMINAL_LINE_CYCLES;
        Settings.HBlankStartCycle = QrxHBlankStartFor(QRX_NOMINAL_LINE_CYCLES);
    }
    CPU.EventClock = INT32_MAX;
    CPU.FetchCost = 8;
    CPU.WordFetchCost = 16;
    ICPU.MainCpuRunning = 1;
    IAPU.Running = 0;
    SA1.Sa1Running = 0;
}

}  // namespace cputest
