// Tests of the sound CPU: the SPC700 interpreter driven one instruction at a
// time on a freshly reset sound unit, its registers $F0-$FF, the timers, the
// idle-loop stop, the DSP register file behind $F2/$F3, and the boot
// program's upload handshake driven by a main-CPU program of our own.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "apu.h"
#include "dspport.h"
#include "host.h"
#include "ppu.h"
#include "quorix.h"
#include "soundux.h"
#include "spc700.h"
#include "testutil.h"

namespace {

class SoundCpu : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(QrxInitAPU()); }

    void SetUp() override {
        // The settings as the headless host starts them.
        QrxHostDefaultSettings();
        Settings.SoundCpuChoice = 1;
        Settings.IdleSkipActive = 1;
        IAPU.CyclesPerSpcCycle = 21;
        QrxResetAPU();
        IAPU.MainCpuParked = 0;
    }

    // Places bytes in sound RAM (wrapping at 16 bits) and points the
    // program counter at the first.
    static void Load(uint16_t at, std::initializer_list<uint8_t> bytes) {
        uint16_t a = at;
        for (uint8_t b : bytes) IAPU.SoundRam[a++] = b;
        QrxAPURefreshGuard();
        QrxAPUJump(at);
    }
    static void Step(int n = 1) {
        for (int i = 0; i < n; i++) QrxAPUStep();
    }
    static uint16_t PC() { return QrxAPUPC(); }
    static uint8_t P() { return QrxAPUPackStatus(); }
    static void Unmap() { QrxSetAPUControl(0x00); }
};

TEST_F(SoundCpu, ResetStartsTheBootProgramWithFullStackAndUnwrittenPorts) {
    EXPECT_EQ(PC(), 0xFFC0);
    EXPECT_EQ(APURegisters.S, 0xFF);
    EXPECT_EQ(IAPU.SoundRam[0xF1], 0x80);
    EXPECT_EQ(QrxAPUGetByte(0x00F4), 0xFF);
    QrxAPUWritePort(PPU_APUIO0, 0x12);
    EXPECT_EQ(QrxAPUGetByte(0x00F4), 0x12);
    // The mirrors up to $217F reach the same four ports.
    QrxAPUWritePort(PPU_APUIO_LAST_MIRROR, 0x34);
    EXPECT_EQ(QrxAPUGetByte(0x00F7), 0x34);
    for (int n = 0; n < 3; n++) EXPECT_EQ(APU.TimerPeriod[n], 0) << n;
}

TEST_F(SoundCpu, ProgramCounterWrapsFromFFFFToZero) {
    Unmap();
    // MOV A,#i at $FFFF takes its operand from $0000.
    IAPU.SoundRam[0x0000] = 0x5A;
    Load(0xFFFF, {0xE8});
    QrxAPURefreshGuard();
    Step();
    EXPECT_EQ(APURegisters.YA.B.A, 0x5A);
    EXPECT_EQ(PC(), 0x0001);
    Load(0xFFFF, {0x00});  // NOP
    Step();
    EXPECT_EQ(PC(), 0x0000);
}

TEST_F(SoundCpu, StackBytesStayInPageOneWithEightBitWrap) {
    Unmap();
    APURegisters.S = 0x00;
    Load(0x0300, {0x3F, 0x00, 0x12});  // CALL $1200
    IAPU.SoundRam[0x1200] = 0x6F;      // RET
    Step();
    EXPECT_EQ(PC(), 0x1200);
    EXPECT_EQ(APURegisters.S, 0xFE);
    EXPECT_EQ(IAPU.SoundRam[0x0100], 0x03);  // high byte of $0303
    EXPECT_EQ(IAPU.SoundRam[0x01FF], 0x03);  // low byte
    EXPECT_EQ(IAPU.SoundRam[0x00FF], 0xFF);  // page 0 untouched
    Step();
    EXPECT_EQ(PC(), 0x0303);
    EXPECT_EQ(APURegisters.S, 0x00);
    APURegisters.YA.B.A = 0x77;
    Load(0x0300, {0x2D});  // PUSH A at S = 0
    Step();
    EXPECT_EQ(IAPU.SoundRam[0x0100], 0x77);
    EXPECT_EQ(APURegisters.S, 0xFF);
}

