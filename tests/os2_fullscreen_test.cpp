// quorix's first switch to full screen, headless, with tessark-double as the
// display server: the audio is closed and reopened around the start, the
// server's blits show the frames the window showed, a second toggle brings
// the window back, a paused game stays paused, a stop just before the switch
// does not hold it up, and the server ends with the program.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "pngread.h"
#include "server_fixture.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;

class QuorixFullScreen : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = qrxtest::ScratchDir("fullscreen");
        fs::create_directories(dir_ + "/dump");
        fs::create_directories(dir_ + "/blits");
        env_ = std::make_unique<qrxtest::ServerEnvironment>(dir_);
        setenv("TSRK_DOUBLE_DUMP", (dir_ + "/blits").c_str(), 1);
    }
    // quorix headless on host_show from SCRIPT, with the extra ENVIRONMENT.
    std::vector<std::string> Command(const std::string& script, const std::vector<std::string>& environment = {}) {
        std::ofstream(dir_ + "/script.txt") << script;
        std::vector<std::string> command = {"env",
                                            "-C",
                                            dir_,
                                            "QUORIX_UI=headless",
                                            "QUORIX_SCRIPT=script.txt",
                                            "QUORIX_DUMP_DIR=dump",
                                            "QUORIX_AUDIO=wav:" + dir_ + "/sound.wav"};
        command.insert(command.end(), environment.begin(), environment.end());
        command.push_back(std::string(QRX_BINARY_DIR) + "/quorix");
        command.push_back(qrxtest::RomPath("host_show"));
        return command;
    }
    int Run(const std::string& script) {
        std::string err;
        return qrxtest::RunProgram(Command(script), "", &err);
    }
    std::string HostLog() const { return qrxtest::ReadText(dir_ + "/debug.log"); }
    std::string ClientLog() const { return qrxtest::ReadText(dir_ + "/tsrkc_debug.log"); }
    std::string Frame(int present) const {
        char name[32];
        std::snprintf(name, sizeof name, "/dump/frame-%06d.png", present);
        return dir_ + name;
    }
    pid_t ServerPid() const {
        const std::string text = env_->LogText();
        const size_t at = text.find("{\"start\":");
        return at == std::string::npos ? 0 : static_cast<pid_t>(std::stol(text.substr(at + 9)));
    }
    // Frames the game ran, from the host's figures line.
    long FramesRun() const {
        const std::string text = HostLog();
        const size_t at = text.find("Ran ");
        return at == std::string::npos ? -1 : std::stol(text.substr(at + 4));
    }
    // The number of the last present the window showed, 0 for none.
    int LastShownFrame() const {
        int last = 0;
        for (const auto& e : fs::directory_iterator(dir_ + "/dump")) {
            int n = 0;
            if (std::sscanf(e.path().filename().c_str(), "frame-%d.png", &n) == 1) last = std::max(last, n);
        }
        return last;
    }
    std::string dir_;
    std::unique_ptr<qrxtest::ServerEnvironment> env_;
};

// Pixels in which two pictures of the same size differ (all of the larger
// one when the sizes differ).
size_t DifferingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size()) / 3;
    size_t n = 0;
    for (size_t i = 0; i + 2 < a.size(); i += 3) n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return n;
}

