// The SA-1's processor core: its run slice, interrupt entries, wait-address halt,
// the forms of WAI, STP, BRK and COP, and its memory routines, on a flat 16 MB RAM
// (the SA-1's maps copy the main processor's flat maps, with single blocks changed
// where a case needs a marker).
//
// Expected values come from the slice's rules: a slice takes a pending IRQ when I is
// clear (dropping a request whose sources are gone) and then runs at most three
// instructions; an interrupt entry pushes PB (native mode only), the return address
// and P, sets I, clears D and jumps to the $2207 vector; the second arrival at the
// wait address after a wake-up halts the SA-1.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engines/sa1ops.h"
#include "getset.h"
#include "sa1_flat.h"

namespace {

using cputest::CpuState;
using cputest::FlatMemory;

constexpr uint8_t fM = 0x20, fX = 0x10, fD = 0x08, fI = 0x04, fC = 0x01;
constexpr uint16_t kIrqHandler = 0x9000;
constexpr uint32_t kWatched = 0x7E0100;  // a main-processor work-RAM byte the SA-1 watches

FlatMemory& Mem() { return cputest::InstalledFlatMemory(); }

CpuState Native(uint8_t p, uint16_t pc = 0x8000, uint8_t pb = 0) {
    CpuState st;
    st.p = p;
    st.e = 0;
    st.pc = pc;
    st.pb = pb;
    st.s = 0x01FF;
    return st;
}
CpuState Emulation(uint8_t p) {
    CpuState st = Native(p);
    st.e = 1;
    return st;
}

// A fresh SA-1 on flat memory, running, its IRQ vector at kIrqHandler, no pending
// request, no wait address; the main processor's settings at their quiet values.
void Start() {
    FlatMemory& mem = Mem();
    std::fill(mem.storage.begin(), mem.storage.end(), 0);
    mem.Install();
    cputest::QuietConsole();
    std::memcpy(SA1.ReadMap, Memory.BlockReadMap, sizeof SA1.ReadMap);
    std::memcpy(SA1.WriteMap, Memory.BlockWriteMap, sizeof SA1.WriteMap);
    // The SA-1's register ports at $00:2000-$2FFF.
    SA1.ReadMap[0x002] = SA1.WriteMap[0x002] = BLOCK_PPU;
    std::memset(Memory.RegisterMemory + 0x2200, 0, 0x200);
    Memory.RegisterMemory[SA1_IRQ_VECTOR] = kIrqHandler & 0xFF;
    Memory.RegisterMemory[SA1_IRQ_VECTOR + 1] = kIrqHandler >> 8;
    sa1test::QuietSa1();
}

void RaiseIrq() {
    SA1.FlagWord |= SA1_FLAG_IRQ_PENDING;
    SA1.IrqKinds = SA1_IRQ_FROM_CPU;
}
void Slices(int n) {
    for (int k = 0; k < n; ++k) QrxSA1MainLoop();
}
bool Pending() { return (SA1.FlagWord & SA1_FLAG_IRQ_PENDING) != 0; }
uint8_t* HostOf(uint32_t address) { return &Mem()[address]; }

// ---------------------------------------------------------------------------------
// The slice, interrupts, wait-address halt, WAI, STP, BRK, COP.
// ---------------------------------------------------------------------------------
struct SliceCase {
    const char* name;
    std::function<CpuState(FlatMemory&)> arrange;  // program, handler and start state
    std::function<void()> run;
    std::function<void(const CpuState&, FlatMemory&)> verify;
};

const SliceCase kSliceCases[] = {
    {"A pending IRQ with I set is not taken and the slice runs three instructions",
     [](FlatMemory& m) {
         m.Put(0x8000, {0xEA, 0xEA, 0xEA, 0xEA});
         RaiseIrq();
         return Native(fM | fX | fI);
     },
     [] { Slices(1); },
     [](const CpuState& st, FlatMemory&) {
         EXPECT_EQ(st.pc, 0x8003);
         EXPECT_EQ(st.s, 0x01FF);
         EXPECT_TRUE(Pending());
         EXPECT_EQ(SA1.IrqKinds, SA1_IRQ_FROM_CPU);
     }},
    {"The first slice that finds I clear takes the IRQ; the entry uses no budget",
     [](FlatMemory& m) {
         m.Put(0x8000, {0xEA});
         m.Put(kIrqHandler, {0xEA, 0xEA, 0xEA, 0xEA});
         RaiseIrq();
         return Native(fM | fX | fD | fC, 0x8000, 0x12);
     },
     [] { Slices(1); },
     [](const CpuState& st, FlatMemory& m) {
         EXPECT_EQ(st.pb, 0x00);
         EXPECT_EQ(st.pc, kIrqHandler + 3);
         EXPECT_EQ(m[0x01FF], 0x12);               // PB
         EXPECT_EQ(m.Word(0x01FD), 0x8000);        // return address
         EXPECT_EQ(m[0x01FC], fM | fX | fD | fC);  // P with the unpacked carry folded in
         EXPECT_EQ(st.s, 0x01FB);
         EXPECT_EQ(st.p & (fI | fD), fI);
         // The entry acknowledges nothing: the SA-1 program does, through $220B.
         EXPECT_TRUE(Pending());
     }},
    {"A pending request whose sources are gone is dropped without an entry",
     [](FlatMemory& m) {
         m.Put(0x8000, {0xEA, 0xEA, 0xEA});
         SA1.FlagWord |= SA1_FLAG_IRQ_PENDING;
         return Native(fM | fX);
     },
     [] { Slices(1); },
     [](const CpuState& st, FlatMemory&) {
         EXPECT_FALSE(Pending());
         EXPECT_EQ(st.pc, 0x8003);
         EXPECT_EQ(st.s, 0x01FF);
     }},
    {"WAI with I set stays on WAI with the request and the waiting flag kept",
     [](FlatMemory& m) {
         m.Put(0x8000, {0xCB, 0xEA});
         RaiseIrq();
         return Native(fM | fX | fI);
     },
     [] { Slices(2); },
     [](const CpuState& st, FlatMemory&) {
         EXPECT_EQ(st.pc, 0x8000);
         EXPECT_EQ(SA1.WaiWaiting, 1);
         EXPECT_TRUE(Pending());
     }},
    {"WAI ended by an IRQ returns from the handler to the instruction after it",
     [](FlatMemory& m) {
         m.Put(0x8000, {0xCB, 0xE8, 0xE8, 0xEA});
         // LDA #$80; STA $220B (acknowledge); RTI
         m.Put(kIrqHandler, {0xA9, 0x80, 0x8D, 0x0B, 0x22, 0x40});
         return Native(fM | fX);
     },
     [] {
         Slices(1);  // WAI three times
         RaiseIrq();
         Slices(2);  // entry, LDA, STA, RTI; then INX, INX, NOP
     },
     [](const CpuState& st, FlatMemory&) {
         EXPECT_EQ(SA1.WaiWaiting, 0);
         EXPECT_FALSE(Pending());
         EXPECT_EQ(SA1.IrqKinds, 0);
         EXPECT_EQ(st.x, 2);
         EXPECT_EQ(st.pc, 0x8004);
         EXPECT_EQ(st.s, 0x01FF);
     }},
    {"An IRQ in emulation mode pushes no PB and still uses the $2207 vector",
     [](FlatMemory& m) {
         m.Put(0x8000, {0xEA});
         m.Put(kIrqHandler, {0xEA, 0xEA, 0xEA});
         m.Put(0xFFFE, {0x00, 0xA0});  // the emulation-mode vector the SA-1 does not use
         RaiseIrq();
         return Emulation(fM | fX);
     },
     [] { Slices(1); },
     [](const CpuState& st, FlatMemory& m) {
         EXPECT_EQ(st.pc, kIrqHandler + 3);
         EXPECT_EQ(m.Word(0x01FE), 0x8000);
         EXPECT_EQ(m[0x01FD], fM | fX);
         EXPECT_EQ(st.s, 0x01FC);
     }},
    {"CLI with a source active enters at once without the pending bit, also under -noirq",
     [](FlatMemory& m) {
         m.Put(0x8000, {0x58, 0xEA});
         SA1.IrqKinds = SA1_IRQ_TIMER;
         Settings.IgnoreIrq = 1;
         return Native(fM | fX | fI);
     },
     [] {
         QrxSA1StepOneInstruction();
         Settings.IgnoreIrq = 0;
     },
     [](const CpuState& st, FlatMemory& m) {
         EXPECT_EQ(st.pc, kIrqHandler);
         EXPECT_EQ(m.Word(0x01FD), 0x8001);
         EXPECT_EQ(st.p & fI, fI);
     }},
    {"REP #$04 with a source active enters within the same instruction",
     [](FlatMemory& m) {
         m.Put(0x8000, {0xC2, 0x04});
         SA1.IrqKinds = SA1_IRQ_DMA;
         return Native(fM | fX | fI);
     },
     [] { QrxSA1StepOneInstruction(); },
     [](const CpuState& st, FlatMemory& m) {
         EXPECT_EQ(st.pc, kIrqHandler);
         EXPECT_EQ(m.Word(0x01FD), 0x8002);
         EXPECT_EQ(m[0x01FC] & fI, 0);  // pushed with I clear, as REP left it
     }},
    {"BRK in emulation mode takes its vector from the SA-1's view of $00FFFE",
     [](FlatMemory& m) {
         m.Put(0x8000, {0x00, 0x55});
         m.Put(0xFFFE, {0x00, 0xA0});
         CPU.BrkExecuted = 0;
         return Emulation(fM | fX | fD);
     },
     [] { QrxSA1StepOneInstruction(); },
     [](const CpuState& st, FlatMemory& m) {
         EXPECT_EQ(st.pc, 0xA000);
         EXPECT_EQ(m.Word(0x01FE), 0x8002);  // past the signature byte
         EXPECT_EQ(st.p & (fI | fD), fI);
         EXPECT_EQ(CPU.BrkExecuted, 0);  // the main processor's mark is not the SA-1's
     }},
    {"COP in native mode takes its vector from $00FFE4 and pushes PB",
     [](FlatMemory& m) {
         m.Put(0x128000, {0x02, 0x55});
         m.Put(0xFFE4, {0x00, 0xB0});
         return Native(fM | fX, 0x8000, 0x12);
     },
     [] { QrxSA1StepOneInstruction(); },
     [](const CpuState& st, FlatMemory& m) {
         EXPECT_EQ(st.pb, 0x00);
         EXPECT_EQ(st.pc, 0xB000);
         EXPECT_EQ(m[0x01FF], 0x12);
         EXPECT_EQ(m.Word(0x01FD), 0x8002);
     }},
    {"STP parks the SA-1 on its opcode and marks it; the main processor runs on",
     [](FlatMemory& m) {
         m.Put(0x8000, {0xDB, 0xE8});
         return Native(fM | fX);
     },
     [] { Slices(2); },
     [](const CpuState& st, FlatMemory&) {
         EXPECT_EQ(st.pc, 0x8000);
         EXPECT_EQ(st.x, 0);
         EXPECT_NE(SA1.FlagWord & SA1_FLAG_STOPPED, 0u);
         EXPECT_EQ(SA1.Sa1Running, 1);
         EXPECT_EQ(CPU.RunFlags & RF_HALT, 0u);
     }},
    {"A taken BEQ halts on the second arrival at the wait address; a watched byte wakes it",
     [](FlatMemory& m) {
         m.Put(0x8000, {0xA9, 0x00, 0xF0, 0xFE});  // LDA #0; BEQ to itself
         SA1.KnownIdleLoop = HostOf(0x8002);
         SA1.WakeByte2 = HostOf(kWatched);
         return Native(fM | fX);
     },
     [] {
         Slices(1);  // LDA, BEQ (counts), BEQ (halts): the slice ends
         EXPECT_EQ(SA1.Sa1Running, 0);
         Slices(1);  // not running: nothing happens
         QrxSetByte(0x01, kWatched);
         EXPECT_EQ(SA1.WaitPasses, 0);
         EXPECT_EQ(SA1.Sa1Running, 1);
         Slices(1);  // BEQ (counts), BEQ (halts)
     },
     [](const CpuState& st, FlatMemory&) {
         EXPECT_EQ(SA1.Sa1Running, 0);
         EXPECT_EQ(SA1.WaitPasses, 1);
         EXPECT_EQ(st.pc, 0x8002);
     }},
    {"A JMP absolute to the wait address halts as a taken branch does",
     [](FlatMemory& m) {
         m.Put(0x8000, {0x4C, 0x00, 0x80});
         SA1.KnownIdleLoop = HostOf(0x8000);
         return Native(fM | fX);
     },
     [] { Slices(1); },
     [](const CpuState&, FlatMemory&) {
         EXPECT_EQ(SA1.Sa1Running, 0);
         EXPECT_EQ(SA1.WaitPasses, 1);
     }},
    {"BCC, BRL and JML to the wait address never halt",
     [](FlatMemory& m) {
         // $8000 BCC +0; $8002 BRL -5 (to $8000); never past. $8005 JML $00:8000.
         m.Put(0x8000, {0x90, 0x00, 0x82, 0xFB, 0xFF});
         SA1.KnownIdleLoop = HostOf(0x8000);
         m.Put(0x9000, {0x5C, 0x00, 0x80, 0x00});
         return Native(fM | fX, 0x9000);
     },
     [] { Slices(4); },
     [](const CpuState&, FlatMemory&) {
         EXPECT_EQ(SA1.Sa1Running, 1);
         EXPECT_EQ(SA1.WaitPasses, 0);
     }},
    {"INC and DEC leave the wait address and its counter alone",
     [](FlatMemory& m) {
         m.Put(0x8000, {0x1A, 0x3A, 0xE8});
         SA1.KnownIdleLoop = HostOf(0x9000);
         SA1.WaitPasses = 1;
         return Native(fM | fX);
     },
     [] { Slices(1); },
     [](const CpuState& st, FlatMemory&) {
         EXPECT_EQ(SA1.KnownIdleLoop, HostOf(0x9000));
         EXPECT_EQ(SA1.WaitPasses, 1);
         EXPECT_EQ(st.x, 1);
     }},
    {"An SA-1 instruction counts no cycles, and the speed-hack setting changes nothing",
     [](FlatMemory& m) {
         m.Put(0x8000, {0xCB});
         Settings.IdleSkipActive = 1;
         CPU.LineClock = 100;
         CPU.EventClock = 1000;
         return Native(fM | fX);
     },
     [] {
         Slices(1);
         Settings.IdleSkipActive = 0;
     },
     [](const CpuState& st, FlatMemory&) {
         EXPECT_EQ(CPU.LineClock, 100);
         EXPECT_EQ(st.pc, 0x8000);
     }},
};

void PrintTo(const SliceCase& c, std::ostream* os) { *os << c.name; }

class Slice : public ::testing::TestWithParam<SliceCase> {};

TEST_P(Slice, BehavesAsSpecified) {
    const SliceCase& c = GetParam();
    Start();
    const CpuState st = c.arrange(Mem());
    sa1test::LoadSa1(st, false);
    c.run();
    c.verify(sa1test::SaveSa1(), Mem());
}

template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Cases, Slice, ::testing::ValuesIn(kSliceCases), CaseName<SliceCase>);

