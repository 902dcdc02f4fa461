// The program quorix end to end, headless: our host test program run from a
// script of input events, its presented frames and clipboard as pictures,
// its battery RAM, its sound, and the ways a start can go wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "pngread.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;

using qrxtest::ReadText;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << c.r << "," << c.g << "," << c.b; }

// The host test program's bands (see tests/roms/host_show.s), sampled at x 10.
constexpr int kPad1Row = 40, kPad2Row = 120, kBootRow = 180, kWhiteRow = 220;

Rgb Pixel(const std::string& png, int x, int y) {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    if (!qrxtest::ReadPngRgb(png, width, height, rgb) || x >= int(width) || y >= int(height)) return {-1, -1, -1};
    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

// A 15-bit console colour as the 16-bit window frame shows it (5-6-5,
// components widened by shifting: 5 bits << 3, the 6-bit green << 2).
Rgb Shown16(uint32_t colour) {
    const uint32_t r = colour & 31, g = (colour >> 5) & 31, b = (colour >> 10) & 31;
    return {int(r << 3), int((g << 1) << 2), int(b << 3)};
}

// A joypad word as the test program colours it.
Rgb PadColour(uint32_t word) { return Shown16(word >> 1); }

class Quorix : public ::testing::Test {
protected:
    std::string dir;
    std::string rom;
    void SetUp() override {
        dir = qrxtest::ScratchDir("quorix");
        rom = qrxtest::RomPath("host_show");
        fs::create_directories(dir + "/dump");
    }

    // Runs quorix in DIR with the script and the extra environment; its exit
    // status. Standard error goes to *err.
    int Run(const std::string& script, const std::vector<std::string>& args,
            const std::vector<std::string>& environment = {}, std::string* err = nullptr) {
        std::ofstream(dir + "/script.txt") << script;
        std::vector<std::string> command = {"env",
                                            "-C",
                                            dir,
                                            "QUORIX_UI=headless",
                                            "QUORIX_SCRIPT=script.txt",
                                            "QUORIX_DUMP_DIR=dump",
                                            "QUORIX_AUDIO=null"};
        command.insert(command.end(), environment.begin(), environment.end());
        command.push_back(std::string(QRX_BINARY_DIR) + "/quorix");
        command.insert(command.end(), args.begin(), args.end());
        std::string ignored;
        return qrxtest::RunProgram(command, "", err != nullptr ? err : &ignored);
    }
    std::string Log() { return ReadText(dir + "/debug.log"); }
    std::string Frame(int present) {
        char name[32];
        std::snprintf(name, sizeof name, "/dump/frame-%06d.png", present);
        return dir + name;
    }
};

TEST_F(Quorix, StartKeyShowsItsColourAndReleasingClearsIt) {
    const std::string script = "100 keydown 28\n"  // Enter: pad 1 Start
                               "140 keyup 28\n"
                               "160 keydown 97\n"  // the grey Up arrow: pad 1 Up
                               "165 keydown 72\n"  // keypad 8: pad 2 Up
                               "170 keydown 78\n"  // keypad +: pad 2 Select
                               "190 keyup 1\n"     // Esc: power off
                               "@6000 close\n";
    ASSERT_EQ(Run(script, {rom}), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("Mode chosen: 256x239 16bpp\n"), std::string::npos);
    EXPECT_EQ(Pixel(Frame(99), 10, kPad1Row), PadColour(0));
    EXPECT_EQ(Pixel(Frame(110), 10, kPad1Row), PadColour(0x1000));
    EXPECT_EQ(Pixel(Frame(110), 10, kPad2Row), PadColour(0));
    EXPECT_EQ(Pixel(Frame(150), 10, kPad1Row), PadColour(0));
    EXPECT_EQ(Pixel(Frame(180), 10, kPad1Row), PadColour(0x0800));
    EXPECT_EQ(Pixel(Frame(180), 10, kPad2Row), PadColour(0x2800));
    EXPECT_EQ(Pixel(Frame(180), 10, kWhiteRow), Shown16(0x7FFF));
}

TEST_F(Quorix, PowerOffShowsBlackSavesBatteryRamAndTheNextRunCountsOn) {
    const std::string script = "60 keyup 1\n@3000 close\n";
    ASSERT_EQ(Run(script, {rom}), 0);
    const std::string srm = dir + "/Snapshots/host_show.srm";
    ASSERT_TRUE(fs::exists(srm));
    EXPECT_EQ(fs::file_size(srm), 2048u);
    EXPECT_NE(Log().find("Saving SRAM.\n"), std::string::npos);
    const Rgb firstBoots = Pixel(Frame(59), 10, kBootRow);
    EXPECT_EQ(firstBoots, Shown16(1));
    // The frame after the stop is black everywhere.
    EXPECT_EQ(Pixel(Frame(61), 10, kWhiteRow), (Rgb{0, 0, 0}));
    EXPECT_FALSE(fs::exists(Frame(62)));

    fs::remove_all(dir + "/dump");
    fs::create_directories(dir + "/dump");
    ASSERT_EQ(Run(script, {rom}), 0);
    EXPECT_EQ(Pixel(Frame(59), 10, kBootRow), Shown16(2));
}

TEST_F(Quorix, ClipboardHoldsTheFrame) {
    ASSERT_EQ(Run("100 keyup 61\n120 keyup 1\n@4000 close\n", {rom}), 0);
    const std::string clip = dir + "/dump/clipboard.png";
    ASSERT_TRUE(fs::exists(clip));
    // White $7FFF is drawn as 5-6-5 $FFDF: 248, 248, 248.
    EXPECT_EQ(Pixel(clip, 10, kWhiteRow), (Rgb{248, 248, 248}));
    EXPECT_EQ(Pixel(clip, 10, kBootRow), Shown16(1));
}

TEST_F(Quorix, WithHiresALowResolutionGameFillsTheWindowEachPixelDoubled) {
    // The demo draws mode 0, 256 x 224: in the 512 x 478 window each pixel
    // is two across and two down, and the rows below the picture are black.
    ASSERT_EQ(Run("60 keyup 1\n@3000 close\n", {"-hires", qrxtest::RomPath("demo")}), 0);
    EXPECT_NE(Log().find("Mode chosen: 512x478 16bpp\n"), std::string::npos);
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(qrxtest::ReadPngRgb(Frame(50), width, height, rgb));
    ASSERT_EQ(width, 512u);
    ASSERT_EQ(height, 478u);
    const auto at = [&](uint32_t x, uint32_t y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; };
    const auto drawn = [&](uint32_t x, uint32_t y) { return at(x, y)[0] | at(x, y)[1] | at(x, y)[2]; };
    int undoubled = 0, rowsDrawnLeft = 0, rowsDrawnRight = 0, blackRowsDrawn = 0;
    for (uint32_t y = 0; y < height; ++y) {
        bool left = false, right = false;
        for (uint32_t x = 0; x < width; ++x) {
            (x < width / 2 ? left : right) |= drawn(x, y) != 0;
            if (y < 448) undoubled += std::memcmp(at(x, y), at(x & ~1u, y & ~1u), 3) != 0;
        }
        if (y < 448) {
            rowsDrawnLeft += left;
            rowsDrawnRight += right;
        } else {
            blackRowsDrawn += left || right;
        }
    }
    EXPECT_EQ(undoubled, 0);
    EXPECT_EQ(rowsDrawnLeft, 448);   // the checkerboard reaches every row of the picture
    EXPECT_EQ(rowsDrawnRight, 448);  // on the right half as on the left
    EXPECT_EQ(blackRowsDrawn, 0);
}

TEST_F(Quorix, EightBitFramesGoThroughThePacketPalette) {
    std::ofstream(dir + "/QUORIX.INI") << "[Video options]\n16 bit color=00\nEnable transparency effects=00\n";
    ASSERT_EQ(Run("80 keyup 61\n100 keyup 1\n@4000 close\n", {rom}), 0);
    EXPECT_NE(Log().find("Mode chosen: 256x239 8bpp\n"), std::string::npos);
    // Components x 255 / 31: white 255, a red of 1 gives 8.
    EXPECT_EQ(Pixel(Frame(90), 10, kWhiteRow), (Rgb{255, 255, 255}));
    EXPECT_EQ(Pixel(Frame(90), 10, kBootRow), (Rgb{8, 0, 0}));
    EXPECT_EQ(Pixel(dir + "/dump/clipboard.png", 10, kWhiteRow), (Rgb{255, 255, 255}));
}

// Zero crossings upward of the left channel, in Hz.
double Pitch(const std::vector<int16_t>& samples, uint32_t rate, uint32_t channels) {
    int crossings = 0;
    const size_t frames = samples.size() / channels;
    for (size_t i = 1; i < frames; ++i)
        if (samples[(i - 1) * channels] < 0 && samples[i * channels] >= 0) ++crossings;
    return crossings * static_cast<double>(rate) / frames;
}

TEST_F(Quorix, TheWavHasTheTonesPitchAndTheRunsLength) {
    const auto started = std::chrono::steady_clock::now();
    // Without a profile: 22050 Hz, stereo, so the first run is not silent.
    ASSERT_EQ(Run("180 keyup 1\n@3500 close\n", {rom}, {"QUORIX_AUDIO=wav:out.wav"}), 0);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::vector<uint8_t> wav;
    ASSERT_TRUE(qrxtest::ReadFile(dir + "/out.wav", wav));
    ASSERT_GT(wav.size(), 44u);
    const uint32_t rate = wav[24] | wav[25] << 8 | wav[26] << 16;
    const uint32_t channels = wav[22];
    EXPECT_EQ(rate, 22050u);
    EXPECT_EQ(channels, 2u);
    std::vector<int16_t> samples((wav.size() - 44) / 2);
    std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
    const double seconds = static_cast<double>(samples.size()) / channels / rate;
    // 180 frames at 60 a second: the sound lasts as long as the game ran.
    EXPECT_GT(seconds, 2.9);
    EXPECT_LT(seconds, 3.6);
    EXPECT_LT(seconds, wall);
    // Skip the first half second (the driver is being loaded).
    const std::vector<int16_t> steady(samples.begin() + rate, samples.end());
    EXPECT_NEAR(Pitch(steady, rate, channels), 500.0, 10.0);
    int peak = 0;
    for (int16_t s : steady) peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak, 2000);
    EXPECT_NE(Log().find("Shutting down audio.\n"), std::string::npos);
}

