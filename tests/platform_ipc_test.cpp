// Cross-process services: the run directory and its modes, object names,
// shared blocks opened by id, shared events across processes, queues (peer
// credentials, "not found" told apart, a shutdown waking a blocked read) and
// sessions that are ended and reaped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc.h"
#include "platform/sharedmem.h"
#include "platform/threads.h"
#include "testutil.h"

namespace {

// Each test gets a run directory of its own under a fresh XDG_RUNTIME_DIR.
class PlatformIpc : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/qrx-ipc-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
    }
    void TearDown() override {
        // With an error code the removal doesn't throw, so a test that left nothing or failed
        // halfway still tears down.
        std::error_code ec;
        std::filesystem::remove_all(base_, ec);
    }
    static int ModeOf(const std::string& path) {
        // lstat looks at a link itself and not at what it points to. A path that can't be examined
        // gives -1, which matches no mode.
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    }
    std::string base_;
};

TEST_F(PlatformIpc, TheRunDirectoryIsPrivateAndOurs) {
    std::string dir, why;
    ASSERT_TRUE(qplat::RunDirectory(&dir, &why)) << why;
    EXPECT_EQ(dir, base_ + "/quorix");
    // No access for group or others, whatever the umask of the test run adds or removes beyond
    // that.
    EXPECT_EQ(ModeOf(dir), 0700);
    // Opened to others, it is refused rather than used.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    // The directory already exists now, so this call has to check it. Putting the mode right
    // silently would fail the test.
    EXPECT_FALSE(qplat::RunDirectory(&dir, &why));
    EXPECT_NE(why.find("open to other users"), std::string::npos);
    // A symbolic link in its place is refused too.
    ASSERT_EQ(rmdir(dir.c_str()), 0);
    // The link leads to a directory that exists, so following it would find something to use; the
    // refusal has to come from looking at the link.
    ASSERT_EQ(symlink("/tmp", dir.c_str()), 0);
    EXPECT_FALSE(qplat::RunDirectory(&dir, &why));
}

TEST(PlatformIpcNames, ObjectNamesBecomeFileNames) {
    const struct {
        const char* object;
        const char* file;
    } cases[] = {
        {"\\QUEUES\\Tessark Command Queue", "Tessark_Command_Queue"},
        {"\\QUEUES\\TSRK_CLIENT_LISTENER", "TSRK_CLIENT_LISTENER"},
        {"\\SEM32\\TSRK_PM_WAKEUP", "TSRK_PM_WAKEUP"},
        {"\\QUEUES\\../../etc", ".._.._etc"},  // one name, no way out of the directory
        {"\\QUEUES\\..", ""},
        {"\\QUEUES\\", ""},
        {"a/b", "a_b"},
    };
    for (const auto& c : cases) EXPECT_EQ(qplat::RunFileName(c.object), c.file) << c.object;
}

TEST_F(PlatformIpc, SharedBlocksArePrivateFilesThatAnotherMappingSees) {
    qplat::SharedBlock block, other;
    ASSERT_TRUE(qplat::SharedAlloc(1068, &block));
    ASSERT_NE(block.id, 0u);
    char name[48];
    // The file name is built from the owner's pid and the block id in eight hex digits, which is
    // also the pair that SharedOpen takes.
    std::snprintf(name, sizeof name, "/quorix/shm-%d-%08x", static_cast<int>(getpid()), block.id);
    const std::string path = base_ + name;
    EXPECT_EQ(ModeOf(path), 0600);
    ASSERT_TRUE(qplat::SharedOpen(getpid(), block.id, &other));
    EXPECT_EQ(other.size, 1068u);
    // The last byte of the block is used, so the mapping has to cover the full 1068 bytes and not
    // just the start.
    static_cast<uint8_t*>(block.address)[1067] = 0x5A;
    EXPECT_EQ(static_cast<uint8_t*>(other.address)[1067], 0x5A);
    // Both blocks live in one process, so ownership must go with the block that was allocated and
    // can't be told from the pid.
    qplat::SharedFree(&other);
    EXPECT_TRUE(std::filesystem::exists(path));  // only the owner removes it
    qplat::SharedFree(&block);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(qplat::SharedOpen(getpid(), block.id, &other));
}

TEST_F(PlatformIpc, ABlockFileOpenToOthersIsNotMapped) {
    qplat::SharedBlock block, other;
    ASSERT_TRUE(qplat::SharedAlloc(64, &block));
    char name[48];
    std::snprintf(name, sizeof name, "/quorix/shm-%d-%08x", static_cast<int>(getpid()), block.id);
    // Read access for others is enough for a refusal, even though the caller owns the file.
    ASSERT_EQ(chmod((base_ + name).c_str(), 0644), 0);
    EXPECT_FALSE(qplat::SharedOpen(getpid(), block.id, &other));
    qplat::SharedFree(&block);
}

