// The audio output: a ring of mix buffers played by the audio mixer device.
//
// DART_init opens the device for a playback format, allocates up to 32
// buffers (about a second of sound) and starts the mixing thread, which fills
// the buffer after the one being played from the sound unit's mixer. Each
// time the device has played a buffer it calls DARTEvent, which hands it the
// next filled buffer (the same one again when the mixer is late) and wakes the
// mixing thread. DART_shutdown stops and releases everything.
//
// Threads: DART_init and DART_shutdown run on the emulation thread (or the
// timer thread when it stops a game); MixingThread on its own thread;
// DARTEvent on the device's thread. The two ring indexes are atomic; the
// mutex only orders their advance against each other.
#pragma once

#include <cstdint>

#include "platform/audio.h"

// Buffer sizes: 0 takes the default; any other is clamped to the range and cut
// to whole sample frames.
constexpr uint32_t kDefaultAudioBufferBytes = 2048;
constexpr int32_t kMinAudioBufferBytes = 512;
constexpr int32_t kMaxAudioBufferBytes = 32768;
constexpr uint32_t kMaxMixBuffers = 32;
uint32_t QrxAudioBufferBytes(int32_t requested, uint32_t frameBytes);

// 0 on success; else the step that failed: 1 device open, 2 format set-up,
// 3 buffer allocation, 4 a buffer without memory. *bufferSize is read and
// written back with the size in use.
int DART_init(uint32_t rate, uint32_t* bufferSize, uint8_t bitsPerSample, uint8_t stereo, uint8_t share);
// 0 on success; 1 when no output was started, 2 stop refused, 3 buffer
// release refused, 4 close refused.
int DART_shutdown();
int32_t DARTEvent(QplatAudioBuffer* buffer, uint32_t status, uint32_t flags);
void MixingThread();

// Figures of the output since DART_init, for the log and the tests.
struct DartFigures {
    uint32_t bufferCount = 0;
    uint32_t bufferSize = 0;
    uint64_t buffersMixed = 0;
    uint64_t buffersReplayed = 0;  // the device played a buffer again: the mixer was late
    uint64_t mixNanos = 0;         // time spent in the sound unit's mixer
};
DartFigures DART_figures();
