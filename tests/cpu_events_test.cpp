// The scan-line event schedule: where the H-timer position lands in a line, the
// order of the events of one line, the V timer, the lines of a frame, the V-blank
// NMI request and its drop at line 1, the IRQ source operations, and the handling of
// damaged values (event kind, scan line) that only a saved state can bring.
//
// The events are driven directly: the clock is set to each event's cycle and
// QrxDoHBlankProcessing is called, as the main loop does when it reaches it.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "apu.h"
#include "cpu.h"
#include "dma.h"
#include "gfx.h"
#include "memmap.h"
#include "ppu.h"
#include "quorix.h"
#include "sa1.h"
#include "testutil.h"

namespace {

constexpr int32_t kLine = 1368;
constexpr int32_t kHBlank = 1024;

class ScanLineEvents : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!Memory.WorkRam) {
            ASSERT_TRUE(Memory.Init());
        }
    }

    void SetUp() override {
        Settings.LineCycles = kLine;
        Settings.HBlankStartCycle = kHBlank;
        Settings.TvIsPal = 0;
        Settings.LockstepSound = 0;
        Settings.HasSuperFx = 0;
        CPU = SCPU{};
        CPU.NmiDelay = 4;
        PPU.VisibleLines = 224;
        PPU.HIrqOn = 0;
        PPU.VIrqOn = 0;
        PPU.HIrqCycle = static_cast<int16_t>(kLine + 1);
        IPPU.DrawThisFrame = 0;
        IPPU.ActiveHdmaMask = 0;
        IAPU.Running = 0;
        SA1.Sa1Running = 0;
        for (int t = 0; t < 3; ++t) APU.TimerRunning[t] = 0;
        Memory.RegisterMemory[CPU_NMITIMEN] = 0;
        Memory.RegisterMemory[PPU_INIDISP] = 0;
    }

    // The state right after the line end that starts line `line`, as the line end
    // leaves it before its own reschedule.
    static void AtLineStart(int32_t line) {
        CPU.ScanLine = line;
        CPU.LineClock = 0;
        CPU.EventClock = -1;
        CPU.NextEventKind = EV_LINE_END;
    }

    // Runs events up to and including the next line end; returns (kind, cycle) of each.
    static std::vector<std::pair<int, int32_t>> RunLine() {
        std::vector<std::pair<int, int32_t>> seen;
        for (int guard = 0; guard < 8; ++guard) {
            const int kind = CPU.NextEventKind;
            const int32_t at = CPU.EventClock;
            seen.emplace_back(kind, at);
            CPU.LineClock = at;
            QrxDoHBlankProcessing();
            if (kind == EV_LINE_END) break;
        }
        return seen;
    }

    static void HTimerDot(uint16_t dot) {
        PPU.IrqDot = dot;
        PPU.HIrqOn = 1;
        QrxUpdateHTimer();
    }
};

using Events = std::vector<std::pair<int, int32_t>>;

// Schedules the first event of a line the way the line end does: from a line end
// with EventClock -1.
// Runs the current line's end event, as the instruction loop does when the
// line's last cycle is reached.
void EndCurrentLine() {
    CPU.LineClock = kLine;
    CPU.NextEventKind = EV_LINE_END;
    QrxDoHBlankProcessing();
}

void ScheduleFromLineStart() {
    CPU.LineClock = kLine;
    CPU.EventClock = kLine;
    CPU.NextEventKind = EV_LINE_END;
    CPU.ScanLine -= 1;
    QrxDoHBlankProcessing();
}

