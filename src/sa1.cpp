// The SA-1's register ports, arithmetic unit, variable-length bit reader, DMA,
// character conversion, ROM bank and BW-RAM mappings, and its portable memory
// access. The SA-1 program itself runs only when an SA-1 processor core is
// built in: without one the SA-1 has no opcode table, never starts, and its
// run slice does nothing. Called by the picture register ports, the console
// reset and the saved-state loaders, all on the emulation thread.
#include "sa1.h"

#include <cstdio>
#include <cstring>

#include "port.h"

namespace {

constexpr uint32_t kIramOffset = 0x3000;          // I-RAM within the register memory
constexpr uint32_t kIramDmaMask = 0x3FF;          // DMA reaches the first 1 KB of I-RAM
constexpr uint32_t kIramMask = 0x7FF;             // 2 KB of I-RAM
constexpr uint32_t kConversionRingOffset = 0x5F0000;  // within the ROM buffer

uint8_t& Reg(uint32_t address) { return Memory.RegisterMemory[address & 0x7FFF]; }
uint8_t* Iram() { return Memory.RegisterMemory + kIramOffset; }

bool Ready() { return Memory.RegisterMemory != nullptr && Memory.SaveRam != nullptr; }

void RaiseSa1Interrupt(uint8_t kind) {
    SA1.FlagWord |= SA1_FLAG_IRQ_PENDING;
    SA1.IrqKinds |= kind;
}

// A BW-RAM window byte; the window's reach wraps inside the 128 KB save RAM
// so that no window register value can address past it.
uint8_t& WindowByte(uint32_t offsetInWindow) {
    const uint32_t base =
        SA1.BwRamWindow != nullptr ? static_cast<uint32_t>(SA1.BwRamWindow - Memory.SaveRam) : 0;
    return Memory.SaveRam[(base + offsetInWindow) & (kSaveRamSize - 1)];
}

uint8_t ReadBitmapPixel(uint32_t pixel, bool viaWindow) {
    if (SA1.BitmapDepth == 2) {
        const uint32_t at = (pixel >> 2) & 0xFFFF;
        const uint8_t byte = viaWindow ? WindowByte(at) : Memory.SaveRam[at];
        return (byte >> ((pixel & 3) * 2)) & 3;
    }
    const uint32_t at = (pixel >> 1) & 0xFFFF;
    const uint8_t byte = viaWindow ? WindowByte(at) : Memory.SaveRam[at];
    return (byte >> ((pixel & 1) * 4)) & 0x0F;
}

void WriteBitmapPixel(uint32_t pixel, uint8_t value, bool viaWindow) {
    if (SA1.BitmapDepth == 2) {
        const uint32_t at = (pixel >> 2) & 0xFFFF;
        uint8_t& byte = viaWindow ? WindowByte(at) : Memory.SaveRam[at];
        const uint32_t shift = (pixel & 3) * 2;
        byte = static_cast<uint8_t>((byte & ~(3u << shift)) | ((value & 3u) << shift));
        return;
    }
    const uint32_t at = (pixel >> 1) & 0xFFFF;
    uint8_t& byte = viaWindow ? WindowByte(at) : Memory.SaveRam[at];
    const uint32_t shift = (pixel & 1) * 4;
    byte = static_cast<uint8_t>((byte & ~(0xFu << shift)) | ((value & 0xFu) << shift));
}

void RunArithmetic() {
    switch (SA1.MathOp) {
    case 0:
        SA1.MathResult = static_cast<int64_t>(static_cast<int32_t>(SA1.MathA) * static_cast<int32_t>(SA1.MathB));
        break;
    case 1: {
        int32_t result;
        if (SA1.MathB == 0) {
            result = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(SA1.MathA)) << 16);
        } else {
            const int32_t dividend = SA1.MathA;
            const int32_t divisor = static_cast<uint16_t>(SA1.MathB);
            const int32_t quotient = dividend / divisor;
            const int32_t remainder = dividend % divisor;
            result = static_cast<int32_t>(static_cast<uint32_t>(quotient) | (static_cast<uint32_t>(remainder) << 16));
        }
        SA1.MathResult = result;
        break;
    }
    default:
        SA1.MathResult = static_cast<int64_t>(static_cast<uint64_t>(SA1.MathResult) +
                                              static_cast<uint64_t>(static_cast<int64_t>(
                                                  static_cast<int32_t>(SA1.MathA) * static_cast<int32_t>(SA1.MathB))));
        if (static_cast<uint64_t>(SA1.MathResult) & 0x00FFFFFF00000000ull) SA1.MathOverflow = 1;
        break;
    }
}

