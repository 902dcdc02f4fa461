// The cheat list, its per-frame application, the cheat file of 28-byte
// records and the three cheat code converters. Called by the command line,
// the image loader (once before the console reset), the renderer's frame end
// and the host's image start; on the emulation thread, or on the window
// thread while the emulation-loop mutex is held.
#include "cheats.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "getset.h"
#include "memmap.h"
#include "port.h"
#include "quorix.h"
#include "savefile.h"

namespace {

constexpr const char* kGameGenieError = "Invalid Game Genie(tm) code - should be 'xxxx-xxxx'.";
constexpr const char* kActionReplayError = "Invalid Pro Action Replay code - should be 8 hex digits in length.";
constexpr const char* kGoldFingerLengthError = "Invalid Gold Finger code should be 14 hex digits in length.";
constexpr const char* kGoldFingerError = "Invalid Gold Finger code.";

// The cheat device's digit alphabet, in the order of the hexadecimal digits.
constexpr char kGenieDigits[] = "DF4709156BC8A23E";

constexpr uint8_t kFlagDisabled = 0x04;
constexpr uint8_t kFlagRecorded = 0x08;

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

uint32_t HexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    return static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
}

// Reads the leading hexadecimal digits of text[0..length): false when there are none.
bool ReadLeadingHex(const char* text, size_t length, uint32_t& value) {
    size_t i = 0;
    value = 0;
    while (i < length && IsHex(text[i])) value = (value << 4) | HexValue(text[i++]);
    return i > 0;
}

// Writes a cheat byte: straight into the host memory behind a mapped block
// (work RAM, or the ROM image, which is patched in place), else through the
// console's byte write (registers, save RAM, coprocessors, open bus).
void PokeCheatByte(uint32_t address, uint8_t byte) {
    address &= 0xFFFFFF;
    const QrxMapEntry entry = Memory.BlockReadMap[address >> kBlockShift];
    if (!QrxIsMarker(entry))
        *QrxMapPointer(entry, address) = byte;
    else
        QrxSetByte(byte, address);
}

void ApplyEntry(SCheat& entry) {
    if (!entry.has_replaced_value) entry.replaced_value = QrxGetByte(entry.cheat_address & 0xFFFFFF);
    PokeCheatByte(entry.cheat_address, entry.new_value);
    entry.has_replaced_value = 1;
}

}  // namespace

void QrxInitCheatData() {
    Cheat.wram = Memory.WorkRam;
    Cheat.sram = Memory.SaveRam;
    Cheat.register_memory = Memory.RegisterMemory;
}

void QrxAddCheat(bool /*enable*/, bool rememberCurrent, uint32_t address, uint8_t byte) {
    if (Cheat.entry_count >= CHEAT_LIST_SIZE) return;
    // A fresh slot: a recorded mark or description left by an earlier entry
    // would write a stale byte back when this one is taken away.
    SCheat& entry = Cheat.entries[Cheat.entry_count];
    entry = SCheat{};
    entry.cheat_address = address & 0xFFFFFF;
    entry.new_value = byte;
    entry.is_enabled = 1;
    if (rememberCurrent) {
        entry.replaced_value = QrxGetByte(entry.cheat_address);
        entry.has_replaced_value = 1;
    }
    Cheat.entry_count += 1;
}

namespace {

struct KeptCheat {
    uint32_t address;
    uint8_t byte;
};
// At most as many codes as the list holds are worth keeping.
std::vector<KeptCheat>& CommandLineCheats() {
    static std::vector<KeptCheat> kept;
    return kept;
}

}  // namespace

void QrxKeepCommandLineCheat(uint32_t address, uint8_t byte) {
    if (CommandLineCheats().size() < CHEAT_LIST_SIZE) CommandLineCheats().push_back({address, byte});
}

void QrxAddCommandLineCheats() {
    for (const KeptCheat& cheat : CommandLineCheats()) QrxAddCheat(true, false, cheat.address, cheat.byte);
}

void QrxForgetCommandLineCheats() { CommandLineCheats().clear(); }

void QrxApplyCheats() {
    if (!Settings.CheatsOn) return;
    for (uint32_t i = 0; i < Cheat.entry_count && i < CHEAT_LIST_SIZE; ++i)
        if (Cheat.entries[i].is_enabled) ApplyEntry(Cheat.entries[i]);
}

void QrxApplyCheat(uint32_t index) {
    if (index >= CHEAT_LIST_SIZE) return;
    ApplyEntry(Cheat.entries[index]);
}

void QrxRemoveCheat(uint32_t index) {
    if (index >= CHEAT_LIST_SIZE) return;
    const SCheat& entry = Cheat.entries[index];
    if (entry.has_replaced_value) PokeCheatByte(entry.cheat_address, entry.replaced_value);
}

void QrxRemoveCheats() {
    for (uint32_t i = 0; i < Cheat.entry_count && i < CHEAT_LIST_SIZE; ++i)
        if (Cheat.entries[i].is_enabled && Cheat.entries[i].has_replaced_value) QrxRemoveCheat(i);
}

void QrxEnableCheat(uint32_t index) {
    if (index >= Cheat.entry_count || Cheat.entries[index].is_enabled) return;
    Cheat.entries[index].is_enabled = 1;
    QrxApplyCheat(index);
}

void QrxDisableCheat(uint32_t index) {
    if (index >= Cheat.entry_count || !Cheat.entries[index].is_enabled) return;
    QrxRemoveCheat(index);
    Cheat.entries[index].is_enabled = 0;
}

