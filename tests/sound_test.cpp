// Tests of the sound DSP's mixer side from small fixtures in sound RAM: BRR
// decoding and its cache, pitch, the ADSR and GAIN envelopes, noise, echo
// delay and feedback, key on and off, the two mutes, chunked mixing, the
// echo line at high output rates, saved-state bounds and the mixer's lock.
// DSP registers are written the way the sound program writes them, through
// $F2/$F3; output is mixed as the host mixes it, 16-bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "apu.h"
#include "dspport.h"
#include "host.h"
#include "quorix.h"
#include "soundux.h"
#include "spc700.h"

namespace {

constexpr int kRate = 32000;

using qrxtest::Dsp;
using qrxtest::DspRead;

// One BRR block: header and 16 four-bit samples (-8..7).
std::vector<uint8_t> Block(uint8_t header, std::initializer_list<int> nibbles) {
    std::vector<uint8_t> b(9, 0);
    b[0] = header;
    int i = 0;
    for (int n : nibbles) {
        const uint8_t v = static_cast<uint8_t>(n & 0x0F);
        b[1 + i / 2] |= (i & 1) ? v : static_cast<uint8_t>(v << 4);
        i++;
    }
    return b;
}

// Shift 12, filter 0, loop + end: a square wave of 16 samples, 8 high, 8 low.
const std::vector<uint8_t> kSquare = Block(0xC3, {7, 7, 7, 7, 7, 7, 7, 7, -7, -7, -7, -7, -7, -7, -7, -7});
// Shift 12, end without loop: one impulse, then silence. (The first frame
// of a voice already steps past sample 0.)
const std::vector<uint8_t> kImpulse = Block(0xC1, {0, 0, 7});

class Mixer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(QrxInitAPU()); }

    void SetUp() override { Start(false); }

    static void Start(bool stereo, int rate = kRate) {
        QrxHostDefaultSettings();
        Settings.SoundCpuChoice = 1;
        Settings.InterpolateVoices = 0;
        Settings.EnvelopeReadback = 1;
        Settings.EchoOff = 0;
        Settings.MasterVolumeOff = 0;
        Settings.SampleCacheOff = 0;
        Settings.AlternateBrrDecoder = 0;
        Settings.LockstepSound = 0;
        Settings.Samples16Bit = 1;
        QrxResetAPU();
        ASSERT_TRUE(QrxInitSound(0, stereo, 0));  // no device: rate set by hand
        QrxSetPlaybackRate(rate);
        QrxSetSoundMute(false);
        Dsp(0x6C, 0x00);  // FLG: sound on, echo writes on, noise rate 0
        Dsp(0x0C, 127);
        Dsp(0x1C, 127);
        Dsp(0x5D, 0x02);  // sample directory at $0200
    }

    static void Put(uint16_t at, const std::vector<uint8_t>& bytes) {
        std::memcpy(IAPU.SoundRam + at, bytes.data(), bytes.size());
    }
    static void Directory(int srcn, uint16_t start, uint16_t loop) {
        const uint16_t e = static_cast<uint16_t>(0x200 + 4 * srcn);
        IAPU.SoundRam[e] = start & 0xFF;
        IAPU.SoundRam[e + 1] = start >> 8;
        IAPU.SoundRam[e + 2] = loop & 0xFF;
        IAPU.SoundRam[e + 3] = loop >> 8;
    }
    // Voice v plays sample 0 (the square wave at $0300 unless placed otherwise).
    static void Voice(int v, uint16_t pitch, uint8_t adsr1, uint8_t adsr2, uint8_t gain, int8_t volume = 127) {
        const uint8_t r = static_cast<uint8_t>(v << 4);
        Dsp(r | 0, static_cast<uint8_t>(volume));
        Dsp(r | 1, static_cast<uint8_t>(volume));
        Dsp(r | 2, pitch & 0xFF);
        Dsp(r | 3, pitch >> 8);
        Dsp(r | 4, 0);
        Dsp(r | 5, adsr1);
        Dsp(r | 6, adsr2);
        Dsp(r | 7, gain);
    }
    static void SquareVoice(uint16_t pitch, uint8_t adsr1, uint8_t adsr2, uint8_t gain) {
        Put(0x0300, kSquare);
        Directory(0, 0x0300, 0x0300);
        Voice(0, pitch, adsr1, adsr2, gain);
        Dsp(0x4C, 0x01);
    }

    static std::vector<int16_t> Mix(int values) {
        std::vector<int16_t> out(static_cast<size_t>(values));
        QrxMixSamples(reinterpret_cast<uint8_t*>(out.data()), values);
        return out;
    }
    // Output frames (mono values) until the predicate holds, at most `limit`.
    template <class Done>
    static int FramesUntil(Done done, int limit) {
        int16_t one;
        for (int f = 0; f < limit; f++) {
            if (done()) return f;
            QrxMixSamples(reinterpret_cast<uint8_t*>(&one), 1);
        }
        return -1;
    }
    static Channel& V0() { return SoundData.Voices[0]; }
};

