// Tests of qrx-run, the headless host: its button scripts and file writers
// called directly, and the tool run end to end on the backdrop counter (frames,
// memory dumps, the speed line, the picture, the sound, refused images and
// scripts, and runs that must give the same bytes every time).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "memmap.h"
#include "pngread.h"
#include "port.h"
#include "quorix.h"
#include "soundux.h"
#include "testutil.h"

namespace {

struct ToolRun {
    int exitCode;
    std::string out;
    std::string err;
};

// Runs build/qrx-run with standard output sent to a file, so the speed line
// can be read apart from the messages on standard error.
ToolRun RunTool(const std::vector<std::string>& args, const std::string& scratch) {
    const std::string outPath = scratch + "/stdout.txt";
    ToolRun run{-1, "", ""};
    run.exitCode = qrxtest::RunQrx(args, &run.err, outPath);
    std::vector<uint8_t> out;
    qrxtest::ReadFile(outPath, out);
    run.out.assign(out.begin(), out.end());
    return run;
}

std::vector<uint8_t> Bytes(const std::string& path) {
    std::vector<uint8_t> data;
    qrxtest::ReadFile(path, data);
    return data;
}

// Checked reads: a dump shorter than expected fails the test instead of reading past it.
uint32_t Le16(const std::vector<uint8_t>& d, size_t at) { return d.at(at) | (d.at(at + 1) << 8); }
uint32_t Le32(const std::vector<uint8_t>& d, size_t at) { return Le16(d, at) | (Le16(d, at + 2) << 16); }

const std::string& Demo() {
    static const std::string path = qrxtest::RomPath("backdrop_count");
    return path;
}

}  // namespace

// ---------------------------------------------------------------------------
// Button scripts
// ---------------------------------------------------------------------------

TEST(PadScript, ParsesStepsAndAnswersTheWordOfEachFrame) {
    std::vector<QrxPadStep> steps;
    std::string error;
    ASSERT_TRUE(QrxParsePadScript("120:A,130:-,200:Start+Up,210:b+y+select+down+left+right+x+l+r", steps, error))
        << error;
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(QrxPadScriptWord(steps, 0), 0u);
    EXPECT_EQ(QrxPadScriptWord(steps, 119), 0u);
    EXPECT_EQ(QrxPadScriptWord(steps, 120), 0x0080u);
    EXPECT_EQ(QrxPadScriptWord(steps, 129), 0x0080u);
    EXPECT_EQ(QrxPadScriptWord(steps, 130), 0u);
    EXPECT_EQ(QrxPadScriptWord(steps, 200), 0x1800u);
    // Every other button once: B Y Select Down Left Right X L R.
    EXPECT_EQ(QrxPadScriptWord(steps, 5000),
              0x8000u | 0x4000 | 0x2000 | 0x0400 | 0x0200 | 0x0100 | 0x0040 | 0x0020 | 0x0010);
}

TEST(PadScript, MalformedScriptsAreRefusedWithAReason) {
    const char* const bad[] = {
        "",      "abc",   "10",       "10:",       ":A",        "x:A",           "-5:A",  "10:Q",
        "10:A+", "10:A,", "10:A,5:B", "10:A,10:B", "10:A;20:B", "99999999999:A", " 10:A", "10:A++B",
    };
    for (const char* script : bad) {
        std::vector<QrxPadStep> steps{{1, 2}};
        std::string error;
        EXPECT_FALSE(QrxParsePadScript(script, steps, error)) << '"' << script << '"';
        EXPECT_FALSE(error.empty()) << script;
        // A refused script leaves the steps as they were.
        ASSERT_EQ(steps.size(), 1u) << script;
        EXPECT_EQ(steps[0].buttons, 2u);
    }
}

// ---------------------------------------------------------------------------
// Port functions of the host
// ---------------------------------------------------------------------------

TEST(HostPorts, BasenameTakesTheTextAfterTheLastSeparator) {
    struct Case {
        const char* path;
        const char* base;
    };
    const Case cases[] = {
        {"a/b/c.smc", "c.smc"},
        {"a\\b.smc", "b.smc"},
        {"c", "c"},
        {"a/b\\c", "b\\c"},
        {"dir/", ""},
        {"", ""},
        {"/x", "x"},
    };
    for (const Case& c : cases) {
        const char* base = QrxBasename(c.path);
        EXPECT_STREQ(base, c.base) << c.path;
        // The result points into the argument.
        EXPECT_GE(base, c.path);
        EXPECT_LE(base, c.path + std::strlen(c.path));
    }
}

