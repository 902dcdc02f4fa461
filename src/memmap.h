// memmap.h - the cartridge memory: the one record `Memory` (class CMemory) with the
// console's memories (work RAM, video RAM, battery save RAM, register memory, the
// ROM image), the 4 KB block maps of the 24-bit address space, the decoded header
// facts, and the operations of ROM loading, header decoding, map building, IPS
// patching and the battery RAM file.
//
// Callers: the host (Init, LoadROM, LoadSRAM, SaveSRAM, Deinit), the CPU and DMA
// through the access paths of getset.h, the CPU ports ($420D -> FixROMSpeed), the
// coprocessors and the saved-state code (the globals ROM, SRAM, RegRAM, SFXPlotTable).
// Everything runs on the emulation thread, or on the window thread while it holds the
// emulation-loop mutex.
//
// Block-map entries are integer host addresses (uintptr_t), not pointers: an entry of
// 12 or more is the host address of a block's first byte minus the block's offset in
// its bank, so that the byte of 24-bit address A lives at entry + (A & 0xFFFF). Such a
// biased value may lie outside every buffer, so the pointer is formed only at the
// access (QrxMapPointer). Entries below 12 are the block markers.
//
// Every buffer a map entry can name (work RAM, save RAM, the image buffer with the
// register memory and the ROM region, video RAM, the scratch area) is allocated with
// kMapSlackBytes of zeroed room before and after it. So every byte an entry can reach
// with a 16-bit offset -- entry + 0 ... entry + 0xFFFF, which is what the program
// counter cursor, a DMA base (GetBasePointer) and a word access that runs over a block
// end can touch -- lies inside an allocation, and a program-counter fetch that runs a
// few bytes past a region's end reads zeros (kPcGuardBytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------
// Block map geometry and markers.
// ---------------------------------------------------------------------------------
constexpr int kBlockShift = 12;         // 4 KB blocks
constexpr uint32_t kBlockCount = 4096;  // blocks of the 16 MB address space
constexpr uint32_t kBlockSize = 0x1000;

// A block-map entry: a biased host address (>= 12) or a marker (< 12).
using QrxMapEntry = uintptr_t;

constexpr QrxMapEntry BLOCK_PPU = 0;         // picture-unit ports $2000-$3FFF
constexpr QrxMapEntry BLOCK_CPU = 1;         // CPU ports $4000-$5FFF
constexpr QrxMapEntry BLOCK_DSP = 2;         // DSP-1 ports
constexpr QrxMapEntry BLOCK_LSRAM = 3;       // Lo-ROM save RAM
constexpr QrxMapEntry BLOCK_HSRAM = 4;       // Hi-ROM save RAM at $6000-$7FFF
constexpr QrxMapEntry BLOCK_NONE = 5;        // open bus: reads give the middle address byte
constexpr QrxMapEntry BLOCK_DEBUG = 6;       // reserved, never stored; served as BLOCK_NONE
constexpr QrxMapEntry BLOCK_C4 = 7;          // C4 ports
constexpr QrxMapEntry BLOCK_BWRAM = 8;       // SA-1 BW-RAM window $6000-$7FFF
constexpr QrxMapEntry BLOCK_BWBITMAP = 9;    // SA-1 maps only: bitmap view of BW-RAM ($60-$6F)
constexpr QrxMapEntry BLOCK_BWBITMAP2 = 10;  // SA-1 maps only: bitmap view of the BW-RAM window
constexpr QrxMapEntry BLOCK_SA1RAM = 11;     // SA-1 maps only: BW-RAM by 16-bit offset
constexpr QrxMapEntry BLOCK_MARKER_LIMIT = 12;

constexpr bool QrxIsMarker(QrxMapEntry e) { return e < BLOCK_MARKER_LIMIT; }

// The host pointer of offset (A & 0xFFFF) under a host-address entry.
inline uint8_t* QrxMapPointer(QrxMapEntry entry, uint32_t address) {
    return reinterpret_cast<uint8_t*>(entry + (address & 0xFFFF));
}
// The map entry for a block whose byte at bank offset `bankOffset` is `host`.
inline QrxMapEntry QrxMapEntryFor(const uint8_t* host, uint32_t bankOffset) {
    return reinterpret_cast<uintptr_t>(host) - bankOffset;
}

