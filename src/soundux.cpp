// The sound DSP's voice and mixer-control side: the records `so` and
// `SoundData`, key on and key off, the ADSR and GAIN envelope state machine
// with its rate tables, pitch, noise rate, voice type and volume, the master
// and echo settings, the output rate, the sound reset and start-up, and the
// rebuilding of the mixer state after a saved state was loaded. The BRR
// decoder and the mixer itself live in soundux_mix.cpp.
//
// Callers: the DSP register writes (apu.cpp) on the emulation thread, the
// host's start-up (QrxInitSound, QrxSetPlaybackRate, QrxSetSoundMute) and the
// saved-state code. Every public operation takes QrxSoundLock, which the mixer
// also holds for each call, so a mix on the host's audio thread never sees a
// voice or echo change half done.
#include "soundux.h"

#include <cstdlib>
#include <cstring>

#include "apu.h"
#include "port.h"
#include "quorix.h"

SSoundStatus so;
SSoundData SoundData;
std::recursive_mutex QrxSoundLock;

int32_t FilterTaps[8];
int32_t Echo[kEchoLineCapacity];
int32_t Loop[16];

const int32_t AttackRate[16] = {4100, 2600, 1500, 1000, 640, 380, 260, 160, 96, 64, 40, 24, 16, 10, 6, 1};
const int32_t DecayRate[8] = {1200, 740, 440, 290, 180, 110, 74, 37};
const int32_t SustainRate[32] = {-1,   38000, 28000, 24000, 19000, 14000, 12000, 9400, 7100, 5900, 4700,
                                 3500, 2900,  2400,  1800,  1500,  1200,  880,   740,  590,  440,  370,
                                 290,  220,   180,   150,   110,   92,    74,    55,   37,   18};
const int32_t IncreaseRate[32] = {-1,  4100, 3100, 2600, 2000, 1500, 1300, 1000, 770, 640, 510, 380, 320, 260, 190, 160,
                                  130, 96,   80,   64,   48,   40,   32,   24,   20,  16,  12,  10,  8,   6,   4,   2};
const int32_t DecreaseRateExp[32] = {-1,   38000, 28000, 24000, 19000, 14000, 12000, 9400, 7100, 5900, 4700,
                                     3500, 2900,  2400,  1800,  1500,  1200,  880,   740,  590,  440,  370,
                                     290,  220,   180,   150,   110,   92,    74,    55,   37,   18};
const int32_t NoiseFreq[32] = {0,    16,   21,   25,   31,   42,   50,   63,    84,    100,  125,
                               167,  200,  250,  333,  400,  500,  667,  800,   1000,  1300, 1600,
                               2000, 2700, 3200, 4000, 5300, 6400, 8000, 10700, 16000, 32000};
// Envelope steps that a phase of the given time takes, by state.
const int32_t EnvelopeSteps[10] = {0, 64, 619, 619, 128, 1, 64, 55, 64, 619};

namespace {

inline Channel& VoiceOf(int voice) { return SoundData.Voices[voice & 7]; }
inline uint8_t VoiceRegister(int voice, int r) { return APU.DspRegisters[((voice & 7) << 4) | r]; }
inline int SustainTarget(const Channel& ch) { return (ch.SustainLevel * 127) >> 3; }
// In mono the one output side takes the average of both magnitudes.
inline int MonoAverage(int left, int right) { return (std::abs(left) + std::abs(right)) / 2; }

// (Hz << 16) / rate, or the step unchanged when there is no rate yet.
void RecomputeStep(Channel& ch, uint32_t hz) {
    if (so.PlaybackRate > 0)
        ch.Step = static_cast<uint32_t>((static_cast<uint64_t>(hz) << 16) / static_cast<uint32_t>(so.PlaybackRate));
}

uint32_t NoiseHz() { return static_cast<uint32_t>(NoiseFreq[APU.DspRegisters[DSP_FLG] & 0x1F]); }

}  // namespace