TEST(Slice, NotRunningReturnsAtOnce) {
    Start();
    Mem().Put(0x8000, {0xE8});
    sa1test::LoadSa1(Native(fM | fX), false);
    SA1.Sa1Running = 0;
    RaiseIrq();
    QrxSA1MainLoop();
    const CpuState st = sa1test::SaveSa1();
    EXPECT_EQ(st.pc, 0x8000);
    EXPECT_EQ(st.s, 0x01FF);
}

// ---------------------------------------------------------------------------------
// The slices that the main loop runs in its tail: after every main-processor
// instruction, three SA-1 instructions while the SA-1 runs. The main program at
// $00:8000 ends with STP; the SA-1's at $00:9000; both see the SA-1's ports at
// $00:2200.
// ---------------------------------------------------------------------------------
constexpr uint16_t kSa1Program = 0x9000;
constexpr uint16_t kSa1ResetVector = 0xA000;

struct LoopCase {
    const char* name;
    std::vector<uint8_t> main;      // native mode, 8-bit registers, I set
    std::vector<uint8_t> sa1;       // native mode, 8-bit accumulator, 16-bit index
    std::function<void()> arrange;  // after both states are loaded
    std::function<void(const CpuState& sa1)> verify;
};

// INY x 64; at the reset vector INX x 64.
std::vector<uint8_t> RunOf(uint8_t opcode) { return std::vector<uint8_t>(64, opcode); }