void ReadVariableLengthData(bool advance, bool noShift) {
    uint32_t address = Reg(0x2259) | (Reg(0x225A) << 8) | (Reg(0x225B) << 16);
    uint8_t shift = Reg(0x2258) & 0x0F;
    if (noShift)
        shift = 0;
    else if (shift == 0)
        shift = 16;
    uint8_t s = static_cast<uint8_t>(shift + SA1.BitPosition);
    if (s > 15) {
        address += (s >> 4) * 2;
        s &= 0x0F;
    }
    address &= 0xFFFFFF;
    const uint32_t data = QrxSA1GetByte(address) | (QrxSA1GetByte((address + 1) & 0xFFFFFF) << 8) |
                          (QrxSA1GetByte((address + 2) & 0xFFFFFF) << 16) |
                          (static_cast<uint32_t>(QrxSA1GetByte((address + 3) & 0xFFFFFF)) << 24);
    const uint32_t shifted = data >> s;
    Reg(0x230C) = static_cast<uint8_t>(shifted);
    Reg(0x230D) = static_cast<uint8_t>(shifted >> 8);
    if (advance) {
        SA1.BitPosition = (shift + SA1.BitPosition) & 0x0F;
        Reg(0x2259) = static_cast<uint8_t>(address);
        Reg(0x225A) = static_cast<uint8_t>(address >> 8);
        Reg(0x225B) = static_cast<uint8_t>(address >> 16);
    }
}

void CharConv2() {
    const uint32_t half = (SA1.ConversionState & 7) == 0 ? 1 : 0;
    const uint8_t control = Reg(0x2231) & 3;
    const uint32_t depth = control == 0 ? 8 : control == 1 ? 4 : 2;
    if (depth != 8) return;  // the 4- and 2-bit forms produce nothing
    // The destination stays inside I-RAM: the 16-bit register value wraps there.
    const uint32_t start = ((Reg(0x2235) | (Reg(0x2236) << 8)) + half * depth * 8) & kIramMask;
    const uint8_t* source = Memory.RomImage + kConversionRingOffset + half * 64;
    static constexpr uint32_t kPlaneOffsets[8] = {0, 1, 16, 17, 32, 33, 48, 49};
    for (uint32_t row = 0; row < 8; ++row) {
        for (uint32_t x = 0; x < 8; ++x) {
            const uint8_t pixel = source[row * 8 + x];
            for (uint32_t plane = 0; plane < 8; ++plane) {
                uint8_t& out = Iram()[(start + row * 2 + kPlaneOffsets[plane]) & kIramMask];
                out = static_cast<uint8_t>((out << 1) | ((pixel >> plane) & 1));
            }
        }
    }
}

void FeedConversionRing() {
    uint8_t* slot = Memory.RomImage + kConversionRingOffset + (SA1.ConversionState & 7) * 16;
    std::memcpy(slot, &Reg(0x2240), 16);
    SA1.ConversionState = (SA1.ConversionState + 1) & 7;
    if ((SA1.ConversionState & 3) == 0) CharConv2();
}

void MapRomBank(QrxMapEntry* map, uint32_t which, uint32_t page) {
    for (uint32_t k = 0; k < 16; ++k) {
        const QrxMapEntry entry = QrxMapEntryFor(Memory.RomImage + page * 0x100000 + k * 0x10000, 0);
        const uint32_t first = (0xC0 + 16 * which + k) << 4;
        for (uint32_t b = 0; b < 16; ++b) map[first + b] = entry;
    }
    static constexpr uint32_t kLoBanks[4] = {0x00, 0x20, 0x80, 0xA0};
    for (uint32_t k = 0; k < 32; ++k) {
        const QrxMapEntry entry = QrxMapEntryFor(Memory.RomImage + page * 0x100000 + k * 0x8000, 0x8000);
        const uint32_t first = (kLoBanks[which] + k) << 4;
        for (uint32_t b = 8; b < 16; ++b) map[first + b] = entry;
    }
}

}  // namespace

