// The platform's window core on the headless backend: scan codes of X11
// keycodes, posting and sending in order, messages to a window that has gone,
// the default procedure's close, and a procedure refusing its creation.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/semaphores.h"
#include "platform/threads.h"
#include "platform/ui.h"

namespace {

// Tests the keycode mapping alone, then the message path with a window on another thread. The
// fixture's thread registers RecordingProc, creates a frame and runs the loop, while the test
// posts and sends to the client window. RecordingProc adds what it handles to gSeen under
// gSeenLock. UiSend returns once its message has been handled, so the tests use it to know that
// earlier posts are done before they read the record.
TEST(PlatformUiKeys, ScanCodesOfKeycodes) {
    // The first two rows are the keycode less 8. The grey keys from 104 to 119 are the keycode
    // less 14, so 104 gives 90 and 119 gives 105, and 127 gives 95.
    const uint32_t cases[][2] = {
        {9, 1},     {36, 28},   {10, 2},   {37, 29},  {50, 42},   {94, 86},   {95, 87},   {96, 88},  // keycode - 8
        {80, 72},   {88, 80},   {83, 75},  {85, 77},  {87, 79},               // keypad: keycode - 8
        {104, 90},  {105, 91},  {106, 92}, {107, 93}, {108, 94},  {127, 95},  // grey keys
        {110, 96},  {111, 97},  {112, 98}, {113, 99}, {114, 100}, {115, 101}, {116, 102}, {117, 103},
        {118, 104}, {119, 105},
    };
    for (const auto& c : cases) EXPECT_EQ(qplat::UiScanCodeOfKeycode(c[0]), c[1]) << "keycode " << c[0];
    // Keys the table does not hold get codes no key table reaches.
    for (uint32_t keycode : {0u, 8u, 97u, 103u, 109u, 120u, 133u, 255u})
        EXPECT_GE(qplat::UiScanCodeOfKeycode(keycode), 0x100u) << "keycode " << keycode;
}

struct Seen {
    qplat::Window window;
    uint32_t message;
    qplat::MsgParam p1;
};

// Guards gSeen, which the window thread fills while the test's thread reads it.
std::mutex gSeenLock;
std::vector<Seen> gSeen;
std::atomic<bool> gRefuseCreate{false};

// The lowest of the three numbers on purpose: MessagesSeen(kTestMessage) selects by number from
// here up and so includes the frame messages.
constexpr uint32_t kTestMessage = qplat::kUiUserMessage + 7;
constexpr uint32_t kBlockMessage = qplat::kUiUserMessage + 8;  // p1: an event to wait for
constexpr uint32_t kFrameMessage = qplat::kUiUserMessage + 9;  // coalesced

// A refused creation returns before it is recorded. The blocking wait happens before the lock is
// taken, so readers of gSeen are not held up by it, and it ends after five seconds even without a
// post. The test message answers twice its p1, so a sender can tell a real reply from 0.
qplat::MsgResult RecordingProc(qplat::Window w, uint32_t m, qplat::MsgParam p1, qplat::MsgParam p2) {
    if (m == qplat::kUiCreate && gRefuseCreate) return qplat::kUiRefuse;
    if (m == kBlockMessage) qplat::EventWait(static_cast<qplat::SemHandle>(p1), 5000);
    {
        std::lock_guard<std::mutex> held(gSeenLock);
        gSeen.push_back(Seen{w, m, p1});
    }
    if (m == kTestMessage) return p1 * 2;
    return qplat::UiDefaultWindowProc(w, m, p1, p2);
}

// A window thread of its own running the loop for one frame.
class PlatformUiWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the thread starts, because that thread initialises the interface.
        setenv("QUORIX_UI", "headless", 1);
        gSeen.clear();
        qplat::EventCreate(nullptr, false, &ready_);
        thread_ = qplat::ThreadStart(
            [this] {
                std::string why;
                if (qplat::UiInitThread(&why) && qplat::UiRegisterClass("test class", RecordingProc))
                    frame_ = qplat::UiCreateFrame("test class", "test", 0, 64, 32, &client_);
                // Posted whether or not the frame was made, so a failure does not cost the full
                // wait in SetUp. The handles are then 0 and the tests stop at their first check.
                qplat::EventPost(ready_);
                if (frame_) qplat::UiRunLoop();
                loopEnded_ = true;
                qplat::UiDestroyFrame(frame_);
                qplat::UiEndThread();
            },
            0);
        // frame_ and client_ are plain fields written by the window thread; waiting for the event
        // is what lets the test read them afterwards.
        qplat::EventWait(ready_, 5000);
        qplat::EventClose(ready_);
    }
    void TearDown() override {
        // The close ends the message loop; without it the wait for the thread would not return.
        if (client_) qplat::UiPost(client_, qplat::kUiClose, 0, 0);
        qplat::ThreadWait(thread_);
    }
    // Returns the p1 of each matching message in the order handled. The blocking message is left
    // out because its p1 is an event handle, not a test value.
    std::vector<uint32_t> MessagesSeen(uint32_t atLeast) {
        std::lock_guard<std::mutex> held(gSeenLock);
        std::vector<uint32_t> out;
        for (const auto& s : gSeen)
            if (s.message >= atLeast && s.message != kBlockMessage) out.push_back(static_cast<uint32_t>(s.p1));
        return out;
    }

    qplat::SemHandle ready_ = 0;
    qplat::ThreadId thread_ = 0;
    qplat::Window frame_ = 0, client_ = 0;
    std::atomic<bool> loopEnded_{false};
};

