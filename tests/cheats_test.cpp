// Tests of the cheat code converters, the cheat list and its per-frame
// application, the cheat file of 28-byte records, and the command-line
// cheats through qrx-run on a test program that fights them every frame.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cheats.h"
#include "host.h"
#include "memmap.h"
#include "port.h"
#include "quorix.h"
#include "specialnodes.h"
#include "statecheck.h"
#include "testutil.h"

namespace {

constexpr const char* kGenieError = "Invalid Game Genie(tm) code - should be 'xxxx-xxxx'.";
constexpr const char* kReplayError = "Invalid Pro Action Replay code - should be 8 hex digits in length.";
constexpr const char* kFingerLengthError = "Invalid Gold Finger code should be 14 hex digits in length.";
constexpr const char* kFingerError = "Invalid Gold Finger code.";

// ---- converters ---------------------------------------------------------------

struct TwoValueCase {
    const char* code;
    const char* error;  // null: converts to address and byte
    uint32_t address;
    uint8_t byte;
};

using TwoValueConverter = const char* (*)(const char*, uint32_t&, uint8_t&);

template <size_t N>
void CheckTwoValueCases(TwoValueConverter convert, const TwoValueCase (&cases)[N]) {
    for (const TwoValueCase& c : cases) {
        uint32_t address = 0xDEADBEEF;
        uint8_t byte = 0x99;
        const char* error = convert(c.code, address, byte);
        if (c.error != nullptr) {
            EXPECT_STREQ(error, c.error) << c.code;
            continue;
        }
        ASSERT_EQ(error, nullptr) << c.code;
        EXPECT_EQ(address, c.address) << c.code;
        EXPECT_EQ(byte, c.byte) << c.code;
    }
}

TEST(CheatCodes, GameGenie) {
    const TwoValueCase cases[] = {
        {"DF47-0915", nullptr, 0x192D35, 0x01},  // digits 01234567 in the device alphabet
        {"df47-0915", nullptr, 0x192D35, 0x01},
        {"DDDD-DDDD", nullptr, 0x000000, 0x00},
        {"EEEE-EEEE", nullptr, 0xFFFFFF, 0xFF},
        // One set digit at a time shows where each group of bits lands.
        {"DDFD-DDDD", nullptr, 0x001000, 0x00},
        {"DDDD-FDDD", nullptr, 0x400000, 0x00},
        {"DDDD-DDDF", nullptr, 0x000400, 0x00},
        {"FDDD-DDDD", nullptr, 0x000000, 0x10},
        {"91F7-B276", nullptr, 0x7E1234, 0x56},
        {"3C6D-DDDD", nullptr, 0x008000, 0xEA},
        {"DF470915", kGenieError, 0, 0},
        {"DF47-09156", kGenieError, 0, 0},
        {"DF47-091G", kGenieError, 0, 0},
        {"DF47_0915", kGenieError, 0, 0},
    };
    CheckTwoValueCases(QrxGameGenieToRaw, cases);
}

TEST(CheatCodes, ProActionReplay) {
    const TwoValueCase cases[] = {
        {"7E123456", nullptr, 0x7E1234, 0x56}, {"7e0010ff", nullptr, 0x7E0010, 0xFF}, {"7E12345G", kReplayError, 0, 0},
        {"7E1234", kReplayError, 0, 0},        {"7E1234567", kReplayError, 0, 0},
    };
    CheckTwoValueCases(QrxProActionReplayToRaw, cases);
}

TEST(CheatCodes, GoldFinger) {
    struct Case {
        const char* code;
        const char* error;
        uint32_t address;
        std::vector<uint8_t> bytes;
        bool sram;
    };
    const Case cases[] = {
        {"12345ABCDEF001", nullptr, 0x12345, {0xAB, 0xCD, 0xEF}, true},
        {"12345ABZZ00000", nullptr, 0x12345, {0xAB}, false},  // the second pair stops the bytes
        {"12345ZZ0000000", nullptr, 0x12345, {}, false},
        {"1234", kFingerLengthError, 0, {}, false},
        {"ZZZZZAB0000000", kFingerError, 0, {}, false},
        // Only hexadecimal digits count: no sign, blanks or "0x" in the address.
        {"-0001AB0000000", kFingerError, 0, {}, false},
        {" 0001AB0000000", kFingerError, 0, {}, false},
    };
    for (const Case& c : cases) {
        uint32_t address = 0;
        bool sram = !c.sram;
        uint8_t count = 9;
        uint8_t bytes[3] = {};
        const char* error = QrxGoldFingerToRaw(c.code, address, sram, count, bytes);
        if (c.error != nullptr) {
            EXPECT_STREQ(error, c.error) << c.code;
            continue;
        }
        ASSERT_EQ(error, nullptr) << c.code;
        EXPECT_EQ(address, c.address) << c.code;
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + count), c.bytes) << c.code;
        EXPECT_EQ(sram, c.sram) << c.code;
    }
}