// ---------------------------------------------------------------------------
// Envelope helpers shared with the mixer
// ---------------------------------------------------------------------------

uint32_t QrxEnvelopeRateFor(int state, int32_t timeMs) {
    if (timeMs <= 0 || so.PlaybackRate <= 0 || state < 0 || state > 9) return 0;
    const uint64_t numerator = static_cast<uint64_t>(EnvelopeSteps[state]) * 65536000u;
    const uint64_t divisor = static_cast<uint64_t>(timeMs) * static_cast<uint64_t>(so.PlaybackRate);
    const uint64_t rate = numerator / divisor;
    return rate > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(rate);
}

void QrxTimeEnvelopePhase(Channel& ch, int32_t timeMs, int direction, int target) {
    ch.EnvTarget = static_cast<int16_t>(target);
    if (timeMs == -1) {
        ch.EnvDirection = 0;
        ch.EnvRate = 0;
        return;
    }
    ch.EnvDirection = direction;
    ch.EnvRate = QrxEnvelopeRateFor(ch.State, timeMs);
}

void QrxUpdateVoiceLevels(Channel& ch) {
    ch.LevelLeft = static_cast<int16_t>(ch.VolumeLeft * ch.EnvLevel / 128);
    ch.LevelRight = static_cast<int16_t>(ch.VolumeRight * ch.EnvLevel / 128);
}

void QrxEnterSustain(Channel& ch) {
    ch.State = SOUND_SUSTAIN;
    QrxTimeEnvelopePhase(ch, ch.SustainTime, -1, 0);
}

void QrxEnterDecay(Channel& ch) {
    ch.State = SOUND_DECAY;
    QrxTimeEnvelopePhase(ch, ch.DecayTime, -1, SustainTarget(ch));
}

// ---------------------------------------------------------------------------
// Voices: key on and off, the end of a voice, envelope modes and rates
// ---------------------------------------------------------------------------

void QrxAPUSetEndOfSample(int voice, Channel* ch) {
    const uint8_t bit = static_cast<uint8_t>(1 << (voice & 7));
    ch->State = SOUND_SILENT;
    ch->Mode = MODE_NONE;
    APU.DspRegisters[DSP_ENDX] |= bit;
    APU.DspRegisters[DSP_KON] &= static_cast<uint8_t>(~bit);
    APU.DspRegisters[DSP_KOF] &= static_cast<uint8_t>(~bit);
    APU.KeyedVoices &= static_cast<uint8_t>(~bit);
}

void QrxAPUSetEndX(int voice) { APU.DspRegisters[DSP_ENDX] |= static_cast<uint8_t>(1 << (voice & 7)); }

bool QrxSetSoundMode(int voice, int mode) {
    QrxSoundGuard guard(QrxSoundLock);
    Channel& ch = VoiceOf(voice);
    switch (mode) {
    case MODE_ADSR:
        if (ch.Mode != MODE_NONE && ch.Mode != MODE_ADSR) return false;
        ch.Mode = MODE_ADSR;
        return true;
    case MODE_RELEASE:
        if (ch.Mode == MODE_NONE) return false;
        ch.Mode = MODE_RELEASE;
        return true;
    case MODE_GAIN:
    case MODE_INCREASE_LINEAR:
    case MODE_INCREASE_BENT_LINE:
    case MODE_DECREASE_LINEAR:
    case MODE_DECREASE_EXPONENTIAL:
        if (ch.Mode == MODE_RELEASE) return false;
        ch.Mode = mode;
        if (ch.State != SOUND_SILENT) ch.State = mode;
        return true;
    default: return false;
    }
}

