// quorix's first switch to full screen, headless, with tessark-double as the
// display server: the audio is closed and reopened around the start, the
// server's blits show the frames the window showed, a second toggle brings
// the window back, a paused game stays paused, a stop just before the switch
// does not hold it up, and the server ends with the program.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "pngread.h"
#include "server_fixture.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;

class QuorixFullScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = qrxtest::ScratchDir("fullscreen");
        fs::create_directories(dir_ + "/dump");
        fs::create_directories(dir_ + "/blits");
        env_ = std::make_unique<qrxtest::ServerEnvironment>(dir_);
        setenv("TSRK_DOUBLE_DUMP", (dir_ + "/blits").c_str(), 1);
    }
    int Run(const std::string& script)
    {
        std::ofstream(dir_ + "/script.txt") << script;
        const std::vector<std::string> command = {"env",
                                                  "-C",
                                                  dir_,
                                                  "QUORIX_UI=headless",
                                                  "QUORIX_SCRIPT=script.txt",
                                                  "QUORIX_DUMP_DIR=dump",
                                                  "QUORIX_AUDIO=wav:" + dir_ + "/sound.wav",
                                                  std::string(QRX_BINARY_DIR) + "/quorix",
                                                  qrxtest::RomPath("host_show")};
        std::string err;
        return qrxtest::RunProgram(command, "", &err);
    }
    std::string HostLog() const { return qrxtest::ReadText(dir_ + "/debug.log"); }
    std::string ClientLog() const { return qrxtest::ReadText(dir_ + "/tsrkc_debug.log"); }
    std::string Frame(int present) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "/dump/frame-%06d.png", present);
        return dir_ + name;
    }
    pid_t ServerPid() const
    {
        const std::string text = env_->LogText();
        const size_t at = text.find("{\"start\":");
        return at == std::string::npos ? 0 : static_cast<pid_t>(std::stol(text.substr(at + 9)));
    }
    // Frames the game ran, from the host's figures line.
    long FramesRun() const
    {
        const std::string text = HostLog();
        const size_t at = text.find("Ran ");
        return at == std::string::npos ? -1 : std::stol(text.substr(at + 4));
    }
    std::string dir_;
    std::unique_ptr<qrxtest::ServerEnvironment> env_;
};

TEST_F(QuorixFullScreen, TheFirstSwitchClosesAndReopensTheAudioAndTheServerShowsTheFrames)
{
    // F11 is scan code 87; Esc 1.
    ASSERT_EQ(Run("60 keydown 87\n60 keyup 87\n200 keydown 87\n200 keyup 87\n260 keyup 1\n261 close\n"), 0);
    const std::string host = HostLog();
    const size_t closed = host.find("Audio output closed for the switch to full screen.\n");
    ASSERT_NE(closed, std::string::npos) << host;
    EXPECT_NE(host.find("Audio output reopened.\n", closed), std::string::npos);
    EXPECT_NE(ClientLog().find("Success using FS mode 256 x 239 16bpp.\n"), std::string::npos) << ClientLog();
    // Windowed before the switch, nothing drawn in the window while the
    // server shows the frames, windowed again after the second F11.
    EXPECT_TRUE(fs::exists(Frame(59)));
    EXPECT_FALSE(fs::exists(Frame(150)));
    EXPECT_TRUE(fs::exists(Frame(230)));
    // The server's pictures are the window's.
    uint32_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    std::vector<uint8_t> window, server;
    ASSERT_TRUE(qrxtest::ReadPngRgb(Frame(59), w1, h1, window));
    ASSERT_TRUE(qrxtest::ReadPngRgb(dir_ + "/blits/blit-000010.png", w2, h2, server));
    EXPECT_EQ(w2, w1);
    EXPECT_EQ(h2, h1);
    EXPECT_TRUE(server == window);
    // The server ended with the program.
    const pid_t pid = ServerPid();
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(qrxtest::ProcessExists(pid));
    EXPECT_NE(env_->LogText().find("{\"end\":"), std::string::npos);
}

TEST_F(QuorixFullScreen, APausedGameStaysPausedAcrossTheSwitch)
{
    // F12 pauses at 1.5 s, F11 at 2.5 s, F12 resumes at 6 s, Esc at 7 s.
    ASSERT_EQ(Run("@1500 keyup 88\n@2500 keyup 87\n@6000 keyup 88\n@7000 keyup 1\n@7500 close\n"), 0);
    const std::string host = HostLog();
    EXPECT_NE(host.find("Audio output reopened.\n"), std::string::npos) << host;
    // About 1.5 + 1 seconds ran; had the switch resumed the game, about 6.
    const long frames = FramesRun();
    EXPECT_GT(frames, 100);
    EXPECT_LT(frames, 240);
}

TEST_F(QuorixFullScreen, AStopJustBeforeTheSwitchStillLetsItEnd)
{
    const uint64_t start = qplat::NowMs();
    ASSERT_EQ(Run("100 keyup 1\n100 keyup 87\n@6000 close\n"), 0);
    EXPECT_LT(qplat::NowMs() - start, 15000u);
    EXPECT_EQ(HostLog().find("Audio output closed for the switch"), std::string::npos);
    const pid_t pid = ServerPid();
    if (pid > 0) {
        EXPECT_FALSE(qrxtest::ProcessExists(pid));
    }
}

}  // namespace
