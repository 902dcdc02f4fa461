// memmap_files.cpp - the two files beside a cartridge image: the IPS patch applied
// while the image loads (CMemory::CheckForIPSPatch) and the battery RAM file
// (CMemory::LoadSRAM, CMemory::SaveSRAM), which for S-RTC cartridges also carries the
// clock's 25-byte state behind the game data.
//
// CheckForIPSPatch is called by CMemory::LoadROM; the host loads the battery RAM
// right after an image load and saves it at its stop and from the autosave
// countdown. All on the emulation thread or the host's start-up thread.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cpu.h"
#include "memmap.h"
#include "port.h"
#include "quorix.h"
#include "savefile.h"
#include "srtc.h"

namespace {

// ---------------------------------------------------------------------------------
// IPS patch.
// ---------------------------------------------------------------------------------
constexpr int64_t kPatchEnd = 0x454F46;  // "EOF"

// Reads a big-endian number of `bytes` bytes; returns how many bytes were there.
size_t ReadBig(std::FILE* f, size_t bytes, int64_t& value) {
    uint8_t b[3];
    const size_t got = std::fread(b, 1, bytes, f);
    value = 0;
    for (size_t i = 0; i < got; ++i) value = (value << 8) | b[i];
    return got;
}

struct OpenedPatch {
    std::FILE* file = nullptr;
    std::string path;
};

OpenedPatch OpenPatch(const char* romFilename) {
    std::filesystem::path beside(romFilename);
    beside.replace_extension(".ips");
    if (std::FILE* f = std::fopen(beside.string().c_str(), "rb")) return {f, beside.string()};
    const std::string other = QrxGetFilename(".ips");
    if (other.empty()) return {};
    return {std::fopen(other.c_str(), "rb"), other};
}

// Where a damaged patch stopped: its record (counted from 1), the patch byte the
// record starts at, and why.
struct PatchStop {
    uint32_t record = 0;
    long at = 0;
    const char* why = nullptr;
};

// Applies the records, each only once the whole record has been read and found to
// lie inside the 6 MB image area; every byte that falls before the image (a patch
// made for a headered file that changes the removed header) is skipped. False with
// `stop` filled at the first damaged record (cut short, or reaching past the area):
// that record and the ones after it are not applied.
bool ApplyPatch(std::FILE* f, uint8_t* rom, int64_t correction, int32_t& romSize, PatchStop& stop) {
    static uint8_t chunk[0x10000];
    int64_t size = romSize;
    for (uint32_t record = 1;; ++record) {
        stop = {record, std::ftell(f), nullptr};
        int64_t offset;
        const size_t offsetBytes = ReadBig(f, 3, offset);
        if (offsetBytes == 0) {
            stop.why = "the file ends without its end marker";
            return false;
        }
        if (offsetBytes != 3) {
            stop.why = "the file ends inside the record";
            return false;
        }
        if (offset == kPatchEnd) {
            int64_t truncate;
            const size_t truncateBytes = ReadBig(f, 3, truncate);
            if (truncateBytes != 0 && truncateBytes != 3) {
                stop.why = "the file ends inside the truncation length";
                return false;
            }
            if (truncateBytes == 3) {
                truncate -= correction;
                if (truncate < 0) truncate = 0;
                if (truncate < size) size = truncate;
            }
            romSize = static_cast<int32_t>(size);
            return true;
        }
        offset -= correction;
        int64_t length, run = 0, value = 0;
        bool whole = ReadBig(f, 2, length) == 2;
        if (whole && length == 0) whole = ReadBig(f, 2, run) == 2 && ReadBig(f, 1, value) == 1;
        const int64_t reach = length > 0 ? length : run;
        if (whole && offset + reach > kImageArea) {
            stop.why = "the record reaches past the 6 MB image area";
            return false;
        }
        if (whole && length > 0)
            whole = std::fread(chunk, 1, static_cast<size_t>(length), f) == static_cast<size_t>(length);
        if (!whole) {
            stop.why = "the file ends inside the record";
            return false;
        }
        const int64_t from = offset < 0 ? 0 : offset;
        if (offset + reach > from) {
            if (length > 0) {
                std::memcpy(rom + from, chunk + (from - offset), static_cast<size_t>(offset + reach - from));
            } else {
                std::memset(rom + from, static_cast<int>(value), static_cast<size_t>(offset + reach - from));
            }
        }
        if (offset + reach > size) size = offset + reach;
        romSize = static_cast<int32_t>(size);
    }
}

// ---------------------------------------------------------------------------------
// Battery RAM file.
// ---------------------------------------------------------------------------------
void SaveRamError(const std::string& text) { QrxMessage(QRX_MSG_ERROR, kMsgSaveRam, text.c_str()); }

// The largest battery RAM file read whole; a larger one is refused as unreadable.
constexpr size_t kSaveRamFileLimit = 16u << 20;
const std::string kNoFile = "no file";

// Reads the whole battery RAM file. Returns empty on success, kNoFile when there
// is no such file, else the message that says why the file cannot be read.
std::string ReadSaveRamFile(const char* filename, std::vector<uint8_t>& bytes) {
    const std::string quoted = std::string("\"") + filename + "\"";
    std::FILE* f = std::fopen(filename, "rb");
    if (f == nullptr) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return kNoFile;  // nothing there to keep
        return "Cannot open battery RAM file " + quoted + " (" + std::strerror(error) + ").";
    }
    uint8_t block[0x10000];
    bool readError = false;
    for (;;) {
        const size_t n = std::fread(block, 1, sizeof block, f);
        bytes.insert(bytes.end(), block, block + n);
        if (n < sizeof block) {
            readError = std::ferror(f) != 0;
            break;
        }
        if (bytes.size() > kSaveRamFileLimit) break;
    }
    std::fclose(f);
    if (readError) return "Read error in battery RAM file " + quoted + ".";
    if (bytes.size() > kSaveRamFileLimit)
        return "Battery RAM file " + quoted + " is larger than " + std::to_string(kSaveRamFileLimit) + " bytes.";
    return {};
}