double RisingCrossingsPerSecond(const std::vector<int16_t>& s, int rate) {
    int crossings = 0;
    for (size_t i = 1; i < s.size(); i++)
        if (s[i - 1] < 0 && s[i] >= 0) crossings++;
    return crossings * static_cast<double>(rate) / s.size();
}

// ---------------------------------------------------------------------------
// BRR decoding
// ---------------------------------------------------------------------------

TEST_F(Mixer, BlockDecodesShiftFlagsAndClamp) {
    Channel ch{};
    Put(0x0400, {0xC3, 0x7F});
    ch.BlockAddress = 0x0400;
    DecodeBlock(&ch);
    EXPECT_EQ(ch.BlockSamples[0], 28672);
    EXPECT_EQ(ch.BlockSamples[1], -4096);
    EXPECT_TRUE(ch.LastBlock);
    EXPECT_TRUE(ch.Looping);
    EXPECT_EQ(ch.BlockAddress, 0x0409u);

    // Shift 15: the default decoder clamps, the alternative one wraps.
    Put(0x0500, {0xF0, 0x78});
    ch = Channel{};
    ch.BlockAddress = 0x0500;
    DecodeBlock(&ch);
    EXPECT_EQ(ch.BlockSamples[0], 32767);
    EXPECT_EQ(ch.BlockSamples[1], -32768);
    Settings.AlternateBrrDecoder = 1;
    Settings.SampleCacheOff = 1;
    ch = Channel{};
    ch.BlockAddress = 0x0500;
    DecodeBlock(&ch);
    EXPECT_EQ(ch.BlockSamples[0], static_cast<int16_t>(7 << 15));
    EXPECT_EQ(ch.BlockSamples[1], static_cast<int16_t>(-8 * 32768));
}

TEST_F(Mixer, FilterOnePredictsFromThePreviousSample) {
    Channel ch{};
    Put(0x0400, {0x04, 0x00});
    ch.BlockAddress = 0x0400;
    ch.Previous[0] = 1000;
    DecodeBlock(&ch);
    EXPECT_EQ(ch.BlockSamples[0], 937);
}

TEST_F(Mixer, BlockPastTheEndOfRamIsNotRead) {
    Channel ch{};
    ch.BlockAddress = 0xFFF8;
    ch.Looping = 1;
    DecodeBlock(&ch);
    EXPECT_TRUE(ch.LastBlock);
    EXPECT_FALSE(ch.Looping);
    EXPECT_EQ(ch.BlockAddress, 0xFFF8u);
}