struct ArithmeticCase {
    const char* name;
    std::vector<uint8_t> program;  // run to its end
    uint8_t a, y;                  // expected results
    uint8_t flagMask, flags;       // expected P bits under the mask
};

class Arithmetic : public SoundCpu, public ::testing::WithParamInterface<ArithmeticCase> {};

// N V P B H I Z C
constexpr uint8_t kN = 0x80, kV = 0x40, kH = 0x08, kZ = 0x02, kC = 0x01;

TEST_P(Arithmetic, ResultAndFlags) {
    const ArithmeticCase& c = GetParam();
    Unmap();
    for (size_t i = 0; i < c.program.size(); i++) IAPU.SoundRam[0x0400 + i] = c.program[i];
    IAPU.SoundRam[0x0010] = 0x01;  // word operand $0001 at dp $10
    IAPU.SoundRam[0x0011] = 0x00;
    QrxAPUJump(0x0400);
    for (int guard = 0; PC() < 0x0400 + c.program.size() && guard < 32; guard++) Step();
    EXPECT_EQ(APURegisters.YA.B.A, c.a) << c.name;
    EXPECT_EQ(APURegisters.YA.B.Y, c.y) << c.name;
    EXPECT_EQ(P() & c.flagMask, c.flags) << c.name;
}

// CLRC=60 SETC=80 MOV A,#=E8 MOV Y,#=8D MOV X,#=CD ADC A,#=88 SBC A,#=A8
// DAA=DF DAS=BE DIV=9E ADDW YA,dp=7A SUBW YA,dp=9A MUL=CF
INSTANTIATE_TEST_SUITE_P(
    SoundCpu, Arithmetic,
    ::testing::Values(
        ArithmeticCase{
            "ADC sets H on a carry out of bit 3", {0x60, 0x8D, 0, 0xE8, 0x0F, 0x88, 0x01}, 0x10, 0, kH | kC, kH},
        ArithmeticCase{"ADC clears H without one", {0x60, 0x8D, 0, 0xE8, 0x10, 0x88, 0x10}, 0x20, 0, kH | kC, 0},
        ArithmeticCase{
            "SBC clears H on a borrow from bit 4", {0x80, 0x8D, 0, 0xE8, 0x10, 0xA8, 0x01}, 0x0F, 0, kH | kC, kC},
        ArithmeticCase{"SBC sets H without one", {0x80, 0x8D, 0, 0xE8, 0x1F, 0xA8, 0x01}, 0x1E, 0, kH | kC, kH | kC},
        ArithmeticCase{"DAA uses H: 19 + 28 = 47", {0x60, 0x8D, 0, 0xE8, 0x19, 0x88, 0x28, 0xDF}, 0x47, 0, kC, 0},
        ArithmeticCase{
            "DAA uses C: 99 + 01 = 00 carry", {0x60, 0x8D, 0, 0xE8, 0x99, 0x88, 0x01, 0xDF}, 0x00, 0, kC | kZ, kC | kZ},
        ArithmeticCase{"DAS uses H: 41 - 19 = 22", {0x80, 0x8D, 0, 0xE8, 0x41, 0xA8, 0x19, 0xBE}, 0x22, 0, kC, kC},
        ArithmeticCase{
            "DAS uses C: 10 - 20 = 90 borrow", {0x80, 0x8D, 0, 0xE8, 0x10, 0xA8, 0x20, 0xBE}, 0x90, 0, kC | kN, kN},
        // DIV: H = (Y & 15) >= (X & 15), V = Y >= X before dividing.
        ArithmeticCase{
            "DIV fitting quotient", {0x8D, 0x01, 0xE8, 0x00, 0xCD, 0x02, 0x9E}, 0x80, 0x00, kV | kH | kN | kZ, kN},
        ArithmeticCase{"DIV quotient over 8 bits, Y < 2X",
                       {0x8D, 0x12, 0xE8, 0x34, 0xCD, 0x10, 0x9E},
                       0x23,
                       0x04,
                       kV | kH,
                       kV | kH},
        ArithmeticCase{
            "DIV by zero", {0x8D, 0x12, 0xE8, 0x34, 0xCD, 0x00, 0x9E}, 0xED, 0x34, kV | kH | kN, kV | kH | kN},
        ArithmeticCase{"DIV Y >= 2X", {0x8D, 0xFF, 0xE8, 0xFF, 0xCD, 0x01, 0x9E}, 0x01, 0xFE, kV | kH, kV | kH},
        ArithmeticCase{
            "ADDW sets H on a carry out of bit 11", {0x8D, 0x0F, 0xE8, 0xFF, 0x7A, 0x10}, 0x00, 0x10, kH | kC, kH},
        ArithmeticCase{
            "SUBW clears H on a borrow into bit 12", {0x8D, 0x10, 0xE8, 0x00, 0x9A, 0x10}, 0xFF, 0x0F, kH | kC, kC},
        ArithmeticCase{"SUBW sets H without one", {0x8D, 0x1F, 0xE8, 0xFF, 0x9A, 0x10}, 0xFE, 0x1F, kH | kC, kH | kC},
        ArithmeticCase{"MUL sets N and Z from Y", {0x8D, 0x02, 0xE8, 0x05, 0xCF}, 0x0A, 0x00, kN | kZ, kZ}),
    [](const auto& info) {
        std::string name;
        for (const char* c = info.param.name; *c; c++)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name + "_" + std::to_string(info.index);
    });

