// The SA-1's register ports, arithmetic unit, variable-length bit reader, DMA,
// character conversion, ROM bank and BW-RAM mappings, and its portable memory
// access. The SA-1 program itself runs in the processor core, which takes its
// opcode table and BW-RAM views from here. Called by the register ports of both
// processors, the console reset, the saved-state loaders and the processor
// core, all on the emulation thread.
#include "sa1.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "port.h"
#include "porttable.h"
#include "quorix.h"

namespace {

constexpr uint32_t kIramMask = kSa1IramSize - 1;      // I-RAM offsets wrap inside its 2 KB
// The ring holds eight slots of 16 bytes, 128 bytes in all. That is two tiles of 64 one-byte
// pixels, which FeedConversionRing fills and QrxSA1CharConv2 reads.
constexpr uint32_t kConversionRingOffset = 0x5F0000;  // within the ROM buffer
constexpr uint32_t kRomPageBytes = 0x100000;          // one $2220-$2223 page

// The SA-1 interrupt kinds in the order the enable and clear ports take them.
constexpr uint8_t kSa1IrqKinds[] = {SA1_IRQ_FROM_CPU, SA1_IRQ_TIMER, SA1_IRQ_DMA};
constexpr uint8_t kSa1NmiBit = 0x10;

// Only the low 15 bits of the address count, so a port number such as 0x2200 indexes the register
// memory directly. The result is a reference, and the callers use it for reading, writing and
// taking the address of a run of ports. It needs the register memory to exist.
uint8_t& Reg(uint32_t address) { return Memory.RegisterMemory[address & 0x7FFF]; }
uint8_t* Iram() { return Memory.RegisterMemory + kSa1IramOffset; }
uint32_t Reg24(uint32_t low) { return Reg(low) | (Reg(low + 1) << 8) | (Reg(low + 2) << 16); }
uint32_t Reg16(uint32_t low) { return Reg(low) | (Reg(low + 1) << 8); }

bool Ready() { return QrxSA1PortsReady(); }

// Kinds accumulate in IrqKinds while one flag in FlagWord stands for all of them. WriteSa1IrqClear
// drops that flag only when the last kind is gone, so the two must be changed together.
void RaiseSa1Interrupt(uint8_t kind) {
    SA1.FlagWord |= SA1_FLAG_IRQ_PENDING;
    SA1.IrqKinds |= kind;
}

// Raises the SA-1's request of kind `source` to the main CPU when $2201 enables it.
void RaiseMainInterrupt(uint8_t source) {
    // The request is latched even when it is disabled. WriteMainIrqEnable looks at this latch and
    // raises the interrupt later, when its enable bit goes from 0 to 1.
    Reg(SA1_MAIN_STATUS) |= source;
    if (Reg(SA1_MAIN_IRQ_ENABLE) & source) QrxSetIRQ(source);
}

// ---------------------------------------------------------------------------------
// Arithmetic unit.
// ---------------------------------------------------------------------------------
int64_t Product() { return static_cast<int64_t>(static_cast<int32_t>(SA1.MathA) * static_cast<int32_t>(SA1.MathB)); }

// The dividend is signed and the divisor unsigned, so a B of 0xFFFF divides by 65535 and not by
// -1. The quotient goes into the low half and the remainder into the high half: 100 / 7 gives 14
// and 2, stored as 0x0002000E. A zero divisor must be caught first, since the division would be
// undefined; it yields quotient 0 with A as the remainder.
int32_t Quotient() {
    if (SA1.MathB == 0) return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(SA1.MathA)) << 16);
    const int32_t dividend = SA1.MathA;
    const int32_t divisor = static_cast<uint16_t>(SA1.MathB);
    const int32_t quotient = dividend / divisor;
    const int32_t remainder = dividend % divisor;
    return static_cast<int32_t>(static_cast<uint32_t>(quotient) | (static_cast<uint32_t>(remainder) << 16));
}

// Multiplication and division replace the result, while operations 2 and 3 add the product to what
// is already there. The running sum therefore depends on WriteMathControl having cleared it
// beforehand.
void RunArithmetic() {
    switch (SA1.MathOp) {
    case 0: SA1.MathResult = Product(); break;
    case 1: SA1.MathResult = Quotient(); break;
    default:
        // Unsigned addition, so that a long sum wraps instead of overflowing.
        SA1.MathResult = static_cast<int64_t>(static_cast<uint64_t>(SA1.MathResult) + static_cast<uint64_t>(Product()));
        // Bits 32-55 set (a sum past 40 bits, or any negative sum) mark the overflow.
        if (static_cast<uint64_t>(SA1.MathResult) & 0x00FFFFFF00000000ull) SA1.MathOverflow = 1;
        break;
    }
}

