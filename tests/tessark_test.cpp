// The display server programs, tessark (under SDL's dummy video driver) and
// tessark-double, driven by a client made here: the good path (replies,
// mode results, events for selects, the end on shutdown or when the host's
// control channel closes), forged packets, which are refused, and blocks
// that the client cuts short, which are refused while the server serves on.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/ipc.h"
#include "platform/sharedmem.h"
#include "server_fixture.h"
#include "tessark/protocol.h"

namespace {

constexpr size_t kFrameBytes = 256 * 239 * 2;

// A client of the protocol: its reply event, listener queue and packet.
class FakeClient {
public:
    bool Start(const std::string& program) {
        if (qplat::SharedEventCreate(tsrk::kWakeupSemName, &wakeup_) != qplat::kIpcOk) return false;
        if (qplat::QueueCreate(tsrk::kListenerQueueName, &listener_) != qplat::kIpcOk) return false;
        if (!qplat::SharedAlloc(tsrk::kPacketBytes, &packet_)) return false;
        if (!qplat::SharedAlloc(kFrameBytes, &frame_)) return false;
        if (qplat::SessionStart(program, {}, &session_, &pid_) != qplat::kIpcOk) return false;
        return qrxtest::WaitUntil(
            [&] {
                if (qplat::QueueOpen(tsrk::kCommandQueueName, &commands_) != qplat::kIpcOk) commands_ = 0;
                return commands_ != 0;
            },
            qrxtest::kPatienceMs, 10);
    }
    ~FakeClient() {
        if (session_) qplat::SessionEnd(session_, 500);
        if (commands_) qplat::QueueClose(commands_);
        if (listener_) qplat::QueueClose(listener_);
        if (wakeup_) qplat::SharedEventClose(wakeup_);
        qplat::SharedFree(&packet_);
        qplat::SharedFree(&frame_);
    }
    void Word(size_t offset, int32_t value) { std::memcpy(Bytes() + offset, &value, sizeof value); }
    int32_t Word(size_t offset) const {
        int32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(packet_.address) + offset, sizeof v);
        return v;
    }
    void Name(size_t offset, const std::string& text) {
        std::memset(Bytes() + offset, 'Z', tsrk::kNameFieldBytes);
        std::memcpy(Bytes() + offset, text.c_str(), std::min<size_t>(text.size() + 1, tsrk::kNameFieldBytes));
    }
    void GoodNames() {
        Name(tsrk::kSemNameOffset, tsrk::kWakeupSemName);
        Name(tsrk::kListenerNameOffset, tsrk::kListenerQueueName);
    }
    // SET_MODE's words; CUSTOM is the request word (custom modes allowed).
    void Mode(int32_t width, int32_t height, int32_t depth, int32_t custom = 1) {
        Word(tsrk::kWordMode, width);
        Word(tsrk::kWordModeHeight, height);
        Word(tsrk::kWordModeDepth, depth);
        Word(tsrk::kWordModeResult, custom);
    }
    void Buffer(int32_t width, int32_t height, int32_t depth, uint32_t id = 0) {
        Word(tsrk::kWordBufferId, static_cast<int32_t>(id ? id : frame_.id));
        Word(tsrk::kWordBufferWidth, width);
        Word(tsrk::kWordBufferHeight, height);
        Word(tsrk::kWordBufferDepth, depth);
    }
    void Rect(std::initializer_list<int32_t> words) {
        size_t offset = tsrk::kWordSourceX;
        for (int32_t w : words) Word(offset, w), offset += 4;
    }
    // Cuts the frame buffer's file to BYTES (or gives it its size back).
    bool CutFrame(size_t bytes) { return ftruncate(frame_.handle, static_cast<off_t>(bytes)) == 0; }
    // Sends a command and waits for the reply; true when it came.
    bool Send(uint32_t command, int32_t waitMs = qrxtest::kPatienceMs, uint32_t packetId = 0) {
        qplat::SharedEventReset(wakeup_);
        qplat::QueueWrite(commands_, command, tsrk::kCommandLength[command], packetId ? packetId : packet_.id);
        return qplat::SharedEventWait(wakeup_, waitMs) == qplat::kIpcOk;
    }
    // The next event on the listener queue, read on a thread so a missing
    // one cannot block the test past LIMIT.
    bool NextEvent(qplat::QueueElement* out, uint32_t limitMs = qrxtest::kPatienceMs) {
        std::atomic<int> rc{-1};
        qplat::QueueElement e;
        const qplat::ThreadId reader = qplat::ThreadStart([&] { rc = qplat::QueueRead(listener_, &e); }, 0);
        if (!qrxtest::WaitUntil([&] { return rc >= 0; }, limitMs)) qplat::QueueShutdown(listener_);
        qplat::ThreadWait(reader);
        *out = e;
        return rc == qplat::kIpcOk;
    }
    qplat::SessionHandle session_ = 0;
    qplat::QueueHandle commands_ = 0;
    pid_t pid_ = 0;

private:
    uint8_t* Bytes() { return static_cast<uint8_t*>(packet_.address); }
    qplat::SharedEventHandle wakeup_ = 0;
    qplat::QueueHandle listener_ = 0;
    qplat::SharedBlock packet_, frame_;
};

