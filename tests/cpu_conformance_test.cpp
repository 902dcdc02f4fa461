// The main processor against the public single-step vectors of the 65c816
// (../shared/testdata/65816, read and compared by support/cpu_vectors.h): the
// interpreter's own handler code runs exactly one instruction, once through the main
// loop's inlined handlers and once through the stand-alone handler of the opcode
// table in force.
#include "cpu_vectors.h"
#include "engines/cpuexec.h"

namespace {

using cpuvectors::Processor;
using cpuvectors::SingleStepVectors;

void StepThroughTable() {
    CPU.InstrStart = CPU.PcCursor;
    const uint8_t opcode = *CPU.PcCursor++;
    CPU.LineClock += CPU.FetchCost;
    ICPU.DispatchTable[opcode]();
}

constexpr Processor kThroughTheLoop{cputest::LoadState, QrxStepOneInstruction, cputest::SaveState};
constexpr Processor kThroughTheTables{cputest::LoadState, StepThroughTable, cputest::SaveState};

TEST_F(SingleStepVectors, TheLoopsHandlersMatchOrDifferAsKnown) { RunAll(kThroughTheLoop); }

TEST_F(SingleStepVectors, TheTableHandlersMatchOrDifferAsKnown) { RunAll(kThroughTheTables); }

}  // namespace
