// The SA-1's processor core against the public single-step vectors of the 65c816
// (../shared/testdata/65816, read by support/cpu_vectors.h), on the same flat 16 MB
// RAM as the main processor's suite with the SA-1's own maps pointed at it: one
// instruction through the SA-1 slice's inlined handlers, and one through the SA-1's
// opcode tables. No vector touches what sets the SA-1's handlers apart (cycles, the
// wait address, the SA-1 interrupt sources and vectors, STP's flag), so the SA-1
// must reach the main instance's results: the same known differences, and for every
// vector the same registers and memory as the main processor.
#include "cpu_vectors.h"
#include "engines/cpuexec.h"
#include "sa1_flat.h"

namespace {

using cpuvectors::CpuState;
using cpuvectors::Processor;
using cpuvectors::SingleStepVectors;

void StepSa1ThroughTable() {
    const uint8_t opcode = *SA1.PcCursor++;
    SA1.DispatchTable[opcode]();
}

void LoadFlat(const CpuState& st) {
    sa1test::QuietSa1();
    sa1test::LoadSa1(st, true);
}

constexpr Processor kSa1Slice{LoadFlat, QrxSA1StepOneInstruction, sa1test::SaveSa1};
constexpr Processor kSa1Tables{LoadFlat, StepSa1ThroughTable, sa1test::SaveSa1};
constexpr Processor kMainLoop{cputest::LoadState, QrxStepOneInstruction, cputest::SaveState};

TEST_F(SingleStepVectors, TheSa1SliceHandlersMatchOrDifferAsKnown) { RunAll(kSa1Slice); }

TEST_F(SingleStepVectors, TheSa1TableHandlersMatchOrDifferAsKnown) { RunAll(kSa1Tables); }

TEST_F(SingleStepVectors, TheSa1ReachesTheMainProcessorsResults) {
    int run = 0, differ = 0;
    for (const cpuvectors::VectorFile& file : *files_) {
        for (const cpuvectors::Vector& v : file.vectors) {
            std::string mainDiff, sa1Diff;
            const CpuState main = cpuvectors::RunVector(*memory_, v, kMainLoop, mainDiff);
            const CpuState sa1 = cpuvectors::RunVector(*memory_, v, kSa1Slice, sa1Diff);
            ++run;
            if (cpuvectors::SameState(main, sa1) && mainDiff == sa1Diff) continue;
            if (differ++ < 5)
                ADD_FAILURE() << v.name << "\n    main " << cpuvectors::Describe(main) << mainDiff << "\n    SA-1 "
                              << cpuvectors::Describe(sa1) << sa1Diff;
        }
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(run, 0);
}

}  // namespace