struct Program {
    const char* name;
    bool sdl;
};
void PrintTo(const Program& p, std::ostream* out) { *out << p.name; }

class TessarkServer : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override {
        dir_ = qrxtest::ScratchDir("tessark");
        env_ = std::make_unique<qrxtest::ServerEnvironment>(dir_);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("TESSARK_LOG", (dir_ + "/tessark.log").c_str(), 1);
        program_ = std::string(QRX_BINARY_DIR) + "/" + GetParam().name;
    }
    void TearDown() override { unsetenv("SDL_VIDEODRIVER"); }
    // The refusals of COMMAND that the server has logged by now.
    int Refusals(uint32_t command) const {
        int count = 0;
        if (GetParam().sdl) {
            const std::string log = qrxtest::ReadText(dir_ + "/tessark.log");
            const std::string line = "refused " + std::to_string(command) + ":";
            for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
            return count;
        }
        for (const auto& c : env_->Commands())
            count += c.cmd == static_cast<int>(command) && c.result.rfind("refused", 0) == 0;
        return count;
    }
    // True when the server has logged a refusal of COMMAND by now.
    bool RefusalLogged(uint32_t command) const { return Refusals(command) > 0; }
    // True once the server has logged a refusal of COMMAND (waits for it:
    // a refused command may get no reply to wait for).
    bool Refused(uint32_t command) const {
        return qrxtest::WaitUntil([&] { return RefusalLogged(command); });
    }
    void Clear() const {
        std::ofstream(dir_ + "/tessark.log", std::ios::trunc);
        std::ofstream(env_->LogPath(), std::ios::trunc);
    }
    std::string dir_, program_;
    std::unique_ptr<qrxtest::ServerEnvironment> env_;
};

TEST_P(TessarkServer, TheGoodPathRepliesSetsModesSendsSwitchesAndEnds) {
    FakeClient client;
    ASSERT_TRUE(client.Start(program_));
    client.GoodNames();
    ASSERT_TRUE(client.Send(tsrk::kCmdInit));
    const struct {
        int32_t w, h, d;
        int32_t result;
    } modes[] = {{640, 480, 16, 1}, {256, 239, 8, 1}, {0, 480, 16, 0}, {640, 480, 12, 0}, {100000, 480, 16, 0}};
    for (const auto& m : modes) {
        SCOPED_TRACE(testing::Message() << m.w << "x" << m.h << "x" << m.d);
        client.Mode(m.w, m.h, m.d);  // the custom-modes flag set: the server must write the word
        ASSERT_TRUE(client.Send(tsrk::kCmdSetMode));
        EXPECT_EQ(client.Word(tsrk::kWordModeResult) & 1, m.result);
    }
    client.Mode(640, 480, 16);
    ASSERT_TRUE(client.Send(tsrk::kCmdSetMode));
    client.Buffer(256, 239, 16);
    ASSERT_TRUE(client.Send(tsrk::kCmdSetBuffer));
    client.Rect({0, 0, 256, 239, 192, 120});
    EXPECT_TRUE(client.Send(tsrk::kCmdBlit));
    client.Rect({0, 0, 256, 239, 0, 0, 640, 480});
    EXPECT_TRUE(client.Send(tsrk::kCmdStretchBlit));
    EXPECT_FALSE(RefusalLogged(tsrk::kCmdBlit));
    EXPECT_FALSE(RefusalLogged(tsrk::kCmdStretchBlit));
    // Selects come back as session switches.
    for (bool forward : {true, false}) {
        ASSERT_EQ(qplat::SessionSelect(client.session_, forward), qplat::kIpcOk);
        qplat::QueueElement e;
        ASSERT_TRUE(client.NextEvent(&e));
        EXPECT_EQ(e.request, tsrk::kEvtModeSwitch);
        EXPECT_EQ(e.data, forward ? 1u : 0u);
        EXPECT_EQ(e.sender, client.pid_);
    }
    EXPECT_TRUE(client.Send(tsrk::kCmdFreeBuffer));
    EXPECT_TRUE(client.Send(tsrk::kCmdEndMode));
    EXPECT_TRUE(client.Send(tsrk::kCmdShutdown));
    EXPECT_TRUE(qrxtest::WaitUntil([&] { return !qplat::SessionRunning(client.session_); }))
        << "the server ends after SHUTDOWN";
}

