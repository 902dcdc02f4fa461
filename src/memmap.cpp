// memmap.cpp - the cartridge memory record: its lifetime (CMemory::Init / Deinit),
// the global pointers beside it, and the memory map builders that fill the block
// tables for each cartridge layout.
//
// Called by the host at start and stop (Init, Deinit), by header decoding for each
// loaded image (one layout builder), by the $420D port (FixROMSpeed) and the
// saved-state loader. Emulation thread, or the host's start-up thread before
// emulation runs.
//
// Every map entry this file stores names a byte inside an allocation for each of the
// 65536 offsets of its bank: the buffers carry kMapSlackBytes of zeroed room on both
// sides (see memmap.h), and layouts that would run past a buffer (the upper half of
// bank $73 behind 128 KB of save RAM) wrap inside it instead.
#include "memmap.h"

#include <cstdlib>
#include <cstring>

#include "cpu.h"
#include "ppu.h"
#include "quorix.h"
#include "sa1.h"

CMemory Memory;
uint8_t* ROM = nullptr;
uint8_t* SRAM = nullptr;
uint8_t* RegRAM = nullptr;
uint8_t* SFXPlotTable = nullptr;
char String[513];

namespace {

// ---------------------------------------------------------------------------------
// Allocations with slack on both sides.
// ---------------------------------------------------------------------------------
struct SlackBuffer {
    uint8_t* raw = nullptr;
    uint8_t* Data() const { return raw ? raw + kMapSlackBytes : nullptr; }
};

SlackBuffer gWorkRam, gSaveRam, gVideoRam, gImage;

bool AllocSlack(SlackBuffer& b, size_t size) {
    if (!b.raw) b.raw = static_cast<uint8_t*>(std::calloc(size + 2 * size_t{kMapSlackBytes}, 1));
    return b.raw != nullptr;
}
void FreeSlack(SlackBuffer& b) {
    std::free(b.raw);
    b.raw = nullptr;
}

// The scratch area of the Lo-ROM system banks' $6000-$7FFF: $6000 + i and $7000 + i
// are its byte i (4 KB kept, the first 256 bytes being the cartridge's), with a whole
// bank's reach of zeroed room on both sides for code and DMA that run on from it.
alignas(64) uint8_t gScratchArena[2 * kMapSlackBytes + kBlockSize];
uint8_t* ScratchArea() { return gScratchArena + kMapSlackBytes; }

constexpr uint32_t kTileBytes[3] = {524288, 262144, 131072};
constexpr uint32_t kTileStateBytes[3] = {4096, 2048, 1024};

// ---------------------------------------------------------------------------------
// Block-table helpers.
// ---------------------------------------------------------------------------------
inline uint32_t BlockIndex(uint32_t bank, uint32_t block) { return (bank << 4) | block; }

void SetBlock(CMemory& m, uint32_t bank, uint32_t block, QrxMapEntry entry, uint8_t cycles, uint8_t ram, uint8_t rom) {
    const uint32_t i = BlockIndex(bank, block);
    m.BlockReadMap[i] = entry;
    m.BlockCycles[i] = cycles;
    m.BlockRamFlags[i] = ram;
    m.BlockRomFlags[i] = rom;
}

void SetMarker(CMemory& m, uint32_t bank, uint32_t first, uint32_t last, QrxMapEntry marker, uint8_t cycles = 8) {
    for (uint32_t k = first; k <= last; ++k) SetBlock(m, bank, k, marker, cycles, 0, 0);
}

// Entry of a block whose bank offset 0 is host byte `host`.
inline QrxMapEntry EntryAt(const uint8_t* host) { return reinterpret_cast<uintptr_t>(host); }

// Blocks 0-5: work RAM, picture ports (6 cycles), CPU ports.
void MapSystem(CMemory& m, uint32_t bank) {
    SetBlock(m, bank, 0, EntryAt(m.WorkRam), 8, 1, 0);
    SetBlock(m, bank, 1, EntryAt(m.WorkRam), 8, 1, 0);
    SetMarker(m, bank, 2, 3, BLOCK_PPU, 6);
    SetMarker(m, bank, 4, 5, BLOCK_CPU);
}

// 32 KB window k of the image in the lower ($0000) or upper ($8000) half of a bank.
void MapWindow(CMemory& m, uint32_t bank, bool upper, uint32_t k) {
    const uintptr_t start = EntryAt(m.RomImage) + uintptr_t{k} * 0x8000;
    const uint32_t first = upper ? 8 : 0;
    const QrxMapEntry entry = upper ? start - 0x8000 : start;
    for (uint32_t b = first; b < first + 8; ++b) SetBlock(m, bank, b, entry, 8, 0, 1);
}

// Image offset of a bank base, mirrored by the image size.
inline uint32_t Mirror(const CMemory& m, uint32_t offset) { return m.ImageSize ? offset % m.ImageSize : 0; }

// 64 KB of the image at `offset` (already mirrored) over blocks first..last.
void MapImage64(CMemory& m, uint32_t bank, uint32_t first, uint32_t last, uint32_t offset, uint8_t ram = 0) {
    const QrxMapEntry entry = EntryAt(m.RomImage) + offset;
    for (uint32_t b = first; b <= last; ++b) SetBlock(m, bank, b, entry, 8, ram, 1);
}

void MapScratch(CMemory& m, uint32_t bank) {
    const uintptr_t s = EntryAt(ScratchArea());
    SetBlock(m, bank, 6, s - 0x6000, 8, 0, 0);
    SetBlock(m, bank, 7, s - 0x7000, 8, 0, 0);
}

void MapWorkRamBanks(CMemory& m) {
    for (uint32_t k = 0; k < 16; ++k) {
        SetBlock(m, 0x7E, k, EntryAt(m.WorkRam), 8, 1, 0);
        SetBlock(m, 0x7F, k, EntryAt(m.WorkRam + 0x10000), 8, 1, 0);
    }
}

template <class F>
void ForBanks(uint32_t first, uint32_t last, F f) {
    for (uint32_t b = first; b <= last; ++b) f(b);
}

// Both system-bank ranges, $00-$3F and $80-$BF.
template <class F>
void ForSystemBanks(F f) {
    ForBanks(0x00, 0x3F, f);
    ForBanks(0x80, 0xBF, f);
}

// The banks that show only ROM in the plain layouts: $40-$6F, $78-$7D, $C0-$FF.
template <class F>
void ForRomBanks(F f) {
    ForBanks(0x40, 0x6F, f);
    ForBanks(0x78, 0x7D, f);
    ForBanks(0xC0, 0xFF, f);
}

// A whole bank showing the image's 64 KB at (bank & $3F) x 64 KB, mirrored.
void MapHiBank(CMemory& m, uint32_t bank) { MapImage64(m, bank, 0, 15, Mirror(m, (bank & 0x3F) * 0x10000)); }

}  // namespace

