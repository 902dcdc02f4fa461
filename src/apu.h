// The sound unit's processor side: the SPC700's state records (APU, IAPU,
// APURegisters), its opcode and cost tables, its timers, ports and reset, and
// the entry points through which the console core runs it.
//
// Everything here runs on the emulation thread. The core never reaches into
// the interpreter itself: it calls the inline stepping functions below before
// each 65c816 instruction, during its own idle-loop and WAI skips, after DMA,
// and at each scan line's end.
//
// The fields the core touches:
//   sound clock on the master timeline ........ APU.CycleCounter (int32_t)
//   values the SPC700 wrote to $F4-$F7 ........ APU.OutputPorts[4]
//   timer counts / periods / enables .......... APU.TimerCount[3] / APU.TimerPeriod[3] / APU.TimerRunning[3]
//   trace flags (bit 1: trace each step) ...... APU.TraceFlags
//   program counter host pointer .............. IAPU.ProgramCounter
//   64 KB sound RAM ........................... IAPU.SoundRam
//   idle-loop activity counter ................ IAPU.IdleCounter
//   master cycles per SPC700 cycle ............ IAPU.CyclesPerSpcCycle (loader sets 21, or 13/15)
//   running flag .............................. IAPU.Running
//
// The core should call, rather than re-implement:
//   QrxAPUCatchUp(lineClock)          before each 65c816 instruction (and after DMA)
//   QrxAPURunUntilEvent(clk, event)   while the main CPU skips its idle loop or WAI
//   QrxAPUAfterDMA(lineClock)         after a general DMA transfer
//   QrxAPUEndOfLineClock(lineCycles)  at each line end, where the core lowers its own clock
//   QrxAPUAdvanceTimers(oddLine)      at each line end, after the line's other events
//   QrxAPUWritePort / QrxAPUReadPort  main-CPU accesses of $2140-$217F
// Each takes the main CPU's cycle counter by reference where the sound CPU's
// idle-loop detection may move it (to the next event cycle).
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// State records
// ---------------------------------------------------------------------------

// The sound unit's state shared by the timers, the DSP and saved states.
struct SAPU {
    int32_t CycleCounter;           // sound CPU time in master-clock cycles (same origin as the main CPU's)
    uint8_t IplRomVisible;          // the 64-byte boot program is mapped at $FFC0-$FFFF
    uint8_t TraceFlags;             // bit 1: trace each instruction before it runs
    uint8_t KeyedVoices;            // bit n set while voice n is keyed on
    uint8_t OutputPorts[4];         // bytes the SPC700 wrote to $F4-$F7 (read by the main CPU at $2140-$2143)
    uint8_t DspRegisters[128];      // the sound DSP register file
    uint8_t RamUnderIpl[64];        // what was written at $FFC0-$FFFF, mapped or not
    uint16_t TimerCount[3];         // timer stage counts
    uint16_t TimerPeriod[3];        // timer periods 1-256
    uint8_t TimerRunning[3];        // timer enables
    uint8_t TimerPeriodWritten[3];  // a period was stored through QrxSetAPUTimer
};

// The interpreter's working state (rebuilt after a saved state is loaded).
struct SIAPU {
    uint8_t* ProgramCounter;  // host pointer to the current opcode, always inside SoundRam[0..0xFFFF]
    uint8_t* SoundRam;        // 64 KB sound RAM (plus guard bytes that mirror $0000-$0003)
    uint8_t* DirectPageBase;  // SoundRam or SoundRam + 256 by the P flag
    uint8_t Running;          // the sound CPU executes instructions
    uint8_t OperandBit;       // scratch: bit number of the current bit instruction
    uint32_t OperandAddress;  // scratch: effective address of the current instruction
    uint8_t* IdleAddress1;    // program counters at the last two polling reads
    uint8_t* IdleAddress2;
    uint32_t IdleCounter;  // activity counter of the idle-loop detection
    uint8_t* ShadowRam;    // 64 KB copy of the BRR blocks decoded into SampleCache
    uint8_t* SampleCache;  // 256 KB of decoded BRR blocks (32 bytes at 4 x block address)
    uint8_t CarryFlag;     // unpacked carry (0/1)
    // Unpacked N and Z: N is bit 7 or bit 15, Z holds when the low byte is 0.
    // Results store their byte (N = bit 7); a status byte with both N and Z
    // set unpacks to 0x8000, so POP PSW and RETI keep that combination.
    uint16_t ResultByte;
    uint8_t OverflowFlag;       // unpacked overflow (0/1)
    int32_t CyclesPerSpcCycle;  // master-clock cycles per SPC700 cycle: 21, or 13/15 for some titles
    int32_t TakenBranchCycles;  // 2 x CyclesPerSpcCycle: extra cost of a taken branch
    // Link to the main CPU while the sound CPU steps: its cycle counter and next
    // event cycle, and whether it is parked in its own idle-loop/WAI skip.
    int32_t MainClock;
    int32_t MainEventClock;
    uint8_t MainCpuParked;
    uint8_t* CacheOwner;  // 64 KB: 1 where the SampleCache entry belongs to the block at that address
};