// The owner of a block cuts its file short, before a copy or during one:
// the copy ends with false (zeros read) instead of a bus error, and succeeds
// again once the file has its size back.
TEST_F(PlatformIpc, ABlockItsOwnerCutsShortIsCopiedWithoutABusError) {
    // Ten full pages of 4096 bytes and 100 bytes of an eleventh, 41060 in all, so cuts can fall on
    // a page border or inside a page.
    constexpr size_t kSize = 10 * 4096 + 100;
    qplat::SharedBlock block, other;
    ASSERT_TRUE(qplat::SharedAlloc(kSize, &block));
    ASSERT_TRUE(qplat::SharedOpen(getpid(), block.id, &other));
    // Writes straight to the owner's mapping, so it may run only while the file has its full size.
    const auto fill = [&] {
        for (size_t i = 0; i < kSize; ++i) static_cast<uint8_t*>(block.address)[i] = static_cast<uint8_t>(i * 7 + 1);
    };
    std::vector<uint8_t> copy(kSize);
    const auto holdsThePattern = [&] {
        for (size_t i = 0; i < kSize; ++i)
            if (copy[i] != static_cast<uint8_t>(i * 7 + 1)) return false;
        return true;
    };
    // The cuts leave nothing, one page, about half (20530 bytes), and all but one byte. With
    // 4096-byte pages the last cut still ends in the eleventh page, where touching the missing
    // byte raises no bus error, so the size itself has to be checked too.
    for (const size_t cut : {size_t{0}, size_t{4096}, kSize / 2, kSize - 1}) {
        SCOPED_TRACE(cut);
        fill();
        ASSERT_EQ(ftruncate(block.handle, static_cast<off_t>(cut)), 0);
        // Filled with a value other than zero, so the zeros counted below must come from the
        // failed read, including those for bytes that were still in the file.
        copy.assign(kSize, 0xEE);
        EXPECT_FALSE(qplat::SharedRead(other, 0, copy.data(), kSize));
        EXPECT_EQ(std::count(copy.begin(), copy.end(), 0), static_cast<long>(kSize)) << "zeros where it failed";
        const uint32_t word = 0x12345678;
        // The word covers the last four bytes, so even the smallest cut takes one of them away.
        EXPECT_FALSE(qplat::SharedWrite(other, kSize - 4, &word, sizeof word));
        ASSERT_EQ(ftruncate(block.handle, static_cast<off_t>(kSize)), 0);
        // Cutting threw the contents away and the file grows back with zeros, so the pattern is
        // written again before it is compared.
        fill();
        EXPECT_TRUE(qplat::SharedRead(other, 0, copy.data(), kSize));
        EXPECT_TRUE(holdsThePattern());
        EXPECT_TRUE(qplat::SharedWrite(other, kSize - 4, &word, sizeof word));
        EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(block.address) + kSize - 4, &word, sizeof word), 0);
    }
    // Ranges outside the block are refused.
    EXPECT_FALSE(qplat::SharedRead(other, kSize - 3, copy.data(), 4));
    // Offset plus length wraps round to 1 here, so a check that only adds the two would let it
    // pass.
    EXPECT_FALSE(qplat::SharedRead(other, SIZE_MAX, copy.data(), 2));
    // The owner cuts and restores the file while copies run.
    std::atomic<bool> stop{false};
    // The loop looks at stop only after the file has been grown again, so the cutter leaves the
    // file at full size when it ends normally.
    std::thread cutter([&] {
        while (!stop) {
            if (ftruncate(block.handle, 0) != 0) return;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            if (ftruncate(block.handle, static_cast<off_t>(kSize)) != 0) return;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    int refused = 0, taken = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(qrxtest::kPatienceMs);
    // Runs for at least 400 copies and until both outcomes have been seen. The deadline keeps a
    // run that only ever sees one outcome from hanging; the two checks below then report it.
    while ((refused + taken < 400 || refused == 0 || taken == 0) && std::chrono::steady_clock::now() < deadline)
        (qplat::SharedRead(other, 0, copy.data(), kSize) ? taken : refused) += 1;
    stop = true;
    // Joined before the file is filled, since a cut during the fill would hit an unguarded write.
    cutter.join();
    EXPECT_GT(refused, 0);
    EXPECT_GT(taken, 0);
    fill();
    EXPECT_TRUE(qplat::SharedRead(other, 0, copy.data(), kSize));
    EXPECT_TRUE(holdsThePattern());
    qplat::SharedFree(&other);
    qplat::SharedFree(&block);
}

// A bus error outside a guarded copy still ends the process.
TEST_F(PlatformIpc, ABusErrorOutsideAGuardedCopyStillEndsTheProcess) {
#ifdef __SANITIZE_THREAD__
    // The earlier handler is then the thread sanitizer's, which reports the fault as its own.
    GTEST_SKIP() << "the thread sanitizer takes a stray bus error itself";
#endif
    // This style starts the test program anew for the death test instead of continuing in a forked
    // copy, which matters in a process that may have used threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A guarded read comes first, so the fault happens with the copy's handling already set up.
    // Every other way out leaves with status 0, which doesn't count as a death and so fails the
    // test. The empty pattern accepts any output.
    EXPECT_DEATH(
        {
            qplat::SharedBlock block;
            uint8_t byte = 0;
            if (!qplat::SharedAlloc(3 * 4096, &block) || !qplat::SharedRead(block, 0, &byte, 1)) std::_Exit(0);
            if (ftruncate(block.handle, 0) != 0) std::_Exit(0);
            std::printf("%d\n", static_cast<volatile uint8_t*>(block.address)[4096]);
            std::_Exit(0);
        },
        "");
}

TEST_F(PlatformIpc, BlocksOfEndedProcessesAreSweptAway) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        qplat::SharedBlock leaked;
        // _exit skips the handlers that a normal exit runs, so the block's file stays behind as it
        // would after a crash.
        _exit(qplat::SharedAlloc(64, &leaked) ? 0 : 1);  // ends without freeing
    }
    int status = 0;
    // Reaping the child removes its pid from the system, so its block belongs to a process that no
    // longer exists.
    waitpid(child, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const auto count = [&] {
        int n = 0;
        // Only names that begin with shm- count, since the directory may hold other objects.
        for (const auto& e : std::filesystem::directory_iterator(base_ + "/quorix"))
            n += e.path().filename().string().rfind("shm-", 0) == 0;
        return n;
    };
    EXPECT_EQ(count(), 1);
    qplat::SharedBlock block;
    // The sweep is part of allocating. Without it the count below would be 2, the child's block
    // and this one.
    ASSERT_TRUE(qplat::SharedAlloc(64, &block));
    EXPECT_EQ(count(), 1);  // the ended child's block is gone, ours is there
    qplat::SharedFree(&block);
}

TEST_F(PlatformIpc, AProcessThatExitsWithBlocksStillAllocatedLeavesNoFiles) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        qplat::SharedBlock kept, freed;
        if (!qplat::SharedAlloc(64, &kept) || !qplat::SharedAlloc(64, &freed)) _exit(1);
        // Freeing one of two blocks must not stop the other from being cleaned up at exit.
        qplat::SharedFree(&freed);
        // Unlike _exit, this runs the exit handlers, where the remaining block is removed. The
        // parent allocates nothing before it counts, so no sweep can hide a file left behind.
        std::exit(0);  // a normal exit, with one block still allocated
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    int left = 0;
    for (const auto& e : std::filesystem::directory_iterator(base_ + "/quorix"))
        left += e.path().filename().string().rfind("shm-", 0) == 0;
    EXPECT_EQ(left, 0);
}