TEST_F(Quorix, SdlDiskDriverRecordsTheTone) {
    ASSERT_EQ(Run("120 keyup 1\n@3000 close\n", {rom},
                  {"QUORIX_AUDIO=sdl", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=disk.raw"}),
              0);
    std::vector<uint8_t> raw;
    ASSERT_TRUE(qrxtest::ReadFile(dir + "/disk.raw", raw));
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    ASSERT_GT(samples.size(), 22050u * 2);
    const std::vector<int16_t> steady(samples.begin() + 22050, samples.end());
    EXPECT_NEAR(Pitch(steady, 22050, 2), 500.0, 10.0);
}

TEST_F(Quorix, AudioDeviceThatCannotOpenLeavesTheGameSilentButRunning) {
    for (int code = 1; code <= 4; ++code) {
        fs::remove_all(dir + "/dump");
        fs::create_directories(dir + "/dump");
        ASSERT_EQ(Run("90 keyup 1\n@3000 close\n", {rom}, {"QUORIX_AUDIO=null,fail=" + std::to_string(code)}), 0);
        EXPECT_NE(Log().find("DART initialization failed.  Reason code #" + std::to_string(code) + ".\n"),
                  std::string::npos)
            << code;
        EXPECT_TRUE(fs::exists(Frame(89))) << "the game ran on";
    }
}

TEST_F(Quorix, OptionWithoutItsValueEndsWithTheUsageAndNoWindow) {
    EXPECT_EQ(Run("", {"-maxskip"}), 1);
    const std::string log = Log();
    EXPECT_NE(log.find("quorix: QrxUsage: quorix <options> <rom image filename>"), std::string::npos);
    EXPECT_NE(log.find("-maxskip or -ms     Set maximum frames to skip in a row"), std::string::npos);
    EXPECT_EQ(log.find("Attempting video mode"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir + "/tsrkc_debug.log")) << "no window was opened";
}

TEST_F(Quorix, MissingFileAndDirectoryAreRefusedWithoutChangingDirectory) {
    const std::string romDir = dir + "/roms";
    fs::create_directories(romDir);
    struct Case {
        std::string name;
        std::string line;
    };
    const Case cases[] = {
        {"no such file.sfc", "Could not open ROM file.\n\n"},
        {"roms", "Error:  Directory specified instead of ROM name.\n\n"},
    };
    for (const Case& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(Run("@500 close\n", {c.name}), 0) << c.name;
        EXPECT_NE(Log().find(c.line), std::string::npos) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        // Nothing of the run landed in the named directory.
        EXPECT_TRUE(fs::is_empty(romDir)) << c.name;
        EXPECT_TRUE(fs::exists(dir + "/tsrkc_debug.log"));
    }
}

TEST_F(Quorix, ImageThatDoesNotLoadIsLookedForInTheRomDirectory) {
    fs::create_directories(dir + "/broken");
    fs::create_directories(dir + "/library");
    std::ofstream(dir + "/broken/host_show.sfc");  // exists, but holds no image
    fs::copy_file(rom, dir + "/library/host_show.sfc");
    ASSERT_EQ(Run("30 keyup 1\n@3000 close\n", {"broken/host_show.sfc"}, {"QUORIX_ROM_DIR=library"}), 0);
    EXPECT_NE(Log().find("\"QUORIX HOST PROGRAM\""), std::string::npos);
    EXPECT_EQ(Log().find("Error opening ROM."), std::string::npos);
    EXPECT_TRUE(fs::exists(Frame(29)));

    ASSERT_EQ(Run("@1000 close\n", {"broken/host_show.sfc"}, {"QUORIX_ROM_DIR=nowhere"}), 0);
    EXPECT_NE(Log().find("Error opening ROM.\n\n"), std::string::npos);
    EXPECT_EQ(Log().find("Saving SRAM."), std::string::npos) << "no game was started";
}

TEST_F(Quorix, ClosingWhileWaitingForAnImageEndsAtOnce) {
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Run("@200 close\n", {}), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    const std::string log = Log();
    EXPECT_NE(log.find("Exitting main loop.\nWaiting for PM thread to exit.\nDone.\n"), std::string::npos);
    EXPECT_EQ(log.find("Quorix exitting."), std::string::npos);
}

TEST_F(Quorix, ClosingWhilePausedStopsTheGame) {
    // F12 pauses at present 30; the window closes later, while paused.
    ASSERT_EQ(Run("30 keyup 88\n@1500 close\n", {rom}), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("Saving SRAM.\n"), std::string::npos);
    EXPECT_NE(log.find("Done.\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir + "/Snapshots/host_show.srm"));
    EXPECT_FALSE(fs::exists(Frame(40))) << "paused: no frames after the pause";
}

TEST_F(Quorix, TheJoystickIsNeverOpenedWhateverTheProfileSays) {
    std::ofstream(dir + "/QUORIX.INI") << "[Joystick options]\nEnable=01\n";
    ASSERT_EQ(Run("@300 close\n", {}), 0);
    const std::string clientLog = ReadText(dir + "/tsrkc_debug.log");
    EXPECT_NE(clientLog.find("Starting PM Thread."), std::string::npos) << clientLog;
    EXPECT_EQ(clientLog.find("Joystick driver opened."), std::string::npos) << clientLog;
}

// The game's rate from the figures line of the log: "Ran N frames in S s (F a second)".
double FramesPerSecond(const std::string& log) {
    const size_t at = log.find(" s (");
    return at == std::string::npos ? -1 : std::atof(log.c_str() + at + 4);
}

TEST_F(Quorix, PalImagesRunFiftyFramesASecondAndNtscSixty) {
    struct Case {
        std::vector<std::string> args;
        double rate;
    };
    const Case cases[] = {{{"-pal", rom}, 50.0}, {{rom}, 60.0}};
    for (const Case& c : cases) {
        ASSERT_EQ(Run("120 keyup 1\n@4000 close\n", c.args), 0);
        EXPECT_NEAR(FramesPerSecond(Log()), c.rate, 1.5) << Log();
    }
}

TEST_F(Quorix, ClosingWhileRunningStopsTheGameAndEnds) {
    ASSERT_EQ(Run("@1500 close\n", {rom}), 0);
    const std::string log = Log();
    const size_t saved = log.find("Saving SRAM.\n");
    EXPECT_NE(saved, std::string::npos);
    EXPECT_LT(saved, log.find("Exitting main loop.\n"));
    EXPECT_NE(log.find("Waiting for PM thread to exit.\nDone.\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir + "/Snapshots/host_show.srm"));
    EXPECT_GT(FramesPerSecond(log), 50.0);
}

TEST_F(Quorix, ProfileAndOptionsChooseTheSoundOutput) {
    struct Case {
        std::string profile;
        std::vector<std::string> options;
        uint32_t rate;
        uint32_t channels;
        std::string buffers;
    };
    // 3002 is ba0b0000 little-endian; rate index 12 & 7 = 4: 22050 Hz; index 7: 44100 Hz.
    const Case cases[] = {
        {"[Sound options]\nSound Quality=0c000000\nAudio buffer size=ba0b0000\n", {}, 22050, 2, "of 3000 bytes"},
        {"[Sound options]\nSound Quality=07000000\nStereo enabled=00\n", {"-sbuf", "1001"}, 44100, 1, "of 1000 bytes"},
        {"", {"-soundbuffer", "-7"}, 22050, 2, "of 512 bytes"},
    };
    for (const Case& c : cases) {
        std::ofstream(dir + "/QUORIX.INI") << c.profile;
        std::vector<std::string> args = c.options;
        args.push_back(rom);
        ASSERT_EQ(Run("30 keyup 1\n@2000 close\n", args, {"QUORIX_AUDIO=wav:out.wav"}), 0);
        std::vector<uint8_t> wav;
        ASSERT_TRUE(qrxtest::ReadFile(dir + "/out.wav", wav));
        ASSERT_GT(wav.size(), 44u);
        EXPECT_EQ(uint32_t(wav[24] | wav[25] << 8 | wav[26] << 16), c.rate) << c.profile;
        EXPECT_EQ(wav[22], c.channels) << c.profile;
        EXPECT_NE(Log().find(c.buffers), std::string::npos) << Log();
    }
}

TEST_F(Quorix, FullScreenWithoutADisplayServerLeavesTheGameRunningInTheWindow) {
    // F11 (scan code 87) at present 40, with no display server program to start.
    ASSERT_EQ(Run("40 keyup 87\n90 keyup 1\n@3000 close\n", {rom}, {"QUORIX_DISPLAY_SERVER=/nonexistent/tessark"}), 0);
    const std::string clientLog = ReadText(dir + "/tsrkc_debug.log");
    EXPECT_NE(clientLog.find("Initializing Tessark.\n"), std::string::npos) << clientLog;
    EXPECT_NE(clientLog.find("Tessark startup error #4.\n"), std::string::npos) << clientLog;
    EXPECT_TRUE(fs::exists(Frame(89))) << "the game ran on";
    EXPECT_NE(Log().find("Shutting down audio.\n"), std::string::npos);
}

TEST_F(Quorix, WithoutADisplayItSaysHowToRunHeadless) {
    std::string err;
    const int status = qrxtest::RunProgram({"env", "-C", dir, "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "QUORIX_UI=gtk",
                                            std::string(QRX_BINARY_DIR) + "/quorix", rom},
                                           "", &err);
    EXPECT_NE(status, 0);
    EXPECT_NE(err.find("QUORIX_UI=headless"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