TEST(HostPorts, FileNamesAndSnapshotStreamsLiveInTheSnapshotDirectory) {
    const std::string dir = qrxtest::ScratchDir("qrxrun_snapshots");
    ASSERT_EQ(setenv("QUORIX_SNAPSHOT_DIR", dir.c_str(), 1), 0);
    const std::string previousImage = Memory.ImagePath;
    Memory.ImagePath = "/some/where/My Game.v1.sfc";
    EXPECT_EQ(QrxGetFilename(".srm"), dir + "/My Game.v1.srm");
    EXPECT_EQ(QrxGetSnapshotDirectory(), dir);

    gzFile file = nullptr;
    ASSERT_TRUE(QrxOpenSnapshotFile("slot1", false, &file));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(gzwrite(file, "state", 5), 5);
    QrxCloseSnapshotFile(file);
    EXPECT_TRUE(std::filesystem::exists(dir + "/slot1.qrx"));
    ASSERT_TRUE(QrxOpenSnapshotFile("slot1.qrx", true, &file));
    char text[8] = {};
    EXPECT_EQ(gzread(file, text, sizeof text), 5);
    EXPECT_STREQ(text, "state");
    QrxCloseSnapshotFile(file);
    // A name with a directory is taken as it is.
    ASSERT_TRUE(QrxOpenSnapshotFile((dir + "/other.sav").c_str(), false, &file));
    QrxCloseSnapshotFile(file);
    EXPECT_TRUE(std::filesystem::exists(dir + "/other.sav"));
    // A stream that cannot be opened gives false and a null stream.
    file = reinterpret_cast<gzFile>(&text);
    EXPECT_FALSE(QrxOpenSnapshotFile("missing", true, &file));
    EXPECT_EQ(file, nullptr);

    Memory.ImagePath = previousImage;
    unsetenv("QUORIX_SNAPSHOT_DIR");
    EXPECT_EQ(QrxGetSnapshotDirectory(), ".");
}

TEST(HostPorts, ControllersAndSoundDevice) {
    RunOptions = QrxRunOptions{};
    std::string error;
    ASSERT_TRUE(QrxParsePadScript("2:Select", RunOptions.Pads[1], error));
    QrxHostSetFrame(1);
    EXPECT_EQ(QrxReadJoypad(0), 0x80000000u);
    EXPECT_EQ(QrxReadJoypad(1), 0x80000000u);
    QrxHostSetFrame(2);
    EXPECT_EQ(QrxReadJoypad(1), 0x80002000u);
    for (int32_t pad : {2, 3, 4, -1, 1000}) EXPECT_EQ(QrxReadJoypad(pad), 0u) << pad;
    int32_t x = 7, y = 7;
    uint32_t buttons = 7;
    EXPECT_FALSE(QrxReadMousePosition(1, x, y, buttons));
    EXPECT_EQ(x, 7);
    EXPECT_TRUE(QrxReadMousePosition(0, x, y, buttons));
    EXPECT_TRUE(QrxReadSuperScopePosition(x, y, buttons));
    RunOptions = QrxRunOptions{};

    // The device opening stores the buffer size in use: the audio output's
    // default of 2048 bytes when none is asked for.
    QrxHostSetEcho(false);
    Settings.AudioBufferBytes = 0;
    EXPECT_TRUE(QrxOpenSoundDevice(7, true, 0));
    EXPECT_EQ(Settings.AudioBufferBytes, 2048);
    EXPECT_EQ(QrxHostOutputRate(), 44100u);
    EXPECT_EQ(so.PlaybackRate, 44100);
    EXPECT_TRUE(QrxOpenSoundDevice(1, false, 4096));
    EXPECT_EQ(Settings.AudioBufferBytes, 4096);
    EXPECT_EQ(QrxHostOutputRate(), 8000u);
    // A damaged rate index stays inside the rate table.
    EXPECT_TRUE(QrxOpenSoundDevice(12, true, 0));
    EXPECT_EQ(QrxHostOutputRate(), 22050u);
    QrxHostSetEcho(true);
}

// ---------------------------------------------------------------------------
// File writers
// ---------------------------------------------------------------------------