// Gives bits per pixel: control value 0 means 8, 1 means 4, and both 2 and 3 mean 2.
uint32_t ConversionDepth() {
    const uint8_t control = Reg(SA1_CONVERSION_CONTROL) & 3;
    return control == 0 ? 8 : control == 1 ? 4 : 2;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Bit reader.
// ---------------------------------------------------------------------------------
void QrxSA1ReadVariableLengthData(bool advance, bool noShift) {
    // Skips `shift` bits from the current bit position and puts the next 16 bits into the data
    // ports. A shift field of 0 stands for 16 unless `noShift` asks for the bits at the current
    // position.
    uint32_t address = Reg24(SA1_BITS_ADDRESS_LOW);
    uint8_t shift = Reg(SA1_BITS_CONTROL) & 0x0F;
    if (noShift)
        shift = 0;
    else if (shift == 0)
        shift = 16;
    uint8_t s = static_cast<uint8_t>(shift + SA1.BitPosition);
    // Each full 16 bits moves the address on by two bytes and the rest stays as a bit offset. With
    // a bit position of 12 and a shift of 7, s is 19, so the address grows by 2 and s becomes 3.
    if (s > 15) {
        address += (s >> 4) * 2;
        s &= 0x0F;
    }
    address &= 0xFFFFFF;
    uint32_t data = 0;
    // Four bytes are fetched because up to 15 bits are shifted out below the 16 that are wanted,
    // which can need 31 bits. Going through QrxSA1GetByte lets the stream cross map blocks, and
    // the address wraps at 24 bits.
    for (uint32_t i = 0; i < 4; ++i) data |= static_cast<uint32_t>(QrxSA1GetByte((address + i) & 0xFFFFFF)) << (8 * i);
    const uint32_t shifted = data >> s;
    Reg(SA1_BITS_DATA_LOW) = static_cast<uint8_t>(shifted);
    Reg(SA1_BITS_DATA_HIGH) = static_cast<uint8_t>(shifted >> 8);
    // Without `advance` the ports show the data but the position and address stay put, so the same
    // bits can be read again. With it, both parts of the position must be stored together, because
    // the address already includes the whole words skipped.
    if (advance) {
        SA1.BitPosition = (shift + SA1.BitPosition) & 0x0F;
        Reg(SA1_BITS_ADDRESS_LOW) = static_cast<uint8_t>(address);
        Reg(SA1_BITS_ADDRESS_MID) = static_cast<uint8_t>(address >> 8);
        Reg(SA1_BITS_ADDRESS_HIGH) = static_cast<uint8_t>(address >> 16);
    }
}

// ---------------------------------------------------------------------------------
// Character conversion type 2: 8 x 8 pixels of one byte each, from the ring, into
// a planar tile of 8, 4 or 2 bits a pixel in I-RAM.
// ---------------------------------------------------------------------------------
void QrxSA1CharConv2() {
    // The caller has already advanced the state, so 4 means that slots 0-3 are full and 0 means
    // that slots 4-7 are. The second half reads 64 bytes further on and writes one tile later:
    // depth * 8 bytes, which is 32 at 4 bits a pixel.
    const uint32_t half = (SA1.ConversionState & 7) == 0 ? 1 : 0;
    const uint32_t depth = ConversionDepth();
    // The destination stays inside I-RAM: the 16-bit register value wraps there.
    const uint32_t start = Reg16(SA1_DMA_DESTINATION) + half * depth * 8;
    const uint8_t* source = Memory.RomImage + kConversionRingOffset + half * 64;
    // Planes 0-1 interleaved in the tile's first 16 bytes, 2-3 in the next 16, and so on.
    static constexpr uint32_t kPlaneOffsets[8] = {0, 1, 16, 17, 32, 33, 48, 49};
    for (uint32_t row = 0; row < 8; ++row) {
        for (uint32_t x = 0; x < 8; ++x) {
            const uint8_t pixel = source[row * 8 + x];
            for (uint32_t plane = 0; plane < depth; ++plane) {
                uint8_t& out = Iram()[(start + row * 2 + kPlaneOffsets[plane]) & kIramMask];
                // Each plane byte is shifted eight times per row, so its old contents are pushed
                // out completely and need no clearing. The leftmost pixel ends up in bit 7.
                out = static_cast<uint8_t>((out << 1) | ((pixel >> plane) & 1));
            }
        }
    }
}

namespace {

// Copies the 16 bitmap file ports into the next slot. Every fourth slot completes 64 pixels and
// converts a tile; the state must be advanced before that call, because the conversion derives the
// ring half from it.
void FeedConversionRing() {
    uint8_t* slot = Memory.RomImage + kConversionRingOffset + (SA1.ConversionState & 7) * 16;
    std::memcpy(slot, &Reg(SA1_BITMAP_FILE), 16);
    SA1.ConversionState = (SA1.ConversionState + 1) & 7;
    if ((SA1.ConversionState & 3) == 0) QrxSA1CharConv2();
}

// ---------------------------------------------------------------------------------
// ROM bank registers.
// ---------------------------------------------------------------------------------
// The image offset of `offset` within the pages; pages past the image wrap into it.
uint8_t* RomAt(uint32_t offset) { return Memory.RomImage + (Memory.ImageSize != 0 ? offset % Memory.ImageSize : 0); }

// Points one of four bank groups at a 1 MB page, twice: as 16 full 64 KB banks from 0xC0 up, and
// as 32 banks of 32 KB in the upper halves of the low banks. With `which` 1 and page 2 the base is
// 0x200000: bank 0xD0 starts there, and bank 0x21 shows image offset 0x208000 at 0x8000.
void MapRomBank(QrxMapEntry* map, uint32_t which, uint32_t page) {
    const uint32_t base = page * kRomPageBytes;
    for (uint32_t k = 0; k < 16; ++k) {
        const QrxMapEntry entry = QrxMapEntryFor(RomAt(base + k * 0x10000), 0);
        const uint32_t first = (0xC0 + 16 * which + k) << 4;
        for (uint32_t b = 0; b < 16; ++b) map[first + b] = entry;
    }
    static constexpr uint32_t kLoBanks[4] = {0x00, 0x20, 0x80, 0xA0};
    for (uint32_t k = 0; k < 32; ++k) {
        // The second argument is the bank offset at which this memory begins. The entry is biased
        // by it, so adding the full 16-bit address, 0x8000 upwards, lands at the start of the 32
        // KB piece.
        const QrxMapEntry entry = QrxMapEntryFor(RomAt(base + k * 0x8000), 0x8000);
        const uint32_t first = (kLoBanks[which] + k) << 4;
        for (uint32_t b = 8; b < 16; ++b) map[first + b] = entry;
    }
}

// ---------------------------------------------------------------------------------
// DMA: each copy stays inside both the memory it reads and the one it writes.
// ---------------------------------------------------------------------------------
struct Span {
    uint8_t* at;
    uint32_t room;  // bytes from `at` to the end of its memory
};

// The memory a host address of the SA-1's maps lies in, as a span to its end; an
// address in none of them gives an empty span. The address is taken as a number:
// a biased map entry plus an offset need not lie in any buffer.
Span SpanOf(uintptr_t address) {
    // The order matters: I-RAM lies inside the register memory, so it must be tested first.
    // Otherwise an I-RAM address would get room up to the end of the register memory instead of
    // the end of I-RAM.
    const struct {
        uint8_t* start;
        uint32_t size;
    } memories[] = {
        {Iram(), kSa1IramSize},         {Memory.RegisterMemory, kRegisterMemorySize},
        {Memory.RomImage, kImageArea},  {Memory.SaveRam, kSaveRamSize},
        {Memory.WorkRam, kWorkRamSize},
    };
    for (const auto& m : memories) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(m.start);
        if (m.start != nullptr && address >= start && address < start + m.size) {
            const uintptr_t offset = address - start;
            return {m.start + offset, static_cast<uint32_t>(m.size - offset)};
        }
    }
    return {nullptr, 0};
}

Span IramSpan(uint32_t address) {
    const uint32_t offset = address & kIramMask;
    return {Iram() + offset, kSa1IramSize - offset};
}

// The offset wraps by the cartridge's own mask, while the room runs to the end of the whole
// save-RAM buffer.
Span SaveRamSpan(uint32_t address) {
    const uint32_t offset = address & Memory.SaveRamMask;
    return {Memory.SaveRam + offset, kSaveRamSize - offset};
}

// Bits 0-1 of the control choose the source: 0 is ROM through the SA-1's read map, 1 is BW-RAM,
// and 2 and 3 are I-RAM. `length` is cut to the memory's mask as a side effect, so for I-RAM a
// length of 0x0810 becomes 0x0010.
Span DmaSource(uint8_t control, uint32_t source, uint32_t& length) {
    switch (control & 3) {
    case 0: {
        const QrxMapEntry entry = SA1.ReadMap[(source >> kBlockShift) & (kBlockCount - 1)];
        // A marker is a small code and not an address, so nothing can be added to it; the transfer
        // then reads from the first 64 KB of the ROM buffer.
        if (QrxIsMarker(entry)) return SpanOf(reinterpret_cast<uintptr_t>(Memory.RomImage) + (source & 0xFFFF));
        return SpanOf(entry + (source & 0xFFFF));
    }
    case 1: length &= Memory.SaveRamMask; return SaveRamSpan(source);
    default: length &= kIramMask; return IramSpan(source);
    }
}

// Bit 2 of the control selects BW-RAM, otherwise I-RAM. The length arrives already masked by the
// source and is masked again here, so the narrower of the two memories decides.
Span DmaDestination(uint8_t control, uint32_t destination, uint32_t& length) {
    if (control & 4) {
        length &= Memory.SaveRamMask;
        return SaveRamSpan(destination);
    }
    length &= kIramMask;
    return IramSpan(destination);
}

}  // namespace

