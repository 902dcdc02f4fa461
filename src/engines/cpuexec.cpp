// cpuexec.cpp - the main loop and the scan-line events of the console.
//
// QrxMainLoop runs the 65c816 for one frame: at every instruction boundary the sound
// CPU catches up on the shared master clock, due interrupts are entered, breakpoints,
// trace and single step are served; then the opcode is dispatched with one indirect
// jump into the inlined handler code of the table in force, which continues at the
// common tail. The tail makes one compare of the clock with the next stop (the next
// scan-line event, or at once while a run flag is set or the SA-1 runs); only past
// it does the loop do its boundary work, in the tail itself: SA-1 slice, line
// events, run flags. On an SA-1 cartridge the frame runs in a second form of the
// loop that holds the SA-1's working state too and runs its slices in the tail,
// through the SA-1's own inlined handlers behind a second indirect jump.
// QrxDoHBlankProcessing and its helpers keep the single next event (H-blank start,
// H-timer, line end) and do the line's work: H-DMA, line advance, frame wrap,
// V-blank and NMI, renderer calls, joypads, V-timer and the sound timers.
//
// The program counter is a host cursor into the code block; before each fetch it is
// compared with the end of its bank (a value kept beside the other working values),
// and a cursor that has run past $FFFF is rebased at $0000 of the same bank, so
// sequential code never walks out of the mapped region and its guard bytes. Operand
// bytes do the same (engines/cpuops.h): an operand that reaches the bank's end is
// read byte by byte from the wrapped offsets.
//
// Called by the host's emulation thread once a frame, holding the emulation-loop
// mutex; the events are also run by DMA (dma.cpp) after a long transfer.
#include "cpuexec.h"

#include "../debug.h"
#include "../dma.h"
#include "../fxemu.h"
#include "../gfx.h"
#include "../port.h"
#include "../ppu.h"
#include "dispatch.h"
#include "sa1ops.h"

using namespace qrx_cpu;

namespace {

// Table number of the main processor's opcode table in force.
inline int MainTableIndex() { return TableIndex(ICPU.DispatchTable, QrxOpcodesM1X0, QrxOpcodesM0X1, QrxOpcodesM0X0); }

// The first instruction after the debugger resumes is not tested, so a run
// that resumes at a breakpoint leaves it instead of stopping there again.
bool BreakpointHit(const QrxWork& w) {
    if (QrxResumePastBreakpoint) {
        QrxResumePastBreakpoint = false;
        return false;
    }
    const uint16_t pc = MainCore::CurrentPC(w);
    for (const SBreakpoint& b : QrxBreakpoint) {
        if (b.State && b.Bank == Registers.PB && b.Address == pc) return true;
    }
    return false;
}

// Boundary work while any run flag is set. True when the loop must return.
__attribute__((noinline)) bool BoundaryFlags(QrxWork& w) {
    if (CPU.RunFlags & RF_NMI_PENDING) {
        if (CPU.NmiCountdown > 1) {
            CPU.NmiCountdown--;
        } else {
            // A countdown of 0 (a restored state) counts as due, not as 2^32 boundaries.
            CPU.NmiCountdown = 0;
            CPU.RunFlags &= ~RF_NMI_PENDING;
            if (CPU.WaiHalted) {
                CPU.WaiHalted = 0;
                w.pc++;
            }
            MainCore::EnterInterrupt<Entry::Nmi>(w);
        }
    }
    if ((CPU.RunFlags & RF_BREAKPOINTS) && BreakpointHit(w)) CPU.RunFlags |= RF_HALT;
    if (CPU.RunFlags & RF_IRQ_PENDING) {
        if (CPU.IrqCountdown) {
            CPU.IrqCountdown--;
        } else {
            if (CPU.WaiHalted) {
                CPU.WaiHalted = 0;
                w.pc++;
            }
            if (CPU.IrqSources == 0 || Settings.IgnoreIrq) {
                CPU.RunFlags &= ~RF_IRQ_PENDING;
            } else if (!(w.p & P_IRQ_OFF)) {
                MainCore::EnterInterrupt<Entry::Irq>(w);
            }
        }
    }
    if (CPU.RunFlags & (RF_HALT | RF_FRAME_DONE)) return true;
    if (CPU.RunFlags & RF_TRACE) {
        if (MainCore::PcOutsideBank(w)) MainCore::RewrapPC(w);
        MainCpu::Store(w);
        QrxTrace();
        MainCpu::Load(w);
    }
    if (CPU.RunFlags & RF_STEP) CPU.RunFlags = (CPU.RunFlags & ~RF_STEP) | RF_HALT;
    return false;
}

// When the counter is still a whole line or more past the next event after the
// due one (possible only when a line is shorter than the instructions that fill
// it, at very low cycle percentages), the events that catch it up, so the 32-bit
// counter stays bounded. A bounded number of passes keeps a damaged line length
// from looping forever.
__attribute__((noinline)) void CatchUpLines() {
    const int32_t line = Settings.LineCycles > 0 ? Settings.LineCycles : 1;
    for (int pass = 0; pass < 64 && CPU.LineClock >= CPU.EventClock && CPU.LineClock - CPU.EventClock >= line; ++pass) {
        QrxDoHBlankProcessing();
    }
}

// The due scan-line event, with the working state in the records around it: the
// line end lowers the clock, an IRQ steps the cursor out of WAI. The events never
// rebase the program counter, so its bank end stays as it is.
QRX_CPU_INLINE void LineEventsAtTail(QrxWork& w) {
    MainCpu::Store(w);
    QrxDoHBlankProcessing();
    if (CPU.LineClock >= CPU.EventClock) [[unlikely]]
        CatchUpLines();
    w.clk = CPU.LineClock;
    w.pc = CPU.PcCursor;
    w.p = Registers.P;
}

// The forms of the loop: a frame in which the SA-1 does not run, a frame in which
// it runs (its slices inline in the tail), and one instruction for single-step
// tests (no boundary work, no events).
enum class Loop { Frame, FrameWithSa1, Step };

// The SA-1's working state as the loop holds it across slices: its program counter
// and status live here while the loop runs, as the main processor's do in their
// working values. Taken from the records at the first slice and whenever something
// outside the slices has placed the SA-1's program counter since (the count of
// SA1.StateEpoch moved: a reset by the main processor), given back when the loop
// ends. Nothing places it during a slice: a reset needs $2200 to hold the SA-1
// first, which ends its slices.
struct Sa1Held {
    QrxWork w{};
    uint32_t epoch = SA1.StateEpoch - 1;  // nothing taken yet

