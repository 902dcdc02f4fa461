// DMA and H-DMA: the channel records, general transfers between the A bus
// (memory) and the B-bus registers $2100-$21FF, and the per-line H-DMA tables.
// QrxDoDMA is called by the $420B write of the CPU ports, QrxStartHDMA and
// QrxDoHDMA by the scan-line events, QrxResetDMA by the console reset; all on
// the emulation thread.
//
// Every memory read of a transfer is served by the buffer that owns its 4 KB
// block, looked up again whenever the walk enters another block, so that a
// transfer that runs past the end of work RAM, save RAM or BW-RAM wraps inside
// its bank the way the CPU's own reads do instead of leaving the buffer. The
// channel fields that a game or a saved state controls (transfer mode, port,
// line counts, table addresses, banks) are masked or range-checked where they
// are used.

#include "dma.h"

#include <cstdio>
#include <cstring>

#include "apu.h"
#include "cpu.h"
#include "getset.h"
#include "gfx.h"
#include "memmap.h"
#include "port.h"
#include "ppu.h"
#include "quorix.h"
#include "sa1.h"

SDMA DMA[DMA_CHANNELS];
uint8_t* HDMAMemPointers[DMA_CHANNELS];
uint8_t* HDMABasePointers[DMA_CHANNELS];
uint8_t* HDMAMemLimits[DMA_CHANNELS];

namespace {

constexpr uint32_t kSaveRamBytes = kSaveRamSize;          // the 128 KB save RAM / BW-RAM
constexpr uint32_t kRegisterBytes = kRegisterMemorySize;  // the 32 KB register memory
constexpr uint32_t kC4Bytes = 0x2000;                     // the C4 window $6000-$7FFF
constexpr uint16_t kSa1CharConversionPort = 0x2231;       // the SA-1's character-conversion control
constexpr uint32_t kCharBufferOffset = 0x5F0000;          // conversion buffer in the ROM area
constexpr uint32_t kBlockBytes = kBlockSize;

// Offsets from PortReg of general DMA: modes 2 and 5 are modes 0 and 1 again;
// 6, 7 and the $FF that reset leaves move nothing and are reported (the
// callers check first; any other value falls back to one register).
constexpr int kGeneralModes = 6;
constexpr int GeneralPatternKind(int mode) {
    constexpr int kinds[kGeneralModes] = {0, 1, 0, 3, 4, 1};
    return mode >= 0 && mode < kGeneralModes ? kinds[mode] : 0;
}

// The host bytes that back a run of addresses: Byte is the host byte of the
// address, Run how many consecutive addresses (the address itself included)
// are the bytes that follow it. Byte is null where the block has no buffer.
struct SDmaSpan {
    uint8_t* Byte;
    uint32_t Run;
};

inline uint32_t BlockRest(uint32_t address) { return kBlockBytes - (address & (kBlockBytes - 1)); }

inline uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Save-RAM offset under a mask that the header decoding derives: a mask of the
// form 2^n - 1 keeps runs contiguous; any other mask is served a byte at a time.
inline SDmaSpan SaveRamSpan(uint32_t offset, uint32_t address) {
    const uint32_t mask = Memory.SaveRamMask;
    const uint32_t o = offset & mask & (kSaveRamBytes - 1);
    const bool lowMask = ((mask + 1) & mask) == 0;
    const uint32_t run = lowMask ? Min(BlockRest(address), mask + 1 - o) : 1;
    return {Memory.SaveRam + o, run};
}

// BW-RAM window: BwRam lies inside the save RAM; its place is taken relative to
// the save RAM and the offset wraps inside the 128 KB so the window never
// leaves the buffer, wherever the SA-1 bank register has moved it.
inline SDmaSpan BwRamSpan(uint32_t address) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(Memory.SaveRam);
    const uintptr_t window = reinterpret_cast<uintptr_t>(Memory.BwRam);
    const uint32_t base =
        (window >= start && window < start + kSaveRamBytes) ? static_cast<uint32_t>(window - start) : 0;
    const uint32_t o = (base + (address & 0x7FFF) - 0x6000) & (kSaveRamBytes - 1);
    return {Memory.SaveRam + o, Min(BlockRest(address), kSaveRamBytes - o)};
}

