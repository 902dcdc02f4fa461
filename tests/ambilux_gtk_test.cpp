// The display client's GTK window under Xvfb: the window's place and size,
// its picture against the headless backend's, keys from the X server, the
// blitter detached while the window is unmapped, the clipboard, and a clean
// end when the window goes. Each case runs this program again under
// xvfb-run and skips when xvfb-run, xdotool, import or xclip is missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client_fixture.h"
#include "pngread.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

bool OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

bool ToolsPresent() {
    return access(QRX_XVFB_RUN, X_OK) == 0 && OnPath("xdotool") && OnPath("import") && OnPath("xclip");
}

// In the outer process: runs this test again inside a fresh Xvfb and expects
// it to pass; true then (the caller returns). Inside Xvfb: false.
bool RanUnderXvfb() {
    if (std::getenv("QRX_UNDER_XVFB")) return false;
    const std::string xvfbRun = QRX_XVFB_RUN;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    const std::string dir = qrxtest::ScratchDir("ambilux_gtk_outer");
    std::string err;
    const int rc = qrxtest::RunProgram({"env", "QRX_UNDER_XVFB=1", xvfbRun, "-a", "-s", "-screen 0 1280x1024x24",
                                        fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + filter},
                                       dir + "/inner.txt", &err);
    std::ifstream in(dir + "/inner.txt");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(rc, 0) << text.str() << err;
    return true;
}

