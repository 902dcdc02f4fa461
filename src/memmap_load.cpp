// memmap_load.cpp - ROM image loading (CMemory::LoadROM): reading the image file or
// its numbered parts through zlib's gzip streams (plain files pass through), removing
// copier headers, the IPS patch, the Lo-ROM / Hi-ROM header scores, putting
// interleaved images back in block order, and handing over to header decoding, the
// cheats and the console reset. Also the late second-order conversion of a SuperFX
// image (QrxDeinterleaveMode2).
//
// LoadROM runs on the host's start-up thread while the emulation loop is stopped;
// QrxDeinterleaveMode2 on the emulation thread at a frame end.
#include <zlib.h>

#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "cheats.h"
#include "cpu.h"
#include "memmap.h"
#include "port.h"
#include "quorix.h"

namespace {

constexpr uint32_t kPartLimit = 0x6001FF;
constexpr uint32_t kSizeGranule = 0x2000;
constexpr uint32_t kBlock32 = 0x8000;

void Report(int type, int number, const std::string& text) { QrxMessage(type, number, text.c_str()); }

// The user's interleave choices, put back when a load ends whatever the retry did.
class InterleaveChoices {
public:
    InterleaveChoices() : interleaved_(Settings.AssumeInterleaved), notInterleaved_(Settings.AssumeNotInterleaved) {}
    ~InterleaveChoices() {
        Settings.AssumeInterleaved = interleaved_;
        Settings.AssumeNotInterleaved = notInterleaved_;
    }
    InterleaveChoices(const InterleaveChoices&) = delete;
    InterleaveChoices& operator=(const InterleaveChoices&) = delete;

private:
    uint8_t interleaved_;
    uint8_t notInterleaved_;
};

// The name of the part that follows `part` in a numbered series, or empty.
std::string NextPartName(const std::filesystem::path& part) {
    std::string ext = part.extension().string();
    std::string stem = part.stem().string();
    if (ext.size() == 2 && ext[1] >= '0' && ext[1] <= '8') {
        ext[1] = static_cast<char>(ext[1] + 1);
    } else if ((stem.size() == 7 || stem.size() == 8) && std::tolower(static_cast<unsigned char>(stem[0])) == 's' &&
               std::tolower(static_cast<unsigned char>(stem[1])) == 'f' &&
               std::isdigit(static_cast<unsigned char>(stem[2])) && std::isdigit(static_cast<unsigned char>(stem[3])) &&
               std::isdigit(static_cast<unsigned char>(stem[4])) && std::isdigit(static_cast<unsigned char>(stem[5])) &&
               std::isalpha(static_cast<unsigned char>(stem.back()))) {
        stem.back() = static_cast<char>(stem.back() + 1);
    } else {
        return {};
    }
    return (part.parent_path() / (stem + ext)).string();
}

// How reading one part ended.
enum class PartRead {
    Whole,        // every byte of the part is in
    Cut,          // the part holds more than the room left: the rest is dropped
    Undecodable,  // a compressed stream that cannot be decoded from its first byte
    Failed,       // a read error, a damaged or cut-off compressed stream
};

// Whether the compressed stream of the file at `path` yields its first byte (or
// ends cleanly before one): false when the signature is followed by anything the
// decoder rejects before a byte comes out.
bool FirstByteDecodes(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return true;
    static uint8_t head[0x10000];
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return true;
    uint8_t first;
    z.next_in = head;
    z.avail_in = static_cast<uInt>(n);
    z.next_out = &first;
    z.avail_out = 1;
    int result = Z_OK;
    while (result == Z_OK && z.avail_out != 0) result = inflate(&z, Z_NO_FLUSH);
    inflateEnd(&z);
    // Z_BUF_ERROR: the file ends before the first byte, a cut stream rather than a
    // plain image.
    return result != Z_DATA_ERROR && result != Z_STREAM_ERROR;
}

// Reads an open stream of the file at `path` (at most `room` bytes) to `dest`, and
// closes it.
PartRead ReadPart(gzFile file, const std::string& path, uint8_t* dest, uint32_t room, uint32_t& got) {
    got = 0;
    bool ok = true;
    bool cut = false;
    while (got < room) {
        const uint32_t ask = room - got;
        const int n = gzread(file, dest + got, ask > INT_MAX ? INT_MAX : ask);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        got += static_cast<uint32_t>(n);
    }
    if (ok && got == room) {
        uint8_t more;
        const int n = gzread(file, &more, 1);
        cut = n > 0;
        ok = n >= 0;
    }
    int err = Z_OK;
    gzerror(file, &err);
    if (err != Z_OK && err != Z_STREAM_END) ok = false;
    const bool compressed = gzdirect(file) == 0;
    if (gzclose(file) != Z_OK) ok = false;
    if (!ok) return compressed && !FirstByteDecodes(path) ? PartRead::Undecodable : PartRead::Failed;
    return cut ? PartRead::Cut : PartRead::Whole;
}

// Reads a file byte for byte (at most `room` bytes) to `dest`: a plain image whose
// first two bytes happen to be the compressed-file signature.
PartRead ReadPlainPart(const std::string& path, uint8_t* dest, uint32_t room, uint32_t& got) {
    got = 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return PartRead::Failed;
    got = static_cast<uint32_t>(std::fread(dest, 1, room, f));
    uint8_t more;
    const bool cut = got == room && std::fread(&more, 1, 1, f) == 1;
    const bool ok = std::ferror(f) == 0;
    if (std::fclose(f) != 0 || !ok) return PartRead::Failed;
    return cut ? PartRead::Cut : PartRead::Whole;
}

// The first name after `part` in its numbered series that is not there while a
// later one is: a part missing from the middle of the series. Empty when the
// series simply ends after `part`.
std::string MissingPartAfter(const std::filesystem::path& part) {
    std::error_code ec;
    const std::string next = NextPartName(part);
    if (next.empty() || std::filesystem::exists(next, ec)) return {};
    for (std::string later = NextPartName(next); !later.empty(); later = NextPartName(later))
        if (std::filesystem::exists(later, ec)) return next;
    return {};
}

// Puts 32 KB blocks in order: block p receives the block that was at t[p].
void ReorderBlocks(uint8_t* rom, std::array<uint8_t, 256>& t, uint32_t n) {
    static uint8_t scratch[kBlock32];
    constexpr uint32_t kMaxBlocks = kImageArea / kBlock32;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t j = i;
        while (j < n && t[j] != i) ++j;
        if (j == n) continue;
        const uint32_t other = t[i];
        if (i >= kMaxBlocks || other >= kMaxBlocks) continue;
        uint8_t* a = rom + i * kBlock32;
        uint8_t* b = rom + other * kBlock32;
        std::memcpy(scratch, a, kBlock32);
        std::memmove(a, b, kBlock32);
        std::memcpy(b, scratch, kBlock32);
        std::swap(t[i], t[j]);
    }
}

