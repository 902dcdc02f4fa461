// The audio output (see dart.h).
#include "dart.h"

#include <atomic>
#include <chrono>
#include <cstring>

#include "platform/semaphores.h"
#include "platform/threads.h"
#include "soundux.h"

namespace {

// Plays the emulator's sound through a ring of buffers shared by a mixing thread and the device's
// completion callback. DART_init sets up the device and the ring, queues a silent buffer and
// starts MixingThread, which fills the slot after `fillIndex` and then waits for the event.
// DARTEvent moves `playIndex` towards `fillIndex`, wakes the mixer and queues the next buffer,
// repeating the current one if the mixer is behind. DART_shutdown stops the device and the thread
// before it releases what they use.
struct SSoundSys {
    uint32_t bufferSize = 0;
    qplat::SemHandle mutexSem = 0;
    qplat::SemHandle eventSem = 0;
    qplat::ThreadId mixThread = 0;
    uint8_t bitsPerSample = 0;
    uint8_t stereo = 0;
    // The last buffer completely filled; only the mixing thread moves it once playback runs.
    std::atomic<uint32_t> fillIndex{0};
    // The buffer last handed to the device; it never moves past `fillIndex`.
    std::atomic<uint32_t> playIndex{0};
    uint32_t bufferCount = 0;
    QplatAudioBuffer mixBuffers[kMaxMixBuffers];
    QplatAudioSetup mixSetup;
    std::atomic<uint8_t> running{0};

    std::atomic<uint64_t> buffersMixed{0};
    std::atomic<uint64_t> buffersReplayed{0};
    std::atomic<uint64_t> mixNanos{0};

    // Only zeroes the handles and buffer entries without releasing them, so it must not run while
    // the thread or the device is in use.
    void Clear() {
        bufferSize = 0;
        mutexSem = eventSem = 0;
        mixThread = 0;
        bitsPerSample = stereo = 0;
        fillIndex = playIndex = 0;
        bufferCount = 0;
        for (QplatAudioBuffer& buffer : mixBuffers) buffer = QplatAudioBuffer{};
        mixSetup = QplatAudioSetup{};
        running = 0;
        buffersMixed = buffersReplayed = mixNanos = 0;
    }
};

SSoundSys SoundSys;
std::atomic<uint8_t> alreadyinit{0};

void CloseSemaphores() {
    if (SoundSys.eventSem != 0) qplat::EventClose(SoundSys.eventSem);
    if (SoundSys.mutexSem != 0) qplat::MutexClose(SoundSys.mutexSem);
    // Zeroed handles turn a second call into a no-op.
    SoundSys.eventSem = SoundSys.mutexSem = 0;
}

int Fail(int code, bool deviceOpen) {
    // The device goes first because its callback uses both semaphores.
    if (deviceOpen) QplatAudioClose();
    CloseSemaphores();
    return code;
}

}  // namespace

// Zero picks the default size unchanged. Other requests are clamped and then cut to whole frames,
// so that no sample is split between buffers: 5001 bytes within the limits become 5000 with 4-byte
// frames. A negative request gives the minimum.
uint32_t QrxAudioBufferBytes(int32_t requested, uint32_t frameBytes) {
    if (requested == 0) return kDefaultAudioBufferBytes;
    int32_t size = requested;
    if (size < kMinAudioBufferBytes) size = kMinAudioBufferBytes;
    if (size > kMaxAudioBufferBytes) size = kMaxAudioBufferBytes;
    const uint32_t bytes = static_cast<uint32_t>(size);
    return frameBytes > 1 ? bytes - bytes % frameBytes : bytes;
}