TEST_F(Mixer, CacheHitReturnsTheSamplesOfItsOwnBlock) {
    // Two blocks three bytes apart: their cache entries overlap.
    const std::vector<uint8_t> bytes = {0xC0, 0x12, 0x34, 0x56, 0x70, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    Put(0x0600, bytes);
    auto decode = [](uint32_t at) {
        Channel ch{};
        ch.BlockAddress = at;
        DecodeBlock(&ch);
        return std::vector<int16_t>(ch.BlockSamples, ch.BlockSamples + 16);
    };
    Settings.SampleCacheOff = 1;
    const std::vector<int16_t> plainA = decode(0x0600), plainB = decode(0x0603);
    Settings.SampleCacheOff = 0;
    EXPECT_EQ(decode(0x0600), plainA);
    EXPECT_EQ(decode(0x0603), plainB);
    EXPECT_EQ(decode(0x0600), plainA);  // a hit: same bytes, its own entry
    // A changed byte misses the cache and decodes afresh.
    IAPU.SoundRam[0x0601] = 0x00;
    Settings.SampleCacheOff = 1;
    const std::vector<int16_t> changed = decode(0x0600);
    Settings.SampleCacheOff = 0;
    EXPECT_NE(changed, plainA);
    EXPECT_EQ(decode(0x0600), changed);
}

TEST_F(Mixer, CachingOffLeavesTheShadowUntouched) {
    Settings.SampleCacheOff = 1;
    Put(0x0700, kSquare);
    Channel ch{};
    ch.BlockAddress = 0x0700;
    DecodeBlock(&ch);
    for (int i = 0; i < 9; i++) EXPECT_EQ(IAPU.ShadowRam[0x0700 + i], 0) << i;
}

// ---------------------------------------------------------------------------
// Pitch
// ---------------------------------------------------------------------------

struct PitchCase {
    uint16_t pitch;
    double hertz;  // 16-sample square: source rate (8 x pitch) / 16
};
class Pitch : public Mixer, public ::testing::WithParamInterface<PitchCase> {};

TEST_P(Pitch, LoopingSquareWavePlaysAtItsPitch) {
    SquareVoice(GetParam().pitch, 0x00, 0x00, 0x7F);
    const std::vector<int16_t> s = Mix(kRate);
    EXPECT_NEAR(RisingCrossingsPerSecond(s, kRate), GetParam().hertz, GetParam().hertz * 0.01);
}

INSTANTIATE_TEST_SUITE_P(Mixer, Pitch,
                         ::testing::Values(PitchCase{2000, 1000.0}, PitchCase{0x1000, 2048.0}, PitchCase{500, 250.0},
                                           // Above 16 x the output rate per block: several blocks a frame.
                                           PitchCase{0x3FFF, 8191.875}),
                         [](const auto& info) { return "pitch" + std::to_string(info.param.pitch); });

TEST_F(Mixer, PitchModulationScalesTheNextVoicesStepByThePreviousOutput) {
    for (bool modulated : {false, true}) {
        SetUp();
        Put(0x0300, kSquare);
        Directory(0, 0x0300, 0x0300);
        Voice(0, 4000, 0x00, 0x00, 0x7F);  // one source sample a frame, +28672 first
        Voice(1, 400, 0x00, 0x00, 0x7F);
        Dsp(0x2D, modulated ? 0x02 : 0x00);
        Dsp(0x4C, 0x03);
        const uint32_t step = SoundData.Voices[1].Step;
        Mix(4);
        // Voice 0's output 28672 x 127 gives ((3641344 + 0x800000) >> 16) =
        // 183 of 128 of the step while its square wave is high.
        const uint32_t expected = modulated ? 4 * ((183u * step) >> 7) : 4 * step;
        EXPECT_EQ(SoundData.Voices[1].Phase, expected) << modulated;
    }
}

TEST_F(Mixer, PitchStepIsSourceRateOverOutputRate) {
    Voice(0, 0x1000, 0, 0, 0x7F);
    EXPECT_EQ(V0().Step, 67108u);
}

// ---------------------------------------------------------------------------
// Envelopes
// ---------------------------------------------------------------------------

constexpr int Frames(double ms) { return static_cast<int>(ms * kRate / 1000.0); }

TEST_F(Mixer, AttackTakesItsTime) {
    for (int index : {10, 5}) {
        SetUp();
        SquareVoice(2000, static_cast<uint8_t>(0x80 | index), 0xE0, 0);
        ASSERT_EQ(V0().State, SOUND_ATTACK);
        const int frames = FramesUntil([] { return V0().State != SOUND_ATTACK; }, 200000);
        EXPECT_NEAR(frames, Frames(AttackRate[index]), Frames(AttackRate[index]) * 0.03) << index;
        EXPECT_EQ(V0().EnvLevel, 127);
        // Sustain level 8 skips decay.
        EXPECT_EQ(V0().State, SOUND_SUSTAIN);
    }
}

TEST_F(Mixer, DecayFallsExponentiallyToTheSustainLevel) {
    // Instant attack (index 15 without sound sync), decay index 0 (1200 ms),
    // sustain level 4 of 8: the level falls by 255/256 a step from 127 to 63.
    SquareVoice(2000, 0x8F, 0x60, 0);
    ASSERT_EQ(V0().State, SOUND_DECAY);
    ASSERT_EQ(V0().EnvLevel, 127);
    const double steps = std::ceil(std::log(127.0 / 64.0) / std::log(256.0 / 255.0));
    const int expected = Frames(DecayRate[0] * steps / EnvelopeSteps[SOUND_DECAY]);
    const int frames = FramesUntil([] { return V0().State != SOUND_DECAY; }, 200000);
    EXPECT_NEAR(frames, expected, expected * 0.03);
    EXPECT_EQ(V0().State, SOUND_SUSTAIN);
    EXPECT_LE(V0().EnvLevel, 63);
    EXPECT_GE(V0().EnvLevel, 62);
}

TEST_F(Mixer, KeyOffReleasesToSilenceAndEndsTheVoice) {
    SquareVoice(2000, 0x8F, 0xE0, 0);  // straight to sustain at 127, sustain holds
    Mix(200);
    ASSERT_EQ(V0().State, SOUND_SUSTAIN);
    ASSERT_EQ(V0().EnvLevel, 127);
    Dsp(0x5C, 0x01);
    EXPECT_EQ(V0().State, SOUND_RELEASE);
    // 127 << 16 off the level each step, 128 steps in 8 ms: the level is
    // below 1 after 126/127 of 256 steps.
    const int frames = FramesUntil([] { return V0().State == SOUND_SILENT; }, 10000);
    EXPECT_NEAR(frames, Frames(16.0 * 126 / 127), 2);
    EXPECT_EQ(DspRead(0x7C) & 1, 1);
    EXPECT_EQ(DspRead(0x4C) & 1, 0);
    const std::vector<int16_t> after = Mix(100);
    for (int16_t v : after) ASSERT_EQ(v, 0);
}

struct GainCase {
    const char* name;
    uint8_t gain;
    int startLevel;  // set through a direct GAIN before the mode
    double ms;       // time to the end of the phase
    int endState;
};
class Gain : public Mixer, public ::testing::WithParamInterface<GainCase> {};

TEST_P(Gain, ModeReachesItsEndInItsTime) {
    const GainCase& c = GetParam();
    SquareVoice(2000, 0x00, 0x00, static_cast<uint8_t>(c.startLevel));
    ASSERT_EQ(V0().EnvLevel, c.startLevel);
    Dsp(0x07, c.gain);
    const int expected = Frames(c.ms);
    const int frames = FramesUntil([&] { return V0().State == c.endState; }, expected * 2 + 1000);
    EXPECT_NEAR(frames, expected, expected * 0.04 + 2) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Mixer, Gain,
                         ::testing::Values(
                             // 64 steps of +2 over the table time, then it rests in direct gain.
                             GainCase{"linear increase", 0xC9, 0, 640.0, SOUND_GAIN},
                             // 64 steps of -2 from 127: the level is 0 after 63.5 of them.
                             GainCase{"linear decrease", 0x89, 127, 640.0 * 63.5 / 64.0, SOUND_SILENT},
                             // 619 steps of 255/256 in half the table time; 1 << 24 is reached
                             // after ln 127 / ln (256/255) steps.
                             GainCase{"exponential decrease", 0xB4, 127,
                                      DecreaseRateExp[20] / 2.0 * std::ceil(std::log(127.0) / std::log(256.0 / 255.0)) /
                                          619.0,
                                      SOUND_SILENT}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name) c = c == ' ' ? '_' : c;
                             return name;
                         });

