// The display server session against tessark-double under the headless
// window: a good start and its commands, each start-up failure code and
// what it leaves behind, letterboxed and stretched blits, the 2000 ms reply
// limit, renegotiation after growth, the palette, server input through the
// listener thread, joysticks in the full-screen pump, and the end.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "ambilux/ambilux.h"
#include "client_fixture.h"
#include "platform/ipc.h"
#include "server_fixture.h"

namespace {

using qrxtest::ClientEvent;
using qrxtest::LoggedCommand;

// The host's full-screen modes.
const Smglmode kHostModes[] = {
    {256, 239, 8},  {256, 239, 16}, {640, 480, 8},   {640, 480, 16}, {800, 600, 8},
    {800, 600, 16}, {1024, 768, 8}, {1024, 768, 16}, {0, 0, 0},
};

class AmbiluxSession : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = qrxtest::ScratchDir("session");
        // Some runtimes (the thread sanitizer's) start a thread of their own
        // with the first one started: start one before counting.
        qplat::ThreadWait(qplat::ThreadStart([] {}, 0));
        env_ = std::make_unique<qrxtest::ServerEnvironment>(dir_);
        threadsBefore_ = qrxtest::ThreadCount();
    }
    int32_t Start(int32_t width = 256, int32_t height = 239, int32_t depth = 16) {
        return client_.Start(dir_, width, height, depth, false, kHostModes);
    }
    // Sends the toggle and waits until the window thread has handled it.
    void Toggle() { qplat::UiSend(TSRKC_clientState()->clientWindow, WM_TOGGLE_FULLSCREEN, 0, 0); }
    void Present() { qplat::UiPost(TSRKC_clientState()->clientWindow, WM_PRESENT_FRAME, 0, 0); }
    // Presents and waits for the server to log one more command CMD (a
    // present of the server's own switch event may come in between);
    // that newest one.
    LoggedCommand PresentAndWaitFor(int cmd) {
        const auto count = [&] {
            LoggedCommand last;
            size_t n = 0;
            for (const auto& c : env_->Commands())
                if (c.cmd == cmd) ++n, last = c;
            return std::make_pair(n, last);
        };
        const size_t before = count().first;
        Present();
        qrxtest::WaitUntil([&] { return count().first > before; });
        return count().second;
    }
    std::vector<int> CommandNumbers() const {
        std::vector<int> out;
        for (const auto& c : env_->Commands()) out.push_back(c.cmd);
        return out;
    }
    std::string dir_;
    std::unique_ptr<qrxtest::ServerEnvironment> env_;
    qrxtest::ClientSession client_;
    int threadsBefore_ = 0;
};

int ModeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

