// The cheat list and the cheat code converters: up to 75 patches (address and
// byte) that are written into memory at the end of every frame, converted from
// Game Genie, Pro Action Replay and Gold Finger codes, kept in the ".cht"
// cheat file of 28-byte records; and the cheat search (cheats2.cpp), which
// narrows down where a game keeps a counter from copies of RAM. The command
// line, the image loader, the frame end, the host's image start and the
// debugger call it, all on the emulation thread (or the window thread while
// the emulation-loop mutex is held).
#pragma once

#include <cstdint>

constexpr uint32_t CHEAT_LIST_SIZE = 75;
// Bytes of one cheat-file record.
constexpr uint32_t QRX_CHEAT_RECORD_BYTES = 28;

struct SCheat {
    uint32_t cheat_address;  // 24-bit console address
    uint8_t new_value;       // the byte the cheat forces
    uint8_t replaced_value;  // the byte that stood there before the first write
    uint8_t is_enabled;
    uint8_t has_replaced_value;
    char description[21];  // up to 20 characters, NUL-terminated
};

// The three memories the cheat search walks, in its order.
constexpr uint32_t CHEAT_WRAM_BYTES = 0x20000;
constexpr uint32_t CHEAT_SRAM_BYTES = 0x10000;  // the first 64 KB of battery RAM
constexpr uint32_t CHEAT_IRAM_BYTES = 0x2000;
constexpr uint32_t CHEAT_IRAM_OFFSET = 0x3000;  // the SA-1 I-RAM within register memory

struct SCheatData {
    SCheat entries[CHEAT_LIST_SIZE];
    uint32_t entry_count;
    uint8_t wram_snapshot[CHEAT_WRAM_BYTES];  // cheat search copy of work RAM
    uint8_t sram_snapshot[CHEAT_SRAM_BYTES];  // ... of the first 64 KB of battery RAM
    uint8_t iram_snapshot[CHEAT_IRAM_BYTES];  // ... of the SA-1 I-RAM
    uint8_t* wram;
    uint8_t* register_memory;  // the SA-1 I-RAM is its 8 KB from $3000
    uint8_t* sram;
    // Search candidates, one bit a byte position: bit (i & 31) of word i >> 5.
    uint32_t wram_candidates[CHEAT_WRAM_BYTES / 32];
    uint32_t sram_candidates[CHEAT_SRAM_BYTES / 32];
    uint32_t iram_candidates[CHEAT_IRAM_BYTES / 32];
};

extern SCheatData Cheat;

// Points the cheat search at work RAM, battery RAM and register memory;
// called last by the console reset.
void QrxInitCheatData();
// While Settings.CheatsOn, writes every enabled cheat (recording the replaced
// byte at its first application).
void QrxApplyCheats();
// Appends an enabled entry while the list has room (the enable argument is
// not looked at; a full list drops the code). The address is cut to 24 bits.
// With rememberCurrent the current byte is read as the replaced one; without
// it the entry starts unrecorded and without a description.
void QrxAddCheat(bool enable, bool rememberCurrent, uint32_t address, uint8_t byte);
void QrxApplyCheat(uint32_t index);
void QrxRemoveCheat(uint32_t index);
void QrxRemoveCheats();
void QrxEnableCheat(uint32_t index);
void QrxDisableCheat(uint32_t index);
void QrxDeleteCheat(uint32_t index);
void QrxDeleteCheats();
// Empties the list, then reads the file's records (the first 75; a short
// record at the end is ignored); false when it cannot be opened.
bool QrxLoadCheatFile(const char* fileName);
// Writes the list through a temporary file renamed over the old one once
// every record and the close succeeded (deletes the file when the list is
// empty); false, with the old file kept, when any step fails.
bool QrxSaveCheatFile(const char* fileName);

// The codes given on the command line. The option parsing adds each to the
// list and keeps a copy here, because the host's cheat-file load at image
// start empties the list: the host then adds them again, so both the file's
// entries and the command line's are in force.
void QrxKeepCommandLineCheat(uint32_t address, uint8_t byte);
void QrxAddCommandLineCheats();
void QrxForgetCommandLineCheats();

// The cheat search (cheats2.cpp). How the current value must compare with
// the reference; any value past CHEAT_CMP_EQUAL acts as not-equal.
enum QrxCheatComparisonType : uint32_t {
    CHEAT_CMP_LESS = 0,
    CHEAT_CMP_GREATER = 1,
    CHEAT_CMP_LESS_EQUAL = 2,
    CHEAT_CMP_GREATER_EQUAL = 3,
    CHEAT_CMP_EQUAL = 4,
    CHEAT_CMP_NOT_EQUAL = 5,
};
// Width of the compared values; any value past CHEAT_SIZE_24 acts as 32 bits.
enum QrxCheatDataSize : uint32_t {
    CHEAT_SIZE_8 = 0,
    CHEAT_SIZE_16 = 1,
    CHEAT_SIZE_24 = 2,
    CHEAT_SIZE_32 = 3,
};

// Copies work RAM, the first 64 KB of battery RAM and the I-RAM into the
// snapshots and makes every byte position a candidate.
void QrxStartCheatSearch(SCheatData* data);
// Keeps the candidates whose current value compares as asked with the
// snapshot value at the same position; with update, the byte at each
// surviving position is copied into the snapshot.
void QrxSearchForChange(SCheatData* data, QrxCheatComparisonType comparison, QrxCheatDataSize size, bool isSigned,
                        bool update);
// The same against a given value (signed 32-bit when isSigned, else unsigned).
void QrxSearchForValue(SCheatData* data, QrxCheatComparisonType comparison, QrxCheatDataSize size, uint32_t value,
                       bool isSigned, bool update);
// Prints every candidate with its current byte on standard output.
void QrxOutputCheatSearchResults(SCheatData* data);

// Code converters: null on success, else the error text. The outputs must not
// be used after an error.
const char* QrxGameGenieToRaw(const char* code, uint32_t& address, uint8_t& byte);
const char* QrxProActionReplayToRaw(const char* code, uint32_t& address, uint8_t& byte);
const char* QrxGoldFingerToRaw(const char* code, uint32_t& address, bool& sram, uint8_t& numBytes, uint8_t bytes[3]);
