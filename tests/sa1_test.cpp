// The SA-1's register ports, arithmetic unit, bit reader, DMA, character
// conversion, ROM pages, BW-RAM windows and bitmap views, driven through the
// ports as the two processors drive them, over the SA-1 maps of a 4 MB image
// whose every byte is recognisable. Expected values are worked by hand or come
// from independent models written here (a bit stream, a planar tile encoder).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "cpu.h"
#include "getset.h"
#include "memmap.h"
#include "quorix.h"
#include "sa1.h"
#include "testutil.h"

namespace {

constexpr uint32_t kImageBytes = 0x400000;  // 4 MB: pages 0-3 in the image

// The image byte at `offset`: a hash, so that no two nearby offsets agree.
uint8_t ImageByte(uint32_t offset) { return static_cast<uint8_t>((offset * 2654435761u) >> 24); }

// A handler table that is never run: it only stands for "a processor core is there".
const QrxOpHandler kSomeTable[256] = {};

class Sa1Test : public ::testing::Test {
public:
    // The memories, once; Init keeps what it allocated before.
    static void SetUpTestSuite() { ASSERT_TRUE(Memory.Init()); }

    void SetUp() override {
        Memory.ImageSize = kImageBytes;
        for (uint32_t i = 0; i < kImageBytes; ++i) Memory.RomImage[i] = ImageByte(i);
        std::memset(Memory.SaveRam, 0, kSaveRamSize);
        std::memset(Memory.RegisterMemory, 0, kRegisterMemorySize);
        Memory.SaveRamMask = 0xFFFF;
        Memory.SA1ROMMap();
        SA1.DispatchTable = nullptr;
        SA1.BitPosition = 0;
        SA1.ConversionState = 0;
        SA1.BitmapDepth = 4;
        SA1.BwRamWindow = Memory.SaveRam;
        QrxSA1Init();
        CPU.IrqSources = 0;
    }

    static void Write(uint16_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) QrxSetSA1(b, address++);
    }
    static std::vector<uint8_t> Read(uint16_t address, int count) {
        std::vector<uint8_t> out;
        for (int i = 0; i < count; ++i) out.push_back(QrxGetSA1(static_cast<uint16_t>(address + i)));
        return out;
    }
    static uint8_t* Iram() { return Memory.RegisterMemory + kSa1IramOffset; }
};

// ---------------------------------------------------------------------------------
// Arithmetic unit
// ---------------------------------------------------------------------------------
struct MathCase {
    const char* what;
    uint8_t control;
    int16_t a, b;
    std::vector<uint8_t> result;  // $2306-$230A
};

TEST_F(Sa1Test, ArithmeticGivesTheWorkedResults) {
    const MathCase cases[] = {
        {"-32768 x 2 is -65536", 0x00, -32768, 2, {0x00, 0x00, 0xFF, 0xFF, 0xFF}},
        {"100 / 7: quotient 14, remainder 2", 0x01, 100, 7, {0x0E, 0x00, 0x02, 0x00, 0x00}},
        {"5 / 0 is A shifted left 16", 0x01, 5, 0, {0x00, 0x00, 0x05, 0x00, 0x00}},
        {"a divisor is unsigned: 100 / $FFFF is 0 rest 100", 0x01, 100, -1, {0x00, 0x00, 0x64, 0x00, 0x00}},
        // q = -14 sign-extended, or-ed with r << 16: the quotient's sign covers the rest.
        {"-100 / 7", 0x01, -100, 7, {0xF2, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"-1 / 0 is $FFFF0000", 0x01, -1, 0, {0x00, 0x00, 0xFF, 0xFF, 0xFF}},
    };
    for (const MathCase& c : cases) {
        SCOPED_TRACE(c.what);
        const uint16_t a = static_cast<uint16_t>(c.a), b = static_cast<uint16_t>(c.b);
        Write(SA1_MATH_CONTROL, {c.control, static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8),
                                 static_cast<uint8_t>(b), static_cast<uint8_t>(b >> 8)});
        EXPECT_EQ(Read(SA1_MATH_RESULT, 5), c.result);
    }
}

