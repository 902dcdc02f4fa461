// memmap_header.cpp - header decoding of a loaded cartridge image (CMemory::InitROM):
// coprocessors, the choice of the memory-map builder, the image checksum, the TV
// standard, the save-RAM mask, the per-game fixes (CMemory::ApplyROMFixes) and the
// cartridge information line, plus the text accessors behind that line.
//
// Called by CMemory::LoadROM and QrxDeinterleaveMode2, on the thread that loads the
// image (the host's start-up thread, or the emulation thread at a frame end).
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "apu.h"
#include "cpu.h"
#include "memmap.h"
#include "port.h"
#include "quorix.h"
#include "sa1.h"

namespace {

// Indexed by the high nibble of the cartridge type byte, so all sixteen values need an entry;
// nibbles without a name of their own get a numbered placeholder.
constexpr const char* kCoPro[16] = {"DSP1",     "SuperFX",  "OBC1",     "SA-1",        "S-DD1",    "S-RTC",
                                    "CoPro#6",  "CoPro#7",  "CoPro#8",  "CoPro#9",     "CoPro#10", "CoPro#11",
                                    "CoPro#12", "CoPro#13", "CoPro#14", "CoPro-Custom"};
constexpr const char* kContents[3] = {"ROM", "ROM+RAM", "ROM+RAM+BAT"};

bool Equals(const char* text, const char* key) { return std::strcmp(text, key) == 0; }
bool BeginsWith(const char* text, const char* key) { return std::strncmp(text, key, std::strlen(key)) == 0; }
// Compares only up to the end of the key. A text shorter than the key fails at its terminating
// zero, so nothing behind it is read. The casts keep bytes above 0x7F from reaching tolower as
// negative values, which would be undefined.
bool BeginsWithAnyCase(const char* text, const char* key) {
    for (; *key; ++text, ++key) {
        if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*key)))
            return false;
    }
    return true;
}
// Compares at most four characters, so blanks inside a code count: "CQ  " must match with both of
// its blanks.
bool CodeEquals(const char* code, const char* key) { return std::strncmp(code, key, 4) == 0; }

// The image checksum: the largest power of two below the size summed once, the rest
// as often as it fits into that power of two.
uint16_t ImageChecksum(const uint8_t* rom, uint32_t size) {
    if (size == 0) return 0;
    // Ends at the size itself when that is a power of two, leaving no rest. The test against zero
    // stops the doubling at 0x80000000, where p * 2 wraps to 0 and the loop would never end.
    uint32_t p = 1;
    while (p * 2 <= size && p * 2 != 0) p *= 2;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < p; ++i) sum += rom[i];
    const uint32_t r = size - p;
    if (r > 0) {
        uint32_t rest = 0;
        for (uint32_t i = p; i < size; ++i) rest += rom[i];
        // Example: 0x300000 bytes give p = 0x200000 and r = 0x100000, so the last megabyte counts
        // twice. The division rounds down: with r = 0x180000 the rest counts once.
        sum += rest * (p / r);
    }
    // Only the low 16 bits matter, so a wrap of the 32-bit sums does no harm.
    return static_cast<uint16_t>(sum);
}

}  // namespace

// ---------------------------------------------------------------------------------
// Text accessors.
// ---------------------------------------------------------------------------------
const char* CMemory::TVStandard() { return Settings.TvIsPal ? "PAL" : "NTSC"; }
const char* CMemory::Speed() { return (MapModeByte & 0x10) ? "120ns" : "200ns"; }
const char* CMemory::MapType() { return IsHiRom ? "HiROM" : "LoROM"; }

// Works from the mask, not the code, so InitROM must have set SaveRamMask first. Code 3 gives mask
// 8191 and "8Kb"; code 0 gives mask 0, and 1 >> 10 prints "0Kb"; codes 6 to 16 all print "64Kb".
const char* CMemory::StaticRAMSize() {
    static char text[20];
    if (SaveRamSizeCode > 16) return "Corrupt";
    std::snprintf(text, sizeof text, "%dKb", (static_cast<int>(SaveRamMask) + 1) >> 10);
    return text;
}

const char* CMemory::Size() {
    static char text[20];
    // Below 7 the shift count would be negative; the upper bound keeps the shift well inside an
    // int. Code 10 gives 1 << 3, "8Mbits".
    if (RomSizeCode < 7 || RomSizeCode > 30) return "Corrupt";
    std::snprintf(text, sizeof text, "%dMbits", 1 << (RomSizeCode - 7));
    return text;
}