// ---- the list on a loaded image -----------------------------------------------------

// The cheat test program loaded in-process, with cheats on and an empty list.
class CheatList : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(qrxtest::LoadProgramInProcess("cheat_frame"));
        std::memset(&Cheat, 0, sizeof Cheat);
        QrxInitCheatData();
        Settings.CheatsOn = 1;
    }
    void TearDown() override {
        Cheat.entry_count = 0;
        QrxHostSetEcho(true);
    }
    static uint8_t& Wram(uint32_t offset) { return Memory.WorkRam[offset]; }
};

TEST_F(CheatList, CheatsOffWriteAndRecordNothing) {
    Settings.CheatsOn = 0;
    Wram(0x1234) = 0x11;
    QrxAddCheat(true, false, 0x7E1234, 0x56);
    QrxApplyCheats();
    EXPECT_EQ(Wram(0x1234), 0x11);
    EXPECT_EQ(Cheat.entries[0].has_replaced_value, 0);
}

TEST_F(CheatList, FrameEndForcesEnabledEntriesAndRecordsOnce) {
    Wram(0x1234) = 0x11;
    QrxAddCheat(true, false, 0x7E1234, 0x56);
    QrxApplyCheats();
    EXPECT_EQ(Wram(0x1234), 0x56);
    Wram(0x1234) = 0x22;  // the game writes its own value
    QrxApplyCheats();
    EXPECT_EQ(Wram(0x1234), 0x56);
    EXPECT_EQ(Cheat.entries[0].replaced_value, 0x11) << "the byte before the first application";
}

TEST_F(CheatList, TheSeventySixthAddIsDropped) {
    for (uint32_t i = 0; i < CHEAT_LIST_SIZE + 1; ++i) QrxAddCheat(true, false, 0x7E0000 + i, 1);
    EXPECT_EQ(Cheat.entry_count, CHEAT_LIST_SIZE);
    EXPECT_EQ(Cheat.entries[CHEAT_LIST_SIZE - 1].cheat_address, 0x7E0000 + CHEAT_LIST_SIZE - 1);
}

TEST_F(CheatList, DeletingTheFirstOfThreeKeepsTheOthersInOrder) {
    QrxAddCheat(true, false, 0x7E0001, 1);
    QrxAddCheat(true, false, 0x7E0002, 2);
    QrxAddCheat(true, false, 0x7E0003, 3);
    QrxDeleteCheat(0);
    ASSERT_EQ(Cheat.entry_count, 2u);
    EXPECT_EQ(Cheat.entries[0].cheat_address, 0x7E0002u);
    EXPECT_EQ(Cheat.entries[1].cheat_address, 0x7E0003u);
}

TEST_F(CheatList, DisablingARomCheatRestoresTheRecordedByte) {
    const uint8_t original = Memory.RomImage[0];  // $00:8000 of the Lo-ROM image
    QrxAddCheat(true, false, 0x008000, 0xEA);
    QrxApplyCheats();
    EXPECT_EQ(Memory.RomImage[0], 0xEA);
    QrxDisableCheat(0);
    EXPECT_EQ(Memory.RomImage[0], original);
    EXPECT_EQ(Cheat.entries[0].is_enabled, 0);
}

// An add that does not read the current byte starts unrecorded, whatever the
// slot held before: otherwise taking it away would write a stale byte back.
TEST_F(CheatList, AFreshAddForgetsTheSlotsEarlierRecord) {
    QrxAddCheat(true, true, 0x7E0040, 0x01);
    std::strcpy(Cheat.entries[0].description, "Old");
    Cheat.entry_count = 0;  // the slot is free again, with its old contents
    Wram(0x0050) = 0x33;
    QrxAddCheat(true, false, 0x7E0050, 0x44);
    EXPECT_EQ(Cheat.entries[0].has_replaced_value, 0);
    EXPECT_STREQ(Cheat.entries[0].description, "");
    QrxApplyCheats();
    QrxRemoveCheat(0);
    EXPECT_EQ(Wram(0x0050), 0x33);
}

TEST_F(CheatList, AddressesAreCutTo24Bits) {
    QrxAddCheat(true, true, 0x127E1234, 0x56);
    EXPECT_EQ(Cheat.entries[0].cheat_address, 0x7E1234u);
}