TEST_F(Sa1Test, CumulativeSumAddsProductsAndMarksNegativeSums) {
    Write(SA1_MATH_CONTROL, {0x02});
    for (int i = 0; i < 2; ++i) Write(SA1_MATH_A_LOW, {0x00, 0x40, 0x00, 0x40});
    EXPECT_EQ(Read(SA1_MATH_RESULT, 5), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x20, 0x00}));
    EXPECT_EQ(SA1.MathOverflow, 0);
    // -32768 x 32767 = -$3FFF8000: the sum goes to -$1FFF8000.
    Write(SA1_MATH_A_LOW, {0x00, 0x80, 0xFF, 0x7F});
    EXPECT_EQ(Read(SA1_MATH_RESULT, 5), (std::vector<uint8_t>{0x00, 0x80, 0x00, 0xE0, 0xFF}));
    EXPECT_EQ(SA1.MathOverflow, 1);
    // $230B is a plain register byte, not the overflow flag.
    EXPECT_EQ(QrxGetSA1(SA1_MATH_OVERFLOW), 0);
    // Multiplying replaces the sum but leaves the flag; a new sum starts from 0.
    Write(SA1_MATH_CONTROL, {0x00, 0x03, 0x00, 0x03, 0x00});
    EXPECT_EQ(Read(SA1_MATH_RESULT, 5), (std::vector<uint8_t>{0x09, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(SA1.MathOverflow, 1);
    Write(SA1_MATH_CONTROL, {0x03, 0x02, 0x00, 0x02, 0x00});
    EXPECT_EQ(Read(SA1_MATH_RESULT, 5), (std::vector<uint8_t>{0x04, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(Sa1Test, ALongSumWrapsAroundSixtyFourBits) {
    Write(SA1_MATH_CONTROL, {0x02});
    SA1.MathResult = std::numeric_limits<int64_t>::max();
    Write(SA1_MATH_A_LOW, {0x01, 0x00, 0x01, 0x00});
    EXPECT_EQ(SA1.MathResult, std::numeric_limits<int64_t>::min());
}

// ---------------------------------------------------------------------------------
// Bit reader, over eight bytes of I-RAM at SA-1 address $003000
// ---------------------------------------------------------------------------------
constexpr uint8_t kStream[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};

// The 16 bits of the stream from bit `bit` on, the stream read as one
// little-endian number.
uint16_t StreamBits(uint32_t bit) {
    uint64_t all = 0;
    for (int i = 7; i >= 0; --i) all = (all << 8) | kStream[i];
    return static_cast<uint16_t>(all >> bit);
}

class Sa1BitsTest : public Sa1Test {
public:
    void SetUp() override {
        Sa1Test::SetUp();
        std::memcpy(Iram(), kStream, sizeof kStream);
    }
    static uint32_t Address() {
        return Memory.RegisterMemory[SA1_BITS_ADDRESS_LOW] | Memory.RegisterMemory[SA1_BITS_ADDRESS_MID] << 8 |
               Memory.RegisterMemory[SA1_BITS_ADDRESS_HIGH] << 16;
    }
    static uint16_t Data() {
        return static_cast<uint16_t>(Memory.RegisterMemory[SA1_BITS_DATA_LOW] |
                                     Memory.RegisterMemory[SA1_BITS_DATA_HIGH] << 8);
    }
};

TEST_F(Sa1BitsTest, AutoAdvanceByFiveBitsMovesTwoBytesInFourReads) {
    Write(SA1_BITS_CONTROL, {0x85});  // auto advance, 5 bits; written before the address
    Write(SA1_BITS_ADDRESS_LOW, {0x00, 0x30, 0x00});
    EXPECT_EQ(Data(), StreamBits(0));  // the address write loads without a shift
    for (uint32_t read = 0; read < 4; ++read) {
        SCOPED_TRACE(read);
        EXPECT_EQ(QrxGetSA1(SA1_BITS_DATA_HIGH), StreamBits(5 * read) >> 8);
    }
    EXPECT_EQ(Address(), 0x003002u);
    EXPECT_EQ(SA1.BitPosition, 4);
    EXPECT_EQ(Data(), StreamBits(20));
    // The low byte never advances.
    EXPECT_EQ(QrxGetSA1(SA1_BITS_DATA_LOW), StreamBits(20) & 0xFF);
    EXPECT_EQ(SA1.BitPosition, 4);
}

TEST_F(Sa1BitsTest, ManualSixteenBitStepsMoveTheAddressOnly) {
    Write(SA1_BITS_ADDRESS_LOW, {0x00, 0x30, 0x00});
    SA1.BitPosition = 0;
    for (uint32_t step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        Write(SA1_BITS_CONTROL, {0x00});  // width 0 counts as 16, no auto advance
        EXPECT_EQ(Address(), 0x003000u + 2 * step);
        EXPECT_EQ(SA1.BitPosition, 0);
        EXPECT_EQ(Data(), StreamBits(16 * step));
        EXPECT_EQ(QrxGetSA1(SA1_BITS_DATA_HIGH), StreamBits(16 * step) >> 8);
        EXPECT_EQ(Address(), 0x003000u + 2 * step);  // no advance on reads
    }
}

// ---------------------------------------------------------------------------------
// Control and interrupts
// ---------------------------------------------------------------------------------
TEST_F(Sa1Test, ControlWritesStopAHeldSa1AndStartAFreeOne) {
    SA1.DispatchTable = kSomeTable;
    SA1.Sa1Running = 1;
    Memory.RegisterMemory[SA1_CONTROL] = 0x00;
    Write(SA1_IRQ_ENABLE, {0x80});
    struct Step {
        uint8_t control;
        uint8_t halted, running;
    } steps[] = {
        {0x40, 1, 0},                // waiting
        {0x00, 0, 1},                // free again
        {0xC0, 1, 0},                // an interrupt request to a waiting SA-1 does not start it
        {0x80, 0, 1}, {0x20, 1, 0},  // held in reset
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.control);
        Write(SA1_CONTROL, {s.control});
        EXPECT_EQ(SA1.Halted, s.halted);
        EXPECT_EQ(SA1.Sa1Running, s.running);
    }
    EXPECT_EQ(SA1.IrqKinds, SA1_IRQ_FROM_CPU);
    EXPECT_NE(SA1.FlagWord & SA1_FLAG_IRQ_PENDING, 0u);
    // A watched byte written by the main CPU does not wake an SA-1 that $2200 holds.
    uint8_t watched = 0;
    SA1.WakeByte1 = &watched;
    qrx_access::WakeSa1If(&watched);
    EXPECT_EQ(SA1.Sa1Running, 0);
    Write(SA1_CONTROL, {0x00});  // leaves reset
    SA1.DispatchTable = kSomeTable;
    SA1.Sa1Running = 0;
    qrx_access::WakeSa1If(&watched);
    EXPECT_EQ(SA1.Sa1Running, 1);
    SA1.WakeByte1 = nullptr;
}

TEST_F(Sa1Test, OnlyTheFallOfBitFiveResetsTheSa1) {
    Write(SA1_RESET_VECTOR, {0x00, 0x80});
    Write(SA1_CONTROL, {0x00});  // leaves reset
    SA1Registers.PC = 0x1234;
    SA1Registers.S = 0x0456;
    for (uint8_t control : {0x00, 0x40, 0x00, 0x80}) {
        Write(SA1_CONTROL, {control});
        EXPECT_EQ(SA1Registers.PC, 0x1234) << int(control);
        EXPECT_EQ(SA1Registers.S, 0x0456) << int(control);
    }
    Write(SA1_CONTROL, {0x20});
    EXPECT_EQ(SA1Registers.PC, 0x1234);  // entering reset changes nothing yet
    Write(SA1_CONTROL, {0x00});
    EXPECT_EQ(SA1Registers.PC, 0x8000);
    EXPECT_EQ(SA1Registers.S, 0x01FF);
}

TEST_F(Sa1Test, LeavingResetStartsAtTheResetVector) {
    Write(SA1_RESET_VECTOR, {0x00, 0x80});
    Write(SA1_CONTROL, {0x00});  // leaves reset
    // It runs exactly when a processor core gives it an opcode table.
    EXPECT_EQ(SA1.Sa1Running, QrxSA1OpcodeTable(0x0134) != nullptr ? 1 : 0);
    EXPECT_EQ(SA1Registers.PC, 0x8000);
    EXPECT_EQ(SA1Registers.P, 0x0134);
    EXPECT_EQ(SA1.PcCursor, Memory.RomImage);  // bank 0 $8000: the first ROM byte
}

TEST_F(Sa1Test, StatusAndEnablesMeetEitherWay) {
    // The SA-1 asks the main CPU first, then the main CPU enables it: one request.
    Write(SA1_TO_MAIN_CONTROL, {0x80});
    EXPECT_EQ(CPU.IrqSources, 0);
    Write(SA1_MAIN_IRQ_ENABLE, {0x80});
    EXPECT_EQ(CPU.IrqSources, IRQ_SRC_SA1);
    CPU.IrqSources = 0;
    Write(SA1_MAIN_IRQ_ENABLE, {0x80});  // the same enable again raises nothing
    EXPECT_EQ(CPU.IrqSources, 0);
    QrxSetIRQ(IRQ_SRC_SA1);
    EXPECT_EQ(QrxGetSA1(SA1_MAIN_STATUS) & 0x80, 0x80);
    Write(SA1_MAIN_IRQ_CLEAR, {0x80});
    EXPECT_EQ(CPU.IrqSources, 0);
    EXPECT_EQ(QrxGetSA1(SA1_MAIN_STATUS) & 0x80, 0);

    // The main CPU's request reaches the SA-1 once its enable rises.
    Write(SA1_CONTROL, {0x20 | 0x80});
    EXPECT_EQ(SA1.IrqKinds, 0);
    EXPECT_EQ(QrxGetSA1(SA1_STATUS), 0x80);
    Write(SA1_IRQ_ENABLE, {0x80});
    EXPECT_EQ(SA1.IrqKinds, SA1_IRQ_FROM_CPU);
    Write(SA1_IRQ_CLEAR, {0x80});
    EXPECT_EQ(SA1.IrqKinds, 0);
    EXPECT_EQ(SA1.FlagWord & SA1_FLAG_IRQ_PENDING, 0u);
    EXPECT_EQ(QrxGetSA1(SA1_STATUS), 0x00);
    // $2301 shows $2200's low bits beside its own flags.
    Write(SA1_CONTROL, {0x2A});
    EXPECT_EQ(QrxGetSA1(SA1_STATUS), 0x0A);
}

// ---------------------------------------------------------------------------------
// ROM pages
// ---------------------------------------------------------------------------------
struct PageCase {
    uint8_t value;         // written to $2220
    uint32_t imageOffset;  // of bank $C0 and of bank $00 at $8000
};

TEST_F(Sa1Test, RomPagesRemapBothProcessorsAndWrapIntoTheImage) {
    const PageCase cases[] = {
        {0x83, 0x300000},  // page 3, bit 7 ignored
        {0x05, 0x100000},  // pages past the 4 MB image wrap into it
        {0x07, 0x300000},
        {0x00, 0x000000},
    };
    Write(SA1_ROM_BANK_C + 1, {0x01, 0x02, 0x03});
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.value);
        Write(SA1_ROM_BANK_C, {c.value});
        for (uint32_t address : {0xC00000u, 0xC51234u, 0xCFFFFFu, 0x008000u, 0x018000u, 0x1FFFFFu}) {
            SCOPED_TRACE(address);
            const uint32_t bankOffset =
                address >= 0xC00000 ? address - 0xC00000 : (address >> 16) * 0x8000 + (address & 0x7FFF);
            const uint8_t* expected = Memory.RomImage + c.imageOffset + bankOffset;
            const uint32_t block = address >> kBlockShift;
            EXPECT_EQ(QrxMapPointer(Memory.BlockReadMap[block], address), expected);
            EXPECT_EQ(QrxMapPointer(SA1.ReadMap[block], address), expected);
            EXPECT_EQ(QrxSA1GetByte(address), ImageByte(c.imageOffset + bankOffset));
        }
    }
    // The other quarters keep their pages.
    EXPECT_EQ(QrxMapPointer(SA1.ReadMap[0xD00], 0xD00000), Memory.RomImage + 0x100000);
    EXPECT_EQ(QrxMapPointer(SA1.ReadMap[0xA08], 0xA08000), Memory.RomImage + 0x300000);
}

// The power-on map is the map of the bank registers' power-on values: writing
// those values again changes no entry of either processor's maps, on an image
// of a full page and on one smaller than a bank.
TEST_F(Sa1Test, PowerOnPagesAreThoseOfTheRegistersResetValues) {
    using Maps = std::vector<QrxMapEntry>;
    auto maps = [] {
        Maps all(Memory.BlockReadMap, Memory.BlockReadMap + kBlockCount);
        all.insert(all.end(), Memory.BlockWriteMap, Memory.BlockWriteMap + kBlockCount);
        all.insert(all.end(), SA1.ReadMap, SA1.ReadMap + kBlockCount);
        all.insert(all.end(), SA1.WriteMap, SA1.WriteMap + kBlockCount);
        return all;
    };
    Maps powerOn;
    for (uint32_t imageBytes : {0x8000u, kImageBytes}) {
        SCOPED_TRACE(imageBytes);
        Memory.ImageSize = imageBytes;
        Memory.SA1ROMMap();
        powerOn = maps();
        for (uint32_t which = 0; which < 4; ++which) {
            SCOPED_TRACE(::testing::Message() << "$222" << which << " = " << which);
            Write(static_cast<uint16_t>(SA1_ROM_BANK_C + which), {static_cast<uint8_t>(which)});
            ASSERT_TRUE(maps() == powerOn);
        }
        // Bank $81 is 32 KB into page 2, which the small image shows as its start again.
        EXPECT_EQ(QrxMapPointer(Memory.BlockReadMap[0x818], 0x818000),
                  Memory.RomImage + (0x200000 + 0x8000) % imageBytes);
    }
    // A console reset puts the registers back, and the banks of the 4 MB image with them.
    Write(SA1_ROM_BANK_C, {0x03, 0x02, 0x01, 0x00});
    ASSERT_FALSE(maps() == powerOn);
    const uint8_t hadSa1 = Settings.HasSa1;
    Settings.HasSa1 = 1;
    QrxSA1Init();
    Settings.HasSa1 = hadSa1;
    EXPECT_TRUE(maps() == powerOn);
}

TEST_F(Sa1Test, WorkedBankExample) {
    Write(SA1_ROM_BANK_C, {0x83});
    EXPECT_EQ(QrxSA1GetByte(0xC50000), ImageByte(0x300000 + 0x50000));
    EXPECT_EQ(QrxSA1GetByte(0x018000), ImageByte(0x300000 + 0x8000));
}

// ---------------------------------------------------------------------------------
// BW-RAM windows and bitmap views
// ---------------------------------------------------------------------------------
TEST_F(Sa1Test, BitmapViewOfBanks60To6F) {
    for (uint32_t block = 0x600; block < 0x700; ++block) {
        ASSERT_EQ(SA1.ReadMap[block], BLOCK_BWBITMAP);
        ASSERT_EQ(SA1.WriteMap[block], BLOCK_BWBITMAP);
    }
    Memory.SaveRam[1] = 0xA5;
    Write(SA1_BITMAP_FORMAT, {0x80});  // 2 bits a pixel
    QrxSA1SetByte(0xFF, 0x600005);
    EXPECT_EQ(Memory.SaveRam[1], 0xAD);  // only bits 2-3 change
    EXPECT_EQ(QrxSA1GetByte(0x600005), 3);
    EXPECT_EQ(QrxSA1GetByte(0x600004), 1);
    QrxSA1SetByte(0x07, 0x600005);
    EXPECT_EQ(Memory.SaveRam[1], 0xAD);
    // Pixel $40000 at 2 bits a pixel is byte $10000: the view wraps at 64 KB.
    Memory.SaveRam[0] = 0xE4;
    EXPECT_EQ(QrxSA1GetByte(0x640000), 0);
    EXPECT_EQ(QrxSA1GetByte(0x640003), 3);
    // At 4 bits a pixel $600003 is the high nibble of byte 1, the change seen at once.
    Write(SA1_BITMAP_FORMAT, {0x00});
    EXPECT_EQ(QrxSA1GetByte(0x600003), 0x0A);
    EXPECT_EQ(QrxSA1GetByte(0x600002), 0x0D);
    EXPECT_EQ(QrxSA1GetByte(0x620000), 0x04);  // pixel $20000 is byte $10000 = byte 0
}

struct WindowCase {
    uint8_t value;   // $2225
    uint32_t start;  // save RAM offset of the window
};

TEST_F(Sa1Test, WindowsStayInsideBwRam) {
    const WindowCase cases[] = {
        {0x03, 0x6000}, {0x0F, 0xE000}, {0x81, 0x0800}, {0xBF, 0x1F800}, {0xC0, 0x00000}, {0xFF, 0x1F800},
    };
    for (uint32_t i = 0; i < kSaveRamSize; ++i) Memory.SaveRam[i] = static_cast<uint8_t>(i ^ (i >> 8) ^ (i >> 16));
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.value);
        Write(SA1_BWRAM_WINDOW, {c.value});
        EXPECT_EQ(SA1.BwRamWindow, Memory.SaveRam + c.start);
        const bool bitmap = c.value & 0x80;
        EXPECT_EQ(SA1.ReadMap[0x006], bitmap ? BLOCK_BWBITMAP2 : BLOCK_BWRAM);
        EXPECT_EQ(SA1.WriteMap[0xBF7], bitmap ? BLOCK_BWBITMAP2 : BLOCK_BWRAM);
        if (!bitmap) {
            EXPECT_EQ(QrxSA1GetByte(0x007FFF), Memory.SaveRam[c.start + 0x1FFF]);
            continue;
        }
        // 4 bits a pixel: $6003 is the high nibble of window byte 1; the last
        // pixel's byte lies 4 KB on, wrapping to the start of BW-RAM.
        EXPECT_EQ(QrxSA1GetByte(0x006003), Memory.SaveRam[c.start + 1] >> 4);
        EXPECT_EQ(QrxSA1GetByte(0x807FFF), Memory.SaveRam[(c.start + 0xFFF) % kSaveRamSize] >> 4);
        QrxSA1SetByte(0x0C, 0x007FFE);
        EXPECT_EQ(Memory.SaveRam[(c.start + 0xFFF) % kSaveRamSize] & 0x0F, 0x0C);
    }
}

TEST_F(Sa1Test, MainCpuWindowFollows2224) {
    Write(SA1_MAIN_BWRAM_WINDOW, {0x0D});
    EXPECT_EQ(Memory.BwRam, Memory.SaveRam + 5 * 0x2000);
}

// ---------------------------------------------------------------------------------
// DMA
// ---------------------------------------------------------------------------------
// Starts a DMA: control, source, length, then the destination (its middle byte or,
// for a BW-RAM destination, its high byte starts it).
void StartDma(uint8_t control, uint32_t source, uint32_t destination, uint16_t length) {
    QrxSetSA1(control, SA1_DMA_CONTROL);
    for (uint32_t i = 0; i < 3; ++i) QrxSetSA1(static_cast<uint8_t>(source >> (8 * i)), SA1_DMA_SOURCE + i);
    QrxSetSA1(static_cast<uint8_t>(length), SA1_DMA_LENGTH);
    QrxSetSA1(static_cast<uint8_t>(length >> 8), SA1_DMA_LENGTH + 1);
    for (uint32_t i = 0; i < 3; ++i) QrxSetSA1(static_cast<uint8_t>(destination >> (8 * i)), SA1_DMA_DESTINATION + i);
}

struct DmaCase {
    const char* what;
    uint8_t control;
    uint32_t source, destination;
    uint16_t length;
    // What must have been copied: from where to where, how many bytes.
    const uint8_t* (*from)();
    uint8_t* (*to)();
    uint32_t copied;
};

const uint8_t* IramAt(uint32_t offset) { return Memory.RegisterMemory + kSa1IramOffset + offset; }

TEST_F(Sa1Test, DmaCopiesInsideSourceAndDestination) {
    const DmaCase cases[] = {
        // I-RAM offsets take 11 bits: $3410 is offset $410, and the copy stops at the end of I-RAM.
        {"I-RAM to I-RAM", 0x82, 0x3410, 0x3000, 0x0500, [] { return IramAt(0x410); },
         [] { return const_cast<uint8_t*>(IramAt(0)); }, 0x3F0},
        {"I-RAM to I-RAM, inside", 0x83, 0x0010, 0x0700, 0x0080, [] { return IramAt(0x010); },
         [] { return const_cast<uint8_t*>(IramAt(0x700)); }, 0x80},
        {"BW-RAM to I-RAM, stopped by I-RAM's end", 0x81, 0x41F000, 0x0780, 0x0100,
         [] { return const_cast<const uint8_t*>(Memory.SaveRam + 0xF000); },
         [] { return const_cast<uint8_t*>(IramAt(0x780)); }, 0x80},
        {"ROM to BW-RAM", 0x84, 0xC01234, 0x400100, 0x0040,
         [] { return const_cast<const uint8_t*>(Memory.RomImage + 0x1234); }, [] { return Memory.SaveRam + 0x100; },
         0x40},
        {"ROM to BW-RAM, a whole bank", 0x84, 0xC00000, 0x40FFF0, 0xFFFF,
         [] { return const_cast<const uint8_t*>(Memory.RomImage); }, [] { return Memory.SaveRam + 0xFFF0; }, 0xFFFF},
        {"I-RAM through the SA-1 map to BW-RAM", 0x84, 0x000700, 0x400000, 0x0200, [] { return IramAt(0x700); },
         [] { return Memory.SaveRam; }, 0x100},
    };
    for (const DmaCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        for (uint32_t i = 0; i < kSaveRamSize; ++i) Memory.SaveRam[i] = static_cast<uint8_t>(i * 7 + 3);
        for (uint32_t i = 0; i < kRegisterMemorySize; ++i) Memory.RegisterMemory[i] = static_cast<uint8_t>(i * 5 + 1);
        Memory.RegisterMemory[SA1_STATUS] = 0;
        Memory.RegisterMemory[SA1_IRQ_ENABLE] = 0;
        const std::vector<uint8_t> source(c.from(), c.from() + c.copied);
        const std::vector<uint8_t> registers(Memory.RegisterMemory, Memory.RegisterMemory + kRegisterMemorySize);
        const std::vector<uint8_t> save(Memory.SaveRam, Memory.SaveRam + kSaveRamSize);
        uint8_t* to = c.to();
        StartDma(c.control, c.source, c.destination, c.length);
        EXPECT_EQ(std::vector<uint8_t>(to, to + c.copied), source);
        // Nothing else changed: not past the copy, not past I-RAM, not past BW-RAM.
        const bool intoIram = !(c.control & 4);
        const uint8_t* start = intoIram ? Memory.RegisterMemory : Memory.SaveRam;
        const std::vector<uint8_t>& before = intoIram ? registers : save;
        const uint32_t at = static_cast<uint32_t>(to - start);
        for (uint32_t i = 0; i < before.size(); ++i) {
            if (i >= at && i < at + c.copied) continue;
            if (intoIram && i >= SA1_CONTROL && i < 0x2400) continue;  // the ports themselves
            ASSERT_EQ(start[i], before[i]) << "at " << std::hex << i;
        }
        EXPECT_EQ(QrxGetSA1(SA1_STATUS) & SA1_IRQ_DMA, SA1_IRQ_DMA);
        EXPECT_EQ(SA1.IrqKinds, 0);  // not enabled
    }
}

TEST_F(Sa1Test, DmaEndInterruptsTheSa1WhenEnabled) {
    Write(SA1_IRQ_ENABLE, {SA1_IRQ_DMA});
    StartDma(0x82, 0x3000, 0x3100, 0x10);
    EXPECT_EQ(SA1.IrqKinds, SA1_IRQ_DMA);
    EXPECT_NE(SA1.FlagWord & SA1_FLAG_IRQ_PENDING, 0u);
}

TEST_F(Sa1Test, DmaStopsAtTheEndOfWorkRam) {
    // Bank $7E in the SA-1 map is work RAM: the copy stops at its 128 KB end.
    std::memset(Memory.WorkRam, 0x5A, kWorkRamSize);
    StartDma(0x84, 0x7FFFF0, 0x400000, 0x0100);
    EXPECT_EQ(Memory.SaveRam[0x0F], 0x5A);
    EXPECT_EQ(Memory.SaveRam[0x10], 0x00);
}

// ---------------------------------------------------------------------------------
// Character conversion type 2
// ---------------------------------------------------------------------------------
// The planar tile of an 8 x 8 block of pixels (pixel[row * 8 + x]) at `depth`
// bits: planes 2n and 2n+1 interleaved row by row in the n-th 16 bytes, the
// leftmost pixel in bit 7.
std::vector<uint8_t> PlanarTile(const uint8_t* pixels, uint32_t depth) {
    std::vector<uint8_t> tile(depth * 8, 0);
    for (uint32_t row = 0; row < 8; ++row)
        for (uint32_t x = 0; x < 8; ++x)
            for (uint32_t plane = 0; plane < depth; ++plane)
                if (pixels[row * 8 + x] >> plane & 1)
                    tile[(plane / 2) * 16 + row * 2 + (plane & 1)] |= static_cast<uint8_t>(0x80 >> x);
    return tile;
}

struct ConversionCase {
    uint8_t control;  // $2231
    uint32_t depth;
    uint16_t destination;
    uint32_t iramStart;  // where in I-RAM the first tile begins
};

TEST_F(Sa1Test, TypeTwoStreamConvertsTwoTiles) {
    const ConversionCase cases[] = {
        {0x80, 8, 0x0100, 0x100}, {0x81, 4, 0x0040, 0x040}, {0x82, 2, 0x0010, 0x010},
        {0x83, 2, 0x0200, 0x200}, {0x80, 8, 0xFFF0, 0x7F0},  // the destination wraps inside I-RAM
    };
    uint8_t pixels[128];
    for (uint32_t i = 0; i < 128; ++i) pixels[i] = static_cast<uint8_t>(i * 37 + 11);
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.destination);
        SCOPED_TRACE(c.depth);
        SetUp();
        for (uint32_t i = 0; i < kRegisterMemorySize; ++i) Memory.RegisterMemory[i] = static_cast<uint8_t>(i * 3);
        std::memset(Memory.RegisterMemory + SA1_CONTROL, 0, 0x200);
        const std::vector<uint8_t> before(Memory.RegisterMemory, Memory.RegisterMemory + kRegisterMemorySize);
        Write(SA1_DMA_CONTROL, {0xA0});
        Write(SA1_CONVERSION_CONTROL, {c.control});
        Write(SA1_DMA_DESTINATION, {static_cast<uint8_t>(c.destination), static_cast<uint8_t>(c.destination >> 8)});
        const uint32_t tileBytes = c.depth * 8;
        auto iram = [&](uint32_t offset) { return Iram()[(c.iramStart + offset) % kSa1IramSize]; };
        for (uint32_t slot = 0; slot < 8; ++slot) {
            for (uint32_t i = 0; i < 16; ++i) QrxSetSA1(pixels[slot * 16 + i], SA1_BITMAP_FILE + i);
            if (slot == 3) {
                const std::vector<uint8_t> first = PlanarTile(pixels, c.depth);
                for (uint32_t i = 0; i < tileBytes; ++i) ASSERT_EQ(iram(i), first[i]) << i;
                // The second tile's place is not yet written.
                ASSERT_EQ(iram(tileBytes), before[kSa1IramOffset + (c.iramStart + tileBytes) % kSa1IramSize]);
            }
        }
        const std::vector<uint8_t> second = PlanarTile(pixels + 64, c.depth);
        for (uint32_t i = 0; i < tileBytes; ++i) ASSERT_EQ(iram(tileBytes + i), second[i]) << i;
        EXPECT_EQ(SA1.ConversionState, 0);
        // Nothing outside the two tiles changed.
        for (uint32_t i = 0; i < kRegisterMemorySize; ++i) {
            if (i >= SA1_CONTROL && i < 0x2400) continue;
            const uint32_t iramOffset = i - kSa1IramOffset;
            if (i >= kSa1IramOffset && i < kSa1IramOffset + kSa1IramSize &&
                (iramOffset - c.iramStart) % kSa1IramSize < 2 * tileBytes)
                continue;
            ASSERT_EQ(Memory.RegisterMemory[i], before[i]) << "at " << std::hex << i;
        }
    }
}

