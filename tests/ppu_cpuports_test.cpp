// Tests of the CPU register ports $4000-$5FFF: the multiplier and divider,
// the interrupt, timer and status registers, the DMA channel registers, the
// S-DD1 bank registers and the controller serial ports, driven directly through
// QrxSetCPU/QrxGetCPU on a freshly reset picture unit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cpu.h"
#include "dma.h"
#include "getset.h"
#include "memmap.h"
#include "picture_unit.h"
#include "ppu.h"

namespace {

using namespace qrxppu;

class CpuPorts : public PictureUnit {};

// ---------------------------------------------------------------------------
// CPU ports: arithmetic
// ---------------------------------------------------------------------------

TEST_F(CpuPorts, MultiplyUnsigned) {
    WC(CPU_WRMPYA, 0xFF);
    WC(CPU_WRMPYB, 0xFF);
    EXPECT_EQ(RC(CPU_RDMPYL), 0x01);
    EXPECT_EQ(RC(CPU_RDMPYH), 0xFE);
}

TEST_F(CpuPorts, DivideIncludingByZero) {
    const struct {
        uint16_t dividend;
        uint8_t divisor;
        uint16_t q, r;
    } cases[] = {{0x1234, 0, 0xFFFF, 0x1234}, {0x1234, 0x10, 0x0123, 0x0004}, {0xFFFF, 0xFF, 0x0101, 0}, {5, 7, 0, 5}};
    for (const auto& c : cases) {
        WC(CPU_WRDIVL, static_cast<uint8_t>(c.dividend));
        WC(CPU_WRDIVH, static_cast<uint8_t>(c.dividend >> 8));
        WC(CPU_WRDIVB, c.divisor);
        EXPECT_EQ(RC(CPU_RDDIVL) | (RC(CPU_RDDIVH) << 8), c.q);
        EXPECT_EQ(RC(CPU_RDMPYL) | (RC(CPU_RDMPYH) << 8), c.r);
    }
}

// ---------------------------------------------------------------------------
// CPU ports: status and control
// ---------------------------------------------------------------------------

TEST_F(CpuPorts, BlankFlagsOf4212) {
    const struct {
        int32_t line, clock;
        uint8_t value;
    } cases[] = {{0, 0, 0x00},   {0, 1023, 0x00},   {0, 1024, 0x40}, {224, 1300, 0x40},
                 {225, 0, 0x81}, {227, 1024, 0xC1}, {228, 0, 0x80},  {262, 0, 0x80}};
    for (const auto& c : cases) {
        CPU.ScanLine = c.line;
        CPU.LineClock = c.clock;
        EXPECT_EQ(RC(CPU_HVBJOY), c.value) << c.line << "," << c.clock;
    }
    PPU.VisibleLines = 239;
    CPU.ScanLine = 225;
    CPU.LineClock = 0;
    EXPECT_EQ(RC(CPU_HVBJOY), 0x00);
}

TEST_F(CpuPorts, TimerStatusOf4211) {
    CPU.LineClock = 1024;
    EXPECT_EQ(RC(CPU_TIMEUP), 0x40);
    CPU.LineClock = 10;
    CPU.IrqSources = IRQ_SRC_VTIMER | IRQ_SRC_SA1;
    CPU.RunFlags = RF_IRQ_PENDING;
    EXPECT_EQ(RC(CPU_TIMEUP), 0x80);
    EXPECT_EQ(CPU.IrqSources, IRQ_SRC_SA1);
    EXPECT_EQ(CPU.RunFlags & RF_IRQ_PENDING, RF_IRQ_PENDING);
    CPU.IrqSources = IRQ_SRC_HTIMER;
    WC(CPU_TIMEUP, 0);
    EXPECT_EQ(CPU.IrqSources, 0);
    EXPECT_EQ(CPU.RunFlags & RF_IRQ_PENDING, 0u);
}

TEST_F(CpuPorts, StatusRegistersIgnoreWrites) {
    Reg(CPU_JOY1L) = 0x12;
    WC(CPU_JOY1L, 0x99);
    EXPECT_EQ(Reg(CPU_JOY1L), 0x12);
    Reg(CPU_RDNMI) = 0x80;
    WC(CPU_RDNMI, 0x55);
    EXPECT_EQ(Reg(CPU_RDNMI), 0);
}

// $4210 reads the NMI flag in bit 7 and clears it, the CPU version 2 in bits
// 3-0, and in bits 6-4 the open bus: the last byte the data bus carried, which
// for a read of $4210 is the address's high byte $42 (bits 6-4: 100).
TEST_F(CpuPorts, NmiFlagReadCarriesOpenBusAndVersion) {
    const struct {
        uint8_t stored;
        uint8_t first, second;
    } cases[] = {
        {0x80, 0xC2, 0x42},  // flag set: read once, then clear
        {0x00, 0x42, 0x42},  // no NMI: open bus and version only
        {0xFF, 0xC2, 0x42},  // other stored bits never show
        {0x7F, 0x42, 0x42},
    };
    for (const auto& c : cases) {
        Reg(CPU_RDNMI) = c.stored;
        EXPECT_EQ(RC(CPU_RDNMI), c.first) << std::hex << int(c.stored);
        EXPECT_EQ(RC(CPU_RDNMI), c.second) << std::hex << int(c.stored);
        EXPECT_EQ(Reg(CPU_RDNMI), 0);
    }
}

// The same through the memory map, as a program's LDA $4210 / BIT $4210 reads it.
TEST_F(CpuPorts, NmiFlagReadThroughTheMemoryMap) {
    Memory.LoROMMap();
    Reg(CPU_RDNMI) = 0x80;
    const uint8_t value = QrxGetByte(CPU_RDNMI);  // bank $00
    EXPECT_EQ(value & 0x80, 0x80);
    EXPECT_EQ(value & 0x40, 0x40) << "BIT $4210 sets V";
    EXPECT_EQ(value & 0x0F, 2) << "CPU version";
    EXPECT_EQ(QrxGetByte(0x800000 | CPU_RDNMI), 0x42);
}

// The interpreter reads $4200-$421F through the ports' table without storing its
// working state: what it reads, and what the read leaves behind, is what the port
// gives at the cycle after the block's access cost (6 a byte, 12 a word).
struct StatusReadState {
    const char* name;
    int32_t line, clock;
    uint8_t irqSources;
    uint8_t nmiFlag, dmaEnable;
};

const StatusReadState kStatusReadStates[] = {
    {"a visible line before H-blank, nothing pending", 10, 100, 0, 0x00, 0x00},
    {"V-blank, H-blank reached by the read's own cycles, timer IRQs pending", 225, 1020, 0x83, 0x80, 0x01},
    {"the automatic joypad read's lines, a timer IRQ pending", 226, 1200, 0x01, 0x80, 0x00},
};

struct StatusReadResult {
    uint16_t value;
    uint8_t irqSources;
    uint32_t runFlags;
    const uint8_t* idleMark;
    uint8_t nmiFlag, dmaEnable;
    bool operator==(const StatusReadResult&) const = default;
};

void ArrangeStatusRead(const StatusReadState& st) {
    CPU.ScanLine = st.line;
    CPU.LineClock = st.clock;
    CPU.IrqSources = st.irqSources;
    CPU.RunFlags = st.irqSources ? RF_IRQ_PENDING : 0;
    CPU.InstrStart = &Memory.WorkRam[0x123];
    CPU.IdleLoopMark = nullptr;
    PPU.IrqDot = 0x1A5;
    PPU.IrqLine = 0x0E7;
    IPPU.ActiveHdmaMask = 0x24;
    for (uint32_t a = CPU_WRIO; a <= CPU_JOY4H; ++a) Reg(a) = static_cast<uint8_t>(a * 7);
    Reg(CPU_RDNMI) = st.nmiFlag;
    Reg(CPU_MDMAEN) = st.dmaEnable;
}

StatusReadResult StatusReadLeft(uint16_t value) {
    return {value, CPU.IrqSources, CPU.RunFlags, CPU.IdleLoopMark, Reg(CPU_RDNMI), Reg(CPU_MDMAEN)};
}

TEST_F(CpuPorts, StatusRegistersReadThroughTheInterpreterAsThroughThePort) {
    Memory.LoROMMap();
    for (const StatusReadState& st : kStatusReadStates) {
        for (uint16_t a = CPU_NMITIMEN; a <= CPU_JOY4H; ++a) {
            char where[8];
            std::snprintf(where, sizeof where, "$%04X", a);
            SCOPED_TRACE(std::string(st.name) + ", " + where);
            ArrangeStatusRead(st);
            CPU.LineClock += 6;
            const StatusReadResult port = StatusReadLeft(RC(a));
            ArrangeStatusRead(st);
            QrxWork w{};
            w.clk = st.clock;
            const StatusReadResult viaMap = StatusReadLeft(QrxGetByteVia(QrxWorkingAccess{w}, a));
            EXPECT_EQ(viaMap, port);
            EXPECT_EQ(w.clk, st.clock + 6);
            if (a == CPU_JOY4H) continue;

            ArrangeStatusRead(st);
            CPU.LineClock += 12;
            const uint8_t low = RC(a);
            const StatusReadResult portWord = StatusReadLeft(static_cast<uint16_t>(low | (RC(a + 1) << 8)));
            ArrangeStatusRead(st);
            w.clk = st.clock;
            const StatusReadResult wordViaMap = StatusReadLeft(QrxGetWordVia(QrxWorkingAccess{w}, a));
            EXPECT_EQ(wordViaMap, portWord);
            EXPECT_EQ(w.clk, st.clock + 12);
        }
    }
}

TEST_F(CpuPorts, DmaEnableReadsAlternate) {
    Reg(CPU_MDMAEN) = 0x01;
    EXPECT_EQ(RC(CPU_MDMAEN), 0);
    EXPECT_EQ(RC(CPU_MDMAEN), 1);
    EXPECT_EQ(RC(CPU_MDMAEN), 0);
}

TEST_F(CpuPorts, HdmaOffStartsNoChannel) {
    Settings.HdmaOff = 1;
    WC(CPU_HDMAEN, 0xFF);
    EXPECT_EQ(RC(CPU_HDMAEN), 0);
    EXPECT_EQ(IPPU.ActiveHdmaMask, 0);
    EXPECT_EQ(missing.HdmaChannelsUsed, 0xFF);
    Settings.HdmaOff = 0;
    WC(CPU_HDMAEN, 0x05);
    EXPECT_EQ(RC(CPU_HDMAEN), 0x05);
}

TEST_F(CpuPorts, LateNmiEnableInEarlyVBlank) {
    CPU.NmiDelay = 4;
    CPU.ScanLine = PPU.VisibleLines + 15;
    WC(CPU_NMITIMEN, 0x80);
    EXPECT_TRUE(CPU.RunFlags & RF_NMI_PENDING);
    EXPECT_EQ(CPU.NmiThisFrame, 1);
    EXPECT_EQ(CPU.NmiCountdown, 4u);

    CPU.RunFlags = 0;
    CPU.NmiThisFrame = 0;
    WC(CPU_NMITIMEN, 0x80);  // already enabled: nothing
    EXPECT_FALSE(CPU.RunFlags & RF_NMI_PENDING);

    WC(CPU_NMITIMEN, 0x00);
    CPU.ScanLine = PPU.VisibleLines + 16;
    WC(CPU_NMITIMEN, 0x80);
    EXPECT_FALSE(CPU.RunFlags & RF_NMI_PENDING);
}

// Enabling the V timer on the line it names raises its IRQ at once (the delay
// then protects it from the rest of the same write); moving the line onto the
// current one does the same; turning the H timer off parks its position.
TEST_F(CpuPorts, TimerEnablesRaiseAndDropIrqs) {
    CPU.ScanLine = 100;
    WC(CPU_VTIMEL, 100);
    EXPECT_EQ(CPU.IrqSources, 0);  // timer still off
    WC(CPU_NMITIMEN, 0x20);
    EXPECT_EQ(CPU.IrqSources, IRQ_SRC_VTIMER);
    EXPECT_TRUE(CPU.RunFlags & RF_IRQ_PENDING);
    EXPECT_EQ(missing.UsedVIrq, 1);
    EXPECT_EQ(missing.VIrqLineUsed, 100);

    CPU.IrqCountdown = 0;  // delivered: the next $4200 write drops it
    WC(CPU_NMITIMEN, 0x20);
    EXPECT_EQ(CPU.IrqSources, 0);
    EXPECT_FALSE(CPU.RunFlags & RF_IRQ_PENDING);

    CPU.ScanLine = 101;
    WC(CPU_VTIMEL, 101);  // the line moves onto the current one
    EXPECT_EQ(CPU.IrqSources, IRQ_SRC_VTIMER);

    WC(CPU_NMITIMEN, 0x10);
    EXPECT_EQ(PPU.HIrqOn, 1);
    EXPECT_EQ(PPU.VIrqOn, 0);
    EXPECT_EQ(missing.UsedHIrq, 1);
    WC(CPU_NMITIMEN, 0x00);
    EXPECT_EQ(PPU.HIrqOn, 0);
    EXPECT_EQ(PPU.HIrqCycle, Settings.LineCycles + 1);
}

TEST_F(CpuPorts, TimerPositionRegisters) {
    WC(CPU_HTIMEL, 0x34);
    WC(CPU_HTIMEH, 0xFF);
    EXPECT_EQ(PPU.IrqDot, 0x134);
    EXPECT_EQ(RC(CPU_HTIMEL), 0x34);
    EXPECT_EQ(RC(CPU_HTIMEH), 0x01);
    WC(CPU_VTIMEL, 0x10);
    WC(CPU_VTIMEH, 0x01);
    EXPECT_EQ(PPU.IrqLine, 0x110);
    EXPECT_EQ(missing.VIrqLineUsed, 0x110);
    EXPECT_EQ(RC(CPU_VTIMEH), 0x01);
}

TEST_F(CpuPorts, DmaChannelRegistersDecode) {
    WC(QrxDmaPort(5, DMA_DMAP), 0xDB);
    EXPECT_EQ(DMA[5].PortToMem, 1);
    EXPECT_EQ(DMA[5].UsePointers, 1);
    EXPECT_EQ(DMA[5].MemDown, 1);
    EXPECT_EQ(DMA[5].MemFixed, 1);
    EXPECT_EQ(DMA[5].XferMode, 3);
    WC(QrxDmaPort(5, DMA_DASL), 0x34);
    WC(QrxDmaPort(5, DMA_DASH), 0x12);
    EXPECT_EQ(DMA[5].Length, 0x1234);
    EXPECT_EQ(DMA[5].DataOffset, 0x1234);
    WC(QrxDmaPort(5, DMA_DASB), 0x7E);
    EXPECT_EQ(RC(QrxDmaPort(5, DMA_DASB)), 0x7E);
    WC(QrxDmaPort(5, DMA_NTRL), 0x85);
    EXPECT_EQ(DMA[5].LinesLeft, 5);
    EXPECT_EQ(DMA[5].OnceOnly, 0);
    DMA[5].LinesLeft = 2;
    EXPECT_EQ(RC(QrxDmaPort(5, DMA_NTRL)), 0x85);  // channel not active: stored byte
    IPPU.ActiveHdmaMask = 0x20;
    EXPECT_EQ(RC(QrxDmaPort(5, DMA_NTRL)), 2);
    // While H-DMA runs the table address registers still read the bytes written.
    WC(QrxDmaPort(5, DMA_A2AL), 0x21);
    WC(QrxDmaPort(5, DMA_A2AH), 0x43);
    DMA[5].TableOffset = 0x9999;
    EXPECT_EQ(RC(QrxDmaPort(5, DMA_A2AL)), 0x21);
    EXPECT_EQ(RC(QrxDmaPort(5, DMA_A2AH)), 0x43);
    const uint16_t unassigned = QrxDmaPort(5, DMA_NTRL + 1);  // $435B: no register
    WC(unassigned, 0x77);
    EXPECT_EQ(missing.UnknownCpuWrite, unassigned);
    EXPECT_EQ(Reg(unassigned), 0x77);
}

TEST_F(CpuPorts, SlowRegistersCostSixCycles) {
    CPU.LineClock = 100;
    RC(CPU_JOYSER0);
    EXPECT_EQ(CPU.LineClock, 106);
    WC(CPU_JOYSER0, 0);
    EXPECT_EQ(CPU.LineClock, 112);
    RC(CPU_HVBJOY);
    EXPECT_EQ(CPU.LineClock, 112);
    EXPECT_EQ(RC(CPU_SLOW_FIRST), 0x40);
}

// The S-DD1 bank registers act only on S-DD1 cartridges, and never point a
// window past the loaded image.
TEST_F(CpuPorts, Sdd1BankRegistersOnlyWithTheChip) {
    const uint32_t block = 0xC0 << 4;
    const QrxMapEntry before = Memory.BlockReadMap[block];
    WC(CPU_SDD1_BANKS, 0x07);
    EXPECT_EQ(Memory.BlockReadMap[block], before);
    EXPECT_EQ(Reg(CPU_SDD1_BANKS), 0x07);

    Settings.HasSdd1 = 1;
    const uint32_t savedSize = Memory.ImageSize;
    for (uint32_t size : {0x200000u, 0x180000u, 0x400000u, kImageArea}) {
        Memory.ImageSize = size;  // pages past the image wrap within it
        for (uint8_t value = 0; value < 16; value++) {
            WC(CPU_SDD1_BANK_D0, value);  // window 1: banks $D0-$DF
            for (uint32_t bank = 0xD0; bank <= 0xDF; bank++) {
                const QrxMapEntry e = Memory.BlockReadMap[bank << 4];
                ASSERT_FALSE(QrxIsMarker(e));
                const uint8_t* first = QrxMapPointer(e, 0);
                ASSERT_GE(first, Memory.RomImage);
                ASSERT_LE(first + 0x10000, Memory.RomImage + size)
                    << std::hex << "size " << size << " value " << int(value) << " bank " << bank;
            }
        }
    }
    Memory.ImageSize = 0x400000;
    WC(CPU_SDD1_BANK_E0, 0x03);  // window 2 shows page 3: bank $E0 at 3 MB
    EXPECT_EQ(QrxMapPointer(Memory.BlockReadMap[0xE0 << 4], 0), Memory.RomImage + 0x300000);
    Memory.ImageSize = savedSize;
}

// ---------------------------------------------------------------------------
// Controller serial ports
// ---------------------------------------------------------------------------

TEST_F(CpuPorts, StrobeRestartsPositionsOnlyOnARisingEdge) {
    PPU.Pad1SerialBit = 5;
    WC(CPU_JOYSER0, 1);
    EXPECT_EQ(PPU.Pad1SerialBit, 0);
    PPU.Pad1SerialBit = 5;
    WC(CPU_JOYSER0, 1);
    EXPECT_EQ(PPU.Pad1SerialBit, 5);
    WC(CPU_JOYSER0, 0);
    WC(CPU_JOYSER0, 1);
    EXPECT_EQ(PPU.Pad1SerialBit, 0);
    EXPECT_EQ(RC(CPU_JOYSER0), 0);  // strobe high reads 0
}

TEST_F(CpuPorts, SerialOrderIsHighHalfThenLowHalf) {
    const uint32_t word = 0x80000000u | 0x8421u | 0x00A50000u;
    IPPU.PadWords[0] = word;
    WC(CPU_JOYSER0, 1);
    WC(CPU_JOYSER0, 0);
    std::vector<uint32_t> bits;
    for (int i = 0; i < 33; i++) bits.push_back(RC(CPU_JOYSER0));
    for (int i = 0; i < 16; i++) EXPECT_EQ(bits[i], (word >> (15 - i)) & 1) << i;
    for (int i = 16; i < 32; i++) EXPECT_EQ(bits[i], (word >> (47 - i)) & 1) << i;
    EXPECT_EQ(bits[16], 1u);       // the connected bit, 17th read
    EXPECT_EQ(bits[32], bits[0]);  // 33rd read starts again at bit 15
}

TEST_F(CpuPorts, SwapExchangesThePorts) {
    IPPU.PadWords[0] = 0x0000;
    IPPU.PadWords[1] = 0x8000;
    Settings.PadsSwapped = 1;
    EXPECT_EQ(RC(CPU_JOYSER0), 1);
    EXPECT_EQ(RC(CPU_JOYSER1), 0);
}

TEST_F(CpuPorts, MultitapPorts) {
    IPPU.ControllerKind = CONTROLLER_MULTITAP;
    WC(CPU_JOYSER0, 1);
    EXPECT_EQ(RC(CPU_JOYSER1), 2);  // presence signal
    WC(CPU_JOYSER0, 0);
    IPPU.PadWords[1] = 0x8000;
    IPPU.PadWords[2] = 0x0000;
    IPPU.PadWords[3] = 0x0000;
    IPPU.PadWords[4] = 0x8000;
    // $4201 bit 7 clear: pads 4 and 5 on Pad3SerialBit.
    EXPECT_EQ(RC(CPU_JOYSER1), 2);
    EXPECT_EQ(PPU.Pad3SerialBit, 1);
    EXPECT_EQ(PPU.Pad2SerialBit, 0);
    WC(CPU_WRIO, 0x80);
    EXPECT_EQ(RC(CPU_JOYSER1), 1);
    EXPECT_EQ(PPU.Pad2SerialBit, 1);
}

TEST_F(CpuPorts, StrobedReadsCycleTheMouseSpeed) {
    IPPU.ControllerKind = CONTROLLER_MOUSE_1;
    WC(CPU_JOYSER0, 1);
    const uint8_t speeds[] = {1, 2, 0};
    for (uint8_t s : speeds) {
        EXPECT_EQ(RC(CPU_JOYSER0), 0);
        EXPECT_EQ(PPU.MouseSensitivity[0], s);
    }
    RC(CPU_JOYSER1);  // the mouse is not on port 2
    EXPECT_EQ(PPU.MouseSensitivity[0], 0);
}

}  // namespace
