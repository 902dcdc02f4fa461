// Tests of the imports of saved states written elsewhere: the older
// "#!hollix" format in its versions and the foreign "Pyrel" format. The
// fixtures come from tools/mkstate.py, whose marker values are documented
// there.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "apu.h"
#include "cpu.h"
#include "dma.h"
#include "host.h"
#include "memmap.h"
#include "port.h"
#include "ppu.h"
#include "quorix.h"
#include "snapshot.h"
#include "soundux.h"
#include "statecheck.h"
#include "testutil.h"

namespace {

// The demo program loaded in-process; fixtures written by the generator.
class ImportedState : public ::testing::Test {
protected:
    // Ten frames run before each test, so a load replaces the state of a running machine and not
    // that of a fresh one. Messages are cleared last, so what a test takes later comes from its
    // own loads.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(qrxtest::LoadProgramInProcess("demo"));
        for (int i = 0; i < 10; ++i) QrxMainLoop();
        dir_ = qrxtest::ScratchDir("snaporig");
        QrxHostClearMessages();
    }
    void TearDown() override { QrxHostSetEcho(true); }

    // Runs the generator and returns the path of the file it wrote. The first entry of args must
    // be the format name, because the path goes in right behind it: {"pyrel", "--sound"} becomes
    // python3, mkstate.py, pyrel, path, --sound. A failing generator is recorded as a test
    // failure, but the path is still returned.
    std::string Make(const std::string& name, std::vector<std::string> args) {
        const std::string path = dir_ + "/" + name;
        args.insert(args.begin(), {"python3", std::string(QRX_SOURCE_DIR) + "/tools/mkstate.py"});
        args.insert(args.begin() + 3, path);
        EXPECT_EQ(qrxtest::RunProgram(args), 0);
        return path;
    }
    // An older-format state of the loaded image.
    std::string Hollix(int version, std::vector<std::string> extra = {}) {
        // The name depends on the version alone, so a second call with the same version in one
        // test writes to the same path, whatever its extra options are.
        const std::string path = dir_ + "/v" + std::to_string(version) + ".sav";
        // The state carries the path of the loaded image, which lets a test expect a load without
        // the wrong-image warning.
        std::vector<std::string> command = {"python3",
                                            std::string(QRX_SOURCE_DIR) + "/tools/mkstate.py",
                                            "hollix",
                                            std::to_string(version),
                                            path,
                                            "--name",
                                            Memory.ImagePath};
        command.insert(command.end(), extra.begin(), extra.end());
        EXPECT_EQ(qrxtest::RunProgram(command), 0);
        return path;
    }

    std::string dir_;
};