// ambilux-probe on the X display, in the background.
class Probe {
public:
    Probe(const std::string& dir, const std::vector<std::string>& args) : out_(dir + "/probe.txt") {
        std::vector<std::string> argv{std::string(QRX_BINARY_DIR) + "/ambilux-probe"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (dir + "/probe.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string chdirTo = dir;
        setenv("QUORIX_UI", "gtk", 1);
        // In sanitizer builds: what the GTK stack keeps until exit is not ours.
        setenv("LSAN_OPTIONS", "suppressions=" QRX_SOURCE_DIR "/tests/support/lsan_gtk.supp", 0);
        const std::string here = fs::current_path().string();
        fs::current_path(chdirTo);  // the client's log lands in DIR
        if (posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid_ = -1;
        fs::current_path(here);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Probe() {
        if (pid_ > 0 && Wait(0) < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string Output() const {
        std::ifstream in(out_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Waits until the output holds LINE (after FROM characters); false after
    // the patience.
    bool WaitFor(const std::string& line, size_t from = 0) const {
        return qrxtest::WaitUntil(
            [&] {
                const std::string out = Output();
                return out.size() > from && out.find(line + "\n", from) != std::string::npos;
            },
            qrxtest::kPatienceMs, 50);
    }
    bool Signal(int number) const { return pid_ > 0 && kill(pid_, number) == 0; }
    // The exit status within MS milliseconds, else -1.
    int Wait(int ms) {
        for (int waited = 0;; waited += 20) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            if (waited >= ms) return -1;
            usleep(20000);
        }
    }

private:
    std::string out_;
    pid_t pid_ = -1;
};

std::string RunText(const std::string& dir, const std::vector<std::string>& command) {
    const std::string path = dir + "/run.txt";
    qrxtest::RunProgram(command, path);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The id of a window titled "Quorix for OS/2" other than NOT.
std::string FindWindow(const std::string& dir, const std::string& notThis = "") {
    std::string found;
    qrxtest::WaitUntil(
        [&] {
            std::istringstream ids(RunText(dir, {"xdotool", "search", "--name", "^Quorix for OS/2$"}));
            for (std::string id; std::getline(ids, id);)
                if (!id.empty() && id != notThis) found = id;
            return !found.empty();
        },
        qrxtest::kPatienceMs, 50);
    return found;
}

// Waits until the geometry xdotool reports for WINDOW holds TEXT.
bool WaitForGeometry(const std::string& dir, const std::string& window, const std::string& text) {
    return qrxtest::WaitUntil(
        [&] {
            return RunText(dir, {"xdotool", "getwindowgeometry", window}).find(text) != std::string::npos;
        },
        qrxtest::kPatienceMs, 20);
}

// Closes WINDOW as a window manager does and expects the probe to end well.
void CloseAndExpectCleanEnd(Probe& probe, const std::string& window) {
    EXPECT_EQ(qrxtest::RunProgram({std::string(QRX_BINARY_DIR) + "/x11-close", window}), 0);
    EXPECT_EQ(probe.Wait(qrxtest::kPatienceMs), 0) << probe.Output();
}

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Runs COMMAND (which writes the PNG file PATH) until the picture there is
// WANT's; whether it came to be, with the last picture read in *GOT.
bool WaitForPicture(const std::vector<std::string>& command, const std::string& path, const Picture& want,
                    Picture* got) {
    return qrxtest::WaitUntil(
        [&] {
            *got = Picture{};
            qrxtest::RunProgram(command, command[0] == "xclip" ? path : "");
            return qrxtest::ReadPngRgb(path, got->width, got->height, got->rgb) && got->width == want.width &&
                   got->height == want.height && got->rgb == want.rgb;
        },
        qrxtest::kPatienceMs, 100);
}

std::string ReadLog(const std::string& dir) {
    std::ifstream log(dir + "/tsrkc_debug.log");
    std::stringstream text;
    text << log.rdbuf();
    return text.str();
}

TEST(AmbiluxGtk, TheWindowShowsTheFrameTakesKeysAndEndsCleanly) {
    if (!ToolsPresent()) GTEST_SKIP() << "xvfb-run, xdotool, import or xclip missing";
    if (RanUnderXvfb()) return;
    const std::string dir = qrxtest::ScratchDir("ambilux_gtk");
    // The headless picture of the same frame, to compare with.
    std::string headlessOut;
    ASSERT_EQ(qrxtest::RunProbe(dir, "2 close\n", {"256", "239", "16"}, &headlessOut), 0);
    Picture headless;
    ASSERT_TRUE(qrxtest::ReadPngRgb(dir + "/dump/frame-000001.png", headless.width, headless.height, headless.rgb));

    Probe probe(dir, {"256", "239", "16", "--period", "20"});
    ASSERT_TRUE(probe.WaitFor("init 0")) << probe.Output();
    const std::string window = FindWindow(dir);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(probe.WaitFor("region 1 1"));
    EXPECT_TRUE(WaitForGeometry(dir, window, "Position: 512,393"));  // centred on 1280 x 1024
    const std::string geometry = RunText(dir, {"xdotool", "getwindowgeometry", window});
    EXPECT_NE(geometry.find("Geometry: 256x239"), std::string::npos) << geometry;

    // Once frames are drawn, the window's picture is the headless frame.
    Picture shot;
    EXPECT_TRUE(WaitForPicture({"import", "-window", window, dir + "/shot.png"}, dir + "/shot.png", headless, &shot))
        << "the window's picture differs from the headless frame: " << shot.width << "x" << shot.height;

    size_t mark = probe.Output().size();
    RunText(dir, {"xdotool", "key", "Return"});
    EXPECT_TRUE(probe.WaitFor("event 0 28 0", mark));
    EXPECT_TRUE(probe.WaitFor("event 1 28 0", mark));
    mark = probe.Output().size();
    RunText(dir, {"xdotool", "key", "Up", "Left", "KP_Up"});  // grey arrows give pad 1's codes, the keypad its own
    EXPECT_TRUE(probe.WaitFor("event 0 72 0", mark));
    EXPECT_TRUE(probe.WaitFor("event 0 75 0", mark));
    EXPECT_TRUE(probe.WaitFor("event 0 100 0", mark));

    mark = probe.Output().size();
    RunText(dir, {"xdotool", "windowunmap", window});
    EXPECT_TRUE(probe.WaitFor("region 0 0", mark)) << probe.Output().substr(mark);
    mark = probe.Output().size();
    RunText(dir, {"xdotool", "windowmap", window});
    EXPECT_TRUE(probe.WaitFor("region 1 1", mark)) << probe.Output().substr(mark);

    mark = probe.Output().size();
    RunText(dir, {"xdotool", "key", "F3"});
    ASSERT_TRUE(probe.WaitFor("event 1 61 0", mark));
    Picture clip;
    EXPECT_TRUE(WaitForPicture({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}, dir + "/clip.png",
                               headless, &clip))
        << "the clipboard differs from the frame: " << clip.width << "x" << clip.height;

    CloseAndExpectCleanEnd(probe, window);
    EXPECT_TRUE(probe.WaitFor("closed"));
    EXPECT_NE(ReadLog(dir).find("Finished.  Closing debug file.\n"), std::string::npos);
}

TEST(AmbiluxGtk, AWindowDestroyedByAnotherClientEndsCleanly) {
    if (!ToolsPresent()) GTEST_SKIP() << "xvfb-run, xdotool, import or xclip missing";
    if (RanUnderXvfb()) return;
    const std::string dir = qrxtest::ScratchDir("ambilux_gtk_destroyed");
    Probe probe(dir, {"256", "239", "16", "--period", "5"});
    ASSERT_TRUE(probe.WaitFor("init 0")) << probe.Output();
    const std::string window = FindWindow(dir);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(probe.WaitFor("region 1 1"));
    RunText(dir, {"xdotool", "windowclose", window});  // XDestroyWindow, while frames keep coming
    EXPECT_EQ(probe.Wait(qrxtest::kPatienceMs), 0) << probe.Output();
    EXPECT_TRUE(probe.WaitFor("closed"));
    EXPECT_NE(ReadLog(dir).find("Finished.  Closing debug file.\n"), std::string::npos);
}

TEST(AmbiluxGtk, ScalingResizesAndCentresTheWindowAndShrinksBack) {
    if (!ToolsPresent()) GTEST_SKIP() << "xvfb-run, xdotool, import or xclip missing";
    if (RanUnderXvfb()) return;
    const std::string dir = qrxtest::ScratchDir("ambilux_gtk_scale");
    Probe probe(dir, {"256", "239", "16", "--period", "20", "--scale-at", "20", "2", "--scale-on-usr1", "1"});
    ASSERT_TRUE(probe.WaitFor("init 0")) << probe.Output();
    const std::string window = FindWindow(dir);
    ASSERT_FALSE(window.empty());
    // Double size, centred on 1280 x 1024.
    ASSERT_TRUE(WaitForGeometry(dir, window, "Geometry: 512x478"));
    EXPECT_TRUE(WaitForGeometry(dir, window, "Position: 384,273"));
    usleep(200000);  // the scaled frames drawn
    RunText(dir, {"import", "-window", window, dir + "/double.png"});
    Picture shot;
    ASSERT_TRUE(qrxtest::ReadPngRgb(dir + "/double.png", shot.width, shot.height, shot.rgb));
    ASSERT_EQ(shot.width, 512u);
    ASSERT_EQ(shot.height, 478u);
    // Each pixel of the frame is a 2 x 2 block: compare the blocks' corners.
    int bad = 0;
    for (uint32_t y = 0; y < 478; y += 2)
        for (uint32_t x = 0; x < 512; x += 2)
            for (uint32_t d : {1u, 512u, 513u})
                bad += std::memcmp(&shot.rgb[((y * 512 + x) + (d / 512) * 512 + d % 512) * 3],
                                   &shot.rgb[(y * 512 + x) * 3], 3) != 0;
    EXPECT_EQ(bad, 0);
    // Back to the frame size, centred again.
    ASSERT_TRUE(probe.Signal(SIGUSR1));
    EXPECT_TRUE(WaitForGeometry(dir, window, "Geometry: 256x239"));
    EXPECT_TRUE(WaitForGeometry(dir, window, "Position: 512,393"));
    CloseAndExpectCleanEnd(probe, window);
}

TEST(AmbiluxGtk, AGrabbedPointerReportsMovesAndReturnsToTheCentre) {
    if (!ToolsPresent()) GTEST_SKIP() << "xvfb-run, xdotool, import or xclip missing";
    if (RanUnderXvfb()) return;
    const std::string dir = qrxtest::ScratchDir("ambilux_gtk_grab");
    Probe probe(dir, {"256", "239", "16", "--grab", "--period", "20"});
    ASSERT_TRUE(probe.WaitFor("init 0")) << probe.Output();
    const std::string window = FindWindow(dir);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(probe.WaitFor("region 1 1"));
    // The desktop centre of 1280 x 1024 is (640, 512); moves are limited to
    // half the frame (128 x 119).
    const struct {
        const char *x, *y, *event;
    } moves[] = {{"690", "512", "event 2 50 0"}, {"640", "400", "event 2 0 -112"}, {"100", "1000", "event 2 -128 119"}};
    for (const auto& m : moves) {
        const size_t mark = probe.Output().size();
        RunText(dir, {"xdotool", "mousemove", m.x, m.y});
        EXPECT_TRUE(probe.WaitFor(m.event, mark)) << m.event << "\n" << probe.Output().substr(mark);
        EXPECT_TRUE(qrxtest::WaitUntil(
            [&] {
                return RunText(dir, {"xdotool", "getmouselocation"}).find("x:640 y:512") != std::string::npos;
            },
            qrxtest::kPatienceMs, 20));
    }
    CloseAndExpectCleanEnd(probe, window);
}

TEST(AmbiluxGtk, AFullyCoveredWindowDetachesItsOutput) {
    if (!ToolsPresent()) GTEST_SKIP() << "xvfb-run, xdotool, import or xclip missing";
    if (RanUnderXvfb()) return;
    const std::string dir = qrxtest::ScratchDir("ambilux_gtk_covered");
    const std::string other = dir + "/other";
    fs::create_directories(other);
    Probe probe(dir, {"256", "239", "16", "--period", "20"});
    ASSERT_TRUE(probe.WaitFor("init 0"));
    const std::string window = FindWindow(dir);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(probe.WaitFor("region 1 1"));
    size_t mark = probe.Output().size();
    {
        // A second window of the same size, centred the same way, on top.
        Probe cover(other, {"256", "239", "16", "--period", "20"});
        ASSERT_TRUE(cover.WaitFor("init 0"));
        const std::string coverWindow = FindWindow(dir, window);
        ASSERT_FALSE(coverWindow.empty());
        EXPECT_TRUE(probe.WaitFor("region 0 0", mark)) << probe.Output().substr(mark);
        mark = probe.Output().size();
        CloseAndExpectCleanEnd(cover, coverWindow);
    }
    EXPECT_TRUE(probe.WaitFor("region 1 1", mark)) << probe.Output().substr(mark);
    CloseAndExpectCleanEnd(probe, window);
}

}  // namespace