// ---------------------------------------------------------------------------------
// BW-RAM views shared with the processor core.
// ---------------------------------------------------------------------------------
uint8_t& QrxSA1WindowByte(uint32_t offsetInWindow) {
    // The window is turned back into an offset so that the sum can wrap inside the save-RAM
    // buffer; a pointer sum could run past its end. Before a window has been set, the start of the
    // buffer is used.
    const uint32_t base = SA1.BwRamWindow != nullptr ? static_cast<uint32_t>(SA1.BwRamWindow - Memory.SaveRam) : 0;
    return Memory.SaveRam[(base + offsetInWindow) & (kSaveRamSize - 1)];
}

namespace {

// The byte holding a pixel, and the pixel's shift and mask in it.
struct PixelPlace {
    uint8_t* byte;
    uint32_t shift;
    uint8_t mask;
};

// A byte holds four pixels at 2 bits or two at 4 bits, the lowest-numbered pixel in the lowest
// bits. Pixel 5 is byte 1, shift 2 at 2 bits, and byte 2, shift 4 at 4 bits. The byte offset wraps
// at 64 KB before the window base is added.
PixelPlace PlaceOf(uint32_t pixel, bool viaWindow) {
    const bool twoBits = SA1.BitmapDepth == 2;
    const uint32_t at = (twoBits ? pixel >> 2 : pixel >> 1) & 0xFFFF;
    uint8_t* byte = viaWindow ? &QrxSA1WindowByte(at) : &Memory.SaveRam[at];
    if (twoBits) return {byte, (pixel & 3) * 2, 3};
    return {byte, (pixel & 1) * 4, 0x0F};
}

}  // namespace