TEST_F(ImportedState, OlderFormatVersions) {
    struct Case {
        int version;
        // Signed, since version 3 must give -16: its 16 bits hold 0xFFF0, which would read as
        // 65520 without the sign extension.
        int32_t lineClock;
        uint16_t spriteBase, spriteGap;
    };
    // Version 3 keeps the cycle counter in 16 bits at 0x04 (sign-extended);
    // version 2 kept the sprite name base in half units and no name select.
    const Case cases[] = {{2, 0x123, 0x2000, 0}, {3, -16, 0x1000, 0x0800}, {4, 0x123, 0x1000, 0x0800}};
    // The cases share one machine with no reset between them, so each load has to replace what the
    // previous case and its frames left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string path = Hollix(c.version);
        ASSERT_TRUE(QrxLoadSnapshot(path.c_str()));
        EXPECT_TRUE(QrxHostTakeMessages().empty());
        EXPECT_EQ(CPU.LineClock, c.lineClock);
        EXPECT_EQ(PPU.SpriteTileBase, c.spriteBase);
        EXPECT_EQ(PPU.SpriteTableGap, c.spriteGap);
        EXPECT_EQ(PPU.VideoMode, 3);
        EXPECT_EQ(PPU.Palette[5], 0x1234);
        // Nearly all the fields of this channel hold different values, so two fields read in the
        // wrong order show up. The 16-bit ones also show swapped bytes: 0x1234 would come out as
        // 0x3412.
        const SDMA& ch = DMA[2];
        EXPECT_EQ(ch.PortToMem, 1);
        EXPECT_EQ(ch.XferMode, 3);
        EXPECT_EQ(ch.MemBank, 0x7E);
        EXPECT_EQ(ch.MemOffset, 0x1234);
        EXPECT_EQ(ch.TableOffset, 0x5678);
        EXPECT_EQ(ch.PortReg, 0x18);
        EXPECT_EQ(ch.Length, 0x9ABC);
        EXPECT_EQ(ch.UsePointers, 1);
        EXPECT_EQ(ch.DataOffset, 0xDEF0);
        EXPECT_EQ(ch.DataBank, 0x12);
        EXPECT_EQ(ch.LinesLeft, 0x45);
        EXPECT_EQ(DMA[1].MemOffset, 0) << "channel 1 is empty in the file";
        const Channel& voice = SoundData.Voices[1];
        EXPECT_EQ(voice.VolumeLeft, 0x20);
        EXPECT_EQ(voice.VolumeRight, 0x30);
        EXPECT_EQ(voice.EnvLevel, 0x40);
        EXPECT_EQ(voice.SampleNumber, 0x0A);
        EXPECT_EQ(voice.BlockAddress, 0x2000u);
        EXPECT_EQ(Settings.SoundCpuActive, 1);
        EXPECT_EQ(Registers.PC, 0x8000);
        // Nothing is checked after these frames; they show that the machine can run on from the
        // imported state.
        for (int frame = 0; frame < 5; ++frame) QrxMainLoop();
    }
}

TEST_F(ImportedState, OlderFormatWithoutSoundOrWithALongSaveRamBlock) {
    // The fill differs from the file's 0xA5, which makes bytes the load wrote distinguishable from
    // bytes it left alone. The file offers 131072 bytes, twice the 0x10000 that are taken, so
    // offset 0x10000 is the first that must keep 0x11.
    std::memset(Memory.SaveRam, 0x11, kSaveRamSize);
    ASSERT_TRUE(QrxLoadSnapshot(Hollix(4, {"--no-apu", "--sra-bytes", "131072"}).c_str()));
    EXPECT_EQ(Settings.SoundCpuActive, 0);
    EXPECT_EQ(IAPU.Running, 0);
    EXPECT_EQ(Memory.SaveRam[0x0000], 0xA5);
    EXPECT_EQ(Memory.SaveRam[0xFFFF], 0xA5);
    EXPECT_EQ(Memory.SaveRam[0x10000], 0x11) << "only the first 64 KB come from the file";
}

// A version past the latest is no older state; it falls through to the
// current format's reader, which refuses it once, and nothing changes.
TEST_F(ImportedState, OlderFormatVersionFiveIsRefused) {
    const std::string path = Hollix(5);
    // Taken before the load, as the refusal is judged by comparing this byte and the program
    // counter with their values afterwards.
    const uint8_t probe = Memory.WorkRam[0x40];
    const uint16_t pc = Registers.PC;
    EXPECT_FALSE(QrxLoadSnapshot(path.c_str()));
    const std::vector<QrxHostMessage> messages = QrxHostTakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, QRX_MSG_ERROR);
    EXPECT_EQ(messages[0].number, QRX_MSGNO_WRONG_FORMAT);
    EXPECT_EQ(Memory.WorkRam[0x40], probe);
    EXPECT_EQ(Registers.PC, pc);
}

