// The sound unit's lifecycle and the SPC700's peripherals: allocation of
// sound RAM and the BRR cache areas, the power-on reset, the control register
// $F1, the three timers, the ports to the main CPU, and the sound DSP's
// register file behind $F2/$F3 with its translation into mixer operations.
//
// Runs on the emulation thread (the host's start-up and end call the
// allocation). DSP register writes change the mixer's records and therefore
// hold QrxSoundLock while they do, since the host may be mixing on its audio
// thread at the same time.
#include "apu.h"

#include <cstring>
#include <new>

#include "apudebug.h"
#include "cpu.h"
#include "debug.h"
#include "quorix.h"
#include "soundux.h"
#include "spc700.h"

// Holds the sound unit's shared records and carries out what the SPC700 and the main CPU ask of
// its peripherals. Buffers must exist before a reset, which fills RAM, timers and flags first and
// resets the mixer last. A DSP write takes its register number from $F2 in sound RAM, goes to the
// voice or the global translator, and ends as mixer calls plus a byte in the register file. Timers
// and ports work on bytes of sound RAM and raise the activity counter and running flag, so that a
// sleeping sound CPU goes on.
SAPU APU;
SIAPU IAPU;
SAPURegisters APURegisters;

// The boot program of the sound unit: clears the zero page, reports ready
// ($AA, $BB on ports 0 and 1) and loads blocks sent by the main CPU through
// the ports, then jumps to the address given with the last block.
const uint8_t APUROM[64] = {
    0xCD, 0xEF, 0xBD, 0xE8, 0x00, 0xC6, 0x1D, 0xD0, 0xFC, 0x8F, 0xAA, 0xF4, 0x8F, 0xBB, 0xF5, 0x78,
    0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0x19, 0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4, 0xD0, 0x0B, 0xE4, 0xF5,
    0xCB, 0xF4, 0xD7, 0x00, 0xFC, 0xD0, 0xF3, 0xAB, 0x01, 0x10, 0xEF, 0x7E, 0xF4, 0x10, 0xEB, 0xBA,
    0xF6, 0xDA, 0x00, 0xBA, 0xF4, 0xC4, 0xF4, 0xDD, 0x5D, 0xD0, 0xDB, 0x1F, 0x00, 0x00, 0xC0, 0xFF,
};

// ---------------------------------------------------------------------------
// Allocation and reset
// ---------------------------------------------------------------------------

bool QrxInitAPU() {
    // Each buffer is tested by itself, so a later call allocates just the ones still null. A
    // failed call keeps what it did get, and QrxDeinitAPU frees it.
    if (!IAPU.SoundRam) IAPU.SoundRam = new (std::nothrow) uint8_t[kSoundRamSize + kSoundRamGuard]();
    if (!IAPU.ShadowRam) IAPU.ShadowRam = new (std::nothrow) uint8_t[0x10000]();
    if (!IAPU.SampleCache) IAPU.SampleCache = new (std::nothrow) uint8_t[0x40000]();
    if (!IAPU.CacheOwner) IAPU.CacheOwner = new (std::nothrow) uint8_t[0x10000]();
    if (!IAPU.SoundRam || !IAPU.ShadowRam || !IAPU.SampleCache || !IAPU.CacheOwner) return false;
    // Until the first reset every pointer already lies inside sound RAM.
    if (!IAPU.ProgramCounter) {
        // Skipped once a program counter is set, so a repeated call does not move a program that
        // is already running.
        IAPU.ProgramCounter = IAPU.SoundRam;
        IAPU.DirectPageBase = IAPU.SoundRam;
    }
    return true;
}