// The direct-read view of a 24-bit address for DMA and H-DMA: the same bytes
// a CPU read sees, without its cost or side effects; register blocks read as
// plain register memory.
SDmaSpan DmaSpan(uint32_t address) {
    address &= 0xFFFFFF;
    const uint32_t offset = address & 0xFFFF;
    const QrxMapEntry entry = Memory.BlockReadMap[address >> kBlockShift];
    if (!QrxIsMarker(entry)) return {QrxMapPointer(entry, address), BlockRest(address)};
    switch (entry) {
    case BLOCK_PPU:
    case BLOCK_CPU:
    case BLOCK_DSP: return {Memory.RegisterMemory + (offset & (kRegisterBytes - 1)), BlockRest(address)};
    case BLOCK_LSRAM: return SaveRamSpan(offset, address);
    case BLOCK_HSRAM: return SaveRamSpan(((address & 0xF0000) >> 3) + (address & 0x7FFF) - 0x6000, address);
    case BLOCK_BWRAM: return BwRamSpan(address);
    case BLOCK_C4: {
        const uint32_t o = (offset - 0x6000) & (kC4Bytes - 1);
        return {Memory.C4Area + o, Min(BlockRest(address), kC4Bytes - o)};
    }
    default: return {nullptr, 1};
    }
}

// The SA-1 has armed a character-conversion DMA (type 1).
inline bool Sa1CharConversionActive() { return Settings.HasSa1 && SA1.ConversionState != 0; }

inline uint32_t Address(uint8_t bank, uint16_t offset) { return (static_cast<uint32_t>(bank) << 16) | offset; }

inline uint16_t PortAddress(uint8_t portReg, int k) { return static_cast<uint16_t>(PPU_INIDISP + portReg + k); }

inline uint32_t RegBase(int channel) { return QrxDmaPort(static_cast<uint32_t>(channel), DMA_DMAP); }

void StoreRegisterWord(uint32_t address, uint16_t value) {
    Memory.RegisterMemory[address] = static_cast<uint8_t>(value);
    Memory.RegisterMemory[address + 1] = static_cast<uint8_t>(value >> 8);
}

// ---------------------------------------------------------------------------
// General DMA, memory to B bus
// ---------------------------------------------------------------------------

// Source of a memory-to-B-bus transfer: the bytes of the bank, each looked up
// in the block that owns it; a block without a buffer reads the ROM image. The
// last span looked up is kept, so a transfer looks a block up once, not once a
// byte.
struct SDmaSource {
    uint8_t Bank;
    uint8_t* Buffer;         // non-null: a converted-character buffer read at o
    uint16_t SpanStart = 0;  // bank offset of the kept span's first byte
    uint32_t SpanRun = 0;    // bytes in the kept span (0: none kept)
    uint8_t* SpanByte = nullptr;
};

inline uint8_t SourceByte(SDmaSource& src, uint16_t o) {
    if (src.Buffer) return src.Buffer[o];
    const uint16_t into = static_cast<uint16_t>(o - src.SpanStart);
    if (into < src.SpanRun) return src.SpanByte[into];
    const SDmaSpan span = DmaSpan(Address(src.Bank, o));
    if (!span.Byte) {
        src.SpanRun = 0;
        return Memory.RomImage[o];
    }
    src.SpanStart = o;
    src.SpanRun = span.Run;
    src.SpanByte = span.Byte;
    return *span.Byte;
}

inline void WramPortWrite(uint8_t byte) {
    Memory.WorkRam[PPU.WramPortAddress & 0x1FFFF] = byte;
    PPU.WramPortAddress = (PPU.WramPortAddress + 1) & 0x1FFFF;
    Memory.RegisterMemory[PPU_WMDATA] = byte;
}

// Palette data through the port, keeping the register image as it was: the
// palette path of a transfer leaves no byte there.
inline void PaletteWrite(uint8_t byte) {
    const uint8_t kept = Memory.RegisterMemory[PPU_CGDATA];
    QrxSetPPU(byte, PPU_CGDATA);
    Memory.RegisterMemory[PPU_CGDATA] = kept;
}