uint8_t QrxSA1ReadPixel(uint32_t pixel, bool viaWindow) {
    const PixelPlace p = PlaceOf(pixel, viaWindow);
    return static_cast<uint8_t>((*p.byte >> p.shift) & p.mask);
}

// A read-modify-write: the neighbouring pixels in the byte keep their values, and bits of `value`
// above the pixel depth are dropped.
void QrxSA1WritePixel(uint32_t pixel, uint8_t value, bool viaWindow) {
    const PixelPlace p = PlaceOf(pixel, viaWindow);
    *p.byte = static_cast<uint8_t>((*p.byte & ~(p.mask << p.shift)) | ((value & p.mask) << p.shift));
}

// QrxSA1OpcodeTable and QrxSA1MainLoop: the SA-1 processor core
// (engines/sa1ops.cpp).

// ---------------------------------------------------------------------------------
// Register ports: one writer for each address $2200-$22FF and one reader for each
// of $2300-$230F, in two tables. A writer stores its byte in the register memory
// itself, before or after its action as the port needs.
// ---------------------------------------------------------------------------------
namespace {

void Store(uint8_t byte, uint16_t address) { Reg(address) = byte; }

// Bit 0x20 holds the processor in reset and 0x40 makes it wait; either one sets Halted. The
// restart happens only when 0x20 falls from 1 to 0, which is why the old byte is fetched first.
// The low four bits have no action here, but ReadSa1Status passes them to the SA-1.
void WriteControl(uint8_t byte, uint16_t address) {
    const uint8_t old = Reg(address);
    SA1.Halted = (byte & 0x60) ? 1 : 0;
    if (!(byte & 0x20) && (old & 0x20)) QrxSA1Reset();
    if (byte & 0x80) {
        // The request is latched in the status whether or not it is enabled, so that
        // WriteSa1IrqEnable can deliver it later.
        Reg(SA1_STATUS) |= SA1_IRQ_FROM_CPU;
        if (Reg(SA1_IRQ_ENABLE) & SA1_IRQ_FROM_CPU) RaiseSa1Interrupt(SA1_IRQ_FROM_CPU);
    }
    if (byte & kSa1NmiBit) {
        Reg(SA1_STATUS) |= kSa1NmiBit;
        QrxMessage(QRX_MSG_TRACE, 0, "###SA1 NMI\n");
    }
    // Held in reset or waiting means stopped, whatever else the write did.
    SA1.Sa1Running = QrxSA1MayRun();
    Store(byte, address);
}

void WriteSa1IrqEnable(uint8_t byte, uint16_t address) {
    // Keeps the bits that go from 0 to 1 and are already pending. With 0x20 stored, 0xA0 written
    // and 0x80 pending, the result is 0x80. The new byte must be stored after this, or no bit
    // would appear to change.
    const uint8_t rising = static_cast<uint8_t>((byte ^ Reg(address)) & byte & Reg(SA1_STATUS));
    for (uint8_t kind : kSa1IrqKinds)
        if (rising & kind) RaiseSa1Interrupt(kind);
    if (rising & kSa1NmiBit) QrxMessage(QRX_MSG_TRACE, 0, "###SA1 NMI\n");
    Store(byte, address);
}

void WriteSa1IrqClear(uint8_t byte, uint16_t address) {
    for (uint8_t kind : kSa1IrqKinds) {
        if (byte & kind) {
            SA1.IrqKinds &= static_cast<uint8_t>(~kind);
            Reg(SA1_STATUS) &= static_cast<uint8_t>(~kind);
        }
    }
    if (byte & kSa1NmiBit) Reg(SA1_STATUS) &= static_cast<uint8_t>(~kSa1NmiBit);
    // Other kinds may still be waiting after a partial clear, so the pending flag goes only when
    // none is left.
    if (SA1.IrqKinds == 0) SA1.FlagWord &= ~SA1_FLAG_IRQ_PENDING;
    Store(byte, address);
}

void WriteMainIrqEnable(uint8_t byte, uint16_t address) {
    const uint8_t rising = static_cast<uint8_t>((byte ^ Reg(address)) & byte & Reg(SA1_MAIN_STATUS));
    if (rising & IRQ_SRC_SA1) QrxSetIRQ(IRQ_SRC_SA1);
    if (rising & IRQ_SRC_SA1_DMA) QrxSetIRQ(IRQ_SRC_SA1_DMA);
    Store(byte, address);
}

// Clearing takes back both halves of a request: the latch, which a later enable would otherwise
// raise again, and the interrupt at the main CPU.
void WriteMainIrqClear(uint8_t byte, uint16_t address) {
    for (uint8_t source : {IRQ_SRC_SA1, IRQ_SRC_SA1_DMA}) {
        if (byte & source) {
            Reg(SA1_MAIN_STATUS) &= static_cast<uint8_t>(~source);
            QrxClearIRQ(source);
        }
    }
    Store(byte, address);
}

void WriteToMainControl(uint8_t byte, uint16_t address) {
    Store(byte, address);
    if (byte & 0x80) RaiseMainInterrupt(IRQ_SRC_SA1);
}

// The port's distance from the first bank port is the group number, 0 to 3. The map uses only the
// low three bits, but the whole byte is stored, and QrxFixSA1AfterSnapshotLoad rebuilds the maps
// from it.
void WriteRomBank(uint8_t byte, uint16_t address) {
    QrxSetSA1MemMap(address - SA1_ROM_BANK_C, byte);
    Store(byte, address);
}

// Selects one of eight 8 KB pages of save RAM for the main CPU; a byte of 3 puts the window at
// offset 0x6000. The SA-1's own window is separate.
void WriteMainBwRamWindow(uint8_t byte, uint16_t address) {
    Memory.BwRam = Memory.SaveRam + (byte & 7) * 0x2000;
    Store(byte, address);
}

void WriteSa1BwRamWindow(uint8_t byte, uint16_t address) {
    // An unchanged value skips the remapping, which rewrites 256 entries in each of the SA-1's two
    // maps.
    if (byte != Reg(address)) QrxSA1SetBWRAMMemMap(byte);
    Store(byte, address);
}

void WriteConversionControl(uint8_t byte, uint16_t address) {
    // Bit 7 ends the conversion and sends the ring back to its first slot, so the next tile starts
    // from empty.
    if (byte & 0x80) SA1.ConversionState = 0;
    Store(byte, address);
}

// $2236: a plain DMA starts, or character conversion type 1 is armed.
void WriteDestinationMiddle(uint8_t byte, uint16_t address) {
    // The byte is stored first because the transfer reads the destination address back from the
    // ports.
    Store(byte, address);
    const uint8_t control = Reg(SA1_DMA_CONTROL);
    // Of the mask 0xA4, 0x80 enables DMA, 0x20 selects character conversion and 0x04 a BW-RAM
    // destination. An I-RAM address is complete with its middle byte, so the copy starts here; a
    // BW-RAM address needs the high byte, and WriteDestinationHigh starts that one.
    if ((control & 0xA4) == 0x80) {
        QrxSA1DMA();
    } else if ((control & 0xB0) == 0xB0) {
        RaiseMainInterrupt(IRQ_SRC_SA1_DMA);
        SA1.ConversionState = 1;
    }
}

void WriteDestinationHigh(uint8_t byte, uint16_t address) {
    Store(byte, address);
    if ((Reg(SA1_DMA_CONTROL) & 0xA4) == 0x84) QrxSA1DMA();
}

void WriteBitmapFormat(uint8_t byte, uint16_t address) {
    SA1.BitmapDepth = (byte & 0x80) ? 2 : 4;
    Store(byte, address);
}

void WriteBitmapFileLast(uint8_t byte, uint16_t address) {
    Store(byte, address);
    // Conversion type 2 is bits 0x80 and 0x20 set with 0x10 clear. The program fills the 16 bitmap
    // ports, and the write to the last one hands them over as a group.
    if ((Reg(SA1_DMA_CONTROL) & 0xB0) == 0xA0) FeedConversionRing();
}

void WriteMathControl(uint8_t byte, uint16_t address) {
    // Bit 1 selects accumulation, so choosing that operation also starts a new sum at zero.
    if (byte & 2) SA1.MathResult = 0;
    SA1.MathOp = byte & 3;
    Store(byte, address);
}

// $2251-$2254: the low and high bytes of the operands A and B; the high byte of B
// runs the operation.
template <bool OperandB, bool HighByte>
void WriteMathOperand(uint8_t byte, uint16_t address) {
    int16_t& operand = OperandB ? SA1.MathB : SA1.MathA;
    // Replaces one half of the operand and keeps the other: low byte 0x34 followed by high byte
    // 0x12 gives 0x1234. As the high byte of B starts the calculation, A and the low byte of B
    // have to be written before it.
    operand = static_cast<int16_t>(HighByte ? (operand & 0x00FF) | (byte << 8) : (operand & 0xFF00) | byte);
    if (OperandB && HighByte) RunArithmetic();
    Store(byte, address);
}

void WriteBitsControl(uint8_t byte, uint16_t address) {
    Store(byte, address);
    QrxSA1ReadVariableLengthData(true, false);
}

// Each of the three address bytes restarts the reader at bit 0 and refreshes the data ports
// without skipping anything. The data belongs to the full address once the last byte is in.
void WriteBitsAddress(uint8_t byte, uint16_t address) {
    Store(byte, address);
    SA1.BitPosition = 0;
    QrxSA1ReadVariableLengthData(false, true);
}

// Ports without an entry of their own fall back to Store, which just keeps the byte. A new handler
// has to store its byte itself, since nothing does so after it returns.
constexpr std::array<QrxSa1PortWriter, 0x100> PortWriters() {
    QrxPortTable<QrxSa1PortWriter, 0x100> table(SA1_CONTROL, Store);
    table[SA1_CONTROL] = WriteControl;
    table[SA1_MAIN_IRQ_ENABLE] = WriteMainIrqEnable;
    table[SA1_MAIN_IRQ_CLEAR] = WriteMainIrqClear;
    table[SA1_TO_MAIN_CONTROL] = WriteToMainControl;
    table[SA1_IRQ_ENABLE] = WriteSa1IrqEnable;
    table[SA1_IRQ_CLEAR] = WriteSa1IrqClear;
    for (uint16_t a = SA1_ROM_BANK_C; a <= SA1_ROM_BANK_F; ++a) table[a] = WriteRomBank;
    table[SA1_MAIN_BWRAM_WINDOW] = WriteMainBwRamWindow;
    table[SA1_BWRAM_WINDOW] = WriteSa1BwRamWindow;
    table[SA1_CONVERSION_CONTROL] = WriteConversionControl;
    table[SA1_DMA_DESTINATION_MID] = WriteDestinationMiddle;
    table[SA1_DMA_DESTINATION_HIGH] = WriteDestinationHigh;
    table[SA1_BITMAP_FORMAT] = WriteBitmapFormat;
    table[SA1_BITMAP_FILE_LAST] = WriteBitmapFileLast;
    table[SA1_MATH_CONTROL] = WriteMathControl;
    table[SA1_MATH_A_LOW] = WriteMathOperand<false, false>;
    table[SA1_MATH_A_HIGH] = WriteMathOperand<false, true>;
    table[SA1_MATH_B_LOW] = WriteMathOperand<true, false>;
    table[SA1_MATH_B_HIGH] = WriteMathOperand<true, true>;
    table[SA1_BITS_CONTROL] = WriteBitsControl;
    for (uint16_t a = SA1_BITS_ADDRESS_LOW; a <= SA1_BITS_ADDRESS_HIGH; ++a) table[a] = WriteBitsAddress;
    return table.handlers;
}

uint8_t ReadStored(uint16_t address) { return Reg(address); }

// The value is put together from the SA-1's message bits and the main CPU's interrupt sources. The
// byte stored at SA1_MAIN_STATUS is only the latch for pending requests and is not what the
// program reads.
uint8_t ReadMainStatus(uint16_t) {
    return static_cast<uint8_t>((Reg(SA1_TO_MAIN_CONTROL) & 0x5F) | (CPU.IrqSources & 0xA0));
}

uint8_t ReadSa1Status(uint16_t) { return static_cast<uint8_t>((Reg(SA1_CONTROL) & 0x0F) | (Reg(SA1_STATUS) & 0xF0)); }

// Gives one byte of the result, lowest first: the third port is two past the base and so shifts by
// 16.
uint8_t ReadMathResult(uint16_t address) {
    return static_cast<uint8_t>(static_cast<uint64_t>(SA1.MathResult) >> (8 * (address - SA1_MATH_RESULT)));
}

uint8_t ReadBitsDataHigh(uint16_t address) {
    // The value must be taken before the reader advances, because advancing overwrites this port.
    // With bit 7 of the control set, reading the high byte moves the stream on, so the low byte
    // has to be read first.
    const uint8_t value = Reg(address);
    if (Reg(SA1_BITS_CONTROL) & 0x80) QrxSA1ReadVariableLengthData(true, false);
    return value;
}

constexpr std::array<QrxSa1PortReader, 0x10> PortReaders() {
    QrxPortTable<QrxSa1PortReader, 0x10> table(SA1_MAIN_STATUS, ReadStored);
    table[SA1_MAIN_STATUS] = ReadMainStatus;
    table[SA1_STATUS] = ReadSa1Status;
    for (uint16_t a = SA1_MATH_RESULT; a <= SA1_MATH_RESULT_TOP; ++a) table[a] = ReadMathResult;
    table[SA1_BITS_DATA_HIGH] = ReadBitsDataHigh;
    return table.handlers;
}

}  // namespace

