// Saved states of the independent test programs: a run that goes on from a
// saved state ends exactly as one run of the same length. The programs cover
// H-DMA, echo and the SA-1; each case skips when the programs are not beside
// the project.
#include <gtest/gtest.h>

#include "statecheck.h"
#include "testutil.h"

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

}  // namespace
