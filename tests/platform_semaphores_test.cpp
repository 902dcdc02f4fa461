// Named event and mutex semaphores: posting, resetting and timed waits;
// names unique within the process; recursive mutexes owned by one thread;
// closing wakes the waiters.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/semaphores.h"
#include "platform/threads.h"
#include "testutil.h"

namespace {

// Checks the event and mutex calls by their status codes, with a second thread from ThreadStart
// wherever waiting or ownership matters. That thread leaves its results in atomics, which the test
// reads after ThreadWait or polls with WaitUntil. Where it must already be waiting, it publishes
// its thread id first and the test polls until ThreadSleeps says so. The thread bodies refer to
// locals of the test, so ThreadWait has to come before the test returns.
TEST(PlatformEvents, PostResetAndTimedWait) {
    qplat::SemHandle sem = 0;
    ASSERT_EQ(qplat::EventCreate(nullptr, false, &sem), qplat::kSemOk);
    ASSERT_NE(sem, 0u);
    const uint64_t start = qplat::NowMs();
    EXPECT_EQ(qplat::EventWait(sem, 40), qplat::kSemTimeout);
    EXPECT_GE(qplat::NowMs() - start, 40u);
    EXPECT_EQ(qplat::EventPost(sem), qplat::kSemOk);
    EXPECT_EQ(qplat::EventPost(sem), qplat::kSemOk);
    EXPECT_EQ(qplat::EventWait(sem, 0), qplat::kSemOk);
    EXPECT_EQ(qplat::EventWait(sem, qplat::kWaitForever), qplat::kSemOk);  // stays posted
    uint32_t count = 0;
    // Reset returns the number of posts, 2 here, and clears the event. The two successful waits
    // before it took nothing away, so the next wait times out.
    EXPECT_EQ(qplat::EventReset(sem, &count), qplat::kSemOk);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(qplat::EventWait(sem, 0), qplat::kSemTimeout);
    EXPECT_EQ(qplat::EventClose(sem), qplat::kSemOk);
    EXPECT_EQ(qplat::EventPost(sem), qplat::kSemInvalid);
    EXPECT_EQ(qplat::EventClose(sem), qplat::kSemInvalid);
}

TEST(PlatformEvents, APostWakesAWaiterOnAnotherThread) {
    qplat::SemHandle sem = 0;
    ASSERT_EQ(qplat::EventCreate(nullptr, false, &sem), qplat::kSemOk);
    // The -1 stands for no result yet and the 0 for an id not yet published.
    std::atomic<int> result{-1}, tid{0};
    const qplat::ThreadId id = qplat::ThreadStart(
        [&] {
            tid = qrxtest::CurrentThreadId();
            result = qplat::EventWait(sem, qrxtest::kPatienceMs);
        },
        0);
    // An event stays posted, so a post that came before the wait would satisfy it too. Only a
    // thread already asleep proves that the post wakes it.
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return tid != 0 && qrxtest::ThreadSleeps(tid); }));
    EXPECT_EQ(result.load(), -1);
    qplat::EventPost(sem);
    ASSERT_TRUE(qplat::ThreadWait(id));
    EXPECT_EQ(result.load(), qplat::kSemOk);
    qplat::EventClose(sem);
}

TEST(PlatformEvents, ClosingWakesWaitersWithInvalid) {
    qplat::SemHandle sem = 0;
    ASSERT_EQ(qplat::EventCreate(nullptr, false, &sem), qplat::kSemOk);
    std::atomic<int> result{-1};
    // The wait has no limit, so the ThreadWait below returns only if the close ends it.
    const qplat::ThreadId id = qplat::ThreadStart([&] { result = qplat::EventWait(sem, qplat::kWaitForever); }, 0);
    qplat::SleepMs(20);
    qplat::EventClose(sem);
    ASSERT_TRUE(qplat::ThreadWait(id));
    EXPECT_EQ(result.load(), qplat::kSemInvalid);
}

TEST(PlatformSemaphores, NamesAreUniqueAndOpenFindsThem) {
    const char* name = "\\SEM32\\Platform test event";
    qplat::SemHandle a = 0, b = 0, opened = 0, mutex = 0;
    ASSERT_EQ(qplat::EventCreate(name, true, &a), qplat::kSemOk);
    EXPECT_EQ(qplat::EventCreate(name, false, &b), qplat::kSemExists);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(qplat::MutexCreate(name, &mutex), qplat::kSemExists);  // one name space
    ASSERT_EQ(qplat::EventOpen(name, &opened), qplat::kSemOk);
    // Opening gives back the creator's handle, not a second one.
    EXPECT_EQ(opened, a);
    EXPECT_EQ(qplat::EventWait(opened, 0), qplat::kSemOk);          // created posted
    EXPECT_EQ(qplat::MutexOpen(name, &mutex), qplat::kSemInvalid);  // wrong kind
    EXPECT_EQ(qplat::EventOpen("\\SEM32\\nobody", &opened), qplat::kSemNotFound);
    // One close ends the semaphore although it was both created and opened: opens are not counted,
    // and the name becomes free at once.
    qplat::EventClose(a);
    EXPECT_EQ(qplat::EventOpen(name, &opened), qplat::kSemNotFound);  // the name is free again
    ASSERT_EQ(qplat::EventCreate(name, false, &b), qplat::kSemOk);
    qplat::EventClose(b);
}