uint8_t SecondOrder(uint32_t i) {
    return static_cast<uint8_t>((i & 0xE1) | ((i & 2) << 2) | ((i & 4) << 2) | ((i & 8) >> 2) | ((i & 16) >> 2));
}

const char kInterleavedText[] = "ROM image is in interleaved format - converting...";

}  // namespace

// ---------------------------------------------------------------------------------
// Header scores.
// ---------------------------------------------------------------------------------
namespace {

int32_t ScoreAt(const CMemory& m, uint32_t base, bool hi) {
    const uint8_t* b = m.RomImage + base;
    int32_t score = 0;
    const uint32_t complement = b[0xDC] | (b[0xDD] << 8);
    const uint32_t checksum = b[0xDE] | (b[0xDF] << 8);
    if (complement + checksum == 0xFFFF) score += 2;
    if (b[0xDA] == 0x33) score += 2;
    if ((b[0xD5] & 0x0F) < 4) score += 2;
    if (hi) {
        if (m.ImageSize > 0x300000) score += 4;
    } else {
        if (m.ImageSize <= 0x1000000) score += 2;
    }
    if (b[0xFD] < 0x80) score -= 4;
    if (b[0xD7] >= 13) score -= 1;
    if (!CMemory::AllASCII(b + 0xB0, 6)) score -= 1;
    if (!CMemory::AllASCII(b + 0xC0, 22)) score -= 1;
    return score;
}

}  // namespace

int32_t CMemory::ScoreHiROM(bool skipHeader) const { return ScoreAt(*this, 0xFF00 + (skipHeader ? 0x200 : 0), true); }
int32_t CMemory::ScoreLoROM(bool skipHeader) const { return ScoreAt(*this, 0x7F00 + (skipHeader ? 0x200 : 0), false); }