// ---------------------------------------------------------------------------------
// Lifetime.
// ---------------------------------------------------------------------------------
bool CMemory::Init() {
    bool ok = AllocSlack(gWorkRam, kWorkRamSize);
    ok = AllocSlack(gSaveRam, kSaveRamAllocBytes) && ok;
    ok = AllocSlack(gVideoRam, kVideoRamSize) && ok;
    ok = AllocSlack(gImage, kImageBufferSize) && ok;
    for (int i = 0; i < 3; ++i) {
        if (!IPPU.ConvertedTiles[i]) IPPU.ConvertedTiles[i] = static_cast<uint8_t*>(std::calloc(kTileBytes[i], 1));
        if (!IPPU.TileStates[i]) IPPU.TileStates[i] = static_cast<uint8_t*>(std::calloc(kTileStateBytes[i], 1));
        ok = ok && IPPU.ConvertedTiles[i] && IPPU.TileStates[i];
    }
    RegisterMemory = nullptr;
    if (!ok) {
        Deinit();
        return false;
    }
    WorkRam = gWorkRam.Data();
    SaveRam = gSaveRam.Data();
    VideoRam = gVideoRam.Data();
    RegisterMemory = gImage.Data();
    RomImage = RegisterMemory + kRegisterMemorySize;
    C4Area = RomImage + kC4AreaOffset;
    ROM = RomImage;
    SFXPlotTable = RomImage + kSfxPlotOffset;
    SRAM = SaveRam;
    RegRAM = RegisterMemory;
    for (int i = 0; i < 3; ++i) std::memset(IPPU.TileStates[i], 0, kTileStateBytes[i]);
    return true;
}