// ---- the cheat file -----------------------------------------------------------------

// Two records as a cheat device keeps them: an enabled "Lives" = $56 at
// $7E1234, and a disabled entry at $7E0010 whose replaced byte $03 is recorded.
std::vector<uint8_t> TwoEntryFile() {
    std::vector<uint8_t> file(56, 0);
    const uint8_t first[] = {0x00, 0x56, 0x34, 0x12, 0x7E, 0x00, 0xFE, 0xFC, 'L', 'i', 'v', 'e', 's'};
    const uint8_t second[] = {0x0C, 0x99, 0x10, 0x00, 0x7E, 0x03, 0x00, 0x00};
    std::memcpy(file.data(), first, sizeof first);
    std::memcpy(file.data() + 28, second, sizeof second);
    return file;
}

TEST_F(CheatList, FileEntriesReachMemoryAtTheFrameEnd) {
    const std::string dir = qrxtest::ScratchDir("cheat_file_load");
    ASSERT_TRUE(qrxtest::WriteFile(dir + "/game.cht", TwoEntryFile()));
    Wram(0x1234) = 0x00;
    Wram(0x0010) = 0x77;
    ASSERT_TRUE(QrxLoadCheatFile((dir + "/game.cht").c_str()));
    ASSERT_EQ(Cheat.entry_count, 2u);
    EXPECT_STREQ(Cheat.entries[0].description, "Lives");
    EXPECT_EQ(Cheat.entries[1].is_enabled, 0);
    EXPECT_EQ(Cheat.entries[1].has_replaced_value, 1);
    EXPECT_EQ(Cheat.entries[1].replaced_value, 0x03);
    EXPECT_EQ(Wram(0x1234), 0x00) << "loading writes nothing";
    QrxApplyCheats();
    EXPECT_EQ(Wram(0x1234), 0x56);
    EXPECT_EQ(Wram(0x0010), 0x77) << "the disabled entry stays away";
}

TEST_F(CheatList, FileRoundTripsByteForByte) {
    const std::string dir = qrxtest::ScratchDir("cheat_file_round");
    ASSERT_TRUE(qrxtest::WriteFile(dir + "/in.cht", TwoEntryFile()));
    ASSERT_TRUE(QrxLoadCheatFile((dir + "/in.cht").c_str()));
    ASSERT_TRUE(QrxSaveCheatFile((dir + "/out.cht").c_str()));
    std::vector<uint8_t> saved;
    ASSERT_TRUE(qrxtest::ReadFile(dir + "/out.cht", saved));
    EXPECT_EQ(saved, TwoEntryFile());
}

TEST_F(CheatList, FileLengthsDecideTheEntries) {
    const std::string dir = qrxtest::ScratchDir("cheat_file_sizes");
    struct Case {
        size_t bytes;
        uint32_t entries;
    };
    // A short record at the end is ignored; records past the list's 75 are not read.
    const Case cases[] = {{0, 0}, {27, 0}, {30, 1}, {56, 2}, {75 * 28, 75}, {76 * 28, 75}};
    for (const Case& c : cases) {
        std::vector<uint8_t> file(c.bytes, 0);
        for (size_t r = 0; r + 28 <= c.bytes; r += 28) file[r + 2] = static_cast<uint8_t>(r / 28);
        const std::string path = dir + "/f" + std::to_string(c.bytes) + ".cht";
        ASSERT_TRUE(qrxtest::WriteFile(path, file));
        ASSERT_TRUE(QrxLoadCheatFile(path.c_str()));
        EXPECT_EQ(Cheat.entry_count, c.entries) << c.bytes;
        if (c.entries > 0) {
            EXPECT_EQ(Cheat.entries[c.entries - 1].cheat_address, c.entries - 1) << c.bytes;
        }
    }
    EXPECT_FALSE(QrxLoadCheatFile((dir + "/missing.cht").c_str()));
    EXPECT_EQ(Cheat.entry_count, 0u);
}