size_t Count(const std::string& text, const std::string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

TEST_F(QuorixFullScreen, TheFirstSwitchClosesAndReopensTheAudioAndTheServerShowsTheFrames) {
    // F11 is scan code 87; Esc 1.
    ASSERT_EQ(Run("60 keydown 87\n60 keyup 87\n200 keydown 87\n200 keyup 87\n260 keyup 1\n261 close\n"), 0);
    const std::string host = HostLog();
    const size_t closed = host.find("Audio output closed for the switch to full screen.\n");
    ASSERT_NE(closed, std::string::npos) << host;
    EXPECT_NE(host.find("Audio output reopened.\n", closed), std::string::npos);
    EXPECT_NE(ClientLog().find("Success using FS mode 256 x 239 16bpp.\n"), std::string::npos) << ClientLog();
    // The reopened output (the second WAV of the run) goes on with the game's tone.
    std::vector<uint8_t> reopened;
    ASSERT_TRUE(qrxtest::ReadFile(dir_ + "/sound-2.wav", reopened));
    ASSERT_GT(reopened.size(), 44u + 4 * 22050 / 2) << "half a second after the switch";
    int peak = 0;
    for (size_t at = 44; at + 1 < reopened.size(); at += 2)
        peak = std::max(peak, std::abs(static_cast<int>(static_cast<int16_t>(reopened[at] | reopened[at + 1] << 8))));
    EXPECT_GT(peak, 2000);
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
    EXPECT_EQ(env_->ServersAlive(), 0);
    EXPECT_NE(env_->LogText().find("{\"end\":"), std::string::npos);
}

TEST_F(QuorixFullScreen, APausedGameStaysPausedAcrossTheSwitch) {
    // F12 pauses at 1.5 s, F11 at 2.5 s, F12 resumes at 6 s, Esc at 7 s.
    ASSERT_EQ(Run("@1500 keyup 88\n@2500 keyup 87\n@6000 keyup 88\n@7000 keyup 1\n@7500 close\n"), 0);
    const std::string host = HostLog();
    EXPECT_NE(host.find("Audio output reopened.\n"), std::string::npos) << host;
    // About 1.5 + 1 seconds ran (150 frames); had the switch resumed the
    // game, about 1.5 + 3.5 (300 frames).
    const long frames = FramesRun();
    EXPECT_GT(frames, 40);
    EXPECT_LT(frames, 240);
}

TEST_F(QuorixFullScreen, AGameThatStopsInFullScreenReturnsToTheWindow) {
    // F11 at present 60, Esc at 150 while the server shows the game. The black
    // frame after the stop may come before the window is back (the window then
    // shows it with its next picture) or after: the run is ended, as a user
    // would close it, once the window has shown a picture after the stop.
    qrxtest::Child quorix;
    ASSERT_TRUE(quorix.Start(Command("60 keyup 87\n150 keyup 1\n")));
    EXPECT_TRUE(qrxtest::WaitUntil([&] { return LastShownFrame() > 150; }, qrxtest::kPatienceMs))
        << "the window shows again";
    ASSERT_EQ(kill(quorix.pid(), SIGTERM), 0);
    EXPECT_EQ(quorix.Wait(qrxtest::kPatienceMs), 128 + SIGTERM);
    const std::string client = ClientLog();
    const size_t full = client.find("Success using FS mode 256 x 239 16bpp.\n");
    ASSERT_NE(full, std::string::npos) << client;
    EXPECT_NE(client.find("Switching to PM.  (sesID=0)\n", full), std::string::npos) << client;
    EXPECT_FALSE(fs::exists(Frame(120)));
    // The window's picture after the stop is the stopped console's black one.
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(qrxtest::ReadPngRgb(Frame(LastShownFrame()), width, height, rgb));
    EXPECT_TRUE(std::all_of(rgb.begin(), rgb.end(), [](uint8_t v) { return v == 0; })) << "black";
}

TEST_F(QuorixFullScreen, AStopJustBeforeTheSwitchStillLetsItEnd) {
    const uint64_t start = qplat::NowMs();
    ASSERT_EQ(Run("100 keyup 1\n100 keyup 87\n@6000 close\n"), 0);
    EXPECT_LT(qplat::NowMs() - start, 15000u);
    EXPECT_EQ(HostLog().find("Audio output closed for the switch"), std::string::npos);
    const pid_t pid = ServerPid();
    if (pid > 0) {
        EXPECT_FALSE(qrxtest::ProcessExists(pid));
    }
}

TEST_F(QuorixFullScreen, TheGamesColoursSurviveTheSwitchInFullScreenBackInTheWindowAndOnTheClipboard) {
    // F3 at present 50, F11 at 60 and again at 200, F3 at 230, Esc at 260.
    const std::string script = "50 keyup 61\n60 keyup 87\n200 keyup 87\n230 keyup 61\n260 keyup 1\n261 close\n";
    for (const int depth : {16, 8}) {
        SCOPED_TRACE(depth);
        SetUp();  // a fresh directory and run directory for each depth
        std::ofstream(dir_ + "/QUORIX.INI")
            << "[Video options]\n16 bit color=" << (depth == 16 ? "01" : "00") << "\nEnable transparency effects=00\n";
        ASSERT_EQ(Run(script), 0);
        ASSERT_NE(ClientLog().find("Success using FS mode 256 x 239 " + std::to_string(depth) + "bpp.\n"),
                  std::string::npos)
            << ClientLog();
        const auto picture = [](const std::string& path) {
            uint32_t w = 0, h = 0;
            std::vector<uint8_t> rgb;
            EXPECT_TRUE(qrxtest::ReadPngRgb(path, w, h, rgb)) << path;
            return rgb;
        };
        const std::vector<uint8_t> before = picture(Frame(59));
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(DifferingPixels(picture(Frame(240)), before), 0u) << "the window after full screen";
        EXPECT_EQ(DifferingPixels(picture(dir_ + "/blits/blit-000010.png"), before), 0u) << "the server's picture";
        EXPECT_EQ(
            DifferingPixels(picture(dir_ + "/dump/clipboard-000230.png"), picture(dir_ + "/dump/clipboard-000050.png")),
            0u)
            << "the clipboard's pictures";
    }
}

TEST_F(QuorixFullScreen, AServerThatEndsInFullScreenGivesTheWindowBackAndTheNextF11StartsANewOne) {
    // tessark under SDL's dummy video driver. F11 at present 20; the server
    // is killed; F11 at 400 again, the window closes at 460.
    qrxtest::Child quorix;
    ASSERT_TRUE(quorix.Start(
        Command("20 keyup 87\n400 keyup 87\n460 close\n",
                {"QUORIX_DISPLAY_SERVER=" + std::string(QRX_BINARY_DIR) + "/tessark", "SDL_VIDEODRIVER=dummy"})));
    const std::string started = "Success using FS mode 256 x 239 16bpp.\n";
    ASSERT_TRUE(
        qrxtest::WaitUntil([&] { return ClientLog().find(started) != std::string::npos; }, qrxtest::kPatienceMs, 10))
        << ClientLog();
    const std::vector<pid_t> servers = env_->ServerPids();
    ASSERT_EQ(servers.size(), 1u);
    const int shown = LastShownFrame();
    ASSERT_EQ(kill(servers[0], SIGKILL), 0);
    EXPECT_TRUE(qrxtest::WaitUntil([&] { return LastShownFrame() > shown; }, qrxtest::kPatienceMs, 10))
        << "the window presents again";
    EXPECT_EQ(quorix.Wait(2 * qrxtest::kPatienceMs), 0);
    const std::string client = ClientLog();
    const size_t ended = client.find("Tessark has ended; back to the window.\n");
    ASSERT_NE(ended, std::string::npos) << client;
    EXPECT_EQ(Count(client, "Tessark has ended"), 1u);
    EXPECT_NE(client.find("Initializing Tessark.\n", ended), std::string::npos) << client;
    EXPECT_NE(client.find(started, ended), std::string::npos) << "the second F11 reached a new server";
    EXPECT_EQ(client.find("Tessark startup error"), std::string::npos) << client;
    // The window showed the game between the two servers, not after the second F11.
    EXPECT_GT(LastShownFrame(), shown);
    EXPECT_LE(LastShownFrame(), 400);
    EXPECT_EQ(env_->ServersAlive(), 0);
}

bool OnPath(const std::string& name) {
    std::stringstream dirs(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

TEST_F(QuorixFullScreen, UnderXF11FillsTheScreenLetterboxedAndASecondF11BringsTheWindowBack) {
    if (std::string(QRX_XVFB_RUN).empty() || !OnPath("xdotool") || !OnPath("import"))
        GTEST_SKIP() << "xvfb-run, xdotool or import missing";
    const std::string quorix = std::string(QRX_BINARY_DIR) + "/quorix";
    const std::string tessark = std::string(QRX_BINARY_DIR) + "/tessark";
    const std::string close = std::string(QRX_BINARY_DIR) + "/x11-close";
    // The frame scaled as large as the screen allows, centred between bars.
    const double scale = std::min(1280.0 / 256, 1024.0 / 239);
    const double left = (1280 - 256 * scale) / 2;
    const auto screen = [&](int x, int y) {
        return std::pair<uint32_t, uint32_t>(static_cast<uint32_t>(left + (x + 0.5) * scale),
                                             static_cast<uint32_t>((y + 0.5) * scale));
    };
    const auto [wx, wy] = screen(10, 220);
    const auto [px, py] = screen(10, 40);
    const std::string white = " '#F8F8F8'\n", start = " '#000010'\n", none = " '#000000'\n";
    const auto onScreen = [](uint32_t x, uint32_t y) {
        return " " + std::to_string(x) + " " + std::to_string(y) + " 0";
    };
    // Each picture is taken again until it shows what comes next (shot),
    // and the window is back once it has the keyboard again (focused),
    // however long a busy host takes.
    const std::string script =
        "cd '" + dir_ +
        "' || exit 9\n"
        "QUORIX_UI=gtk QUORIX_AUDIO=null QUORIX_DISPLAY_SERVER='" +
        tessark + "' '" + quorix + "' '" + qrxtest::RomPath("host_show") +
        "' &\n"
        "pid=$!\n"
        "for i in $(seq 600); do w=$(xdotool search --name '^Quorix for OS/2$' | head -1); [ -n \"$w\" ] && break; "
        "sleep 0.05; done\n"
        "[ -n \"$w\" ] || { kill $pid; exit 8; }\n" +
        qrxtest::XScriptFunctions() + "shot $w window.png 10 220 239" + white +
        "xdotool key F11\n"
        "shot root full.png" +
        onScreen(wx, wy) + white +
        "xdotool keydown Return\n"
        "shot root held.png" +
        onScreen(px, py) + start +
        "xdotool keyup Return\n"
        "shot root released.png" +
        onScreen(px, py) + none +
        "xdotool key F11\n"
        "focused $w\n"
        "shot $w back.png 10 220 239" +
        white +
        "xdotool keydown Return\n"
        "shot $w backheld.png 10 40 239" +
        start +
        "xdotool keyup Return\n"
        "shot $w backreleased.png 10 40 239" +
        none + "'" + close +
        "' $w\n"
        "wait $pid\n";
    int status = -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = qrxtest::RunProgram({"env", "LSAN_OPTIONS=suppressions=" QRX_SOURCE_DIR "/tests/support/lsan_gtk.supp",
                                      QRX_XVFB_RUN, "-a", "-s", "-screen 0 1280x1024x24", "sh", "-c", script},
                                     dir_ + "/out.txt");
        if (qrxtest::ReadText(dir_ + "/out.txt").find("Xvfb failed to start") == std::string::npos) break;
    }
    ASSERT_EQ(status, 0) << qrxtest::ReadText(dir_ + "/out.txt");
    // The frame fills the screen's height, centred between bars.
    using qrxtest::PixelAt;
    const std::vector<uint8_t> black = {0, 0, 0}, lit = {248, 248, 248}, held = {0, 0, 16};
    EXPECT_EQ(PixelAt(dir_ + "/full.png", 5, 512), black);     // the left bar
    EXPECT_EQ(PixelAt(dir_ + "/full.png", 1275, 512), black);  // the right bar
    EXPECT_EQ(PixelAt(dir_ + "/full.png", wx, wy), lit);
    EXPECT_EQ(PixelAt(dir_ + "/full.png", 640, wy), lit);
    EXPECT_EQ(PixelAt(dir_ + "/full.png", px, py), black);
    EXPECT_EQ(PixelAt(dir_ + "/held.png", px, py), held) << "the key reached the game through the server";
    // The window again, with the game's picture in its client area below the menu bar.
    EXPECT_EQ(PixelAt(dir_ + "/back.png", 10, 220, 239), lit);
    EXPECT_EQ(PixelAt(dir_ + "/backheld.png", 10, 40, 239), held) << "the window has the keyboard again";
    const std::string client = qrxtest::ReadText(dir_ + "/tsrkc_debug.log");
    EXPECT_NE(client.find("Success using FS mode 256 x 239 16bpp.\n"), std::string::npos) << client;
    EXPECT_NE(client.find("Switching to PM.  (sesID=0)\n"), std::string::npos) << client;
    EXPECT_NE(client.find("Tessark shutdown succeeded.\n"), std::string::npos) << client;
    std::printf("%s",
                client
                    .substr(client.find("Full-screen blits") == std::string::npos ? client.size()
                                                                                  : client.find("Full-screen blits"))
                    .substr(0, 160)
                    .c_str());
}

}  // namespace
