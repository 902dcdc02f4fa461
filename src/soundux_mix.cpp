// The sound DSP's mixer: BRR block decoding with its cache of decoded blocks,
// the per-output-frame voice stage (pitch stepping, pitch modulation, noise,
// interpolation, the envelope step), the echo delay line with feedback and
// the 8-tap filter, the master and echo volumes and the clamped output.
//
// The host calls QrxMixSamples on its audio thread (qrx-run after every
// frame on its only thread). Each call holds QrxSoundLock for its whole run,
// so the DSP register writes of the emulation thread wait for it and never
// change a voice under the mixer. No allocation happens here: every buffer
// is fixed, and requests larger than one buffer are mixed in chunks.
#include <cstring>

#include "apu.h"
#include "quorix.h"
#include "soundux.h"

int32_t MixBuffer[kMixBufferValues];
int32_t EchoBuffer[kMixBufferValues];
int32_t DummyEchoBuffer[kMixBufferValues];
uint32_t Z;

namespace {

// Per output frame, the output of a voice that modulates the next voice's
// pitch (one buffer per mixer width). Not cleared between calls.
int32_t StereoWave[kMixBufferValues / 2];
int32_t MonoWave[kMixBufferValues];
constexpr int32_t kFilterValues[4][2] = {{0, 0}, {240, 0}, {488, -240}, {460, -208}};

inline int32_t Clamp16(int64_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : static_cast<int32_t>(v)); }
inline int32_t Nibble(uint8_t byte, int high) {
    return high ? static_cast<int8_t>(byte) >> 4 : static_cast<int8_t>(byte << 4) >> 4;
}

// Sample cache: a hit copies the entry into the voice's own Decoded block,
// so the block in use is always Decoded (and saved states hold it whole).
// The decoded samples of the block at address a lie at byte
// 4 x a of the cache, so entries of blocks less than 8 bytes apart overlap.
// CacheOwner[a] marks the entry as the one decoded for the block at a; any
// block decoded within 8 bytes of it takes the mark away, so a hit always
// returns the samples of its own block.
inline int16_t* CacheEntry(uint32_t address) { return reinterpret_cast<int16_t*>(IAPU.SampleCache + 4 * address); }

bool CacheHit(Channel& ch, const uint8_t* block) {
    const uint32_t a = ch.BlockAddress;
    if (!IAPU.CacheOwner[a] || std::memcmp(block, IAPU.ShadowRam + a, 9) != 0) return false;
    std::memcpy(ch.Decoded, CacheEntry(a), sizeof ch.Decoded);
    ch.Previous[0] = ch.Decoded[15];
    ch.Previous[1] = ch.Decoded[14];
    return true;
}

void CacheStore(const Channel& ch, const uint8_t* block) {
    const uint32_t a = ch.BlockAddress;
    std::memcpy(IAPU.ShadowRam + a, block, 9);
    const uint32_t low = a >= 8 ? a - 8 : 0, high = a + 8 <= 0xFFFF ? a + 8 : 0xFFFF;
    for (uint32_t b = low; b <= high; b++) IAPU.CacheOwner[b] = 0;
    IAPU.CacheOwner[a] = 1;
    std::memcpy(CacheEntry(a), ch.Decoded, sizeof ch.Decoded);
}

// Reads the header's flags; the loop flag counts only in an end block.
inline void TakeBlockFlags(Channel& ch, uint8_t header) {
    ch.LastBlock = header & 1;
    if (ch.LastBlock) ch.Looping = (header >> 1) & 1;
}