TEST_F(SoundCpu, StatusByteWithNegativeAndZeroSurvivesPopAndPush) {
    Unmap();
    APURegisters.S = 0xEF;
    IAPU.SoundRam[0x01F0] = 0xFF;
    Load(0x0300, {0x8E, 0x0D});  // POP PSW, PUSH PSW
    Step(2);
    EXPECT_EQ(IAPU.SoundRam[0x01F0], 0xFF);
    EXPECT_EQ(IAPU.DirectPageBase, IAPU.SoundRam + 0x100);
}

TEST_F(SoundCpu, BreakAndTableCallTakeTheirVectorsFromTheRamUnderTheBootProgram) {
    // Written while the boot program is mapped: the read-back keeps the
    // program, the vectors change, and unmapping shows the written bytes.
    QrxAPUSetByte(0x34, 0xFFDE);
    QrxAPUSetByte(0x12, 0xFFDF);
    EXPECT_EQ(QrxAPUGetByte(0xFFDE), APUROM[0x1E]);
    Load(0x0300, {0x01});  // TCALL 0
    Step();
    EXPECT_EQ(PC(), 0x1234);
    Load(0x0300, {0x0F});  // BRK
    Step();
    EXPECT_EQ(PC(), 0x1234);
    EXPECT_TRUE(APURegisters.P & 0x10);
    Unmap();
    EXPECT_EQ(QrxAPUGetByte(0xFFDE), 0x34);
    EXPECT_EQ(QrxAPUGetByte(0xFFDF), 0x12);
}

TEST_F(SoundCpu, RegistersExistOnlyInPageZero) {
    Unmap();
    QrxAPUWritePort(PPU_APUIO0, 0x11);
    IAPU.SoundRam[0x01F4] = 0x22;
    Load(0x0300, {0x40, 0xE4, 0xF4, 0xE5, 0xF4, 0x00});  // SETP; MOV A,$F4; MOV A,$00F4
    Step(2);
    EXPECT_EQ(APURegisters.YA.B.A, 0x22);
    Step();
    EXPECT_EQ(APURegisters.YA.B.A, 0x11);
}