TEST_F(AmbiluxSession, AGoodStartBlitsLetterboxedOrStretchedAndTheCloseEndsTheServer) {
    setenv("TSRK_DOUBLE_MODES", "min:640x480", 1);
    ASSERT_EQ(Start(), TSRKC_INIT_OK);
    Smglclient* c = TSRKC_clientState();
    Toggle();
    ASSERT_TRUE(c->fullScreen);
    EXPECT_EQ(c->modeWidth, 640);
    EXPECT_EQ(c->modeHeight, 480);
    const pid_t server = static_cast<pid_t>(c->serverProcess.load());
    EXPECT_TRUE(qrxtest::ProcessExists(server));
    EXPECT_EQ(env_->ServersAlive(), 1);
    // The start's four commands; the server's answer to the select may have
    // brought a present (its palette and blit) after them already.
    std::vector<LoggedCommand> log = env_->Commands();
    ASSERT_GE(log.size(), 4u) << env_->LogText();
    for (size_t i = 4; i < log.size(); ++i) EXPECT_TRUE(log[i].cmd == 6 || log[i].cmd == 9) << env_->LogText();
    EXPECT_EQ(log[0].cmd, 0);
    EXPECT_EQ(log[0].length, 108);
    EXPECT_EQ(log[0].result, "ok");
    for (int i : {1, 2}) {
        EXPECT_EQ(log[i].cmd, 2);
        EXPECT_EQ(log[i].length, 24);
    }
    EXPECT_EQ(log[1].result, "rejected");
    EXPECT_EQ((std::vector<int64_t>{log[2].words[0], log[2].words[1], log[2].words[2]}),
              (std::vector<int64_t>{640, 480, 16}));
    EXPECT_EQ(log[3].cmd, 4);
    EXPECT_EQ(log[3].length, 28);
    EXPECT_EQ(log[3].result, "ok");
    const std::string text = client_.Log();
    for (const char* line : {"Initializing Tessark.\n", "Create wakeup sem\n", "Check if server is already running\n",
                             "Start up new server\n", "Set session properties\n", "Wait for command queue to exist\n",
                             "Create listener queue\n", "Launch listener thread\n", "Go full screen\n", "Init server\n",
                             "Success using FS mode 640 x 480 16bpp.\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The modes in the order tried (the listener's lines may come between).
    const size_t small = text.find("Attempting FS mode 256 x 239 16bpp.\n");
    EXPECT_NE(small, std::string::npos) << text;
    EXPECT_NE(text.find("Attempting FS mode 640 x 480 16bpp.\n", small), std::string::npos) << text;
    EXPECT_EQ(text.find("Tessark startup error"), std::string::npos);

    // The run directory and the shared files are private.
    EXPECT_EQ(ModeOf(env_->RunDir()), 0700);
    int shared = 0;
    for (const auto& e : std::filesystem::directory_iterator(env_->RunDir())) {
        const std::string name = e.path().filename();
        if (name.rfind("shm-", 0) == 0 || name == "TSRK_PM_WAKEUP") {
            EXPECT_EQ(ModeOf(e.path()), 0600) << name;
            ++shared;
        }
    }
    EXPECT_EQ(shared, 3);  // packet, frame buffer, reply event

    const LoggedCommand blit = PresentAndWaitFor(6);
    EXPECT_EQ(qrxtest::NumbersAfter(blit.line, "dest"), (std::vector<int64_t>{192, 120, 256, 239}));
    EXPECT_EQ(qrxtest::NumbersAfter(blit.line, "source"), (std::vector<int64_t>{0, 0, 256, 239}));
    c->stretchBlit = 1;
    const LoggedCommand stretched = PresentAndWaitFor(7);
    EXPECT_EQ(stretched.length, 36);
    EXPECT_EQ(qrxtest::NumbersAfter(stretched.line, "dest"), (std::vector<int64_t>{0, 0, 640, 480}));

    client_.Stop();
    log = env_->Commands();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ((std::vector<int>{log[log.size() - 3].cmd, log[log.size() - 2].cmd, log.back().cmd}),
              (std::vector<int>{5, 3, 1}));
    EXPECT_TRUE(env_->WaitFor("\"end\":\"shutdown\""));
    EXPECT_FALSE(qrxtest::ProcessExists(server));
    EXPECT_EQ(env_->ServersAlive(), 0);
    EXPECT_TRUE(qrxtest::WaitUntil([&] { return qrxtest::ThreadCount() == threadsBefore_; }))
        << qrxtest::ThreadCount() << " threads, " << threadsBefore_ << " before";
}

TEST_F(AmbiluxSession, AFrameNoModeHoldsFindsNoModeAndAFrameFillingTheModeIsBlitAtTheCorner) {
    const Smglmode small[] = {{320, 200, 16}, {0, 0, 0}};
    ASSERT_EQ(client_.Start(dir_, 512, 478, 16, false, small), TSRKC_INIT_OK);
    Toggle();
    EXPECT_NE(client_.Log().find("Tessark startup error #9.\n"), std::string::npos);
    client_.Stop();
    const Smglmode two[] = {{256, 239, 16}, {512, 478, 16}, {0, 0, 0}};
    ASSERT_EQ(client_.Start(dir_, 256, 239, 16, false, two), TSRKC_INIT_OK);
    Toggle();
    ASSERT_TRUE(TSRKC_clientState()->fullScreen);
    // Growing in full screen renegotiates at once; the frame then fills the
    // mode and is blitted at the corner, unstretched even when asked.
    TSRKC_clientState()->stretchBlit = 1;
    client_.OnWindowThread([] { TSRKC_reinit(512, 478, 16, 1, 0); });
    EXPECT_EQ(TSRKC_clientState()->modeWidth, 512);
    EXPECT_EQ(qrxtest::NumbersAfter(PresentAndWaitFor(6).line, "dest"), (std::vector<int64_t>{0, 0, 512, 478}));
    client_.Stop();
}

TEST_F(AmbiluxSession, AFailedRenegotiationEndsTheServerAndTheNextToggleStartsOver) {
    const Smglmode one[] = {{256, 239, 16}, {0, 0, 0}};
    ASSERT_EQ(client_.Start(dir_, 256, 239, 16, false, one), TSRKC_INIT_OK);
    Smglclient* c = TSRKC_clientState();
    Toggle();
    ASSERT_TRUE(c->fullScreen);
    const pid_t server = static_cast<pid_t>(c->serverProcess.load());
    const size_t before = env_->Commands().size();
    client_.OnWindowThread([] { TSRKC_reinit(512, 478, 16, 1, 0); });
    EXPECT_FALSE(c->fullScreen);
    std::vector<int> tail;
    for (size_t i = before; i < env_->Commands().size(); ++i) tail.push_back(env_->Commands()[i].cmd);
    // The present that the server's switch event asks for (palette 9, blit
    // 6) may come before the renegotiation, on a slow machine.
    while (tail.size() > 3 && (tail.front() == 9 || tail.front() == 6)) tail.erase(tail.begin());
    EXPECT_EQ(tail, (std::vector<int>{5, 3, 1}));
    EXPECT_FALSE(qrxtest::ProcessExists(server));
    Present();
    client_.Sync();
    // The listener was joined (an ended thread may linger a moment in /proc).
    EXPECT_TRUE(qrxtest::WaitUntil([&] { return qrxtest::ThreadCount() == threadsBefore_ + 1; }));
    Toggle();
    const std::string log = client_.Log();
    const size_t first = log.find("Initializing Tessark.\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find("Initializing Tessark.\n", first + 1), std::string::npos) << log;
    client_.Stop();
}

TEST_F(AmbiluxSession, AServerAlreadyRunningGivesCodeTwoWithItsProcess) {
    qplat::SessionHandle other = 0;
    pid_t pid = 0;
    ASSERT_EQ(qplat::SessionStart(qrxtest::ServerEnvironment::DoublePath(), {}, &other, &pid), qplat::kIpcOk);
    ASSERT_TRUE(qrxtest::WaitUntil([] {
        qplat::QueueHandle q = 0;
        if (qplat::QueueOpen("\\QUEUES\\Tessark Command Queue", &q) != qplat::kIpcOk) return false;
        qplat::QueueClose(q);
        return true;
    }));
    ASSERT_EQ(Start(), TSRKC_INIT_OK);
    Toggle();
    EXPECT_NE(client_.Log().find("Tessark startup error #2.\n"), std::string::npos);
    EXPECT_EQ(TSRKC_clientState()->serverProcess, static_cast<uint32_t>(pid));
    EXPECT_FALSE(TSRKC_clientState()->fullScreen);
    client_.Stop();
    qplat::SessionEnd(other, 200);
}

TEST_F(AmbiluxSession, FailedStartsGiveTheirCodeAndLeaveNoServer) {
    const struct {
        const char* server;  // null: the double
        const char* variable;
        const char* value;
        int code;
    } cases[] = {
        {"/nonexistent/tessark", nullptr, nullptr, 4},
        {nullptr, "TSRK_DOUBLE_QUEUE", "never", 6},
        {nullptr, "TSRK_DOUBLE_MODES", "none", 9},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.code);
        env_ = std::make_unique<qrxtest::ServerEnvironment>(dir_);
        if (k.server) setenv("QUORIX_DISPLAY_SERVER", k.server, 1);
        if (k.variable) setenv(k.variable, k.value, 1);
        ASSERT_EQ(Start(), TSRKC_INIT_OK);
        Smglclient* c = TSRKC_clientState();
        Toggle();
        EXPECT_NE(client_.Log().find("Tessark startup error #" + std::to_string(k.code) + ".\n"), std::string::npos)
            << client_.Log();
        EXPECT_FALSE(c->fullScreen);
        const pid_t server = static_cast<pid_t>(c->serverProcess.load());
        EXPECT_FALSE(qrxtest::ProcessExists(server)) << "the started server is ended and reaped";
        if (k.code == 9) {
            const std::vector<int> numbers = CommandNumbers();
            ASSERT_FALSE(numbers.empty());
            EXPECT_EQ(numbers.back(), 1);
        }
        // The window presents again, and the next toggle starts over.
        unsetenv("TSRK_DOUBLE_MODES");
        unsetenv("TSRK_DOUBLE_QUEUE");
        Present();
        client_.Sync();
        // The window thread alone (an ended thread may linger a moment in /proc).
        EXPECT_TRUE(qrxtest::WaitUntil([&] { return qrxtest::ThreadCount() == threadsBefore_ + 1; }));
        client_.Stop();
    }
}

TEST_F(AmbiluxSession, AServerThatNeverRepliesCostsTwoSecondsACommandAndAcceptsNoMode) {
    setenv("TSRK_DOUBLE_REPLY", "never", 1);
    const Smglmode one[] = {{256, 239, 16}, {0, 0, 0}};
    ASSERT_EQ(client_.Start(dir_, 256, 239, 16, false, one), TSRKC_INIT_OK);
    const uint64_t start = qplat::NowMs();
    Toggle();
    const uint64_t end = qplat::NowMs();
    // A 1 s queue wait, then INIT, one SET_MODE and SHUTDOWN of 2 s each.
    EXPECT_GE(end - start, 7000u);
    // The double left the custom-modes flag in bit 0 and accepted the mode;
    // without its reply the mode counts as refused.
    EXPECT_NE(client_.Log().find("Tessark startup error #9.\n"), std::string::npos);
    const std::vector<LoggedCommand> log = env_->Commands();
    EXPECT_EQ(CommandNumbers(), (std::vector<int>{0, 2, 1}));
    // From INIT's arrival (which the server's start does not delay) to the
    // end: the three 2 s waits, with room for a busy host's late wake-ups
    // but not for a longer limit.
    ASSERT_FALSE(log.empty());
    EXPECT_LT(end - log.front().ms, 7500u) << env_->LogText();
    for (size_t i = 1; i < log.size(); ++i) EXPECT_GE(log[i].ms, log[i - 1].ms + 1500) << env_->LogText();
    client_.Stop();
}

TEST_F(AmbiluxSession, GrowthInTheBackgroundRenegotiatesOnTheReturn) {
    ASSERT_EQ(Start(), TSRKC_INIT_OK);
    Smglclient* c = TSRKC_clientState();
    Toggle();
    ASSERT_TRUE(c->fullScreen);
    EXPECT_EQ(c->modeWidth, 256);
    Toggle();  // back to the desktop
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return !c->fullScreen; }));
    const size_t before = env_->Commands().size();
    client_.OnWindowThread([] { TSRKC_reinit(512, 478, 16, 1, 0); });
    EXPECT_TRUE(c->modeChangePending);
    EXPECT_EQ(env_->Commands().size(), before);  // nothing is sent in the background
    Toggle();                                    // forward: the listener renegotiates
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return c->fullScreen && !c->modeChangePending; }));
    std::vector<LoggedCommand> log = env_->Commands();
    ASSERT_GE(log.size(), before + 4);
    EXPECT_EQ(log[before].cmd, 5);
    EXPECT_EQ(log[before + 1].cmd, 3);
    EXPECT_EQ(log[before + 2].cmd, 2);
    EXPECT_EQ(log[before + 2].words[0], 640);  // 256 x 239 entries skipped
    EXPECT_EQ(log[before + 2].words[1], 480);
    EXPECT_EQ(log[before + 3].cmd, 4);
    EXPECT_EQ(log[before + 3].words[2], 512);
    EXPECT_EQ(log[before + 3].words[3], 478);
    EXPECT_EQ(c->modeWidth, 640);
    EXPECT_EQ(c->modeHeight, 480);
    EXPECT_EQ(qrxtest::NumbersAfter(PresentAndWaitFor(6).line, "dest"), (std::vector<int64_t>{64, 1, 512, 478}));
    client_.Stop();
}