void QrxSetSoundADSR(int voice, int attack, int decay, int sustain, int sustainLevel, int release) {
    QrxSoundGuard guard(QrxSoundLock);
    Channel& ch = VoiceOf(voice);
    ch.AttackTime = attack;
    ch.DecayTime = decay;
    ch.SustainTime = sustain;
    ch.SustainLevel = (sustainLevel & 7) + 1;
    ch.ReleaseTime = release;
    switch (ch.State) {
    case SOUND_ATTACK: QrxTimeEnvelopePhase(ch, ch.AttackTime, 1, 127); break;
    case SOUND_DECAY: QrxTimeEnvelopePhase(ch, ch.DecayTime, -1, SustainTarget(ch)); break;
    case SOUND_SUSTAIN: QrxTimeEnvelopePhase(ch, ch.SustainTime, -1, 0); break;
    default: break;
    }
}

void QrxSetEnvelopeRate(int voice, int time, int direction, int target) {
    QrxSoundGuard guard(QrxSoundLock);
    QrxTimeEnvelopePhase(VoiceOf(voice), time, direction, target);
}

void QrxSetEnvelopeHeight(int voice, int level) {
    QrxSoundGuard guard(QrxSoundLock);
    Channel& ch = VoiceOf(voice);
    level = level < 0 ? 0 : (level > 127 ? 127 : level);
    ch.EnvLevel = level;
    ch.EnvFine = level << 24;
    QrxUpdateVoiceLevels(ch);
    if (level == 0 && ch.State != SOUND_SILENT && ch.State != SOUND_GAIN) QrxAPUSetEndOfSample(voice, &ch);
}

int QrxGetEnvelopeHeight(int voice) {
    QrxSoundGuard guard(QrxSoundLock);
    const Channel& ch = VoiceOf(voice);
    if (Settings.EnvelopeReadback && ch.State != SOUND_SILENT && ch.State != SOUND_GAIN) return ch.EnvLevel;
    return 0;
}

void QrxPlaySample(int voice) {
    QrxSoundGuard guard(QrxSoundLock);
    voice &= 7;
    Channel& ch = SoundData.Voices[voice];
    ch.State = SOUND_SILENT;
    ch.Mode = MODE_NONE;
    ch.EnvLevel = 0;
    ch.EnvFine = 0;
    QrxFixEnvelope(voice, VoiceRegister(voice, VOICE_GAIN), VoiceRegister(voice, VOICE_ADSR1),
                   VoiceRegister(voice, VOICE_ADSR2));

    ch.SampleNumber = VoiceRegister(voice, VOICE_SRCN);
    ch.Type = (APU.DspRegisters[DSP_NON] >> voice) & 1 ? SOUND_NOISE : SOUND_SAMPLE;
    RecomputeStep(ch, ch.Type == SOUND_NOISE ? NoiseHz() : ch.PitchHz);

    ch.Looping = 0;
    ch.LastBlock = 0;
    ch.Previous[0] = ch.Previous[1] = 0;
    ch.NeedsDecode = 1;
    const uint16_t entry = static_cast<uint16_t>((APU.DspRegisters[DSP_DIR] << 8) + 4 * ch.SampleNumber);
    ch.BlockAddress = IAPU.SoundRam[entry] | (IAPU.SoundRam[static_cast<uint16_t>(entry + 1)] << 8);
    ch.SampleIndex = 0;
    ch.EnvAccumulator = 0;
    ch.NextSample = 0;
    ch.InterpStep = 0;
    ch.BlockSamples = ch.Decoded;

    if (ch.Mode == MODE_ADSR) {
        if (ch.AttackTime == 0) {
            if (ch.DecayTime == 0 || ch.SustainLevel == 8) {
                ch.EnvLevel = SustainTarget(ch);
                QrxEnterSustain(ch);
            } else {
                ch.EnvLevel = 127;
                QrxEnterDecay(ch);
            }
        } else {
            ch.State = SOUND_ATTACK;
            ch.EnvLevel = 0;
            QrxTimeEnvelopePhase(ch, ch.AttackTime, 1, 127);
        }
        QrxUpdateVoiceLevels(ch);
        ch.EnvFine = ch.EnvLevel << 24;
    } else if (ch.Mode >= MODE_GAIN) {
        ch.State = ch.Mode;
    }
    QrxFixEnvelope(voice, VoiceRegister(voice, VOICE_GAIN), VoiceRegister(voice, VOICE_ADSR1),
                   VoiceRegister(voice, VOICE_ADSR2));
}