// ---------------------------------------------------------------------------------
// Sizes.
// ---------------------------------------------------------------------------------
constexpr uint32_t kWorkRamSize = 0x20000;        // 128 KB
constexpr uint32_t kSaveRamSize = 0x20000;        // 128 KB battery save RAM / BW-RAM
constexpr uint32_t kVideoRamSize = 0x10000;       // 64 KB
constexpr uint32_t kRegisterMemorySize = 0x8000;  // 32 KB, the first part of the image buffer
constexpr uint32_t kImageArea = 0x600000;         // 6 MB: zero-filled behind the image
constexpr uint32_t kRomReadLimit = 0x600200;      // 6 MB + 512: most bytes the parts may store
constexpr uint32_t kImageBufferSize = kRegisterMemorySize + kRomReadLimit;  // 0x608200
constexpr uint32_t kSfxPlotOffset = 0x400000;                               // SFXPlotTable = RomImage + this
constexpr uint32_t kC4AreaOffset = 0x410000;                                // C4Area = RomImage + this
constexpr uint32_t kSrtcBlockBytes = 25;                                    // S-RTC state behind the game data
constexpr uint32_t kCopierHeaderBytes = 512;
// SaveRam always has room for the S-RTC block behind the largest save RAM.
constexpr uint32_t kSaveRamAllocBytes = kSaveRamSize + kSrtcBlockBytes;

// Zeroed room before and after every mapped buffer: a whole 16-bit reach.
constexpr uint32_t kMapSlackBytes = 0x10000;
// Bytes past the end of every region the program counter can run in (ROM image,
// work RAM, save RAM and BW-RAM, register memory, the scratch area, video RAM) that
// are allocated, zero and never mapped: an instruction fetch through CPU.PcCursor may
// run this far past a region's end without leaving an allocation.
constexpr uint32_t kPcGuardBytes = kMapSlackBytes;

// Message numbers of this unit beyond the shared ones of port.h (all type 4 unless
// noted): a ROM image that cannot be loaded and a battery RAM file that cannot be
// written. The informational loader reports use type 3 numbers 0-3 and 20.
constexpr int kMsgNoRomLoad = 22;  // QRX_MSGNO_FILE
constexpr int kMsgSaveRam = 22;    // QRX_MSGNO_FILE

// ---------------------------------------------------------------------------------
// The cartridge memory record.
// ---------------------------------------------------------------------------------
class CMemory {
public:
    uint8_t* WorkRam = nullptr;         // 128 KB work RAM
    uint8_t* RomImage = nullptr;        // ROM region: image buffer + 0x8000
    uint8_t* VideoRam = nullptr;        // 64 KB video RAM
    uint8_t* SaveRam = nullptr;         // 128 KB save RAM (+ room for the S-RTC block)
    uint8_t* BwRam = nullptr;           // main CPU's $6000-$7FFF view into SaveRam (SA-1)
    uint8_t* RegisterMemory = nullptr;  // 32 KB register memory, start of the image buffer
    uint8_t* C4Area = nullptr;          // RomImage + 0x410000

    uint8_t IsHiRom = 0;
    uint8_t IsLoRom = 0;
    uint16_t SaveRamMask = 0;     // save-RAM offset mask, 0 without save RAM
    uint8_t SaveRamSizeCode = 0;  // 1024 << code bytes (clamped to 128 KB), 0 none

    QrxMapEntry BlockReadMap[kBlockCount] = {};
    QrxMapEntry BlockWriteMap[kBlockCount] = {};
    uint8_t BlockCycles[kBlockCount] = {};    // 6 or 8 cycles a byte through a host entry
    uint8_t BlockRamFlags[kBlockCount] = {};  // 1: RAM (reads set the idle-loop mark)
    uint8_t BlockRomFlags[kBlockCount] = {};  // 1: ROM (write-protected, fast-ROM cost)

