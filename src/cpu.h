// cpu.h - the 65c816 main processor: its register record, the interpreter state,
// the run-time record (run flags, interrupt sources and delays, the scan-line event
// schedule, program-counter pointers and fetch costs), and the entry points of the
// main loop, the scan-line events, the interrupt entries and the console reset.
//
// Owned by the console core. Every unit includes it; all of it runs on the emulation
// thread (or on the window thread while it holds the emulation-loop mutex to save or
// load a state).
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------
// Register record. The SA-1 keeps a second record of the same layout.
// ---------------------------------------------------------------------------------
struct SRegisters {
    uint8_t PB;   // program bank
    uint8_t DB;   // data bank
    uint16_t P;   // status: NVMXDIZC in the low byte, bit 8 = emulation flag E
    uint16_t A;   // accumulator (low byte alone = 8-bit accumulator, high byte = B)
    uint16_t D;   // direct page
    uint16_t S;   // stack pointer
    uint16_t X;   // index X (high byte 0 while the X flag is set)
    uint16_t Y;   // index Y (high byte 0 while the X flag is set)
    uint16_t PC;  // program counter within PB; written only when the main loop returns
};

// Status bits of SRegisters::P.
constexpr uint16_t P_CARRY = 0x0001;
constexpr uint16_t P_ZERO = 0x0002;
constexpr uint16_t P_IRQ_OFF = 0x0004;
constexpr uint16_t P_DECIMAL = 0x0008;
constexpr uint16_t P_INDEX8 = 0x0010;
constexpr uint16_t P_MEMORY8 = 0x0020;
constexpr uint16_t P_OVERFLOW = 0x0040;
constexpr uint16_t P_NEGATIVE = 0x0080;
constexpr uint16_t P_EMULATION = 0x0100;

// One opcode handler: executes one instruction on Registers, ICPU and CPU.
using QrxOpHandler = void (*)();

// ---------------------------------------------------------------------------------
// Interpreter state.
// ---------------------------------------------------------------------------------
struct SICPU {
    const QrxOpHandler* DispatchTable;  // the opcode table in force (one of the four below)
    uint8_t CarryBit;                   // C as 0/1
    uint8_t ZeroTest;                   // 0 exactly when Z is set
    uint8_t SignTest;                   // bit 7 is N
    uint8_t OverflowBit;                // V as 0/1
    uint8_t MainCpuRunning;             // 0 only while parked in a skipped wait
    uint32_t ProgramBankBits;           // PB << 16
    uint32_t DataBankBits;              // DB << 16
    uint32_t LinesRun;                  // scan lines since program start, never reset
    uint32_t FrameAdvanceLeft;          // frames left in frame-advance mode
};

// ---------------------------------------------------------------------------------
// Run-time record of the main processor.
// ---------------------------------------------------------------------------------
struct SCPU {
    uint32_t RunFlags;
    uint8_t SkipNextBranch;
    uint8_t NmiThisFrame;
    uint8_t IrqSources;
    uint8_t WaiHalted;
    uint8_t DmaActive;
    uint8_t NextEventKind;
    uint8_t* PcCursor;      // host address of the next instruction byte
    uint8_t* PcMapBase;     // read-map entry of the PC's block; PcCursor - PcMapBase = PC
    uint8_t* InstrStart;    // host address of the opcode being executed
    uint8_t* IdleLoopMark;  // InstrStart of the last RAM / status-port read, or null
    uint32_t IdleLoopPasses;
    int32_t LineClock;      // master-clock cycle within the scan line
    int32_t EventClock;     // LineClock value of the next scan-line event
    int32_t ScanLine;       // V counter
    int32_t FetchCost;      // cycles per instruction byte in the PC's block
    int32_t WordFetchCost;  // always 2 * FetchCost
    int32_t FastRomCost;    // 6 or 8 ($420D bit 0)
    uint32_t BatterySaveCountdown;
    uint8_t SaveRamDirty;
    uint32_t NmiDelay;
    uint8_t BrkExecuted;
    uint8_t Mode2RetryDone;
    uint32_t NmiCountdown;
    uint32_t IrqCountdown;
    // V-blank has begun in this frame. It begins once a frame, at the first line
    // past the visible ones, even when the program changes the number of visible
    // lines after that line or before it is reached.
    uint8_t VBlankBegun;
};

// Bits of SCPU::RunFlags.
constexpr uint32_t RF_HALT = 0x001;           // debug stop: the loop returns before the next instruction
constexpr uint32_t RF_TRACE = 0x002;          // trace every instruction and interrupt entry
constexpr uint32_t RF_STEP = 0x004;           // single step
constexpr uint32_t RF_BREAKPOINTS = 0x008;    // test the six breakpoints before every instruction
constexpr uint32_t RF_FRAME_DONE = 0x010;     // the frame has wrapped
constexpr uint32_t RF_NMI_PENDING = 0x080;    // NMI requested, waits for NmiCountdown
constexpr uint32_t RF_FRAME_ADVANCE = 0x200;  // frame-advance mode: no speed sync
constexpr uint32_t RF_IRQ_PENDING = 0x800;    // IRQ requested

