// The audio output: its ring of buffers, the sizes it takes, each refusal and
// its log line, and the replay of a buffer when the mixer is late.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "apu.h"
#include "dart.h"
#include "os2.h"
#include "port.h"
#include "quorix.h"
#include "soundux.h"
#include "testutil.h"

namespace {

// Plays to the null device, so no sound hardware is needed. Tests change QUORIX_AUDIO to make that
// device refuse or shrink buffers, hence the reset for each test. The shutdown in TearDown merely
// returns 1 when a test has already closed the output.
class Dart : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QUORIX_AUDIO", "null", 1);
        ASSERT_TRUE(QrxInitAPU());
    }
    void TearDown() override {
        DART_shutdown();
        unsetenv("QUORIX_AUDIO");
    }
};

TEST_F(Dart, BufferCountIsAboutOneSecondAtMostThirtyTwo) {
    struct Case {
        uint32_t rate;
        uint8_t stereo;
        uint32_t bytes;
        uint32_t buffers;
    };
    // The count is bytes per second / buffer size + 1, at most 32. The last case reaches 32
    // without the limit: 32000 * 4 = 128000, and 128000 / 4096 + 1 = 32.
    const Case cases[] = {
        {22050, 1, 2048, 32},  // 88200 / 2048 + 1 = 44, limited to 32
        {8000, 0, 2048, 8},    // 16000 / 2048 + 1
        {44100, 1, 32768, 6},  // 176400 / 32768 + 1
        {32000, 1, 4096, 32},
    };
    for (const Case& c : cases) {
        uint32_t size = c.bytes;
        ASSERT_EQ(DART_init(c.rate, &size, 16, c.stereo, 0), 0);
        EXPECT_EQ(size, c.bytes);
        EXPECT_EQ(DART_figures().bufferCount, c.buffers) << c.rate << " Hz";
        // Counted in 16-bit samples over both channels, not in bytes or frames: 2048 bytes are
        // 1024 samples.
        EXPECT_EQ(so.BufferSize, static_cast<int32_t>(c.bytes / 2));
        EXPECT_EQ(so.PlaybackRate, static_cast<int32_t>(c.rate));
        EXPECT_EQ(so.Stereo, c.stereo);
        EXPECT_EQ(so.SixteenBit, 1);
        EXPECT_EQ(so.Mute, 0);
        EXPECT_EQ(DART_shutdown(), 0);
    }
}

// Exactly 0 asks for the default of 2048. Anything else is brought into 512 to 32768 and rounded
// down to whole frames: 3002 at 4 bytes a frame is 750 frames, or 3000 bytes. A negative size is
// not a default but the minimum.
TEST_F(Dart, BufferSizesAreDefaultedAndClamped) {
    struct Case {
        int32_t requested;
        uint32_t frameBytes;
        uint32_t result;
    };
    const Case cases[] = {
        {0, 4, 2048},      {-5, 4, 512},    {100, 4, 512}, {3002, 4, 3000},
        {40000, 4, 32768}, {2049, 2, 2048}, {513, 1, 513}, {32768, 4, 32768},
    };
    for (const Case& c : cases) EXPECT_EQ(QrxAudioBufferBytes(c.requested, c.frameBytes), c.result) << c.requested;
    // DART_init applies the same rule and writes the result back through the pointer, so callers
    // must read the size again.
    uint32_t size = 3002;
    ASSERT_EQ(DART_init(22050, &size, 16, 1, 0), 0);
    EXPECT_EQ(size, 3000u);
}

// The device may grant less than asked. The smaller size has to reach the caller, the figures and
// the mixer alike, or the mixer would fill more than a buffer holds.
TEST_F(Dart, DevicesSmallerBufferIsAdopted) {
    setenv("QUORIX_AUDIO", "null,max=1000", 1);
    uint32_t size = 2048;
    ASSERT_EQ(DART_init(22050, &size, 16, 1, 0), 0);
    EXPECT_EQ(size, 1000u);
    EXPECT_EQ(DART_figures().bufferSize, 1000u);
    EXPECT_EQ(so.BufferSize, 500);  // samples of 16 bits
}

// Shutdown returns 0 when it closed an output and 1 when none was open, so calling it twice does
// no harm. A rate and size of 0 select 22050 Hz and 2048 bytes.
TEST_F(Dart, ShutdownWithoutOutputReturnsOne) {
    EXPECT_EQ(DART_shutdown(), 1);
    uint32_t size = 0;
    ASSERT_EQ(DART_init(0, &size, 16, 1, 0), 0);
    EXPECT_EQ(size, 2048u);
    EXPECT_EQ(so.PlaybackRate, 22050);
    EXPECT_EQ(DART_shutdown(), 0);
    EXPECT_EQ(DART_shutdown(), 1);
}

