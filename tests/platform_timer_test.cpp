// The frame timer device: absolute deadlines, no drift, no burst after a stall.
#include <gtest/gtest.h>

#include <vector>

#include "platform/timer.h"

namespace {

// A clock that never sleeps: SleepUntil jumps to the deadline plus a chosen
// lateness, as a thread woken late would see it.
class StepClock final : public QplatClock {
public:
    uint64_t now = 1'000'000'000;
    uint64_t lateness = 0;
    std::vector<uint64_t> deadlines;
    uint64_t NowNanos() override { return now; }
    void SleepUntil(uint64_t deadline) override {
        deadlines.push_back(deadline);
        if (deadline > now) now = deadline;
        now += lateness;
    }
};

constexpr uint64_t kMs = 1'000'000;

TEST(PlatformTimer, LateWakeUpsDoNotDrift) {
    StepClock clock;
    const uint64_t start = clock.now;
    clock.lateness = 2 * kMs;  // every wake-up 2 ms late
    QplatTimerDevice timer(clock);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(timer.Wait(16), 0);
    // The deadlines stay on the 16 ms grid from the open; only the last
    // wake-up's lateness shows.
    ASSERT_EQ(clock.deadlines.size(), 100u);
    EXPECT_EQ(clock.deadlines.back(), start + 1600 * kMs);
    EXPECT_EQ(clock.now, start + 1602 * kMs);
}

TEST(PlatformTimer, StallRestartsFromNowWithoutBurst) {
    StepClock clock;
    QplatTimerDevice timer(clock);
    ASSERT_EQ(timer.Wait(16), 0);
    clock.now += 3000 * kMs;  // the thread was held up for three seconds
    ASSERT_EQ(timer.Wait(16), 0);
    // The wait after the stall is a whole period from now, not one of 187
    // periods already due.
    EXPECT_GE(clock.deadlines.back(), clock.deadlines.front() + 3016 * kMs);
    const uint64_t before = clock.now;
    ASSERT_EQ(timer.Wait(16), 0);
    EXPECT_EQ(clock.now - before, 16 * kMs);
}

TEST(PlatformTimer, ShortDelayIsCaughtUp) {
    StepClock clock;
    const uint64_t start = clock.now;
    QplatTimerDevice timer(clock);
    ASSERT_EQ(timer.Wait(20), 0);
    clock.now += 30 * kMs;  // a little late: within the catch-up window
    ASSERT_EQ(timer.Wait(20), 0);
    ASSERT_EQ(timer.Wait(20), 0);
    EXPECT_EQ(clock.deadlines.back(), start + 60 * kMs);
}

TEST(PlatformTimer, ClosedDeviceFails) {
    StepClock clock;
    QplatTimerDevice timer(clock);
    timer.Close();
    EXPECT_NE(timer.Wait(16), 0);
    EXPECT_TRUE(clock.deadlines.empty());
}

TEST(PlatformTimer, SystemClockSleepsTheRequestedTime) {
    QplatClock& clock = QplatSystemClock();
    QplatTimerDevice timer(clock);
    const uint64_t start = clock.NowNanos();
    for (int i = 0; i < 50; ++i) ASSERT_EQ(timer.Wait(4), 0);
    // 200 ms at least. A wake-up that a busy host makes late is made up by
    // the next wait, so only the last one's lateness shows: far less than
    // the tenfold a wrong unit would give.
    const uint64_t elapsed = clock.NowNanos() - start;
    EXPECT_GE(elapsed, 200 * kMs);
    EXPECT_LT(elapsed, 2000 * kMs);
}

}  // namespace
