// The audio mixer device: buffers played in order and reported, sizes the
// device takes, each refusal, and the SDL2 and WAV backends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "testutil.h"

namespace {

constexpr uint32_t kBuffers = 4;
QplatAudioBuffer Buffers[kBuffers];
std::atomic<uint32_t> Completed{0};
std::atomic<uint32_t> WrongFlags{0};
std::atomic<bool> Requeue{true};
std::atomic<int> EventMicros{0};  // time each event takes before it hands over the next buffer
// While set, each event waits until the test is about to stop the device
// before it hands over the next buffer; the handovers made after that count.
std::atomic<bool> HoldUntilStop{false};
std::atomic<bool> StopComing{false};
std::atomic<uint32_t> HandedOverAtTheStop{0};

// Hands the device the next buffer of the ring each time one was played.
int32_t OnPlayed(QplatAudioBuffer* buffer, uint32_t, uint32_t flags) {
    if (flags != QPLAT_AUDIO_WRITE_COMPLETE) WrongFlags.fetch_add(1);
    const uint32_t index = static_cast<uint32_t>(buffer - Buffers);
    Completed.fetch_add(1);
    if (HoldUntilStop) qrxtest::WaitUntil([] { return StopComing.load(); }, qrxtest::kPatienceMs, 1);
    if (EventMicros) std::this_thread::sleep_for(std::chrono::microseconds(EventMicros.load()));
    if (StopComing) HandedOverAtTheStop.fetch_add(1);
    if (Requeue) QplatAudioWrite(&Buffers[(index + 1) % kBuffers], 1);
    return 1;
}

// Waits until the device has reported at least N buffers played.
bool PlayedAtLeast(uint32_t n) {
    return qrxtest::WaitUntil([n] { return Completed.load() >= n; });
}

class PlatformAudio : public ::testing::Test {
protected:
    void SetUp() override {
        Completed = 0;
        WrongFlags = 0;
        Requeue = true;
        EventMicros = 0;
        HoldUntilStop = false;
        StopComing = false;
        HandedOverAtTheStop = 0;
        for (QplatAudioBuffer& buffer : Buffers) buffer = QplatAudioBuffer{};
    }
    void TearDown() override { unsetenv("QUORIX_AUDIO"); }

    // Opens, sets up 16-bit stereo at RATE, allocates the ring; the buffer
    // size the device took.
    uint32_t Start(uint32_t rate, uint32_t size) {
        EXPECT_EQ(QplatAudioOpen(false), 0);
        QplatAudioSetup setup;
        setup.samplesPerSec = rate;
        setup.event = OnPlayed;
        setup.bufferSize = size;
        EXPECT_EQ(QplatAudioSetUp(setup), 0);
        EXPECT_EQ(QplatAudioAllocate(Buffers, kBuffers, setup.bufferSize), 0);
        for (uint32_t i = 0; i < kBuffers; ++i) {
            EXPECT_NE(Buffers[i].data, nullptr);
            for (uint32_t b = 0; b < setup.bufferSize; ++b) Buffers[i].data[b] = static_cast<uint8_t>(i * 16 + b % 7);
        }
        return setup.bufferSize;
    }