// ---------------------------------------------------------------------------------
// Our own SA-1 programs under qrx-run: the main CPU starts the SA-1, the SA-1
// leaves its results in I-RAM or BW-RAM, the main CPU copies them into work RAM.
// ---------------------------------------------------------------------------------
using Bytes = std::vector<uint8_t>;

class Sa1ProgramTest : public ::testing::Test {
public:
    void SetUp() override {
        if (QrxSA1OpcodeTable(0x0134) == nullptr) GTEST_SKIP() << "this build has no SA-1 processor core";
    }
    // Runs the program for `frames` frames; its work RAM, once the program has
    // marked it complete ($5A at $7E:0000).
    static ::testing::AssertionResult Run(const std::string& rom, Bytes& wram, int frames = 20) {
        const std::string dir = qrxtest::ScratchDir("sa1_" + rom);
        const std::string path = dir + "/wram";
        std::string err;
        const int status = qrxtest::RunQrx(
            {"--frames", std::to_string(frames), "--no-draw", "--dump-wram", path, qrxtest::RomPath(rom)}, &err);
        if (status != 0) return ::testing::AssertionFailure() << "qrx-run exited with " << status << ": " << err;
        if (!qrxtest::ReadFile(path, wram) || wram.size() != kWorkRamSize)
            return ::testing::AssertionFailure() << "no work RAM dump";
        if (wram[0] != 0x5A) return ::testing::AssertionFailure() << "the program did not finish";
        return ::testing::AssertionSuccess();
    }
    static Bytes At(const Bytes& b, uint32_t from, uint32_t count) {
        return Bytes(b.begin() + from, b.begin() + from + count);
    }
};

