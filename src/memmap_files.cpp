// memmap_files.cpp - the two files beside a cartridge image: the IPS patch applied
// while the image loads (CMemory::CheckForIPSPatch) and the battery RAM file
// (CMemory::LoadSRAM, CMemory::SaveSRAM), which for S-RTC cartridges also carries the
// clock's 25-byte state behind the game data.
//
// CheckForIPSPatch is called by CMemory::LoadROM; the host loads the battery RAM
// right after an image load and saves it at its stop and from the autosave
// countdown. All on the emulation thread or the host's start-up thread.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "cpu.h"
#include "memmap.h"
#include "port.h"
#include "quorix.h"
#include "srtc.h"

namespace {

// ---------------------------------------------------------------------------------
// IPS patch.
// ---------------------------------------------------------------------------------
constexpr int64_t kPatchEnd = 0x454F46;  // "EOF"

bool ReadBig(std::FILE* f, int bytes, int64_t& value) {
    uint8_t b[3];
    if (std::fread(b, 1, static_cast<size_t>(bytes), f) != static_cast<size_t>(bytes)) return false;
    value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | b[i];
    return true;
}

std::FILE* OpenPatch(const char* romFilename) {
    std::filesystem::path beside(romFilename);
    beside.replace_extension(".ips");
    if (std::FILE* f = std::fopen(beside.string().c_str(), "rb")) return f;
    const std::string other = QrxGetFilename(".ips");
    if (other.empty()) return nullptr;
    return std::fopen(other.c_str(), "rb");
}

// Applies the records; every byte that falls before the image (a patch made for a
// headered file that changes the removed header) is skipped, nothing reaches past
// the 6 MB image area.
void ApplyPatch(std::FILE* f, uint8_t* rom, int64_t correction, int32_t& romSize) {
    static uint8_t chunk[0x10000];
    int64_t size = romSize;
    for (;;) {
        int64_t offset;
        if (!ReadBig(f, 3, offset)) break;
        if (offset == kPatchEnd) {
            int64_t truncate;
            if (ReadBig(f, 3, truncate)) {
                truncate -= correction;
                if (truncate < 0) truncate = 0;
                if (truncate < size) size = truncate;
            }
            break;
        }
        offset -= correction;
        int64_t length;
        if (!ReadBig(f, 2, length)) break;
        if (length > 0) {
            if (offset + length > kImageArea) break;
            const size_t got = std::fread(chunk, 1, static_cast<size_t>(length), f);
            for (size_t k = 0; k < got; ++k) {
                const int64_t at = offset + static_cast<int64_t>(k);
                if (at >= 0) rom[at] = chunk[k];
            }
            if (got != static_cast<size_t>(length)) break;
            if (offset + length > size) size = offset + length;
        } else {
            int64_t run, value;
            if (!ReadBig(f, 2, run) || !ReadBig(f, 1, value)) break;
            if (offset + run > kImageArea) break;
            const int64_t from = offset < 0 ? 0 : offset;
            if (offset + run > from) std::memset(rom + from, static_cast<int>(value), static_cast<size_t>(offset + run - from));
            if (offset + run > size) size = offset + run;
        }
    }
    romSize = static_cast<int32_t>(size);
}

// ---------------------------------------------------------------------------------
// Battery RAM file.
// ---------------------------------------------------------------------------------
void SaveRamError(const std::string& text) { QrxMessage(QRX_MSG_ERROR, kMsgSaveRam, text.c_str()); }

// The file a save replaces: a symbolic link is followed, so the link stays and its
// target gets the new save. Empty when the name exists but is no regular file (a
// device, a pipe, a directory): renaming over it would replace that node itself.
std::string SaveTarget(const std::string& name) {
    std::error_code ec;
    const auto link = std::filesystem::symlink_status(name, ec);
    if (ec || !std::filesystem::exists(link)) return name;
    const auto final = std::filesystem::status(name, ec);
    if (ec || !std::filesystem::exists(final)) return name;  // a dangling link is replaced
    if (!std::filesystem::is_regular_file(final)) return std::string();
    if (!std::filesystem::is_symlink(link)) return name;
    const std::filesystem::path resolved = std::filesystem::canonical(name, ec);
    return ec ? std::string() : resolved.string();
}

}  // namespace