// Returns 0 on success, 1 if the device does not open, 2 if setup fails, 3 if allocation fails and
// 4 if a buffer has no memory. `bufferSize` is read as the request and receives the size actually
// used.
int DART_init(uint32_t rate, uint32_t* bufferSize, uint8_t bitsPerSample, uint8_t stereo, uint8_t share) {
    if (alreadyinit) {
        DART_shutdown();
        alreadyinit = 0;
    }
    SoundSys.Clear();
    if (rate == 0) rate = 22050;
    if (bitsPerSample == 0) bitsPerSample = 8;
    const uint32_t channels = stereo ? 2 : 1;
    const uint32_t sampleBytes = bitsPerSample / 8;
    *bufferSize = QrxAudioBufferBytes(static_cast<int32_t>(*bufferSize), sampleBytes * channels);

    SoundSys.bitsPerSample = bitsPerSample;
    SoundSys.stereo = stereo;
    qplat::MutexCreate("\\SEM32\\DARTMutexSem", &SoundSys.mutexSem);
    qplat::EventCreate("\\SEM32\\DARTEventSem", false, &SoundSys.eventSem);

    if (QplatAudioOpen(share != 0) != 0) return Fail(1, false);

    QplatAudioSetup& setup = SoundSys.mixSetup;
    setup.bitsPerSample = bitsPerSample;
    setup.samplesPerSec = rate;
    setup.channels = channels;
    setup.event = DARTEvent;
    setup.bufferSize = *bufferSize;
    if (QplatAudioSetUp(setup) != 0) return Fail(2, true);

    // The device may take less than was asked for.
    if (*bufferSize > setup.bufferSize) *bufferSize = setup.bufferSize;
    SoundSys.bufferSize = *bufferSize;

    // About one second of sound, and never fewer than two buffers: with one,
    // the mixer would write into the buffer being played.
    uint32_t count = sampleBytes * rate * channels / SoundSys.bufferSize + 1;
    // At 22050 Hz, 16 bits and stereo, a second takes 88200 bytes, so 4096-byte buffers give 21 +
    // 1 = 22 before this cap.
    if (count > kMaxMixBuffers) count = kMaxMixBuffers;
    if (count < 2) count = 2;
    SoundSys.bufferCount = count;

    if (QplatAudioAllocate(SoundSys.mixBuffers, count, SoundSys.bufferSize) != 0) return Fail(3, true);
    for (uint32_t i = 0; i < count; ++i) {
        QplatAudioBuffer& buffer = SoundSys.mixBuffers[i];
        if (buffer.data == nullptr) {
            QplatAudioFree(SoundSys.mixBuffers, count);
            return Fail(4, true);
        }
        // Silence is 0x80 in unsigned 8-bit samples and 0 in signed 16-bit ones.
        std::memset(buffer.data, bitsPerSample == 8 ? 0x80 : 0, SoundSys.bufferSize);
        buffer.bufferLength = SoundSys.bufferSize;
    }
    SoundSys.mixBuffers[count - 1].flags |= QPLAT_AUDIO_END_OF_STREAM;

    {
        QrxSoundGuard guard(QrxSoundLock);
        so.Stereo = stereo ? 1 : 0;
        so.SixteenBit = bitsPerSample != 8 ? 1 : 0;
        so.PlaybackRate = static_cast<int32_t>(rate);
        // Counts samples over both channels, not frames: 4096 bytes at 16 bits are 2048, in stereo
        // as well.
        so.BufferSize = static_cast<int32_t>(SoundSys.bufferSize / sampleBytes);
        so.Encoded = 0;
        so.Mute = 0;
    }

    QplatAudioWrite(&SoundSys.mixBuffers[SoundSys.playIndex], 1);
    qplat::EventReset(SoundSys.eventSem, nullptr);
    // Must be set before the thread starts, since its loop ends as soon as it reads 0.
    SoundSys.running = 1;
    SoundSys.mixThread = qplat::ThreadStart(MixingThread, 32768);
    qplat::ThreadSetPriority(SoundSys.mixThread, qplat::ThreadPriority::TimeCritical, 31);
    alreadyinit = 1;
    return 0;
}

