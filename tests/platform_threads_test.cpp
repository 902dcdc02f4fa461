// Threads of the platform layer: stacks of at least 256 KiB whatever is
// asked, ids that can be waited for once, priorities whose refusal leaves the
// thread running, and sleeps that last.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>

#include "platform/threads.h"

namespace {

// Starts threads with ThreadStart and lets them record what they see of themselves, such as stack
// size, id or name, in locals of the test that are read after ThreadWait. The thread bodies refer
// to those locals, so the wait must come before the test returns. If the stack size cannot be read
// it is given as 0, which fails the check instead of passing it.
size_t StackOfCurrentThread() {
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    return size;
}

TEST(PlatformThreads, StacksAreNeverSmallerThan256KiB) {
    struct Case {
        // Requests of 8192, 32768 and 0 are all raised to 262144 bytes, while 1 MiB must not be
        // cut down. A larger stack than the minimum is accepted.
        size_t asked, atLeast;
    } cases[] = {{8192, 256 * 1024}, {32768, 256 * 1024}, {0, 256 * 1024}, {1024 * 1024, 1024 * 1024}};
    for (const Case& c : cases) {
        std::atomic<size_t> seen{0};
        const qplat::ThreadId id = qplat::ThreadStart([&] { seen = StackOfCurrentThread(); }, c.asked);
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(qplat::ThreadWait(id));
        EXPECT_GE(seen.load(), c.atLeast) << "asked " << c.asked;
    }
}

TEST(PlatformThreads, AThreadIsWaitedForOnceAndKnowsItsOwnId) {
    std::atomic<qplat::ThreadId> inside{0};
    std::atomic<bool> waitOnSelf{true};
    qplat::ThreadId id = 0;
    // Holds the thread in its loop until the test has stored the id and found it known.
    std::atomic<bool> go{false};
    id = qplat::ThreadStart(
        [&] {
            while (!go) qplat::SleepMs(1);
            inside = qplat::ThreadCurrent();
            // The flag starts as true, so false shows that the call returned and refused. A thread
            // really waiting for itself would never end.
            waitOnSelf = qplat::ThreadWait(qplat::ThreadCurrent());
        },
        0);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(qplat::ThreadKnown(id));
    go = true;
    EXPECT_TRUE(qplat::ThreadWait(id));
    EXPECT_EQ(inside.load(), id);
    EXPECT_FALSE(waitOnSelf.load());
    EXPECT_FALSE(qplat::ThreadKnown(id));
    EXPECT_FALSE(qplat::ThreadWait(id));  // already waited for
    EXPECT_FALSE(qplat::ThreadWait(0));
    // The test's own thread did not come from ThreadStart, yet it has an id that is not 0 and does
    // not change.
    EXPECT_NE(qplat::ThreadCurrent(), 0u);
    EXPECT_EQ(qplat::ThreadCurrent(), qplat::ThreadCurrent());
}

TEST(PlatformThreads, ARefusedPriorityLeavesTheThreadRunning) {
    std::atomic<int> steps{0};
    const qplat::ThreadId id = qplat::ThreadStart(
        [&] {
            for (int i = 0; i < 3; ++i) {
                qplat::SleepMs(5);
                ++steps;
            }
        },
        0);
    ASSERT_NE(id, 0u);
    // Without the privilege the real-time classes are refused; either answer
    // is fine, the thread must go on.
    qplat::ThreadSetPriority(id, qplat::ThreadPriority::TimeCritical, 31);
    qplat::ThreadSetPriority(id, qplat::ThreadPriority::ForegroundServer, 0);
    EXPECT_TRUE(qplat::ThreadSetPriority(id, qplat::ThreadPriority::Regular, 0));
    ASSERT_TRUE(qplat::ThreadWait(id));
    EXPECT_EQ(steps.load(), 3);
    // The wait has used up the id, so even the ordinary class is refused now.
    EXPECT_FALSE(qplat::ThreadSetPriority(id, qplat::ThreadPriority::Regular, 0));
}

TEST(PlatformThreads, ANamedThreadCarriesItsName) {
    char seen[32] = {};
    const qplat::ThreadId id =
        qplat::ThreadStart([&] { pthread_getname_np(pthread_self(), seen, sizeof seen); }, 0, "qrx-a-long-thread-name");
    ASSERT_TRUE(qplat::ThreadWait(id));
    EXPECT_STREQ(seen, "qrx-a-long-thre");  // the system keeps 15 characters
}

TEST(PlatformThreads, SleepLastsAtLeastItsTime) {
    const uint64_t start = qplat::NowMs();
    qplat::SleepMs(30);
    EXPECT_GE(qplat::NowMs() - start, 30u);
}

}  // namespace