    char GameTitle[23] = {};
    char GameCode[5] = {};
    char MakerCode[3] = {};
    uint8_t MapModeByte = 0;  // bit 4 fast ROM
    uint8_t CartTypeByte = 0;
    uint8_t RomSizeCode = 0;
    int32_t FrameRate = 0;      // 50 or 60
    int32_t CopierHeaders = 0;  // copier headers removed by the last load
    uint32_t ImageSize = 0;     // loaded length rounded down to 8 KB
    uint32_t HeaderChecksum = 0;
    uint32_t HeaderComplement = 0;
    std::string ImagePath;  // path of the loaded image; empty before a load

    // Lifetime (host start and stop).
    bool Init();
    void Deinit();

    // ROM image loading. False when the file cannot be opened or read, or holds no
    // image; a message says why.
    bool LoadROM(const char* filename);
    int32_t ScoreHiROM(bool skipHeader) const;
    int32_t ScoreLoROM(bool skipHeader) const;

    // Header decoding and the information accessors (texts in static buffers).
    void InitROM(bool largeImageDeinterleaved);
    const char* TVStandard();
    const char* Speed();
    const char* MapType();
    const char* StaticRAMSize();
    const char* Size();
    const char* KartContents();
    const char* MapMode();
    const char* ROMID();
    static const char* Safe(const char* text);
    static bool AllASCII(const uint8_t* bytes, int length);

    // Per-game fixes.
    void ApplyROMFixes();

    // IPS patch and battery RAM file. The patch (beside the image, else in the
    // saved-state directory) changes only bytes of the 6 MB image area; romSize comes
    // back grown or truncated, never below 0. False, with a message naming the record
    // where it stopped, for a damaged patch (cut short, or a record past the area);
    // no part of that record is applied.
    bool CheckForIPSPatch(const char* romFilename, bool headerRemoved, int32_t& romSize);
    // Fills save RAM with 0x60, then from the file; false when the cartridge has save
    // RAM and there is no file or it cannot be opened or read (reported, and marked in
    // SaveRamFile so that no save replaces it). A file of an unexpected size is loaded
    // as far as it reaches, with a note; its bytes past the cartridge's are kept. A
    // file 512 bytes longer than what a save writes holds a copier's header in front,
    // which is kept, with a note.
    bool LoadSRAM(const char* filename);
    // Writes a temporary file beside `filename` and renames it into place; false (with
    // a message, CPU.SaveRamDirty set, the old file untouched) when any step fails or
    // the file could not be read by the last LoadSRAM. A header that file held goes in
    // front of the battery RAM and the bytes it held past the cartridge's size follow
    // it. True without writing when there is nothing to save or no image was loaded.
    bool SaveSRAM(const char* filename);
    // What the last LoadSRAM found in its file.
    struct SaveRamFileRecord {
        std::string path;             // the file read
        bool unreadable = false;      // it exists but could not be opened or read
        std::vector<uint8_t> header;  // a copier's 512-byte header in front of its battery RAM
        std::vector<uint8_t> tail;    // its bytes past the cartridge's battery RAM
    };
    SaveRamFileRecord SaveRamFile;

    // Map builders and their shared steps.
    void MapRAM();
    void MapExtraRAM();
    void WriteProtectROM();
    void FixROMSpeed();
    void LoROMMap();
    void HiROMMap();
    void TalesROMMap(bool largeImageDeinterleaved);
    void AlphaROMMap();
    void SuperFXROMMap();
    void SA1ROMMap();
    void LoROM24MBSMap();
    void SufamiTurboLoROMMap();
    void SRAM512KLoROMMap();
    void SRAM1024KLoROMMap();
    void BSHiROMMap();

    // Battery RAM bytes of the loaded cartridge: 1024 << SaveRamSizeCode, at most
    // 128 KB, 0 without save RAM.
    uint32_t SaveRamBytes() const;
};

extern CMemory Memory;

// Globals beside the record (set by CMemory::Init; SRAM again by every header decode).
extern uint8_t* ROM;           // Memory.RomImage
extern uint8_t* SRAM;          // Memory.SaveRam
extern uint8_t* RegRAM;        // Memory.RegisterMemory
extern uint8_t* SFXPlotTable;  // Memory.RomImage + 0x400000

// The information line of the last header decode ("\"title\" [checksum ok] ...").
extern char String[513];

// The late conversion of a SuperFX image from the second interleaved order; called
// by the main loop only.
void QrxDeinterleaveMode2();