void QrxSA1MainLoop() {
    // No SA-1 processor core: nothing can run.
    if (SA1.DispatchTable == nullptr) SA1.Sa1Running = 0;
}

void QrxSetSA1(uint8_t byte, uint16_t address) {
    if (!Ready() || address < 0x2200 || address > 0x23FF) return;
    if (address >= 0x2300) return;  // the status registers are not written from outside
    const uint8_t old = Reg(address);
    switch (address) {
    case 0x2200:
        SA1.Halted = (byte & 0x60) ? 1 : 0;
        if (!(byte & 0x20) && (old & 0x20)) QrxSA1Reset();
        if (byte & 0x80) {
            Reg(0x2301) |= 0x80;
            if (Reg(0x220A) & 0x80) {
                RaiseSa1Interrupt(SA1_IRQ_FROM_CPU);
                SA1.Sa1Running = (!SA1.Halted && SA1.DispatchTable != nullptr) ? 1 : 0;
            }
        }
        if (byte & 0x10) {
            Reg(0x2301) |= 0x10;
            QrxMessage(QRX_MSG_TRACE, 0, "###SA1 NMI\n");
        }
        break;
    case 0x2201:
        if (((byte ^ old) & 0x80) && (byte & 0x80) && (Reg(0x2300) & 0x80)) QrxSetIRQ(IRQ_SRC_SA1);
        if (((byte ^ old) & 0x20) && (byte & 0x20) && (Reg(0x2300) & 0x20)) QrxSetIRQ(IRQ_SRC_SA1_DMA);
        break;
    case 0x2202:
        if (byte & 0x80) {
            Reg(0x2300) &= 0x7F;
            QrxClearIRQ(IRQ_SRC_SA1);
        }
        if (byte & 0x20) {
            Reg(0x2300) &= static_cast<uint8_t>(~0x20);
            QrxClearIRQ(IRQ_SRC_SA1_DMA);
        }
        break;
    case 0x2209:
        Reg(address) = byte;
        if (byte & 0x80) {
            Reg(0x2300) |= 0x80;
            if (Reg(0x2201) & 0x80) QrxSetIRQ(IRQ_SRC_SA1);
        }
        break;
    case 0x220A: {
        const uint8_t rising = static_cast<uint8_t>((byte ^ old) & byte & Reg(0x2301));
        for (uint8_t kind : {SA1_IRQ_FROM_CPU, SA1_IRQ_TIMER, SA1_IRQ_DMA})
            if (rising & kind) RaiseSa1Interrupt(kind);
        if (rising & 0x10) QrxMessage(QRX_MSG_TRACE, 0, "###SA1 NMI\n");
        break;
    }
    case 0x220B:
        for (uint8_t kind : {SA1_IRQ_FROM_CPU, SA1_IRQ_TIMER, SA1_IRQ_DMA}) {
            if (byte & kind) {
                SA1.IrqKinds &= static_cast<uint8_t>(~kind);
                Reg(0x2301) &= static_cast<uint8_t>(~kind);
            }
        }
        if (byte & 0x10) Reg(0x2301) &= static_cast<uint8_t>(~0x10);
        if (SA1.IrqKinds == 0) SA1.FlagWord &= ~SA1_FLAG_IRQ_PENDING;
        break;
    case 0x2220: case 0x2221: case 0x2222: case 0x2223:
        QrxSetSA1MemMap(address - 0x2220u, byte);
        break;
    case 0x2224:
        Memory.BwRam = Memory.SaveRam + (byte & 7) * 0x2000;
        break;
    case 0x2225:
        if (byte != old) QrxSA1SetBWRAMMemMap(byte);
        break;
    case 0x2231:
        if (byte & 0x80) SA1.ConversionState = 0;
        break;
    case 0x2236: {
        Reg(address) = byte;
        const uint8_t control = Reg(0x2230);
        if ((control & 0xA4) == 0x80) {
            QrxSA1DMA();
        } else if ((control & 0xB0) == 0xB0) {
            Reg(0x2300) |= 0x20;
            if (Reg(0x2201) & 0x20) QrxSetIRQ(IRQ_SRC_SA1_DMA);
            SA1.ConversionState = 1;
        }
        break;
    }
    case 0x2237:
        Reg(address) = byte;
        if ((Reg(0x2230) & 0xA4) == 0x84) QrxSA1DMA();
        break;
    case 0x223F:
        SA1.BitmapDepth = (byte & 0x80) ? 2 : 4;
        break;
    case 0x224F:
        Reg(address) = byte;
        if ((Reg(0x2230) & 0xB0) == 0xA0) FeedConversionRing();
        break;
    case 0x2250:
        if (byte & 2) SA1.MathResult = 0;
        SA1.MathOp = byte & 3;
        break;
    case 0x2251: SA1.MathA = static_cast<int16_t>((SA1.MathA & 0xFF00) | byte); break;
    case 0x2252: SA1.MathA = static_cast<int16_t>((SA1.MathA & 0x00FF) | (byte << 8)); break;
    case 0x2253: SA1.MathB = static_cast<int16_t>((SA1.MathB & 0xFF00) | byte); break;
    case 0x2254:
        SA1.MathB = static_cast<int16_t>((SA1.MathB & 0x00FF) | (byte << 8));
        RunArithmetic();
        break;
    case 0x2258:
        Reg(address) = byte;
        ReadVariableLengthData(true, false);
        return;
    case 0x2259: case 0x225A: case 0x225B:
        Reg(address) = byte;
        SA1.BitPosition = 0;
        ReadVariableLengthData(false, true);
        return;
    default:
        break;
    }
    Reg(address) = byte;
}