// Bytes a save writes for `gameBytes` of battery RAM: the clock's block follows
// them on an S-RTC cartridge.
uint32_t SavedBytes(uint32_t gameBytes) { return gameBytes + (Settings.HasSrtc ? kSrtcBlockBytes : 0); }

}  // namespace

bool CMemory::CheckForIPSPatch(const char* romFilename, bool headerRemoved, int32_t& romSize) {
    if (romFilename == nullptr || RomImage == nullptr) return true;
    const OpenedPatch patch = OpenPatch(romFilename);
    if (patch.file == nullptr) return true;
    char magic[5];
    bool ok = true;
    PatchStop stop;
    if (std::fread(magic, 1, 5, patch.file) == 5 && std::memcmp(magic, "PATCH", 5) == 0)
        ok = ApplyPatch(patch.file, RomImage, headerRemoved ? kCopierHeaderBytes : 0, romSize, stop);
    std::fclose(patch.file);
    if (!ok) {
        char at[16];
        std::snprintf(at, sizeof at, "$%lX", static_cast<unsigned long>(stop.at));
        QrxMessage(QRX_MSG_ERROR, kMsgNoRomLoad,
                   ("IPS patch \"" + patch.path + "\" is damaged at record " + std::to_string(stop.record) +
                    " (patch byte " + at + "): " + stop.why + "; ROM image not loaded.")
                       .c_str());
    }
    return ok;
}