TEST_F(Sa1ProgramTest, ArithmeticUnitAndBitReader) {
    Bytes w;
    ASSERT_TRUE(Run("sa1_math", w));
    const Bytes results[] = {
        {0x00, 0x00, 0xFF, 0xFF, 0xFF},  // -32768 x 2
        {0x0E, 0x00, 0x02, 0x00, 0x00},  // 100 / 7
        {0x00, 0x00, 0x05, 0x00, 0x00},  // 5 / 0
        {0x01, 0x00, 0x00, 0x00, 0x00},  // -1 x -1
        {0x44, 0x16, 0x95, 0xFF, 0xFF},  // 1234 x -5678 = -7006652
        {0xF2, 0xFF, 0xFF, 0xFF, 0xFF},  // -100 / 7
        {0x00, 0x00, 0x00, 0x10, 0x00},  // a sum: $4000 x $4000
        {0x00, 0x00, 0x00, 0x20, 0x00},  // + $4000 x $4000
        {0x00, 0x80, 0x00, 0xE0, 0xFF},  // + -32768 x 32767
        {0x04, 0x00, 0x00, 0x00, 0x00},  // a new sum: 2 x 2
    };
    for (uint32_t i = 0; i < std::size(results); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(At(w, 0x2000 + 5 * i, 5), results[i]);
    }
    Bytes autoAdvance;
    for (uint32_t read = 0; read < 4; ++read) autoAdvance.push_back(static_cast<uint8_t>(StreamBits(5 * read) >> 8));
    autoAdvance.push_back(static_cast<uint8_t>(StreamBits(20)));
    autoAdvance.push_back(static_cast<uint8_t>(StreamBits(20) >> 8));
    EXPECT_EQ(At(w, 0x2080, 6), autoAdvance);
    Bytes manual;
    for (uint32_t bit : {4u, 16u, 32u}) {
        manual.push_back(static_cast<uint8_t>(StreamBits(bit)));
        manual.push_back(static_cast<uint8_t>(StreamBits(bit) >> 8));
    }
    EXPECT_EQ(At(w, 0x2090, 6), manual);
    EXPECT_EQ(At(w, 0x0100, 4), (Bytes{0x0E, 0x00, 0x02, 0x00}));  // the main CPU's 100 / 7
}