void QrxDeinitAPU() {
    // Held over both the frees and the pointer changes, so that no other holder of the lock can
    // run between them.
    QrxSoundGuard guard(QrxSoundLock);
    delete[] IAPU.SoundRam;
    delete[] IAPU.ShadowRam;
    delete[] IAPU.SampleCache;
    delete[] IAPU.CacheOwner;
    IAPU.SoundRam = IAPU.ShadowRam = IAPU.SampleCache = IAPU.CacheOwner = nullptr;
    // QrxInitAPU sets these two only when ProgramCounter is null. Left as they were, they would
    // point into the freed block after the next allocation.
    IAPU.ProgramCounter = IAPU.DirectPageBase = nullptr;
    IAPU.IdleAddress1 = IAPU.IdleAddress2 = nullptr;
    // Puts each voice back on its own Decoded buffer, so that none still points into the freed
    // SampleCache.
    for (Channel& ch : SoundData.Voices) ch.BlockSamples = ch.Decoded;
}

void QrxResetAPU() {
    if (!IAPU.SoundRam && !QrxInitAPU()) return;
    QrxSoundGuard guard(QrxSoundLock);
    Settings.SoundCpuActive = Settings.SoundCpuChoice;

    // Fills the 64 KB but not the guard bytes after them; these follow in QrxAPURefreshGuard, once
    // RAM is complete.
    std::memset(IAPU.SoundRam, 0xFF, kSoundRamSize);
    std::memset(IAPU.ShadowRam, 0, 0x10000);
    std::memset(IAPU.SampleCache, 0, 0x40000);
    std::memset(IAPU.CacheOwner, 0, 0x10000);
    std::memset(APU.OutputPorts, 0, sizeof APU.OutputPorts);

    IAPU.DirectPageBase = IAPU.SoundRam;
    std::memcpy(IAPU.SoundRam + 0xFFC0, APUROM, sizeof APUROM);
    // The copy under the boot program starts out equal to it, so unmapping it before any write to
    // $FFC0-$FFFF leaves the same bytes readable.
    std::memcpy(APU.RamUnderIpl, APUROM, sizeof APUROM);
    // The start address is read low byte first from the end of the boot program just copied: 0xC0
    // and 0xFF give 0xFFC0. Before that copy this would read the 0xFF fill.
    IAPU.ProgramCounter = IAPU.SoundRam + (IAPU.SoundRam[0xFFFE] | (IAPU.SoundRam[0xFFFF] << 8));

    APU.CycleCounter = 0;
    APURegisters.YA.W = 0;
    APURegisters.X = 0;
    APURegisters.P = 0;
    APURegisters.S = 0xFF;
    APURegisters.PC = 0;
    // Unpacks to N and Z both clear, in line with P = 0. A 0 here would make QrxAPUPackStatus
    // report Z as set.
    IAPU.ResultByte = 1;
    IAPU.CarryFlag = 0;
    IAPU.OverflowFlag = 0;
    IAPU.Running = Settings.SoundCpuActive ? 1 : 0;
    APU.IplRomVisible = 1;
    IAPU.IdleAddress1 = IAPU.IdleAddress2 = nullptr;
    IAPU.IdleCounter = 0;
    IAPU.MainCpuParked = 0;

    // Stored directly, not through QrxSetAPUControl, because the boot program is already in place
    // and IplRomVisible is set. The clear low bits agree with the timers stopped below.
    IAPU.SoundRam[0xF1] = 0x80;
    for (int n = 0; n < 3; n++) {
        APU.TimerRunning[n] = 0;
        APU.TimerPeriodWritten[n] = 0;
        APU.TimerPeriod[n] = 0;
        APU.TimerCount[n] = 0;
    }
    std::memset(APU.DspRegisters, 0, sizeof APU.DspRegisters);

    // Keeps a rate that is already set and falls back to 21. The two lines below derive from it,
    // so a taken branch then costs 42 extra master cycles and a 4-cycle opcode 84. A rate changed
    // later reaches the cost table at the next reset.
    if (IAPU.CyclesPerSpcCycle <= 0) IAPU.CyclesPerSpcCycle = 21;
    IAPU.TakenBranchCycles = 2 * IAPU.CyclesPerSpcCycle;
    for (int i = 0; i < 256; i++) QrxAPUCycles[i] = QrxAPUCycleLengths[i] * IAPU.CyclesPerSpcCycle;

    // Bits 0x40 and 0x20 are the mute and the echo write disable, as WriteFlags reads them. This
    // must follow the clearing of the register file.
    APU.DspRegisters[DSP_FLG] = 0x60;
    APU.KeyedVoices = 0;
    QrxAPURefreshGuard();

    QrxResetSound(true);
    QrxSetEchoEnable(0);
}

