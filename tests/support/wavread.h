// The sound files qrx-run writes (16-bit PCM WAV), read back for the suites
// that judge the sound: the format, the samples, and the loudness over spans.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qrxtest {

struct Wav {
    uint32_t rate = 0;
    uint16_t channels = 0, bits = 0;
    std::vector<int16_t> samples;  // interleaved by channel
};

inline uint32_t WavLe32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t WavLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The format chunk and the data chunk of a whole file; false when either is
// missing or a chunk runs past the end.
inline bool ParseWav(const std::vector<uint8_t>& f, Wav& w) {
    if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) || std::memcmp(f.data() + 8, "WAVE", 4)) return false;
    size_t at = 12;
    bool haveFormat = false;
    while (at + 8 <= f.size()) {
        const uint32_t size = WavLe32(f.data() + at + 4);
        const uint8_t* body = f.data() + at + 8;
        if (at + 8 + size > f.size()) return false;
        if (!std::memcmp(f.data() + at, "fmt ", 4) && size >= 16) {
            w.channels = WavLe16(body + 2);
            w.rate = WavLe32(body + 4);
            w.bits = WavLe16(body + 14);
            haveFormat = true;
        } else if (!std::memcmp(f.data() + at, "data", 4)) {
            w.samples.resize(size / 2);
            std::memcpy(w.samples.data(), body, w.samples.size() * 2);
            return haveFormat;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

// The root-mean-square level of each of `count` windows of `seconds`, one
// after the other from sample frame `first` (a frame holds one value of every
// channel); a window that runs past the end is left out.
inline std::vector<double> WindowLoudness(const Wav& w, size_t first, double seconds, size_t count) {
    const size_t window = static_cast<size_t>(w.rate * seconds) * w.channels;
    std::vector<double> levels;
    for (size_t start = first * w.channels; levels.size() < count && window > 0 && start + window <= w.samples.size();
         start += window) {
        double sum = 0;
        for (size_t i = start; i < start + window; i++) sum += static_cast<double>(w.samples[i]) * w.samples[i];
        levels.push_back(std::sqrt(sum / static_cast<double>(window)));
    }
    return levels;
}

}  // namespace qrxtest