const LoopCase kLoopCases[] = {
    {"three SA-1 instructions after every main instruction, the STP's included",
     {0xE8, 0xE8, 0xE8, 0xE8, 0xE8, 0xE8, 0xDB},
     RunOf(0xC8),
     [] {},
     [](const CpuState& st) {
         EXPECT_EQ(st.y, 7 * 3);
         EXPECT_EQ(st.pc, kSa1Program + 7 * 3);
     }},
    {"a reset by the main processor takes effect at the next slice",
     // INX; LDA #$20; STA $2200 (held: no slice); STZ $2200 (released: reset); INX; STP
     {0xE8, 0xA9, 0x20, 0x8D, 0x00, 0x22, 0x9C, 0x00, 0x22, 0xE8, 0xDB},
     RunOf(0xC8),
     [] { Memory.RegisterMemory[SA1_CONTROL] = 0x00; },
     [](const CpuState& st) {
         EXPECT_EQ(st.y, 2 * 3);  // after INX and LDA
         EXPECT_EQ(st.x, 3 * 3);  // at the reset vector: after STZ, INX and STP
         EXPECT_EQ(st.pc, kSa1ResetVector + 3 * 3);
         EXPECT_EQ(st.e, 1);
     }},
    {"a halt at the wait address stops the slices until the main processor writes a watched byte",
     // INX x 4; STA $0100 (watched); INX x 4; STP
     {0xE8, 0xE8, 0xE8, 0xE8, 0x8D, 0x00, 0x01, 0xE8, 0xE8, 0xE8, 0xE8, 0xDB},
     {0xC8, 0x80, 0xFD},  // INY; BRA back to the INY (the wait address)
     [] {
         SA1.KnownIdleLoop = &Mem()[kSa1Program];
         SA1.WakeByte1 = &Mem()[0x000100];
     },
     [](const CpuState& st) {
         // INY, BRA (first arrival), INY, BRA (halt); woken: the same again.
         EXPECT_EQ(st.y, 4);
         EXPECT_EQ(st.pc, kSa1Program);
         EXPECT_EQ(SA1.Sa1Running, 0);
     }},
    {"an SA-1 set running without an opcode table is stopped at the first slice",
     {0xE8, 0xE8, 0xDB},
     RunOf(0xC8),
     [] { SA1.DispatchTable = nullptr; },
     [](const CpuState& st) {
         EXPECT_EQ(SA1.Sa1Running, 0);
         EXPECT_EQ(st.y, 0);
         EXPECT_EQ(st.pc, kSa1Program);
         EXPECT_EQ(Registers.X, 2);
     }},
    {"an SA-1 port write that raises the main processor's IRQ takes it out of WAI at once",
     {0xCB, 0xE8, 0xDB},                          // WAI; INX; STP
     {0xA9, 0x80, 0x8D, 0x09, 0x22, 0x80, 0xFE},  // LDA #$80; STA $2209; BRA to itself
     [] {
         Memory.RegisterMemory[SA1_MAIN_IRQ_ENABLE] = IRQ_SRC_SA1;
         // Without the wait left, the frame would end at this line end, not at the STP.
         CPU.ScanLine = 262;
         CPU.NextEventKind = EV_LINE_END;
         CPU.EventClock = 2000;
     },
     [](const CpuState&) {
         EXPECT_EQ(Registers.X, 1);
         EXPECT_EQ(CPU.WaiHalted, 0);
         EXPECT_EQ(CPU.IrqSources & IRQ_SRC_SA1, IRQ_SRC_SA1);
         EXPECT_EQ(CPU.PcCursor - CPU.PcMapBase, 0x8002);
         EXPECT_EQ(CPU.LineClock, (8 + 12) + (8 + 6) + 8);  // one WAI, INX, STP
     }},
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class InTheMainLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(InTheMainLoop, SlicesFollowEveryInstruction) {
    const LoopCase& c = GetParam();
    Start();
    FlatMemory& m = Mem();
    for (size_t k = 0; k < c.main.size(); ++k) m[0x8000 + static_cast<uint32_t>(k)] = c.main[k];
    for (size_t k = 0; k < c.sa1.size(); ++k) m[kSa1Program + static_cast<uint32_t>(k)] = c.sa1[k];
    const std::vector<uint8_t> resetRun = RunOf(0xE8);
    for (size_t k = 0; k < resetRun.size(); ++k) m[kSa1ResetVector + static_cast<uint32_t>(k)] = resetRun[k];
    Memory.RegisterMemory[SA1_RESET_VECTOR] = kSa1ResetVector & 0xFF;
    Memory.RegisterMemory[SA1_RESET_VECTOR + 1] = kSa1ResetVector >> 8;
    Memory.BlockReadMap[0x002] = Memory.BlockWriteMap[0x002] = BLOCK_PPU;
    Settings.HasSa1 = 1;
    cputest::LoadState(Native(fM | fX | fI));
    sa1test::LoadSa1(Native(fM, kSa1Program), false);
    c.arrange();
    QrxMainLoop();
    EXPECT_TRUE(CPU.RunFlags & RF_HALT) << "the main program did not reach its STP";
    c.verify(sa1test::SaveSa1());
    Settings.HasSa1 = 0;
    SA1.Sa1Running = 0;
    SA1.KnownIdleLoop = SA1.WakeByte1 = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Cases, InTheMainLoop, ::testing::ValuesIn(kLoopCases), CaseName<LoopCase>);

// ---------------------------------------------------------------------------------
// Memory routines.
// ---------------------------------------------------------------------------------
TEST(Sa1Memory, MarkerBlocksReadAndWriteByTheirRules) {
    Start();
    Memory.SaveRam[0] = 0x5A;
    Memory.SaveRam[0x1234] = 0x77;
    const uint16_t savedMask = Memory.SaveRamMask;
    struct Row {
        QrxMapEntry marker;
        uint32_t address;
        uint8_t read;
    } rows[] = {
        {BLOCK_NONE, 0x501234, 0},
        {BLOCK_DEBUG, 0x501234, 0},
        {BLOCK_C4, 0x506123, 0},
        {BLOCK_CPU, 0x004210, 0},
        {BLOCK_DSP, 0x306000, 0},
        // Save RAM with a zero mask: byte 0 whatever the offset.
        {BLOCK_LSRAM, 0x701234, 0x5A},
        {BLOCK_HSRAM, 0x306234, 0x5A},
        // BW-RAM by its 16-bit offset.
        {BLOCK_SA1RAM, 0x401234, 0x77},
    };
    Memory.SaveRamMask = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.address);
        const uint32_t block = r.address >> kBlockShift;
        const QrxMapEntry oldRead = SA1.ReadMap[block], oldWrite = SA1.WriteMap[block];
        SA1.ReadMap[block] = SA1.WriteMap[block] = r.marker;
        EXPECT_EQ(QrxSA1CoreGetByte(r.address), r.read);
        QrxSA1CoreSetByte(0xC3, r.address);
        if (r.marker == BLOCK_SA1RAM) {
            EXPECT_EQ(Memory.SaveRam[r.address & 0xFFFF], 0xC3);
            Memory.SaveRam[r.address & 0xFFFF] = r.read;
        } else {
            EXPECT_EQ(QrxSA1CoreGetByte(r.address), r.read) << "a write changed what the block reads";
        }
        SA1.ReadMap[block] = oldRead;
        SA1.WriteMap[block] = oldWrite;
    }
    Memory.SaveRamMask = savedMask;
}