TEST(HostFiles, PngHoldsTheFrameAndWavTheSamples) {
    const std::string dir = qrxtest::ScratchDir("qrxrun_writers");
    QrxHostFrame frame;
    frame.Width = 3;
    frame.Height = 2;
    frame.Rgb = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0x000000, 0xFFFFFF};
    std::string error;
    ASSERT_TRUE(QrxHostWritePng(dir + "/f.png", frame, error)) << error;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(qrxtest::ReadPngRgb(dir + "/f.png", width, height, pixels));
    ASSERT_EQ(width, 3u);
    ASSERT_EQ(height, 2u);
    for (size_t i = 0; i < frame.Rgb.size(); ++i) {
        EXPECT_EQ(pixels[3 * i], (frame.Rgb[i] >> 16) & 0xFF) << i;
        EXPECT_EQ(pixels[3 * i + 1], (frame.Rgb[i] >> 8) & 0xFF) << i;
        EXPECT_EQ(pixels[3 * i + 2], frame.Rgb[i] & 0xFF) << i;
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/f.png.tmp"));
    EXPECT_FALSE(QrxHostWritePng(dir + "/none.png", QrxHostFrame{}, error));
    EXPECT_FALSE(std::filesystem::exists(dir + "/none.png"));
    EXPECT_FALSE(QrxHostWritePng(dir + "/missing/dir/f.png", frame, error));

    const std::vector<int16_t> samples = {0, 1, -1, 32767, -32768, 258};
    ASSERT_TRUE(QrxHostWriteWav(dir + "/s.wav", samples, 32000, 2, error)) << error;
    const std::vector<uint8_t> wav = Bytes(dir + "/s.wav");
    ASSERT_EQ(wav.size(), 44u + 12);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(Le32(wav, 4), 36u + 12);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le16(wav, 20), 1u);       // PCM
    EXPECT_EQ(Le16(wav, 22), 2u);       // channels
    EXPECT_EQ(Le32(wav, 24), 32000u);   // rate
    EXPECT_EQ(Le32(wav, 28), 128000u);  // bytes a second
    EXPECT_EQ(Le16(wav, 32), 4u);       // bytes a sample frame
    EXPECT_EQ(Le16(wav, 34), 16u);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(Le32(wav, 40), 12u);
    EXPECT_EQ(Le16(wav, 44 + 6), 0x7FFFu);
    EXPECT_EQ(Le16(wav, 44 + 8), 0x8000u);
    EXPECT_EQ(Le16(wav, 44 + 10), 0x0102u);
}

// The WAV written while a run goes: samples appended in pieces, the lengths
// filled in at the end; a writer given up before its end leaves no file, and one
// whose target cannot be rewound (a pipe) keeps the lengths it expected.
TEST(HostFiles, WavWriterStreamsItsSamples) {
    const std::string dir = qrxtest::ScratchDir("qrxrun_wav_writer");
    std::string error;
    {
        QrxHostWavWriter wav;
        ASSERT_TRUE(wav.Open(dir + "/s.wav", 22050, 1, 0, error)) << error;
        const int16_t first[] = {1, -2, 3};
        std::vector<int16_t> many(5000);
        for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<int16_t>(i * 7 - 9000);
        wav.Append(first, 3);
        wav.Append(many.data(), many.size());
        EXPECT_FALSE(std::filesystem::exists(dir + "/s.wav")) << "in place only when complete";
        ASSERT_TRUE(wav.Finish(error)) << error;
        const std::vector<uint8_t> bytes = Bytes(dir + "/s.wav");
        ASSERT_EQ(bytes.size(), 44u + 2 * 5003);
        EXPECT_EQ(Le32(bytes, 4), 36u + 2 * 5003);
        EXPECT_EQ(Le32(bytes, 40), 2u * 5003);
        EXPECT_EQ(Le16(bytes, 44 + 2), 0xFFFEu);
        EXPECT_EQ(Le16(bytes, 44 + 6 + 2 * 4999), static_cast<uint16_t>(4999 * 7 - 9000));
    }
    {
        QrxHostWavWriter unfinished;
        ASSERT_TRUE(unfinished.Open(dir + "/gone.wav", 22050, 2, 0, error)) << error;
        const int16_t some[] = {5, 6};
        unfinished.Append(some, 2);
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/gone.wav"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/gone.wav.tmp"));

    const std::string fifo = dir + "/pipe";
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> piped;
    std::thread reader([&] { qrxtest::ReadFile(fifo, piped); });
    {
        QrxHostWavWriter wav;
        ASSERT_TRUE(wav.Open(fifo, 32000, 2, 4, error)) << error;
        const int16_t four[] = {1, 2, 3, 4};
        wav.Append(four, 4);
        EXPECT_TRUE(wav.Finish(error)) << error;
    }
    reader.join();
    ASSERT_EQ(piped.size(), 44u + 8);
    EXPECT_EQ(Le32(piped, 40), 8u) << "the expected length, given at the start";
    EXPECT_EQ(Le16(piped, 44 + 6), 4u);
}