TEST_F(Sa1ProgramTest, DmaBothWaysAndTypeTwoConversion) {
    Bytes w;
    ASSERT_TRUE(Run("sa1_dma", w));
    Bytes romPattern, bwPattern;
    for (uint32_t i = 0; i < 64; ++i) {
        romPattern.push_back(static_cast<uint8_t>(i * 11 + 7));
        bwPattern.push_back(static_cast<uint8_t>(i * 3 + 1));
    }
    const uint32_t iram = 0x2000, bwram = 0x3000;     // where the copies lie in work RAM
    EXPECT_EQ(At(w, iram + 0x100, 64), romPattern);   // ROM -> I-RAM
    EXPECT_EQ(At(w, bwram + 0x200, 64), romPattern);  // I-RAM -> BW-RAM
    EXPECT_EQ(At(w, bwram + 0x400, 64), bwPattern);
    EXPECT_EQ(At(w, iram + 0x200, 64), bwPattern);  // BW-RAM -> I-RAM
    uint8_t pixels[128];
    for (uint32_t i = 0; i < 128; ++i) pixels[i] = static_cast<uint8_t>(i * 37 + 11);
    const struct { uint32_t depth, at; } tiles[] = {{8, 0x300}, {4, 0x380}, {2, 0x3C0}};
    for (const auto& t : tiles) {
        SCOPED_TRACE(t.depth);
        EXPECT_EQ(At(w, iram + t.at, t.depth * 8), PlanarTile(pixels, t.depth));
        EXPECT_EQ(At(w, iram + t.at + t.depth * 8, t.depth * 8), PlanarTile(pixels + 64, t.depth));
    }
}