// The SPC700 registers. While instructions run, the live program counter is
// IAPU.ProgramCounter and N, Z, C, V live unpacked in IAPU.
struct SAPURegisters {
    uint8_t P;
    union {
        uint16_t W;
        struct {
            uint8_t A;  // low byte
            uint8_t Y;  // high byte
        } B;
    } YA;
    uint8_t X;
    uint8_t S;
    uint16_t PC;
};

extern SAPU APU;
extern SIAPU IAPU;
extern SAPURegisters APURegisters;

// The 64-byte boot program.
extern const uint8_t APUROM[64];

// Status bits of P.
enum : uint8_t {
    APU_CARRY = 0x01,
    APU_ZERO = 0x02,
    APU_INTERRUPT = 0x04,
    APU_HALF_CARRY = 0x08,
    APU_BREAK = 0x10,
    APU_DIRECT_PAGE = 0x20,
    APU_OVERFLOW = 0x40,
    APU_NEGATIVE = 0x80,
};

// Sound DSP register numbers in APU.DspRegisters: the global registers, and
// the per-voice ones at (voice << 4) | VOICE_* (the echo filter's tap i sits
// in that grid too, at (i << 4) | VOICE_FIR).
enum : uint8_t {
    DSP_MVOL_L = 0x0C,
    DSP_MVOL_R = 0x1C,
    DSP_EVOL_L = 0x2C,
    DSP_EVOL_R = 0x3C,
    DSP_KON = 0x4C,
    DSP_KOF = 0x5C,
    DSP_FLG = 0x6C,
    DSP_ENDX = 0x7C,
    DSP_EFB = 0x0D,
    DSP_PMON = 0x2D,
    DSP_NON = 0x3D,
    DSP_EON = 0x4D,
    DSP_DIR = 0x5D,
    DSP_ESA = 0x6D,
    DSP_EDL = 0x7D,
};
enum : uint8_t {
    VOICE_VOL_L = 0,
    VOICE_VOL_R = 1,
    VOICE_PITCH_L = 2,
    VOICE_PITCH_H = 3,
    VOICE_SRCN = 4,
    VOICE_ADSR1 = 5,
    VOICE_ADSR2 = 6,
    VOICE_GAIN = 7,
    VOICE_ENVX = 8,
    VOICE_OUTX = 9,
    VOICE_FIR = 0x0F,
};

// Sound RAM size and the guard bytes after it that mirror its first bytes, so
// that operand fetches at $FFFE/$FFFF read $0000/$0001 without masking.
constexpr uint32_t kSoundRamSize = 0x10000;
constexpr uint32_t kSoundRamGuard = 4;

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

using QrxApuHandler = void (*)();
extern QrxApuHandler const QrxApuOpcodes[256];
extern const uint8_t QrxAPUCycleLengths[256];  // SPC700 cycles per opcode
extern int32_t QrxAPUCycles[256];              // master-clock cycles per opcode, rebuilt at each reset

// ---------------------------------------------------------------------------
// Lifecycle, control and timers
// ---------------------------------------------------------------------------

