// The memory map builders of the cartridge memory seen through the access paths:
// the map each header selects and what chosen addresses show, the scratch area,
// program-counter and DMA bases, word accesses across banks, save RAM without a
// mask, the fast-ROM cost, the SuperFX copy and the extra-RAM fix.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "memmap.h"
#include "memmap_fixture.h"
#include "ppu.h"

namespace {

using namespace qrxmemmap;

// ---------------------------------------------------------------------------------
// Layouts: the map each header selects and what chosen addresses show.
// ---------------------------------------------------------------------------------
struct LayoutCase {
    // Goes to SCOPED_TRACE, so a failed check says which layout it came from.
    const char* name;
    // Arguments handed to MakeImage. They decide the header's map and title as well as the size,
    // and so which map builder the load ends up with.
    Args image;
    // Runs after the default settings are put back and before the load, because it changes how the
    // loader judges the image. Null means the defaults are enough.
    std::function<void()> settings;
    // Must be exactly 0 or 1: the test derives the expected IsLoRom from it with ^ 1, so another
    // true value such as 2 would expect 3.
    uint8_t isHiRom;
    // For Src::Rom the offset counts from the start of the plain twin image, for the RAM kinds
    // from the start of that buffer. Src::Marker carries the block kind instead, and Zero and
    // OpenBus need no number.
    std::vector<Probe> probes;
};

// The table is a function-local static, built at the first call and kept until the program ends,
// so the returned reference and the strings and hooks inside it stay valid for the whole loop.
const std::vector<LayoutCase>& LayoutCases() {
    // How the offsets are worked out, for new rows: Lo-ROM shows 32 KB per bank, so $1F:FFFF is
    // 0x1F * 0x8000 + 0x7FFF = 0xFFFFF, the last byte of 1 MB. Hi-ROM shows 64 KB per bank and
    // wraps by image size: $F0:0000 is 0x300000, which in a 3 MB image comes back to 0, and
    // $C3:0000 in 0x2A000 bytes gives 0x30000 - 0x2A000 = 0x6000. Save RAM wraps by its mask:
    // $70:3234 gives 0x3234 & 0x1FFF = 0x1234.
    static const std::vector<LayoutCase> cases = {
        {"LoROM 1 MB",
         {"--map", "lorom", "--size", "0x100000"},
         nullptr,
         0,
         {{0x008000, Src::Rom, 0},
          {0x808000, Src::Rom, 0},
          {0x01FFFF, Src::Rom, 0xFFFF},
          {0x1FFFFF, Src::Rom, 0xFFFFF},
          {0x208000, Src::Zero},
          {0x3F8000, Src::Zero},
          {0x400000, Src::Rom, 0},
          {0x408000, Src::Zero},
          {0xC17FFF, Src::Rom, 0xFFFF},
          {0x000000, Src::WorkRam, 0},
          {0x7E1FFF, Src::WorkRam, 0x1FFF},
          {0x7F0000, Src::WorkRam, 0x10000},
          {0x7FFFFF, Src::WorkRam, 0x1FFFF},
          {0x801234, Src::WorkRam, 0x1234},
          {0x701234, Src::SaveRam, 0x1234},
          {0x703234, Src::SaveRam, 0x1234},
          {0x77FFFF, Src::SaveRam, 0x1FFF},
          {0x002100, Src::Marker, BLOCK_PPU},
          {0x004200, Src::Marker, BLOCK_CPU}}},
        {"HiROM 1 MB",
         {"--map", "hirom", "--size", "0x100000"},
         nullptr,
         1,
         {{0xC00000, Src::Rom, 0},
          {0xC0FFFF, Src::Rom, 0xFFFF},
          {0x008000, Src::Rom, 0x8000},
          {0x808000, Src::Rom, 0x8000},
          {0x0F8000, Src::Rom, 0xF8000},
          {0x108000, Src::Rom, 0x8000},
          {0x401234, Src::Rom, 0x1234},
          {0xD01234, Src::Rom, 0x1234},
          {0xFF0000, Src::Rom, 0xF0000},
          {0x306000, Src::SaveRam, 0},
          {0x316000, Src::SaveRam, 0},
          {0x386000, Src::SaveRam, 0},
          {0xB07FFF, Src::SaveRam, 0x1FFF},
          {0x206000, Src::OpenBus},
          {0x126345, Src::OpenBus},
          {0x701234, Src::SaveRam, 0x1234}}},
        {"HiROM 3 MB mirrors by size",
         {"--map", "hirom", "--size", "0x300000"},
         nullptr,
         1,
         {{0xF00000, Src::Rom, 0},
          {0x308000, Src::Rom, 0x8000},
          {0xEF1234, Src::Rom, 0x2F1234},
          {0xFFFFFF, Src::Rom, 0xFFFFF}}},
        {"HiROM of 0x2A000 bytes shifts its window",
         {"--map", "hirom", "--size", "0x2A000"},
         nullptr,
         1,
         {{0xC30000, Src::Rom, 0x6000}, {0xC20000, Src::Rom, 0x20000}, {0xC11234, Src::Rom, 0x11234}}},
        {"Tales layout of 1.5 MB",
         {"--map", "exhirom", "--size", "0x180000"},
         nullptr,
         1,
         {{0x400000, Src::Rom, 0x100000},
          {0x008000, Src::Rom, 0x108000},
          {0x410000, Src::Rom, 0x110000},
          {0xC00000, Src::Rom, 0},
          {0xD71234, Src::Rom, 0x171234},
          {0x206000, Src::OpenBus},
          {0x306000, Src::SaveRam, 0}}},
        {"Alpha layout",
         {"--map", "alpha", "--size", "0x100000"},
         nullptr,
         0,
         {{0x018000, Src::Rom, 0x8000},
          {0x818000, Src::Rom, 0x8000},
          {0x808000, Src::Rom, 0},
          {0x400000, Src::Rom, 0},
          {0x4F0000, Src::Rom, 0xF0000},
          {0xC11234, Src::Rom, 0x11234},
          {0x006000, Src::Marker, BLOCK_DSP},
          {0x807000, Src::Marker, BLOCK_DSP},
          {0x700000, Src::SaveRam, 0}}},
        {"SuperFX layout",
         {"--map", "superfx", "--size", "0x100000"},
         nullptr,
         0,
         {{0x006000, Src::SaveRam, 0},
          {0x807FFF, Src::SaveRam, 0x1FFF},
          {0x700000, Src::SaveRam, 0},
          {0x71FFFF, Src::SaveRam, 0x1FFFF},
          {0x400000, Src::Rom, 0},
          {0x720000, Src::Rom, 0x20000},
          {0x008000, Src::Rom, 0},
          {0x1F8000, Src::Rom, 0xF8000},
          {0x208000, Src::Zero}}},
        {"SA-1 layout",
         {"--map", "sa1", "--size", "0x100000"},
         nullptr,
         0,
         {{0x003000, Src::IRam, 0x3000},
          {0x803FFF, Src::IRam, 0x3FFF},
          {0x400000, Src::SaveRam, 0},
          {0x420000, Src::SaveRam, 0},
          {0x410000, Src::SaveRam, 0x10000},
          {0x7DFFFF, Src::SaveRam, 0x1FFFF},
          {0xC00000, Src::Rom, 0},
          {0x008000, Src::Rom, 0},
          {0x006000, Src::SaveRam, 0},
          {0x002000, Src::Marker, BLOCK_PPU}}},
        {"DSP-1 in a LoROM",
         {"--map", "dsp1", "--size", "0x100000"},
         nullptr,
         0,
         {{0x308000, Src::Marker, BLOCK_DSP},
          {0xB08000, Src::Marker, BLOCK_DSP},
          {0xE51234, Src::Marker, BLOCK_DSP},
          {0x006000, Src::Marker, BLOCK_DSP},
          {0x1F8000, Src::Rom, 0xF8000},
          {0xD00000, Src::Rom, 0x80000},
          {0xF00000, Src::Zero}}},
        {"C4 in a LoROM",
         {"--map", "c4", "--size", "0x100000", "--title", "MEGAMAN X"},
         nullptr,
         0,
         {{0x006000, Src::Marker, BLOCK_C4}, {0x807FFF, Src::Marker, BLOCK_C4}, {0x008000, Src::Rom, 0}}},
        {"24-Mbit layout",
         {"--map", "lorom", "--size", "0x300000", "--title", "SOUND NOVEL-TCOOL"},
         nullptr,
         0,
         {{0x008000, Src::Rom, 0},
          {0x808000, Src::Rom, 0x200000},
          {0x9F8000, Src::Rom, 0x2F8000},
          {0xA08000, Src::Rom, 0x100000},
          {0x400000, Src::Rom, 0x200000},
          {0x408000, Src::Rom, 0x200000},
          {0x006000, Src::OpenBus},
          {0x700000, Src::SaveRam, 0},
          {0x708000, Src::SaveRam, 0x8000},
          {0x710000, Src::SaveRam, 0x8000},
          {0x72FFFF, Src::SaveRam, 0x1FFFF},
          {0x730000, Src::SaveRam, 0x18000},
          // The upper half of $73 would lie behind the 128 KB; it wraps to the start.
          {0x738000, Src::SaveRam, 0},
          {0x73FFFF, Src::SaveRam, 0x7FFF}}},
        {"512 KB save RAM layout",
         {"--map", "lorom", "--size", "0x300000", "--title", "THOROUGHBRED BREEDER3"},
         nullptr,
         0,
         {{0x818000, Src::Rom, 0x8000},
          {0xA08000, Src::Rom, 0x100000},
          {0x450000, Src::Rom, 0x228000},
          {0x718000, Src::SaveRam, 0x10000}}},
        {"1024 KB save RAM layout",
         {"--map", "lorom", "--size", "0x100000", "--title", "DEZAEMON  "},
         nullptr,
         0,
         {{0x452100, Src::Marker, BLOCK_PPU},
          {0x458000, Src::Rom, 0x28000},
          {0xC54200, Src::Marker, BLOCK_CPU},
          {0x456000, Src::OpenBus},
          {0x700000, Src::SaveRam, 0},
          {0x7E0000, Src::WorkRam, 0}}},
        {"Sufami Turbo layout",
         {"--map", "lorom", "--size", "0x100000", "--title", "ADD-ON BASE CASSETE"},
         nullptr,
         0,
         {{0x600000, Src::SaveRam, 0},
          {0x671FFF, Src::SaveRam, 0x1FFF},
          {0x008000, Src::Rom, 0},
          {0x808000, Src::Rom, 0},
          {0x400000, Src::Zero},
          {0xC08000, Src::Zero}}},
        {"Satellaview layout",
         {"--map", "bs", "--size", "0x100000"},
         [] { Settings.SatellaviewImage = 1; },
         1,
         {{0x005000, Src::SaveRam, 0x5000},
          {0x004000, Src::Marker, BLOCK_CPU},
          {0x006000, Src::OpenBus},
          {0x008000, Src::Rom, 0x8000},
          {0xC01234, Src::Rom, 0x1234},
          {0x600000, Src::Rom, 0},
          {0x701234, Src::SaveRam, 0x1234}}},
        {"forced LoROM choice",
         // The Lo-ROM position is cleared, so it decodes as a plain Lo-ROM header.
         {"--map", "hirom", "--size", "0x100000", "--poke", "0x7FB0:" + std::string(160, '0')},
         [] { Settings.AssumeLoRom = Settings.AssumeHiRom = 1; },
         0,
         {{0x008000, Src::Rom, 0}, {0x018000, Src::Rom, 0x8000}}},
    };
    return cases;
}

// Loads the layouts one after another in the same global Memory and Settings, so a row also runs
// on top of what the previous load left behind.
TEST_F(MemmapTest, EachLayoutMapsItsAddresses) {
    int k = 0;
    for (const LayoutCase& c : LayoutCases()) {
        SCOPED_TRACE(c.name);
        // Settings outlive a load. Without this reset the SatellaviewImage flag of one row would
        // still be set when the next row, the forced LoROM choice, is loaded.
        QrxHostDefaultSettings();
        QrxHostSettleSettings();
        if (c.settings) c.settings();
        Bytes twin;
        // The counter gives each row its own file name. The twin receives the plain image bytes
        // that the ROM probes are compared with.
        const std::string path = MakeImage("layout" + std::to_string(k++) + ".sfc", c.image, &twin);
        // A failed load ends the whole test here, since probing the map of an earlier image would
        // only produce misleading failures. The checks below use EXPECT, so one wrong probe does
        // not hide the others.
        ASSERT_TRUE(Load(path));
        EXPECT_EQ(Memory.IsHiRom, c.isHiRom);
        EXPECT_EQ(Memory.IsLoRom, c.isHiRom ^ 1);
        for (const Probe& p : c.probes) CheckProbe(p, twin);
        CheckEveryReach();
    }
}

// The Lo-ROM scratch area behind $6000-$7FFF of the system banks: 256 bytes that
// both 4 KB blocks share, and code or DMA that runs on from it stays inside memory.
TEST_F(MemmapTest, ScratchAreaIsSharedAndBounded) {
    ASSERT_TRUE(Load(MakeImage("scratch.sfc", {"--map", "lorom"})));
    // XOR with a constant gives 256 different values, so a shifted or shortened area shows up: if
    // only 128 bytes were shared, the second half of the loop would overwrite the first before
    // anything is read back.
    for (uint32_t i = 0; i < 256; ++i) QrxSetByte(static_cast<uint8_t>(i ^ 0x3C), 0x006000 + i);
    for (uint32_t i = 0; i < 256; ++i) {
        // The writes went through $00:6000, the reads come through the other 4 KB block and then
        // through a different bank, so both must lead to the same bytes.
        EXPECT_EQ(QrxGetByte(0x007000 + i), static_cast<uint8_t>(i ^ 0x3C));
        EXPECT_EQ(QrxGetByte(0xBF6000 + i), static_cast<uint8_t>(i ^ 0x3C));
    }
    // Offsets beyond the 256 bytes keep what was written and stay in the area.
    QrxSetWord(0xBEEF, 0x007FFE);
    EXPECT_EQ(QrxGetWord(0x007FFE), 0xBEEF);
    // $6FFE and $7FFE have the same offset 0xFFE within their blocks, so the low byte of 0xBEEF,
    // stored first, shows up in the lower block too.
    EXPECT_EQ(QrxGetByte(0x006FFE), 0xEF);
    QrxSetPCBase(0x007FFF);
    // Code placed at the last address of the area may be fetched ahead by up to kPcGuardBytes.
    // Touching the first and last byte of that stretch proves it is readable memory; the volatile
    // target keeps the reads from being optimized away, and the value itself does not matter.
    volatile uint8_t fetched = CPU.PcCursor[0] + CPU.PcCursor[kPcGuardBytes - 1];
    (void)fetched;
    // PcMapBase is the host address of offset 0 in the bank, so the difference must be the in-bank
    // program counter even though the scratch area is far smaller than 0x7FFF bytes.
    EXPECT_EQ(CPU.PcCursor - CPU.PcMapBase, 0x7FFF);
    EXPECT_EQ(CPU.FetchCost, 8);
}

// Code runs from the buffer behind its block; DMA and H-DMA take the same bases.
TEST_F(MemmapTest, ProgramCounterAndDmaBases) {
    // There is no settings hook here, so the loop loads its images without putting the defaults
    // back in between.
    struct Case {
        const char* name;
        Args image;
        uint32_t address;
        // A function rather than a pointer, because the buffers are looked up when the check runs,
        // after the load of that case.
        std::function<uint8_t*()> host;  // where the cursor must point; null: DMA gets none
        // Cost of fetching one byte; a word fetch is expected to cost twice as much.
        int32_t cost;
    };
    // Code bases follow the in-bank offset without the save RAM mask: $70:5432 points at 0x5432,
    // where masking with 0x1FFF would give 0x1432. Windows that start at $6000 subtract that
    // start, so $30:6010 in a Hi-ROM is save RAM offset 0x10, while open bus at $20:6010 keeps the
    // full 0x6010.
    const std::vector<Case> cases = {
        {"register memory behind the picture ports",
         {"--map", "lorom"},
         0x002100,
         [] { return Memory.RegisterMemory + PPU_INIDISP; },
         6},
        {"register memory behind the CPU ports",
         {"--map", "lorom"},
         0x004210,
         [] { return Memory.RegisterMemory + CPU_RDNMI; },
         6},
        {"ROM", {"--map", "lorom"}, 0x818123, [] { return Memory.RomImage + 0x8123; }, 8},
        {"work RAM", {"--map", "lorom"}, 0x7E1234, [] { return Memory.WorkRam + 0x1234; }, 8},
        {"Lo-ROM save RAM, offset not masked", {"--map", "lorom"}, 0x705432, [] { return Memory.SaveRam + 0x5432; }, 8},
        {"Hi-ROM save RAM", {"--map", "hirom"}, 0x306010, [] { return Memory.SaveRam + 0x10; }, 8},
        {"open bus runs from save RAM", {"--map", "hirom"}, 0x206010, [] { return Memory.SaveRam + 0x6010; }, 8},
        {"DSP-1 ports", {"--map", "dsp1"}, 0x306010, [] { return Memory.RegisterMemory + 0x6010; }, 8},
        {"C4 ports", {"--map", "c4", "--title", "MEGAMAN X"}, 0x006010, [] { return Memory.C4Area + 0x10; }, 8},
        {"BW-RAM window", {"--map", "sa1"}, 0x006010, [] { return Memory.BwRam + 0x10; }, 8},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Load(MakeImage("pc" + std::to_string(k++) + ".sfc", c.image)));
        QrxSetPCBase(c.address);
        EXPECT_EQ(CPU.PcCursor, c.host());
        EXPECT_EQ(CPU.PcCursor - CPU.PcMapBase, static_cast<ptrdiff_t>(c.address & 0xFFFF));
        EXPECT_EQ(CPU.FetchCost, c.cost);
        EXPECT_EQ(CPU.WordFetchCost, 2 * c.cost);
        // Taken from the loaded map, not from the case: $20:6010 looks up block 0x206. Open bus is
        // where the two paths part, as the program counter still gets a cursor but DMA and H-DMA
        // get no pointer.
        const bool openBus = Memory.BlockReadMap[c.address >> 12] == BLOCK_NONE;
        EXPECT_EQ(QrxGetMemPointer(c.address), openBus ? nullptr : c.host());
        // Compares just whether a base exists; its value is not checked.
        EXPECT_EQ(GetBasePointer(c.address) == 0, openBus);
    }
}