    void Finish() {
        EXPECT_EQ(QplatAudioStop(), 0);
        const uint32_t after = Completed;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(Completed.load(), after) << "events after the stop";
        EXPECT_EQ(QplatAudioFree(Buffers, kBuffers), 0);
        EXPECT_EQ(QplatAudioClose(), 0);
    }
};

TEST_F(PlatformAudio, NullBackendPlaysBuffersInRealTime) {
    setenv("QUORIX_AUDIO", "null", 1);
    // 1024 bytes of 16-bit stereo at 32000 Hz: 8 ms a buffer.
    ASSERT_EQ(Start(32000, 1024), 1024u);
    EXPECT_EQ(QplatAudioBackendName(), "null");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(QplatAudioWrite(&Buffers[0], 1), 0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const uint32_t played = Completed;
    const double periods =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() / 8.0;
    // One buffer every 8 ms of the time that passed: never ahead of the
    // clock, and behind it by no more than a player woken late on a busy
    // host (a tenth of the two seconds) - a rate off by a factor shows.
    EXPECT_LE(played, periods + 1.0);
    EXPECT_GE(played, periods * 0.9 - 2.0);
    EXPECT_EQ(WrongFlags.load(), 0u);
    Finish();
}

TEST_F(PlatformAudio, AStopWhileThePlayersEventWritesAgainEndsThePlayer) {
    setenv("QUORIX_AUDIO", "null", 1);
    // 64-byte buffers at 44100 Hz, one every 0.36 ms. In each round the
    // player's first event waits for the stop and hands over the next
    // buffer 0 to 1.4 ms after the stop began: mostly while the stop waits
    // for the player to end, sometimes just before.
    constexpr int kRounds = 100;
    HoldUntilStop = true;
    for (int round = 0; round < kRounds; ++round) {
        StopComing = false;
        EventMicros = 37 * (round % 40);
        ASSERT_EQ(Start(44100, 64), 64u);
        const uint32_t before = Completed;
        ASSERT_EQ(QplatAudioWrite(&Buffers[0], 1), 0);
        ASSERT_TRUE(PlayedAtLeast(before + 1)) << "no buffer played in round " << round;
        StopComing = true;
        ASSERT_EQ(QplatAudioStop(), 0);
        const uint32_t after = Completed;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(Completed.load(), after) << "a player outlived the stop in round " << round;
        ASSERT_EQ(QplatAudioFree(Buffers, kBuffers), 0);
        ASSERT_EQ(QplatAudioClose(), 0);
    }
    EXPECT_GE(HandedOverAtTheStop.load(), static_cast<uint32_t>(kRounds));
}

TEST_F(PlatformAudio, DeviceCapsTheBufferSizeToWholeFrames) {
    setenv("QUORIX_AUDIO", "null,max=1002", 1);
    EXPECT_EQ(Start(22050, 4096), 1000u);
    Finish();
    setenv("QUORIX_AUDIO", "null,max=8192", 1);
    EXPECT_EQ(Start(22050, 2048), 2048u);  // never more than asked for
    Finish();
}

TEST_F(PlatformAudio, EachStepCanBeRefused) {
    for (int step = 1; step <= 4; ++step) {
        setenv("QUORIX_AUDIO", ("null,fail=" + std::to_string(step)).c_str(), 1);
        const int open = QplatAudioOpen(false);
        EXPECT_EQ(open != 0, step == 1) << step;
        if (open != 0) continue;
        QplatAudioSetup setup;
        setup.event = OnPlayed;
        const int setUp = QplatAudioSetUp(setup);
        EXPECT_EQ(setUp != 0, step == 2) << step;
        if (setUp == 0) {
            const int allocated = QplatAudioAllocate(Buffers, kBuffers, setup.bufferSize);
            EXPECT_EQ(allocated != 0, step == 3) << step;
            if (allocated == 0) {
                // Step 4: the device runs short and leaves the last buffer without memory.
                EXPECT_EQ(Buffers[kBuffers - 1].data == nullptr, step == 4) << step;
                EXPECT_NE(Buffers[0].data, nullptr);
                QplatAudioFree(Buffers, kBuffers);
            }
        }
        EXPECT_EQ(QplatAudioClose(), 0);
    }
}

TEST_F(PlatformAudio, CallsOutOfOrderAreRefused) {
    setenv("QUORIX_AUDIO", "null", 1);
    QplatAudioSetup setup;
    EXPECT_NE(QplatAudioSetUp(setup), 0);
    EXPECT_NE(QplatAudioWrite(Buffers, 1), 0);
    EXPECT_NE(QplatAudioStop(), 0);
    EXPECT_NE(QplatAudioClose(), 0);
    ASSERT_EQ(QplatAudioOpen(false), 0);
    EXPECT_NE(QplatAudioOpen(false), 0);  // one device at a time
    setup.bitsPerSample = 12;
    EXPECT_NE(QplatAudioSetUp(setup), 0);
    EXPECT_EQ(QplatAudioClose(), 0);
}

TEST_F(PlatformAudio, WavBackendRecordsWhatWasPlayed) {
    const std::string path = qrxtest::ScratchDir("audio") + "/out.wav";
    setenv("QUORIX_AUDIO", ("wav:" + path).c_str(), 1);
    ASSERT_EQ(Start(22050, 2048), 2048u);
    EXPECT_EQ(QplatAudioBackendName(), "wav");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(QplatAudioWrite(&Buffers[0], 1), 0);
    ASSERT_TRUE(PlayedAtLeast(8));
    Requeue = false;
    Finish();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const uint32_t played = Completed;
    std::vector<uint8_t> wav;
    ASSERT_TRUE(qrxtest::ReadFile(path, wav));
    ASSERT_GE(wav.size(), 44u + 2048u);
    auto le32 = [&](size_t at) { return wav[at] | wav[at + 1] << 8 | wav[at + 2] << 16 | uint32_t(wav[at + 3]) << 24; };
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(le32(24), 22050u);
    EXPECT_EQ(wav[22], 2);
    EXPECT_EQ(wav[34], 16);
    const uint32_t data = le32(40);
    EXPECT_EQ(data, wav.size() - 44);
    // Whole buffers: every one reported played, and no more than the time
    // that passed holds at 88200 bytes a second.
    EXPECT_EQ(data % 2048, 0u);
    EXPECT_GE(data / 2048, played);
    EXPECT_LE(data / 88200.0, elapsed + 2048 / 88200.0);
    // The buffers come out in the order they were handed in: 0, 1, 2, 3, 0 ...
    for (uint32_t i = 0; i < 4 && 44 + (i + 1) * 2048 <= wav.size(); ++i)
        EXPECT_EQ(wav[44 + i * 2048], static_cast<uint8_t>(i * 16)) << i;
}

TEST_F(PlatformAudio, EachLaterWavOpeningRecordsBesideTheFirst) {
    const std::string dir = qrxtest::ScratchDir("audio");
    const struct {
        std::string named;
        std::vector<std::string> written;
    } cases[] = {
        {"take.wav", {"take.wav", "take-2.wav", "take-3.wav"}},
        {"plain", {"plain", "plain-2", "plain-3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        setenv("QUORIX_AUDIO", ("wav:" + dir + "/" + c.named).c_str(), 1);
        for (size_t opening = 0; opening < c.written.size(); ++opening) {
            Completed = 0;
            ASSERT_EQ(Start(22050, 2048), 2048u);
            Buffers[0].data[0] = static_cast<uint8_t>(0xA0 + opening);  // this opening's mark
            ASSERT_EQ(QplatAudioWrite(&Buffers[0], 1), 0);
            ASSERT_TRUE(PlayedAtLeast(2)) << "opening " << opening;
            Finish();
        }
        // Each file holds its own opening's sound, from its mark on.
        for (size_t opening = 0; opening < c.written.size(); ++opening) {
            std::vector<uint8_t> wav;
            ASSERT_TRUE(qrxtest::ReadFile(dir + "/" + c.written[opening], wav)) << c.written[opening];
            ASSERT_GE(wav.size(), 44u + 2048u);
            EXPECT_EQ(wav[44], 0xA0 + opening) << c.written[opening];
        }
    }
}

TEST_F(PlatformAudio, SdlDummyDriverOpensPlaysAndClosesCleanly) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("QUORIX_AUDIO", "sdl", 1);
    ASSERT_EQ(Start(22050, 2048), 2048u);
    EXPECT_EQ(QplatAudioBackendName(), "sdl");
    ASSERT_EQ(QplatAudioWrite(&Buffers[0], 1), 0);
    EXPECT_TRUE(PlayedAtLeast(1));
    Finish();
    unsetenv("SDL_AUDIODRIVER");
}

TEST_F(PlatformAudio, SdlDiskDriverRecordsTheBuffers) {
    const std::string path = qrxtest::ScratchDir("audio") + "/disk.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "5", 1);
    unsetenv("QUORIX_AUDIO");  // SDL2 is the default
    ASSERT_EQ(Start(22050, 2048), 2048u);
    ASSERT_EQ(QplatAudioWrite(&Buffers[0], 1), 0);
    // The driver writes each buffer out before it asks for the next one.
    ASSERT_TRUE(PlayedAtLeast(3));
    Requeue = false;
    Finish();
    unsetenv("SDL_AUDIODRIVER");
    std::vector<uint8_t> raw;
    ASSERT_TRUE(qrxtest::ReadFile(path, raw));
    // The first two buffers as they were handed in, one after the other. The
    // device plays silence while it waits for the first one, which a slow
    // start (a sanitizer build) lets reach the file first.
    std::vector<uint8_t> handedIn(2 * 2048);
    for (uint32_t b = 0; b < handedIn.size(); ++b) handedIn[b] = static_cast<uint8_t>((b / 2048) * 16 + (b % 2048) % 7);
    const auto found = std::search(raw.begin(), raw.end(), handedIn.begin(), handedIn.end());
    ASSERT_NE(found, raw.end()) << raw.size() << " bytes recorded";
    EXPECT_TRUE(std::all_of(raw.begin(), found, [](uint8_t sample) { return sample == 0; }));
}

}  // namespace
