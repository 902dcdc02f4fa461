// quorix in its GTK window under Xvfb: keys from the X server reach the
// joypad, the picture is the game's, and closing the window ends the program
// cleanly with the battery RAM saved. Skips when xvfb-run, xdotool or import
// is missing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "pngread.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;

bool OnPath(const std::string& name) {
    std::stringstream dirs(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

// Pixel X, Y of the client area (239 rows) in a picture of the whole window,
// below the menu bar.
std::vector<uint8_t> PixelAt(const std::string& png, uint32_t x, uint32_t y) {
    return qrxtest::PixelAt(png, x, y, 239);
}

TEST(QuorixGtk, EnterGivesStartAndClosingSavesTheBatteryRam) {
    if (std::string(QRX_XVFB_RUN).empty() || !OnPath("xdotool") || !OnPath("import"))
        GTEST_SKIP() << "xvfb-run, xdotool or import missing";
    const std::string dir = qrxtest::ScratchDir("quorix_gtk");
    const std::string quorix = std::string(QRX_BINARY_DIR) + "/quorix";
    const std::string close = std::string(QRX_BINARY_DIR) + "/x11-close";
    // The window's client area is the frame: 256 x 239. Pad 1's band is at
    // the top (see tests/roms/host_show.s). Each picture is taken again
    // until it shows what comes next (shot), however long a busy host takes;
    // the checks below then read the last one taken.
    const std::string script =
        "cd '" + dir +
        "' || exit 9\n"
        "QUORIX_UI=gtk QUORIX_AUDIO=null '" +
        quorix + "' '" + qrxtest::RomPath("host_show") +
        "' &\n"
        "pid=$!\n"
        "for i in $(seq 600); do w=$(xdotool search --name '^Quorix for OS/2$' | head -1); [ -n \"$w\" ] && break; "
        "sleep 0.05; done\n"
        "[ -n \"$w\" ] || { kill $pid; exit 8; }\n" +
        qrxtest::XScriptFunctions() +
        "shot $w before.png 10 180 239 '#080000'\n"  // the first boot's count: the colours are set
        "xdotool keydown Return\n"
        "shot $w held.png 10 40 239 '#000010'\n"
        "xdotool keyup Return\n"
        "shot $w after.png 10 40 239 '#000000'\n"
        "'" +
        close +
        "' $w\n"
        "wait $pid\n";
    const std::vector<std::string> command = {
        "env",        "LSAN_OPTIONS=suppressions=" QRX_SOURCE_DIR "/tests/support/lsan_gtk.supp",
        QRX_XVFB_RUN, "-a",
        "-s",         "-screen 0 1280x1024x24",
        "sh",         "-c",
        script};
    std::string err;
    int status = qrxtest::RunProgram(command, dir + "/out.txt", &err);
    // Two xvfb-run -a started at the same moment may pick the same display;
    // the loser's server does not start. Once more then.
    if (status != 0 && err.find("Xvfb failed to start") != std::string::npos)
        status = qrxtest::RunProgram(command, dir + "/out.txt", &err);
    EXPECT_EQ(status, 0) << qrxtest::ReadText(dir + "/out.txt") << err;
    // Pad 1 Start (0x1000) shown as colour 0x0800: blue 2 of 31, widened to 16.
    const std::vector<uint8_t> none = {0, 0, 0}, start = {0, 0, 16};
    EXPECT_EQ(PixelAt(dir + "/before.png", 10, 40), none);
    EXPECT_EQ(PixelAt(dir + "/held.png", 10, 40), start);
    EXPECT_EQ(PixelAt(dir + "/after.png", 10, 40), none);
    EXPECT_EQ(PixelAt(dir + "/held.png", 10, 220), (std::vector<uint8_t>{248, 248, 248}));
    const std::string log = qrxtest::ReadText(dir + "/debug.log");
    EXPECT_NE(log.find("Saving SRAM.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Done.\n"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(dir + "/Snapshots/host_show.srm"));
}

}  // namespace