void QrxSetSoundKeyOff(int voice) {
    QrxSoundGuard guard(QrxSoundLock);
    Channel& ch = VoiceOf(voice);
    if (ch.State == SOUND_SILENT) return;
    ch.State = SOUND_RELEASE;
    ch.Mode = MODE_RELEASE;
    ch.EnvTarget = 0;
    ch.EnvDirection = -1;
    ch.EnvRate = QrxEnvelopeRateFor(SOUND_RELEASE, 8);
}

// ---------------------------------------------------------------------------
// Pitch, type, volume
// ---------------------------------------------------------------------------

void QrxSetSoundHertz(int voice, int hz) {
    QrxSoundGuard guard(QrxSoundLock);
    VoiceOf(voice).PitchHz = static_cast<uint32_t>(hz);
    QrxSetSoundFrequency(voice, hz);
}

void QrxSetSoundFrequency(int voice, int hz) {
    QrxSoundGuard guard(QrxSoundLock);
    Channel& ch = VoiceOf(voice);
    RecomputeStep(ch, ch.Type == SOUND_NOISE ? NoiseHz() : static_cast<uint32_t>(hz));
}

void QrxSetSoundType(int voice, int type) {
    QrxSoundGuard guard(QrxSoundLock);
    VoiceOf(voice).Type = type == SOUND_NOISE ? SOUND_NOISE : SOUND_SAMPLE;
}

void QrxSetSoundSample(int, int) {}

void QrxSetSoundVolume(int voice, int16_t left, int16_t right) {
    QrxSoundGuard guard(QrxSoundLock);
    Channel& ch = VoiceOf(voice);
    if (!so.Stereo) left = static_cast<int16_t>(MonoAverage(left, right));
    ch.VolumeLeft = left;
    ch.VolumeRight = right;
    QrxUpdateVoiceLevels(ch);
}

// ---------------------------------------------------------------------------
// Master and echo settings
// ---------------------------------------------------------------------------

namespace {
void ApplySideVolumes(int16_t& left, int16_t& right, int32_t bySide[2], int l, int r, bool average) {
    if (average && !so.Stereo) l = MonoAverage(l, r);
    left = static_cast<int16_t>(l);
    right = static_cast<int16_t>(r);
    // Reverse stereo is never set here, so side 0 is the left.
    bySide[0] = l;
    bySide[1] = r;
}
}  // namespace

void QrxSetMasterVolume(int16_t left, int16_t right) {
    QrxSoundGuard guard(QrxSoundLock);
    if (Settings.MasterVolumeOff) {
        SoundData.MasterVolumeLeft = SoundData.MasterVolumeRight = 127;
        SoundData.MasterVolumeBySide[0] = SoundData.MasterVolumeBySide[1] = 127;
        return;
    }
    ApplySideVolumes(SoundData.MasterVolumeLeft, SoundData.MasterVolumeRight, SoundData.MasterVolumeBySide, left, right,
                     true);
}

void QrxSetEchoVolume(int16_t left, int16_t right) {
    QrxSoundGuard guard(QrxSoundLock);
    ApplySideVolumes(SoundData.EchoVolumeLeft, SoundData.EchoVolumeRight, SoundData.EchoVolumeBySide, left, right,
                     true);
}

void QrxSetEchoEnable(uint8_t mask) {
    QrxSoundGuard guard(QrxSoundLock);
    SoundData.EchoVoicesWritten = mask;
    const int32_t inForce = (!SoundData.EchoWriteEnabled || Settings.EchoOff) ? 0 : mask;
    if (inForce && SoundData.EchoVoices == 0) QrxClearEcho();
    SoundData.EchoVoices = inForce;
    for (int i = 0; i < 8; i++) SoundData.Voices[i].EchoSend = (inForce >> i) & 1 ? EchoBuffer : DummyEchoBuffer;
}