const char* CMemory::KartContents() {
    static char text[40];
    const uint8_t t = CartTypeByte;
    if (t == 0) return "ROM only";
    const uint8_t lo = t & 0x0F;
    // Low nibbles above 2 repeat the three contents in turn and add a coprocessor. Type 0x35: 5 %
    // 3 = 2 and high nibble 3 give "ROM+RAM+BAT+SA-1"; type 0x03 gives "ROM+DSP1". At 2 or below
    // the high nibble is not shown.
    if (lo > 2) {
        std::snprintf(text, sizeof text, "%s+%s", kContents[lo % 3], kCoPro[t >> 4]);
    } else {
        std::snprintf(text, sizeof text, "%s", kContents[lo % 3]);
    }
    return text;
}

const char* CMemory::MapMode() {
    static char text[4];
    // Drops the speed bit that Speed() reports, so 0x31 prints as "21". The mask with 0xFF keeps
    // the value to two digits, which fit the four-byte buffer with the final zero.
    std::snprintf(text, sizeof text, "%02x", MapModeByte & ~0x10 & 0xFF);
    return text;
}

const char* CMemory::ROMID() { return GameCode; }

// The result points into one shared buffer and lasts only until the next call, so callers must
// copy it before calling again. Null is treated as an empty text.
const char* CMemory::Safe(const char* text) {
    static std::string buffer;  // grows to the longest text, never shrinks
    buffer.assign(text ? text : "");
    for (char& c : buffer) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E) c = '?';
    }
    return buffer.c_str();
}

// Accepts the same range that Safe() leaves unchanged, 0x20 to 0x7E; a length of 0 yields true.
bool CMemory::AllASCII(const uint8_t* bytes, int length) {
    for (int i = 0; i < length; ++i)
        if (bytes[i] < 0x20 || bytes[i] > 0x7E) return false;
    return true;
}