TEST_F(SoundCpu, OutputPortWriteIsInvisibleToTheSoundCpuAndSeenByTheMainCpu) {
    Unmap();
    QrxAPUWritePort(PPU_APUIO0, 0x11);
    Load(0x0300, {0xE8, 0x77, 0xC4, 0xF4, 0xE4, 0xF4});  // MOV A,#$77; MOV $F4,A; MOV A,$F4
    Step(3);
    EXPECT_EQ(APURegisters.YA.B.A, 0x11);
    EXPECT_EQ(QrxAPUReadPort(PPU_APUIO0), 0x77);
}

TEST_F(SoundCpu, TimerCounterClearsWhenReadAndIgnoresWrites) {
    Unmap();
    IAPU.SoundRam[0xFD] = 5;
    Load(0x0300, {0xE4, 0xFD, 0xE4, 0xFD, 0xC4, 0xFD});  // MOV A,$FD twice; MOV $FD,A
    Step();
    EXPECT_EQ(APURegisters.YA.B.A, 5);
    Step();
    EXPECT_EQ(APURegisters.YA.B.A, 0);
    APURegisters.YA.B.A = 9;
    Step();
    EXPECT_EQ(IAPU.SoundRam[0xFD], 0);
}

TEST_F(SoundCpu, SkippedBitReadHasNoSideEffect) {
    Unmap();
    IAPU.SoundRam[0xFD] = 3;
    Load(0x0300, {0x80, 0x0A, 0xFD, 0x00});  // SETC; OR1 C,$00FD.0
    Step(2);
    EXPECT_EQ(IAPU.SoundRam[0xFD], 3);
    Load(0x0300, {0x60, 0x0A, 0xFD, 0x00});  // CLRC; OR1 C,$00FD.0 reads and clears
    Step(2);
    EXPECT_EQ(IAPU.CarryFlag, 1);
    EXPECT_EQ(IAPU.SoundRam[0xFD], 0);
}

// ---------------------------------------------------------------------------
// Timers and the control register
// ---------------------------------------------------------------------------

void RunLines(int lines, int& line) {
    for (int i = 0; i < lines; i++) {
        ++line;
        QrxAPUAdvanceTimers((line & 1) != 0);
    }
}

TEST_F(SoundCpu, TimerPeriodZeroMeans256) {
    IAPU.SoundRam[0xFA] = 0;
    QrxSetAPUControl(0x01);
    EXPECT_EQ(APU.TimerPeriod[0], 256);
    int line = 0;
    // One count every second line: the 256th count comes within 512 lines.
    RunLines(510, line);
    EXPECT_EQ(IAPU.SoundRam[0xFD], 0);
    RunLines(2, line);
    EXPECT_EQ(IAPU.SoundRam[0xFD], 1);
}

TEST_F(SoundCpu, FastTimerAddsFourEachLineModulo16) {
    IAPU.SoundRam[0xFC] = 1;
    QrxSetAPUControl(0x04);
    int line = 0;
    RunLines(1, line);
    EXPECT_EQ(IAPU.SoundRam[0xFF], 4);
    RunLines(3, line);
    EXPECT_EQ(IAPU.SoundRam[0xFF], 0);
    RunLines(1, line);
    EXPECT_EQ(IAPU.SoundRam[0xFF], 4);
}

TEST_F(SoundCpu, RunningTimersKeepTheirCountAndStoppedOnesRestart) {
    IAPU.SoundRam[0xFA] = 10;
    QrxSetAPUControl(0x07);
    int line = 0;
    RunLines(8, line);  // four odd lines
    EXPECT_EQ(APU.TimerCount[0], 4);
    QrxSetAPUControl(0x07);
    EXPECT_EQ(APU.TimerCount[0], 4);
    QrxSetAPUControl(0x00);
    QrxSetAPUControl(0x01);
    EXPECT_EQ(APU.TimerCount[0], 0);
}

