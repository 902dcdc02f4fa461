// quorix keeps full speed with sound on a real game, headless: the figures
// line of its log after a few seconds. Skips when the independent test
// programs are not beside the project.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testutil.h"

namespace {

// The number after KEY in TEXT, or -1.
double NumberAfter(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + key.size());
}

TEST(QuorixSpeed, NesdougThirteenHoldsSixtyFramesWithSound) {
    const std::string rom = qrxtest::SharedPath("testroms/nesdoug/SNES_13.sfc");
    if (rom.empty() || !std::filesystem::exists(rom)) GTEST_SKIP() << "../shared/testroms is not here";
    const std::string dir = qrxtest::ScratchDir("quorix_speed");
    // Eight seconds: a busy host's late wake-ups cost a fraction of a frame
    // a second over that span.
    std::ofstream(dir + "/script.txt") << "@8000 close\n";
    ASSERT_EQ(qrxtest::RunProgram({"env", "-C", dir, "QUORIX_UI=headless", "QUORIX_SCRIPT=script.txt",
                                   "QUORIX_AUDIO=null", std::string(QRX_BINARY_DIR) + "/quorix", rom}),
              0);
    const std::string log = qrxtest::ReadText(dir + "/debug.log");
    // "Ran N frames in S s (F a second); emulation M ms a frame ..."
    EXPECT_GT(NumberAfter(log, " s ("), 58.5) << log;
    EXPECT_LT(NumberAfter(log, "emulation "), 16.0) << log;
    // "Audio: ... M mixed, ... N played again because the mixer was late.":
    // hardly ever late, one buffer in a hundred at most.
    const size_t line = log.find("Audio: ");
    ASSERT_NE(line, std::string::npos) << log;
    const size_t mixed = log.find(" each (", line);
    ASSERT_NE(mixed, std::string::npos);
    const double buffers = NumberAfter(log.substr(line), " bytes; ");
    EXPECT_GT(buffers, 300) << log;
    EXPECT_LE(NumberAfter(log.substr(mixed), "buffer's time); "), 2 + buffers / 100) << log;
}

}  // namespace