uint8_t QrxGetSA1(uint16_t address) {
    if (!Ready()) return 0;
    switch (address) {
    case 0x2300: return static_cast<uint8_t>((Reg(0x2209) & 0x5F) | (CPU.IrqSources & 0xA0));
    case 0x2301: return static_cast<uint8_t>((Reg(0x2200) & 0x0F) | (Reg(0x2301) & 0xF0));
    case 0x2306: case 0x2307: case 0x2308: case 0x2309: case 0x230A:
        return static_cast<uint8_t>(static_cast<uint64_t>(SA1.MathResult) >> (8 * (address - 0x2306)));
    case 0x230D: {
        const uint8_t value = Reg(0x230D);
        if (Reg(0x2258) & 0x80) ReadVariableLengthData(true, false);
        return value;
    }
    default:
        return Reg(address);
    }
}

void QrxSetSA1MemMap(uint32_t which, uint8_t value) {
    if (Memory.RomImage == nullptr) return;
    which &= 3;
    const uint32_t page = value & 7;
    // Pages 6 and 7 lie in the zero-filled room behind the 6 MB image area
    // only as far as the buffer's slack reaches; keep them inside the image area.
    const uint32_t safePage = page < 6 ? page : page - 6;
    MapRomBank(Memory.BlockReadMap, which, safePage);
    MapRomBank(SA1.ReadMap, which, safePage);
}

void QrxSA1SetBWRAMMemMap(uint8_t value) {
    if (Memory.SaveRam == nullptr) return;
    const bool bitmap = (value & 0x80) != 0;
    const QrxMapEntry marker = bitmap ? BLOCK_BWBITMAP2 : BLOCK_BWRAM;
    for (uint32_t bank = 0; bank < 0x40; ++bank) {
        for (uint32_t hi : {0u, 0x80u}) {
            const uint32_t block = ((bank + hi) << 4);
            SA1.ReadMap[block + 6] = SA1.ReadMap[block + 7] = marker;
            SA1.WriteMap[block + 6] = SA1.WriteMap[block + 7] = marker;
        }
    }
    const uint32_t offset = bitmap ? (value & 0x7Fu) * 0x800 : (value & 7u) * 0x2000;
    SA1.BwRamWindow = Memory.SaveRam + (offset & (kSaveRamSize - 1));
}