TEST_F(PlatformUiWindow, PostsArriveInOrderAndSendsWaitForTheirResult) {
    ASSERT_NE(client_, 0u);
    EXPECT_TRUE(qplat::UiWindowAlive(client_));
    for (qplat::MsgParam i = 1; i <= 50; ++i) ASSERT_TRUE(qplat::UiPost(client_, kTestMessage, i, 0));
    // The send is handled after the 50 posts already queued, so the list ends with 21 and the
    // reply is 42.
    EXPECT_EQ(qplat::UiSend(client_, kTestMessage, 21, 0), 42u);
    std::vector<uint32_t> want;
    for (uint32_t i = 1; i <= 50; ++i) want.push_back(i);
    want.push_back(21);
    EXPECT_EQ(MessagesSeen(kTestMessage), want);
    std::lock_guard<std::mutex> held(gSeenLock);
    // The first message on record is the creation, and it already carries the client window's
    // handle.
    EXPECT_EQ(gSeen.front().message, static_cast<uint32_t>(qplat::kUiCreate));
    EXPECT_EQ(gSeen.front().window, client_);
}

TEST_F(PlatformUiWindow, ACoalescedMessageWaitsInTheQueueOnlyOnce) {
    ASSERT_NE(client_, 0u);
    qplat::UiCoalescePosts(client_, kFrameMessage);
    qplat::SemHandle go = 0;
    ASSERT_EQ(qplat::EventCreate(nullptr, false, &go), qplat::kSemOk);
    // Keeps the window thread from emptying the queue between the posts, so that they really meet
    // in it.
    ASSERT_TRUE(qplat::UiPost(client_, kBlockMessage, go, 0));  // the window thread is busy
    for (qplat::MsgParam i = 1; i <= 5; ++i) EXPECT_TRUE(qplat::UiPost(client_, kFrameMessage, i, 0));
    ASSERT_TRUE(qplat::UiPost(client_, kTestMessage, 100, 0));  // other messages still queue
    EXPECT_TRUE(qplat::UiPost(client_, kFrameMessage, 6, 0));   // one is still waiting
    qplat::EventPost(go);
    qplat::UiSend(client_, kTestMessage, 200, 0);
    // Once handled, the next post queues again.
    EXPECT_TRUE(qplat::UiPost(client_, kFrameMessage, 7, 0));
    qplat::UiSend(client_, kTestMessage, 300, 0);
    // Frame post 1 waits in the queue, and 2 to 6 are dropped although UiPost returns true for
    // them. The waiting message keeps its own value and its place before 100. It has been handled
    // by the time 200 returns, so 7 queues anew.
    EXPECT_EQ(MessagesSeen(kTestMessage), (std::vector<uint32_t>{1, 100, 200, 7, 300}));
    qplat::EventClose(go);
}

TEST_F(PlatformUiWindow, AfterTheCloseMessagesAreDropped) {
    ASSERT_NE(client_, 0u);
    EXPECT_TRUE(qplat::UiPost(client_, qplat::kUiClose, 0, 0));  // the default procedure posts the quit
    // Once the thread has ended the window is gone, which the checks below depend on.
    ASSERT_TRUE(qplat::ThreadWait(thread_));
    EXPECT_TRUE(loopEnded_);
    EXPECT_FALSE(qplat::UiPost(client_, kTestMessage, 1, 0));
    // A live window would have answered 2; for one that has gone the send returns 0 without
    // waiting.
    EXPECT_EQ(qplat::UiSend(client_, kTestMessage, 1, 0), 0u);
    EXPECT_FALSE(qplat::UiWindowAlive(client_));
    EXPECT_FALSE(qplat::UiPost(0, kTestMessage, 1, 0));
    EXPECT_TRUE(MessagesSeen(kTestMessage).empty());
    // Tells TearDown not to post another close.
    client_ = 0;
}

TEST(PlatformUiCreate, AProcedureRefusingCreationLeavesNoWindow) {
    setenv("QUORIX_UI", "headless", 1);
    gRefuseCreate = true;
    // Both start at 1, so the zeros expected at the end must have been written by the thread.
    std::atomic<qplat::Window> frame{1}, client{1};
    const qplat::ThreadId id = qplat::ThreadStart(
        [&] {
            std::string why;
            ASSERT_TRUE(qplat::UiInitThread(&why));
            qplat::UiRegisterClass("refusing class", RecordingProc);
            qplat::Window c = 1;
            frame = qplat::UiCreateFrame("refusing class", "test", 0, 64, 32, &c);
            client = c;
            EXPECT_EQ(qplat::UiCreateFrame("no such class", "test", 0, 64, 32, &c), 0u);
            qplat::UiEndThread();
        },
        0);
    ASSERT_TRUE(qplat::ThreadWait(id));
    // Reset only after the thread has ended, as the flag is shared and would make later windows
    // refuse creation too.
    gRefuseCreate = false;
    EXPECT_EQ(frame.load(), 0u);
    EXPECT_EQ(client.load(), 0u);
}

}  // namespace