void QrxFixAPUAfterSnapshotLoad() {
    if (!IAPU.SoundRam) return;
    QrxSoundGuard guard(QrxSoundLock);
    for (int n = 0; n < 3; n++) {
        // Periods run from 1 to 256. A restored 0 or 300 becomes 256, which keeps the subtracting
        // loop in QrxAPUAdvanceTimers finite.
        if (APU.TimerPeriod[n] == 0 || APU.TimerPeriod[n] > 256) APU.TimerPeriod[n] = 256;
        if (APU.TimerCount[n] > 256) APU.TimerCount[n] = 0;
        APU.TimerRunning[n] = APU.TimerRunning[n] ? 1 : 0;
    }
    APU.IplRomVisible = APU.IplRomVisible ? 1 : 0;
    // With the boot program unmapped, the restored RAM at $FFC0 stands as it is.
    if (APU.IplRomVisible) std::memcpy(IAPU.SoundRam + 0xFFC0, APUROM, sizeof APUROM);
    // PC has 16 bits, so the rebuilt pointer cannot leave the 64 KB.
    IAPU.ProgramCounter = IAPU.SoundRam + APURegisters.PC;
    QrxAPUUnpackStatus(APURegisters.P);
    // The remembered polling addresses belong to the program that was running before the load and
    // must not match in the new one.
    IAPU.IdleAddress1 = IAPU.IdleAddress2 = nullptr;
    IAPU.IdleCounter = 0;
    IAPU.MainCpuParked = 0;
    IAPU.Running = Settings.SoundCpuActive ? 1 : 0;
    // The decoded-block cache describes RAM that the state replaced.
    std::memset(IAPU.ShadowRam, 0, 0x10000);
    // Clearing the owner bytes disowns the old decoded blocks, so SampleCache itself need not be
    // cleared.
    std::memset(IAPU.CacheOwner, 0, 0x10000);
    QrxAPURefreshGuard();
}

// ---------------------------------------------------------------------------
// Control register and timers
// ---------------------------------------------------------------------------

void QrxSetAPUControl(uint8_t byte) {
    uint8_t* ram = IAPU.SoundRam;
    for (int n = 0; n < 3; n++) {
        // Bits 0-2 enable timers 0-2. Only a change from off to on restarts a timer; writing 1
        // again leaves its count and period alone.
        const bool on = (byte >> n) & 1;
        if (on && !APU.TimerRunning[n]) {
            // A timer being started counts from 0 with the period written last.
            APU.TimerCount[n] = 0;
            ram[0xFD + n] = 0;
            const uint8_t period = ram[0xFA + n];
            // The period register has 8 bits and cannot hold 256, so 0 stands for it.
            APU.TimerPeriod[n] = period ? period : 256;
        }
        APU.TimerRunning[n] = on;
    }
    // Clears the input side of the ports, the bytes that came from the main CPU. What the SPC700
    // sent the other way stays in OutputPorts.
    if (byte & 0x10) ram[0xF4] = ram[0xF5] = 0;
    if (byte & 0x20) ram[0xF6] = ram[0xF7] = 0;
    // Nothing is saved before the boot program covers RAM, because RamUnderIpl already holds what
    // was written there. The branch below relies on that copy to bring the bytes back.
    if ((byte & 0x80) && !APU.IplRomVisible) {
        std::memcpy(ram + 0xFFC0, APUROM, sizeof APUROM);
        APU.IplRomVisible = 1;
    } else if (!(byte & 0x80) && APU.IplRomVisible) {
        APU.IplRomVisible = 0;
        std::memcpy(ram + 0xFFC0, APU.RamUnderIpl, sizeof APU.RamUnderIpl);
    }
    ram[0xF1] = byte;
}