void CMemory::CheckForIPSPatch(const char* romFilename, bool headerRemoved, int32_t& romSize) {
    if (romFilename == nullptr || RomImage == nullptr) return;
    std::FILE* f = OpenPatch(romFilename);
    if (f == nullptr) return;
    char magic[5];
    if (std::fread(magic, 1, 5, f) == 5 && std::memcmp(magic, "PATCH", 5) == 0)
        ApplyPatch(f, RomImage, headerRemoved ? kCopierHeaderBytes : 0, romSize);
    std::fclose(f);
}

bool CMemory::LoadSRAM(const char* filename) {
    const uint32_t size = SaveRamBytes();
    std::memset(SaveRam, 0x60, kSaveRamAllocBytes);
    // Without save RAM the file of an S-RTC cartridge is its clock image alone.
    if (size == 0 && !Settings.HasSrtc) return true;

    std::FILE* f = filename ? std::fopen(filename, "rb") : nullptr;
    if (f == nullptr) {
        QrxHardResetSRTC();
        return size == 0;  // a clock image that was never saved is no failure
    }
    // Room for a 512-byte header in front of the largest save RAM.
    static uint8_t file[kSaveRamAllocBytes + kCopierHeaderBytes];
    const size_t m = std::fread(file, 1, sizeof file, f);
    const bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError) {
        SaveRamError(std::string("Read error in battery RAM file \"") + filename + "\".");
        QrxHardResetSRTC();
        return false;
    }

    if (m != size && m != size + kCopierHeaderBytes && m != size + kSrtcBlockBytes) {
        // Loaded all the same, as far as it reaches; the note tells why a game may
        // find its saves changed.
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(filename, ec);
        QrxMessage(QRX_MSG_WARNING, kMsgSaveRam,
                   ("Battery RAM file \"" + std::string(filename) + "\" holds " +
                    std::to_string(ec ? m : bytes) +
                    " bytes, not the " + std::to_string(size) + " of this cartridge.")
                       .c_str());
    }
    if (m == size + kCopierHeaderBytes) {
        std::memcpy(SaveRam, file + kCopierHeaderBytes, size);
    } else {
        std::memcpy(SaveRam, file, m < kSaveRamAllocBytes ? m : kSaveRamAllocBytes);
    }
    if (m == size + kSrtcBlockBytes) {
        QrxSRTCPostLoadState();
        QrxResetSRTC();
    } else {
        QrxHardResetSRTC();
    }
    return true;
}

bool CMemory::SaveSRAM(const char* filename) {
    uint32_t size = SaveRamBytes();
    if (Settings.HasSrtc) {
        size += kSrtcBlockBytes;  // SaveRam has room for the clock behind 128 KB
        QrxSRTCPreSaveState();
    }
    if (size == 0 || ImagePath.empty()) return true;
    if (filename == nullptr || *filename == 0) {
        SaveRamError("No battery RAM file name.");
        CPU.SaveRamDirty = 1;
        return false;
    }

    // Write a fresh file beside the old one and put it in place only when every byte
    // reached the disk: a full disk or a bad path keeps the last good save.
    const std::string target = SaveTarget(filename);
    const std::string temp = target + ".tmp";
    bool ok = false;
    if (std::FILE* f = target.empty() ? nullptr : std::fopen(temp.c_str(), "wb")) {
        ok = std::fwrite(SaveRam, 1, size, f) == size;
        ok = std::fflush(f) == 0 && ok;
        ok = std::fclose(f) == 0 && ok;
        std::error_code ec;
        if (ok) {
            std::filesystem::rename(temp, target, ec);
            ok = !ec;
        }
        if (!ok) std::filesystem::remove(temp, ec);
    }
    if (!ok) {
        SaveRamError("Cannot write battery RAM file \"" + std::string(filename) + "\"; the previous file is kept.");
        CPU.SaveRamDirty = 1;
    }
    return ok;
}