TEST(Sa1Memory, WordsAreTwoBytesEachThroughItsOwnBlock) {
    Start();
    FlatMemory& m = Mem();
    m[0x00FFFF] = 0x34;
    m[0x010000] = 0x12;
    m[0xFFFFFF] = 0xCD;
    m[0x000000] = 0xAB;
    EXPECT_EQ(QrxSA1CoreGetWord(0x00FFFF), 0x1234);
    EXPECT_EQ(QrxSA1CoreGetWord(0xFFFFFF), 0xABCD);
    // A write over a block edge: the high byte goes through the next block's marker.
    SA1.WriteMap[0x011] = BLOCK_NONE;
    QrxSA1CoreSetWord(0xBEEF, 0x010FFF);
    EXPECT_EQ(m[0x010FFF], 0xEF);
    EXPECT_EQ(m[0x011000], 0x00);
}

TEST(Sa1Memory, JumpsIntoMarkerBlocksRunFromTheirBuffers) {
    Start();
    SA1.ReadMap[0x501] = BLOCK_NONE;
    QrxSA1CoreSetPCBase(0x501234);
    EXPECT_EQ(SA1.PcCursor, Memory.SaveRam + 0x1234);
    QrxSA1CoreSetPCBase(0x002345);
    EXPECT_EQ(SA1.PcCursor, Memory.RegisterMemory + 0x2345);
}