const std::array<QrxSa1PortWriter, 0x100> QrxSA1PortWriters = PortWriters();
const std::array<QrxSa1PortReader, 0x10> QrxSA1PortReaders = PortReaders();

// ---------------------------------------------------------------------------------
// Mappings.
// ---------------------------------------------------------------------------------
void QrxSetSA1MemMap(uint32_t which, uint8_t value) {
    if (Memory.RomImage == nullptr) return;
    which &= 3;
    const uint32_t page = value & 7;
    MapRomBank(Memory.BlockReadMap, which, page);
    MapRomBank(SA1.ReadMap, which, page);
}

void QrxSA1MapResetRomPages() {
    for (uint32_t i = 0; i < 4; ++i) QrxSetSA1MemMap(i, static_cast<uint8_t>(i));
}

// Marks 0x6000-0x7FFF of banks 00-3F and 80-BF, so that accesses there go through the window code
// instead of a direct pointer. Bit 7 selects the bitmap view with pages of 0x800 bytes: 0x83
// starts at 0x1800, while a plain 3 starts at 0x6000.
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
    // Bitmap pages from 64 up would lie past the 128 KB: they wrap into it.
    const uint32_t offset = bitmap ? (value & 0x7Fu) * 0x800 : (value & 7u) * 0x2000;
    SA1.BwRamWindow = Memory.SaveRam + (offset & (kSaveRamSize - 1));
}

