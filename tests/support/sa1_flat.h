// Test helpers for the SA-1's processor core: its state set and read the way a
// saved-state load derives it, over SA-1 maps that copy the main processor's flat
// maps (cpu_flatmap.h).
#pragma once

#include <cstring>

#if __has_include("cpu_flatmap.h")
#include "cpu_flatmap.h"
#else
#include "../cpu_flatmap.h"
#endif
#include "engines/sa1ops.h"

namespace sa1test {

using cputest::CpuState;

// The SA-1's maps: copies of the flat main maps, made once.
inline void FlatSa1Maps() {
    if (std::memcmp(SA1.ReadMap, Memory.BlockReadMap, sizeof SA1.ReadMap) == 0) return;
    std::memcpy(SA1.ReadMap, Memory.BlockReadMap, sizeof SA1.ReadMap);
    std::memcpy(SA1.WriteMap, Memory.BlockWriteMap, sizeof SA1.WriteMap);
}

// An SA-1 with no interrupt request or source, not waiting, no wait address.
inline void QuietSa1() {
    SA1.FlagWord = 0;
    SA1.IrqKinds = 0;
    SA1.WaiWaiting = 0;
    SA1.Halted = 0;
    SA1.KnownIdleLoop = SA1.WakeByte1 = SA1.WakeByte2 = nullptr;
    SA1.WaitPasses = 0;
}

// A state into the SA-1's records as its saved-state fix-up derives them, the SA-1
// running. With `flatMaps` the SA-1's maps are first made copies of the main maps.
inline void LoadSa1(const CpuState& st, bool flatMaps) {
    if (flatMaps) FlatSa1Maps();
    SA1Registers.PB = st.pb;
    SA1Registers.DB = st.db;
    SA1Registers.P = static_cast<uint16_t>(st.p | (st.e ? P_EMULATION : 0));
    SA1Registers.A = st.a;
    SA1Registers.D = st.d;
    SA1Registers.S = st.s;
    SA1Registers.X = st.x;
    SA1Registers.Y = st.y;
    SA1Registers.PC = st.pc;
    SA1.ProgramBankBits = static_cast<uint32_t>(st.pb) << 16;
    SA1.DataBankBits = static_cast<uint32_t>(st.db) << 16;
    qrx_cpu::Sa1Core::Unpack(SA1Registers.P);
    SA1.DispatchTable = QrxSA1OpcodeTableFor(SA1Registers.P);
    SA1.Sa1Running = 1;
    QrxSA1CoreSetPCBase(SA1.ProgramBankBits | st.pc);
}

// The SA-1's state back from its records (P packed from the unpacked flags).
inline CpuState SaveSa1() {
    CpuState st;
    const uint16_t p = qrx_cpu::Sa1Core::Packed(SA1Registers.P);
    st.pc = static_cast<uint16_t>(SA1.PcCursor - SA1.PcBase);
    st.s = SA1Registers.S;
    st.a = SA1Registers.A;
    st.x = SA1Registers.X;
    st.y = SA1Registers.Y;
    st.d = SA1Registers.D;
    st.p = static_cast<uint8_t>(p);
    st.e = (p & P_EMULATION) ? 1 : 0;
    st.db = SA1Registers.DB;
    st.pb = SA1Registers.PB;
    return st;
}

}  // namespace sa1test