TEST_F(Mixer, BentIncreaseSlowsAboveThreeQuarters) {
    SquareVoice(2000, 0x00, 0x00, 0x00);
    Dsp(0x07, 0xC9);
    const int linear = FramesUntil([] { return V0().State == SOUND_GAIN; }, 100000);
    SetUp();
    SquareVoice(2000, 0x00, 0x00, 0x00);
    Dsp(0x07, 0xE9);
    const int toKnee = FramesUntil([] { return V0().EnvLevel > 94; }, 100000);
    const int bent = toKnee + FramesUntil([] { return V0().State == SOUND_GAIN; }, 100000);
    EXPECT_EQ(V0().EnvLevel, 127);
    // Up to the knee at the linear speed of its own step count, above it a
    // quarter of the speed.
    EXPECT_GT(bent, linear * 3 / 2);
    EXPECT_LT(toKnee, bent / 2);
}

TEST_F(Mixer, GainRateZeroHoldsTheLevel) {
    for (uint8_t gain : {0xC0, 0xA0}) {
        SetUp();
        SquareVoice(2000, 0x00, 0x00, 0x50);
        Dsp(0x07, gain);
        Mix(4000);
        EXPECT_EQ(V0().EnvLevel, 0x50) << int(gain);
        EXPECT_NE(V0().State, SOUND_SILENT);
    }
}

TEST_F(Mixer, GainVoiceStaysInGainAndReleasingVoiceIgnoresGain) {
    SquareVoice(2000, 0x8F, 0xE0, 0x7F);
    ASSERT_EQ(V0().Mode, MODE_ADSR);
    Dsp(0x05, 0x0F);  // ADSR off: direct gain 127
    EXPECT_EQ(V0().State, SOUND_GAIN);
    EXPECT_EQ(V0().EnvLevel, 127);
    Dsp(0x05, 0x8F);  // ADSR again: ignored until the next key on
    EXPECT_EQ(V0().State, SOUND_GAIN);
    Dsp(0x5C, 0x01);
    Dsp(0x07, 0x20);
    EXPECT_EQ(V0().State, SOUND_RELEASE);
}

// ---------------------------------------------------------------------------
// Interpolation
// ---------------------------------------------------------------------------

// The voice's current sample after each of `frames` output frames, by the interpolation rule:
// the first mix starts on sample 0 heading for sample max(1, step >> 16); each frame adds the
// step to the phase; a frame whose phase passes a whole source sample moves on by that many
// samples, aims at the next one and starts the way there at phase x difference; a frame that
// does not adds the increment difference x step, clamped to 16 bits. Without interpolation (or
// at a step of a whole sample or more) the sample holds until the next one is reached.
std::vector<int> InterpolatedSamples(const int16_t (&block)[16], uint32_t step, bool interpolate, int frames) {
    const bool smooth = interpolate && step < 0x10000;
    auto at = [&](uint32_t index) { return static_cast<int64_t>(block[index & 15]); };
    uint32_t index = std::clamp<uint32_t>(step >> 16, 1, 15), phase = 0;
    int64_t sample = block[0], next = at(index);
    int64_t increment = smooth ? (next - sample) * step / 65536 : 0;
    std::vector<int> out;
    for (int f = 0; f < frames; f++) {
        phase += step;
        if (phase >= 0x10000) {
            index += phase >> 16;
            phase &= 0xFFFF;
            sample = next;
            next = at(index);
            if (smooth) {
                increment = (next - sample) * step / 65536;
                sample = static_cast<int16_t>(sample + (next - sample) * phase / 65536);
            } else {
                increment = 0;
            }
        } else if (increment) {
            sample = std::clamp<int64_t>(sample + increment, -32768, 32767);
        }
        out.push_back(static_cast<int>(sample));
    }
    return out;
}