void QrxSA1Init() {
    SA1.NmiFlag = 0;
    SA1.IrqKinds = 0;
    SA1.WaiWaiting = 0;
    SA1.Halted = 0;
    SA1.Sa1Running = 0;
    SA1.FlagWord = 0;
    SA1.MathA = SA1.MathB = 0;
    SA1.MathOp = 0;
    SA1.MathResult = 0;
    SA1.MathOverflow = 0;
    if (SA1.BwRamWindow == nullptr) SA1.BwRamWindow = Memory.SaveRam;
    if (SA1.BitmapDepth == 0) SA1.BitmapDepth = 4;
    if (Memory.RegisterMemory == nullptr) return;
    std::memset(&Reg(0x2200), 0, 0x200);
    Reg(0x2200) = 0x20;
    Reg(0x2220) = 0;
    Reg(0x2221) = 1;
    Reg(0x2222) = 2;
    Reg(0x2223) = 3;
    Reg(0x2228) = 0xFF;
}

namespace {

void UnpackSa1Flags() {
    const uint16_t p = SA1Registers.P;
    SA1.ZeroTest = (p & P_ZERO) ? 0 : 1;
    SA1.SignTest = static_cast<uint8_t>(p & 0x80);
    SA1.CarryBit = p & 1;
    SA1.OverflowBit = (p >> 6) & 1;
}

}  // namespace

void QrxSA1Reset() {
    if (!Ready()) return;
    SA1Registers.PB = 0;
    SA1Registers.DB = 0;
    SA1Registers.PC = static_cast<uint16_t>(Reg(0x2203) | (Reg(0x2204) << 8));
    SA1Registers.S = 0x01FF;
    SA1Registers.D = 0;
    SA1Registers.X &= 0x00FF;
    SA1Registers.Y &= 0x00FF;
    SA1Registers.P = 0x0134;
    SA1.ProgramBankBits = SA1.DataBankBits = 0;
    SA1.WaiWaiting = 0;
    QrxSA1SetPCBase(SA1Registers.PC);
    UnpackSa1Flags();
    SA1.Sa1Running = SA1.DispatchTable != nullptr ? 1 : 0;
    SA1.BwRamWindow = Memory.SaveRam;
    Reg(0x2225) = 0;
}

void QrxFixSA1AfterSnapshotLoad() {
    if (!Ready()) return;
    SA1.DataBankBits = static_cast<uint32_t>(SA1Registers.DB) << 16;
    SA1.ProgramBankBits = static_cast<uint32_t>(SA1Registers.PB) << 16;
    UnpackSa1Flags();
    SA1.BitmapDepth = (Reg(0x223F) & 0x80) ? 2 : 4;
    Memory.BwRam = Memory.SaveRam + (Reg(0x2224) & 7) * 0x2000;
    QrxSA1SetBWRAMMemMap(Reg(0x2225));
    // After the window: a program counter inside the BW-RAM window takes its base from it.
    QrxSA1SetPCBase(SA1.ProgramBankBits + SA1Registers.PC);
    SA1.Halted = (Reg(0x2200) & 0x60) ? 1 : 0;
    SA1.Sa1Running = (!SA1.Halted && SA1.DispatchTable != nullptr) ? 1 : 0;
}

void QrxSA1DMA() {
    if (!Ready()) return;
    const uint32_t source = Reg(0x2232) | (Reg(0x2233) << 8) | (Reg(0x2234) << 16);
    const uint32_t destination = Reg(0x2235) | (Reg(0x2236) << 8) | (Reg(0x2237) << 16);
    uint32_t length = Reg(0x2238) | (Reg(0x2239) << 8);
    const uint8_t control = Reg(0x2230);
    const uint32_t sramMask = Memory.SaveRamMask;

    // A map source copies up to 0xFFFF bytes from entry + (source & 0xFFFF), which can
    // reach 0x1FFFE bytes past an entry: every entry of the SA-1's maps names the
    // image buffer no higher than 0x5F0000, save RAM or work RAM no higher than
    // 0x10000, or the register memory, and each of those has that much room (the
    // buffer behind it, then kMapSlackBytes).
    const uint8_t* from;
    switch (control & 3) {
    case 0: {
        const QrxMapEntry entry = SA1.ReadMap[(source >> kBlockShift) & (kBlockCount - 1)];
        from = QrxIsMarker(entry) ? Memory.RomImage + (source & 0xFFFF) : QrxMapPointer(entry, source);
        break;
    }
    case 1:
        from = Memory.SaveRam + (source & sramMask);
        length &= sramMask;
        break;
    default:
        from = Iram() + (source & kIramDmaMask);
        length &= kIramDmaMask;
        break;
    }
    uint8_t* to;
    if (control & 4) {
        to = Memory.SaveRam + (destination & sramMask);
        length &= sramMask;
    } else {
        to = Iram() + (destination & kIramDmaMask);
        length &= kIramDmaMask;
    }
    std::memmove(to, from, length);
    Reg(0x2301) |= 0x20;
    if (Reg(0x220A) & 0x20) RaiseSa1Interrupt(SA1_IRQ_DMA);
}

