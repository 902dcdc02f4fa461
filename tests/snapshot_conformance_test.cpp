// Saved states of the independent test programs: a run that goes on from a
// saved state ends exactly as one run of the same length, and sounds as it
// does. The programs cover H-DMA, echo and the SA-1; each case skips when the
// programs are not beside the project.
#include <gtest/gtest.h>

#include "statecheck.h"
#include "testutil.h"
#include "wavread.h"

namespace {

TEST(SavedStateConformance, IndependentProgramsContinueExactly) {
    const std::string roms = qrxtest::SharedPath("testroms");
    if (roms.empty()) GTEST_SKIP() << "no independent test programs beside the project";
    const std::string dir = qrxtest::ScratchDir("snapshot_conformance");
    for (const char* program :
         {"nesdoug/SNES_11.sfc", "nesdoug/SNES_13.sfc", "absindx/SA1RamProtectionTest.sfc", "gilyon/spctest.sfc"}) {
        SCOPED_TRACE(program);
        qrxtest::ExpectStateContinuation(roms + "/" + program, dir);
    }
}

// The SA-1 programs saved while they still set up their bank registers, and
// once they are done: the loaded machine maps the ROM banks as the saved one did.
TEST(SavedStateConformance, SaOneProgramsContinueExactlyFromAnyFrame) {
    const std::string roms = qrxtest::SharedPath("testroms");
    if (roms.empty()) GTEST_SKIP() << "no independent test programs beside the project";
    const std::string dir = qrxtest::ScratchDir("snapshot_conformance_sa1");
    for (const char* program : {"absindx/SA1RamProtectionTest.sfc", "absindx/SA1VersionCodeTest.sfc"}) {
        for (int frame : {5, 20, 38, 100}) {
            SCOPED_TRACE(::testing::Message() << program << " saved at frame " << frame);
            qrxtest::ExpectStateContinuation(roms + "/" + program, dir, frame);
        }
    }
}

// Music with echo saved and loaded: the echo goes on from the saved line, so
// each of the first five tenths of a second after the load is as loud as in
// the run without the load. The voices start again at their next sample block,
// so the sound is close to that run's, not the same sample for sample.
TEST(SavedStateConformance, EchoGoesOnRightAfterALoad) {
    const std::string roms = qrxtest::SharedPath("testroms");
    if (roms.empty()) GTEST_SKIP() << "no independent test programs beside the project";
    const std::string dir = qrxtest::ScratchDir("snapshot_conformance_echo");
    const std::string rom = roms + "/nesdoug/SNES_13.sfc";
    std::string err;
    ASSERT_EQ(qrxtest::RunQrx({"--frames", "200", "--no-draw", "--wav", dir + "/whole.wav", rom}, &err), 0) << err;
    ASSERT_EQ(qrxtest::RunQrx({"--frames", "100", "--no-draw", "--save-state", dir + "/mid.qrx", rom}, &err), 0) << err;
    ASSERT_EQ(
        qrxtest::RunQrx(
            {"--frames", "100", "--no-draw", "--load-state", dir + "/mid.qrx", "--wav", dir + "/rest.wav", rom}, &err),
        0)
        << err;
    std::vector<uint8_t> wholeFile, restFile;
    qrxtest::Wav whole, rest;
    ASSERT_TRUE(qrxtest::ReadFile(dir + "/whole.wav", wholeFile) && qrxtest::ParseWav(wholeFile, whole));
    ASSERT_TRUE(qrxtest::ReadFile(dir + "/rest.wav", restFile) && qrxtest::ParseWav(restFile, rest));
    // The sample frames of the first 100 of 60 a second.
    const size_t loadedAt = static_cast<size_t>(whole.rate) * 100 / 60;
    const std::vector<double> without = qrxtest::WindowLoudness(whole, loadedAt, 0.1, 5);
    const std::vector<double> with = qrxtest::WindowLoudness(rest, 0, 0.1, 5);
    ASSERT_EQ(without.size(), 5u);
    ASSERT_EQ(with.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(::testing::Message() << "tenth " << i << " after the load");
        ASSERT_GT(without[i], 100) << "the music plays";
        EXPECT_NEAR(with[i] / without[i], 1.0, 0.10);
    }
}

}  // namespace
