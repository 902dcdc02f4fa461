// Frame pacing: the timer thread's periods and the frame-skip decisions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <vector>

#include "frontend.h"
#include "os2.h"
#include "port.h"
#include "ppu.h"
#include "testutil.h"

namespace {

// Checks frame pacing by driving both halves by hand on one thread, with a clock that jumps to
// each deadline, so no test waits in real time. The timer half is TimerStep, which sleeps one
// period, adds to howfarbehind and posts framesem. The emulation half is QrxSyncSpeed, which uses
// these up and sets IPPU.DrawThisFrame. Decide imitates the timer's side, so skip decisions can be
// tested without a timer. All this state is global, so the fixture resets it before each test.
class InstantClock final : public QplatClock {
public:
    uint64_t now = 0;
    uint64_t NowNanos() override { return now; }
    void SleepUntil(uint64_t deadline) override {
        // Time never runs backward: a deadline already past leaves the clock as it is.
        if (deadline > now) now = deadline;
    }
};

class Pacing : public ::testing::Test {
protected:
    void SetUp() override {
        CreateHostSemaphores();
        setup = Ssetup{};
        IPPU.SkippedInRow = 0;
        IPPU.DrawThisFrame = 0;
        howfarbehind = 0;
    }
    void TearDown() override {
        CloseFrameTimer();
        CloseHostSemaphores();
    }