void MixingThread() {
    const uint32_t sampleBytes = SoundSys.bitsPerSample / 8;
    while (SoundSys.running) {
        // The buffer after the last filled one is filled first and only then
        // published, so the device is never handed a buffer being filled.
        const uint32_t next = (SoundSys.fillIndex + 1) % SoundSys.bufferCount;
        const auto started = std::chrono::steady_clock::now();
        QrxMixSamples(SoundSys.mixBuffers[next].data, static_cast<int>(SoundSys.bufferSize / sampleBytes));
        SoundSys.mixNanos += static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count());
        SoundSys.buffersMixed.fetch_add(1);
        // Mixing is done outside the lock, so the device's callback only ever waits for this short
        // assignment.
        qplat::MutexRequest(SoundSys.mutexSem, qplat::kWaitForever);
        SoundSys.fillIndex = next;
        qplat::MutexRelease(SoundSys.mutexSem);
        // One buffer is mixed per wake-up, which ties the mixer's pace to playback. DART_shutdown
        // posts the same event to end the wait.
        qplat::EventWait(SoundSys.eventSem, qplat::kWaitForever);
        qplat::EventReset(SoundSys.eventSem, nullptr);
    }
}

int32_t DARTEvent(QplatAudioBuffer* /*buffer*/, uint32_t /*status*/, uint32_t flags) {
    if (flags == QPLAT_AUDIO_WRITE_COMPLETE) {
        // The device's thread waits at most 10 ms; without the lock the
        // atomic indexes still keep each read whole.
        const bool locked = qplat::MutexRequest(SoundSys.mutexSem, 10) == qplat::kSemOk;
        const uint32_t play = SoundSys.playIndex;
        // With four buffers, play 3 and fill 1 moves on to 0. When both are equal nothing newer is
        // ready, so the same buffer is played again and counted.
        if (play != SoundSys.fillIndex)
            SoundSys.playIndex = (play + 1) % SoundSys.bufferCount;
        else
            SoundSys.buffersReplayed.fetch_add(1);
        if (locked) qplat::MutexRelease(SoundSys.mutexSem);
        qplat::EventReset(SoundSys.eventSem, nullptr);
        qplat::EventPost(SoundSys.eventSem);
        QplatAudioWrite(&SoundSys.mixBuffers[SoundSys.playIndex], 1);
    } else if (flags == (QPLAT_AUDIO_STREAM_ERROR | QPLAT_AUDIO_WRITE_COMPLETE)) {
        // After a stream error the same buffer is queued again; no index moves and the mixer is
        // not woken.
        QplatAudioWrite(&SoundSys.mixBuffers[SoundSys.playIndex], 1);
    }
    return 1;
}

// Returns 0 when everything is released and 1 when nothing was running. Codes 2, 3 and 4 mean that
// stopping, freeing or closing the device failed, and the steps after that point are not carried
// out.
int DART_shutdown() {
    if (!alreadyinit) return 1;
    for (uint32_t i = 0; i < SoundSys.bufferCount; ++i) SoundSys.mixBuffers[i].flags |= QPLAT_AUDIO_END_OF_STREAM;
    if (QplatAudioStop() != 0) return 2;
    // Cleared before the event is posted, so the woken thread sees it and leaves its loop instead
    // of waiting again.
    SoundSys.running = 0;
    qplat::EventPost(SoundSys.eventSem);
    // The thread writes into the buffers, so it has to end before they are freed.
    qplat::ThreadWait(SoundSys.mixThread);
    SoundSys.mixThread = 0;
    if (QplatAudioFree(SoundSys.mixBuffers, SoundSys.bufferCount) != 0) return 3;
    if (QplatAudioClose() != 0) return 4;
    CloseSemaphores();
    alreadyinit = 0;
    return 0;
}

// Each counter is read separately, so figures taken during playback may be slightly out of step.
// They remain readable after a shutdown, until the next DART_init clears them.
DartFigures DART_figures() {
    DartFigures figures;
    figures.bufferCount = SoundSys.bufferCount;
    figures.bufferSize = SoundSys.bufferSize;
    figures.buffersMixed = SoundSys.buffersMixed;
    figures.buffersReplayed = SoundSys.buffersReplayed;
    figures.mixNanos = SoundSys.mixNanos;
    return figures;
}
