// The sound unit against independent programs: the SPC700 instruction test
// (run in this process, so that its verdict on the sound ports can be read)
// and two music programs whose 30 seconds of output qrx-run writes as WAV.
// Every case skips when the shared test programs are not beside the project.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "apu.h"
#include "cpu.h"
#include "host.h"
#include "memmap.h"
#include "port.h"
#include "quorix.h"
#include "soundux.h"
#include "testutil.h"
#include "wavread.h"

namespace {

std::string SharedRom(const std::string& name) {
    const std::string dir = qrxtest::SharedPath("testroms");
    return dir.empty() ? std::string() : dir + "/" + name;
}

// The text of the first screen rows: the low byte of each map word.
std::string ScreenText(int words) {
    std::string text;
    for (int i = 0; i < words; i++) {
        const uint8_t c = Memory.VideoRam[2 * i];
        text += (c >= 32 && c < 127) ? static_cast<char>(c) : '.';
    }
    return text;
}

TEST(SpcInstructionTest, ReachesItsPassReport) {
    const std::string rom = SharedRom("gilyon/spctest.sfc");
    if (rom.empty()) GTEST_SKIP() << "shared test programs absent";
    QrxHostDefaultSettings();
    QrxHostSettleSettings();
    ASSERT_TRUE(Memory.Init());
    ASSERT_TRUE(QrxInitAPU());
    ASSERT_TRUE(QrxHostInitDisplay());
    ASSERT_TRUE(Memory.LoadROM(rom.c_str()));
    Settings.Samples16Bit = 1;
    ASSERT_TRUE(QrxInitSound(Settings.SoundRateIndex, Settings.StereoOutput != 0, Settings.AudioBufferBytes));
    // The verdict word is $0032 of the text map: "Success" or "Failed".
    int frame = 0;
    for (; frame < 1200; frame++) {
        QrxHostSetFrame(static_cast<uint32_t>(frame));
        QrxMainLoop();
        QrxHostMixFrame(nullptr);
        const uint8_t verdict = Memory.VideoRam[2 * 0x32];
        if (verdict == 'S' || verdict == 'F') break;
    }
    const std::string text = ScreenText(0x120);
    EXPECT_EQ(text.substr(0x32, 7), "Success") << text;
    EXPECT_EQ(APU.OutputPorts[0], 1) << "test number " << std::hex << (APU.OutputPorts[2] | (APU.OutputPorts[3] << 8));
    QrxHostDeinitDisplay();
}

// ---------------------------------------------------------------------------
// Music to WAV
// ---------------------------------------------------------------------------

class Music : public ::testing::TestWithParam<const char*> {};

TEST_P(Music, ThirtySecondsOfSteadyRepeatableSound) {
    const std::string rom = SharedRom(std::string("nesdoug/") + GetParam());
    if (rom.empty()) GTEST_SKIP() << "shared test programs absent";
    const std::string dir = qrxtest::ScratchDir(std::string("music_") + GetParam());
    std::vector<uint8_t> files[2];
    for (int run = 0; run < 2; run++) {
        const std::string wav = dir + "/run" + std::to_string(run) + ".wav";
        std::string err;
        ASSERT_EQ(qrxtest::RunQrx({"--frames", "1800", "--no-draw", "--wav", wav, rom}, &err), 0) << err;
        ASSERT_TRUE(qrxtest::ReadFile(wav, files[run]));
    }
    EXPECT_TRUE(files[0] == files[1]) << "two runs differ";

    qrxtest::Wav w;
    ASSERT_TRUE(qrxtest::ParseWav(files[0], w));
    EXPECT_EQ(w.bits, 16);
    ASSERT_GT(w.channels, 0);
    ASSERT_GT(w.rate, 0u);
    // 1800 NTSC frames of 16667 us: 30.0006 s, give or take one frame.
    const double seconds = static_cast<double>(w.samples.size()) / w.channels / w.rate;
    EXPECT_NEAR(seconds, 1800 * 0.016667, 1.0 / 60);

    // Music, not silence: every second after the first carries sound, and
    // the level changes between seconds (notes, not a held tone or DC).
    const std::vector<double> rms = qrxtest::WindowLoudness(w, w.rate, 1.0, 30);
    ASSERT_GE(rms.size(), 28u);
    int quiet = 0;
    double low = 1e9, high = 0;
    for (double r : rms) {
        quiet += r < 50;
        low = std::min(low, r);
        high = std::max(high, r);
    }
    EXPECT_LE(quiet, 2);
    EXPECT_GT(high, low * 1.05);

    // No clipping bursts: no run of 8 or more values at full scale.
    int run = 0, longest = 0;
    for (int16_t v : w.samples) {
        run = (v >= 32767 || v <= -32768) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LT(longest, 8);
}

INSTANTIATE_TEST_SUITE_P(Nesdoug, Music, ::testing::Values("SNES_13.sfc", "SNES_14.sfc"),
                         [](const auto& info) { return std::string(info.param).substr(0, 7); });

}  // namespace