// What tessark itself decides (the double accepts modes by its own rules).
class TessarkOnly : public TessarkServer {};

TEST_P(TessarkOnly, WithoutCustomModesOnlyTheDesktopsOwnSizeIsOffered) {
    // The desktop that tessark sees under SDL's dummy driver, asked the same way.
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Rect desktop{};
    const int bounds = SDL_GetDisplayBounds(0, &desktop);
    SDL_Quit();
    ASSERT_EQ(bounds, 0);
    ASSERT_GT(desktop.w, 640);
    ASSERT_GT(desktop.h, 480);
    FakeClient client;
    ASSERT_TRUE(client.Start(program_));
    client.GoodNames();
    ASSERT_TRUE(client.Send(tsrk::kCmdInit));
    const struct {
        int32_t w, h, d, custom, result;
    } modes[] = {
        {640, 480, 16, 1, 1},
        {640, 480, 16, 0, 0},
        {desktop.w, desktop.h, 16, 0, 1},
        {desktop.w, desktop.h, 8, 1, 1},
        {desktop.w - 1, desktop.h, 16, 0, 0},
        {desktop.w, desktop.h + 1, 16, 1, 0},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(testing::Message() << m.w << "x" << m.h << "x" << m.d << " custom " << m.custom);
        client.Mode(m.w, m.h, m.d, m.custom);
        ASSERT_TRUE(client.Send(tsrk::kCmdSetMode));
        EXPECT_EQ(client.Word(tsrk::kWordModeResult) & 1, m.result);
    }
}

TEST_P(TessarkServer, AClosedControlChannelEndsTheServer) {
    FakeClient client;
    ASSERT_TRUE(client.Start(program_));
    const pid_t pid = client.pid_;
    // The end closes the channel first, then gives the server 20 s before
    // the signal: ending long before that, it ended by itself.
    const uint64_t start = qplat::NowMs();
    qplat::SessionEnd(client.session_, 20000);
    client.session_ = 0;
    EXPECT_LT(qplat::NowMs() - start, 15000u) << "it ended by itself, before the signal";
    EXPECT_FALSE(qrxtest::ProcessExists(pid));
}

TEST_P(TessarkServer, ForgedPacketsAreRefused) {
    FakeClient client;
    ASSERT_TRUE(client.Start(program_));
    // Names that do not end in their field, or lead out of the run
    // directory: INIT is refused, so no reply event is opened to post.
    for (const std::string& bad : {std::string("\\SEM32\\") + std::string(60, 'A'), std::string("\\SEM32\\../x"),
                                   std::string("/tmp/TSRK_PM_WAKEUP")}) {
        SCOPED_TRACE(bad);
        client.GoodNames();
        client.Name(tsrk::kSemNameOffset, bad);
        EXPECT_FALSE(client.Send(tsrk::kCmdInit, 300));
        EXPECT_TRUE(Refused(tsrk::kCmdInit));
        Clear();
    }
    client.GoodNames();
    client.Name(tsrk::kListenerNameOffset, "\\QUEUES\\..");
    EXPECT_FALSE(client.Send(tsrk::kCmdInit, 300));
    EXPECT_TRUE(Refused(tsrk::kCmdInit));
    client.GoodNames();
    ASSERT_TRUE(client.Send(tsrk::kCmdInit));
    client.Mode(640, 480, 16);
    ASSERT_TRUE(client.Send(tsrk::kCmdSetMode));
    // A packet id that names nothing.
    Clear();
    client.Send(tsrk::kCmdFreeBuffer, 300, 0x0BADF00Du);
    EXPECT_TRUE(Refused(tsrk::kCmdFreeBuffer));
    // A frame larger than its mapping.
    Clear();
    client.Buffer(512, 478, 16);
    client.Send(tsrk::kCmdSetBuffer);
    EXPECT_TRUE(Refused(tsrk::kCmdSetBuffer));
    Clear();
    client.Buffer(256, 239, 16);
    ASSERT_TRUE(client.Send(tsrk::kCmdSetBuffer));
    EXPECT_FALSE(RefusalLogged(tsrk::kCmdSetBuffer));
    // Rectangles outside the frame or the screen.
    const std::initializer_list<int32_t> rects[] = {
        {0, 0, 257, 239, 0, 0}, {10, 0, 256, 239, 0, 0}, {0, 0, 256, 239, 640, 0}, {0, -1, 256, 239, 0, 0}};
    for (const auto& r : rects) {
        Clear();
        client.Rect(r);
        client.Send(tsrk::kCmdBlit);
        EXPECT_TRUE(Refused(tsrk::kCmdBlit));
    }
    Clear();
    client.Rect({0, 0, 256, 239, 0, 0, 641, 480});
    client.Send(tsrk::kCmdStretchBlit);
    EXPECT_TRUE(Refused(tsrk::kCmdStretchBlit));
    // Still serving after all that.
    Clear();
    client.Rect({0, 0, 256, 239, 192, 120});
    EXPECT_TRUE(client.Send(tsrk::kCmdBlit));
    EXPECT_FALSE(RefusalLogged(tsrk::kCmdBlit));
}