// The code returned is the number of the step that failed. What earlier steps had acquired must be
// given back, which the successful open in the same round confirms.
TEST_F(Dart, EachRefusalGivesItsCodeAndLeavesNothingOpen) {
    for (int step = 1; step <= 4; ++step) {
        setenv("QUORIX_AUDIO", ("null,fail=" + std::to_string(step)).c_str(), 1);
        uint32_t size = 2048;
        EXPECT_EQ(DART_init(22050, &size, 16, 1, 0), step);
        EXPECT_EQ(DART_shutdown(), 1) << step;
        // The device and the named semaphores are free again.
        setenv("QUORIX_AUDIO", "null", 1);
        ASSERT_EQ(DART_init(22050, &size, 16, 1, 0), 0) << step;
        EXPECT_EQ(DART_shutdown(), 0);
    }
}

TEST_F(Dart, AFailedOpenIsLoggedAndTheGameGoesOnSilent) {
    const std::string dir = qrxtest::ScratchDir("dart");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    OpenDebugLog();
    for (int step = 1; step <= 4; ++step) {
        setenv("QUORIX_AUDIO", ("null,fail=" + std::to_string(step)).c_str(), 1);
        // Size and mute are set afresh in each round, so the 0 and the mute checked below must
        // come from this failure and not from the one before.
        Settings.AudioBufferBytes = 2048;
        QrxSetSoundMute(false);
        EXPECT_FALSE(QrxOpenSoundDevice(4, true, 2048));
        EXPECT_EQ(Settings.AudioBufferBytes, 0);
        EXPECT_EQ(so.Mute, 1);
    }
    CloseDebugLog();
    // Each failure with its code, and why in the user's words.
    EXPECT_EQ(qrxtest::ReadText(dir + "/debug.log"),
              "DART initialization failed.  Reason code #1.\n"
              "The game runs without sound: the device refused step 1 (QUORIX_AUDIO fail=1).\n"
              "DART initialization failed.  Reason code #2.\n"
              "The game runs without sound: the device refused step 2 (QUORIX_AUDIO fail=2).\n"
              "DART initialization failed.  Reason code #3.\n"
              "The game runs without sound: the device refused step 3 (QUORIX_AUDIO fail=3).\n"
              "DART initialization failed.  Reason code #4.\n"
              "The game runs without sound: the device refused step 4 (QUORIX_AUDIO fail=4).\n");
}

// The setting starts at 0 and takes the size really used, 3002 rounded down to 3000, rather than
// the one requested.
TEST_F(Dart, OpeningTheDeviceReportsTheSizeInUse) {
    Settings.AudioBufferBytes = 0;
    EXPECT_TRUE(QrxOpenSoundDevice(12, true, 3002));  // index 12 & 7 = 4: 22050 Hz
    EXPECT_EQ(Settings.AudioBufferBytes, 3000);
    EXPECT_EQ(so.PlaybackRate, 22050);
    EXPECT_EQ(so.Mute, 0);
}

TEST_F(Dart, MixerKeepsAheadAndALateMixerReplaysABuffer) {
    uint32_t size = 1024;  // 256 sample frames: 11.6 ms a buffer at 22050 Hz
    ASSERT_EQ(DART_init(22050, &size, 16, 1, 0), 0);
    // Waits until the ring is running steadily; the figures taken next are the baseline for both
    // later checks.
    ASSERT_TRUE(qrxtest::WaitUntil([] { return DART_figures().buffersMixed >= 12; }));
    const DartFigures running = DART_figures();
    {
        // The sound unit stays busy: the mixer waits, the device goes on and
        // plays the last buffer again, once for each buffer's time.
        QrxSoundGuard guard(QrxSoundLock);
        // Five replays take about 58 ms at 11.6 ms each. The guard lives only in this block, so
        // the mixer can continue as soon as it ends.
        EXPECT_TRUE(qrxtest::WaitUntil([&] { return DART_figures().buffersReplayed >= running.buffersReplayed + 5; }));
    }
    // Free again, the mixer goes on.
    EXPECT_TRUE(qrxtest::WaitUntil([&] { return DART_figures().buffersMixed > running.buffersMixed + 5; }));
    EXPECT_EQ(DART_shutdown(), 0);
}

}  // namespace