void QrxClearEcho() {
    QrxSoundGuard guard(QrxSoundLock);
    std::memset(Echo, 0, sizeof Echo);
    std::memset(Loop, 0, sizeof Loop);
}

void QrxSetEchoDelay(int delay) {
    QrxSoundGuard guard(QrxSoundLock);
    int64_t length = static_cast<int64_t>(512) * (delay & 0x0F) * (so.PlaybackRate > 0 ? so.PlaybackRate : 0) / 32000;
    if (so.Stereo) length *= 2;
    // The delay line has a fixed size; a longer delay (output rates above
    // 200 kHz) is clamped to it, keeping whole stereo frames.
    if (length > kEchoLineCapacity) length = so.Stereo ? (kEchoLineCapacity & ~1) : kEchoLineCapacity;
    SoundData.EchoLength = static_cast<int32_t>(length);
    if (SoundData.EchoLength <= 0 || SoundData.EchoPosition < 0)
        SoundData.EchoPosition = 0;
    else
        SoundData.EchoPosition %= SoundData.EchoLength;
    QrxSetEchoEnable(APU.DspRegisters[DSP_EON]);
}

void QrxSetEchoFeedback(int value) {
    QrxSoundGuard guard(QrxSoundLock);
    SoundData.EchoFeedback = value < -128 ? -128 : (value > 127 ? 127 : value);
}

void QrxSetEchoWriteEnable(bool enabled) {
    QrxSoundGuard guard(QrxSoundLock);
    SoundData.EchoWriteEnabled = enabled ? 1 : 0;
    QrxSetEchoDelay(APU.DspRegisters[DSP_EDL] & 0x0F);
}

void QrxSetFilterCoefficient(int tap, int value) {
    QrxSoundGuard guard(QrxSoundLock);
    FilterTaps[tap & 7] = value;
    bool rest = true;
    for (int i = 1; i < 8; i++) rest = rest && FilterTaps[i] == 0;
    SoundData.FirPassThrough = (FilterTaps[0] == 127 || FilterTaps[0] == 0) && rest;
}

void QrxSetFrequencyModulationEnable(uint8_t mask) {
    QrxSoundGuard guard(QrxSoundLock);
    SoundData.PitchModVoices = mask & 0xFE;
}

void QrxSetSoundControl(int voiceMask) {
    QrxSoundGuard guard(QrxSoundLock);
    so.VoiceMask = voiceMask;
}

// ---------------------------------------------------------------------------
// Output rate, mute, reset, start-up, saved states
// ---------------------------------------------------------------------------

void QrxSetPlaybackRate(uint32_t rate) {
    QrxSoundGuard guard(QrxSoundLock);
    so.PlaybackRate = static_cast<int32_t>(rate > 0x7FFFFFFF ? 0x7FFFFFFF : rate);
    QrxSetEchoDelay(APU.DspRegisters[DSP_EDL] & 0x0F);
    if (rate == 0) return;
    for (Channel& ch : SoundData.Voices) RecomputeStep(ch, ch.Type == SOUND_NOISE ? NoiseHz() : ch.PitchHz);
}

bool QrxSetSoundMute(bool mute) {
    QrxSoundGuard guard(QrxSoundLock);
    const bool previous = so.Mute != 0;
    so.Mute = mute ? 1 : 0;
    return previous;
}