TEST_F(Mixer, InterpolationFollowsItsRuleBetweenSourceSamples) {
    // A looping ramp at shift 11: -16384, -14336 ... 14336, then the ramp again (a fall of
    // 30720 at the loop).
    const std::vector<uint8_t> ramp = Block(0xB3, {-8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7});
    int16_t decoded[16];
    for (int i = 0; i < 16; i++) decoded[i] = static_cast<int16_t>((i - 8) * 2048);
    const struct {
        uint16_t pitch;
        bool interpolate;
    } cases[] = {{0x0100, true}, {0x0555, true},  {0x0800, true}, {0x0F9F, true},
                 {0x0FFF, true}, {0x0800, false}, {0x2345, true}};
    for (const auto& c : cases) {
        SetUp();
        Settings.InterpolateVoices = c.interpolate;
        Put(0x0300, ramp);
        Directory(0, 0x0300, 0x0300);
        Voice(0, c.pitch, 0x00, 0x00, 0x7F);
        Dsp(0x4C, 0x01);
        const int frames = 100;
        const std::vector<int> want = InterpolatedSamples(decoded, V0().Step, c.interpolate, frames);
        std::vector<int> seen;
        for (int f = 0; f < frames; f++) {
            Mix(1);
            seen.push_back(V0().Sample);
        }
        EXPECT_EQ(seen, want) << "pitch " << c.pitch << " interpolate " << c.interpolate;
    }
}

// ---------------------------------------------------------------------------
// Samples ending and looping, noise
// ---------------------------------------------------------------------------

TEST_F(Mixer, NonLoopingSampleEndsWithEndxAndLoopingOneSetsEndxAndGoesOn) {
    Put(0x0300, kImpulse);
    Directory(0, 0x0300, 0x0300);
    Voice(0, 4000, 0x00, 0x00, 0x7F);  // one source sample an output frame
    Dsp(0x4C, 0x01);
    // Frame f plays sample f + 1: frame 14 the last, frame 15 holds it
    // (the end marker) and ends the voice.
    Mix(15);
    EXPECT_NE(V0().State, SOUND_SILENT);
    EXPECT_EQ(V0().Sample, 0);
    Mix(1);
    EXPECT_EQ(V0().State, SOUND_SILENT);
    EXPECT_EQ(DspRead(0x7C), 0x01);
    EXPECT_EQ(DspRead(0x4C), 0x00);

    SquareVoice(4000, 0x00, 0x00, 0x7F);
    Dsp(0x7C, 0);
    Mix(15);
    EXPECT_EQ(DspRead(0x7C), 0x01);
    Dsp(0x7C, 0);
    Mix(16);
    EXPECT_EQ(DspRead(0x7C), 0x01);
    EXPECT_NE(V0().State, SOUND_SILENT);
    EXPECT_EQ(DspRead(0x4C), 0x01);
}

TEST_F(Mixer, NoiseGeneratorSequence) {
    Dsp(0x3D, 0x01);
    Dsp(0x6C, 0x1F);  // noise at 32000 Hz: one step an output frame
    SquareVoice(4000, 0x00, 0x00, 0x7F);
    ASSERT_EQ(V0().Type, SOUND_NOISE);
    std::vector<int> seen;
    for (int i = 0; i < 32; i++) {
        Mix(1);
        seen.push_back(V0().Sample);
    }
    std::vector<int> expected;
    for (int k = 1; k <= 13; k++) expected.push_back(1 << k);
    expected.push_back(-16384);
    for (int k = 0; k < 16; k++) expected.push_back(0);
    expected.push_back(1);
    seen.resize(expected.size());
    EXPECT_EQ(seen, expected);
}

// ---------------------------------------------------------------------------
// Echo
// ---------------------------------------------------------------------------

int PeakFrame(const std::vector<int16_t>& s, int from, int to) {
    int best = from;
    for (int f = from; f < to; f++)
        if (std::abs(s[2 * f]) > std::abs(s[2 * best])) best = f;
    return best;
}

TEST_F(Mixer, EchoRepeatsAtTheDelayAndFeedsBack) {
    Start(true);
    Put(0x0300, kImpulse);
    Directory(0, 0x0300, 0x0300);
    Voice(0, 4000, 0x00, 0x00, 0x7F);
    Dsp(0x2C, 127);
    Dsp(0x3C, 127);
    Dsp(0x4D, 0x01);  // echo voice 0
    Dsp(0x7D, 0x01);  // 16 ms: 512 frames
    Dsp(0x0D, 64);    // feedback one half
    EXPECT_EQ(SoundData.EchoLength, 1024);
    Dsp(0x4C, 0x01);
    const std::vector<int16_t> s = Mix(2 * 2000);
    const int dry = PeakFrame(s, 0, 100);
    const int first = PeakFrame(s, 400, 700);
    const int second = PeakFrame(s, 900, 1200);
    EXPECT_EQ(first - dry, 512);
    EXPECT_EQ(second - first, 512);
    EXPECT_GT(std::abs(s[2 * dry]), 1000);
    const double ratio = static_cast<double>(s[2 * second]) / s[2 * first];
    EXPECT_NEAR(ratio, 0.5, 0.02);
}