TEST(PlatformMutexes, OwnedByOneThreadRecursively) {
    qplat::SemHandle m = 0;
    ASSERT_EQ(qplat::MutexCreate("\\SEM32\\Platform test mutex", &m), qplat::kSemOk);
    ASSERT_EQ(qplat::MutexRequest(m, qplat::kWaitForever), qplat::kSemOk);
    ASSERT_EQ(qplat::MutexRequest(m, 0), qplat::kSemOk);  // recursive
    std::atomic<int> other{-1}, release{-1}, closing{-1};
    // The mutex is held twice by the test's thread here. The refused close leaves it valid, which
    // is why the request after it times out instead of reporting an invalid handle.
    qplat::ThreadId id = qplat::ThreadStart(
        [&] {
            release = qplat::MutexRelease(m);
            closing = qplat::MutexClose(m);
            other = qplat::MutexRequest(m, 30);
        },
        0);
    ASSERT_TRUE(qplat::ThreadWait(id));
    EXPECT_EQ(release.load(), qplat::kSemNotOwner);
    EXPECT_EQ(closing.load(), qplat::kSemBusy);
    EXPECT_EQ(other.load(), qplat::kSemTimeout);
    // Ownership goes from 2 to 1 with this release, to 0 with the next, and a third release is
    // refused because nobody owns the mutex.
    EXPECT_EQ(qplat::MutexRelease(m), qplat::kSemOk);
    // Still owned once: another thread still waits.
    id = qplat::ThreadStart([&] { other = qplat::MutexRequest(m, 30); }, 0);
    ASSERT_TRUE(qplat::ThreadWait(id));
    EXPECT_EQ(other.load(), qplat::kSemTimeout);
    EXPECT_EQ(qplat::MutexRelease(m), qplat::kSemOk);
    EXPECT_EQ(qplat::MutexRelease(m), qplat::kSemNotOwner);
    id = qplat::ThreadStart(
        [&] {
            other = qplat::MutexRequest(m, 1000);
            // The thread gives the mutex up before it ends, since an owned mutex answers a close
            // with busy.
            qplat::MutexRelease(m);
        },
        0);
    ASSERT_TRUE(qplat::ThreadWait(id));
    EXPECT_EQ(other.load(), qplat::kSemOk);
    EXPECT_EQ(qplat::MutexClose(m), qplat::kSemOk);
    EXPECT_EQ(qplat::MutexRequest(m, 0), qplat::kSemInvalid);
}

TEST(PlatformMutexes, AReleaseHandsTheMutexToTheThreadWaitingForIt) {
    // The emulation thread releases its mutex between frames and asks for it
    // again at once; a thread already waiting must get it first.
    qplat::SemHandle m = 0;
    ASSERT_EQ(qplat::MutexCreate(nullptr, &m), qplat::kSemOk);
    ASSERT_EQ(qplat::MutexRequest(m, qplat::kWaitForever), qplat::kSemOk);
    std::atomic<int> got{-1}, tid{0};
    // Keeps the other thread holding the mutex until the test has seen its own request fail.
    std::atomic<bool> release{false};
    const qplat::ThreadId id = qplat::ThreadStart(
        [&] {
            tid = qrxtest::CurrentThreadId();
            got = qplat::MutexRequest(m, qrxtest::kPatienceMs);
            while (!release) qplat::SleepMs(1);
            qplat::MutexRelease(m);
        },
        0);
    // The other thread is waiting once it sleeps in its request.
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return tid != 0 && qrxtest::ThreadSleeps(tid); }));
    ASSERT_EQ(qplat::MutexRelease(m), qplat::kSemOk);
    // A zero wait must fail even if the woken thread has not run yet: the release itself passed
    // ownership on. Were the mutex merely left free, this request could take it first.
    EXPECT_EQ(qplat::MutexRequest(m, 0), qplat::kSemTimeout);
    EXPECT_TRUE(qrxtest::WaitUntil([&] { return got != -1; }));
    EXPECT_EQ(got.load(), qplat::kSemOk);
    release = true;
    // The flag must be set before this request, because the other thread holds the mutex until it
    // sees it.
    EXPECT_EQ(qplat::MutexRequest(m, qrxtest::kPatienceMs), qplat::kSemOk);
    ASSERT_TRUE(qplat::ThreadWait(id));
    EXPECT_EQ(qplat::MutexRelease(m), qplat::kSemOk);
    EXPECT_EQ(qplat::MutexClose(m), qplat::kSemOk);
}

}  // namespace