TEST_F(SoundCpu, ControlClearsInputPortsAndUnmapsTheBootProgram) {
    for (uint32_t p = 0; p < 4; p++) QrxAPUWritePort(PPU_APUIO0 + p, 0x40 + p);
    QrxAPUSetByte(0x99, 0xFFC0);
    QrxSetAPUControl(0x30);
    for (uint16_t a = 0xF4; a <= 0xF7; a++) EXPECT_EQ(IAPU.SoundRam[a], 0) << a;
    EXPECT_EQ(QrxAPUGetByte(0x00F1), 0x30);
    EXPECT_EQ(QrxAPUGetByte(0xFFC0), 0x99);
    QrxSetAPUControl(0x80);
    EXPECT_EQ(QrxAPUGetByte(0xFFC0), APUROM[0]);
}

TEST_F(SoundCpu, RestoredTimerPeriodsAreBounded) {
    APU.TimerPeriod[0] = 0;
    APU.TimerPeriod[1] = 4000;
    APU.TimerRunning[0] = APU.TimerRunning[1] = 1;
    APU.TimerCount[1] = 60000;
    APURegisters.PC = 0x0300;
    APURegisters.P = 0x20;
    QrxFixAPUAfterSnapshotLoad();
    EXPECT_EQ(APU.TimerPeriod[0], 256);
    EXPECT_EQ(APU.TimerPeriod[1], 256);
    EXPECT_LE(APU.TimerCount[1], 256);
    EXPECT_EQ(PC(), 0x0300);
    EXPECT_EQ(IAPU.DirectPageBase, IAPU.SoundRam + 0x100);
    // A line's advance ends however the periods were restored.
    int line = 0;
    RunLines(600, line);
    EXPECT_LT(IAPU.SoundRam[0xFD], 16);
}

// ---------------------------------------------------------------------------
// Idle-loop stop
// ---------------------------------------------------------------------------

// MOV A,$F4; CMP A,#$55; BNE loop
const std::initializer_list<uint8_t> kPollLoop = {0xE4, 0xF4, 0x68, 0x55, 0xD0, 0xFA};

TEST_F(SoundCpu, PollingLoopStopsBeforeItsThirdPassAndAPortWriteRestartsIt) {
    Unmap();
    Load(0x0300, kPollLoop);
    IAPU.IdleCounter = 2;  // some activity before the loop
    int steps = 0;
    while (IAPU.Running && steps < 9) {
        Step();
        steps++;
    }
    EXPECT_FALSE(IAPU.Running);
    EXPECT_LE(steps, 9);
    EXPECT_EQ(PC(), 0x0300);
    QrxAPUWritePort(PPU_APUIO0, 0x55);
    EXPECT_TRUE(IAPU.Running);
    Step(3);
    EXPECT_EQ(PC(), 0x0306);
}

TEST_F(SoundCpu, PollingLoopKeepsRunningWithoutTheSkip) {
    Settings.IdleSkipActive = 0;
    Unmap();
    Load(0x0300, kPollLoop);
    Step(300);
    EXPECT_TRUE(IAPU.Running);
}

TEST_F(SoundCpu, IdleLoopWhileTheMainCpuIsParkedJumpsToItsEvent) {
    Unmap();
    Load(0x0300, kPollLoop);
    APU.CycleCounter = 0;
    int32_t clock = 100;
    QrxAPURunUntilEvent(clock, 5000);
    EXPECT_EQ(clock, 5000);
    EXPECT_GE(APU.CycleCounter, 5000);
    EXPECT_TRUE(IAPU.Running);
}

// ---------------------------------------------------------------------------
// DSP register interface
// ---------------------------------------------------------------------------

using qrxtest::Dsp;
using qrxtest::DspRead;