TEST_F(Mixer, SendOfVoicesOutsideTheEchoIsClearedEachMix) {
    SquareVoice(2000, 0x00, 0x00, 0x7F);  // voice 0 not in EON
    for (int i = 0; i < 50; i++) Mix(1000);
    // Only the last call's send is there, equal to the dry mix.
    for (int i = 0; i < 1000; i++) ASSERT_EQ(DummyEchoBuffer[i], MixBuffer[i]) << i;
}

TEST_F(Mixer, EchoWritesOffAndOnClearTheDelayLine) {
    Start(true);
    SquareVoice(2000, 0x00, 0x00, 0x7F);
    Dsp(0x2C, 127);
    Dsp(0x3C, 127);
    Dsp(0x4D, 0x01);
    Dsp(0x7D, 0x01);
    Mix(2 * 800);
    bool filled = false;
    for (int i = 0; i < SoundData.EchoLength; i++) filled = filled || Echo[i] != 0;
    ASSERT_TRUE(filled);
    Dsp(0x6C, 0x20);  // echo writes off: no echo at all
    EXPECT_EQ(SoundData.EchoVoices, 0);
    Dsp(0x6C, 0x00);
    EXPECT_EQ(SoundData.EchoVoices, 1);
    for (int i = 0; i < SoundData.EchoLength; i++) ASSERT_EQ(Echo[i], 0) << i;
}

TEST_F(Mixer, StartUpWithoutADeviceStaysMuted) {
    EXPECT_TRUE(QrxInitSound(0, true, 0));
    EXPECT_TRUE(so.Mute);
    EXPECT_EQ(so.PlaybackRate, 0);
}

// Reopening the output keeps the game's sound where it was: a playing voice goes on, and
// the game's own unmute (FLG, written once at its start) still holds.
TEST_F(Mixer, ReopeningTheOutputKeepsTheGamesSoundPlaying) {
    SquareVoice(0x1000, 0x00, 0x00, 0x7F);
    auto loudest = [](const std::vector<int16_t>& s) {
        int peak = 0;
        for (int16_t v : s) peak = std::max(peak, std::abs(static_cast<int>(v)));
        return peak;
    };
    const int before = loudest(Mix(2000));
    ASSERT_GT(before, 1000);
    ASSERT_TRUE(QrxReopenSound(0, false, 0));
    EXPECT_TRUE(so.Mute);  // no device plays yet
    QrxSetPlaybackRate(kRate);
    QrxSetSoundMute(false);
    EXPECT_EQ(SoundData.DspMute, 0);
    EXPECT_EQ(V0().State, SOUND_GAIN);
    EXPECT_GT(loudest(Mix(2000)), before / 2);
}

TEST_F(Mixer, EchoDelayLengthsAndEdlZero) {
    Start(true, 32000);
    Dsp(0x7D, 15);
    EXPECT_EQ(SoundData.EchoLength, 15360);
    Start(true, 44100);
    Dsp(0x7D, 15);
    EXPECT_EQ(SoundData.EchoLength, 21168);
    Dsp(0x7D, 0);
    EXPECT_EQ(SoundData.EchoLength, 0);
    EXPECT_EQ(SoundData.EchoPosition, 0);
}

TEST_F(Mixer, EchoLineStaysInsideItsBufferAtHighRates) {
    Start(true, 400000);
    SquareVoice(0x1000, 0x00, 0x00, 0x7F);
    Dsp(0x4D, 0x01);
    Dsp(0x7D, 15);
    EXPECT_LE(SoundData.EchoLength, kEchoLineCapacity);
    EXPECT_EQ(SoundData.EchoLength % 2, 0);
    Mix(2 * 50000);
    EXPECT_LT(SoundData.EchoPosition, SoundData.EchoLength);
}

TEST_F(Mixer, LoudFilterAndFeedbackSaturateInsteadOfOverflowing) {
    Start(true);
    for (int v = 0; v < 8; v++) {
        Put(0x0300, kSquare);
        Directory(0, 0x0300, 0x0300);
        Voice(v, 0x1000, 0x00, 0x00, 0x7F);
    }
    for (int t = 0; t < 8; t++) Dsp(static_cast<uint8_t>((t << 4) | 0x0F), 127);
    Dsp(0x2C, 127);
    Dsp(0x3C, 127);
    Dsp(0x0D, 127);
    Dsp(0x4D, 0xFF);
    Dsp(0x7D, 0x01);
    Dsp(0x4C, 0xFF);
    ASSERT_FALSE(SoundData.FirPassThrough);
    const std::vector<int16_t> s = Mix(2 * 30000);
    int full = 0;
    for (int16_t v : s) full += (v == 32767 || v == -32768);
    EXPECT_GT(full, 0);  // saturated, not wrapped into noise of both signs at random
    // The delay line holds 16-bit samples, as the console's echo buffer does.
    for (int i = 0; i < SoundData.EchoLength; i++) ASSERT_TRUE(Echo[i] >= -32768 && Echo[i] <= 32767) << i;
}