void SendOneRegister(SDmaSource& src, SDMA& d, uint16_t o, int step, uint32_t count) {
    switch (d.PortReg) {
    case QrxBBusAddress(PPU_VMDATAL):
    case QrxBBusAddress(PPU_VMDATAH): {
        const uint32_t odd = d.PortReg & 1u;
        for (uint32_t i = 0; i < count; ++i, o = static_cast<uint16_t>(o + step))
            QrxWriteVramData(SourceByte(src, o), odd);
        return;
    }
    case QrxBBusAddress(PPU_CGDATA):
        for (uint32_t i = 0; i < count; ++i, o = static_cast<uint16_t>(o + step)) PaletteWrite(SourceByte(src, o));
        return;
    case QrxBBusAddress(PPU_WMDATA):
        for (uint32_t i = 0; i < count; ++i, o = static_cast<uint16_t>(o + step)) WramPortWrite(SourceByte(src, o));
        return;
    default: {
        // $2104 (sprite table) goes through the port, which keeps its register
        // image byte, as does every other register.
        const uint16_t reg = PortAddress(d.PortReg, 0);
        for (uint32_t i = 0; i < count; ++i, o = static_cast<uint16_t>(o + step)) QrxSetPPU(SourceByte(src, o), reg);
        return;
    }
    }
}

void SendPattern(SDmaSource& src, SDMA& d, uint16_t o, int step, uint32_t count, const SDmaPattern& pattern) {
    if (pattern.Count == 2 && d.PortReg == QrxBBusAddress(PPU_VMDATAL)) {
        for (uint32_t i = 0; i < count; ++i, o = static_cast<uint16_t>(o + step))
            QrxWriteVramData(SourceByte(src, o), i & 1);
        return;
    }
    for (uint32_t i = 0; i < count; ++i, o = static_cast<uint16_t>(o + step))
        QrxSetPPU(SourceByte(src, o), PortAddress(d.PortReg, pattern.Offset[i % pattern.Count]));
}

void ReportUnknownMode(const SDMA& d, int channel) {
    char text[96];
    std::snprintf(text, sizeof text, "Unknown DMA transfer mode: %d on channel %d\n", d.XferMode, channel);
    QrxMessage(QRX_MSG_TRACE, QRX_MSGNO_DMA_TRACE, text);
}

// ---------------------------------------------------------------------------
// SA-1 character conversion: a BW-RAM bitmap becomes planar characters
// ---------------------------------------------------------------------------

uint8_t* CharConversionBuffer() { return Memory.RomImage + kCharBufferOffset; }

// Converts the characters that a transfer of count bytes at MemOffset needs
// into the conversion buffer. The bitmap is read inside BW-RAM only: from the
// save-RAM offset of its first row on, wrapping at 128 KB.
void ConvertBitmapCharacters(const SDMA& d, uint32_t count) {
    const uint8_t v = Memory.RegisterMemory[kSa1CharConversionPort];
    const uint32_t across = 1u << ((v >> 2) & 7);
    const uint32_t depth = (v & 3) == 0 ? 8 : (v & 3) == 1 ? 4 : 2;
    const uint32_t rowBytes = depth * across;
    const uint32_t charBytes = 8 * depth;
    const uint32_t lineBytes = charBytes * across;
    const uint32_t first = (d.MemOffset / lineBytes) * lineBytes;

    // Where the bitmap's first row lies in the save RAM.
    const SDmaSpan origin = DmaSpan(Address(d.MemBank, static_cast<uint16_t>(first)));
    const uintptr_t start = reinterpret_cast<uintptr_t>(Memory.SaveRam);
    const uintptr_t at = reinterpret_cast<uintptr_t>(origin.Byte);
    const uint32_t bitmapBase = (origin.Byte && at >= start && at < start + kSaveRamBytes)
                                    ? static_cast<uint32_t>(at - start)
                                    : ((static_cast<uint32_t>(d.MemBank) << 16) + first) & (kSaveRamBytes - 1);
    auto bitmap = [&](uint32_t k) { return Memory.SaveRam[(bitmapBase + k) & (kSaveRamBytes - 1)]; };

    uint8_t* const out = CharConversionBuffer();
    const uint32_t pixelsPerByte = 8 / depth;
    const uint32_t pixelMask = (1u << depth) - 1;
    uint32_t written = 0;
    uint32_t counted = 0;
    uint32_t rowStart = 0;  // bitmap offset of the current row of characters
    const uint32_t into = d.MemOffset % lineBytes;
    uint32_t firstChar = across - (lineBytes - into) / charBytes;
    counted = lineBytes - into;
    for (;;) {
        for (uint32_t c = firstChar; c < across && written < count; ++c) {
            uint8_t* const ch = out + written;
            std::memset(ch, 0, charBytes);
            for (uint32_t r = 0; r < 8; ++r) {
                const uint32_t rowAt = rowStart + r * rowBytes + c * depth;
                for (uint32_t b = 0; b < depth; ++b) {
                    const uint8_t byte = bitmap(rowAt + b);
                    for (uint32_t p = 0; p < pixelsPerByte; ++p) {
                        const uint32_t pixel = (byte >> (p * depth)) & pixelMask;
                        for (uint32_t plane = 0; plane < depth; ++plane) {
                            const uint32_t slot = (plane >> 1) * 16 + 2 * r + (plane & 1);
                            ch[slot] = static_cast<uint8_t>((ch[slot] << 1) | ((pixel >> plane) & 1));
                        }
                    }
                }
            }
            written += charBytes;
        }
        if (counted >= count || written >= count) break;
        rowStart += 8 * rowBytes;
        firstChar = 0;
        counted += lineBytes;
    }
}