    // The draw decisions of FRAMES frames; before each, the timer thread has
    // counted TICKS[i % size] periods.
    std::vector<int> Decide(int frames, const std::vector<uint32_t>& ticks) {
        std::vector<int> drawn;
        for (int i = 0; i < frames; ++i) {
            const uint32_t n = ticks[i % ticks.size()];
            howfarbehind += n;
            // One post stands for the whole group of periods; their number travels in howfarbehind
            // alone.
            if (n > 0) qplat::EventPost(framesem);
            QrxSyncSpeed();
            drawn.push_back(IPPU.DrawThisFrame);
        }
        return drawn;
    }
};

TEST_F(Pacing, SixtyFramesWaitSixteenThenSixteenSeventeenSeventeen) {
    InstantClock clock;
    SetFramePeriod(60);
    ASSERT_TRUE(OpenFrameTimer(clock));
    std::vector<uint32_t> waits;
    for (int i = 0; i < 300; ++i) {
        // Read before the step, which sets the wait of the period after it; waits[i] is thus the
        // length of period i.
        waits.push_back(waittime);
        TimerStep();
    }
    EXPECT_EQ(waits[0], 16u);
    // The first 16 stands outside the cycle. The sum is 16 + 99 * 50 + 16 + 17 = 4999 ms, hence
    // the tolerance of 1 ms below.
    const uint32_t cycle[3] = {16, 17, 17};
    for (size_t i = 1; i < waits.size(); ++i) ASSERT_EQ(waits[i], cycle[(i - 1) % 3]) << "period " << i;
    // 300 periods of 16 2/3 ms.
    EXPECT_NEAR(static_cast<double>(clock.now) / 1e6, 5000.0, 1.0);
    // No frame is synchronised here, so nothing takes periods off the count.
    EXPECT_EQ(howfarbehind.load(), 300u);
}

TEST_F(Pacing, FiftyFramesWaitTwentyWithNoFraction) {
    InstantClock clock;
    SetFramePeriod(50);
    EXPECT_EQ(waitbase.load(), 20u);
    EXPECT_EQ(wait_adder, 0.0f);
    ASSERT_TRUE(OpenFrameTimer(clock));
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(waittime.load(), 20u);
        TimerStep();
    }
    EXPECT_EQ(clock.now, 1'000'000'000u);
}

TEST_F(Pacing, TimerPostsOncePerPeriod) {
    InstantClock clock;
    SetFramePeriod(60);
    ASSERT_TRUE(OpenFrameTimer(clock));
    // A timeout of 0 only polls: opening the timer must not have posted yet.
    EXPECT_EQ(qplat::EventWait(framesem, 0), qplat::kSemTimeout);
    TimerStep();
    EXPECT_EQ(qplat::EventWait(framesem, 0), qplat::kSemOk);
}

TEST_F(Pacing, FixedSkipDrawsOneFrameInNPlusOne) {
    setup.autoFrameSkip = 0;
    struct Case {
        int32_t skip;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {0, std::vector<int>(16, 1)},
        {7, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
        {1, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        setup.forcedSkip = c.skip;
        // Each case has to start at the beginning of its pattern, not partway through a run of
        // skips.
        IPPU.SkippedInRow = 0;
        // Even a backlog does not change a fixed ratio.
        EXPECT_EQ(Decide(16, {1, 3}), c.expected) << "skip " << c.skip;
        EXPECT_EQ(qplat::EventWait(framesem, 0), qplat::kSemTimeout) << "the post is used up";
    }
}

TEST_F(Pacing, AutomaticSkipsAtMostTheMaximumInARowOnASlowHost) {
    setup.autoFrameSkip = 1;
    setup.maxSkip = 3;
    // Each frame takes two to three periods: always behind.
    const std::vector<int> drawn = Decide(120, {2, 3, 2, 3, 3});
    int run = 0, longest = 0, skipped = 0;
    for (int d : drawn) {
        // A drawn frame ends the run: 0, 0, 0, 1, 0 gives a longest run of 3.
        run = d ? 0 : run + 1;
        longest = std::max(longest, run);
        skipped += d ? 0 : 1;
    }
    // Equality shows both that the limit is reached and that it is never exceeded.
    EXPECT_EQ(longest, 3);
    EXPECT_GT(skipped, 0);
    EXPECT_LT(skipped, 120);
}

TEST_F(Pacing, AutomaticWithMaximumZeroDrawsEveryFrame) {
    setup.autoFrameSkip = 1;
    setup.maxSkip = 0;
    const std::vector<int> drawn = Decide(40, {4, 1, 2});
    EXPECT_EQ(drawn, std::vector<int>(40, 1));
}

TEST_F(Pacing, AutomaticOnTimeDrawsAndWaits) {
    setup.autoFrameSkip = 1;
    setup.maxSkip = 3;
    EXPECT_EQ(Decide(30, {1}), std::vector<int>(30, 1));
    // Each frame uses up its own period, so no backlog builds up over the 30 frames.
    EXPECT_EQ(howfarbehind.load(), 0u);
    EXPECT_EQ(qplat::EventWait(framesem, 0), qplat::kSemTimeout);
}

TEST_F(Pacing, NoBurstOfCatchUpFramesAfterAPause) {
    setup.autoFrameSkip = 1;
    setup.maxSkip = 3;
    // Three seconds paused: the timer thread counted 180 periods meanwhile.
    howfarbehind = 180;
    qplat::EventPost(framesem);
    // Without this the next decision would start from 181 periods, not from the single one counted
    // after the pause.
    ForgetLostTime();
    // The next period: one frame is drawn, and the next waits for a period.
    EXPECT_EQ(Decide(1, {1}), std::vector<int>{1});
    EXPECT_EQ(howfarbehind.load(), 0u);
    EXPECT_EQ(qplat::EventWait(framesem, 0), qplat::kSemTimeout);
}

TEST_F(Pacing, AFailedWaitStopsTheGameAndStillPostsThePeriod) {
    const std::string dir = qrxtest::ScratchDir("pacing");
    // The log is read back from this directory, so the change must come before the log is opened.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    OpenDebugLog();
    InstantClock clock;
    SetFramePeriod(60);
    ASSERT_TRUE(OpenFrameTimer(clock));
    // Closes the device but keeps the pointer, so the wait inside the next step fails.
    timer->Close();
    exitemu = 0;
    TimerStep();
    EXPECT_EQ(exitemu.load(), 1);
    EXPECT_EQ(timer, nullptr) << "the stop closed the device";
    EXPECT_EQ(qplat::EventWait(framesem, 0), qplat::kSemOk) << "the emulation finishes its frame";
    TimerThread();  // with no device the thread ends at once
    CloseDebugLog();
    EXPECT_NE(qrxtest::ReadText(dir + "/debug.log").find("DevIOCtl call to TIMER0 device driver failed!\n\n"),
              std::string::npos);
    // SetUp does not reset this flag, so it is cleared here for the tests that follow.
    exitemu = 0;
}

TEST_F(Pacing, WithoutTheSemaphoreEveryFrameIsDrawnAtOnce) {
    CloseHostSemaphores();
    // Cleared so that the 1 can only come from the call.
    IPPU.DrawThisFrame = 0;
    QrxSyncSpeed();
    EXPECT_EQ(IPPU.DrawThisFrame, 1);
}

}  // namespace