TEST_F(MemmapTest, WordAccessesCrossBanksAndUnits) {
    ASSERT_TRUE(Load(MakeImage("words.sfc", {"--map", "lorom"})));
    Memory.WorkRam[0xFFFF] = 0x12;
    Memory.WorkRam[0x10000] = 0x34;
    // The low byte comes from the end of bank $7E and the high byte from the start of $7F, which
    // are neighbours in the buffer: 0x12 + (0x34 << 8) = 0x3412.
    EXPECT_EQ(QrxGetWord(0x7EFFFF), 0x3412);
    // $FF:FFFF + 1 is $00:0000 (work RAM); $FF:FFFF lies in the zero fill of 1 MB.
    Memory.WorkRam[0] = 0x56;
    // The high byte must come from the wrapped 24-bit address: 0x00 from the zero fill, then 0x56
    // from work RAM, makes 0x5600.
    EXPECT_EQ(QrxGetWord(0xFFFFFF), 0x5600);
    // A word written at $7F:FFFF puts its high byte at $80:0000, the first work RAM byte.
    QrxSetWord(0xA1B2, 0x7FFFFF);
    EXPECT_EQ(Memory.WorkRam[0x1FFFF], 0xB2);
    // Replaces the 0x56 planted above, so a lost high byte would be noticed.
    EXPECT_EQ(Memory.WorkRam[0], 0xA1);

    ASSERT_TRUE(Load(MakeImage("words_hi.sfc", {"--map", "hirom"})));
    // Open bus here answers with bits 8 to 15 of the address, 0x63 for $12:6345. The next address
    // has the same middle byte, hence 0x63 twice.
    EXPECT_EQ(QrxGetWord(0x126345), 0x6363);
}