void CMemory::Deinit() {
    FreeSlack(gWorkRam);
    FreeSlack(gSaveRam);
    FreeSlack(gVideoRam);
    FreeSlack(gImage);
    for (int i = 0; i < 3; ++i) {
        std::free(IPPU.ConvertedTiles[i]);
        std::free(IPPU.TileStates[i]);
        IPPU.ConvertedTiles[i] = nullptr;
        IPPU.TileStates[i] = nullptr;
    }
    // Nothing may use the record after this; null pointers make a late use fail loudly.
    WorkRam = SaveRam = VideoRam = RegisterMemory = RomImage = C4Area = BwRam = nullptr;
    ROM = SRAM = RegRAM = SFXPlotTable = nullptr;
    // The maps named the buffers just freed: until an image is mapped again every
    // address is open bus, so a late access (a cheat restoring its byte, a run after
    // a failed load) cannot reach freed memory.
    for (uint32_t b = 0; b < kBlockCount; ++b) BlockReadMap[b] = BlockWriteMap[b] = BLOCK_NONE;
}

uint32_t CMemory::SaveRamBytes() const {
    if (SaveRamSizeCode == 0) return 0;
    if (SaveRamSizeCode >= 7) return kSaveRamSize;  // 1024 << 7 = 128 KB, larger codes clamp
    return 1024u << SaveRamSizeCode;
}

// ---------------------------------------------------------------------------------
// Shared steps of the builders.
// ---------------------------------------------------------------------------------
void CMemory::MapRAM() {
    MapWorkRamBanks(*this);
    ForBanks(0x70, 0x77, [&](uint32_t b) {
        for (uint32_t k = 0; k < 16; ++k) {
            const uint32_t i = BlockIndex(b, k);
            BlockReadMap[i] = BLOCK_LSRAM;
            BlockRamFlags[i] = 1;
            BlockRomFlags[i] = 0;
        }
    });
}

void CMemory::MapExtraRAM() {
    MapWorkRamBanks(*this);
    // Bank $70 + k shows save RAM from k x 32 KB on, so each upper half is the next
    // bank's lower half. The upper half of $73 would start at 128 KB; it wraps to the
    // start of the save RAM instead.
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t bank = 0x70 + k;
        const uintptr_t lower = EntryAt(SaveRam) + uintptr_t{k} * 0x8000;
        const uintptr_t upper = (k == 3) ? EntryAt(SaveRam) - 0x8000 : lower;
        for (uint32_t b = 0; b < 16; ++b) {
            const uint32_t i = BlockIndex(bank, b);
            BlockReadMap[i] = b < 8 ? lower : upper;
            BlockRamFlags[i] = 1;
            BlockRomFlags[i] = 0;
        }
    }
}

void CMemory::WriteProtectROM() {
    for (uint32_t i = 0; i < kBlockCount; ++i) BlockWriteMap[i] = BlockRomFlags[i] ? BLOCK_NONE : BlockReadMap[i];
}

void CMemory::FixROMSpeed() {
    const uint8_t cost = static_cast<uint8_t>(CPU.FastRomCost);
    for (uint32_t i = 0x800; i < kBlockCount; ++i)
        if (BlockRomFlags[i]) BlockCycles[i] = cost;
}