TEST_F(PlatformIpc, ASharedEventWakesAWaiterInAnotherProcess) {
    qplat::SharedEventHandle event = 0;
    ASSERT_EQ(qplat::SharedEventCreate("\\SEM32\\TSRK_PM_WAKEUP", &event), qplat::kIpcOk);
    EXPECT_EQ(ModeOf(base_ + "/quorix/TSRK_PM_WAKEUP"), 0600);
    const uint64_t start = qplat::NowMs();
    // Nobody has posted yet, so the wait has to last its full 60 ms and report a timeout, not
    // return early.
    EXPECT_EQ(qplat::SharedEventWait(event, 60), qplat::kIpcTimeout);
    EXPECT_GE(qplat::NowMs() - start, 60u);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        qplat::SharedEventHandle mine = 0;
        if (qplat::SharedEventOpen("\\SEM32\\TSRK_PM_WAKEUP", &mine) != qplat::kIpcOk) _exit(2);
        // Gives the parent time to be blocked in its wait. If the parent is late the test still
        // passes, because a post stays until it is reset.
        usleep(50000);
        // Exit status 2 means the open failed and 3 that the post did, so a failed check below
        // tells which.
        _exit(qplat::SharedEventPost(mine) == qplat::kIpcOk ? 0 : 3);
    }
    EXPECT_EQ(qplat::SharedEventWait(event, qrxtest::kPatienceMs), qplat::kIpcOk);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(qplat::SharedEventWait(event, 0), qplat::kIpcOk);  // stays posted
    // Waiting doesn't use up the post; only this reset does, and the next wait times out at once.
    EXPECT_EQ(qplat::SharedEventReset(event), qplat::kIpcOk);
    EXPECT_EQ(qplat::SharedEventWait(event, 0), qplat::kIpcTimeout);
    EXPECT_EQ(qplat::SharedEventClose(event), qplat::kIpcOk);
    EXPECT_EQ(qplat::SharedEventPost(event), qplat::kIpcInvalid);
    // Closing the creator's handle removes the name, so a later open reports that it isn't found.
    EXPECT_FALSE(std::filesystem::exists(base_ + "/quorix/TSRK_PM_WAKEUP"));
    EXPECT_EQ(qplat::SharedEventOpen("\\SEM32\\TSRK_PM_WAKEUP", &event), qplat::kIpcNotFound);
}