int ClippedValues(const std::vector<int16_t>& s) {
    int clipped = 0;
    for (int16_t v : s) clipped += (v == 32767 || v == -32768);
    return clipped;
}

TEST_F(Mixer, StrongFeedbackThroughAGainOfTwoStaysBounded) {
    // Feedback 127/128 through a filter of gain 254/128: the loop gain is near 2, so an
    // unbounded echo doubles every 16 ms and the output ends up clipped throughout.
    Start(true);
    SquareVoice(0x1000, 0x00, 0x00, 0x7F);
    Dsp(0x0C, 64);
    Dsp(0x1C, 64);
    Dsp(0x2C, 64);
    Dsp(0x3C, 64);
    Dsp(0x0F, 127);
    Dsp(0x1F, 127);
    Dsp(0x0D, 0x7F);
    Dsp(0x4D, 0x01);
    Dsp(0x7D, 0x01);
    Mix(2 * kRate);
    const std::vector<int16_t> later = Mix(2 * kRate / 4);
    EXPECT_LT(ClippedValues(later), static_cast<int>(later.size()) / 2);
    for (int i = 0; i < SoundData.EchoLength; i++) ASSERT_TRUE(Echo[i] >= -32768 && Echo[i] <= 32767) << i;
}

// ---------------------------------------------------------------------------
// Mutes, chunks, lock
// ---------------------------------------------------------------------------

TEST_F(Mixer, HostMuteStopsTheVoicesAndGameMuteOnlySilences) {
    SquareVoice(2000, 0x00, 0x00, 0x7F);
    Mix(10);
    QrxSetSoundMute(true);
    const uint32_t phase = V0().Phase, index = V0().SampleIndex;
    for (int16_t v : Mix(500)) ASSERT_EQ(v, 0);
    EXPECT_EQ(V0().Phase, phase);
    EXPECT_EQ(V0().SampleIndex, index);

    // The game's mute is kept apart: clearing the host's mute leaves it.
    QrxSetSoundMute(false);
    Dsp(0x6C, 0x40);
    for (int16_t v : Mix(500)) ASSERT_EQ(v, 0);
    EXPECT_NE(V0().SampleIndex, index);   // the voice went on
    EXPECT_FALSE(QrxSetSoundMute(true));  // a saved state's mute round trip ...
    QrxSetSoundMute(false);
    for (int16_t v : Mix(100)) ASSERT_EQ(v, 0);  // ... does not lift the game's
    Dsp(0x6C, 0x00);
    bool sound = false;
    for (int16_t v : Mix(100)) sound = sound || v != 0;
    EXPECT_TRUE(sound);

    // 8-bit silence is 0x80.
    so.SixteenBit = 0;
    QrxSetSoundMute(true);
    std::vector<uint8_t> bytes(64, 0);
    QrxMixSamples(bytes.data(), 64);
    for (uint8_t b : bytes) ASSERT_EQ(b, 0x80);
}

