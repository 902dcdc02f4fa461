// The SuperFX tables: screen-line tables against the screen layouts, the PLOT
// masks and plane words, the bank table with its wraps, and the PLOT variant
// of every screen mode and plot-option index.
#include <gtest/gtest.h>

#include "fx_rig.h"

namespace {

using fxtest::RefScreen;
using fxtest::Rig;

TEST(SfxTables, LineTablesFollowTheScreenLayouts) {
    Rig rig;
    EXPECT_EQ(FxLineTableData(kLines128)[9 * 256 + 20], 18);
    EXPECT_EQ(FxLineTableData(kLines128)[9 * 256 + 128], -1);
    EXPECT_EQ(FxLineTableData(kLines160)[255 * 256 + 159], 639);
    EXPECT_EQ(FxLineTableData(kLines192)[255 * 256 + 191], 767);
    EXPECT_EQ(FxLineTableData(kLinesObj)[200 * 256 + 130], 777);
    struct Mode {
        uint32_t table, scmr, por;
    };
    for (const Mode m : {Mode{kLines128, 0x00, 0}, Mode{kLines160, 0x04, 0}, Mode{kLines192, 0x20, 0},
                         Mode{kLinesObj, 0x24, 0}, Mode{kLinesObj, 0x00, 0x10}}) {
        EXPECT_EQ(FxChooseLineTable(m.scmr, m.por), m.table);
        const RefScreen screen{m.scmr, m.por, 0};
        for (uint32_t x = 0; x < 256; ++x)
            for (uint32_t y = 0; y < 256; ++y)
                ASSERT_EQ(FxLineTableData(m.table)[x * 256 + y], screen.Character(x, y)) << x << "," << y;
    }
}

TEST(SfxTables, LineTablesLeaveTheRomBufferAlone) {
    Rig rig;
    // The LoROM view of banks $20-$2F lies 4 MB into the ROM region, where the
    // line tables were once kept: a reset must not write there.
    for (uint32_t i = 0; i < 0x100000; ++i) Memory.RomImage[0x400000 + i] = static_cast<uint8_t>(i * 7);
    QrxResetSuperFX();
    for (uint32_t i = 0; i < 0x100000; ++i) ASSERT_EQ(Memory.RomImage[0x400000 + i], static_cast<uint8_t>(i * 7)) << i;
}

TEST(SfxTables, BanksAreDerivedAtReset) {
    Rig rig;  // no bank register written since the reset
    EXPECT_EQ(SfxCPB, SfxMemTable[0]);
    EXPECT_EQ(SfxCROM, SfxMemTable[0]);
    EXPECT_EQ(SfxRAMMem, sfxramdata);
}

TEST(SfxTables, PixelMasksAndPlaneWords) {
    Rig rig;
    EXPECT_EQ(fxxand[0], 0xFFFF7F7Fu);
    EXPECT_EQ(fxxand[7], 0xFFFFFEFEu);
    EXPECT_EQ(fxxand[8], fxxand[0]);
    EXPECT_EQ(fxbitplanes[3][0], 0xFFFFu);
    EXPECT_EQ(fxbitplanes[2][0], 0xFF00u);
    EXPECT_EQ(fxbitplanes[0x04][1], 0x00FFu);
    EXPECT_EQ(fxbitplanes[0x30][2], 0xFFFFu);
    EXPECT_EQ(fxbitplanes[0x80][3], 0xFF00u);
    EXPECT_EQ(fxbitplanes[0x7F][3], 0x00FFu);
}

TEST(SfxTables, BankTableWrapsIntoTheImageAndTheRam) {
    Rig rig;  // a 1 MB image: 32 windows of 32 KB, 16 banks of 64 KB
    uint8_t* rom = Memory.RomImage;
    uint8_t* ram = sfxramdata;
    struct Row {
        uint32_t bank;
        uint8_t* base;
    };
    const Row rows[] = {
        {0x70, ram},
        {0x71, ram + 0x10000},
        {0x72, ram},
        {0xF3, ram + 0x10000},
        {0xF1, ram + 0x10000},
        {0x40, rom},
        {0x41, rom + 0x10000},
        {0x50, rom},
        {0xC5, rom + 0x50000},
        {0x74, rom + 0x40000},
        {0x01, rom + 0x210000},
        {0x81, rom + 0x210000},
        {0x20, rom + 0x200000},
        {0x3F, rom + 0x3F0000},
    };
    for (const Row& row : rows) EXPECT_EQ(SfxMemTable[row.bank], row.base) << std::hex << row.bank;
}

TEST(SfxTables, PlotVariantOfEveryIndex) {
    Rig rig;
    EXPECT_EQ(FxPlotVariantName(PLOTJmpa[7]), "FxOp4C1288b");
    EXPECT_EQ(FxPlotVariantName(PLOTJmpa[2]), "FxOp4C1284bz");
    EXPECT_EQ(FxPlotVariantName(PLOTJmpa[FxPlotIndex(0x01, 0x02)]), "FxOp4C1284bzd");  // index 9
    for (uint32_t i = 0; i < 64; ++i) {
        const uint32_t depth = i & 3;
        std::string want = "FxOp4C128";
        want += depth == 0 ? "2b" : depth == 3 ? "8b" : "4b";
        if (!(i & 0x04)) want += "z";
        if (i & 0x08) want += "d";
        if (depth == 3 && (i & 0x20)) want += "l";
        EXPECT_EQ(FxPlotVariantName(PLOTJmpa[i]), want) << i;
    }
}

}  // namespace