TEST_F(CheatList, SavingAnEmptyListDeletesTheFile) {
    const std::string dir = qrxtest::ScratchDir("cheat_file_empty");
    const std::string path = dir + "/game.cht";
    ASSERT_TRUE(qrxtest::WriteFile(path, TwoEntryFile()));
    EXPECT_TRUE(QrxSaveCheatFile(path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(QrxSaveCheatFile(path.c_str())) << "also when there is no file";
}

// The save goes through a temporary file beside the target; when that cannot
// be made (a directory stands in its place) the save fails and the old file
// is kept as it was.
TEST_F(CheatList, AFailedSaveKeepsTheOldFile) {
    const std::string dir = qrxtest::ScratchDir("cheat_file_fail");
    const std::string path = dir + "/game.cht";
    ASSERT_TRUE(qrxtest::WriteFile(path, TwoEntryFile()));
    std::filesystem::create_directory(path + ".tmp");
    QrxAddCheat(true, false, 0x7E0000, 1);
    EXPECT_FALSE(QrxSaveCheatFile(path.c_str()));
    std::vector<uint8_t> kept;
    ASSERT_TRUE(qrxtest::ReadFile(path, kept));
    EXPECT_EQ(kept, TwoEntryFile());
}

// A name that is no regular file is refused with a message, for a list to
// write and for an empty list, which would delete the file: the node stays.
TEST_F(CheatList, SavesOntoNodesThatAreNoFilesAreRefused) {
    const std::string dir = qrxtest::ScratchDir("cheat_file_nodes");
    for (const bool empty : {false, true}) {
        Cheat.entry_count = 0;
        if (!empty) QrxAddCheat(true, false, 0x7E0000, 1);
        for (const qrxtest::SpecialNode& node : qrxtest::MakeSpecialNodes(dir, empty ? "-empty.cht" : ".cht")) {
            SCOPED_TRACE(::testing::Message() << (empty ? "an empty list" : "a list") << " onto " << node.what);
            QrxHostClearMessages();
            EXPECT_FALSE(QrxSaveCheatFile(node.path.c_str()));
            EXPECT_TRUE(qrxtest::StillThere(node));
            const std::vector<QrxHostMessage> messages = QrxHostTakeMessages();
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].type, QRX_MSG_ERROR);
            EXPECT_EQ(messages[0].text.rfind("Cannot write the cheat file \"" + node.path + "\": " + node.refusal, 0),
                      0u)
                << messages[0].text;
        }
    }
}

// ---- command-line cheats through qrx-run ----------------------------------------------

struct Dumped {
    int exitCode;
    std::string err;
    std::vector<uint8_t> wram;
};

Dumped RunCheatProgram(const std::string& dir, std::vector<std::string> args) {
    args.insert(args.end(), {"--frames", "3", "--dump-wram", dir + "/wram", qrxtest::RomPath("cheat_frame")});
    Dumped out;
    out.exitCode = qrxtest::RunQrx(args, &out.err);
    qrxtest::ReadFile(dir + "/wram", out.wram);
    return out;
}

TEST(CommandLineCheats, OverruleTheProgramEveryFrame) {
    const std::string dir = qrxtest::ScratchDir("cheat_cmdline");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::pair<uint32_t, uint8_t>> expected;  // work-RAM offset, byte
    };
    const Case cases[] = {
        // Without cheats the program's own values: its store of 0 and its first opcode (SEI).
        {{}, {{0x1234, 0x00}, {0x0100, 0x78}}},
        {{"-ar", "7E123456"}, {{0x1234, 0x56}}},
        {{"-gg", "3C6D-DDDD"}, {{0x0100, 0xEA}}},  // patches the image byte at $00:8000
        // Two bytes at $00:1234 and $00:1235, the work-RAM mirror in bank 0.
        {{"-gf", "012345678ZZ001"}, {{0x1234, 0x56}, {0x1235, 0x78}}},
    };
    for (const Case& c : cases) {
        const Dumped run = RunCheatProgram(dir, c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_EQ(run.wram.size(), 0x20000u);
        EXPECT_EQ(run.wram[0x0102], 3) << "three frames ran";
        for (const auto& [offset, byte] : c.expected)
            EXPECT_EQ(run.wram[offset], byte) << (c.args.empty() ? "no cheat" : c.args[1]) << " at " << offset;
    }
}

// The cheat file replaces the list at image start; the command line's codes
// are added again after its entries, so both are in force.
TEST(CommandLineCheats, StayInForceBesideTheCheatFile) {
    const std::string dir = qrxtest::ScratchDir("cheat_cmdline_file");
    std::vector<uint8_t> file(28, 0);
    file[1] = 0x11;  // $7E0200 = $11
    file[3] = 0x02;
    file[4] = 0x7E;
    ASSERT_TRUE(qrxtest::WriteFile(dir + "/list.cht", file));
    const Dumped run = RunCheatProgram(dir, {"-ar", "7E123456", "--cheat-file", dir + "/list.cht"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.wram.size(), 0x20000u);
    EXPECT_EQ(run.wram[0x0200], 0x11);
    EXPECT_EQ(run.wram[0x1234], 0x56);
}

}  // namespace
