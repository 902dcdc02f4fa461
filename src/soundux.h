// The sound DSP's mixer side: the output format `so`, the mixer state
// `SoundData` with its eight voices, the envelope and pitch operations that
// DSP register writes call, BRR decoding, the echo and the mixer itself.
//
// Threads: DSP register writes, key on/off and echo changes come from the
// emulation thread (through apu.cpp); the host calls QrxMixSamples from its
// audio thread (or synchronously after each frame, as qrx-run does). One lock,
// `QrxSoundLock`, is held around each mix call and each DSP-side change, so the
// two never see each other's half-done work.
#pragma once

#include <cstdint>
#include <mutex>

// Output format shared with the host's audio output.
struct SSoundStatus {
    int32_t VoiceMask;     // bit n set: voice n is mixed
    int32_t PlaybackRate;  // output rate in Hz; 0 until a device is opened
    int32_t BufferSize;    // sample values per output buffer (host's)
    int32_t NoiseState;    // noise generator shift register
    uint8_t Mute;          // the host's mute: silence, voices do not advance
    int32_t Stereo;        // two interleaved channels, left first
    uint8_t SixteenBit;    // signed 16-bit output, else unsigned 8-bit
    uint8_t Encoded;       // always false
};

// Envelope states (Channel::State) and modes (Channel::Mode).
enum : int32_t {
    SOUND_SILENT = 0,
    SOUND_ATTACK = 1,
    SOUND_DECAY = 2,
    SOUND_SUSTAIN = 3,
    SOUND_RELEASE = 4,
    SOUND_GAIN = 5,
    SOUND_INCREASE_LINEAR = 6,
    SOUND_INCREASE_BENT_LINE = 7,
    SOUND_DECREASE_LINEAR = 8,
    SOUND_DECREASE_EXPONENTIAL = 9,
};
enum : int32_t {
    MODE_NONE = 0,
    MODE_ADSR = 1,
    MODE_RELEASE = 4,
    MODE_GAIN = 5,
    MODE_INCREASE_LINEAR = 6,
    MODE_INCREASE_BENT_LINE = 7,
    MODE_DECREASE_LINEAR = 8,
    MODE_DECREASE_EXPONENTIAL = 9,
};
enum : int32_t { SOUND_SAMPLE = 0, SOUND_NOISE = 1 };

// One voice. Fields marked * are saved in states; the others are rebuilt.
struct Channel {
    int32_t State;             // * envelope state
    int32_t Type;              // * SOUND_SAMPLE or SOUND_NOISE
    int16_t VolumeLeft;        // * VOL(L) as applied
    int16_t VolumeRight;       // * VOL(R) as applied
    uint32_t PitchHz;          // * 14-bit pitch x 8
    uint32_t Step;             // source samples per output sample, 16.16
    uint32_t Phase;            // * fraction of the current source sample
    uint8_t Looping;           // * the sample loops after its last block
    int32_t EnvLevel;          // * 0..127
    int16_t LevelLeft;         // * volume x EnvLevel / 128
    int16_t LevelRight;        // *
    int16_t EnvTarget;         // * level at which the current phase ends
    uint32_t EnvAccumulator;   // * 16.16 accumulator of envelope steps
    uint32_t EnvRate;          // * envelope steps per output sample, 16.16
    int32_t EnvDirection;      // * +1, -1, 0
    int32_t AttackTime;        // * ms, -1 never
    int32_t DecayTime;         // *
    int32_t SustainTime;       // *
    int32_t ReleaseTime;       // *
    int32_t SustainLevel;      // * 1..8
    int16_t Sample;            // * current source sample
    int16_t Decoded[16];       // * decoded samples of the current BRR block
    int16_t SavedPrevious[2];  // * Previous as saved in states
    int16_t* BlockSamples;     // the block in use (always Decoded: a cache hit is copied in)
    uint16_t SampleNumber;     // * SRCN latched at key on
    uint8_t LastBlock;         // * the block in use carries the end flag
    uint8_t NeedsDecode;       // * decode the first block at the next mix
    uint32_t BlockAddress;     // * sound RAM address of the next BRR block
    uint32_t SampleIndex;      // * index of Sample in the block; 0xFFFFFF after the end
    int32_t* EchoSend;         // EchoBuffer or DummyEchoBuffer
    int32_t Mode;              // * envelope mode
    int32_t EnvFine;           // level with 24 fraction bits
    int16_t NextSample;        // following source sample (interpolation target)
    int32_t InterpStep;        // per-output-sample interpolation increment
    int32_t Previous[2];       // last two decoded samples, newest first
};

// The mixer state.
struct SSoundData {
    int16_t MasterVolumeLeft;
    int16_t MasterVolumeRight;
    int16_t EchoVolumeLeft;
    int16_t EchoVolumeRight;
    int32_t EchoVoices;         // voices feeding the echo, after write-enable and options
    int32_t EchoFeedback;       // -128..127
    int32_t EchoPosition;       // index into the delay line
    int32_t EchoLength;         // delay-line length in sample values
    int32_t EchoWriteEnabled;   // FLG bit 5 clear
    int32_t EchoVoicesWritten;  // EON as last written
    int32_t PitchModVoices;     // PMON with bit 0 cleared
    int32_t Reserved[3];
    Channel Voices[8];
    uint8_t FirPassThrough;  // the echo filter passes its input unchanged
    int32_t MasterVolumeBySide[2];
    int32_t EchoVolumeBySide[2];
    int32_t NoiseRate;  // Hz from FLG
    uint8_t DspMute;    // the game's mute (FLG bit 6, set by every sound reset):
                        // silence out, while the voices go on
};