// ---------------------------------------------------------------------------
// End to end on the backdrop counter
// ---------------------------------------------------------------------------

// The backdrop counter counts V-blank NMIs in the word at $0000 of work RAM; its NMI is
// on from the first instructions, so every frame run adds exactly one.
TEST(QrxRun, FrameCounterInTheWorkRamDumpFollowsTheFrames) {
    const std::string dir = qrxtest::ScratchDir("qrxrun_frames");
    for (int frames : {1, 10, 37}) {
        const std::string dump = dir + "/wram" + std::to_string(frames) + ".bin";
        const ToolRun run = RunTool({"--frames", std::to_string(frames), "--dump-wram", dump, Demo()}, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<uint8_t> wram = Bytes(dump);
        ASSERT_EQ(wram.size(), 0x20000u);
        EXPECT_EQ(Le16(wram, 0), static_cast<uint32_t>(frames)) << frames;
    }
}

// A cheat holds the counter's high byte at $42: the frame end writes it, the
// NMI after it then counts the low byte on.
TEST(QrxRun, CommandLineCheatsAreWrittenEveryFrame) {
    const std::string dir = qrxtest::ScratchDir("qrxrun_cheat");
    const ToolRun run =
        RunTool({"-gg", "bad", "-ar", "7E000142", "--frames", "10", "--dump-wram", dir + "/w", Demo()}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("Invalid Game Genie(tm) code - should be 'xxxx-xxxx'."), std::string::npos);
    const std::vector<uint8_t> wram = Bytes(dir + "/w");
    ASSERT_EQ(wram.size(), 0x20000u);
    EXPECT_EQ(Le16(wram, 0), 0x420Au);
}

// host_sram adds 1 to its battery-RAM byte at every start. Fresh battery RAM
// holds $60 (as after a missing file), so one run leaves $61; with --sram the
// next run reads that back and leaves $62.
TEST(QrxRun, BatteryRamFileOnlyWhenNamed) {
    const std::string dir = qrxtest::ScratchDir("qrxrun_sram");
    const std::string sram = dir + "/game.srm";
    const std::string rom = qrxtest::RomPath("host_sram");
    for (int pass = 1; pass <= 2; ++pass) {
        const ToolRun run = RunTool({"--sram", sram, "--frames", "3", "--dump-sram", dir + "/dump", rom}, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<uint8_t> dump = Bytes(dir + "/dump");
        ASSERT_EQ(dump.size(), 2048u);
        EXPECT_EQ(dump[0], 0x60 + pass);
        EXPECT_EQ(Le16(dump, 2), 0x6060u + pass);
        EXPECT_EQ(Bytes(sram), dump) << "the file holds the battery RAM at the end";
    }
    // Without --sram every run starts afresh and leaves no file behind.
    for (int pass = 1; pass <= 2; ++pass) {
        const ToolRun run = RunTool({"--frames", "3", "--dump-sram", dir + "/plain", rom}, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<uint8_t> dump = Bytes(dir + "/plain");
        ASSERT_EQ(dump.size(), 2048u);
        EXPECT_EQ(dump[0], 0x61);
    }
    EXPECT_FALSE(std::filesystem::exists("host_sram.srm"));
}

// A battery-RAM file that cannot be written at the end of the run (its folder
// is a plain file here) fails the run, after the other outputs are written.
TEST(QrxRun, FailedBatteryRamSaveFailsTheRun) {
    const std::string dir = qrxtest::ScratchDir("qrxrun_sram_fail");
    ASSERT_TRUE(qrxtest::WriteFile(dir + "/blocker", {1, 2, 3}));
    const ToolRun run = RunTool({"--sram", dir + "/blocker/game.srm", "--frames", "3", "--dump-sram", dir + "/dump",
                                 qrxtest::RomPath("host_sram")},
                                dir);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("Cannot write battery RAM file"), std::string::npos) << run.err;
    EXPECT_EQ(Bytes(dir + "/dump").size(), 2048u) << "the dump is still written";
    EXPECT_EQ(Bytes(dir + "/blocker"), std::vector<uint8_t>({1, 2, 3}));
}

// A battery-RAM file that is there but cannot be opened (a link to itself) or
// read (a directory) fails the run with the loader's report, and the exit save
// leaves it as it was.
TEST(QrxRun, UnreadableBatteryRamFileFailsTheRunAndIsKept) {
    const std::string dir = qrxtest::ScratchDir("qrxrun_sram_unreadable");
    const std::string loop = dir + "/loop.srm";
    const std::string folder = dir + "/folder.srm";
    std::error_code ec;
    std::filesystem::remove(loop, ec);
    std::filesystem::create_symlink(loop, loop);
    std::filesystem::create_directories(folder);
    const struct {
        std::string path;
        const char* report;
    } cases[] = {
        {loop, "Cannot open battery RAM file"},
        {folder, "Read error in battery RAM file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const ToolRun run = RunTool({"--sram", c.path, "--frames", "3", qrxtest::RomPath("host_sram")}, dir);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(c.report), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("it is not written over"), std::string::npos) << run.err;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(loop));
    EXPECT_EQ(std::filesystem::read_symlink(loop), loop);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// A battery-RAM file longer than the cartridge's 2 KB keeps its bytes past them.
TEST(QrxRun, BatteryRamFileKeepsItsBytesPastTheCartridgesSize) {
    const std::string dir = qrxtest::ScratchDir("qrxrun_sram_long");
    const std::string sram = dir + "/game.srm";
    std::vector<uint8_t> file(2048 + 300);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 13 + 5);
    file[0] = 0x70;
    ASSERT_TRUE(qrxtest::WriteFile(sram, file));
    const ToolRun run = RunTool({"--sram", sram, "--frames", "3", qrxtest::RomPath("host_sram")}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<uint8_t> now = Bytes(sram);
    ASSERT_EQ(now.size(), file.size());
    EXPECT_EQ(now[0], 0x71) << "the program's count went up by one";
    EXPECT_TRUE(std::equal(now.begin() + 2048, now.end(), file.begin() + 2048));
}

TEST(QrxRun, DumpsHaveTheirMemorySizesAndRepeatExactly) {
    const std::string dir = qrxtest::ScratchDir("qrxrun_dumps");
    const char* const kinds[] = {"wram", "vram", "cgram", "oam", "aram", "sram"};
    const size_t sizes[] = {0x20000, 0x10000, 512, 544, 0x10000, 0};  // the backdrop counter has no battery RAM
    std::vector<std::vector<uint8_t>> first;
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::string> args{"--frames", "30"};
        for (const char* kind : kinds) {
            args.push_back(std::string("--dump-") + kind);
            args.push_back(dir + "/" + kind + std::to_string(pass));
        }
        args.push_back(Demo());
        const ToolRun run = RunTool(args, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        for (size_t k = 0; k < std::size(kinds); ++k) {
            const std::vector<uint8_t> data = Bytes(dir + "/" + kinds[k] + std::to_string(pass));
            EXPECT_EQ(data.size(), sizes[k]) << kinds[k];
            if (pass == 0)
                first.push_back(data);
            else
                EXPECT_EQ(data, first[k]) << kinds[k] << " differs between two runs";
        }
    }
    // The backdrop colour is the frame counter's low 15 bits: 30 after 30 frames.
    EXPECT_EQ(Le16(first[2], 0), 30u);
}

// host_pad logs at its line-240 IRQ n (in run frame n - 1, the 0-based frame
// the scripts count) what that frame's automatic read left in $4218 and $421A:
// log[n] = script word at frame n - 1.
TEST(QrxRun, PadScriptsReachTheControllerPorts) {
    const std::string dir = qrxtest::ScratchDir("qrxrun_pads");
    struct Case {
        std::vector<std::string> options;
        bool swapped;
    };
    const Case cases[] = {{{}, false}, {{"-swapjoypads"}, true}};
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        const std::string dump = dir + "/wram";
        for (const char* a : {"--pad1", "3:A,6:-,8:Start+Up", "--pad2", "4:x", "--frames", "12", "--dump-wram"})
            args.push_back(a);
        args.push_back(dump);
        args.push_back(qrxtest::RomPath("host_pad"));
        const ToolRun run = RunTool(args, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<uint8_t> wram = Bytes(dump);
        ASSERT_EQ(wram.size(), 0x20000u);
        EXPECT_EQ(Le16(wram, 0x300), 12u);
        for (uint32_t n = 1; n <= 12; ++n) {
            const uint32_t frame = n - 1;
            const uint32_t pad1 = frame >= 8 ? 0x1800 : (frame >= 3 && frame < 6) ? 0x0080 : 0;
            const uint32_t pad2 = frame >= 4 ? 0x0040 : 0;
            EXPECT_EQ(Le16(wram, 0x400 + 4 * n), c.swapped ? pad2 : pad1) << "NMI " << n;
            EXPECT_EQ(Le16(wram, 0x402 + 4 * n), c.swapped ? pad1 : pad2) << "NMI " << n;
        }
    }
}

TEST(QrxRun, NoDrawChangesNothingTheConsoleComputes) {
    const std::string dir = qrxtest::ScratchDir("qrxrun_nodraw");
    const ToolRun drawn =
        RunTool({"--frames", "20", "--dump-wram", dir + "/a", "--dump-vram", dir + "/va", Demo()}, dir);
    const ToolRun skipped =
        RunTool({"--no-draw", "--frames", "20", "--dump-wram", dir + "/b", "--dump-vram", dir + "/vb", Demo()}, dir);
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    ASSERT_EQ(skipped.exitCode, 0) << skipped.err;
    EXPECT_EQ(Bytes(dir + "/a"), Bytes(dir + "/b"));
    EXPECT_EQ(Bytes(dir + "/va"), Bytes(dir + "/vb"));
}

TEST(QrxRun, BenchEndsWithOneSpeedLine) {
    const std::string dir = qrxtest::ScratchDir("qrxrun_bench");
    const ToolRun run = RunTool({"--bench", "--frames", "25", Demo()}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Exactly "frames=N seconds=S fps=F" and a line end, decimals with a point.
    qrxtest::BenchLine line;
    ASSERT_TRUE(qrxtest::ParseBenchLine(run.out, line)) << run.out;
    EXPECT_EQ(run.out.substr(line.text.size()), "\n");
    EXPECT_EQ(run.out.find_first_not_of("framesecondp=0123456789. \n"), std::string::npos) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '.'), 2) << run.out;
    EXPECT_EQ(line.frames, 25);
    EXPECT_LT(line.seconds, 60.0);
    if (line.seconds > 0.01) {
        EXPECT_NEAR(line.fps, 25.0 / line.seconds, 25.0 / line.seconds * 0.05 + 0.1);
    }
}

TEST(QrxRun, DebugStopEndsTheRunAfterOneReturnInsteadOfSpinning) {
    const std::string dir = qrxtest::ScratchDir("qrxrun_debug");
    const ToolRun run = RunTool({"-debug", "--bench", "--frames", "1000000", Demo()}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("frames=0 ", 0), 0u) << run.out;  // the stop came before any frame ended
}

TEST(QrxRun, ImagesThatDoNotLoadEndTheRunWithAMessage) {
    const std::string dir = qrxtest::ScratchDir("qrxrun_badrom");
    ASSERT_TRUE(qrxtest::WriteFile(dir + "/empty.sfc", {}));
    for (const std::string& rom : {dir + "/no-such-image.sfc", dir + "/empty.sfc", dir}) {
        const ToolRun run = RunTool({"--frames", "5", "--dump-wram", dir + "/never.bin", rom}, dir);
        EXPECT_NE(run.exitCode, 0) << rom;
        EXPECT_NE(run.err.find("Error opening ROM."), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir + "/never.bin")) << rom;
    }
}

TEST(QrxRun, AnOutputThatCannotBeWrittenFailsTheRun) {
    const std::string dir = qrxtest::ScratchDir("qrxrun_unwritable");
    const std::string missing = dir + "/no/such/dir/out";
    for (const char* option : {"--dump-vram", "--png", "--wav"}) {
        const ToolRun run = RunTool({"--frames", "2", option, missing, "--dump-wram", dir + "/wram", Demo()}, dir);
        EXPECT_EQ(run.exitCode, 1) << option;
        EXPECT_NE(run.err.find("Cannot write " + missing), std::string::npos) << run.err;
        // The other outputs are still written.
        EXPECT_EQ(Bytes(dir + "/wram").size(), 0x20000u) << option;
        std::filesystem::remove(dir + "/wram");
    }
}

TEST(QrxRun, BadCommandLinesShowTheUsage) {
    const std::string dir = qrxtest::ScratchDir("qrxrun_usage");
    const std::vector<std::vector<std::string>> commandLines = {
        {},
        {"--frames", "-3", Demo()},
        {"--frames", "many", Demo()},
        {"--pad1", "10:A,5:B", Demo()},
        {"--pad2", "12:Jump", Demo()},
        {"--wav"},
        {"--unknown", Demo()},
    };
    for (const auto& args : commandLines) {
        const ToolRun run = RunTool(args, dir);
        const std::string what = args.empty() ? "(none)" : args[0] + " " + (args.size() > 1 ? args[1] : "");
        EXPECT_EQ(run.exitCode, 1) << what;
        EXPECT_NE(run.err.find("quorix: QrxUsage: quorix <options> <rom image filename>"), std::string::npos)
            << what << "\n"
            << run.err;
        EXPECT_NE(run.err.find("--pad1 or --pad2 <script>"), std::string::npos) << what;
    }
    const ToolRun pad = RunTool({"--pad1", "12:Jump", Demo()}, dir);
    EXPECT_NE(pad.err.find("Bad button script for --pad1: unknown button \"Jump\""), std::string::npos) << pad.err;
}

TEST(QrxRun, PngIsAValidPictureOfTheFrame) {
    const std::string dir = qrxtest::ScratchDir("qrxrun_png");
    const std::string path = dir + "/frame.png";
    const ToolRun run = RunTool({"--frames", "12", "--png", path, Demo()}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(qrxtest::ReadPngRgb(path, width, height, pixels));
    // A non-interlaced, normal-width frame of 224 visible lines.
    EXPECT_EQ(width, 256u);
    EXPECT_EQ(height, 224u);
    // The backdrop counter shows only its backdrop, so every pixel has the same colour:
    // the frame presented at the V-blank of frame 12 was drawn before that
    // frame's NMI, with the colour 11 (red 11 of 31, widened to 8 bits) that
    // the NMI of frame 11 stored.
    EXPECT_EQ(pixels[0], (11 << 3) | (11 >> 2));
    EXPECT_EQ(pixels[1], 0);
    EXPECT_EQ(pixels[2], 0);
    for (size_t i = 3; i < pixels.size(); i += 3)
        ASSERT_TRUE(std::memcmp(&pixels[i], &pixels[0], 3) == 0) << "pixel " << i / 3;
    // With --no-draw no frame is presented, and asking for a picture fails.
    const ToolRun none = RunTool({"--no-draw", "--frames", "3", "--png", dir + "/none.png", Demo()}, dir);
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(dir + "/none.png"));
}

TEST(QrxRun, WavHoldsTheSoundOfEveryFrame) {
    const std::string dir = qrxtest::ScratchDir("qrxrun_wav");
    const std::string path = dir + "/sound.wav";
    const ToolRun run = RunTool({"--frames", "60", "--wav", path, Demo()}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<uint8_t> wav = Bytes(path);
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // Rate index 4 is 22050 Hz, stereo by the host's choice; an NTSC image runs
    // at 60 frames a second, so 60 frames hold one second: 22050 sample frames
    // of four bytes, however they are spread over the frames.
    EXPECT_EQ(Le32(wav, 24), 22050u);
    EXPECT_EQ(Le16(wav, 22), 2u);
    EXPECT_EQ(Le32(wav, 40), 22050u * 4);
    EXPECT_EQ(wav.size(), 44u + 22050 * 4);
    // Taken as PAL, the image runs at 50 frames a second: 60 frames last 1.2 s.
    const ToolRun pal = RunTool({"-pal", "--frames", "60", "--wav", path, Demo()}, dir);
    ASSERT_EQ(pal.exitCode, 0) << pal.err;
    const std::vector<uint8_t> palWav = Bytes(path);
    ASSERT_GE(palWav.size(), 44u);
    EXPECT_EQ(Le32(palWav, 40), 26460u * 4);
    // Without the sound CPU no output is opened and no WAV can be written.
    const ToolRun silent = RunTool({"-nosound", "--frames", "5", "--wav", dir + "/none.wav", Demo()}, dir);
    EXPECT_EQ(silent.exitCode, 1);
    EXPECT_NE(silent.err.find("Sound emulation has been disabled."), std::string::npos) << silent.err;
}
