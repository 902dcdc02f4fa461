// The audio mixer device: the stand-in for the system's amplifier-mixer
// interface that the front end's audio output drives.
//
// The model is a ring of buffers: the host opens the device, sets up a
// playback format (the device may lower the buffer size it is asked for),
// has the device allocate buffers, hands buffers to the write entry, and is
// called back through its event entry each time a buffer has been played
// (QPLAT_AUDIO_WRITE_COMPLETE). A buffer handed in while another plays is
// queued behind it. Stop ends playback; the buffers are freed; the device is
// closed.
//
// The backend is chosen by the environment variable QUORIX_AUDIO:
//   sdl (the default)  SDL2's audio device; its callback thread plays the buffers
//   null               a thread that plays the buffers in real time, to nowhere
//   wav:FILE           as null, and writes every played buffer into a WAV file:
//                      FILE at the run's first opening of FILE, a file beside
//                      it with the opening's number before the extension at
//                      each later one (out.wav, out-2.wav, out-3.wav ...)
// Tests may append options: "null,max=N" caps the buffer size the device
// accepts at N bytes; "null,fail=S" makes step S fail (1 open, 2 set-up,
// 3 buffer allocation, 4 a buffer without memory).
//
// Threads: the calls come from the emulation thread (or the timer thread, when
// it stops a game); the event entry runs on the device's own thread. One
// device is open at a time.
#pragma once

#include <cstdint>
#include <string>

// Event flags passed to the event entry.
constexpr uint32_t QPLAT_AUDIO_WRITE_COMPLETE = 0x02;
constexpr uint32_t QPLAT_AUDIO_STREAM_ERROR = 0x80;
// Buffer flag: the last buffer of the stream.
constexpr uint32_t QPLAT_AUDIO_END_OF_STREAM = 0x01;

struct QplatAudioBuffer {
    uint32_t bufferLength = 0;  // bytes to play, set by the host
    uint8_t* data = nullptr;    // set by the device's allocation
    uint32_t flags = 0;
    uintptr_t user = 0;
};

// Called on the device's thread with the buffer just played and the event flags.
using QplatAudioEventFn = int32_t (*)(QplatAudioBuffer* buffer, uint32_t status, uint32_t flags);

struct QplatAudioSetup {
    uint32_t bitsPerSample = 16;  // 8 (unsigned) or 16 (signed)
    uint32_t samplesPerSec = 22050;
    uint32_t channels = 2;
    QplatAudioEventFn event = nullptr;
    // In: the buffer size the host asks for, in bytes. Out: the largest the
    // device takes (never more than was asked for).
    uint32_t bufferSize = 2048;
};

// Results: 0 success, non-zero refusal.
int QplatAudioOpen(bool shareable);
int QplatAudioSetUp(QplatAudioSetup& setup);
// Gives each of `count` buffers `size` bytes of memory (a buffer may be left
// without memory when the device runs short).
int QplatAudioAllocate(QplatAudioBuffer* buffers, uint32_t count, uint32_t size);
int QplatAudioWrite(QplatAudioBuffer* buffers, uint32_t count);
int QplatAudioStop();
int QplatAudioFree(QplatAudioBuffer* buffers, uint32_t count);
int QplatAudioClose();

// The backend that QUORIX_AUDIO names ("sdl", "null" or "wav"), as last opened.
std::string QplatAudioBackendName();
// Why the device last refused a step (or left a buffer without memory), in
// words for the user; empty when it has not refused since it was opened.
std::string QplatAudioFailure();
// Where the system sound library's own lines go (one line a call, on any
// thread) instead of standard error; nowhere while no sink is set.
using QplatAudioLogFn = void (*)(const char* line);
void QplatAudioSetLibraryLog(QplatAudioLogFn sink);
// Buffers played since the device was opened.
uint64_t QplatAudioBuffersPlayed();
