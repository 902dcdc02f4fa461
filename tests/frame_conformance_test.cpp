// Conformance of the whole frame machine with an independent 65c816 test
// program (../shared/testroms/gilyon/cputest.sfc). The console runs in this
// process through the qrx-run host, frame by frame, exactly as qrx-run starts
// it. The program writes its verdict as text into the BG1 tile map in video
// memory (the low byte of each word is a character): "Success" or "Failed"
// from word $0032 on, the current test number as four hex digits in words
// $006E-$0071. On a failure it waits until joypad 1 button A is pressed and
// released, then goes on; the test presses A for it and collects every test
// number that failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apu.h"
#include "cpu.h"
#include "host.h"
#include "memmap.h"
#include "ppu.h"
#include "quorix.h"
#include "testutil.h"

namespace {

constexpr uint32_t kVerdictWord = 0x0032;
constexpr uint32_t kTestNumberWord = 0x006E;
constexpr uint16_t kButtonA = 0x0080;

// The characters of `length` words from `word` on; others show as '.'.
std::string ScreenText(uint32_t word, uint32_t length) {
    std::string text;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t c = Memory.VideoRam[(2 * (word + i)) & 0xFFFF];
        text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.');
    }
    return text;
}

// The console as qrx-run starts it, with the image loaded and reset.
bool StartConsole(const std::string& image) {
    QrxHostSetEcho(false);
    QrxHostDefaultSettings();
    QrxHostSettleSettings();
    if (!Memory.Init() || !QrxInitAPU() || !QrxHostInitDisplay()) return false;
    if (!Memory.LoadROM(image.c_str())) return false;
    RunOptions.Pads[0].clear();
    IPPU.DrawThisFrame = 0;
    return true;
}

// Tests of the program that fail under this console's stated rules, and why.
// The program checks the 6502-compatible wrapping of emulation mode, which this
// console leaves out on purpose: direct-page addresses in emulation mode wrap
// in bank 0 at 16 bits exactly as in native mode (no wrap within the page when
// D's low byte is 0), and the stack pointer is a full 16-bit value in
// emulation mode too (pushes, pulls and interrupt entries are not confined to
// page 1).
struct Explained {
    const char* reason;
    std::vector<std::string> tests;
};

const std::vector<Explained>& ExplainedFailures() {
    static const std::vector<Explained> table = {
        {"emulation-mode direct page without wrap in the page (addressing modes)",
         {"0024", "0025", "0027", "003F", "0071", "0072", "0074", "008C", "00B0", "00BC", "00E2", "015C",
          "015D", "015F", "0177", "0192", "0194", "01AC", "01DD", "01EB", "0213", "0214", "0216", "022E",
          "0256", "0264", "02C9", "02CA", "02CC", "02E4", "02F8", "0302", "0309", "030B", "0323", "0337",
          "0341", "035A", "0366", "0394", "0395", "0397", "03AF", "040D", "0419", "0433", "043F"}},
        {"emulation-mode stack not confined to page 1 (stack instructions, interrupt entry)",
         {"0101", "0103", "0272", "0274", "0277", "03C2", "03C4", "03C7", "03D4", "03D5", "03D6",
          "03D9", "03DC", "03E0", "03E3", "03E6", "03E9", "03EB", "03ED", "03EF", "03F1"}},
        {"WDM is one byte on this console: the byte after it is the next opcode, not an operand", {"03C0"}},
    };
    return table;
}

// Test 0444 returns by RTS in emulation mode with S = $01FF: the return
// address comes from $0200/$0201 instead of $0100/$0101, and the program runs
// off into work RAM and never shows a verdict.
constexpr const char* kLastReachableTest = "0444";

const char* ReasonFor(const std::string& test) {
    for (const Explained& e : ExplainedFailures())
        for (const std::string& t : e.tests)
            if (t == test) return e.reason;
    return nullptr;
}

struct Verdict {
    bool success = false;
    uint32_t frames = 0;
    std::string stalledAt;  // test number shown while the program stopped making progress
    std::vector<std::string> failedTests;
};

// Runs until the program shows "Success", stops making progress (the same
// test number for kStallFrames frames), or the frame budget runs out; presses
// and releases A after each failure it shows.
Verdict RunCpuTest(uint32_t frameBudget) {
    constexpr uint32_t kStallFrames = 600;
    Verdict v;
    std::string waitingOn;    // test number of the failure shown
    uint32_t releasedAt = 0;  // frame at which A was last released
    std::string lastNumber;
    uint32_t sameSince = 0;
    for (uint32_t frame = 0; frame < frameBudget; ++frame) {
        QrxHostSetFrame(frame);
        QrxMainLoop();
        v.frames = frame + 1;
        const std::string verdict = ScreenText(kVerdictWord, 7);
        if (verdict == "Success") {
            v.success = true;
            return v;
        }
        const std::string number = ScreenText(kTestNumberWord, 4);
        if (number != lastNumber) {
            lastNumber = number;
            sameSince = frame;
        } else if (frame - sameSince >= kStallFrames && waitingOn != number) {
            v.stalledAt = number;
            return v;
        }
        if (verdict.compare(0, 6, "Failed") != 0) {
            waitingOn.clear();
            continue;
        }
        // A new failure, or the same one still shown well after the release
        // (the program did not see the press): press A for two frames.
        const bool fresh = number != waitingOn;
        if (fresh || frame > releasedAt + 30) {
            if (fresh) {
                v.failedTests.push_back(number);
                if (std::getenv("QRX_CPUTEST_SCREENS"))
                    for (uint32_t row = 0; row < 16; ++row) std::printf("%s\n", ScreenText(row * 32, 32).c_str());
            }
            waitingOn = number;
            RunOptions.Pads[0].push_back({frame + 1, kButtonA});
            RunOptions.Pads[0].push_back({frame + 3, 0});
            releasedAt = frame + 3;
        }
    }
    return v;
}

TEST(CpuTestProgram, FailsOnlyWhereTheConsoleLeavesOutEmulationModeWrapping) {
    const std::string image = qrxtest::SharedPath("testroms/gilyon/cputest.sfc");
    if (image.empty()) GTEST_SKIP() << "the independent test programs are not beside the project";
    ASSERT_TRUE(StartConsole(image));
    const Verdict v = RunCpuTest(20000);
    std::string failed;
    for (const std::string& n : v.failedTests) failed += " " + n;
    std::printf("cputest: %s after %u frames; failed tests:%s\n",
                v.success ? "Success" : ("stopped at test " + v.stalledAt).c_str(), v.frames,
                failed.empty() ? " none" : failed.c_str());
    RecordProperty("failed_tests", failed);

    // Every failure is one of the explained ones...
    for (const std::string& n : v.failedTests) EXPECT_NE(ReasonFor(n), nullptr) << "test " << n << " failed";
    // ...and every explained one shows up (the table says how the console behaves).
    for (const Explained& e : ExplainedFailures())
        for (const std::string& t : e.tests)
            EXPECT_NE(std::find(v.failedTests.begin(), v.failedTests.end(), t), v.failedTests.end())
                << "test " << t << " passed: " << e.reason << " no longer holds";
    // The run ends with the verdict, or stops at the one test whose failure
    // leaves the program without a way back.
    EXPECT_TRUE(v.success || v.stalledAt == kLastReachableTest)
        << "stopped at test " << v.stalledAt << "; screen: " << ScreenText(0x20, 0x60);
}

}  // namespace