extern SSoundStatus so;
extern SSoundData SoundData;

// Echo and mixer buffers.
constexpr int kMixBufferValues = 16384;  // values mixed per chunk
// Delay line: EDL 15 in stereo needs 0.48 values per Hz of output rate, so
// this holds every rate up to 200 kHz; longer delays are clamped to it.
constexpr int kEchoLineCapacity = 96000;
extern int32_t FilterTaps[8];
extern int32_t Echo[kEchoLineCapacity];
extern int32_t Loop[16];
// Running index of the filter's history ring Loop: one step per output value.
extern uint32_t Z;
extern int32_t MixBuffer[kMixBufferValues];
extern int32_t EchoBuffer[kMixBufferValues];
extern int32_t DummyEchoBuffer[kMixBufferValues];

// Rate tables (ms; -1 never) and the noise rates (Hz).
extern const int32_t AttackRate[16];
extern const int32_t DecayRate[8];
extern const int32_t SustainRate[32];
extern const int32_t IncreaseRate[32];
extern const int32_t DecreaseRateExp[32];
extern const int32_t NoiseFreq[32];

// The one lock between the mixer and the DSP-side changes. Recursive so that
// an operation that holds it may call another public one.
extern std::recursive_mutex QrxSoundLock;
using QrxSoundGuard = std::lock_guard<std::recursive_mutex>;

// --- Host entry points -----------------------------------------------------

// Sound start-up before each game: mode is the rate index (low three bits 0:
// no output device), stereo, buffer size in bytes. True unless the device
// failed to open.
bool QrxInitSound(int mode, bool stereo, int bufferSize);
// The same output format and device opening without the reset: the voices, volumes and
// echo go on as the game set them, for a host that closed its device for a while.
bool QrxReopenSound(int mode, bool stereo, int bufferSize);
// Called by the host's device opening with the output rate in Hz.
void QrxSetPlaybackRate(uint32_t rate);
// Fills count sample values (16-bit when so.SixteenBit, else unsigned 8-bit;
// interleaved left/right in stereo) at buffer + byteOffset. Any count works:
// large requests are mixed in chunks.
void QrxMixSamples(uint8_t* buffer, int count);
void QrxMixSamplesO(uint8_t* buffer, int count, int byteOffset);
// The host's (and saved states') mute; returns the previous value. The game's
// own mute (FLG bit 6) is kept apart in SoundData.DspMute.
bool QrxSetSoundMute(bool mute);
void QrxSetSoundControl(int voiceMask);
void QrxResetSound(bool full);
void QrxFixSoundAfterSnapshotLoad();
// Empties the echo delay line and the filter history, as switching the echo on does.
void QrxClearEcho();

// --- Mixer control (called by DSP register writes) -------------------------

void QrxSetMasterVolume(int16_t left, int16_t right);
void QrxSetEchoVolume(int16_t left, int16_t right);
void QrxSetEchoEnable(uint8_t mask);
void QrxSetEchoFeedback(int value);
void QrxSetEchoWriteEnable(bool enabled);
void QrxSetEchoDelay(int delay);
void QrxSetFilterCoefficient(int tap, int value);
void QrxSetFrequencyModulationEnable(uint8_t mask);

// --- Voices and envelopes --------------------------------------------------

void QrxPlaySample(int voice);
void QrxSetSoundKeyOff(int voice);
void QrxAPUSetEndOfSample(int voice, Channel* ch);
void QrxAPUSetEndX(int voice);
bool QrxSetSoundMode(int voice, int mode);
void QrxSetSoundADSR(int voice, int attack, int decay, int sustain, int sustainLevel, int release);
void QrxSetEnvelopeRate(int voice, int time, int direction, int target);
void QrxSetEnvelopeHeight(int voice, int level);
int QrxGetEnvelopeHeight(int voice);
void QrxSetSoundHertz(int voice, int hz);
void QrxSetSoundFrequency(int voice, int hz);
void QrxSetSoundType(int voice, int type);
void QrxSetSoundSample(int voice, int number);
void QrxSetSoundVolume(int voice, int16_t left, int16_t right);

// --- BRR decoding ------------------------------------------------------------

void DecodeBlock(Channel* ch);
void AltDecodeBlock(Channel* ch);
void DecodeBlockAsm(const uint8_t* block, int16_t* out, int32_t& previous0, int32_t& previous1);

// --- Mixer stages --------------------------------------------------------------

void MixStereo(int count);
void MixMono(int count);

// --- Shared by the voice operations and the mixer (soundux*.cpp) -----------

// Envelope steps a phase of a given time takes, by state.
extern const int32_t EnvelopeSteps[10];
// Envelope steps per output sample (16.16) for a phase of timeMs in a state.
uint32_t QrxEnvelopeRateFor(int state, int32_t timeMs);
// Starts an envelope phase of the voice's current state: target, direction
// and the rate for timeMs (-1: the level holds).
void QrxTimeEnvelopePhase(Channel& ch, int32_t timeMs, int direction, int target);
void QrxEnterSustain(Channel& ch);
void QrxEnterDecay(Channel& ch);
// LevelLeft/LevelRight from the volumes and EnvLevel.
void QrxUpdateVoiceLevels(Channel& ch);