void QrxDeleteCheat(uint32_t index) {
    if (index >= Cheat.entry_count) return;
    if (Cheat.entries[index].is_enabled) QrxRemoveCheat(index);
    for (uint32_t i = index; i + 1 < Cheat.entry_count; ++i) Cheat.entries[i] = Cheat.entries[i + 1];
    Cheat.entry_count -= 1;
    Cheat.entries[Cheat.entry_count] = SCheat{};
}

void QrxDeleteCheats() {
    QrxRemoveCheats();
    Cheat.entry_count = 0;
}

bool QrxLoadCheatFile(const char* fileName) {
    Cheat.entry_count = 0;
    if (fileName == nullptr) return false;
    FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr) return false;
    uint8_t record[QRX_CHEAT_RECORD_BYTES];
    // Records beyond the list's room are not read.
    while (Cheat.entry_count < CHEAT_LIST_SIZE && std::fread(record, 1, sizeof record, file) == sizeof record) {
        SCheat& entry = Cheat.entries[Cheat.entry_count];
        entry = SCheat{};
        entry.is_enabled = (record[0] & kFlagDisabled) ? 0 : 1;
        entry.has_replaced_value = (record[0] & kFlagRecorded) ? 1 : 0;
        entry.new_value = record[1];
        entry.cheat_address = record[2] | (record[3] << 8) | (record[4] << 16);
        entry.replaced_value = record[5];
        std::memcpy(entry.description, record + 8, 20);
        entry.description[20] = '\0';
        Cheat.entry_count += 1;
    }
    std::fclose(file);
    return true;
}

bool QrxSaveCheatFile(const char* fileName) {
    if (fileName == nullptr) return false;
    const std::string what = "the cheat file";
    if (Cheat.entry_count == 0) {
        // An empty list deletes the file, but never a node that is no file.
        const QrxSaveTarget target = QrxResolveSaveTarget(fileName);
        if (target.path.empty()) {
            QrxMessage(QRX_MSG_ERROR, QRX_MSGNO_FILE, QrxRefusedSaveText(what, fileName, target).c_str());
            return false;
        }
        std::error_code ignored;
        std::filesystem::remove(fileName, ignored);
        return true;
    }
    // The list goes to a temporary file that replaces the old one only once
    // every record was written, so a failed save keeps the last good file.
    std::vector<uint8_t> file;
    for (uint32_t i = 0; i < Cheat.entry_count && i < CHEAT_LIST_SIZE; ++i) {
        const SCheat& entry = Cheat.entries[i];
        uint8_t record[QRX_CHEAT_RECORD_BYTES] = {};
        if (i == 0) {
            record[6] = 0xFE;
            record[7] = 0xFC;
        }
        record[0] = static_cast<uint8_t>((entry.is_enabled ? 0 : kFlagDisabled) |
                                         (entry.has_replaced_value ? kFlagRecorded : 0));
        record[1] = entry.new_value;
        record[2] = static_cast<uint8_t>(entry.cheat_address);
        record[3] = static_cast<uint8_t>(entry.cheat_address >> 8);
        record[4] = static_cast<uint8_t>(entry.cheat_address >> 16);
        record[5] = entry.replaced_value;
        std::strncpy(reinterpret_cast<char*>(record + 8), entry.description, 19);
        record[27] = 0;
        file.insert(file.end(), record, record + sizeof record);
    }
    return QrxWriteFileReplacing(fileName, file, what);
}

const char* QrxGameGenieToRaw(const char* code, uint32_t& address, uint8_t& byte) {
    if (code == nullptr || std::strlen(code) != 9 || code[4] != '-') return kGameGenieError;
    uint32_t decoded = 0;
    for (int i = 0; i < 9; ++i) {
        if (i == 4) continue;
        if (!IsHex(code[i])) return kGameGenieError;
        const char digit = static_cast<char>(std::toupper(static_cast<unsigned char>(code[i])));
        const char* at = std::strchr(kGenieDigits, digit);
        decoded = (decoded << 4) | static_cast<uint32_t>(at - kGenieDigits);
    }
    byte = static_cast<uint8_t>(decoded >> 24);
    const uint32_t d = decoded & 0xFFFFFF;
    address = ((d & 0x003C00) << 10) | ((d & 0x00003C) << 14) | ((d & 0xF00000) >> 8) | ((d & 0x000003) << 10) |
              ((d & 0x00C000) >> 6) | ((d & 0x0F0000) >> 12) | ((d & 0x0003C0) >> 6);
    return nullptr;
}

const char* QrxProActionReplayToRaw(const char* code, uint32_t& address, uint8_t& byte) {
    if (code == nullptr || std::strlen(code) != 8) return kActionReplayError;
    uint32_t value = 0;
    for (int i = 0; i < 8; ++i) {
        if (!IsHex(code[i])) return kActionReplayError;
        value = (value << 4) | HexValue(code[i]);
    }
    address = value >> 8;
    byte = static_cast<uint8_t>(value);
    return nullptr;
}

const char* QrxGoldFingerToRaw(const char* code, uint32_t& address, bool& sram, uint8_t& numBytes, uint8_t bytes[3]) {
    if (code == nullptr || std::strlen(code) != 14) return kGoldFingerLengthError;
    if (!ReadLeadingHex(code, 5, address)) return kGoldFingerError;
    numBytes = 0;
    for (int i = 0; i < 3; ++i) {
        uint32_t value = 0;
        if (!ReadLeadingHex(code + 5 + 2 * i, 2, value)) break;
        bytes[i] = static_cast<uint8_t>(value);
        numBytes += 1;
    }
    sram = code[13] == '1';
    return nullptr;
}