TEST_F(Sa1ProgramTest, BitmapViews) {
    Bytes w;
    ASSERT_TRUE(Run("sa1_bitmap", w));
    const uint32_t iram = 0x2000, bwram = 0x3000;
    uint8_t twoBit[16];
    for (uint32_t i = 0; i < 16; ++i) twoBit[i] = i & 3;
    twoBit[1] = 2;  // pixel $40001 is pixel 1 again
    for (uint32_t b = 0; b < 4; ++b) {
        uint8_t packed = 0;
        for (uint32_t j = 0; j < 4; ++j) packed |= static_cast<uint8_t>(twoBit[4 * b + j] << (2 * j));
        EXPECT_EQ(w[bwram + b], packed) << b;
    }
    EXPECT_EQ(At(w, iram, 16), Bytes(twoBit, twoBit + 16));
    for (uint32_t b = 0; b < 8; ++b) {
        const uint8_t low = (2 * b) ^ 15, high = (2 * b + 1) ^ 15;  // pixels $100 + i hold i ^ 15
        EXPECT_EQ(w[bwram + 0x80 + b], static_cast<uint8_t>(low | high << 4)) << b;
        EXPECT_EQ(w[iram + 0x10 + 2 * b], low);
        EXPECT_EQ(w[iram + 0x11 + 2 * b], high);
    }
    for (uint32_t b = 0; b < 4; ++b) {
        const uint8_t low = 2 * b + 1, high = 2 * b + 2;  // window pixels i hold i + 1
        EXPECT_EQ(w[bwram + 0x800 + b], static_cast<uint8_t>(low | high << 4)) << b;
        EXPECT_EQ(w[iram + 0x20 + 2 * b], low);
        EXPECT_EQ(w[iram + 0x21 + 2 * b], high);
    }
}