// ---------------------------------------------------------------------------------
// Layouts.
// ---------------------------------------------------------------------------------
void CMemory::LoROMMap() {
    ForSystemBanks([&](uint32_t b) {
        MapSystem(*this, b);
        if (Settings.HasDsp1) {
            SetMarker(*this, b, 6, 7, BLOCK_DSP);
        } else if (Settings.HasC4) {
            SetMarker(*this, b, 6, 7, BLOCK_C4);
        } else {
            MapScratch(*this, b);
        }
        MapWindow(*this, b, true, b & 0x3F);
        if (Settings.HasDsp1 && (b & 0x3F) >= 0x30) SetMarker(*this, b, 8, 15, BLOCK_DSP);
    });
    auto romBank = [&](uint32_t b) {
        MapWindow(*this, b, false, b & 0x3F);
        MapWindow(*this, b, true, (b & 0x3F) + 64);
    };
    ForRomBanks(romBank);
    if (Settings.HasDsp1) ForBanks(0xE0, 0xEF, [&](uint32_t b) { SetMarker(*this, b, 0, 15, BLOCK_DSP); });
    MapRAM();
    WriteProtectROM();
}

void CMemory::HiROMMap() {
    ForSystemBanks([&](uint32_t b) {
        const uint32_t n = b & 0x3F;
        MapSystem(*this, b);
        if (n >= 0x30) {
            SetMarker(*this, b, 6, 7, BLOCK_HSRAM);
        } else {
            SetMarker(*this, b, 6, 7, Settings.HasDsp1 ? BLOCK_DSP : BLOCK_NONE);
        }
        MapImage64(*this, b, 8, 15, Mirror(*this, n * 0x10000));
    });
    ForRomBanks([&](uint32_t b) { MapHiBank(*this, b); });
    MapRAM();
    WriteProtectROM();
}

void CMemory::TalesROMMap(bool largeImageDeinterleaved) {
    const uint32_t lowBase = largeImageDeinterleaved ? 0 : 0x400000;
    const uint32_t highBase = largeImageDeinterleaved ? 0x200000 : 0;
    ForSystemBanks([&](uint32_t b) {
        const uint32_t n = b & 0x3F;
        MapSystem(*this, b);
        SetMarker(*this, b, 6, 7, n >= 0x30 ? BLOCK_HSRAM : BLOCK_NONE);
        MapImage64(*this, b, 8, 15, Mirror(*this, n * 0x10000 + lowBase));
    });
    auto lowBank = [&](uint32_t b) { MapImage64(*this, b, 0, 15, Mirror(*this, (b & 0x3F) * 0x10000 + lowBase)); };
    ForBanks(0x40, 0x6F, lowBank);
    ForBanks(0x78, 0x7D, lowBank);
    ForBanks(0xC0, 0xFF,
             [&](uint32_t b) { MapImage64(*this, b, 0, 15, Mirror(*this, (b & 0x3F) * 0x10000 + highBase)); });
    MapRAM();
    WriteProtectROM();
}

void CMemory::AlphaROMMap() {
    ForSystemBanks([&](uint32_t b) {
        MapSystem(*this, b);
        SetMarker(*this, b, 6, 7, BLOCK_DSP);
        MapWindow(*this, b, true, b & 0x3F);
    });
    ForRomBanks([&](uint32_t b) { MapHiBank(*this, b); });
    MapRAM();
    WriteProtectROM();
}