// ---------------------------------------------------------------------------------
// Header decoding.
// ---------------------------------------------------------------------------------
void CMemory::InitROM(bool largeImageDeinterleaved) {
    // The usable flags start again from the user's choices on each call, because the branches and
    // fixes below only clear them; otherwise one game's restriction would carry over to the next
    // image.
    Settings.MultitapUsable = Settings.AllowMultitap;
    Settings.SuperScopeUsable = Settings.AllowSuperScope;
    Settings.MouseUsable = Settings.AllowMouse;
    Settings.HasDsp1 = Settings.AssumeDsp1;
    Settings.HasSuperFx = Settings.HasSa1 = Settings.HasC4 = Settings.HasSdd1 = Settings.HasSrtc = 0;

    std::memset(BlockRamFlags, 0, sizeof BlockRamFlags);
    std::memset(BlockRomFlags, 0, sizeof BlockRomFlags);
    SRAM = SaveRam;
    std::memset(GameCode, 0, sizeof GameCode);
    std::memset(MakerCode, 0, sizeof MakerCode);

    // Points at the page that holds the header, so the offsets below are the low bytes of the
    // header addresses. IsHiRom must already be decided, as it selects the page.
    const uint8_t* h = RomImage + (IsHiRom ? 0xFF00 : 0x7F00);
    SaveRamSizeCode = h[0xD8];
    MapModeByte = h[0xD5];
    CartTypeByte = h[0xD6];
    RomSizeCode = h[0xD7];
    // Both words are stored low byte first.
    HeaderChecksum = h[0xDE] | (h[0xDF] << 8);
    HeaderComplement = h[0xDC] | (h[0xDD] << 8);
    std::memcpy(GameCode, h + 0xB2, 4);
    std::memcpy(MakerCode, h + 0xB0, 2);
    std::memset(GameTitle, 0, sizeof GameTitle);
    std::memcpy(GameTitle, h + 0xC0, 22);  // stops early at a zero byte when read as text

    // Without the speed bit, 0x25 and 0x35 select the same map.
    const uint8_t kind = MapModeByte & ~0x10;
    const uint8_t tlo = CartTypeByte & 0x0F;
    const uint8_t thi = CartTypeByte & 0xF0;
    auto decideDsp1AndSdd1 = [&] {
        // Only ever sets the flag, so a DSP1 assumed by the user survives a header that does not
        // announce one.
        if (!Settings.AssumeNoDsp1 && tlo >= 3 && thi == 0) Settings.HasDsp1 = 1;
        Settings.HasSdd1 = (thi == 0x40);
    };

    if (IsHiRom) {
        decideDsp1AndSdd1();
        if (Settings.SatellaviewImage) {
            BSHiROMMap();
        } else if (kind == 0x25) {
            // This test comes before the 0x22 and default cases; the argument tells the builder
            // whether LoadROM reordered the blocks of a large image.
            TalesROMMap(largeImageDeinterleaved);
        } else if (kind == 0x22 && std::strncmp(GameTitle, "Super Street Fighter", 20) != 0) {
            AlphaROMMap();
        } else {
            HiROMMap();
        }
    } else {
        // The user's assumption is the starting value, but a type byte of 0x1x overrides it, and
        // then only AssumeNoSuperFx can keep the chip off. Hi-ROM images never get here and keep
        // the flag at 0.
        Settings.HasSuperFx = Settings.AssumeSuperFx;
        if (thi == 0x10) Settings.HasSuperFx = Settings.AssumeNoSuperFx ? 0 : 1;
        decideDsp1AndSdd1();
        if (thi == 0xF0 &&
            (std::strncmp(GameTitle, "MEGAMAN X", 9) == 0 || std::strncmp(GameTitle, "ROCKMAN X", 9) == 0))
            Settings.HasC4 = 1;

        // Taken straight from the image and compared with memcmp, so the keys match as prefixes,
        // blanks included, without depending on the title's trimming further down.
        const char* title = reinterpret_cast<const char*>(RomImage + 0x7FC0);
        auto titleIs = [&](const char* key, size_t n) { return std::memcmp(title, key, n) == 0; };
        // The first match wins: a SuperFX image is never tested for SA-1 or for the titles below.
        if (Settings.HasSuperFx) {
            SuperFXROMMap();
            Settings.MultitapUsable = Settings.HasDsp1 = Settings.HasSa1 = Settings.HasC4 = Settings.HasSdd1 = 0;
        } else if (kind == 0x23 && tlo > 3 && thi == 0x30) {
            Settings.MultitapUsable = 0;
            // SA-1 needs all three signs: map mode 0x23 or 0x33, high type nibble 3 and low type
            // nibble above 3, as in type 0x35.
            Settings.HasSa1 = 1;
            Settings.HasDsp1 = Settings.HasC4 = Settings.HasSdd1 = 0;
            SA1ROMMap();
        } else if (kind == 0x25) {
            TalesROMMap(largeImageDeinterleaved);
        } else if (titleIs("SOUND NOVEL-TCOOL", 17) || titleIs("DERBY STALLION 96", 17)) {
            Settings.HasDsp1 = 0;
            LoROM24MBSMap();
        } else if (titleIs("THOROUGHBRED BREEDER3", 21) || titleIs("RPG-TCOOL 2", 11)) {
            Settings.HasDsp1 = 0;
            SRAM512KLoROMMap();
        } else if (titleIs("DEZAEMON  ", 10)) {
            Settings.HasDsp1 = 0;
            SRAM1024KLoROMMap();
        } else if (titleIs("ADD-ON BASE CASSETE", 19)) {
            Settings.MultitapUsable = Settings.MouseUsable = Settings.SuperScopeUsable = Settings.HasDsp1 = 0;
            SufamiTurboLoROMMap();
            // Replaces the header's code before the save-RAM mask is derived from it: 1024 << 3
            // gives a mask of 8191, 8 KB.
            SaveRamSizeCode = 3;
        } else if (kind == 0x22 && std::strncmp(GameTitle, "Super Street Fighter", 20) != 0) {
            AlphaROMMap();
        } else {
            LoROMMap();
        }
    }

    const uint16_t sum = ImageChecksum(RomImage, ImageSize);

    // A forced NTSC wins if both choices are set. Without either, region bytes 0 and 1 select NTSC
    // and larger values PAL.
    if (Settings.AssumeNtsc) {
        Settings.TvIsPal = 0;
    } else if (Settings.AssumePal) {
        Settings.TvIsPal = 1;
    } else {
        Settings.TvIsPal = h[0xD9] > 1 ? 1 : 0;
    }
    Settings.FrameMicros = Settings.TvIsPal ? Settings.PalFrameMicros : Settings.NtscFrameMicros;
    FrameRate = Settings.TvIsPal ? 50 : 60;

    // Cut the map-mode byte (or a short title's last letter) and the padding blanks.
    GameTitle[22] = 0;
    // Guards the empty title, where strlen - 1 would point before the array. Example: "STAR FOX",
    // 13 blanks and a mode byte of 0x20 make 22 characters; p starts on the mode byte, steps back
    // over the blanks to index 8 and ends the text there. The exact title comparisons in
    // ApplyROMFixes rely on this.
    if (GameTitle[0]) {
        char* p = GameTitle + std::strlen(GameTitle) - 1;
        while (p > GameTitle && p[-1] == ' ') --p;
        *p = 0;
    }

    // The header's size code is ignored here. Code 16 is the largest that StaticRAMSize() still
    // accepts, so the information line shows "64Kb".
    if (Settings.HasSuperFx) {
        SaveRamMask = 0xFFFF;
        SaveRamSizeCode = 16;
    } else {
        // 1024 << code kept to 16 bits; every code from 6 up gives 0xFFFF (shifting
        // by large codes is done on a clamped count).
        SaveRamMask = SaveRamSizeCode == 0   ? 0
                      : SaveRamSizeCode >= 6 ? 0xFFFF
                                             : static_cast<uint16_t>((1024u << SaveRamSizeCode) - 1);
    }

    // Defaults that ApplyROMFixes may lower or switch off, so they must be set before that call.
    IAPU.CyclesPerSpcCycle = 21;
    Settings.IdleSkipActive = Settings.IdleSkipChoice;

    // Needs the trimmed title and the built memory map, and compares the raw texts, before Safe()
    // replaces unprintable bytes with '?'. It may also change IsHiRom, which the information line
    // reads afterwards.
    ApplyROMFixes();

    char safe[23];
    // Each result goes through a local copy because Safe() returns its own buffer, which the next
    // call overwrites.
    std::snprintf(safe, sizeof safe, "%s", Safe(GameTitle));
    std::memcpy(GameTitle, safe, sizeof GameTitle);
    std::snprintf(safe, sizeof GameCode, "%s", Safe(GameCode));
    std::memcpy(GameCode, safe, sizeof GameCode);
    std::snprintf(safe, sizeof MakerCode, "%s", Safe(MakerCode));
    std::memcpy(MakerCode, safe, sizeof MakerCode);

    // Two conditions: the header words must complement each other, as 0x1234 and 0xEDCB do, and
    // the stored checksum must equal the computed one.
    const bool checksumOk = HeaderChecksum + HeaderComplement == 0xFFFF && HeaderChecksum == sum;
    // The accessors that format text each own a static buffer, so their results can stand side by
    // side in one call.
    std::snprintf(String, sizeof String,
                  "\"%s\" [%s] %s, %s, Type: %s, Mode: %s, TV: %s, S-RAM: %s, ROMId: %s Company: %2.2s", GameTitle,
                  checksumOk ? "checksum ok" : "bad checksum", MapType(), Size(), KartContents(), MapMode(),
                  TVStandard(), StaticRAMSize(), GameCode, MakerCode);
    QrxMessage(QRX_MSG_INFO, QRX_MSGNO_ROM_INFO, String);
}