bool CMemory::LoadSRAM(const char* filename) {
    const uint32_t size = SaveRamBytes();
    std::memset(SaveRam, 0x60, kSaveRamAllocBytes);
    SaveRamFile = SaveRamFileRecord{};
    // Without save RAM the file of an S-RTC cartridge is its clock image alone.
    if (size == 0 && !Settings.HasSrtc) return true;
    if (filename == nullptr) {
        QrxHardResetSRTC();
        return size == 0;  // a clock image that was never saved is no failure
    }
    SaveRamFile.path = filename;

    std::vector<uint8_t> file;
    const std::string problem = ReadSaveRamFile(filename, file);
    if (problem == kNoFile) {
        QrxHardResetSRTC();
        return size == 0;
    }
    if (!problem.empty()) {
        // A file that is there but cannot be read may hold the only copy of a
        // game's saves: no save replaces it until a load reads it.
        SaveRamFile.unreadable = true;
        SaveRamError(problem + " The file is not written over.");
        QrxHardResetSRTC();
        return false;
    }

    const size_t m = file.size();
    // A copier's header in front of the battery RAM, or of the battery RAM and the
    // clock's block: taken off, and written back in front at every save.
    const bool header =
        m == size + kCopierHeaderBytes || (Settings.HasSrtc && m == SavedBytes(size) + kCopierHeaderBytes);
    const size_t data = header ? m - kCopierHeaderBytes : m;
    if (header) {
        SaveRamFile.header.assign(file.begin(), file.begin() + kCopierHeaderBytes);
        file.erase(file.begin(), file.begin() + kCopierHeaderBytes);
        QrxMessage(QRX_MSG_WARNING, kMsgSaveRam,
                   ("Battery RAM file \"" + std::string(filename) + "\" holds " + std::to_string(kCopierHeaderBytes) +
                    " bytes in front of the " + std::to_string(size) +
                    " of this cartridge: they are taken as a header and kept in front at every save.")
                       .c_str());
    } else if (m != size && m != size + kSrtcBlockBytes) {
        // Loaded all the same, as far as it reaches; the note tells why a game may
        // find its saves changed.
        QrxMessage(QRX_MSG_WARNING, kMsgSaveRam,
                   ("Battery RAM file \"" + std::string(filename) + "\" holds " + std::to_string(m) +
                    " bytes, not the " + std::to_string(size) + " of this cartridge.")
                       .c_str());
    }
    if (data > 0) std::memcpy(SaveRam, file.data(), std::min<size_t>(data, kSaveRamAllocBytes));
    // The bytes past what a save writes stay in the file at every save.
    const size_t saved = SavedBytes(size);
    if (data > saved) SaveRamFile.tail.assign(file.begin() + static_cast<std::ptrdiff_t>(saved), file.end());
    if (data == size + kSrtcBlockBytes) {
        QrxSRTCPostLoadState();
        QrxResetSRTC();
    } else {
        QrxHardResetSRTC();
    }
    return true;
}

bool CMemory::SaveSRAM(const char* filename) {
    const uint32_t size = SavedBytes(SaveRamBytes());
    if (Settings.HasSrtc) QrxSRTCPreSaveState();
    if (size == 0 || ImagePath.empty()) return true;
    if (filename == nullptr || *filename == 0) {
        SaveRamError("No battery RAM file name.");
        CPU.SaveRamDirty = 1;
        return false;
    }
    const bool sameFile = SaveRamFile.path == filename;
    if (sameFile && SaveRamFile.unreadable) {
        SaveRamError("Battery RAM file \"" + std::string(filename) +
                     "\" could not be read when the game was loaded; it is not written over.");
        CPU.SaveRamDirty = 1;
        return false;
    }
    const std::vector<uint8_t> none;
    const std::vector<uint8_t>& header = sameFile ? SaveRamFile.header : none;
    const std::vector<uint8_t>& tail = sameFile ? SaveRamFile.tail : none;

    // Write a fresh file beside the old one and put it in place only when every byte
    // reached the disk: a full disk or a bad path keeps the last good save.
    // A name that is no regular file (a device, a pipe) is left alone: the
    // rename would replace that node.
    const std::string target = QrxResolveSaveTarget(filename).path;
    const std::string temp = target + ".tmp";
    bool ok = false;
    if (std::FILE* f = target.empty() ? nullptr : std::fopen(temp.c_str(), "wb")) {
        ok = header.empty() || std::fwrite(header.data(), 1, header.size(), f) == header.size();
        ok = ok && std::fwrite(SaveRam, 1, size, f) == size;
        ok = ok && (tail.empty() || std::fwrite(tail.data(), 1, tail.size(), f) == tail.size());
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