void CMemory::SuperFXROMMap() {
    ForSystemBanks([&](uint32_t b) {
        MapSystem(*this, b);
        SetBlock(*this, b, 6, EntryAt(SaveRam) - 0x6000, 8, 1, 0);
        SetBlock(*this, b, 7, EntryAt(SaveRam) - 0x6000, 8, 1, 0);
        MapWindow(*this, b, true, b & 0x3F);
    });
    auto romBank = [&](uint32_t b) { MapHiBank(*this, b); };
    ForBanks(0x40, 0x6F, romBank);
    ForBanks(0x72, 0x7D, romBank);
    ForBanks(0xC0, 0xFF, romBank);
    for (uint32_t k = 0; k < 16; ++k) {
        SetBlock(*this, 0x70, k, EntryAt(SaveRam), 8, 1, 0);
        SetBlock(*this, 0x71, k, EntryAt(SaveRam + 0x10000), 8, 1, 0);
    }
    MapWorkRamBanks(*this);
    WriteProtectROM();
    // The SuperFX addresses its ROM as 64 KB banks, each showing one 32 KB window twice.
    for (uint32_t k = 0; k < 64; ++k) {
        const uint8_t* window = RomImage + k * 0x8000;
        std::memcpy(RomImage + 0x200000 + k * 0x10000, window, 0x8000);
        std::memcpy(RomImage + 0x208000 + k * 0x10000, window, 0x8000);
    }
}

void CMemory::SA1ROMMap() {
    ForSystemBanks([&](uint32_t b) {
        MapSystem(*this, b);
        SetBlock(*this, b, 3, EntryAt(RegisterMemory), 6, 0, 0);  // I-RAM at $3000
        SetMarker(*this, b, 6, 7, BLOCK_BWRAM);
        MapWindow(*this, b, true, b & 0x3F);
    });
    ForBanks(0x40, 0x7D, [&](uint32_t b) {
        const QrxMapEntry e = EntryAt(SaveRam + (b & 1) * 0x10000);
        for (uint32_t k = 0; k < 16; ++k) SetBlock(*this, b, k, e, 8, 0, 0);
    });
    ForBanks(0xC0, 0xFF, [&](uint32_t b) { MapHiBank(*this, b); });
    MapWorkRamBanks(*this);
    WriteProtectROM();

    // The SA-1's own maps: the main maps with I-RAM at $0000 of the system banks.
    std::memcpy(SA1.ReadMap, BlockReadMap, sizeof SA1.ReadMap);
    ForSystemBanks([&](uint32_t b) {
        SA1.ReadMap[BlockIndex(b, 0)] = EntryAt(RegisterMemory + 0x3000);
        SA1.ReadMap[BlockIndex(b, 1)] = BLOCK_NONE;
    });
    // Banks $60-$6F: the bitmap view of BW-RAM, at the depth $223F gives.
    for (uint32_t i = BlockIndex(0x60, 0); i < BlockIndex(0x70, 0); ++i) SA1.ReadMap[i] = BLOCK_BWBITMAP;
    for (uint32_t i = 0; i < kBlockCount; ++i) SA1.WriteMap[i] = BlockRomFlags[i] ? BLOCK_NONE : SA1.ReadMap[i];
    // The ROM banks show the pages of the bank registers' power-on values, built
    // as a write of those values builds them (pages past the image wrap into it):
    // a game that writes a register's reset value, or a saved state that rebuilds
    // the banks from the registers, then finds the banks it had.
    QrxSA1MapResetRomPages();
    BwRam = SaveRam;
}

namespace {

// The shared scheme of the 24-Mbit, 512 KB and Sufami Turbo Lo-ROM layouts: system
// banks with 32 KB windows, the upper system banks' windows given by `upperWindow`,
// and the remaining ROM banks showing window n + 64 in both halves.
template <class UpperWindow, class IsRomBank>
void MapSplitLoROM(CMemory& m, QrxMapEntry block67, UpperWindow upperWindow, IsRomBank isRomBank) {
    ForBanks(0x00, 0x3F, [&](uint32_t b) {
        MapSystem(m, b);
        SetMarker(m, b, 6, 7, block67);
        MapWindow(m, b, true, b & 0x3F);
    });
    ForBanks(0x80, 0xBF, [&](uint32_t b) {
        MapSystem(m, b);
        SetMarker(m, b, 6, 7, block67);
        MapWindow(m, b, true, upperWindow(b));
    });
    auto both = [&](uint32_t b) {
        MapWindow(m, b, false, (b & 0x3F) + 64);
        MapWindow(m, b, true, (b & 0x3F) + 64);
    };
    ForBanks(0x40, 0x7D, [&](uint32_t b) {
        if (isRomBank(b)) both(b);
    });
    ForBanks(0xC0, 0xFF, both);
}

}  // namespace

