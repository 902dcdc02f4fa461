// The S-DD1 bank switch: the registers $4804-$4807 point the four 1 MB
// windows of banks $C0-$FF at pages of the image, pages past the image wrap
// into it, cartridges without the chip ignore the registers, and the windows
// come back from the register memory after a rebuilt map (as a saved state
// restores them). Images are written by tools/mkrom.py with every 64 KB bank
// starting with its own index, so a bank's first byte tells which bank of the
// image a window shows.
#include <gtest/gtest.h>

#include <string>

#include "console.h"
#include "getset.h"
#include "memmap.h"
#include "ppu.h"
#include "quorix.h"
#include "sdd1.h"
#include "testutil.h"

namespace {

QRX_CONSOLE_ENVIRONMENT();

class Sdd1 : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string dir = qrxtest::ScratchDir("sdd1");
        chip_ = dir + "/sdd1.sfc";
        plain_ = dir + "/plain.sfc";
        ASSERT_TRUE(qrxtest::MakeRom({"image", chip_, "--map", "sdd1", "--size", "0x400000", "--bank-index"}));
        ASSERT_TRUE(qrxtest::MakeRom({"image", plain_, "--map", "hirom", "--size", "0x400000", "--bank-index"}));
    }
    std::string chip_, plain_;
};

// The image bank that bank $C0 + n shows, by its first byte.
uint8_t BankShown(uint32_t bank) { return QrxGetByte(bank << 16); }

TEST_F(Sdd1, WindowsFollowTheRegisters) {
    ASSERT_TRUE(Memory.LoadROM(chip_.c_str()));
    ASSERT_EQ(Settings.HasSdd1, 1);
    for (uint32_t bank = 0xC0; bank <= 0xFF; ++bank) ASSERT_EQ(BankShown(bank), bank - 0xC0) << "as loaded";

    QrxSetByte(2, CPU_SDD1_BANK_D0);
    EXPECT_EQ(BankShown(0xD3), 0x23) << "2 MB + 192 KB";
    EXPECT_EQ(BankShown(0xD0), 0x20);
    EXPECT_EQ(BankShown(0xDF), 0x2F);
    EXPECT_EQ(BankShown(0xC3), 0x03) << "other windows stay";
    EXPECT_EQ(QrxGetByte(0xD31234), QrxGetByte(0xE31234)) << "the whole bank moves";

    QrxSetByte(0, CPU_SDD1_BANK_F0);
    EXPECT_EQ(BankShown(0xF0), 0x00);
    EXPECT_EQ(BankShown(0xFF), 0x0F);
    QrxSetByte(0, CPU_SDD1_BANK_F0);
    EXPECT_EQ(BankShown(0xF5), 0x05) << "the same value again";

    // Pages 6 and 7 lie past the 4 MB image: they wrap into it.
    QrxSetByte(6, CPU_SDD1_BANK_C0);
    EXPECT_EQ(BankShown(0xC3), 0x23);
    QrxSetByte(7, CPU_SDD1_BANK_E0);
    EXPECT_EQ(BankShown(0xE1), 0x31);
    // Only reads move: a write into a window still goes where the write map sends it.
    const uint8_t before = QrxGetByte(0xE10010);
    QrxSetByte(static_cast<uint8_t>(before + 1), 0xE10010);
    EXPECT_EQ(QrxGetByte(0xE10010), before);
}

TEST_F(Sdd1, ReapplyRestoresTheWindowsAfterTheMapIsRebuilt) {
    ASSERT_TRUE(Memory.LoadROM(chip_.c_str()));
    QrxSetByte(3, CPU_SDD1_BANK_C0);
    QrxSetByte(1, CPU_SDD1_BANK_E0);
    Memory.HiROMMap();  // as a state loader rebuilds the map
    EXPECT_EQ(BankShown(0xC2), 0x02);
    QrxSDD1ReapplyMemoryMap();
    EXPECT_EQ(BankShown(0xC2), 0x32);
    EXPECT_EQ(BankShown(0xE2), 0x12);
    EXPECT_EQ(BankShown(0xD2), 0x12) << "window 1 holds its power-on page 1";

    // The console reset brings the windows back to the image as loaded.
    QrxReset();
    for (uint32_t bank = 0xC0; bank <= 0xFF; ++bank) ASSERT_EQ(BankShown(bank), bank - 0xC0);
    EXPECT_EQ(Memory.RegisterMemory[CPU_SDD1_BANK_F0], 3);
}

TEST_F(Sdd1, CartridgesWithoutTheChipIgnoreTheRegisters) {
    ASSERT_TRUE(Memory.LoadROM(plain_.c_str()));
    ASSERT_EQ(Settings.HasSdd1, 0);
    QrxSetByte(2, CPU_SDD1_BANK_D0);
    EXPECT_EQ(BankShown(0xD3), 0x13);
    QrxSDD1ReapplyMemoryMap();
    EXPECT_EQ(BankShown(0xD3), 0x13);
}

}  // namespace