// ---------------------------------------------------------------------------
// Trace
// ---------------------------------------------------------------------------

void TraceTransfer(const SDMA& d, int channel) {
    char line[256];
    std::snprintf(line, sizeof line, "DMA[%d]: %s Mode: %d 0x%02X%04X->0x21%02X Bytes: %d (%s) V-Line:%ld", channel,
                  d.PortToMem ? "read" : "write", d.XferMode, d.MemBank, d.MemOffset, d.PortReg, d.Length,
                  d.MemFixed ? "fixed" : (d.MemDown ? "dec" : "inc"), static_cast<long>(CPU.ScanLine));
    char full[384];
    if (d.PortReg == QrxBBusAddress(PPU_VMDATAL) || d.PortReg == QrxBBusAddress(PPU_VMDATAH)) {
        std::snprintf(full, sizeof full, "%s VRAM: %04X (%d,%d) %s", line, PPU.VramAddress, PPU.VramStep,
                      PPU.VramRemapCount, PPU.VramIncrementOnHigh ? "word" : "byte");
    } else if (d.PortReg == QrxBBusAddress(PPU_CGDATA)) {
        std::snprintf(full, sizeof full, "%s CGRAM: %02X (%x)", line, PPU.CgramAddress, PPU.CgramWriteHigh);
    } else if (d.PortReg == QrxBBusAddress(PPU_OAMDATA)) {
        std::snprintf(full, sizeof full, "%s OBJADDR: %04X", line, PPU.OamAddress);
    } else {
        std::snprintf(full, sizeof full, "%s", line);
    }
    QrxMessage(QRX_MSG_TRACE, QRX_MSGNO_DMA_TRACE, full);
}

void MemoryToPort(SDMA& d, int channel, int step, uint32_t count, bool converted) {
    CPU.LineClock += static_cast<int32_t>(8 * count);
    SDmaSource src{d.MemBank, converted ? CharConversionBuffer() : nullptr};
    const uint16_t o = converted ? 0 : d.MemOffset;
    if (step > 0)
        d.MemOffset = static_cast<uint16_t>(d.MemOffset + count);
    else if (step < 0)
        d.MemOffset = static_cast<uint16_t>(d.MemOffset - count);

    if (d.XferMode >= kGeneralModes) {
        ReportUnknownMode(d, channel);
        return;
    }
    const int kind = GeneralPatternKind(d.XferMode);
    if (kind == 0)
        SendOneRegister(src, d, o, step, count);
    else
        SendPattern(src, d, o, step, count, DmaPatternOf(kind));
}

void PortToMemory(SDMA& d, int channel, int step, uint32_t count) {
    if (d.XferMode >= kGeneralModes) {
        ReportUnknownMode(d, channel);
        return;
    }
    const SDmaPattern pattern = DmaPatternOf(GeneralPatternKind(d.XferMode));
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t byte = QrxGetPPU(PortAddress(d.PortReg, pattern.Offset[i % pattern.Count]));
        QrxSetByte(byte, Address(d.MemBank, d.MemOffset));
        d.MemOffset = static_cast<uint16_t>(d.MemOffset + step);
    }
}

// ---------------------------------------------------------------------------
// H-DMA data cursor
// ---------------------------------------------------------------------------

// Sets channel x's cursor at DataBank:DataOffset; false where the address has
// no direct buffer.
bool SetHdmaCursor(int x) {
    const SDmaSpan span = DmaSpan(Address(DMA[x].DataBank, DMA[x].DataOffset));
    HDMAMemPointers[x] = HDMABasePointers[x] = span.Byte;
    HDMAMemLimits[x] = span.Byte ? span.Byte + span.Run : nullptr;
    return span.Byte != nullptr;
}

