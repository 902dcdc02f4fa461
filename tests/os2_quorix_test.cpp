// The program quorix end to end, headless: our host test program run from a
// script of input events, its presented frames and clipboard as pictures,
// its battery RAM, its sound, and the ways a start can go wrong.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "frontend.h"
#include "pngread.h"
#include "server_fixture.h"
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

// quorix run headless in DIR from DIR/script.txt, dumping into DIR/dump,
// with the extra ENVIRONMENT and the arguments ARGS.
std::vector<std::string> QuorixCommand(const std::string& dir, const std::vector<std::string>& environment,
                                       const std::vector<std::string>& args) {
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
    return command;
}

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
        std::string ignored;
        return qrxtest::RunProgram(QuorixCommand(dir, environment, args), "", err != nullptr ? err : &ignored);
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
    // The close comes after the stop, with the next present.
    ASSERT_EQ(Run("60 keyup 1\n61 close\n", {"-hires", qrxtest::RomPath("demo")}), 0);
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

// Figures of the log's line "Ran N frames in S s (F a second), D drawn; ...".
double NumberAfter(const std::string& log, const std::string& key) {
    const size_t at = log.find(key);
    return at == std::string::npos ? -1 : std::atof(log.c_str() + at + key.size());
}
double NumberBefore(const std::string& log, const std::string& key) {
    const size_t at = log.find(key);
    const size_t start = at == std::string::npos ? std::string::npos : log.rfind(' ', at - 1);
    return start == std::string::npos ? -1 : std::atof(log.c_str() + start + 1);
}
double FramesPerSecond(const std::string& log) { return NumberAfter(log, " s ("); }
double SecondsRun(const std::string& log) { return NumberAfter(log, " frames in "); }

TEST_F(Quorix, TheWavHasTheTonesPitchAndTheRunsLength) {
    const auto started = std::chrono::steady_clock::now();
    // Without a profile: 22050 Hz, stereo, so the first run is not silent.
    // The close comes with the black frame after the stop.
    ASSERT_EQ(Run("180 keyup 1\n181 close\n", {rom}, {"QUORIX_AUDIO=wav:out.wav"}), 0);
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
    // At least 180 frames at 60 a second (more when a busy host's window
    // dropped presents): the sound lasts as long as the game ran.
    EXPECT_GT(seconds, 2.9);
    EXPECT_NEAR(seconds, SecondsRun(Log()), 0.3) << Log();
    EXPECT_LT(seconds, wall);
    // Skip the first half second (the driver is being loaded).
    const std::vector<int16_t> steady(samples.begin() + rate, samples.end());
    EXPECT_NEAR(Pitch(steady, rate, channels), 500.0, 10.0);
    int peak = 0;
    for (int16_t s : steady) peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak, 2000);
    EXPECT_NE(Log().find("Shutting down audio.\n"), std::string::npos);
}