    bool Current() const { return epoch == SA1.StateEpoch; }
    void Take() {
        Sa1Cpu::Load(w);
        epoch = SA1.StateEpoch;
    }
};

// Loop exit: pack the state back into the records, pace the frame.
void LeaveLoop(QrxWork& w) {
    w.p = QrxPackedStatus(w.p);
    MainCpu::Store(w);
    Registers.PC = MainCore::CurrentPC(w);
    QrxAPUPackRegisters();
    if (CPU.RunFlags & RF_FRAME_DONE) {
        CPU.RunFlags &= ~RF_FRAME_DONE;
        if (!(CPU.RunFlags & RF_FRAME_ADVANCE)) QrxSyncSpeed();
    }
    if (CPU.BrkExecuted && Settings.HasSuperFx && !CPU.Mode2RetryDone) {
        CPU.Mode2RetryDone = 1;
        CPU.BrkExecuted = 0;
        QrxDeinterleaveMode2();
    }
}

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-label"

// One loop body for the three forms; a frame of an SA-1 cartridge runs in the form
// with the SA-1's slices inline. Every indirect jump of the function may reach
// every label whose address it takes, so no label lies in the branch of a
// compile-time choice and no variable is initialised where one of them could skip
// it: the forms differ by plain conditions on K, and only the form with the SA-1
// binds the SA-1's label table.
template <Loop K>
static void RunLoop() {
    QRX_DISPATCH_STATE(main, MainTableIndex());
    QrxWork w;
    MainCpu::Load(w);
    uint8_t opcode;
    // The SA-1's working state, its dispatch row and its instruction budget, kept
    // across the slices of the frame.
    [[maybe_unused]] Sa1Held sa1;
    [[maybe_unused]] QRX_DISPATCH_ROW sa1_row{};
    [[maybe_unused]] int sa1Budget = 0;
    QRX_DISPATCH_LABELS_REF(sa1);
    if constexpr (K == Loop::FrameWithSa1) {
        QRX_DISPATCH_LABELS_BIND(sa1);
    }
    if constexpr (K != Loop::Step) {
        QrxAPUCatchUp(w.clk);
        if (CPU.RunFlags && BoundaryFlags(w)) goto leave;
        w.stop = QrxNextStop();
    }
    for (;;) {
        if (MainCore::PcOutsideBank(w)) [[unlikely]]
            MainCore::RewrapPC(w);
        CPU.InstrStart = w.pc;
        opcode = *w.pc++;
        w.clk += CPU.FetchCost;
        QRX_DISPATCH(main, MainCore, w, opcode);
    main_widths_changed:
        QRX_DISPATCH_RENEW(main, MainTableIndex());
    main_tail:
        if (K == Loop::Step) break;
        // The one compare of the fast path; the sound CPU catches up before every
        // instruction either way.
        if (w.clk < w.stop) [[likely]] {
            QrxAPUCatchUp(w.clk);
            continue;
        }
        // Boundary work once the clock has reached the next stop: the SA-1 slice,
        // the due scan-line event, the sound CPU's catch-up and the run flags, in
        // this order.
        if (SA1.Sa1Running) {
            if (K != Loop::FrameWithSa1) {
                // A console without the SA-1 cartridge flag whose SA-1 was set
                // running all the same: its slice on the records.
                MainCpu::Store(w);
                QrxSA1MainLoop();
                MainCpu::Load(w);
            } else {
                // The SA-1's slice: a pending IRQ, then up to three instructions
                // while it runs. Its ports may raise the main processor's IRQ, which
                // steps the cursor out of WAI, and its trace shows the clock.
                if (!sa1.Current()) {
                    // Without an opcode table (never reset) the SA-1 cannot run.
                    if (SA1.DispatchTable == nullptr) {
                        SA1.Sa1Running = 0;
                        goto sa1_done;
                    }
                    sa1.Take();
                    QRX_DISPATCH_RENEW(sa1, Sa1TableIndex());
                }
                CPU.LineClock = w.clk;
                CPU.PcCursor = w.pc;
                Sa1PendingIrq(sa1.w);
                sa1Budget = 3;
                while (SA1.Sa1Running) {
                    opcode = Sa1NextOpcode<true>(sa1.w);
                    QRX_DISPATCH(sa1, Sa1Core, sa1.w, opcode);
                sa1_widths_changed:
                    QRX_DISPATCH_RENEW(sa1, Sa1TableIndex());
                sa1_tail:
                    if (--sa1Budget == 0) break;
                }
                w.pc = CPU.PcCursor;
            sa1_done:;
            }
        }
        if (w.clk >= CPU.EventClock) LineEventsAtTail(w);
        QrxAPUCatchUp(w.clk);
        if (CPU.RunFlags && BoundaryFlags(w)) break;
        w.stop = QrxNextStop();
    }
leave:
    if constexpr (K == Loop::Step) {
        MainCpu::Store(w);
    } else {
        if constexpr (K == Loop::FrameWithSa1) {
            if (sa1.Current()) Sa1Cpu::Store(sa1.w);
        }
        LeaveLoop(w);
    }
}

#pragma GCC diagnostic pop

void QrxMainLoop() {
    if (Settings.HasSa1)
        RunLoop<Loop::FrameWithSa1>();
    else
        RunLoop<Loop::Frame>();
}

void QrxStepOneInstruction() { RunLoop<Loop::Step>(); }

const char* QrxCpuDispatchName() { return QRX_CPU_DISPATCH_SWITCH ? "switch" : "labels"; }

// ---------------------------------------------------------------------------------
// Scan-line events.
// ---------------------------------------------------------------------------------
namespace {

inline int32_t LastScanLine() { return Settings.TvIsPal ? 312 : 262; }

inline bool HTimerOnThisLine() { return PPU.HIrqOn && (!PPU.VIrqOn || CPU.ScanLine == PPU.IrqLine); }

void FrameWrap() {
    PPU.OamAddress = PPU.OamAddressReload;
    PPU.OamWriteState = 0;
    CPU.NmiThisFrame = 0;
    CPU.VBlankBegun = 0;
    IPPU.PadsReadThisFrame = 0;
    CPU.RunFlags |= RF_FRAME_DONE;
    CPU.ScanLine = 0;
    PPU.BeamLatched = 0;
    QrxStartHDMA();
}

void VBlankStart() {
    CPU.VBlankBegun = 1;
    QrxEndScreenRefresh();
    IPPU.FrameMaxBrightness = PPU.MasterBrightness;
    PPU.PriorityBaseSprite = 0;
    IPPU.ActiveHdmaMask = 0;
    PPU.ScreenBlanked = (Memory.RegisterMemory[0x2100] & 0x80) ? 1 : 0;
    Memory.RegisterMemory[0x4210] = 0x80;
    if (Memory.RegisterMemory[0x4200] & 0x80) {
        CPU.RunFlags |= RF_NMI_PENDING;
        CPU.NmiThisFrame = 1;
        CPU.NmiCountdown = CPU.NmiDelay;
    }
}

void LineEnd() {
    if (Settings.HasSuperFx) QrxSuperFXExec();
    if (Settings.LockstepSound) QrxGenerateSound();

    CPU.LineClock -= Settings.LineCycles;
    QrxAPUEndOfLineClock(Settings.LineCycles);

    ICPU.LinesRun++;
    CPU.EventClock = -1;
    // A restored scan line outside the frame (only a damaged saved state holds
    // one) wraps like the last line; it is tested before the increment so that no
    // value can overflow.
    if (CPU.ScanLine >= LastScanLine() || CPU.ScanLine < 0)
        FrameWrap();
    else
        CPU.ScanLine++;

    const int32_t n = CPU.ScanLine;
    const int32_t visible = PPU.VisibleLines;
    if (PPU.VIrqOn && !PPU.HIrqOn && n == PPU.IrqLine) QrxSetIRQ(IRQ_SRC_VTIMER);
    // Tested as "past the visible lines" rather than "the line after them": a
    // program that shrinks the visible lines after that line still gets its
    // V-blank, and one that grows them after V-blank began does not get two.
    // The automatic joypad read follows the same rule.
    if (n > visible && !CPU.VBlankBegun) VBlankStart();
    if (n >= visible + 3 && !IPPU.PadsReadThisFrame) QrxUpdateJoypads();
    if (n == 1) {
        CPU.RunFlags &= ~RF_NMI_PENDING;
        Memory.RegisterMemory[0x4210] = 0;
        QrxStartScreenRefresh();
    }
    if (n >= 1 && n <= visible) RenderLine(static_cast<uint8_t>((n - 1) & 0xFF));

    QrxAPUAdvanceTimers((n & 1) != 0);
}

void Reschedule(uint8_t handled) {
    uint8_t kind;
    int32_t at;
    if (handled == EV_BLANK_BEGIN || handled == EV_HTIMER_LATE) {
        kind = EV_LINE_END;
        at = Settings.LineCycles;
    } else {
        kind = EV_BLANK_BEGIN;
        at = Settings.HBlankStartCycle;
    }
    const int32_t h = PPU.HIrqCycle;
    if (HTimerOnThisLine() && h < at && h > CPU.EventClock) {
        at = h;
        kind = h < Settings.HBlankStartCycle ? EV_HTIMER_EARLY : EV_HTIMER_LATE;
    }
    CPU.NextEventKind = kind;
    CPU.EventClock = at;
}

}  // namespace

void QrxDoHBlankProcessing() {
    CPU.IdleLoopPasses++;
    const uint8_t kind = CPU.NextEventKind;
    switch (kind) {
    case EV_BLANK_BEGIN:
        if (IPPU.ActiveHdmaMask && CPU.ScanLine <= PPU.VisibleLines)
            IPPU.ActiveHdmaMask = QrxDoHDMA(IPPU.ActiveHdmaMask);
        break;
    case EV_LINE_END: LineEnd(); break;
    case EV_HTIMER_EARLY:
    case EV_HTIMER_LATE:
        if (HTimerOnThisLine()) QrxSetIRQ(IRQ_SRC_HTIMER);
        break;
    default:
        // Only a damaged saved state holds another kind: no event, back to H-blank start.
        break;
    }
    Reschedule(kind);
}

void QrxUpdateHTimer() {
    if (!PPU.HIrqOn) return;
    missing.HIrqDotUsed = PPU.IrqDot;
    int32_t cycle = static_cast<int32_t>(PPU.IrqDot) * Settings.LineCycles / 342;
    if (cycle == Settings.LineCycles || cycle == Settings.HBlankStartCycle) cycle--;
    PPU.HIrqCycle = static_cast<int16_t>(cycle);
    if (PPU.VIrqOn && CPU.ScanLine != PPU.IrqLine) return;
    const int32_t h = PPU.HIrqCycle;
    if (h <= CPU.LineClock) {
        if (CPU.NextEventKind == EV_LINE_END || CPU.NextEventKind == EV_HTIMER_LATE) {
            CPU.NextEventKind = EV_LINE_END;
            CPU.EventClock = Settings.LineCycles;
        } else {
            CPU.NextEventKind = EV_BLANK_BEGIN;
            CPU.EventClock = Settings.HBlankStartCycle;
        }
    } else if (CPU.NextEventKind == EV_BLANK_BEGIN || CPU.NextEventKind == EV_HTIMER_EARLY) {
        if (h > Settings.HBlankStartCycle) {
            CPU.NextEventKind = EV_BLANK_BEGIN;
            CPU.EventClock = Settings.HBlankStartCycle;
        } else {
            CPU.NextEventKind = EV_HTIMER_EARLY;
            CPU.EventClock = h;
        }
    } else {
        CPU.NextEventKind = EV_HTIMER_LATE;
        CPU.EventClock = h;
    }
}

void QrxSetIRQ(uint32_t sources) {
    CPU.IrqSources |= static_cast<uint8_t>(sources);
    CPU.IrqCountdown = 3;
    CPU.RunFlags |= RF_IRQ_PENDING;
    if (CPU.WaiHalted) {
        CPU.WaiHalted = 0;
        CPU.IrqCountdown = 0;
        CPU.PcCursor++;
    }
}

void QrxClearIRQ(uint32_t sources) {
    CPU.IrqSources &= static_cast<uint8_t>(~sources);
    if (!CPU.IrqSources) CPU.RunFlags &= ~RF_IRQ_PENDING;
}