// ---------------------------------------------------------------------------------
// Loading.
// ---------------------------------------------------------------------------------
bool CMemory::LoadROM(const char* filename) {
    if (filename == nullptr || *filename == 0) {
        QrxMessage(QRX_MSG_ERROR, kMsgNoRomLoad, "No ROM image named; nothing loaded.");
        return false;
    }
    if (RomImage == nullptr) {
        QrxMessage(QRX_MSG_ERROR, kMsgNoRomLoad, "The cartridge memory is not allocated; no ROM image loaded.");
        return false;
    }
    const InterleaveChoices userChoices;
    CPU.Mode2RetryDone = 0;
    ImageSize = 0;
    bool retried = false;
    bool largeImageDeinterleaved = false;
    const std::filesystem::path first(filename);

    for (;;) {
        gzFile file = gzopen(filename, "rb");
        if (file == nullptr) {
            Report(QRX_MSG_ERROR, kMsgNoRomLoad, std::string("Cannot open ROM image \"") + filename + "\".");
            return false;
        }
        ImagePath = filename;
        CopierHeaders = 0;

        uint32_t total = 0;
        std::filesystem::path part = first;
        for (;;) {
            uint8_t* at = RomImage + total;
            const uint32_t room = kRomReadLimit - total;
            uint32_t length = 0;
            PartRead read = ReadPart(file, part.string(), at, room, length);
            if (read == PartRead::Undecodable) read = ReadPlainPart(part.string(), at, room, length);
            if (read == PartRead::Failed) {
                ImagePath.clear();
                Report(QRX_MSG_ERROR, kMsgNoRomLoad,
                       "Read error in ROM image \"" + part.string() + "\" (damaged or cut-off file); not loaded.");
                return false;
            }
            const bool cut = read == PartRead::Cut;
            if (cut) {
                Report(QRX_MSG_WARNING, kMsgNoRomLoad,
                       "ROM image \"" + part.string() + "\" is larger than the " + std::to_string(kRomReadLimit) +
                           " bytes the loader takes; the rest is cut off.");
            }
            // A cut length says nothing about a copier header in front.
            const bool looksHeadered =
                !cut && (length & 0x1FFF) == kCopierHeaderBytes && !Settings.AssumeNoCopierHeader;
            if ((looksHeadered || Settings.AssumeCopierHeader) && length >= kCopierHeaderBytes) {
                std::memmove(at, at + kCopierHeaderBytes, length - kCopierHeaderBytes);
                length -= kCopierHeaderBytes;
                ++CopierHeaders;
            }
            total += length;
            if (cut || total > kPartLimit) break;
            const std::string missing = MissingPartAfter(part);
            if (!missing.empty()) {
                ImagePath.clear();
                Report(QRX_MSG_ERROR, kMsgNoRomLoad,
                       "Part \"" + missing + "\" of the split ROM image \"" + first.string() +
                           "\" is missing; not loaded.");
                return false;
            }
            const std::string next = NextPartName(part);
            if (next.empty()) break;
            std::error_code ec;
            if (!std::filesystem::exists(next, ec)) break;
            file = gzopen(next.c_str(), "rb");
            if (file == nullptr) {
                ImagePath.clear();
                Report(QRX_MSG_ERROR, kMsgNoRomLoad,
                       "Cannot open part \"" + next + "\" of the split ROM image; not loaded.");
                return false;
            }
            part = next;
        }

        if (CopierHeaders == 0) {
            QrxMessage(QRX_MSG_INFO, QRX_MSGNO_HEADERS, "No ROM file header found.");
        } else if (CopierHeaders == 1) {
            QrxMessage(QRX_MSG_INFO, QRX_MSGNO_HEADERS, "Found ROM file header (and ignored it).");
        } else {
            QrxMessage(QRX_MSG_INFO, QRX_MSGNO_HEADERS, "Found multiple ROM file headers (and ignored them).");
        }

        // Clear behind the image before the patch too, so that a record that lands past
        // the end leaves zeros, not the previous image, in the gap before it.
        if (total < kImageArea) std::memset(RomImage + total, 0, kImageArea - total);
        int32_t size = static_cast<int32_t>(total);
        if (!CheckForIPSPatch(filename, CopierHeaders != 0, size)) {
            ImagePath.clear();
            return false;
        }
        if (size < 0) size = 0;
        if (static_cast<uint32_t>(size) > kRomReadLimit) size = static_cast<int32_t>(kRomReadLimit);
        total = static_cast<uint32_t>(size);
        if (total < kImageArea) std::memset(RomImage + total, 0, kImageArea - total);
        ImageSize = total & ~(kSizeGranule - 1);
        if (ImageSize == 0) {
            ImagePath.clear();
            Report(QRX_MSG_ERROR, kMsgNoRomLoad,
                   "ROM image \"" + std::string(filename) + "\" holds " + std::to_string(total) +
                       " bytes, less than the smallest image (8 KB); not loaded.");
            return false;
        }

        const int32_t hi = ScoreHiROM(false);
        const int32_t lo = ScoreLoROM(false);
        if (CopierHeaders == 0 && ((hi > lo && ScoreHiROM(true) > hi) || (hi <= lo && ScoreLoROM(true) > lo))) {
            QrxMessage(QRX_MSG_INFO, QRX_MSGNO_HEADER_HINT,
                       "Try specifying the -hd command line option if the game doesn't work\n");
        }

        bool interleaved = Settings.AssumeInterleaved || Settings.AssumeInterleaved2;
        if (Settings.AssumeLoRom || (!Settings.AssumeHiRom && lo >= hi)) {
            IsHiRom = 0;
            IsLoRom = 1;
            const uint8_t m = RomImage[0x7FD5];
            if ((m & 0xF0) == 0x20 || (m & 0xF0) == 0x30) {
                const uint8_t low = m & 0x0F;
                if (low == 1) {
                    if (std::memcmp(RomImage + 0x7FC0, "TREASURE HUNTER G", 17) != 0) interleaved = true;
                } else if (low == 5) {
                    interleaved = true;
                    largeImageDeinterleaved = true;
                }
            }
        } else {
            const uint8_t m = RomImage[0xFFD5];
            if (((m & 0xF0) == 0x20 || (m & 0xF0) == 0x30) && ((m & 0x0F) == 0 || (m & 0x0F) == 3)) interleaved = true;
            IsHiRom = 1;
            IsLoRom = 0;
        }

        if (interleaved && !Settings.AssumeNotInterleaved) {
            CPU.Mode2RetryDone = 1;
            QrxMessage(QRX_MSG_INFO, QRX_MSGNO_INTERLEAVED, kInterleavedText);
            std::array<uint8_t, 256> t{};
            uint32_t n = 0;
            if (largeImageDeinterleaved) {
                n = 192;
                for (uint32_t k = 0; k < 32; ++k) {
                    t[2 * k] = static_cast<uint8_t>(0x20 + k);
                    t[2 * k + 1] = static_cast<uint8_t>(k);
                }
                for (uint32_t k = 0; k < 64; ++k) {
                    t[64 + 2 * k] = static_cast<uint8_t>(0x80 + k);
                    t[64 + 2 * k + 1] = static_cast<uint8_t>(0x40 + k);
                }
                IsHiRom = 1;
                IsLoRom = 0;
            } else if (Settings.AssumeInterleaved2) {
                n = 2 * (ImageSize / 0x10000);
                for (uint32_t i = 0; i < n; ++i) t[i] = SecondOrder(i);
            } else {
                std::swap(IsHiRom, IsLoRom);
                const uint32_t half = ImageSize / 0x10000;
                n = 2 * half;
                for (uint32_t i = 0; i < half; ++i) {
                    t[2 * i] = static_cast<uint8_t>(half + i);
                    t[2 * i + 1] = static_cast<uint8_t>(i);
                }
            }
            ReorderBlocks(RomImage, t, n);

            const int32_t hi2 = ScoreHiROM(false);
            const int32_t lo2 = ScoreLoROM(false);
            const bool lied = (IsHiRom && (lo2 >= hi2 || hi2 < 0)) || (IsLoRom && (hi2 > lo2 || lo2 < 0));
            if (lied && !retried) {
                QrxMessage(QRX_MSG_INFO, QRX_MSGNO_ROM_LIED, "ROM lied about its type! Trying again.");
                Settings.AssumeNotInterleaved = 1;
                Settings.AssumeInterleaved = 0;
                retried = true;
                continue;
            }
        }
        break;
    }

    InitROM(largeImageDeinterleaved);
    QrxApplyCheats();
    QrxReset();
    return true;
}

void QrxDeinterleaveMode2() {
    QrxMessage(QRX_MSG_INFO, QRX_MSGNO_INTERLEAVED, kInterleavedText);
    const uint32_t count = Memory.ImageSize / kBlock32;
    uint32_t n = 0;
    if (count > 64) {
        n = 128;
    } else if (count >= 2) {
        n = 2;
        while (n < count) n *= 2;
    }
    std::array<uint8_t, 256> t{};
    for (uint32_t i = 0; i < n; ++i) t[i] = SecondOrder(i);
    ReorderBlocks(Memory.RomImage, t, n);
    Memory.InitROM(false);
    QrxReset();
}