TEST_F(SoundCpu, KeyOnAccumulatesAndZeroChangesNothing) {
    Dsp(0x5D, 0x02);  // sample directory at $0200, all entries point at $FFFF bytes
    Dsp(0x07, 0x40);
    Dsp(0x17, 0x40);
    Dsp(0x4C, 0x01);
    Dsp(0x4C, 0x03);
    EXPECT_EQ(DspRead(0x4C), 0x03);
    EXPECT_NE(SoundData.Voices[1].State, SOUND_SILENT);
    Dsp(0x4C, 0x00);
    EXPECT_EQ(DspRead(0x4C), 0x03);
    // Key off of a voice that is not keyed only stores.
    Dsp(0x5C, 0x04);
    EXPECT_EQ(DspRead(0x5C), 0x04);
    EXPECT_EQ(DspRead(0x4C), 0x03);
    Dsp(0x7C, 0xFF);
    EXPECT_EQ(DspRead(0x7C), 0x00);
}

TEST_F(SoundCpu, SoftResetSilencesEveryVoice) {
    Dsp(0x07, 0x40);
    Dsp(0x4C, 0x01);
    Dsp(0x6C, 0xE0);
    EXPECT_EQ(DspRead(0x6C), 0x60);
    EXPECT_EQ(DspRead(0x4C), 0x00);
    EXPECT_EQ(SoundData.Voices[0].State, SOUND_SILENT);
}

TEST_F(SoundCpu, HighRegisterNumbersIgnoreWritesAndMirrorReads) {
    Dsp(0x0C, 0x50);
    Dsp(0x8C, 0x11);
    EXPECT_EQ(DspRead(0x0C), 0x50);
    EXPECT_EQ(DspRead(0x8C), 0x50);
}

TEST_F(SoundCpu, OutxReadsTheHighByteOfTheSample) {
    Channel& ch = SoundData.Voices[2];
    ch.State = SOUND_ATTACK;
    ch.Sample = 0x1234;
    EXPECT_EQ(DspRead(0x29), 0x12);
    ch.Sample = -2;
    EXPECT_EQ(DspRead(0x29), 0xFF);
    ch.State = SOUND_SILENT;
    EXPECT_EQ(DspRead(0x29), 0x00);
}

TEST_F(SoundCpu, SameGainTwiceDecodesOnce) {
    Dsp(0x07, 0x40);
    Dsp(0x4C, 0x01);
    Channel& ch = SoundData.Voices[0];
    ASSERT_EQ(ch.EnvLevel, 0x40);
    ch.EnvLevel = 5;  // a decode would set the level again
    Dsp(0x07, 0x40);
    EXPECT_EQ(ch.EnvLevel, 5);
    Dsp(0x07, 0x41);
    EXPECT_EQ(ch.EnvLevel, 0x41);
}

// ---------------------------------------------------------------------------
// The boot program's upload, from a main-CPU program
// ---------------------------------------------------------------------------

TEST(SoundUpload, MainCpuProgramUploadsAndRunsASoundProgram) {
    const std::string dir = qrxtest::ScratchDir("apu_ipl");
    const std::string wram = dir + "/wram.bin", aram = dir + "/aram.bin";
    std::string err;
    ASSERT_EQ(qrxtest::RunQrx({"--frames", "30", "--dump-wram", wram, "--dump-aram", aram, qrxtest::RomPath("apu_ipl")},
                              &err),
              0)
        << err;
    std::vector<uint8_t> w, a;
    ASSERT_TRUE(qrxtest::ReadFile(wram, w));
    ASSERT_TRUE(qrxtest::ReadFile(aram, a));
    ASSERT_EQ(a.size(), 0x10000u);
    // The twelve bytes the program sent, at $0200.
    const uint8_t program[] = {0xE8, 0x5A, 0xC4, 0xF4, 0xE4, 0xF5, 0x48, 0xFF, 0xC4, 0xF5, 0x2F, 0xF8};
    EXPECT_EQ(std::memcmp(a.data() + 0x200, program, sizeof program), 0);
    // Work RAM $0000: 1 once the uploaded program answered on both ports.
    EXPECT_EQ(w[0], 1);
}

}  // namespace