TEST_F(Quorix, EachGameOfARunRecordsItsOwnWav) {
    // Stop (menu 103) after 60 presents, load the image again (101), stop it
    // at present 240, some 180 into the second game. No present comes
    // between the games, so the load is timed, well after the first stop.
    ASSERT_EQ(Run("60 menu 103\n@4000 menu 101\n240 menu 103\n241 close\n", {rom},
                  {"QUORIX_AUDIO=wav:out.wav", "QUORIX_FILE_CHOICE=" + rom}),
              0);
    for (const char* name : {"out.wav", "out-2.wav"}) {
        std::vector<uint8_t> wav;
        ASSERT_TRUE(qrxtest::ReadFile(dir + "/" + name, wav)) << name;
        ASSERT_GT(wav.size(), 44u) << name;
        const double seconds = (wav.size() - 44) / 4.0 / 22050;
        EXPECT_GT(seconds, 0.5) << name;
    }
    EXPECT_FALSE(fs::exists(dir + "/out-3.wav"));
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
    // The sound library with a configuration that names no device: it
    // refuses SDL2's opening and has its own say about it.
    std::ofstream(dir + "/alsa.conf") << "# no devices\n";
    const struct {
        int code;
        std::vector<std::string> environment;
        bool libraryLines;
    } cases[] = {
        {1, {"QUORIX_AUDIO=null,fail=1"}, false},
        {2, {"QUORIX_AUDIO=null,fail=2"}, false},
        {3, {"QUORIX_AUDIO=null,fail=3"}, false},
        {4, {"QUORIX_AUDIO=null,fail=4"}, false},
        {2, {"QUORIX_AUDIO=sdl", "SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=" + dir + "/alsa.conf"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment.back());
        fs::remove_all(dir + "/dump");
        fs::create_directories(dir + "/dump");
        fs::remove(dir + "/debug.log");
        std::string err;
        ASSERT_EQ(Run("90 keyup 1\n91 close\n", {rom}, c.environment, &err), 0);
        const std::string log = Log();
        EXPECT_NE(log.find("DART initialization failed.  Reason code #" + std::to_string(c.code) + ".\n"),
                  std::string::npos);
        EXPECT_TRUE(fs::exists(Frame(89))) << "the game ran on";
        // One line of the program's own on standard error; the library's
        // lines in the log.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.rfind("quorix: the game runs without sound: ", 0), 0u) << err;
        EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
        EXPECT_EQ(log.find("ALSA lib") != std::string::npos, c.libraryLines) << log;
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

    // A name that does not exist is not looked for there.
    ASSERT_EQ(Run("@1000 close\n", {"missing/host_show.sfc"}, {"QUORIX_ROM_DIR=library"}), 0);
    EXPECT_NE(Log().find("Could not open ROM file.\n"), std::string::npos);
    EXPECT_EQ(Log().find("\"QUORIX HOST PROGRAM\""), std::string::npos);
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

TEST_F(Quorix, PalImagesRunFiftyFramesASecondAndNtscSixty) {
    struct Case {
        std::vector<std::string> args;
        double rate;
    };
    const Case cases[] = {{{"-pal", rom}, 50.0}, {{rom}, 60.0}};
    // Over at least 240 frames: the slack is a quarter of a second late in
    // all, far from the other standard's rate.
    for (const Case& c : cases) {
        ASSERT_EQ(Run("240 keyup 1\n241 close\n", c.args), 0);
        EXPECT_NEAR(FramesPerSecond(Log()), c.rate, 2.5) << Log();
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
    // 3002 is ba0b0000 little-endian; rate index 12 is out of range and takes the
    // default, 4: 22050 Hz; index 7: 44100 Hz.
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

// Pixels of rows FIRST to LAST that differ between two frames.
int DifferingPixels(const std::string& a, const std::string& b, int first, int last) {
    uint32_t width = 0, height = 0, otherWidth = 0, otherHeight = 0;
    std::vector<uint8_t> one, two;
    if (!qrxtest::ReadPngRgb(a, width, height, one) || !qrxtest::ReadPngRgb(b, otherWidth, otherHeight, two) ||
        width != otherWidth || height != otherHeight || last >= int(height))
        return -1;
    int differing = 0;
    for (int y = first; y <= last; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const size_t at = (static_cast<size_t>(y) * width + x) * 3;
            if (std::memcmp(&one[at], &two[at], 3) != 0) ++differing;
        }
    return differing;
}

TEST_F(Quorix, FailedSaveKeyShowsItsReasonOnThePictureForAWhile) {
    // F1 (scan code 59) at present 60, with a snapshot directory that is not there.
    ASSERT_EQ(Run("60 keyup 59\n320 keyup 1\n@9000 close\n", {rom}, {"QUORIX_SNAPSHOT_DIR=missing"}), 0);
    EXPECT_NE(Log().find("Saving snapshot host_show.qrx.\nCannot save the state missing/host_show.qrx: No such file "
                         "or directory\n"),
              std::string::npos)
        << Log();
    // The overlay's lines sit at the foot of the 224-line picture; above them the picture is as before.
    const int textTop = 224 - 3 * 9 - 1, textBottom = 223;
    EXPECT_GT(DifferingPixels(Frame(55), Frame(120), textTop, textBottom), 100) << "the line is shown";
    EXPECT_EQ(DifferingPixels(Frame(55), Frame(120), 0, textTop - 1), 0);
    EXPECT_EQ(DifferingPixels(Frame(55), Frame(300), 0, 238), 0) << "and gone again two seconds later";
}

// A number of the profile out of its range takes its default: a forced skip
// of -1 with the regulation off draws as the default skip does, counted
// against the frames the console ran; without a profile every frame is drawn.
TEST_F(Quorix, ProfileValuesOutOfRangeDrawAsTheirDefaults) {
    const Ssetup defaults;
    struct Case {
        std::string profile;
        int drawnOneIn;
    };
    const Case cases[] = {
        {"", 1},
        {"[Video options]\nAutomatic frameskip regulation=00\nForce frame skip value=ffffffff\n",
         defaults.forcedSkip + 1},
        {"[Video options]\nAutomatic frameskip regulation=00\nMaximum frameskip for auto regulation=ffffffff\n"
         "Force frame skip value=0b000000\n",
         defaults.forcedSkip + 1},
    };
    for (const Case& c : cases) {
        fs::remove(dir + "/QUORIX.INI");
        if (!c.profile.empty()) std::ofstream(dir + "/QUORIX.INI") << c.profile;
        fs::remove_all(dir + "/dump");
        fs::create_directories(dir + "/dump");
        ASSERT_EQ(Run("@2500 keyup 1\n@6000 close\n", {rom}), 0);
        const std::string log = Log();
        const size_t ran = log.find("Ran ");
        ASSERT_NE(ran, std::string::npos) << log;
        const long frames = std::atol(log.c_str() + ran + 4);
        const long drawn = static_cast<long>(NumberBefore(log, " drawn;"));
        const long presents = std::distance(fs::directory_iterator(dir + "/dump"), fs::directory_iterator());
        ASSERT_GT(frames, 60) << log;
        // One frame in N is drawn; the first and the last decision may fall
        // either way. The window shows no more than that and the black frame
        // after the stop; a window that falls behind shows only the latest of
        // the frames waiting for it.
        const std::string counts = c.profile + ": " + std::to_string(drawn) + " drawn and " + std::to_string(presents) +
                                   " presents in " + std::to_string(frames) + " frames";
        EXPECT_LE(drawn * c.drawnOneIn, frames + 2 * c.drawnOneIn) << counts;
        EXPECT_GE(drawn * c.drawnOneIn, frames - 2 * c.drawnOneIn) << counts;
        EXPECT_LE(presents, drawn + 1) << counts;
        EXPECT_GT(presents, 0) << counts;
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

// ---- signals from outside ---------------------------------------------------------------

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += name + " ";
    return text;
}

// host_sram in a directory of its own, with a run directory of its own and
// the display server double, started from SCRIPT; DIR/dump holds its frames.
struct SignalledRun {
    std::string dir;
    qrxtest::ServerEnvironment server;
    qrxtest::Child quorix;
    SignalledRun(const std::string& where, const std::string& script) : dir(where), server(where) {
        fs::create_directories(dir + "/dump");
        std::ofstream(dir + "/script.txt") << script;
    }
    bool Start() { return quorix.Start(QuorixCommand(dir, {}, {qrxtest::RomPath("host_sram")})); }
    std::string HostLog() const { return ReadText(dir + "/debug.log"); }
    std::string ClientLog() const { return ReadText(dir + "/tsrkc_debug.log"); }
    std::vector<uint8_t> BatteryRam() const {
        std::vector<uint8_t> bytes;
        qrxtest::ReadFile(dir + "/Snapshots/host_sram.srm", bytes);
        return bytes;
    }
};

TEST(QuorixSignals, EachEndSignalEndsTheProgramAsClosingTheWindowDoes) {
    const std::string base = qrxtest::ScratchDir("signals");
    // What closing the window leaves: the game's battery RAM.
    std::vector<uint8_t> closed;
    {
        SignalledRun run(base + "/closed", "30 close\n");
        ASSERT_TRUE(run.Start());
        ASSERT_EQ(run.quorix.Wait(qrxtest::kPatienceMs), 0);
        closed = run.BatteryRam();
        ASSERT_EQ(closed.size(), 2048u);
    }
    const struct {
        int signal;
        bool fullScreen;  // F11 first: the double shows the game
    } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGTERM, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.fullScreen ? " in full screen" : " in the window"));
        SignalledRun run(base + "/" + std::to_string(c.signal) + (c.fullScreen ? "-full" : ""),
                         c.fullScreen ? "20 keyup 87\n" : "");
        ASSERT_TRUE(run.Start());
        if (c.fullScreen)
            ASSERT_TRUE(run.server.WaitFor("\"cmd\":6")) << "the double blits the game";
        else
            ASSERT_TRUE(qrxtest::WaitUntil([&] { return fs::exists(run.dir + "/dump/frame-000030.png"); }));
        ASSERT_EQ(kill(run.quorix.pid(), c.signal), 0);
        int signal = 0;
        EXPECT_EQ(run.quorix.Wait(qrxtest::kPatienceMs, &signal), 128 + c.signal);
        EXPECT_EQ(signal, 0) << "it ended by itself";
        EXPECT_NE(run.HostLog().find("Saving SRAM.\n"), std::string::npos) << run.HostLog();
        EXPECT_TRUE(run.BatteryRam() == closed);
        EXPECT_TRUE(run.server.RunFiles().empty()) << Joined(run.server.RunFiles());
        if (c.fullScreen) {
            EXPECT_NE(run.ClientLog().find("Tessark shutdown succeeded.\n"), std::string::npos) << run.ClientLog();
            EXPECT_NE(run.server.LogText().find("{\"end\":\"shutdown\"}"), std::string::npos);
            EXPECT_EQ(run.server.ServersAlive(), 0);
        }
    }
}

TEST(QuorixSignals, ASecondSignalDuringTheShutdownEndsAtOnceButAHangUpDoesNot) {
    const std::string base = qrxtest::ScratchDir("signals");
    const struct {
        int second;
        bool atOnce;
    } cases[] = {{SIGTERM, true}, {SIGHUP, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.second));
        SignalledRun run(base + "/" + std::to_string(c.second), "20 keyup 87\n");
        // The double answers each command a second late: ending it takes
        // seconds, three commands and a grace.
        setenv("TSRK_DOUBLE_REPLY", "delay:1000", 1);
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(run.server.WaitFor("\"cmd\":6")) << "the double blits the game";
        ASSERT_EQ(kill(run.quorix.pid(), SIGTERM), 0);
        ASSERT_TRUE(qrxtest::WaitUntil([&] {
            return run.ClientLog().find("Telling Tessark to shut down video mode.\n") != std::string::npos;
        })) << run.ClientLog();
        ASSERT_EQ(kill(run.quorix.pid(), c.second), 0);
        // At once: the second signal's own default action ends it; else the first's shutdown.
        int signal = 0;
        EXPECT_EQ(run.quorix.Wait(qrxtest::kPatienceMs, &signal), c.atOnce ? -1 : 128 + SIGTERM);
        EXPECT_EQ(signal, c.atOnce ? c.second : 0);
        EXPECT_EQ(run.ClientLog().find("Tessark shutdown succeeded.\n") == std::string::npos, c.atOnce)
            << run.ClientLog();
    }
}

}  // namespace