TEST_F(PlatformIpc, QueuesCarryElementsWithTheSenderAndTellNotFoundApart) {
    const char* name = "\\QUEUES\\Tessark Command Queue";
    qplat::QueueHandle writer = 0, reader = 0;
    // Opened before it exists on purpose: a caller has to be able to tell a missing queue from one
    // that failed.
    EXPECT_EQ(qplat::QueueOpen(name, &writer), qplat::kIpcNotFound);
    ASSERT_EQ(qplat::QueueCreate(name, &reader), qplat::kIpcOk);
    EXPECT_EQ(ModeOf(base_ + "/quorix/Tessark_Command_Queue") & 0777, 0600);
    qplat::QueueHandle second = 0;
    EXPECT_EQ(qplat::QueueCreate(name, &second), qplat::kIpcFailed);  // one creator while it listens
    pid_t owner = 0;
    ASSERT_EQ(qplat::QueueOpen(name, &writer, &owner), qplat::kIpcOk);
    EXPECT_EQ(owner, getpid());
    // Both elements are written before either is read, so the queue must hold them and give them
    // back in order.
    ASSERT_EQ(qplat::QueueWrite(writer, 6, 36, 0xCAFE1234u), qplat::kIpcOk);
    ASSERT_EQ(qplat::QueueWrite(writer, 8, 0, 0), qplat::kIpcOk);
    qplat::QueueElement e;
    ASSERT_EQ(qplat::QueueRead(reader, &e), qplat::kIpcOk);
    EXPECT_EQ(e.request, 6u);
    EXPECT_EQ(e.length, 36u);
    EXPECT_EQ(e.data, 0xCAFE1234u);
    // The element carries the pid of its writer, which the write call itself never passes.
    EXPECT_EQ(e.sender, getpid());
    ASSERT_EQ(qplat::QueueRead(reader, &e), qplat::kIpcOk);
    EXPECT_EQ(e.request, 8u);
    // Once the reader has gone, writes fail and the name is free again.
    qplat::QueueClose(reader);
    // The writer's handle is still open but nobody listens, which gives kIpcClosed. A new open by
    // name gives kIpcNotFound instead.
    EXPECT_EQ(qplat::QueueWrite(writer, 1, 8, 0), qplat::kIpcClosed);
    EXPECT_EQ(qplat::QueueOpen(name, &second), qplat::kIpcNotFound);
    qplat::QueueClose(writer);
}

TEST_F(PlatformIpc, ShuttingAQueueDownWakesABlockedRead) {
    qplat::QueueHandle reader = 0, writer = 0;
    ASSERT_EQ(qplat::QueueCreate("\\QUEUES\\TSRK_CLIENT_LISTENER", &reader), qplat::kIpcOk);
    ASSERT_EQ(qplat::QueueOpen("\\QUEUES\\TSRK_CLIENT_LISTENER", &writer), qplat::kIpcOk);
    // One element is waiting, so the first read returns and the second finds the queue empty.
    ASSERT_EQ(qplat::QueueWrite(writer, 2, 0, 28), qplat::kIpcOk);
    // -1 stands for a read that hasn't returned, as the results compared against it are stored
    // only afterwards.
    std::atomic<int> first{-1}, second{-1}, tid{0};
    const qplat::ThreadId id = qplat::ThreadStart(
        [&] {
            qplat::QueueElement e;
            first = qplat::QueueRead(reader, &e);
            // Published between the two reads, so once the thread is seen asleep with tid set, it
            // is blocked in the second read and not the first.
            tid = qrxtest::CurrentThreadId();
            second = qplat::QueueRead(reader, &e);
        },
        0);
    // The first read returns, the second blocks.
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return tid != 0 && qrxtest::ThreadSleeps(tid); }));
    EXPECT_EQ(first.load(), qplat::kIpcOk);
    EXPECT_EQ(second.load(), -1);
    // Shutdown ends the read but keeps the handle. It is closed only after the thread has been
    // waited for, so the handle isn't closed under a running read.
    qplat::QueueShutdown(reader);
    EXPECT_TRUE(qrxtest::WaitUntil([&] { return second != -1; })) << "the read stayed blocked";
    ASSERT_TRUE(qplat::ThreadWait(id));
    EXPECT_EQ(second.load(), qplat::kIpcClosed);
    qplat::QueueClose(reader);
    qplat::QueueClose(writer);
}