namespace {
// The echo settings as the register file holds them: write enable (FLG bit 5), the echo
// voices, the delay, the feedback and the eight filter taps.
void ApplyEchoRegisters() {
    const uint8_t* dsp = APU.DspRegisters;
    SoundData.EchoWriteEnabled = (dsp[DSP_FLG] & 0x20) ? 0 : 1;
    SoundData.EchoVoicesWritten = dsp[DSP_EON];
    if (SoundData.EchoPosition < 0) SoundData.EchoPosition = 0;
    QrxSetEchoDelay(dsp[DSP_EDL] & 0x0F);
    SoundData.EchoFeedback = static_cast<int8_t>(dsp[DSP_EFB]);
    for (int i = 0; i < 8; i++) QrxSetFilterCoefficient(i, static_cast<int8_t>(dsp[(i << 4) | VOICE_FIR]));
}

// Everything the mixer takes from the register file, taken from it again: the master and echo
// volumes, the echo settings, pitch modulation, the noise rate, and each voice's volume, type
// and pitch. The voices' play state (keyed, envelope) is the mixer's own and stays as it is.
void RebuildMixerFromRegisters() {
    const uint8_t* dsp = APU.DspRegisters;
    QrxSetMasterVolume(static_cast<int8_t>(dsp[DSP_MVOL_L]), static_cast<int8_t>(dsp[DSP_MVOL_R]));
    QrxSetEchoVolume(static_cast<int8_t>(dsp[DSP_EVOL_L]), static_cast<int8_t>(dsp[DSP_EVOL_R]));
    ApplyEchoRegisters();
    QrxSetFrequencyModulationEnable(dsp[DSP_PMON]);
    SoundData.NoiseRate = NoiseFreq[dsp[DSP_FLG] & 0x1F];
    for (int i = 0; i < 8; i++) {
        QrxSetSoundVolume(i, static_cast<int8_t>(VoiceRegister(i, VOICE_VOL_L)),
                          static_cast<int8_t>(VoiceRegister(i, VOICE_VOL_R)));
        QrxSetSoundType(i, (dsp[DSP_NON] >> i) & 1 ? SOUND_NOISE : SOUND_SAMPLE);
        QrxSetSoundHertz(i, ((VoiceRegister(i, VOICE_PITCH_H) << 8 | VoiceRegister(i, VOICE_PITCH_L)) & 0x3FFF) << 3);
    }
}
}  // namespace

void QrxResetSound(bool) {
    QrxSoundGuard guard(QrxSoundLock);
    for (Channel& ch : SoundData.Voices) {
        ch.State = SOUND_SILENT;
        ch.Mode = MODE_NONE;
        ch.Type = SOUND_SAMPLE;
        ch.VolumeLeft = ch.VolumeRight = 0;
        ch.PitchHz = 0;
        ch.Phase = 0;
        ch.Looping = 0;
        ch.EnvTarget = 0;
        ch.EnvAccumulator = 0;
        ch.EnvRate = 0;
        ch.EnvLevel = 0;
        ch.EnvFine = 0;
        ch.LevelLeft = ch.LevelRight = 0;
        ch.EnvDirection = 0;
        ch.AttackTime = ch.DecayTime = ch.SustainTime = ch.ReleaseTime = 0;
        ch.SustainLevel = 0;
        ch.BlockSamples = ch.Decoded;
        if (!ch.EchoSend) ch.EchoSend = DummyEchoBuffer;
    }
    SoundData.EchoPosition = 0;
    SoundData.EchoFeedback = 0;
    SoundData.EchoLength = 1;
    // The reset mutes the DSP until the game clears FLG bit 6; the host's
    // own mute is left as the host set it.
    SoundData.DspMute = 1;
    FilterTaps[0] = 127;
    for (int i = 1; i < 8; i++) FilterTaps[i] = 0;
    so.NoiseState = 1;
    so.VoiceMask = 255;
    SoundData.MasterVolumeLeft = SoundData.MasterVolumeRight = 127;
    SoundData.MasterVolumeBySide[0] = SoundData.MasterVolumeBySide[1] = 127;
    SoundData.FirPassThrough = 1;
    // The registers keep their values through a reset (the power-on reset has just cleared
    // them), and a write that does not change a register is only stored: the mixer must start
    // from what they hold, or keyed voices play at the reset's volumes until the game rewrites
    // every register.
    RebuildMixerFromRegisters();
}