// The cursor is usable when it lies between its base and its limit.
bool HdmaCursorValid(int x) {
    const uint8_t* p = HDMAMemPointers[x];
    return p && HDMABasePointers[x] && HDMAMemLimits[x] && p >= HDMABasePointers[x] && p <= HDMAMemLimits[x];
}

// Bytes moved since the cursor was last set.
uint16_t HdmaBytesMoved(int x) {
    if (!HdmaCursorValid(x)) return 0;
    return static_cast<uint16_t>(HDMAMemPointers[x] - HDMABasePointers[x]);
}

// Next data byte of channel x. At the end of the cursor's block the bytes
// moved are folded into DataOffset and the cursor is set again there (within
// the bank, as the address wraps). False when the data has no direct buffer.
bool NextHdmaByte(int x, uint8_t& byte) {
    if (HDMAMemPointers[x] == HDMAMemLimits[x]) {
        DMA[x].DataOffset = static_cast<uint16_t>(DMA[x].DataOffset + HdmaBytesMoved(x));
        if (!SetHdmaCursor(x)) return false;
    }
    byte = *HDMAMemPointers[x]++;
    return true;
}

// Ends channel x for the frame: the data address catches up with the bytes
// moved and goes to the register image.
void EndHdmaChannel(int x) {
    DMA[x].DataOffset = static_cast<uint16_t>(DMA[x].DataOffset + HdmaBytesMoved(x));
    StoreRegisterWord(RegBase(x) + DMA_DASL, DMA[x].DataOffset);
}

void TraceHdmaEntry(int x) {
    const SDMA& d = DMA[x];
    char line[256];
    std::snprintf(line, sizeof line,
                  "H-DMA[%d] (%d) 0x%02X%04X->0x21%02X %s, Count: %3d, Rep: %s, V-LINE: %3ld %02X%04X", x, d.XferMode,
                  d.DataBank, d.DataOffset, d.PortReg, d.UsePointers ? "ind" : "abs", d.LinesLeft,
                  d.OnceOnly == 1 ? "yes" : "no ", static_cast<long>(CPU.ScanLine), d.MemBank, d.TableOffset);
    QrxMessage(QRX_MSG_TRACE, QRX_MSGNO_HDMA_TRACE, line);
}