TEST_P(TessarkServer, AFrameBufferCutShortIsRefusedAndTheServerServesOn) {
    FakeClient client;
    ASSERT_TRUE(client.Start(program_));
    client.GoodNames();
    ASSERT_TRUE(client.Send(tsrk::kCmdInit));
    client.Mode(640, 480, 16);
    ASSERT_TRUE(client.Send(tsrk::kCmdSetMode));
    client.Buffer(256, 239, 16);
    ASSERT_TRUE(client.Send(tsrk::kCmdSetBuffer));
    client.Rect({0, 0, 256, 239, 192, 120});
    Clear();
    // Cut after SET_BUFFER: every blit of the cut buffer is refused, and
    // answered; with its size back the buffer is blitted again.
    const size_t cuts[] = {0, 4096, kFrameBytes / 2, kFrameBytes - 4096};
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_TRUE(client.CutFrame(cuts[round % 4]));
        ASSERT_TRUE(client.Send(tsrk::kCmdBlit)) << "no reply to the blit of a cut buffer in round " << round;
        ASSERT_TRUE(client.CutFrame(kFrameBytes));
        ASSERT_TRUE(client.Send(tsrk::kCmdBlit)) << "no reply in round " << round;
    }
    qrxtest::WaitUntil([&] { return Refusals(tsrk::kCmdBlit) >= kRounds; });
    EXPECT_EQ(Refusals(tsrk::kCmdBlit), kRounds);
    // Cut while blits run: the server answers every one.
    Clear();
    client.Rect({0, 0, 256, 239, 0, 0, 640, 480});
    std::atomic<bool> stop{false};
    std::thread cutter([&] {
        while (!stop) {
            if (!client.CutFrame(0) || !client.CutFrame(kFrameBytes)) return;
            std::this_thread::yield();
        }
    });
    int answered = 0;
    while (answered < 300 && client.Send(answered % 2 ? tsrk::kCmdBlit : tsrk::kCmdStretchBlit)) ++answered;
    stop = true;
    cutter.join();
    EXPECT_EQ(answered, 300);
    EXPECT_TRUE(qplat::SessionRunning(client.session_));
    // Still serving, the buffer whole again.
    ASSERT_TRUE(client.CutFrame(kFrameBytes));
    Clear();
    client.Rect({0, 0, 256, 239, 192, 120});
    EXPECT_TRUE(client.Send(tsrk::kCmdBlit));
    EXPECT_FALSE(RefusalLogged(tsrk::kCmdBlit));
}

INSTANTIATE_TEST_SUITE_P(Servers, TessarkServer,
                         ::testing::Values(Program{"tessark", true}, Program{"tessark-double", false}),
                         [](const auto& info) { return info.param.sdl ? std::string("Sdl") : std::string("Double"); });
INSTANTIATE_TEST_SUITE_P(Server, TessarkOnly, ::testing::Values(Program{"tessark", true}),
                         [](const auto&) { return std::string("Sdl"); });

}  // namespace