// A program counter in the BW-RAM window that reaches the end of its bank goes on at
// $0000 of the bank through the map (here I-RAM), not on past the window's reach.
TEST(Sa1Memory, ProgramCounterInTheWindowRebasesAtTheBankEnd) {
    Start();
    SA1.ReadMap[0x006] = BLOCK_BWRAM;
    SA1.BwRamWindow = Memory.SaveRam + 0xE000;
    SA1.ReadMap[0x000] = QrxMapEntryFor(Memory.RegisterMemory + kSa1IramOffset, 0);
    sa1test::LoadSa1(Native(fM | fX, 0x6000), false);
    uint8_t* endOfBank = SA1.PcBase + 0xFFFF;      // window + $9FFF, inside save RAM
    *endOfBank = 0xE8;                             // INX at $00:FFFF
    endOfBank[1] = 0xC8;                           // what a cursor reading on would find: INY
    Memory.RegisterMemory[kSa1IramOffset] = 0xE8;  // INX at $00:0000
    SA1.PcCursor = endOfBank;
    QrxSA1StepOneInstruction();
    QrxSA1StepOneInstruction();
    const CpuState st = sa1test::SaveSa1();
    EXPECT_EQ(st.x, 2);
    EXPECT_EQ(st.y, 0);
    EXPECT_EQ(st.pc, 0x0001);
    EXPECT_EQ(SA1.PcBase, Memory.RegisterMemory + kSa1IramOffset);
    *endOfBank = endOfBank[1] = 0;
}

}  // namespace