// Values of SCPU::NextEventKind.
constexpr uint8_t EV_BLANK_BEGIN = 0;   // H-blank start (H-DMA)
constexpr uint8_t EV_LINE_END = 1;      // H-blank end = end of the line
constexpr uint8_t EV_HTIMER_EARLY = 2;  // H-timer position before H-blank start
constexpr uint8_t EV_HTIMER_LATE = 3;   // H-timer position after H-blank start

// Bits of SCPU::IrqSources.
constexpr uint8_t IRQ_SRC_HTIMER = 0x01;
constexpr uint8_t IRQ_SRC_VTIMER = 0x02;
constexpr uint8_t IRQ_SRC_SUPERFX = 0x04;
constexpr uint8_t IRQ_SRC_SA1_DMA = 0x20;
constexpr uint8_t IRQ_SRC_SA1 = 0x80;

extern SRegisters Registers;
extern SICPU ICPU;
extern SCPU CPU;

// The four opcode tables, chosen by E, M and X.
extern const QrxOpHandler QrxOpcodesM1X1[256];
extern const QrxOpHandler QrxOpcodesM1X0[256];
extern const QrxOpHandler QrxOpcodesM0X1[256];
extern const QrxOpHandler QrxOpcodesM0X0[256];

// ---------------------------------------------------------------------------------
// Entry points.
// ---------------------------------------------------------------------------------

// Runs the console until the frame wraps or a debug stop (RF_HALT) is requested.
// Returns at once (after letting the sound CPU catch up and a due NMI enter) while
// RF_HALT is set: a caller that sees RF_HALT in CPU.RunFlags after the call must stop
// or wait, not call again in a tight loop.
void QrxMainLoop();

// Handles the due scan-line event (NextEventKind) and schedules the next one.
// The caller has stored the interpreter's working state into the records.
void QrxDoHBlankProcessing();

// Raise / drop IRQ sources (IRQ_SRC_* bits).
void QrxSetIRQ(uint32_t sources);
void QrxClearIRQ(uint32_t sources);

// Converts a programmed H-IRQ dot into a line cycle and reschedules.
void QrxUpdateHTimer();

// Interrupt entries; they work on the state stored in the records.
void QrxOpcode_IRQ();
void QrxOpcode_NMI();

// Processor power-on state at the reset vector.
void QrxResetCPU();
// Whole-console reset: memories, processor, picture unit, DMA, sound, coprocessors.
void QrxReset();

// ---------------------------------------------------------------------------------
// Status-word helpers (used by the interpreter, the saved-state loader, the debugger).
// ---------------------------------------------------------------------------------

// A status word `p` with the unpacked N, V, Z, C of ICPU folded in (bits 2-5 and E
// unchanged). Forced inline: the interpreter's loop is too large for the compiler's
// own inlining limits.
inline __attribute__((always_inline)) uint16_t QrxPackedStatus(uint16_t p) {
    return static_cast<uint16_t>((p & 0xFF3C) | (ICPU.SignTest & 0x80) | ((ICPU.OverflowBit & 1) << 6) |
                                 (ICPU.ZeroTest == 0 ? 0x02 : 0) | (ICPU.CarryBit & 1));
}

// Spreads N, V, Z, C of the status word `p` into ICPU.
inline __attribute__((always_inline)) void QrxUnpackStatusOf(uint16_t p) {
    ICPU.CarryBit = p & 1;
    ICPU.ZeroTest = (p & P_ZERO) ? 0 : 1;
    ICPU.SignTest = static_cast<uint8_t>(p);
    ICPU.OverflowBit = (p >> 6) & 1;
}

// Folds the unpacked N, V, Z, C of ICPU into Registers.P.
inline void QrxPackStatus() { Registers.P = QrxPackedStatus(Registers.P); }

// Spreads N, V, Z, C of Registers.P into ICPU.
inline void QrxUnpackStatus() { QrxUnpackStatusOf(Registers.P); }

// Opcode table for a status word: the 8-bit one in emulation mode, else by M and X.
inline const QrxOpHandler* QrxOpcodeTableFor(uint16_t p) {
    if (p & P_EMULATION) return QrxOpcodesM1X1;
    if (p & P_MEMORY8) return (p & P_INDEX8) ? QrxOpcodesM1X1 : QrxOpcodesM1X0;
    return (p & P_INDEX8) ? QrxOpcodesM0X1 : QrxOpcodesM0X0;
}

// Renews ICPU.DispatchTable from Registers.P.
inline void QrxSelectOpcodeTable() { ICPU.DispatchTable = QrxOpcodeTableFor(Registers.P); }