bool QrxInitAPU();                                    // allocates sound RAM and the BRR cache areas; false on failure
void QrxDeinitAPU();                                  // frees them
void QrxResetAPU();                                   // power-on state (console reset)
void QrxSetAPUControl(uint8_t byte);                  // SPC700 write of $F1
void QrxSetAPUTimer(uint16_t address, uint8_t byte);  // saved-state importers: $FA-$FC with the period
void QrxFixAPUAfterSnapshotLoad();                    // rebuilds IAPU from APU/APURegisters and bounds restored fields

// DSP register interface ($F2/$F3).
void QrxSetAPUDSP(uint8_t byte);
uint8_t QrxGetAPUDSP();
void QrxFixEnvelope(int voice, uint8_t gain, uint8_t adsr1, uint8_t adsr2);

// The SPC700's packed status byte from the unpacked flags.
inline uint8_t QrxAPUPackStatus() {
    return static_cast<uint8_t>((APURegisters.P & 0x3C) | ((IAPU.ResultByte & 0x8080) ? APU_NEGATIVE : 0) |
                                ((IAPU.ResultByte & 0xFF) == 0 ? APU_ZERO : 0) | (IAPU.CarryFlag & 1) |
                                ((IAPU.OverflowFlag & 1) << 6));
}

// Stores PC and the packed P into APURegisters (the core's main loop calls it
// when it returns; the debugger and saved states read them).
inline void QrxAPUPackRegisters() {
    APURegisters.PC = static_cast<uint16_t>(IAPU.ProgramCounter - IAPU.SoundRam);
    APURegisters.P = QrxAPUPackStatus();
}

// ---------------------------------------------------------------------------
// Stepping (called by the console core)
// ---------------------------------------------------------------------------

void QrxAPUTraceStep();  // writes the trace line of the next instruction

// One SPC700 instruction: charge its cost, then run it.
inline void QrxAPUStep() {
    if (APU.TraceFlags & 2) [[unlikely]]
        QrxAPUTraceStep();
    const uint8_t opcode = *IAPU.ProgramCounter;
    APU.CycleCounter += QrxAPUCycles[opcode];
    QrxApuOpcodes[opcode]();
}

// Before each 65c816 instruction: if the sound CPU runs, let it catch up with
// the main CPU's cycle counter. Running is tested once; the run goes on until
// the sound clock has passed lineClock even if the sound CPU sleeps meanwhile.
// The main CPU is not parked here, so the idle-loop detection never moves its
// clock and lineClock stays as it is.
inline void QrxAPUCatchUp(const int32_t& lineClock) {
    if (!IAPU.Running) return;
    IAPU.MainCpuParked = 0;
    const int32_t until = lineClock;
    while (APU.CycleCounter <= until) QrxAPUStep();
}

// While the main CPU skips its idle loop or WAI: its counter has already been
// moved to eventClock; the sound CPU runs until its own clock reaches it. The
// sound CPU's idle-loop detection may end the run by moving both clocks there.
inline void QrxAPURunUntilEvent(int32_t& lineClock, int32_t eventClock) {
    if (!IAPU.Running) return;
    IAPU.MainCpuParked = 1;
    IAPU.MainEventClock = eventClock;
    while (APU.CycleCounter < IAPU.MainEventClock) {
        IAPU.MainClock = lineClock;
        QrxAPUStep();
        lineClock = IAPU.MainClock;
    }
    IAPU.MainCpuParked = 0;
}

// After a general DMA transfer: the sound CPU runs again if sound is emulated
// and catches up with the main CPU.
void QrxAPUAfterDMA(int32_t& lineClock);

// At each line end, where the core lowers its own clock by the line length.
inline void QrxAPUEndOfLineClock(int32_t lineCycles) {
    if (IAPU.Running)
        APU.CycleCounter -= lineCycles;
    else
        APU.CycleCounter = 0;
}

// At each line end, after the line's other events: timer 2 adds 4 every line,
// timers 0 and 1 add 1 on lines whose new vertical position is odd.
void QrxAPUAdvanceTimers(bool oddLine);

// Main-CPU access of $2140-$217F (mirrored by address & 3) while the sound CPU
// is emulated. The write stores into the SPC700's input port in sound RAM; the
// read returns what the SPC700 wrote to its output port. Both wake it.
void QrxAPUWritePort(uint32_t address, uint8_t byte);
uint8_t QrxAPUReadPort(uint32_t address);