// The shift-and-add predictions of the alternative decoder, in 32-bit
// wrapping arithmetic (no clamping).
inline uint32_t AltPredict(int filter, int32_t s, int32_t p0, int32_t p1) {
    const uint32_t us = static_cast<uint32_t>(s), u0 = static_cast<uint32_t>(p0), u1 = static_cast<uint32_t>(p1);
    switch (filter) {
    case 1: return us + u0 - static_cast<uint32_t>(p0 >> 4);
    case 2:
        return us - u1 + static_cast<uint32_t>(p1 >> 4) + 2 * u0 - static_cast<uint32_t>(p0 >> 5) -
               static_cast<uint32_t>(p0 >> 4);
    case 3:
        return us - u1 + static_cast<uint32_t>(p1 >> 3) + static_cast<uint32_t>(p1 >> 4) + 2 * u0 -
               static_cast<uint32_t>(p0 >> 3) - static_cast<uint32_t>(p0 >> 4) - static_cast<uint32_t>(p0 >> 6);
    default: return us;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// BRR decoding
// ---------------------------------------------------------------------------

namespace {
// The steps both decoders share once the block lies inside sound RAM: the
// header's flags, the cache lookup, the decode itself (on a miss) with the
// cache store, and the move to the next block.
template <class Decode>
void DecodeThroughCache(Channel& ch, Decode decode) {
    const uint8_t* block = IAPU.SoundRam + ch.BlockAddress;
    const uint8_t header = block[0];
    TakeBlockFlags(ch, header);
    const bool caching = !Settings.SampleCacheOff;
    if (!(caching && CacheHit(ch, block))) {
        decode(block, header);
        if (caching) CacheStore(ch, block);
    }
    ch.BlockAddress += 9;
}
}  // namespace

void DecodeBlock(Channel* ch) {
    if (Settings.AlternateBrrDecoder) {
        AltDecodeBlock(ch);
        return;
    }
    ch->BlockSamples = ch->Decoded;
    if (ch->BlockAddress > 0xFFF7) {
        // The block would run past the end of sound RAM: end the sample.
        ch->Looping = 0;
        ch->LastBlock = 1;
        return;
    }
    DecodeThroughCache(*ch, [ch](const uint8_t* block, uint8_t header) {
        const int shift = header >> 4;
        const int32_t f0 = kFilterValues[(header >> 2) & 3][0], f1 = kFilterValues[(header >> 2) & 3][1];
        int32_t p0 = ch->Previous[0], p1 = ch->Previous[1];
        for (int i = 0; i < 16; i++) {
            const int32_t nibble = Nibble(block[1 + (i >> 1)], !(i & 1));
            const int32_t out = Clamp16(static_cast<int64_t>(nibble << shift) + (p0 * f0 + p1 * f1) / 256);
            ch->Decoded[i] = static_cast<int16_t>(out);
            p1 = p0;
            p0 = out;
        }
        ch->Previous[0] = p0;
        ch->Previous[1] = p1;
    });
}

void AltDecodeBlock(Channel* ch) {
    ch->BlockSamples = ch->Decoded;
    if (ch->BlockAddress > 0xFFF6) {
        ch->Looping = 0;
        ch->LastBlock = 1;
        std::memset(ch->Decoded, 0, sizeof ch->Decoded);
        return;
    }
    DecodeThroughCache(*ch, [ch](const uint8_t* block, uint8_t header) {
        const int shift = header >> 4;
        const int filter = (header >> 2) & 3;
        int32_t p0 = ch->Previous[0], p1 = ch->Previous[1];
        for (int i = 0; i < 16; i++) {
            const int32_t s = Nibble(block[1 + (i >> 1)], !(i & 1)) << shift;
            const int32_t full = static_cast<int32_t>(AltPredict(filter, s, p0, p1));
            const int16_t stored = static_cast<int16_t>(full);
            ch->Decoded[i] = stored;
            // The older value is always the stored one; filters 2 and 3 keep
            // the newest at full width.
            p1 = static_cast<int16_t>(p0);
            p0 = filter >= 2 ? full : stored;
        }
        ch->Previous[0] = p0;
        ch->Previous[1] = p1;
    });
}

void DecodeBlockAsm(const uint8_t* block, int16_t* out, int32_t& previous0, int32_t& previous1) {
    const int shift = block[0] >> 4;
    const int filter = (block[0] >> 2) & 3;
    int32_t p0 = previous0, p1 = previous1;
    for (int i = 0; i < 16; i++) {
        const uint8_t byte = block[1 + (i >> 1)];
        const int16_t top = static_cast<int16_t>((i & 1 ? (byte & 0x0F) : (byte >> 4)) << 12);
        const int32_t s = shift <= 12 ? top >> (12 - shift) : top >> 15;
        const int16_t stored = static_cast<int16_t>(AltPredict(filter, s, p0, p1));
        out[i] = stored;
        p1 = p0;
        p0 = stored;
    }
    previous0 = p0;
    previous1 = p1;
}

// ---------------------------------------------------------------------------
// The voice stage
// ---------------------------------------------------------------------------

namespace {

inline void EndVoice(int voice, Channel& ch) { QrxAPUSetEndOfSample(voice, &ch); }

inline void ExponentialSteps(Channel& ch) {
    while (ch.EnvAccumulator >= 0x10000 && ch.EnvFine > 0) {
        ch.EnvFine = (ch.EnvFine >> 8) * 255;
        ch.EnvAccumulator -= 0x10000;
    }
    ch.EnvAccumulator &= 0xFFFF;
    ch.EnvLevel = ch.EnvFine >> 24;
}

inline void SettleInGain(Channel& ch) {
    ch.EnvLevel = 127;
    ch.EnvFine = 127 << 24;
    ch.State = ch.Mode = SOUND_GAIN;
    ch.EnvTarget = 0;
    ch.EnvDirection = -1;
    ch.EnvRate = 0;
}

inline void LinearUp(Channel& ch, uint32_t n) {
    ch.EnvAccumulator &= 0xFFFF;
    const int64_t level = ch.EnvLevel + 2 * static_cast<int64_t>(n);
    ch.EnvLevel = level > 127 ? 127 : static_cast<int32_t>(level);
    ch.EnvFine = ch.EnvLevel << 24;
}

// One envelope step of an output frame. Returns false when the voice ended.
// `changed` tells whether the level moved.
bool EnvelopeStep(int voice, Channel& ch, bool& changed) {
    ch.EnvAccumulator += ch.EnvRate;
    if (ch.EnvAccumulator < 0x10000) return true;
    const uint32_t n = ch.EnvAccumulator >> 16;
    changed = true;
    switch (ch.State) {
    case SOUND_ATTACK:
        LinearUp(ch, n);
        if (ch.EnvLevel > 125) {
            ch.EnvLevel = 127;
            ch.EnvFine = 127 << 24;
            if (ch.SustainLevel != 8)
                QrxEnterDecay(ch);
            else
                QrxEnterSustain(ch);
        }
        break;
    case SOUND_DECAY:
        ExponentialSteps(ch);
        if (ch.EnvLevel <= ch.EnvTarget) {
            if (ch.EnvLevel <= 0) {
                EndVoice(voice, ch);
                return false;
            }
            QrxEnterSustain(ch);
        }
        break;
    case SOUND_SUSTAIN:
    case SOUND_DECREASE_EXPONENTIAL:
        ExponentialSteps(ch);
        if (ch.EnvLevel <= 0) {
            EndVoice(voice, ch);
            return false;
        }
        break;
    case SOUND_RELEASE: {
        ch.EnvAccumulator &= 0xFFFF;
        const int64_t fine = static_cast<int64_t>(ch.EnvFine) - static_cast<int64_t>(n) * (127 << 16);
        ch.EnvFine = fine < 0 ? 0 : static_cast<int32_t>(fine);
        ch.EnvLevel = ch.EnvFine >> 24;
        if (ch.EnvLevel <= 0) {
            EndVoice(voice, ch);
            return false;
        }
        break;
    }
    case SOUND_GAIN:
        ch.EnvAccumulator &= 0xFFFF;
        ch.EnvTarget = 0;
        ch.EnvDirection = -1;
        ch.EnvRate = 0;
        changed = false;
        break;
    case SOUND_INCREASE_LINEAR:
        LinearUp(ch, n);
        if (ch.EnvLevel > 125) SettleInGain(ch);
        break;
    case SOUND_INCREASE_BENT_LINE:
        if (ch.EnvLevel > 94) {
            ch.EnvAccumulator &= 0xFFFF;
            const int64_t fine = static_cast<int64_t>(ch.EnvFine) + static_cast<int64_t>(n) * (127 << 16);
            ch.EnvFine = fine > (127 << 24) ? (127 << 24) : static_cast<int32_t>(fine);
            ch.EnvLevel = ch.EnvFine >> 24;
        } else {
            LinearUp(ch, n);
        }
        if (ch.EnvLevel > 125) SettleInGain(ch);
        break;
    case SOUND_DECREASE_LINEAR: {
        ch.EnvAccumulator &= 0xFFFF;
        const int64_t level = ch.EnvLevel - 2 * static_cast<int64_t>(n);
        ch.EnvLevel = level < 0 ? 0 : static_cast<int32_t>(level);
        ch.EnvFine = ch.EnvLevel << 24;
        if (ch.EnvLevel <= 0) {
            EndVoice(voice, ch);
            return false;
        }
        break;
    }
    default:
        ch.EnvAccumulator &= 0xFFFF;
        changed = false;
        break;
    }
    return true;
}

// The loop address of the voice's sample: the second word of its entry in
// the sample directory.
inline uint32_t LoopAddress(const Channel& ch) {
    const uint16_t entry = static_cast<uint16_t>((APU.DspRegisters[DSP_DIR] << 8) + 4 * ch.SampleNumber + 2);
    return IAPU.SoundRam[entry] | (IAPU.SoundRam[static_cast<uint16_t>(entry + 1)] << 8);
}

constexpr uint32_t kEndMarker = 0xFFFFFF;

// Moves the voice on by n source samples after its phase wrapped. Returns
// false when the voice ended.
bool AdvanceSource(int voice, Channel& ch, uint32_t n, uint32_t step, bool interpolate) {
    ch.SampleIndex += n;
    ch.Sample = ch.NextSample;
    if (ch.SampleIndex > 15) {
        if (ch.SampleIndex > kEndMarker - 1) {
            EndVoice(voice, ch);
            return false;
        }
        while (ch.SampleIndex > 15) {
            ch.SampleIndex -= 16;
            if (ch.LastBlock) {
                if (!ch.Looping) {
                    ch.SampleIndex = kEndMarker;
                    ch.NextSample = ch.Sample;
                    break;
                }
                QrxAPUSetEndX(voice);
                ch.LastBlock = 0;
                ch.BlockAddress = LoopAddress(ch);
            }
            DecodeBlock(&ch);
        }
        if (ch.SampleIndex != kEndMarker) ch.NextSample = ch.Decoded[ch.SampleIndex & 15];
    } else {
        ch.NextSample = ch.Decoded[ch.SampleIndex];
    }
    if (ch.Type == SOUND_NOISE) {
        uint32_t state = static_cast<uint32_t>(so.NoiseState);
        for (uint32_t i = 0; i < n; i++) {
            state <<= 1;
            if (state & 0x80000000u) state ^= 0x40001;
        }
        so.NoiseState = static_cast<int32_t>(state);
        ch.InterpStep = 0;
        ch.Sample = static_cast<int16_t>(static_cast<int16_t>((state & 0x7FFF) << 1) >> 1);
    } else if (interpolate && step < 0x10000) {
        const int32_t delta = ch.NextSample - ch.Sample;
        ch.InterpStep = static_cast<int32_t>(static_cast<int64_t>(delta) * step / 65536);
        ch.Sample =
            static_cast<int16_t>(ch.Sample + static_cast<int32_t>(static_cast<int64_t>(delta) * ch.Phase / 65536));
    } else {
        ch.InterpStep = 0;
    }
    return true;
}

template <bool kStereo>
void MixVoices(int frames) {
    int32_t* wave = kStereo ? StereoWave : MonoWave;
    const uint8_t non = APU.DspRegisters[DSP_NON];
    const uint32_t modulated = static_cast<uint32_t>(SoundData.PitchModVoices) & ~static_cast<uint32_t>(non);
    const bool interpolation = Settings.InterpolateVoices != 0;
    for (int j = 0; j < 8; j++) {
        Channel& ch = SoundData.Voices[j];
        if (ch.State == SOUND_SILENT || !((so.VoiceMask >> j) & 1)) continue;
        const bool isModulated = (modulated >> j) & 1;
        const bool writesWave = (modulated >> (j + 1)) & 1;
        const bool interpolate = interpolation && !isModulated;
        if (ch.NeedsDecode) {
            DecodeBlock(&ch);
            ch.NeedsDecode = 0;
            ch.Sample = ch.Decoded[0];
            uint32_t index = ch.Step >> 16;
            ch.SampleIndex = index < 1 ? 1 : (index > 15 ? 15 : index);
            ch.NextSample = ch.Decoded[ch.SampleIndex];
            ch.InterpStep =
                interpolate && ch.Step < 0x10000
                    ? static_cast<int32_t>(static_cast<int64_t>(ch.NextSample - ch.Sample) * ch.Step / 65536)
                    : 0;
        }
        int32_t left = ch.Sample * ch.LevelLeft / 128;
        int32_t right = ch.Sample * ch.LevelRight / 128;
        int32_t* echo = ch.EchoSend ? ch.EchoSend : DummyEchoBuffer;
        for (int f = 0; f < frames; f++) {
            uint32_t step = ch.Step;
            if (isModulated) step = (static_cast<uint32_t>((wave[f] + 0x800000) >> 16) * ch.Step) >> 7;
            bool changed = false;
            if (!EnvelopeStep(j, ch, changed)) break;
            if (changed) QrxUpdateVoiceLevels(ch);
            ch.Phase += step;
            if (ch.Phase >= 0x10000) {
                const uint32_t n = ch.Phase >> 16;
                ch.Phase &= 0xFFFF;
                if (!AdvanceSource(j, ch, n, step, interpolate)) break;
                changed = true;
            } else if (ch.InterpStep) {
                ch.Sample = static_cast<int16_t>(Clamp16(static_cast<int64_t>(ch.Sample) + ch.InterpStep));
                changed = true;
            }
            if (changed) {
                left = ch.Sample * ch.LevelLeft / 128;
                right = ch.Sample * ch.LevelRight / 128;
            }
            if (writesWave) wave[f] = ch.Sample * ch.EnvLevel;
            if constexpr (kStereo) {
                MixBuffer[2 * f] += left;
                MixBuffer[2 * f + 1] += right;
                echo[2 * f] += left;
                echo[2 * f + 1] += right;
            } else {
                MixBuffer[f] += left;
                echo[f] += left;
            }
        }
    }
}

// The echo stage and the output of one value: the filtered delayed value
// and the dry mix, each at its own volume, in 64-bit sums.
template <bool kStereo>
inline int64_t EchoAndMix(int i, bool echoOn, bool filtered) {
    const int side = kStereo ? (i & 1) : 0;
    int64_t value = static_cast<int64_t>(MixBuffer[i]) * SoundData.MasterVolumeBySide[side];
    if (!echoOn) return value;
    int64_t e = Echo[SoundData.EchoPosition];
    if (filtered) {
        constexpr uint32_t kMask = kStereo ? 15 : 7;
        constexpr uint32_t kStride = kStereo ? 2 : 1;
        Loop[Z & kMask] = static_cast<int32_t>(e);
        int64_t sum = 0;
        for (uint32_t k = 0; k < 8; k++) sum += static_cast<int64_t>(Loop[(Z - k * kStride) & kMask]) * FilterTaps[k];
        // The console's echo buffer holds 16-bit samples: the filter's result and the value
        // stored back are clamped to them, so strong feedback saturates instead of growing.
        e = Clamp16(sum / 128);
        Z++;
    }
    Echo[SoundData.EchoPosition] = Clamp16(e * SoundData.EchoFeedback / 128 + EchoBuffer[i]);
    if (++SoundData.EchoPosition >= SoundData.EchoLength) SoundData.EchoPosition = 0;
    return value + e * SoundData.EchoVolumeBySide[side];
}

template <bool kStereo>
void OutputValues(uint8_t* buffer, int count, int byteOffset, bool silent) {
    const bool echoOn = SoundData.EchoVoices != 0 && SoundData.EchoLength > 0;
    const bool filtered = !SoundData.FirPassThrough;
    if (SoundData.EchoPosition < 0 || SoundData.EchoPosition >= SoundData.EchoLength) SoundData.EchoPosition = 0;
    for (int i = 0; i < count; i++) {
        const int64_t v = EchoAndMix<kStereo>(i, echoOn, filtered);
        if (so.SixteenBit) {
            const int16_t out = silent ? 0 : static_cast<int16_t>(Clamp16(v / 128));
            std::memcpy(buffer + byteOffset + 2 * i, &out, 2);
        } else {
            const int64_t q = v / 32768;
            buffer[byteOffset + i] =
                silent ? 0x80 : static_cast<uint8_t>((q < -128 ? -128 : (q > 127 ? 127 : q)) + 128);
        }
    }
}

void Silence(uint8_t* buffer, int count, int byteOffset) {
    if (so.SixteenBit)
        std::memset(buffer + byteOffset, 0, static_cast<size_t>(count) * 2);
    else
        std::memset(buffer + byteOffset, 0x80, static_cast<size_t>(count));
}

// One chunk of at most kMixBufferValues values.
void MixChunk(uint8_t* buffer, int count, int byteOffset) {
    if (so.Mute) {
        // The host's mute: silence, and the voices stand still.
        Silence(buffer, count, byteOffset);
        return;
    }
    std::memset(MixBuffer, 0, static_cast<size_t>(count) * sizeof MixBuffer[0]);
    std::memset(EchoBuffer, 0, static_cast<size_t>(count) * sizeof EchoBuffer[0]);
    // The send of the voices outside the echo is never read; clearing it
    // keeps its sums from growing without bound.
    std::memset(DummyEchoBuffer, 0, static_cast<size_t>(count) * sizeof DummyEchoBuffer[0]);
    // The game's mute (FLG bit 6) silences the output while the voices and
    // the echo go on, as on the console.
    const bool silent = SoundData.DspMute != 0;
    if (so.Stereo) {
        MixStereo(count);
        OutputValues<true>(buffer, count, byteOffset, silent);
    } else {
        MixMono(count);
        OutputValues<false>(buffer, count, byteOffset, silent);
    }
}

}  // namespace

void MixStereo(int count) {
    QrxSoundGuard guard(QrxSoundLock);
    MixVoices<true>((count > kMixBufferValues ? kMixBufferValues : count) / 2);
}

void MixMono(int count) {
    QrxSoundGuard guard(QrxSoundLock);
    MixVoices<false>(count > kMixBufferValues ? kMixBufferValues : count);
}

void QrxMixSamplesO(uint8_t* buffer, int count, int byteOffset) {
    if (!buffer || count <= 0) return;
    QrxSoundGuard guard(QrxSoundLock);
    const int bytesPerValue = so.SixteenBit ? 2 : 1;
    while (count > 0) {
        // Whole stereo frames per chunk.
        const int chunk = count > kMixBufferValues ? kMixBufferValues : count;
        MixChunk(buffer, chunk, byteOffset);
        byteOffset += chunk * bytesPerValue;
        count -= chunk;
    }
}

void QrxMixSamples(uint8_t* buffer, int count) { QrxMixSamplesO(buffer, count, 0); }