uint8_t QrxSA1GetByte(uint32_t address) {
    address &= 0xFFFFFF;
    const QrxMapEntry entry = SA1.ReadMap[address >> kBlockShift];
    if (!QrxIsMarker(entry)) return *QrxMapPointer(entry, address);
    if (!Ready()) return 0;
    switch (entry) {
    case BLOCK_PPU: return QrxGetSA1(static_cast<uint16_t>(address));
    case BLOCK_LSRAM:
    case BLOCK_SA1RAM: return Memory.SaveRam[address & 0xFFFF];
    case BLOCK_BWRAM: return WindowByte(((address & 0x7FFF) - 0x6000) & 0x1FFF);
    case BLOCK_BWBITMAP: return ReadBitmapPixel(address - 0x600000, false);
    case BLOCK_BWBITMAP2: return ReadBitmapPixel(((address & 0xFFFF) - 0x6000) & 0x1FFF, true);
    default: return 0;
    }
}

uint16_t QrxSA1GetWord(uint32_t address) {
    return static_cast<uint16_t>(QrxSA1GetByte(address) | (QrxSA1GetByte((address + 1) & 0xFFFFFF) << 8));
}

void QrxSA1SetByte(uint8_t byte, uint32_t address) {
    address &= 0xFFFFFF;
    const QrxMapEntry entry = SA1.WriteMap[address >> kBlockShift];
    if (!QrxIsMarker(entry)) {
        *QrxMapPointer(entry, address) = byte;
        return;
    }
    if (!Ready()) return;
    switch (entry) {
    case BLOCK_PPU: QrxSetSA1(byte, static_cast<uint16_t>(address)); break;
    case BLOCK_LSRAM:
    case BLOCK_SA1RAM: Memory.SaveRam[address & 0xFFFF] = byte; break;
    case BLOCK_BWRAM: WindowByte(((address & 0x7FFF) - 0x6000) & 0x1FFF) = byte; break;
    case BLOCK_BWBITMAP: WriteBitmapPixel(address - 0x600000, byte, false); break;
    case BLOCK_BWBITMAP2: WriteBitmapPixel(((address & 0xFFFF) - 0x6000) & 0x1FFF, byte, true); break;
    default: break;
    }
}

void QrxSA1SetWord(uint16_t word, uint32_t address) {
    QrxSA1SetByte(static_cast<uint8_t>(word), address);
    QrxSA1SetByte(static_cast<uint8_t>(word >> 8), (address + 1) & 0xFFFFFF);
}

void QrxSA1SetPCBase(uint32_t address) {
    address &= 0xFFFFFF;
    const QrxMapEntry entry = SA1.ReadMap[address >> kBlockShift];
    uint8_t* base = nullptr;
    if (!QrxIsMarker(entry)) {
        base = reinterpret_cast<uint8_t*>(entry);
    } else {
        switch (entry) {
        case BLOCK_PPU: base = Memory.RegisterMemory - 0x2000; break;
        case BLOCK_CPU: base = Memory.RegisterMemory - 0x4000; break;
        case BLOCK_DSP: base = Memory.RegisterMemory - 0x6000; break;
        case BLOCK_LSRAM:
        case BLOCK_SA1RAM: base = Memory.SaveRam; break;
        case BLOCK_HSRAM: base = Memory.SaveRam - 0x6000; break;
        case BLOCK_BWRAM: base = SA1.BwRamWindow - 0x6000; break;
        case BLOCK_DEBUG: {
            char text[32];
            std::snprintf(text, sizeof text, "SBP %06x\n", address);
            QrxMessage(QRX_MSG_TRACE, 0, text);
            base = Memory.WorkRam;
            break;
        }
        default: base = Memory.WorkRam; break;
        }
    }
    SA1.PcBase = base;
    SA1.PcCursor = base + (address & 0xFFFF);
}
