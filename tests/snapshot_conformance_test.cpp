// Saved states of the independent test programs: a run that goes on from a
// state saved after 100 frames ends exactly as one run of 150 frames. The
// programs cover H-DMA, echo and the SA-1; each case skips when the programs
// are not beside the project.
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

}  // namespace