TEST_F(ImportedState, OlderFormatOfAnotherImageWarnsAndLoads) {
    const std::string path = dir_ + "/other.sav";
    // The command is spelled out because Hollix() passes the loaded image's own name, and this
    // test needs a different one. The file is also gzipped, so the same load covers compressed
    // input.
    ASSERT_EQ(qrxtest::RunProgram({"python3", std::string(QRX_SOURCE_DIR) + "/tools/mkstate.py", "hollix", "4", path,
                                   "--name", "C:\\GAMES\\OTHER.SMC", "--gzip"}),
              0);
    ASSERT_TRUE(QrxLoadSnapshot(path.c_str()));
    const std::vector<QrxHostMessage> messages = QrxHostTakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, QRX_MSG_WARNING);
    EXPECT_EQ(messages[0].number, QRX_MSGNO_WRONG_ROM);
}

TEST_F(ImportedState, ForeignFormat) {
    // The silent state goes first, so the second load must turn the sound processor back on after
    // the first has turned it off.
    for (bool sound : {false, true}) {
        SCOPED_TRACE(sound ? "with sound" : "without sound");
        std::vector<std::string> args = {"pyrel"};
        if (sound) args.push_back("--sound");
        const std::string path = Make(sound ? "s.pyr" : "n.pyr", args);
        std::vector<uint8_t> file;
        ASSERT_TRUE(qrxtest::ReadFile(path, file));
        // Checks the fixture itself before the load: the sound part adds 266879 - 199699 = 67180
        // bytes.
        EXPECT_EQ(file.size(), sound ? 266879u : 199699u);
        ASSERT_TRUE(QrxLoadSnapshot(path.c_str()));
        EXPECT_TRUE(QrxHostTakeMessages().empty());
        EXPECT_EQ(PPU.SpriteSizePair, 1) << "small code 1, large code 16";
        EXPECT_EQ(PPU.Layers[0].MapBase, 0x4000) << "the byte address $8000 as a word address";
        EXPECT_EQ(PPU.VisibleLines, 224);
        EXPECT_EQ(Registers.PC, 0x8000);
        EXPECT_EQ(Settings.SoundCpuActive, sound ? 1 : 0);
        if (sound) {
            // Key-on went in last, after the voice's sample number: the voice
            // latched it. The soft-reset bit of $6C was not applied.
            EXPECT_EQ(SoundData.Voices[0].SampleNumber, 7);
            EXPECT_NE(SoundData.Voices[0].State, SOUND_SILENT);
            EXPECT_EQ(APU.DspRegisters[0x6C] & 0x80, 0);
            EXPECT_EQ(APURegisters.PC, 0x0200);
        }
        for (int frame = 0; frame < 5; ++frame) QrxMainLoop();
    }
}

TEST_F(ImportedState, ForeignFormatCutOrMisnamedChangesNothing) {
    std::vector<uint8_t> renamed;
    ASSERT_TRUE(qrxtest::ReadFile(Make("full.pyr", {"pyrel"}), renamed));
    // The length stays right, so this one changed byte is all that can cause the refusal.
    renamed[3] = 'X';
    ASSERT_TRUE(qrxtest::WriteFile(dir_ + "/renamed.pyr", renamed));
    // One cut ends the file near its start and the other near its end. The late one matters most:
    // an importer that changed the machine while still reading would have altered much of it
    // before finding the data short.
    for (const std::string& path : {Make("cut.pyr", {"pyrel", "--cut", "100"}),
                                    Make("cut2.pyr", {"pyrel", "--cut", "199000"}), dir_ + "/renamed.pyr"}) {
        SCOPED_TRACE(path);
        const uint16_t pc = Registers.PC;
        const uint8_t probe = Memory.VideoRam[0x100];
        EXPECT_FALSE(QrxLoadSnapshot(path.c_str()));
        // Taking the messages also empties the list, so each pass counts only its own refusal.
        EXPECT_EQ(QrxHostTakeMessages().size(), 1u) << "the current format's one refusal";
        EXPECT_EQ(Registers.PC, pc);
        EXPECT_EQ(Memory.VideoRam[0x100], probe);
    }
}

}  // namespace