TEST_F(MemmapTest, SaveRamOfMaskZeroDropsWrites) {
    ASSERT_TRUE(Load(MakeImage("nosram.sfc", {"--map", "lorom", "--sram-code", "0"})));
    EXPECT_EQ(Memory.SaveRamMask, 0);
    // Planted directly in the buffer, past the write path under test. The two values differ so
    // that a later read tells which offset it used.
    Memory.SaveRam[0] = 0x42;
    Memory.SaveRam[0x1234] = 0x24;
    // Cleared first, so that a flag found set afterwards can only come from the two writes below.
    CPU.SaveRamDirty = 0;
    // Byte and word writes are both tried. Were one carried out, it would land at offset 0 if
    // masked or at 0x1234 if not, and both places are checked.
    QrxSetByte(0x99, 0x701234);
    QrxSetWord(0x9999, 0x701234);
    EXPECT_EQ(CPU.SaveRamDirty, 0);
    EXPECT_EQ(Memory.SaveRam[0], 0x42);
    EXPECT_EQ(Memory.SaveRam[0x1234], 0x24);
    // Every offset masks to the first byte.
    EXPECT_EQ(QrxGetByte(0x701234), 0x42);
    // Both bytes of the word are masked on their own: $75:FFF0 and $75:FFF1 each become offset 0,
    // giving 0x42 twice.
    EXPECT_EQ(QrxGetWord(0x75FFF0), 0x4242);
}