// ---------------------------------------------------------------------------------
// Power-on, reset and the repair after a load.
// ---------------------------------------------------------------------------------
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
    // The window and the pixel depth get a default only if they have none yet; a repeated call
    // leaves them alone.
    if (SA1.BwRamWindow == nullptr) SA1.BwRamWindow = Memory.SaveRam;
    if (SA1.BitmapDepth == 0) SA1.BitmapDepth = 4;
    if (Memory.RegisterMemory == nullptr) return;
    // Clears 0x200 bytes from the first port on, so the writable ports and the readable ones from
    // $2300 both start from zero. It has to come before the nonzero power-on values below.
    std::memset(&Reg(SA1_CONTROL), 0, 0x200);
    // Starts out held in reset. The program's first write with this bit clear is then the falling
    // edge on which WriteControl calls QrxSA1Reset.
    Reg(SA1_CONTROL) = 0x20;
    for (uint32_t i = 0; i < 4; ++i) Reg(SA1_ROM_BANK_C + i) = static_cast<uint8_t>(i);
    Reg(SA1_BWRAM_PROTECT) = 0xFF;
    // The banks follow the registers back to their power-on pages.
    if (Settings.HasSa1) QrxSA1MapResetRomPages();
}

namespace {

// The processor core works on separate flag fields, so they have to be rebuilt whenever P is set
// as a whole. ZeroTest is inverted: it is 0 when the zero flag is set.
void UnpackSa1Flags() {
    const uint16_t p = SA1Registers.P;
    SA1.ZeroTest = (p & P_ZERO) ? 0 : 1;
    SA1.SignTest = static_cast<uint8_t>(p & P_NEGATIVE);
    SA1.CarryBit = p & P_CARRY;
    SA1.OverflowBit = (p & P_OVERFLOW) ? 1 : 0;
}

}  // namespace

