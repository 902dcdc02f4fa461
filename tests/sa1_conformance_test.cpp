// The SA-1 against the independent SA-1 test programs (../shared/testroms/absindx):
// each runs under qrx-run and reports in work RAM. $7E:0000 is 0 while a program
// runs, 1 when all its checks passed and $FF when one failed; the RAM protection
// program also mirrors its text screen at $7E:1000.
//
// The RAM protection program stops at its first failing check and shows it on
// its text screen (the tile map at video memory word 0, one character a word):
// the result, the test number and, for I-RAM and for BW-RAM, the areas each
// processor was expected to be able to write and the areas it could. Some of its
// checks cover what this console leaves out: the write protection of I-RAM
// ($2229, $222A) and of BW-RAM ($2226-$2228), the main CPU's view of the IRQ
// vector override at $00:FFEE, and I-RAM mirrors past its 2 KB. The SA-1 hands
// its own findings to the main CPU through that override ($220E, read back at
// $00:FFEE), so here the main CPU reads the ROM byte there and the screen's SA-1
// lines show $00. A failure shown in the I-RAM or BW-RAM protection lines is
// explained by the missing write protection; any other failure fails the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "memmap.h"
#include "sa1.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs a program of the folder for `frames` frames and reads its work RAM and,
// when asked, its video memory.
::testing::AssertionResult RunShared(const std::string& image, int frames, Bytes& wram, Bytes* vram = nullptr) {
    const std::string dir = qrxtest::ScratchDir("sa1_conformance");
    const std::string wramPath = dir + "/" + image + ".wram", vramPath = dir + "/" + image + ".vram";
    std::string err;
    const int status = qrxtest::RunQrx({"--frames", std::to_string(frames), "--no-draw", "--dump-wram", wramPath,
                                        "--dump-vram", vramPath, qrxtest::SharedPath("testroms/absindx") + "/" + image},
                                       &err);
    if (status != 0) return ::testing::AssertionFailure() << "qrx-run exited with " << status << ": " << err;
    if (!qrxtest::ReadFile(wramPath, wram) || wram.size() != kWorkRamSize)
        return ::testing::AssertionFailure() << "no work RAM dump";
    if (vram && (!qrxtest::ReadFile(vramPath, *vram) || vram->size() != 0x10000))
        return ::testing::AssertionFailure() << "no video memory dump";
    return ::testing::AssertionSuccess();
}

// The text screen: 28 rows of 32 characters, trailing blanks removed.
std::vector<std::string> ScreenRows(const Bytes& vram) {
    std::vector<std::string> rows;
    for (uint32_t row = 0; row < 28; ++row) {
        std::string text;
        for (uint32_t column = 0; column < 32; ++column) {
            const uint8_t c = vram[(row * 32 + column) * 2];
            text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : ' ';
        }
        text.erase(text.find_last_not_of(' ') + 1);
        rows.push_back(text);
    }
    return rows;
}

// The value after the colon of the first row that starts with `label`, or "".
std::string Field(const std::vector<std::string>& rows, size_t from, const std::string& label) {
    for (size_t i = from; i < rows.size(); ++i) {
        const size_t at = rows[i].find_first_not_of(' ');
        if (at == std::string::npos || rows[i].compare(at, label.size(), label) != 0) continue;
        const size_t colon = rows[i].find(':', at);
        if (colon == std::string::npos) return "";
        const size_t value = rows[i].find_first_not_of(' ', colon + 1);
        return value == std::string::npos ? "" : rows[i].substr(value);
    }
    return "";
}

size_t RowOf(const std::vector<std::string>& rows, const std::string& title) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].find(title) != std::string::npos) return i;
    return rows.size();
}

class Sa1Conformance : public ::testing::Test {
public:
    void SetUp() override {
        if (qrxtest::SharedPath("testroms/absindx").empty())
            GTEST_SKIP() << "the independent test programs are not beside the project";
        if (QrxSA1OpcodeTable(0x0134) == nullptr) GTEST_SKIP() << "this build has no SA-1 processor core";
    }
};

// After its verdict the program goes on taking the SA-1's interrupts, whose
// handler reads the SA-1's message through the $00:FFEE override. This console
// leaves the override out: the handler takes the ROM byte there, jumps through
// a table with it, runs off through the ROM and in time overwrites the screen.
// So the screen is read once the first verdict stands on it.
std::vector<std::string> FirstVerdictScreen() {
    for (int frames : {5, 10, 20, 40, 80, 160, 320, 600}) {
        Bytes w, v;
        if (!RunShared("SA1RamProtectionTest.sfc", frames, w, &v)) return {};
        std::vector<std::string> rows = ScreenRows(v);
        const std::string result = Field(rows, 0, "RESULT");
        if (result == "PASSED" || result == "FAILED") return rows;
    }
    return {};
}

TEST_F(Sa1Conformance, RamProtectionFailsOnlyWhereWriteProtectionIsLeftOut) {
    const std::vector<std::string> rows = FirstVerdictScreen();
    ASSERT_FALSE(rows.empty()) << "no verdict within 600 frames";
    std::string screen;
    for (const std::string& r : rows) screen += r + "\n";
    SCOPED_TRACE(screen);
    const std::string result = Field(rows, 0, "RESULT");
    if (result == "PASSED") return;
    // The failing check shows which writes each processor could make where it
    // expected others: only the protection lines may differ.
    std::vector<std::string> mismatches;
    for (const char* section : {"I-RAM PROTECTION", "BW-RAM PROTECTION"}) {
        const size_t at = RowOf(rows, section);
        ASSERT_LT(at, rows.size()) << section << " missing";
        for (const char* side : {"SNES", "SA-1"}) {
            const std::string expected = Field(rows, at, std::string(side) + " EXPECTED");
            const std::string actual = Field(rows, at, std::string(side) + " ACTUAL");
            if (expected != actual) mismatches.push_back(std::string(section) + ", " + side);
        }
    }
    EXPECT_FALSE(mismatches.empty()) << "test " << Field(rows, 0, "TEST ID") << " failed outside the write protection";
    std::string list;
    for (const std::string& m : mismatches) list += m + "; ";
    RecordProperty("failing_check", "test " + Field(rows, 0, "TEST ID") + ": " + list);
}

TEST_F(Sa1Conformance, VersionCodeProgramRunsToItsEnd) {
    Bytes w;
    ASSERT_TRUE(RunShared("SA1VersionCodeTest.sfc", 600, w));
    // The program is unfinished: its last check always fails, on any machine.
    EXPECT_EQ(w[0], 0xFF);
    // The version it read from $230E: a plain register byte here, cleared at reset.
    EXPECT_EQ(w[1], 0x00);
}

}  // namespace