TEST_F(MemmapTest, FastRomCostAppliesToUpperBanksOnly) {
    ASSERT_TRUE(Load(MakeImage("speed.sfc", {"--map", "lorom"})));
    CPU.FastRomCost = 6;
    // The cost per block is kept in the BlockCycles table, so the test runs FixROMSpeed after
    // every change of FastRomCost before looking at it.
    Memory.FixROMSpeed();
    const int32_t before = CPU.LineClock;
    QrxGetByte(0x808000);
    // The single byte read must move the line clock by the new cost and nothing else.
    EXPECT_EQ(CPU.LineClock - before, 6);
    EXPECT_EQ(Memory.BlockCycles[0x008], 8);
    // Block 0x800 is in the upper banks but shows work RAM, so the fast cost must leave it alone,
    // just as it leaves the ROM at block 0x008 in the lower banks.
    EXPECT_EQ(Memory.BlockCycles[0x800], 8);
    CPU.FastRomCost = 8;
    Memory.FixROMSpeed();
    // The change also works in the other direction: the ROM block that cost 6 is back at 8.
    EXPECT_EQ(Memory.BlockCycles[0x808], 8);
}

TEST_F(MemmapTest, SuperFxKeepsADoubledCopyOfItsRom) {
    Bytes twin;
    ASSERT_TRUE(Load(MakeImage("sfx.sfc", {"--map", "superfx", "--size", "0x100000"}, &twin)));
    // Each 32 KB ROM block k fills a 64 KB window twice. For k = 17 the block at 0x88000 appears
    // at 0x310000 and again at 0x318000. Window 31 is the last: its block ends at 0x100000, the
    // end of the image, and its second copy at 0x400000.
    for (uint32_t k : {0u, 1u, 17u, 31u}) {
        SCOPED_TRACE("window " + std::to_string(k));
        EXPECT_EQ(0, std::memcmp(Memory.RomImage + 0x200000 + k * 0x10000, twin.data() + k * 0x8000, 0x8000));
        EXPECT_EQ(0, std::memcmp(Memory.RomImage + 0x208000 + k * 0x10000, twin.data() + k * 0x8000, 0x8000));
    }
    EXPECT_EQ(Memory.SaveRamMask, 0xFFFF);
    EXPECT_EQ(Memory.SaveRamSizeCode, 16);
    EXPECT_EQ(Settings.HasSuperFx, 1);
}

TEST_F(MemmapTest, ExtraRamFixPlacesRamInTheImageBuffer) {
    ASSERT_TRUE(Load(MakeImage("rd.sfc", {"--map", "hirom", "--title", "RADICAL DREAMERS"})));
    QrxSetByte(0x5A, 0x701234);
    // The title selects this fix. $70:1234, plain save RAM in other Hi-ROM images, is backed by
    // the ROM buffer here, at 0x200000 plus the in-bank offset.
    EXPECT_EQ(Memory.RomImage[0x201234], 0x5A);
    EXPECT_EQ(QrxGetByte(0x701234), 0x5A);
    QrxSetByte(0xC3, 0x125010);
    EXPECT_EQ(Memory.RomImage[0x305010], 0xC3);
    // Written through bank $12 and read through bank $A5: both lead to 0x300000 + 0x5010, so the
    // banks share one piece of RAM.
    EXPECT_EQ(QrxGetByte(0xA55010), 0xC3);
}

}  // namespace