void QrxSA1Reset() {
    if (!Ready()) return;
    SA1Registers.PB = 0;
    SA1Registers.DB = 0;
    // The start address comes from the vector ports and not from ROM, so the main CPU must have
    // written them before it releases the reset.
    SA1Registers.PC = static_cast<uint16_t>(Reg16(SA1_RESET_VECTOR));
    SA1Registers.S = 0x01FF;
    SA1Registers.D = 0;
    SA1Registers.X &= 0x00FF;
    SA1Registers.Y &= 0x00FF;
    // The index registers are 8 bits wide in this state, which is why the high bytes of X and Y
    // were cleared above. P must be set before the flags are unpacked and the opcode table is
    // chosen, as both are derived from it.
    SA1Registers.P = 0x0134;
    SA1.ProgramBankBits = SA1.DataBankBits = 0;
    SA1.WaiWaiting = 0;
    QrxSA1SetPCBase(SA1Registers.PC);
    UnpackSa1Flags();
    SA1.DispatchTable = QrxSA1OpcodeTable(SA1Registers.P);
    SA1.Sa1Running = QrxSA1MayRun();
    SA1.BwRamWindow = Memory.SaveRam;
    Reg(SA1_BWRAM_WINDOW) = 0;
}

// Rebuilds what is derived from the registers and ports: bank bits, flags, opcode table, pixel
// depth, windows, ROM pages and run state. A data bank of 0x40, for example, becomes 0x400000.
void QrxFixSA1AfterSnapshotLoad() {
    if (!Ready()) return;
    SA1.DataBankBits = static_cast<uint32_t>(SA1Registers.DB) << 16;
    SA1.ProgramBankBits = static_cast<uint32_t>(SA1Registers.PB) << 16;
    UnpackSa1Flags();
    SA1.DispatchTable = QrxSA1OpcodeTable(SA1Registers.P);
    SA1.BitmapDepth = (Reg(SA1_BITMAP_FORMAT) & 0x80) ? 2 : 4;
    Memory.BwRam = Memory.SaveRam + (Reg(SA1_MAIN_BWRAM_WINDOW) & 7) * 0x2000;
    // Called directly because the port already holds the loaded value; WriteSa1BwRamWindow would
    // see no change and skip the mapping.
    QrxSA1SetBWRAMMemMap(Reg(SA1_BWRAM_WINDOW));
    // The ROM pages of the loaded state, not those the maps held before.
    for (uint32_t i = 0; i < 4; ++i) QrxSetSA1MemMap(i, Reg(SA1_ROM_BANK_C + i));
    // After the windows and pages: a program counter there takes its base from them.
    QrxSA1SetPCBase(SA1.ProgramBankBits + SA1Registers.PC);
    SA1.Halted = (Reg(SA1_CONTROL) & 0x60) ? 1 : 0;
    SA1.Sa1Running = QrxSA1MayRun();
}