TEST_F(Sa1ProgramTest, RomBankRegistersOnAFourMegabyteImage) {
    Bytes w, image;
    ASSERT_TRUE(Run("sa1_banks", w));
    ASSERT_TRUE(qrxtest::ReadFile(qrxtest::RomPath("sa1_banks"), image));
    ASSERT_EQ(image.size(), 0x400000u);
    // The four probes of a page: the first and last byte of the Lo-ROM banks
    // (bank 0 $8000, bank $1F $FFFF) and of the Hi-ROM banks.
    auto probes = [&](uint32_t value) {
        const uint32_t page = (value & 7) % 4;  // pages past the image wrap into it
        const uint32_t first = page * 0x100000, last = first + 0xFFFFF;
        return Bytes{image[first], image[last], image[first], image[last]};
    };
    const uint8_t values[9] = {0, 1, 2, 3, 4, 5, 6, 7, 0x82};
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t v = 0; v < 9; ++v) {
            SCOPED_TRACE(::testing::Message() << "$222" << r << " = " << int(values[v]));
            EXPECT_EQ(At(w, 0x2000 + (r * 9 + v) * 4, 4), probes(values[v]));
        }
    }
    // The SA-1 sees the pages the main CPU set: $2221 = 2, $2222 = 3, $2223 = $81.
    EXPECT_EQ(At(w, 0x2200, 4), probes(2));
    EXPECT_EQ(At(w, 0x2204, 4), probes(3));
    EXPECT_EQ(At(w, 0x2208, 4), probes(0x81));
}

TEST_F(Sa1ProgramTest, InterruptsBothWays) {
    Bytes w;
    ASSERT_TRUE(Run("sa1_irq", w));
    // The SA-1: one interrupt, taken out of WAI and returned past it; its status
    // showed the main CPU's request until it was acknowledged.
    EXPECT_EQ(At(w, 0x2000, 4), (Bytes{0x01, 0xAA, 0x80, 0x00}));
    // The main CPU: one interrupt, through $220E and not its own vector; $2300
    // showed the request (and $2209 bit 6) until it was acknowledged.
    EXPECT_EQ(w[0x0010], 1);
    EXPECT_EQ(w[0x0011], 0);
    EXPECT_EQ(w[0x0002], 0xC0);
    EXPECT_EQ(w[0x0003], 0x40);
}