TEST_F(AmbiluxSession, EightBitFramesCarryThePaletteToTheServer) {
    ASSERT_EQ(Start(256, 239, 8), TSRKC_INIT_OK);
    Smglclient* c = TSRKC_clientState();
    Toggle();
    ASSERT_TRUE(c->fullScreen);
    // The server's answer to the start's select may arrive late and present
    // once more; let it pass before the palette changes.
    ASSERT_TRUE(env_->WaitFor("{\"select\":1}"));
    qplat::SleepMs(100);
    client_.Sync();
    const uint8_t entries[12] = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0};
    std::memcpy(c->packet->palette, entries, sizeof entries);
    c->paletteChanged = 1;
    const LoggedCommand palette = PresentAndWaitFor(9);
    EXPECT_EQ(palette.length, 1068);
    const std::vector<int64_t> head = qrxtest::NumbersAfter(palette.line, "palette");
    ASSERT_GE(head.size(), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(head[i], entries[i]) << i;
    client_.Stop();
}

TEST_F(AmbiluxSession, ServerInputReachesTheHostThroughTheListener) {
    const std::string script = dir_ + "/input.txt";
    // Poll 1: a pointer at (200, 100), a key down and up, button 1 down.
    std::ofstream(script) << "1 4 " << ((100u << 16) | 200u) << "\n1 2 28\n1 3 28\n1 5 1\n1 99 7\n";
    setenv("TSRK_DOUBLE_INPUT", script.c_str(), 1);
    ASSERT_EQ(Start(), TSRKC_INIT_OK);
    Toggle();
    ASSERT_TRUE(TSRKC_clientState()->fullScreen);
    client_.TakeEvents();
    TSRKC_flushUserInput();
    std::vector<ClientEvent> events;
    ASSERT_TRUE(qrxtest::WaitUntil([&] {
        for (const auto& e : client_.TakeEvents()) events.push_back(e);
        return events.size() >= 4;
    }));
    qplat::SleepMs(50);
    for (const auto& e : client_.TakeEvents()) events.push_back(e);
    EXPECT_EQ(events, (std::vector<ClientEvent>{
                          {IE_MOUSEMOVE, 72, -19}, {IE_KEYDOWN, 28, 0}, {IE_KEYUP, 28, 0}, {IE_BUTTONDOWN, 1, 0}}));
    client_.Stop();
}

TEST_F(AmbiluxSession, ThreeJoysticksGiveFirstAndFurtherEventsPerPump) {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) GTEST_SKIP() << SDL_GetError();
    int devices[3];
    for (int& d : devices) {
        d = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
        if (d < 0) GTEST_SKIP() << SDL_GetError();
    }
    ASSERT_EQ(client_.Start(dir_, 256, 239, 16, true, kHostModes), TSRKC_INIT_OK);
    ASSERT_EQ(TSRKC_getNumJoyButtons(), 3);
    Smglclient* c = TSRKC_clientState();
    client_.TakeEvents();
    c->fullScreen = 1;  // as after the server's switch event
    TSRKC_flushUserInput();
    c->fullScreen = 0;
    std::vector<int> types;
    for (const auto& e : client_.TakeEvents()) types.push_back(e.type);
    EXPECT_EQ(types, (std::vector<int>{5, 6, 7, 8, 7, 8}));
    client_.Stop();
    for (int d : devices) SDL_JoystickDetachVirtual(d);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

}  // namespace