TEST_F(Mixer, LargeRequestsAreMixedInChunksAsSmallOnes) {
    auto run = [](std::initializer_list<int> calls) {
        Start(true);
        SquareVoice(2000, 0x8A, 0x00, 0);
        Dsp(0x4D, 0x01);
        Dsp(0x7D, 0x02);
        Dsp(0x0D, 40);
        std::vector<int16_t> all;
        for (int n : calls) {
            const std::vector<int16_t> part = Mix(n);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    const std::vector<int16_t> big = run({40000});
    const std::vector<int16_t> small = run({10000, 10000, 10000, 10000});
    ASSERT_EQ(big.size(), 40000u);
    EXPECT_EQ(big, small);
}

TEST_F(Mixer, MixingAndDspWritesWaitForTheSoundLock) {
    SquareVoice(2000, 0x00, 0x00, 0x7F);
    std::atomic<bool> mixed{false}, written{false};
    std::unique_lock<std::recursive_mutex> held(QrxSoundLock);
    std::thread mixer([&] {
        Mix(256);
        mixed = true;
    });
    std::thread writer([&] {
        QrxSetMasterVolume(10, 10);
        written = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(mixed);
    EXPECT_FALSE(written);
    held.unlock();
    mixer.join();
    writer.join();
    EXPECT_TRUE(mixed);
    EXPECT_TRUE(written);
}

// ---------------------------------------------------------------------------
// Volumes and saved states
// ---------------------------------------------------------------------------

TEST_F(Mixer, MonoAveragesBothSides) {
    Dsp(0x00, static_cast<uint8_t>(-64));
    Dsp(0x01, 64);
    EXPECT_EQ(V0().VolumeLeft, 64);
    Dsp(0x0C, static_cast<uint8_t>(-128));
    Dsp(0x1C, 127);
    EXPECT_EQ(SoundData.MasterVolumeLeft, 127);
    EXPECT_EQ(SoundData.MasterVolumeBySide[0], 127);
}

TEST_F(Mixer, FilterPassThroughFollowsTheTaps) {
    EXPECT_TRUE(SoundData.FirPassThrough);
    Dsp(0x0F, 0);
    EXPECT_TRUE(SoundData.FirPassThrough);
    Dsp(0x3F, 1);
    EXPECT_FALSE(SoundData.FirPassThrough);
}

TEST_F(Mixer, SoftResetLeavesTheMixerInStepWithTheRegisters) {
    // What a keyed voice plays, once with the registers written before the key on and once
    // keyed again after a soft reset that left the registers as they were.
    auto keyAndMix = [] {
        Dsp(0x4C, 0x01);
        return Mix(600);
    };
    Put(0x0300, kSquare);
    Directory(0, 0x0300, 0x0300);
    Voice(0, 0x0800, 0x00, 0x00, 0x7F, 40);
    Dsp(0x0C, 90);
    Dsp(0x1C, 90);
    Dsp(0x0D, 30);
    Dsp(0x2F, 20);
    const std::vector<int16_t> before = keyAndMix();
    ASSERT_NE(ClippedValues(before), static_cast<int>(before.size()));
    Dsp(0x6C, 0x80);  // soft reset: every voice silent, the registers kept
    EXPECT_EQ(V0().State, SOUND_SILENT);
    EXPECT_EQ(V0().VolumeLeft, 40);
    EXPECT_EQ(V0().PitchHz, 0x0800u * 8);
    EXPECT_EQ(SoundData.MasterVolumeLeft, 90);
    EXPECT_EQ(SoundData.EchoFeedback, 30);
    EXPECT_EQ(FilterTaps[2], 20);
    EXPECT_FALSE(SoundData.FirPassThrough);
    Dsp(0x6C, 0x00);
    // Rewritten with the values they hold, the registers only store: nothing else changes.
    Dsp(0x0C, 90);
    Dsp(0x1C, 90);
    const std::vector<int16_t> after = keyAndMix();
    EXPECT_EQ(after, before);
}

TEST_F(Mixer, PowerOnStartsTheMixerFromTheClearedRegisters) {
    QrxResetAPU();
    ASSERT_TRUE(QrxInitSound(0, false, 0));
    QrxSetPlaybackRate(kRate);
    QrxSetSoundMute(false);
    EXPECT_EQ(SoundData.MasterVolumeLeft, 0);
    EXPECT_EQ(SoundData.MasterVolumeRight, 0);
    // An all-zero filter passes its input unchanged.
    EXPECT_TRUE(SoundData.FirPassThrough);
    Dsp(0x6C, 0x00);
    Dsp(0x0C, 0);  // the game's first master volume: 0, equal to the register, only stored
    Dsp(0x1C, 0);
    Dsp(0x5D, 0x02);
    SquareVoice(2000, 0x00, 0x00, 0x7F);
    for (int16_t v : Mix(400)) ASSERT_EQ(v, 0);
    ASSERT_NE(V0().Sample, 0);  // the voice plays, at master volume 0
    Dsp(0x0C, 127);
    bool sound = false;
    for (int16_t v : Mix(400)) sound = sound || v != 0;
    EXPECT_TRUE(sound);
}

TEST_F(Mixer, RestoredVoiceAndEchoFieldsAreBounded) {
    Start(true);
    SquareVoice(2000, 0x00, 0x00, 0x7F);
    Dsp(0x4D, 0x01);
    Dsp(0x7D, 0x01);
    Channel& ch = V0();
    ch.State = 77;
    ch.Mode = 3;
    ch.SampleIndex = 1000;
    ch.BlockAddress = 0x12345;
    ch.EnvLevel = 9999;
    SoundData.Voices[1].PitchHz = 0xFFFFFFFF;
    SoundData.EchoPosition = -5;
    SoundData.Voices[1].State = SOUND_DECAY;
    SoundData.Voices[1].Mode = MODE_ADSR;
    SoundData.Voices[1].SustainLevel = 40;
    SoundData.Voices[1].SampleIndex = 0x7FFFFFFF;
    QrxFixSoundAfterSnapshotLoad();
    EXPECT_EQ(ch.State, SOUND_SILENT);
    EXPECT_EQ(ch.Mode, MODE_NONE);
    EXPECT_LE(ch.BlockAddress, 0xFFFFu);
    EXPECT_LE(ch.EnvLevel, 127);
    EXPECT_GE(SoundData.EchoPosition, 0);
    EXPECT_LT(SoundData.EchoPosition, SoundData.EchoLength);
    EXPECT_LE(SoundData.Voices[1].SustainLevel, 8);
    EXPECT_LE(SoundData.Voices[1].PitchHz, 0x3FFFu * 8);
    Mix(2 * 4000);  // runs inside its buffers
}

}  // namespace