// ---------------------------------------------------------------------------------
// DMA.
// ---------------------------------------------------------------------------------
void QrxSA1DMA() {
    if (!Ready()) return;
    const uint8_t control = Reg(SA1_DMA_CONTROL);
    uint32_t length = Reg16(SA1_DMA_LENGTH);
    const Span from = DmaSource(control, Reg24(SA1_DMA_SOURCE), length);
    const Span to = DmaDestination(control, Reg24(SA1_DMA_DESTINATION), length);
    // The copy ends at the end of either memory and does not wrap: a length of 0x40 to I-RAM
    // offset 0x7F0 copies at most 16 bytes.
    length = std::min({length, from.room, to.room});
    // Source and destination may be the same memory and overlap, which memcpy does not allow.
    if (length != 0) std::memmove(to.at, from.at, length);
    // Completion is reported even when nothing was copied, so a program waiting for the end of the
    // transfer still goes on.
    Reg(SA1_STATUS) |= SA1_IRQ_DMA;
    if (Reg(SA1_IRQ_ENABLE) & SA1_IRQ_DMA) RaiseSa1Interrupt(SA1_IRQ_DMA);
}

// ---------------------------------------------------------------------------------
// Portable access over the SA-1's maps.
// ---------------------------------------------------------------------------------
namespace {

// Gives the offset inside the 8 KB window whatever the bank: 0x006123 and 0x806123 both give
// 0x0123.
uint32_t WindowOffset(uint32_t address) { return ((address & 0x7FFF) - 0x6000) & 0x1FFF; }
constexpr uint32_t kBitmapBanks = 0x600000;

}  // namespace

// Ordinary memory is reached through the map's pointer at once; only markers need a case of their
// own. In the bitmap views each address is one pixel and not one byte, so 0x600005 reads pixel 5.
// Markers without a case read as 0.
uint8_t QrxSA1GetByte(uint32_t address) {
    address &= 0xFFFFFF;
    const QrxMapEntry entry = SA1.ReadMap[address >> kBlockShift];
    if (!QrxIsMarker(entry)) return *QrxMapPointer(entry, address);
    if (!Ready()) return 0;
    switch (entry) {
    case BLOCK_PPU: return QrxGetSA1(static_cast<uint16_t>(address));
    case BLOCK_LSRAM:
    case BLOCK_SA1RAM: return Memory.SaveRam[address & 0xFFFF];
    case BLOCK_BWRAM: return QrxSA1WindowByte(WindowOffset(address));
    case BLOCK_BWBITMAP: return QrxSA1ReadPixel(address - kBitmapBanks, false);
    case BLOCK_BWBITMAP2: return QrxSA1ReadPixel(WindowOffset(address), true);
    default: return 0;
    }
}

// Each byte is looked up on its own, so a word may straddle two blocks with different mappings,
// and the one at 0xFFFFFF takes its high byte from address 0.
uint16_t QrxSA1GetWord(uint32_t address) {
    return static_cast<uint16_t>(QrxSA1GetByte(address) | (QrxSA1GetByte((address + 1) & 0xFFFFFF) << 8));
}

// Uses the write map, which can differ from the read map for the same address. Writes to markers
// without a case are dropped.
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
    case BLOCK_BWRAM: QrxSA1WindowByte(WindowOffset(address)) = byte; break;
    case BLOCK_BWBITMAP: QrxSA1WritePixel(address - kBitmapBanks, byte, false); break;
    case BLOCK_BWBITMAP2: QrxSA1WritePixel(WindowOffset(address), byte, true); break;
    default: break;
    }
}

void QrxSA1SetWord(uint16_t word, uint32_t address) {
    QrxSA1SetByte(static_cast<uint8_t>(word), address);
    QrxSA1SetByte(static_cast<uint8_t>(word >> 8), (address + 1) & 0xFFFFFF);
}

// Finds a base to which the full 16-bit program counter can be added, so the core can fetch
// through a pointer. For a region that begins at 0x6000, the base is its memory minus 0x6000.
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
        // The window is taken as it stands now. Moving it later does not change PcBase until this
        // function is called again.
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
    // Base and cursor are set as a pair, so the cursor minus the base is again the 16-bit program
    // counter.
    SA1.PcBase = base;
    SA1.PcCursor = base + (address & 0xFFFF);
    SA1.StateEpoch++;
}
