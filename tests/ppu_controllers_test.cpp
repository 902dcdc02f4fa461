// Tests of the controllers: the controller set a reset picks and the cycle
// through the sets, and the once-a-frame update that turns the host's button
// scripts and pointer into report words, the automatic joypad read into
// $4218-$421F, the mouse and the Super Scope.
#include <gtest/gtest.h>

#include <string>

#include "cpu.h"
#include "host.h"
#include "memmap.h"
#include "picture_unit.h"
#include "ppu.h"

namespace {

using namespace qrxppu;

class Controllers : public PictureUnit {};

TEST_F(Controllers, ControllerSetFollowsTheSetting) {
    struct Case {
        int32_t start;
        uint8_t mouse, scope, tap;
        uint32_t kind;
    };
    const Case cases[] = {
        {0, 0, 0, 1, CONTROLLER_MULTITAP}, {0, 0, 0, 0, CONTROLLER_JOYPADS}, {2, 0, 1, 0, CONTROLLER_SCOPE},
        {4, 0, 1, 0, CONTROLLER_SCOPE},    {4, 0, 0, 0, CONTROLLER_JOYPADS}, {1, 0, 0, 0, CONTROLLER_JOYPADS},
    };
    for (const Case& c : cases) {
        Settings.StartControllerKind = c.start;
        Settings.MouseUsable = c.mouse;
        Settings.SuperScopeUsable = c.scope;
        Settings.MultitapUsable = c.tap;
        QrxResetPPU();
        EXPECT_EQ(IPPU.ControllerKind, c.kind) << c.start;
    }
}

TEST_F(Controllers, NextControllerWithNothingUsableIsAlwaysJoypads) {
    for (uint32_t kind = 0; kind < 8; kind++) {
        IPPU.ControllerKind = kind;
        QrxNextController();
        EXPECT_EQ(IPPU.ControllerKind, CONTROLLER_JOYPADS);
    }
}

// ---------------------------------------------------------------------------
// Controllers fed by the host's button scripts
// ---------------------------------------------------------------------------

void SetPadScript(int pad, const std::string& script) {
    std::string error;
    ASSERT_TRUE(QrxParsePadScript(script, RunOptions.Pads[pad], error)) << error;
}

constexpr uint32_t kConnected = 0x80000000u;

TEST_F(Controllers, OppositeDirectionsAreFiltered) {
    const struct {
        const char* script;
        uint32_t word;
    } cases[] = {
        {"0:Left+Right", kConnected | 0x0200},
        {"0:Up+Down", kConnected | 0x0800},
        {"0:Left+Up+Down", kConnected | 0x0A00},
        {"0:Right+Down+A", kConnected | 0x0580},
    };
    for (const auto& c : cases) {
        SetPadScript(0, c.script);
        QrxUpdateJoypads();
        EXPECT_EQ(IPPU.PadWords[0], c.word) << c.script;
    }
}

// The automatic read stores the low 16 bits of the pads of each port, with
// the multitap select ($4201 bit 7) and the port swap deciding which pads.
TEST_F(Controllers, AutomaticReadFillsTheStatusRegisters) {
    SetPadScript(0, "0:A+B");      // $8080
    SetPadScript(1, "0:Start+X");  // $1040
    struct Case {
        uint8_t select;
        uint8_t swapped;
        uint16_t words[4];
    };
    const Case cases[] = {
        {0x80, 0, {0x8080, 0x1040, 0x8080, 0x0000}},  // pad 1 again, pad 3
        {0x00, 0, {0x8080, 0x1040, 0x0000, 0x0000}},  // pads 4 and 5
        {0x80, 1, {0x1040, 0x8080, 0x1040, 0x0000}},
    };
    for (const Case& c : cases) {
        Settings.PadsSwapped = c.swapped;
        WC(CPU_WRIO, c.select);
        WC(CPU_NMITIMEN, 0x01);
        QrxUpdateJoypads();
        for (int i = 0; i < 4; i++) {
            const uint16_t got = static_cast<uint16_t>(RC(CPU_JOY1L + 2 * i) | (RC(CPU_JOY1H + 2 * i) << 8));
            EXPECT_EQ(got, c.words[i]) << "register pair " << i << " case " << int(c.select) << "/" << int(c.swapped);
        }
        EXPECT_EQ(PPU.Pad1SerialBit, 16);
        EXPECT_EQ(PPU.Pad2SerialBit, c.select ? 16 : 0);
        EXPECT_EQ(PPU.Pad3SerialBit, c.select ? 0 : 16);
    }
}

TEST_F(Controllers, SerialReadsContinueBehindTheAutomaticRead) {
    SetPadScript(0, "0:B");
    WC(CPU_NMITIMEN, 0x01);
    QrxUpdateJoypads();
    EXPECT_EQ(RC(CPU_JOYSER0), 1);  // bit 31: the connected bit
    for (int i = 0; i < 15; i++) EXPECT_EQ(RC(CPU_JOYSER0), 0) << i;
    EXPECT_EQ(RC(CPU_JOYSER0), 1);  // bit 15: B, once round
}

TEST_F(Controllers, AutomaticReadNeedsTheEnableBit) {
    SetPadScript(0, "0:A");
    WC(CPU_NMITIMEN, 0x00);
    QrxUpdateJoypads();
    EXPECT_EQ(RC(CPU_JOY1L), 0);
    EXPECT_EQ(IPPU.PadWords[0], kConnected | 0x80);
    SetPadScript(0, "0:A,2:-");  // scripts follow the frame the host is at
    QrxHostSetFrame(2);
    QrxUpdateJoypads();
    EXPECT_EQ(IPPU.PadWords[0], kConnected);
}

// Ends the scan line the console is on, as the instruction loop does when the
// line's last cycle is reached.
void EndLine() {
    CPU.LineClock = Settings.LineCycles;
    CPU.NextEventKind = EV_LINE_END;
    QrxDoHBlankProcessing();
}

void RunToLine(int32_t line) {
    for (int guard = 0; CPU.ScanLine != line && guard < 1000; guard++) EndLine();
    ASSERT_EQ(CPU.ScanLine, line);
}

uint16_t AutoReadWord() { return static_cast<uint16_t>(RC(CPU_JOY1L) | (RC(CPU_JOY1H) << 8)); }

// The automatic read runs once a frame, at the first line at or past three
// lines after the visible ones, whatever a $2133 write does to the visible
// lines meanwhile. Pad 1 holds A in host frame 0 and B from frame 1; the host
// moves to frame 1 at the change, so the word read tells whether the read came
// before the change (A), after it (B), or not at all (0), and a second read
// after the change would overwrite A with B.
TEST_F(Controllers, AutomaticReadOnceAFrameWhateverTheVisibleLinesDo) {
    Settings.TvIsPal = 0;
    Settings.LockstepSound = 0;
    IAPU.Running = 0;
    IPPU.DrawThisFrame = 0;
    SetPadScript(0, "0:A,1:B,2:Y");
    WC(CPU_NMITIMEN, 0x01);
    constexpr uint16_t kA = 0x0080, kB = 0x8000, kY = 0x4000;
    const struct {
        const char* what;
        uint8_t before;
        int32_t changeAt;
        uint8_t after;
        uint16_t word;
    } cases[] = {
        {"224 to 239 lines after the read at 227", 0x00, 230, 0x04, kA},
        {"239 to 224 lines between 227 and 242", 0x04, 230, 0x00, kB},
        {"239 to 224 lines at the last line before 242", 0x04, 241, 0x00, kB},
        {"224 to 239 lines before 227", 0x00, 200, 0x04, kB},
        {"no change, 239 lines", 0x04, 200, 0x04, kB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QrxHostSetFrame(0);
        W(PPU_SETINI, c.before);
        CPU.ScanLine = 100;
        IPPU.PadsReadThisFrame = 0;
        Reg(CPU_JOY1L) = Reg(CPU_JOY1H) = 0;
        RunToLine(c.changeAt);
        W(PPU_SETINI, c.after);
        QrxHostSetFrame(1);
        RunToLine(261);
        EXPECT_EQ(AutoReadWord(), c.word);
        // The next frame reads again.
        QrxHostSetFrame(2);
        RunToLine(250);
        EXPECT_EQ(AutoReadWord(), kY);
    }
}

// The host's pointer sits at (0, 0); the reported position starts at
// (128, 112), so the movement arrives at most 63 a frame, negative.
TEST_F(Controllers, MouseMovementIsReportedInSteps) {
    Settings.MouseUsable = 1;
    Settings.StartControllerKind = CONTROLLER_MOUSE_1;
    QrxResetPPU();  // the reset reports the first step
    ASSERT_EQ(IPPU.ControllerKind, CONTROLLER_MOUSE_1);
    const uint32_t expected[] = {
        0xBFBF0001u,  // left 63, up 63
        0xB1BF0001u,  // left 63, up 49
        0x00820001u,  // left 2, caught up vertically
        0x00000001u,  // still
    };
    EXPECT_EQ(IPPU.PadWords[0], expected[0]);
    for (size_t i = 1; i < 4; i++) {
        QrxUpdateJoypads();
        EXPECT_EQ(IPPU.PadWords[0], expected[i]) << i;
        EXPECT_EQ(IPPU.MouseWords[0], expected[i]);
    }
    // The speed set by strobed reads shows in bits 4-5 of the next report.
    WC(CPU_JOYSER0, 1);
    RC(CPU_JOYSER0);
    WC(CPU_JOYSER0, 0);
    QrxUpdateJoypads();
    EXPECT_EQ(IPPU.PadWords[0], 0x00000011u);
}

// A pointer that jumped 200 to the right (the host's pointer stays at 0, the
// reported position starts 200 to its left) arrives as 63, 63, 63 and 11.
TEST_F(Controllers, FastMouseMovementToTheRightArrivesOverFourFrames) {
    Settings.MouseUsable = 1;
    Settings.StartControllerKind = CONTROLLER_MOUSE_2;
    QrxResetPPU();
    ASSERT_EQ(IPPU.ControllerKind, CONTROLLER_MOUSE_2);
    IPPU.MouseLastX[0] = -200;
    IPPU.MouseLastY[0] = 0;
    for (uint32_t step : {63u, 63u, 63u, 11u, 0u}) {
        QrxUpdateJoypads();
        EXPECT_EQ((IPPU.PadWords[1] >> 16) & 0xFF, step);  // bit 23 clear: to the right
        EXPECT_EQ(IPPU.PadWords[1] >> 24, 0u);
    }
    EXPECT_EQ(IPPU.MouseLastX[0], 0);
}

TEST_F(Controllers, SuperScopeLatchesTheCountersWhereItPoints) {
    Settings.SuperScopeUsable = 1;
    Settings.StartControllerKind = CONTROLLER_SCOPE;
    QrxResetPPU();
    ASSERT_EQ(IPPU.ControllerKind, CONTROLLER_SCOPE);
    EXPECT_EQ(R(PPU_STAT78) & 0x40, 0);
    QrxUpdateJoypads();
    EXPECT_EQ(IPPU.PadWords[1], 0xFFu);
    EXPECT_EQ(PPU.LatchedH, 0);
    EXPECT_EQ(PPU.LatchedV, 1);
    EXPECT_EQ(PPU.BeamLatched, 1);
    EXPECT_EQ(R(PPU_STAT78), 0x40);
    EXPECT_EQ(R(PPU_OPVCT), 1);
}

}  // namespace