bool QrxInitSound(int mode, bool stereo, int bufferSize) {
    {
        QrxSoundGuard guard(QrxSoundLock);
        so.VoiceMask = 255;
        QrxResetSound(true);
    }
    return QrxReopenSound(mode, stereo, bufferSize);
}

bool QrxReopenSound(int mode, bool stereo, int bufferSize) {
    {
        QrxSoundGuard guard(QrxSoundLock);
        so.PlaybackRate = 0;
        so.BufferSize = 0;
        so.Stereo = stereo ? 1 : 0;
        so.SixteenBit = Settings.Samples16Bit ? 1 : 0;
        so.Encoded = 0;
        // Until a device plays, nothing is heard.
        so.Mute = 1;
    }
    if ((mode & 7) == 0) return true;
    if (!QrxOpenSoundDevice(mode, stereo, bufferSize)) {
        QrxMessage(4, 4, "Sound device open failed");
        return false;
    }
    return true;
}

namespace {
// A saved state is file-controlled: keep every restored field the mixer
// indexes or loops on inside its range.
void BoundRestoredVoice(Channel& ch) {
    if (ch.State < SOUND_SILENT || ch.State > SOUND_DECREASE_EXPONENTIAL) ch.State = SOUND_SILENT;
    if (ch.Mode != MODE_NONE && ch.Mode != MODE_ADSR && (ch.Mode < MODE_RELEASE || ch.Mode > MODE_DECREASE_EXPONENTIAL))
        ch.Mode = MODE_NONE;
    if (ch.State == SOUND_SILENT) ch.Mode = MODE_NONE;
    ch.Type = ch.Type == SOUND_NOISE ? SOUND_NOISE : SOUND_SAMPLE;
    ch.EnvLevel = ch.EnvLevel < 0 ? 0 : (ch.EnvLevel > 127 ? 127 : ch.EnvLevel);
    if (ch.SustainLevel < 1 || ch.SustainLevel > 8) ch.SustainLevel = 8;
    ch.BlockAddress &= 0xFFFF;
    // The pitch register holds 14 bits: at most 0x3FFF x 8 Hz.
    if (ch.PitchHz > 0x3FFF * 8) ch.PitchHz = 0x3FFF * 8;
    if (ch.SampleIndex > 15 && ch.SampleIndex != 0xFFFFFF) ch.SampleIndex = 15;
    ch.Phase &= 0xFFFF;
    ch.EnvAccumulator &= 0xFFFF;
    ch.Looping = ch.Looping ? 1 : 0;
    ch.LastBlock = ch.LastBlock ? 1 : 0;
}
}  // namespace

void QrxFixSoundAfterSnapshotLoad() {
    QrxSoundGuard guard(QrxSoundLock);
    SoundData.DspMute = (APU.DspRegisters[DSP_FLG] & 0x40) ? 1 : 0;
    ApplyEchoRegisters();
    SoundData.PitchModVoices &= 0xFE;
    for (int i = 0; i < 8; i++) {
        Channel& ch = SoundData.Voices[i];
        BoundRestoredVoice(ch);
        ch.NeedsDecode = 1;
        ch.BlockSamples = ch.Decoded;
        QrxSetSoundFrequency(i, static_cast<int>(ch.PitchHz));
        ch.EnvFine = ch.EnvLevel << 24;
        ch.NextSample = 0;
        ch.InterpStep = 0;
        ch.Previous[0] = ch.SavedPrevious[0];
        ch.Previous[1] = ch.SavedPrevious[1];
    }
    ApplySideVolumes(SoundData.MasterVolumeLeft, SoundData.MasterVolumeRight, SoundData.MasterVolumeBySide,
                     SoundData.MasterVolumeLeft, SoundData.MasterVolumeRight, false);
    ApplySideVolumes(SoundData.EchoVolumeLeft, SoundData.EchoVolumeRight, SoundData.EchoVolumeBySide,
                     SoundData.EchoVolumeLeft, SoundData.EchoVolumeRight, false);
}