// True while PID runs: a process that has ended but waits to be reaped (a
// zombie, once its parent is gone) counts as ended.
bool Running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    // The second field of the stat line is the program's name in parentheses, and it may hold
    // spaces or a parenthesis of its own, so the last one is taken. The state letter stands two
    // characters on, as the S in "42 (a) b) S 1".
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

TEST_F(PlatformIpc, AServerEndsWhenItsHostIsKilled) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);  // tessark without a screen
    for (const char* program : {"tessark-double", "tessark"}) {
        // The server is a child of the host and so unknown to the test; the pipe brings its pid
        // back.
        int channel[2];
        ASSERT_EQ(pipe(channel), 0);
        const pid_t host = fork();
        ASSERT_GE(host, 0);
        if (host == 0) {
            // A host that starts a display server and is then killed, with
            // no chance to end its session.
            close(channel[0]);
            qplat::SessionHandle session = 0;
            pid_t server = 0;
            if (qplat::SessionStart(std::string(QRX_BINARY_DIR) + "/" + program, {}, &session, &server) !=
                qplat::kIpcOk)
                server = 0;
            // A server pid of 0 tells the test that the start failed, and the check for a positive
            // pid reports it.
            if (write(channel[1], &server, sizeof server) != sizeof server) _exit(1);
            for (;;) pause();
        }
        // With this copy of the write end open, the read below would never see the end of the pipe
        // if the host died before writing.
        close(channel[1]);
        pid_t server = 0;
        ASSERT_EQ(read(channel[0], &server, sizeof server), static_cast<ssize_t>(sizeof server));
        close(channel[0]);
        ASSERT_GT(server, 0) << program;
        // Time for a server that can't run to fail, so that its end isn't later credited to the
        // host's death.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(Running(server)) << program;
        // SIGKILL can't be caught, so the host gets no chance to end its server.
        kill(host, SIGKILL);
        waitpid(host, nullptr, 0);
        // The server isn't a child of this process and can't be waited for, so its state is polled
        // through /proc.
        const bool ended = qrxtest::WaitUntil([&] { return !Running(server); });
        EXPECT_TRUE(ended) << program << " outlived its host";
        if (!ended) kill(server, SIGKILL);
    }
    unsetenv("SDL_VIDEODRIVER");
}

TEST_F(PlatformIpc, ASessionThatDoesNotEndIsEndedAndReaped) {
    qplat::SessionHandle session = 0;
    pid_t pid = 0;
    EXPECT_EQ(qplat::SessionStart("/nonexistent/tessark", {}, &session, &pid), qplat::kIpcNotFound);
    ASSERT_EQ(qplat::SessionStart("/bin/sleep", {"30"}, &session, &pid), qplat::kIpcOk);
    ASSERT_GT(pid, 0);
    // Signal 0 sends nothing and only tells whether the process exists.
    EXPECT_EQ(kill(pid, 0), 0);
    EXPECT_TRUE(qplat::SessionRunning(session));
    // Ended after its 100 ms of grace, long before the sleep would end.
    const uint64_t start = qplat::NowMs();
    EXPECT_EQ(qplat::SessionEnd(session, 100), qplat::kIpcOk);
    // Far below the 30 seconds of the sleep, so a pass means it was cut off, yet roomy enough for
    // a slow machine.
    EXPECT_LT(qplat::NowMs() - start, 15000u);
    // An ended process that hasn't been reaped would still answer signal 0 with success, so -1
    // shows that it was collected too.
    EXPECT_EQ(kill(pid, 0), -1);  // reaped: no such process any more
    EXPECT_FALSE(qplat::SessionRunning(session));
}

}  // namespace