void CMemory::LoROM24MBSMap() {
    MapSplitLoROM(
        *this, BLOCK_NONE, [](uint32_t b) { return b < 0xA0 ? (b - 0x80) + 64 : (b - 0xA0) + 32; },
        [](uint32_t b) { return b < 0x70 || b > 0x73; });
    MapExtraRAM();
    WriteProtectROM();
}

void CMemory::SRAM512KLoROMMap() {
    MapSplitLoROM(
        *this, BLOCK_NONE, [](uint32_t b) { return b & 0x3F; }, [](uint32_t b) { return b < 0x70 || b > 0x73; });
    MapExtraRAM();
    WriteProtectROM();
}

void CMemory::SufamiTurboLoROMMap() {
    MapSplitLoROM(
        *this, Settings.HasDsp1 ? BLOCK_DSP : BLOCK_NONE, [](uint32_t b) { return b & 0x3F; },
        [](uint32_t b) { return b < 0x60 || b > 0x67; });
    if (Settings.HasDsp1) {
        ForBanks(0x30, 0x3F, [&](uint32_t b) { SetMarker(*this, b, 6, 15, BLOCK_DSP); });
        ForBanks(0xB0, 0xBF, [&](uint32_t b) { SetMarker(*this, b, 6, 15, BLOCK_DSP); });
        ForBanks(0xE0, 0xEF, [&](uint32_t b) { SetMarker(*this, b, 0, 15, BLOCK_DSP); });
    }
    ForBanks(0x60, 0x67, [&](uint32_t b) {
        for (uint32_t k = 0; k < 16; ++k) SetBlock(*this, b, k, BLOCK_LSRAM, 8, 1, 0);
    });
    MapWorkRamBanks(*this);
    WriteProtectROM();
}

void CMemory::SRAM1024KLoROMMap() {
    ForBanks(0x00, 0xFF, [&](uint32_t b) {
        if ((b >= 0x70 && b <= 0x73) || (b >= 0x7E && b <= 0x7F)) return;
        MapSystem(*this, b);
        SetMarker(*this, b, 6, 7, BLOCK_NONE);
        MapWindow(*this, b, true, b & 0x3F);
    });
    MapExtraRAM();
    // The system banks' cost rule covers all 256 banks in this layout.
    for (uint32_t b = 0; b < 256; ++b) {
        BlockCycles[BlockIndex(b, 2)] = 6;
        BlockCycles[BlockIndex(b, 3)] = 6;
    }
    WriteProtectROM();
}

void CMemory::BSHiROMMap() {
    ForSystemBanks([&](uint32_t b) {
        MapSystem(*this, b);
        SetMarker(*this, b, 4, 4, BLOCK_CPU);
        SetBlock(*this, b, 5, EntryAt(SaveRam), 8, 1, 0);
        SetMarker(*this, b, 6, 7, BLOCK_NONE);
        MapImage64(*this, b, 8, 15, Mirror(*this, (b & 0x3F) * 0x10000));
    });
    auto romBank = [&](uint32_t b) { MapHiBank(*this, b); };
    ForBanks(0x40, 0x5F, romBank);
    ForBanks(0xC0, 0xFF, romBank);
    auto ramRomBank = [&](uint32_t b) { MapImage64(*this, b, 0, 15, Mirror(*this, (b & 0x3F) * 0x10000), 1); };
    ForBanks(0x60, 0x6F, ramRomBank);
    ForBanks(0x78, 0x7D, ramRomBank);
    MapRAM();
    WriteProtectROM();
}