TEST_F(ScanLineEvents, HTimerPositionsWithinTheLine) {
    struct Row {
        uint16_t dot;
        int16_t cycle;
        Events line;
    } rows[] = {
        {100, 400, {{EV_HTIMER_EARLY, 400}, {EV_BLANK_BEGIN, kHBlank}, {EV_LINE_END, kLine}}},
        {0, 0, {{EV_HTIMER_EARLY, 0}, {EV_BLANK_BEGIN, kHBlank}, {EV_LINE_END, kLine}}},
        // Exactly on H-blank start or on the line end: moved one cycle earlier.
        {256, 1023, {{EV_HTIMER_EARLY, 1023}, {EV_BLANK_BEGIN, kHBlank}, {EV_LINE_END, kLine}}},
        {300, 1200, {{EV_BLANK_BEGIN, kHBlank}, {EV_HTIMER_LATE, 1200}, {EV_LINE_END, kLine}}},
        {342, 1367, {{EV_BLANK_BEGIN, kHBlank}, {EV_HTIMER_LATE, 1367}, {EV_LINE_END, kLine}}},
        // Beyond the line: the line events never schedule it.
        {400, 1600, {{EV_BLANK_BEGIN, kHBlank}, {EV_LINE_END, kLine}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "dot " << r.dot);
        AtLineStart(100);
        HTimerDot(r.dot);
        EXPECT_EQ(PPU.HIrqCycle, r.cycle);
        AtLineStart(101);
        ScheduleFromLineStart();
        CPU.IrqSources = 0;
        EXPECT_EQ(RunLine(), r.line);
        const bool fires = r.cycle < kLine;
        EXPECT_EQ((CPU.IrqSources & IRQ_SRC_HTIMER) != 0, fires);
        EXPECT_EQ(CPU.ScanLine, 102);
    }
}

TEST_F(ScanLineEvents, WritingThePositionMidLine) {
    // After its cycle has passed in this line: nothing more for this line.
    AtLineStart(50);
    CPU.LineClock = 500;
    CPU.NextEventKind = EV_BLANK_BEGIN;
    CPU.EventClock = kHBlank;
    HTimerDot(100);
    EXPECT_EQ(CPU.NextEventKind, EV_BLANK_BEGIN);
    EXPECT_EQ(CPU.EventClock, kHBlank);
    // Still ahead, before H-blank start.
    CPU.LineClock = 100;
    HTimerDot(150);
    EXPECT_EQ(CPU.NextEventKind, EV_HTIMER_EARLY);
    EXPECT_EQ(CPU.EventClock, 600);
    // A dot beyond the line, written after H-blank start, fires late past the line's end.
    CPU.LineClock = 1100;
    CPU.NextEventKind = EV_LINE_END;
    CPU.EventClock = kLine;
    HTimerDot(400);
    EXPECT_EQ(CPU.NextEventKind, EV_HTIMER_LATE);
    EXPECT_EQ(CPU.EventClock, 1600);
    CPU.LineClock = 1600;
    QrxDoHBlankProcessing();
    EXPECT_TRUE(CPU.IrqSources & IRQ_SRC_HTIMER);
    EXPECT_EQ(CPU.NextEventKind, EV_LINE_END);
}

TEST_F(ScanLineEvents, BothTimersFireOnlyOnTheIrqLine) {
    PPU.VIrqOn = 1;
    PPU.IrqLine = 101;
    AtLineStart(100);
    HTimerDot(100);
    for (int32_t line = 100; line <= 102; ++line) {
        SCOPED_TRACE(testing::Message() << "line " << line);
        AtLineStart(line);
        ScheduleFromLineStart();
        CPU.IrqSources = 0;
        const Events seen = RunLine();
        const bool irqLine = line == 101;
        EXPECT_EQ(seen.front().first, irqLine ? EV_HTIMER_EARLY : EV_BLANK_BEGIN);
        EXPECT_EQ((CPU.IrqSources & IRQ_SRC_HTIMER) != 0, irqLine);
        EXPECT_EQ(CPU.IrqSources & IRQ_SRC_VTIMER, 0);
    }
}

TEST_F(ScanLineEvents, VTimerAloneFiresAtTheStartOfItsLine) {
    PPU.VIrqOn = 1;
    PPU.IrqLine = 40;
    AtLineStart(39);
    CPU.LineClock = kLine;
    CPU.EventClock = kLine;
    CPU.NextEventKind = EV_LINE_END;
    QrxDoHBlankProcessing();
    EXPECT_EQ(CPU.ScanLine, 40);
    EXPECT_TRUE(CPU.IrqSources & IRQ_SRC_VTIMER);
    EXPECT_EQ(CPU.IrqCountdown, 3u);
    EXPECT_TRUE(CPU.RunFlags & RF_IRQ_PENDING);

    // Line 0 fires at the frame wrap.
    CPU.IrqSources = 0;
    PPU.IrqLine = 0;
    CPU.ScanLine = 262;
    EndCurrentLine();
    EXPECT_EQ(CPU.ScanLine, 0);
    EXPECT_TRUE(CPU.IrqSources & IRQ_SRC_VTIMER);
}

TEST_F(ScanLineEvents, LinesOfAFrameByTvStandard) {
    for (const auto& [pal, lines] : {std::pair<int, int>{0, 263}, {1, 313}}) {
        SCOPED_TRACE(pal ? "PAL" : "NTSC");
        Settings.TvIsPal = static_cast<uint8_t>(pal);
        AtLineStart(0);
        ScheduleFromLineStart();
        CPU.RunFlags = 0;
        int lineEnds = 0;
        const uint32_t linesRunBefore = ICPU.LinesRun;
        while (!(CPU.RunFlags & RF_FRAME_DONE) && lineEnds < 1000) {
            RunLine();
            ++lineEnds;
        }
        EXPECT_EQ(lineEnds, lines);
        EXPECT_EQ(CPU.ScanLine, 0);
        EXPECT_EQ(ICPU.LinesRun - linesRunBefore, static_cast<uint32_t>(lines));
    }
}

TEST_F(ScanLineEvents, VBlankRequestsTheNmiAndLineOneDropsIt) {
    Memory.RegisterMemory[CPU_NMITIMEN] = 0x80;
    CPU.NmiDelay = 100000;  // long enough to reach line 1
    AtLineStart(224);
    EndCurrentLine();
    EXPECT_EQ(CPU.ScanLine, 225);
    EXPECT_TRUE(CPU.RunFlags & RF_NMI_PENDING);
    EXPECT_EQ(CPU.NmiThisFrame, 1);
    EXPECT_EQ(CPU.NmiCountdown, 100000u);
    EXPECT_EQ(Memory.RegisterMemory[CPU_RDNMI], 0x80);

    while (CPU.ScanLine != 1) RunLine();
    EXPECT_FALSE(CPU.RunFlags & RF_NMI_PENDING);
    EXPECT_EQ(Memory.RegisterMemory[CPU_RDNMI], 0);
    EXPECT_EQ(CPU.NmiThisFrame, 0);  // cleared at the wrap

    // Without the enable bit no NMI is requested.
    Memory.RegisterMemory[CPU_NMITIMEN] = 0;
    while (CPU.ScanLine != 225) RunLine();
    EXPECT_FALSE(CPU.RunFlags & RF_NMI_PENDING);
}

TEST_F(ScanLineEvents, SoundClockAtTheLineEnd) {
    AtLineStart(10);
    CPU.LineClock = kLine;
    CPU.NextEventKind = EV_LINE_END;
    IAPU.Running = 1;
    APU.CycleCounter = 1500;
    QrxDoHBlankProcessing();
    EXPECT_EQ(APU.CycleCounter, 1500 - kLine);
    EXPECT_EQ(CPU.LineClock, 0);
    // Asleep: the sound clock restarts at 0.
    IAPU.Running = 0;
    APU.CycleCounter = 900;
    EndCurrentLine();
    EXPECT_EQ(APU.CycleCounter, 0);
}

TEST_F(ScanLineEvents, EveryEventCountsAnIdleLoopPass) {
    AtLineStart(10);
    ScheduleFromLineStart();
    CPU.IdleLoopPasses = 0;
    RunLine();
    EXPECT_EQ(CPU.IdleLoopPasses, 2u);  // H-blank start and line end
}

TEST_F(ScanLineEvents, DamagedSavedStateValuesStayHarmless) {
    // An event kind outside 0-3 handles nothing and goes back to H-blank start.
    AtLineStart(20);
    CPU.NextEventKind = 200;
    CPU.EventClock = 10;
    CPU.LineClock = 10;
    QrxDoHBlankProcessing();
    EXPECT_EQ(CPU.ScanLine, 20);
    EXPECT_EQ(CPU.NextEventKind, EV_BLANK_BEGIN);
    EXPECT_EQ(CPU.EventClock, kHBlank);

    // A scan line outside the frame wraps at the next line end, whatever its value.
    for (int32_t line : {5000, -7, INT32_MAX}) {
        SCOPED_TRACE(line);
        CPU.RunFlags = 0;
        CPU.ScanLine = line;
        EndCurrentLine();
        EXPECT_EQ(CPU.ScanLine, 0);
        EXPECT_TRUE(CPU.RunFlags & RF_FRAME_DONE);
    }
}

TEST(ConsoleReset, ResetsMemoriesAndProcessorAndKeepsTheStopFlags) {
    if (!Memory.WorkRam) {
        ASSERT_TRUE(Memory.Init());
    }
    if (!IAPU.SoundRam) {
        ASSERT_TRUE(QrxInitAPU());
    }
    ASSERT_TRUE(Memory.LoadROM(qrxtest::RomPath("cpu_arith").c_str()));
    // The 32 KB LoROM image holds the reset vector at its offset $7FFC.
    const uint16_t vector = static_cast<uint16_t>(Memory.RomImage[0x7FFC] | (Memory.RomImage[0x7FFD] << 8));

    std::memset(Memory.WorkRam, 0xAA, kWorkRamSize);
    std::memset(Memory.VideoRam, 0xAA, kVideoRamSize);
    Memory.RegisterMemory[CPU_NMITIMEN] = 0x81;
    Registers.A = 0x1234;
    Registers.X = 0x5678;
    Registers.P = 0x00;
    Registers.S = 0x0ABC;
    CPU.RunFlags = RF_HALT | RF_NMI_PENDING | RF_IRQ_PENDING | RF_FRAME_DONE | RF_BREAKPOINTS;
    CPU.ScanLine = 100;
    CPU.LineClock = 500;
    CPU.IrqSources = IRQ_SRC_HTIMER;
    CPU.NmiDelay = 7;
    QrxReset();

    for (uint32_t i = 0; i < kWorkRamSize; i += 0x1001) EXPECT_EQ(Memory.WorkRam[i], 0x55) << i;
    for (uint32_t i = 0; i < kVideoRamSize; i += 0x801) EXPECT_EQ(Memory.VideoRam[i], 0) << i;
    EXPECT_EQ(Memory.RegisterMemory[CPU_NMITIMEN], 0);
    EXPECT_EQ(Registers.A, 0x1234);
    EXPECT_EQ(Registers.X, 0x0078);
    EXPECT_EQ(Registers.P, 0x0134);
    EXPECT_EQ(Registers.S, 0x01FF);
    EXPECT_EQ(Registers.PC, vector);
    EXPECT_EQ(Registers.PB, 0);
    EXPECT_EQ(CPU.PcCursor - CPU.PcMapBase, vector);
    EXPECT_EQ(CPU.RunFlags, RF_HALT);
    EXPECT_EQ(CPU.IrqSources, 0);
    EXPECT_EQ(CPU.ScanLine, 0);
    EXPECT_EQ(CPU.LineClock, 0);
    EXPECT_EQ(CPU.NextEventKind, EV_BLANK_BEGIN);
    EXPECT_EQ(CPU.EventClock, Settings.HBlankStartCycle);
    EXPECT_EQ(CPU.NmiDelay, 7u);
    EXPECT_EQ(ICPU.DispatchTable, QrxOpcodesM1X1);
    EXPECT_EQ(ICPU.MainCpuRunning, 1);
    EXPECT_EQ(ICPU.CarryBit, 0);
    EXPECT_NE(ICPU.ZeroTest, 0);
    CPU.RunFlags = 0;
}

TEST(IrqSources, SetAndClear) {
    CPU = SCPU{};
    uint8_t code[4] = {0xCB, 0xEA, 0, 0};
    CPU.PcCursor = code;
    CPU.WaiHalted = 1;
    QrxSetIRQ(IRQ_SRC_HTIMER);
    EXPECT_EQ(CPU.WaiHalted, 0);
    EXPECT_EQ(CPU.IrqCountdown, 0u);  // taken at the next boundary
    EXPECT_EQ(CPU.PcCursor, code + 1);
    QrxSetIRQ(IRQ_SRC_SA1);
    EXPECT_EQ(CPU.IrqCountdown, 3u);
    EXPECT_EQ(CPU.IrqSources, IRQ_SRC_HTIMER | IRQ_SRC_SA1);
    QrxClearIRQ(IRQ_SRC_HTIMER);
    EXPECT_TRUE(CPU.RunFlags & RF_IRQ_PENDING);
    QrxClearIRQ(IRQ_SRC_SA1);
    EXPECT_FALSE(CPU.RunFlags & RF_IRQ_PENDING);
    EXPECT_EQ(CPU.IrqSources, 0);
}

}  // namespace