void QrxSetAPUTimer(uint16_t address, uint8_t byte) {
    IAPU.SoundRam[address] = byte;
    QrxAPUMirrorLow(address, byte);
    // Other addresses get the plain store above. A new period applies at once and the count is
    // kept.
    if (address >= 0xFA && address <= 0xFC) {
        APU.TimerPeriod[address - 0xFA] = byte ? byte : 256;
        APU.TimerPeriodWritten[address - 0xFA] = 1;
    }
}

namespace {
inline void TimerTick(int n) {
    uint8_t& counter = IAPU.SoundRam[0xFD + n];
    // The output counter has 4 bits, so 15 is followed by 0.
    counter = (counter + 1) & 0x0F;
    // A program polling this counter may have been put to sleep by the idle-loop detection.
    // Counting activity and setting Running lets it see the new value.
    IAPU.IdleCounter++;
    IAPU.Running = 1;
}
// A period of 0 (only from a damaged saved state) counts as 256.
inline uint16_t TimerPeriodOf(int n) { return APU.TimerPeriod[n] ? APU.TimerPeriod[n] : 256; }
}  // namespace

void QrxAPUAdvanceTimers(bool oddLine) {
    if (APU.TimerRunning[2]) {
        const uint16_t period = TimerPeriodOf(2);
        APU.TimerCount[2] += 4;
        // A period below 4 can tick several times in a line: period 1 ticks four times. The
        // remainder is carried over, so period 3 goes from 4 to 1 with one tick and continues from
        // 1 on the next line.
        while (APU.TimerCount[2] >= period) {
            APU.TimerCount[2] -= period;
            TimerTick(2);
        }
    }
    // One count every second line against four on every line makes timers 0 and 1 run at an eighth
    // of timer 2's rate.
    if (oddLine) {
        for (int n = 0; n < 2; n++) {
            if (!APU.TimerRunning[n]) continue;
            if (++APU.TimerCount[n] >= TimerPeriodOf(n)) {
                APU.TimerCount[n] = 0;
                TimerTick(n);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Ports to the main CPU, DMA catch-up, trace
// ---------------------------------------------------------------------------

void QrxAPUWritePort(uint32_t address, uint8_t byte) {
    // The four ports repeat through the whole range: $2146 & 3 is 2, which selects $F6.
    const uint32_t port = 0xF4 + (address & 3);
    // The two directions are stored apart. This byte is what the SPC700 reads, while
    // QrxAPUReadPort returns OutputPorts, so the main CPU does not read back its own write.
    IAPU.SoundRam[port] = byte;
    IAPU.IdleCounter++;
    IAPU.Running = Settings.SoundCpuActive ? 1 : 0;
}

uint8_t QrxAPUReadPort(uint32_t address) {
    // A read counts as activity too, since the main CPU may be waiting for an answer the sound CPU
    // has yet to give.
    IAPU.IdleCounter++;
    IAPU.Running = Settings.SoundCpuActive ? 1 : 0;
    return APU.OutputPorts[address & 3];
}

void QrxAPUAfterDMA(int32_t& lineClock) {
    // Must come before the catch-up, which returns at once while Running is 0.
    IAPU.Running = Settings.SoundCpuActive ? 1 : 0;
    QrxAPUCatchUp(lineClock);
}

void QrxAPUTraceStep() { QrxTraceAPU(); }

// ---------------------------------------------------------------------------
// DSP register interface
// ---------------------------------------------------------------------------

namespace {

// Returns a reference, so callers read and write through it. The mask keeps the index inside the
// 128 registers.
inline uint8_t& Dsp(uint8_t r) { return APU.DspRegisters[r & 0x7F]; }
inline int8_t SignedDsp(uint8_t r) { return static_cast<int8_t>(Dsp(r)); }
inline bool Tracing() { return Settings.SoundDspTraceOn != 0; }
inline int TraceLine() { return static_cast<int>(ICPU.LinesRun); }

// The per-voice part of a voice-bit register trace: "%d," kept, "%d(on),"
// newly set, "%d(off)," newly cleared; `keptComma` false writes "%d" for kept.
void TraceVoiceBits(const char* title, uint8_t before, uint8_t after, bool keptComma) {
    // The title must hold exactly one %d, for the line number.
    QrxTraceSoundDSP(title, TraceLine());
    for (int i = 0; i < 8; i++) {
        // Going from 0x03 to 0x06 prints 0(off), then 1 as kept and 2(on). Voices clear in both
        // bytes print nothing.
        const bool was = (before >> i) & 1, now = (after >> i) & 1;
        if (was && now)
            QrxTraceSoundDSP(keptComma ? "%d," : "%d", i);
        else if (now)
            QrxTraceSoundDSP("%d(on),", i);
        else if (was)
            QrxTraceSoundDSP("%d(off),", i);
    }
    QrxTraceSoundDSP("\n");
}

// Passes a voice register write on to the mixer and stores the byte last. Until then the register
// file holds the old value, which the cases compare with; a half that is not being written is
// taken from there too.
void WriteVoiceRegister(uint8_t r, uint8_t byte) {
    // The high digit is the voice and the low digit the register: 0x35 is voice 3, VOICE_ADSR1,
    // with base 0x30. The caller rejects numbers from 0x80 up, so the voice stays within 0-7.
    const int voice = r >> 4;
    const uint8_t base = static_cast<uint8_t>(r & 0x70);
    switch (r & 0x0F) {
    case VOICE_VOL_L:
        if (Tracing()) QrxTraceSoundDSP("[%d] %d volume left: %d\n", TraceLine(), voice, static_cast<int8_t>(byte));
        QrxSetSoundVolume(voice, static_cast<int8_t>(byte), SignedDsp(base + VOICE_VOL_R));
        break;
    case VOICE_VOL_R:
        if (Tracing()) QrxTraceSoundDSP("[%d] %d volume right: %d\n", TraceLine(), voice, static_cast<int8_t>(byte));
        QrxSetSoundVolume(voice, SignedDsp(base + VOICE_VOL_L), static_cast<int8_t>(byte));
        break;
    case VOICE_PITCH_L:
        if (Tracing()) QrxTraceSoundDSP("[%d] %d freq low: %d\n", TraceLine(), voice, byte);
        // The pitch is 14 bits over two registers, and each write sends the whole value. High 0x10
        // with low 0x00 gives 0x1000, passed on as 32768.
        QrxSetSoundHertz(voice, (((Dsp(base + VOICE_PITCH_H) << 8) | byte) & 0x3FFF) << 3);
        break;
    case VOICE_PITCH_H:
        if (Tracing()) QrxTraceSoundDSP("[%d] %d freq high: %d\n", TraceLine(), voice, byte);
        QrxSetSoundHertz(voice, (((byte << 8) | Dsp(base + VOICE_PITCH_L)) & 0x3FFF) << 3);
        break;
    case VOICE_SRCN:
        if (byte == Dsp(r)) break;
        if (Tracing()) QrxTraceSoundDSP("[%d] %d sample number: %d\n", TraceLine(), voice, byte);
        QrxSetSoundSample(voice, byte);
        break;
    case VOICE_ADSR1:
    case VOICE_ADSR2:
    case VOICE_GAIN: {
        if (byte == Dsp(r)) break;
        // The envelope depends on all three registers together, so the two not being written come
        // from the file and the new byte replaces its own below.
        uint8_t gain = Dsp(base + VOICE_GAIN), adsr1 = Dsp(base + VOICE_ADSR1), adsr2 = Dsp(base + VOICE_ADSR2);
        const int which = r & 0x0F;
        if (which == VOICE_ADSR1)
            adsr1 = byte;
        else if (which == VOICE_ADSR2)
            adsr2 = byte;
        else
            gain = byte;
        if (Tracing()) {
            const char* form = which == VOICE_ADSR1   ? "[%d] %d adsr1: %02x\n"
                               : which == VOICE_ADSR2 ? "[%d] %d adsr2: %02x\n"
                                                      : "[%d] %d gain: %02x\n";
            QrxTraceSoundDSP(form, TraceLine(), voice, byte);
        }
        QrxFixEnvelope(voice, gain, adsr1, adsr2);
        break;
    }
    // In this column the high digit is the number of the filter tap, not a voice.
    case VOICE_FIR: QrxSetFilterCoefficient(voice, static_cast<int8_t>(byte)); break;
    default: break;  // ENVX, OUTX and the unused registers only store
    }
    Dsp(r) = byte;
}

void KeyOn(uint8_t byte) {
    if (byte == 0) return;  // not even stored
    if (Tracing()) QrxTraceSoundDSP("[%d] Key on:", TraceLine());
    for (int i = 0; i < 8; i++) {
        const uint8_t bit = static_cast<uint8_t>(1 << i);
        if (!(byte & bit)) continue;
        // Keying on adds voices to those already set: with KON at 0x01, writing 0x04 leaves 0x05.
        // The voice's key-off and end bits are cleared before it starts.
        APU.KeyedVoices |= bit;
        Dsp(DSP_KON) |= bit;
        Dsp(DSP_KOF) &= static_cast<uint8_t>(~bit);
        Dsp(DSP_ENDX) &= static_cast<uint8_t>(~bit);
        if (Tracing()) QrxTraceSoundDSP("%d,", i);
        QrxPlaySample(i);
    }
    if (Tracing()) QrxTraceSoundDSP("\n");
}

void KeyOff(uint8_t byte) {
    if (byte) {
        if (Tracing()) QrxTraceSoundDSP("[%d] Key off:", TraceLine());
        for (int i = 0; i < 8; i++) {
            const uint8_t bit = static_cast<uint8_t>(1 << i);
            if (!(byte & bit)) continue;
            if (Tracing()) QrxTraceSoundDSP("%d,", i);
            // A voice that is not keyed on is passed over, so a repeated key-off does not release
            // it again.
            if (APU.KeyedVoices & bit) {
                APU.KeyedVoices &= static_cast<uint8_t>(~bit);
                Dsp(DSP_KON) &= static_cast<uint8_t>(~bit);
                QrxSetSoundKeyOff(i);
            }
        }
        if (Tracing()) QrxTraceSoundDSP("\n");
    }
    // Stored whole, even when 0, unlike KON, which collects bits.
    Dsp(DSP_KOF) = byte;
}

void WriteFlags(uint8_t byte) {
    if (byte & 0x80) {
        // Soft reset: every voice silent, echo writes off.
        if (Tracing()) QrxTraceSoundDSP("[%d] DSP reset\n", TraceLine());
        // Keeps the noise rate, forces mute and echo-off and drops the reset bit: 0x9F is stored
        // as 0x7F.
        Dsp(DSP_FLG) = static_cast<uint8_t>((byte & 0x1F) | 0x60);
        Dsp(DSP_ENDX) = Dsp(DSP_KOF) = Dsp(DSP_KON) = 0;
        QrxSetEchoWriteEnable(false);
        QrxResetSound(false);
        SoundData.DspMute = 1;
        return;
    }
    if (Tracing() && (byte & 0x40)) QrxTraceSoundDSP("[%d] Mute sound\n", TraceLine());
    // Bit 0x20 disables echo writes, hence the inversion.
    QrxSetEchoWriteEnable(!(byte & 0x20));
    // The game's mute is its own flag; the host's mute stays as the host set it.
    SoundData.DspMute = (byte & 0x40) ? 1 : 0;
    SoundData.NoiseRate = NoiseFreq[byte & 0x1F];
    Dsp(DSP_FLG) = byte;
    // Voices already playing noise take the new rate at once; sampled voices keep their pitch.
    for (int i = 0; i < 8; i++)
        if (SoundData.Voices[i].Type == SOUND_NOISE) QrxSetSoundFrequency(i, SoundData.NoiseRate);
}

// Cases that break end in the common store at the bottom. Those that return have stored by their
// own rule, and the common store would overwrite their result.
void WriteGlobalRegister(uint8_t r, uint8_t byte) {
    switch (r) {
    case DSP_MVOL_L:
    case DSP_MVOL_R:
        if (byte == Dsp(r)) break;
        if (Tracing())
            QrxTraceSoundDSP(r == DSP_MVOL_L ? "[%d] Master volume left:%d\n" : "[%d] Master volume right:%d\n",
                             TraceLine(), static_cast<int8_t>(byte));
        // Stored before the call, since the mixer takes both sides and both are read back from the
        // file.
        Dsp(r) = byte;
        QrxSetMasterVolume(SignedDsp(DSP_MVOL_L), SignedDsp(DSP_MVOL_R));
        break;
    case DSP_EVOL_L:
    case DSP_EVOL_R:
        if (byte == Dsp(r)) break;
        if (Tracing())
            QrxTraceSoundDSP(r == DSP_EVOL_L ? "[%d] Echo volume left:%d\n" : "[%d] Echo volume right:%d\n",
                             TraceLine(), static_cast<int8_t>(byte));
        Dsp(r) = byte;
        QrxSetEchoVolume(SignedDsp(DSP_EVOL_L), SignedDsp(DSP_EVOL_R));
        break;
    case DSP_KON: KeyOn(byte); return;
    case DSP_KOF: KeyOff(byte); return;
    case DSP_FLG: WriteFlags(byte); return;
    case DSP_ENDX:
        if (Tracing()) QrxTraceSoundDSP("[%d] Reset ENDX\n", TraceLine());
        // The written value is ignored; any write clears all eight end bits.
        Dsp(DSP_ENDX) = 0;
        return;
    case DSP_EFB: QrxSetEchoFeedback(static_cast<int8_t>(byte)); break;
    case DSP_PMON:
        if (byte == Dsp(r)) break;
        if (Tracing()) TraceVoiceBits("[%d] FreqMod:", Dsp(r), byte, false);
        QrxSetFrequencyModulationEnable(byte);
        break;
    case DSP_NON:
        if (byte == Dsp(r)) break;
        if (Tracing()) TraceVoiceBits("[%d] Noise:", Dsp(r), byte, true);
        for (int i = 0; i < 8; i++) QrxSetSoundType(i, (byte >> i) & 1 ? SOUND_NOISE : SOUND_SAMPLE);
        break;
    case DSP_EON:
        if (byte == Dsp(r)) break;
        if (Tracing()) TraceVoiceBits("[%d] Echo:", Dsp(r), byte, false);
        Dsp(r) = byte;
        QrxSetEchoEnable(byte);
        break;
    case DSP_EDL:
        Dsp(r) = byte;
        // The delay uses the low four bits while the register keeps the whole byte: 0x15 sets
        // delay 5.
        QrxSetEchoDelay(byte & 0x0F);
        break;
    case DSP_DIR:
        if (Tracing()) QrxTraceSoundDSP("[%d] Sample directory to: %02x\n", TraceLine(), byte);
        break;
    default: break;
    }
    Dsp(r) = byte;
}

}  // namespace

void QrxSetAPUDSP(uint8_t byte) {
    const uint8_t r = IAPU.SoundRam[0xF2];
    // Writes to 0x80 and above are dropped, whereas QrxGetAPUDSP masks the number, so 0x8C reads
    // register 0x0C.
    if (r >= 0x80) return;
    QrxSoundGuard guard(QrxSoundLock);
    switch (r & 0x0F) {
    case 0x0C:
    case 0x0D: WriteGlobalRegister(r, byte); break;
    default: WriteVoiceRegister(r, byte); break;
    }
}

uint8_t QrxGetAPUDSP() {
    const uint8_t r = IAPU.SoundRam[0xF2] & 0x7F;
    const int voice = r >> 4;
    // Envelope height and output are taken from the voice as it plays; the other registers return
    // the byte stored last.
    switch (r & 0x0F) {
    case VOICE_ENVX: return static_cast<uint8_t>(QrxGetEnvelopeHeight(voice));
    case VOICE_OUTX: {
        QrxSoundGuard guard(QrxSoundLock);
        const Channel& ch = SoundData.Voices[voice];
        if (ch.State == SOUND_SILENT) return 0;
        // The high byte of the voice's current sample.
        return static_cast<uint8_t>(static_cast<uint16_t>(ch.Sample) >> 8);
    }
    default: return APU.DspRegisters[r];
    }
}

// Chooses the envelope by priority: bit 7 of adsr1 selects ADSR and gain is ignored. Otherwise
// gain 0x00-0x7F is a fixed level, 0x80-0xBF falls and 0xC0-0xFF rises. Where QrxSetSoundMode
// returns false, the rates are left alone.
void QrxFixEnvelope(int voice, uint8_t gain, uint8_t adsr1, uint8_t adsr2) {
    // QrxSetAPUDSP already holds this lock when it gets here, so the lock must allow its holder to
    // take it again.
    QrxSoundGuard guard(QrxSoundLock);
    voice &= 7;
    if (adsr1 & 0x80) {
        if (!QrxSetSoundMode(voice, MODE_ADSR)) return;
        int attack = AttackRate[adsr1 & 0x0F];
        if (attack == 1 && !Settings.LockstepSound) attack = 0;
        // For adsr1 0xAF and adsr2 0xE3 the indices are attack 15, decay 2 and sustain rate 3,
        // with sustain level 7.
        QrxSetSoundADSR(voice, attack, DecayRate[(adsr1 >> 4) & 7], SustainRate[adsr2 & 0x1F], adsr2 >> 5, 8);
    } else if (!(gain & 0x80)) {
        if (!QrxSetSoundMode(voice, MODE_GAIN)) return;
        QrxSetEnvelopeRate(voice, 0, 0, gain & 0x7F);
        QrxSetEnvelopeHeight(voice, gain & 0x7F);
    } else if (gain & 0x40) {
        // Bit 0x20 picks the bent line: 0xC5 rises linearly and 0xE5 bent, both with rate index 5,
        // towards 127.
        if (!QrxSetSoundMode(voice, (gain & 0x20) ? MODE_INCREASE_BENT_LINE : MODE_INCREASE_LINEAR)) return;
        QrxSetEnvelopeRate(voice, IncreaseRate[gain & 0x1F], 1, 127);
    } else {
        int time;
        int mode;
        if (gain & 0x20) {
            mode = MODE_DECREASE_EXPONENTIAL;
            const int t = DecreaseRateExp[gain & 0x1F];
            // Negative table entries pass unchanged; the others are halved, rounding down.
            time = t < 0 ? t : t / 2;
        } else {
            mode = MODE_DECREASE_LINEAR;
            time = IncreaseRate[gain & 0x1F];
        }
        if (!QrxSetSoundMode(voice, mode)) return;
        QrxSetEnvelopeRate(voice, time, -1, 0);
    }
}
