// Tests of the SPC700 disassembler, the binary byte text and the sound DSP
// status printout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "apu.h"
#include "apudebug.h"
#include "host.h"
#include "soundux.h"

namespace {

class SoundDebug : public ::testing::Test {
protected:
    void SetUp() override {
        QrxHostSetEcho(false);
        if (!IAPU.SoundRam) {
            ASSERT_TRUE(QrxInitAPU());
        }
        QrxResetAPU();
    }
    void TearDown() override { QrxHostSetEcho(true); }

    static void Place(uint16_t at, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) IAPU.SoundRam[(at + i) & 0xFFFF] = bytes[i];
    }
};

TEST_F(SoundDebug, Lines) {
    struct Case {
        uint16_t at;
        std::vector<uint8_t> bytes;
        const char* begins;
        int length;
    };
    const Case cases[] = {
        {0x0400, {0xE8, 0x12}, "0400 E8 12     MOV A,#$12", 2},
        {0x0400, {0xFA, 0x10, 0x20}, "0400 FA 10 20  MOV $20,$10", 3},  // the destination is the second byte
        {0x0200, {0xD0, 0xFE}, "0200 D0 FE     BNE $0200", 2},
        {0x0200, {0x03, 0x44, 0xFD}, "0200 03 44 FD  BBS0 $44,$0200", 3},
        {0x0300, {0x0A, 0x34, 0xA2}, "0300 0A 34 A2  OR1 C,$0234,5", 3},  // 13-bit address, bit 5
        {0x0300, {0x00}, "0300 00        NOP", 1},
        {0x0300, {0x8F, 0x55, 0xF2}, "0300 8F 55 F2  MOV $F2,#$55", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.begins);
        Place(c.at, c.bytes);
        std::string line;
        EXPECT_EQ(QrxAPUOPrint(line, c.at), c.length);
        EXPECT_EQ(line.rfind(c.begins, 0), 0u) << line;
        EXPECT_EQ(line.find(" A:"), 35u) << line;
    }
}

// An instruction at the end of sound RAM takes its operands from $0000 on.
TEST_F(SoundDebug, OperandsWrapToTheStartOfSoundRam) {
    Place(0xFFFF, {0xE5});  // MOV A,!abs
    Place(0x0000, {0x34, 0x12});
    std::string line;
    EXPECT_EQ(QrxAPUOPrint(line, 0xFFFF), 3);
    EXPECT_EQ(line.rfind("FFFF E5 34 12  MOV A,$1234", 0), 0u) << line;
}

TEST(SoundDebugText, AsBinary) {
    EXPECT_STREQ(as_binary(0xA5), "10100101");
    EXPECT_STREQ(as_binary(0x00), "00000000");
    EXPECT_STREQ(as_binary(0x80), "10000000");
}

// A voice that is off, one the user muted, and a noise voice.
TEST_F(SoundDebug, StatusShowsEachVoicesState) {
    std::memset(&SoundData, 0, sizeof SoundData);
    SoundData.Voices[1].State = SOUND_SUSTAIN;
    SoundData.Voices[2].State = SOUND_ATTACK;
    SoundData.Voices[2].EnvLevel = 64;
    SoundData.Voices[2].VolumeLeft = 10;
    SoundData.Voices[2].VolumeRight = -10;
    APU.DspRegisters[0x3D] = 0x04;  // voice 2 plays noise
    APU.DspRegisters[0x6C] = 0x1F;
    const int32_t mask = so.VoiceMask;
    so.VoiceMask = 0xFF & ~0x02;  // voice 1 switched off by the user
    testing::internal::CaptureStdout();
    QrxPrintAPUState();
    const std::string out = testing::internal::GetCapturedStdout();
    so.VoiceMask = mask;
    EXPECT_NE(out.find("\n0: off\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n1: muted by user using channel on/off toggle\n"), std::string::npos) << out;
    const std::string noise = "\n2: noise, freq: " + std::to_string(NoiseFreq[0x1F]) +
                              ", left: 10, right: -10, attack envx: 64, target: 0, 0\n";
    EXPECT_NE(out.find(noise), std::string::npos) << out;
    EXPECT_NE(out.find("Noise: 00000100, "), std::string::npos) << out;
}

}  // namespace