// ---------------------------------------------------------------------------------
// The repair after a saved state was loaded
// ---------------------------------------------------------------------------------
TEST_F(Sa1Test, FixUpAfterLoadRebuildsFromTheRegisters) {
    // The loaded register memory: held in reset, page 3 at $2220, page 1 at $2223,
    // bitmap window page 2, 2 bits a pixel, main window 8 KB page 6.
    uint8_t* r = Memory.RegisterMemory;
    r[SA1_CONTROL] = 0x20;
    r[SA1_ROM_BANK_C] = 3;
    r[SA1_ROM_BANK_F] = 1;
    r[SA1_BWRAM_WINDOW] = 0x82;
    r[SA1_BITMAP_FORMAT] = 0x80;
    r[SA1_MAIN_BWRAM_WINDOW] = 6;
    SA1Registers.PB = 0x00;
    SA1Registers.PC = 0x8010;
    SA1Registers.P = 0x0183;  // emulation, N, Z, C
    SA1.Sa1Running = 1;
    SA1.DispatchTable = kSomeTable;
    QrxFixSA1AfterSnapshotLoad();
    EXPECT_EQ(SA1.Halted, 1);
    EXPECT_EQ(SA1.Sa1Running, 0);
    EXPECT_EQ(QrxMapPointer(SA1.ReadMap[0x008], 0x008000), Memory.RomImage + 0x300000);
    EXPECT_EQ(QrxMapPointer(Memory.BlockReadMap[0xC00], 0xC00000), Memory.RomImage + 0x300000);
    EXPECT_EQ(QrxMapPointer(SA1.ReadMap[0xF00], 0xF00000), Memory.RomImage + 0x100000);
    EXPECT_EQ(SA1.PcCursor, Memory.RomImage + 0x300010);
    EXPECT_EQ(SA1.BwRamWindow, Memory.SaveRam + 0x1000);
    EXPECT_EQ(SA1.ReadMap[0x007], BLOCK_BWBITMAP2);
    EXPECT_EQ(SA1.BitmapDepth, 2);
    EXPECT_EQ(Memory.BwRam, Memory.SaveRam + 0xC000);
    EXPECT_EQ(SA1.ZeroTest, 0);
    EXPECT_EQ(SA1.SignTest & 0x80, 0x80);
    EXPECT_EQ(SA1.CarryBit, 1);
    EXPECT_EQ(SA1.OverflowBit, 0);
}

struct PcCase {
    uint32_t address;
    uint8_t* (*expected)();  // the host byte the program counter lands on
};

TEST_F(Sa1Test, ProgramCounterRebaseFollowsTheSa1Map) {
    Write(SA1_BWRAM_WINDOW, {0x02});  // the window from BW-RAM $4000
    const PcCase cases[] = {
        {0x000100, [] { return Memory.RegisterMemory + kSa1IramOffset + 0x100; }},  // I-RAM at $0000
        {0x803456, [] { return Memory.RegisterMemory + 0x3456; }},
        {0x006010, [] { return Memory.SaveRam + 0x4010; }},  // the BW-RAM window
        {0x001000, [] { return Memory.WorkRam + 0x1000; }},  // unmapped: work RAM
        {0xC01234, [] { return Memory.RomImage + 0x1234; }},
    };
    for (const PcCase& c : cases) {
        SCOPED_TRACE(c.address);
        QrxSA1SetPCBase(c.address);
        EXPECT_EQ(SA1.PcCursor, c.expected());
        EXPECT_EQ(SA1.PcCursor - SA1.PcBase, static_cast<ptrdiff_t>(c.address & 0xFFFF));
    }
}

TEST_F(Sa1Test, WordsTakeTheirHighByteFromTheNextAddress) {
    Memory.RegisterMemory[kSa1IramOffset] = 0x34;  // $000000 and $800000: I-RAM byte 0
    EXPECT_EQ(QrxSA1GetWord(0xFFFFFF), (0x34 << 8) | ImageByte(0x3FFFFF));
    EXPECT_EQ(QrxSA1GetWord(0x7FFFFF) & 0xFF, Memory.WorkRam[0x1FFFF]);
    EXPECT_EQ(QrxSA1GetWord(0x7FFFFF) >> 8, 0x34);
    QrxSA1SetWord(0xBEEF, 0x0007FF);  // I-RAM's last byte, then $000800 (register memory $3800)
    EXPECT_EQ(Memory.RegisterMemory[kSa1IramOffset + 0x7FF], 0xEF);
    EXPECT_EQ(Memory.RegisterMemory[kSa1IramOffset + 0x800], 0xBE);
}

// Every write of $2200-$22FF leaves its byte in the image, whatever its port does
// besides: the write table has a writer for each address, and each one stores.
TEST_F(Sa1Test, EveryWritePortKeepsItsByteInTheImage) {
    for (uint32_t a = SA1_CONTROL; a < SA1_MAIN_STATUS; ++a) {
        const uint8_t byte = static_cast<uint8_t>(ImageByte(a) | 1);
        QrxSetSA1(byte, static_cast<uint16_t>(a));
        EXPECT_EQ(Memory.RegisterMemory[a], byte) << std::hex << a;
    }
}

TEST_F(Sa1Test, PortsAboveTheWriteRangeAreNotStored) {
    Memory.RegisterMemory[0x2310] = 0x11;
    QrxSetSA1(0x99, 0x2310);
    QrxSetSA1(0x99, SA1_MAIN_STATUS);
    EXPECT_EQ(Memory.RegisterMemory[0x2310], 0x11);
    EXPECT_EQ(QrxGetSA1(0x2310), 0x11);
    QrxSetSA1(0x42, 0x22F0);  // undecoded in the write range: stored
    EXPECT_EQ(QrxGetSA1(0x22F0), 0x42);
}

}  // namespace