// ---------------------------------------------------------------------------------
// Per-game fixes.
// ---------------------------------------------------------------------------------
namespace {

struct Sa1IdleFix {
    const char* code;
    uint32_t loop;  // SA-1 address of the idle loop
    int32_t wake1;  // I-RAM $3000+ (>= 0x3000 and < 0x3800) or BW-RAM offset; -1 none
    int32_t wake2;
    // Selects the base that both wake offsets are added to; it has no effect when both are -1.
    bool wakeInIram;
};

constexpr Sa1IdleFix kSa1IdleFixes[] = {
    {"ZBPJ", 0x0093F1, 0x304A, -1, true},      {"AEVJ", 0x0ED18D, 0x3000, -1, true},
    {"A2DJ", 0x008B62, -1, -1, true},          {"AZIJ", 0x008083, 0x3020, -1, true},
    {"ZX3J", 0x0087F2, 0x30C4, -1, true},      {"AARJ", 0xC1F85A, 0x0C64, 0x0C66, false},
    {"A23J", 0xC25037, 0x0C06, 0x0C08, false}, {"AIIJ", 0xC100BE, 0x1002, 0x1004, false},
    {"AITJ", 0x0080B7, -1, -1, true},          {"AJ6J", 0xC0F74A, -1, -1, true},
    {"AJUJ", 0x00D926, -1, -1, true},          {"AKAJ", 0x00F070, -1, -1, true},
    {"AFJJ", 0x0082D4, 0x72A4, -1, false},     {"AFJE", 0x0082D4, 0x72A4, -1, false},
    {"AKFJ", 0x008C93, 0x300A, 0x300E, true},  {"AKFE", 0x008CB8, 0x300A, 0x300E, true},
    {"ARWJ", 0xC0816F, 0x3000, -1, true},      {"ARWE", 0xC0816F, 0x3000, -1, true},
    {"AVRJ", 0x0085F2, 0x3024, -1, true},      {"AO3J", 0x00DDDB, 0x37B4, -1, true},
    {"AJOJ", 0x8084E5, -1, -1, true},          {"APBJ", 0x00857A, -1, -1, true},
    {"AONJ", 0x00DF33, 0x37B4, -1, true},      {"AEPE", 0x003700, 0x3102, -1, true},
    {"A3GE", 0x003700, 0x3102, -1, true},      {"A4RE", 0x009899, 0x3000, -1, true},
    {"AGFJ", 0x0181BC, -1, -1, true},          {"ASYJ", 0x00F2CC, 0x7FFE, 0x7FFC, false},
    {"AX2J", 0x00D675, -1, -1, true},          {"A4WJ", 0xC048BE, -1, -1, true},
    {"AHJJ", 0xC1002A, 0x0806, 0x0808, false},
};

// Host location of an SA-1 address as the SA-1's read map shows it; null for a block
// the map does not back with memory.
uint8_t* Sa1HostOf(uint32_t address) {
    // The mask keeps the block index inside the map for any address.
    const QrxMapEntry e = SA1.ReadMap[(address >> kBlockShift) & (kBlockCount - 1)];
    return QrxIsMarker(e) ? nullptr : QrxMapPointer(e, address);
}

uint8_t* WakeHost(int32_t offset, bool iram) {
    if (offset < 0) return nullptr;
    // I-RAM offsets keep their $3000 base: 0x304A is added to RegisterMemory as it is.
    return iram ? Memory.RegisterMemory + offset : Memory.SaveRam + offset;
}

}  // namespace