// Loads the next table entry of channel x; false when the table ends.
bool LoadHdmaEntry(int x) {
    SDMA& d = DMA[x];
    const uint8_t lineByte = QrxGetByte(Address(d.MemBank, d.TableOffset));
    if (lineByte == 0x80) {
        d.OnceOnly = 1;
        d.LinesLeft = 128;
    } else {
        d.OnceOnly = (lineByte & 0x80) ? 0 : 1;
        d.LinesLeft = lineByte & 0x7F;
    }
    if (d.LinesLeft == 0 || d.PortReg == QrxBBusAddress(PPU_VMDATAL)) return false;

    d.EntryStart = 1;
    d.TableOffset = static_cast<uint16_t>(d.TableOffset + 1);
    if (d.UsePointers) {
        d.DataBank = Memory.RegisterMemory[RegBase(x) + DMA_DASB];
        d.DataOffset = QrxGetWord(Address(d.MemBank, d.TableOffset));
        d.TableOffset = static_cast<uint16_t>(d.TableOffset + 2);
    } else {
        d.DataBank = d.MemBank;
        d.DataOffset = d.TableOffset;
    }
    SetHdmaCursor(x);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// General DMA
// ---------------------------------------------------------------------------

void QrxDoDMA(uint8_t channel) {
    if (channel >= DMA_CHANNELS || CPU.DmaActive) return;
    CPU.DmaActive = 1;
    SDMA& d = DMA[channel];

    const uint32_t count = d.Length ? d.Length : 0x10000;
    int step = d.MemFixed ? 0 : (d.MemDown ? -1 : 1);

    if (d.PortReg == QrxBBusAddress(PPU_VMDATAL) || d.PortReg == QrxBBusAddress(PPU_VMDATAH)) {
        if (IPPU.DrawThisFrame && IPPU.DrawnLines != IPPU.RecordedLines) QrxUpdateScreen();
        // A fixed source in ROM is read as a stepping one on S-DD1 cartridges.
        if (Settings.HasSdd1 && d.MemFixed && Memory.BlockRomFlags[Address(d.MemBank, d.MemOffset) >> 12])
            step = d.MemDown ? -1 : 1;
    }

    bool converted = false;
    if (d.PortReg == QrxBBusAddress(PPU_VMDATAL) && Sa1CharConversionActive() && d.MemBank >= 0x40 &&
        d.MemBank <= 0x4F) {
        ConvertBitmapCharacters(d, count);
        converted = true;
    }

    if (Settings.DmaTraceOn) TraceTransfer(d, channel);

    if (d.PortToMem)
        PortToMemory(d, channel, step, count);
    else
        MemoryToPort(d, channel, step, count, converted && !d.PortToMem);

    // The sound CPU and the scan-line events catch up with the time the
    // transfer took, in order.
    QrxAPUAfterDMA(CPU.LineClock);
    while (CPU.LineClock > CPU.EventClock) QrxDoHBlankProcessing();

    const uint32_t reg = RegBase(channel);
    StoreRegisterWord(reg + DMA_A1TL, d.MemOffset);
    StoreRegisterWord(reg + DMA_DASL, 0);
    d.DataOffset = 0;
    d.Length = 0;
    CPU.DmaActive = 0;
}

// ---------------------------------------------------------------------------
// H-DMA
// ---------------------------------------------------------------------------

void QrxStartHDMA() {
    if (Settings.HdmaOff) {
        IPPU.ActiveHdmaMask = 0;
    } else {
        IPPU.ActiveHdmaMask = Memory.RegisterMemory[CPU_HDMAEN];
        missing.HdmaChannelsThisFrame = IPPU.ActiveHdmaMask;
    }
    IPPU.HdmaBegun = 1;
    for (int x = 0; x < DMA_CHANNELS; ++x) {
        if (IPPU.ActiveHdmaMask & (1u << x)) {
            DMA[x].LinesLeft = 0;
            DMA[x].EntryStart = 1;
            DMA[x].TableOffset = DMA[x].MemOffset;
        }
    }
    QrxForgetHDMAPointers();
}

uint8_t QrxDoHDMA(uint8_t mask) {
    for (int x = 0; x < DMA_CHANNELS; ++x) {
        const uint8_t bit = static_cast<uint8_t>(1u << x);
        if (!(mask & bit)) continue;
        SDMA& d = DMA[x];

        if (d.LinesLeft == 0 && !LoadHdmaEntry(x)) {
            mask = static_cast<uint8_t>(mask & ~bit);
            EndHdmaChannel(x);
            continue;
        }
        if (!HdmaCursorValid(x) && !SetHdmaCursor(x)) {
            mask = static_cast<uint8_t>(mask & ~bit);
            continue;
        }
        if (d.OnceOnly == 1 && d.EntryStart == 0) {
            --d.LinesLeft;
            continue;
        }
        if (Settings.HdmaTraceOn && d.EntryStart == 1) TraceHdmaEntry(x);

        if (d.XferMode < 8) {
            const SDmaPattern pattern = DmaPatternOf(HdmaPatternKind(d.XferMode));
            bool ended = false;
            for (int k = 0; k < pattern.Count; ++k) {
                uint8_t byte;
                if (!NextHdmaByte(x, byte)) {
                    ended = true;
                    break;
                }
                QrxSetPPU(byte, PortAddress(d.PortReg, pattern.Offset[k]));
            }
            CPU.LineClock += 8 * pattern.Count;
            if (ended) {
                // The data ran into a block without a direct buffer.
                mask = static_cast<uint8_t>(mask & ~bit);
                continue;
            }
            if (!d.UsePointers) d.TableOffset = static_cast<uint16_t>(d.TableOffset + HDMA_ModeByteCounts[d.XferMode]);
        }
        d.EntryStart = 0;
        --d.LinesLeft;
    }
    return mask;
}

void QrxResetDMA() {
    for (int x = 0; x < DMA_CHANNELS; ++x) {
        SDMA& d = DMA[x];
        d.PortToMem = 0;
        d.UsePointers = 0;
        d.MemFixed = 1;
        d.MemDown = 0;
        d.XferMode = 0xFF;
        d.MemBank = 0xFF;
        d.MemOffset = 0xFFFF;
        d.TableOffset = 0xFFFF;
        d.PortReg = 0xFF;
        d.Length = 0xFFFF;
        const uint32_t reg = RegBase(x);
        std::memset(Memory.RegisterMemory + reg, 0xFF, 0x0C);
        Memory.RegisterMemory[reg + 0x0F] = 0xFF;
    }
    QrxForgetHDMAPointers();
}

void QrxForgetHDMAPointers() {
    for (int x = 0; x < DMA_CHANNELS; ++x) HDMAMemPointers[x] = HDMABasePointers[x] = HDMAMemLimits[x] = nullptr;
}