void CMemory::ApplyROMFixes() {
    const char* title = GameTitle;
    const char* code = GameCode;

    // Assigned for every image, so the 25 of one title does not stay behind for the next.
    CPU.NmiDelay = Equals(title, "CACOMA KNIGHT") ? 25 : 4;
    Settings.HasSrtc = (CartTypeByte >> 4) == 5;

    if (Equals(title, "TETRIS&Dr.MARIO") || Equals(title, "JIGSAW PARTY") || Equals(title, "SUPER PICROSS") ||
        Equals(title, "KIRBY NO KIRA KIZZU") || Equals(title, "BLOCK") || BeginsWith(title, "SUPER BOMBLISS") ||
        CodeEquals(code, "ABOJ")) {
        Settings.MultitapUsable = Settings.MouseUsable = Settings.SuperScopeUsable = 0;
    }

    if (Equals(title, "EARTHWORM JIM 2") || Equals(title, "PRIMAL RAGE") || Equals(title, "CLAY FIGHTER") ||
        Equals(title, "ClayFighter 2") || Equals(title, "WeaponLord") || BeginsWith(title, "NHL") ||
        BeginsWithAnyCase(title, "MADDEN")) {
        // Can only turn the skipping off; otherwise the user's choice set in InitROM stands.
        Settings.IdleSkipActive = 0;
    }

    if (CodeEquals(code, "CQ  ")) IAPU.CyclesPerSpcCycle = 13;

    // Three characters are compared, so the fourth letter of the game code does not matter.
    static constexpr const char* kFastSoundPrefixes[] = {"ARF", "ATV", "AQT", "E9 ", "APR", "A4B", "Y7 ", "Y9 ", "APB"};
    bool fastSound = CodeEquals(code, "AVCJ") || BeginsWithAnyCase(title, "ActRaiser") ||
                     Equals(title, "SOULBLAZER - 1 USA") || Equals(title, "SOULBLADER - 1") ||
                     Equals(title, "SLAP STICK 1 JPN");
    for (const char* p : kFastSoundPrefixes) fastSound = fastSound || std::strncmp(code, p, 3) == 0;
    if (fastSound) IAPU.CyclesPerSpcCycle = 15;

    // The header led to another map, so the type flags are switched and the Lo-ROM map is built
    // over the one InitROM chose.
    if (Equals(title, "BATMAN--REVENGE JOKER")) {
        IsHiRom = 0;
        IsLoRom = 1;
        LoROMMap();
    }

    Settings.Bg3OffsetFix = Equals(title, "STAR FOX") || Equals(title, "STAR WING");
    Settings.SuperFxGameFix = Equals(title, "FX SKIING NINTENDO 96") || Equals(title, "DIRT RACER");
    Settings.Mode7WrapFix = Equals(title, "DEZAEMON");

    // Comes after the 15-cycle rule, so 13 would win if both matched.
    if (BeginsWith(code, "JG") || Equals(title, "GAIA GENSOUKI 1 JPN")) IAPU.CyclesPerSpcCycle = 13;

    if (Equals(title, "RADICAL DREAMERS") || Equals(title, "TREASURE CONFLIX")) {
        // The extra RAM lives in the image buffer's upper part, behind any image of
        // this size.
        for (uint32_t k = 0; k < 8; ++k) {
            // Banks $70 to $77 each get 64 KB, from image offset 0x200000 up to 0x27FFFF. All
            // sixteen blocks of a bank share one entry, the start of the bank's memory.
            const QrxMapEntry e = reinterpret_cast<uintptr_t>(RomImage + 0x200000 + k * 0x10000);
            for (uint32_t b = 0; b < 16; ++b) {
                // Bank number in the upper bits, block within the bank in the lower four: k = 1
                // and b = 2 give 0x712.
                const uint32_t i = ((0x70 + k) << 4) | b;
                BlockReadMap[i] = e;
                BlockRamFlags[i] = 1;
                BlockRomFlags[i] = 0;
            }
        }
        const QrxMapEntry e5 = reinterpret_cast<uintptr_t>(RomImage + 0x300000);
        for (uint32_t bank = 0; bank < 0xC0; ++bank) {
            // Leaves banks $40 to $7F alone; in $00-$3F and $80-$BF block 5 shows the same memory
            // at image offset 0x300000.
            if (bank >= 0x40 && bank < 0x80) continue;
            const uint32_t i = (bank << 4) | 5;
            BlockReadMap[i] = e5;
            BlockRamFlags[i] = 1;
        }
        WriteProtectROM();
    }

    // Scaled by the user's speed percentage, rounding down. Two of the per-game values below apply
    // only at 100 percent and so respect a changed speed; the one for "A3R" applies at any speed.
    Settings.LineCycles = QRX_NOMINAL_LINE_CYCLES * Settings.CpuSpeedPercent / 100;
    if (CodeEquals(code, "ASRJ") && Settings.CpuSpeedPercent == 100) Settings.LineCycles = 1299;
    if (BeginsWith(code, "A3R")) Settings.LineCycles = 1409;
    if (BeginsWith(code, "A3M") && Settings.CpuSpeedPercent == 100) Settings.LineCycles = 1504;

    Settings.PlainMode2Fix =
        CodeEquals(code, "AWVP") || CodeEquals(code, "AWVE") || CodeEquals(code, "AWVJ") || CodeEquals(code, "ATQP");

    // Derived from LineCycles, so it must follow every override above.
    Settings.HBlankStartCycle = QrxHBlankStartFor(Settings.LineCycles);

    // Cleared first, so an image without a table entry does not keep pointers from the one before.
    SA1.KnownIdleLoop = nullptr;
    SA1.WakeByte1 = nullptr;
    SA1.WakeByte2 = nullptr;
    for (const Sa1IdleFix& f : kSa1IdleFixes) {
        if (!CodeEquals(code, f.code)) continue;
        // Resolved through SA1.ReadMap as it stands now, so that map must already describe this
        // image. The result is null when the block is not backed by memory.
        SA1.KnownIdleLoop = Sa1HostOf(f.loop);
        SA1.WakeByte1 = WakeHost(f.wake1, f.wakeInIram);
        SA1.WakeByte2 = WakeHost(f.wake2, f.wakeInIram);
        break;
    }
}
