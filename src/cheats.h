// The cheat list and the cheat code converters: up to 75 patches (address and
// byte) that are written into memory at the end of every frame, converted from
// Game Genie, Pro Action Replay and Gold Finger codes, kept in the ".cht"
// cheat file of 28-byte records, plus the cheat search's copies of RAM. The
// command line, the image loader, the frame end and the host's image start
// call it, all on the emulation thread (or the window thread while the
// emulation-loop mutex is held).
#pragma once

#include <cstdint>

constexpr uint32_t CHEAT_LIST_SIZE = 75;
// Bytes of one cheat-file record.
constexpr uint32_t QRX_CHEAT_RECORD_BYTES = 28;

struct SCheat {
    uint32_t cheat_address;     // 24-bit console address
    uint8_t new_value;          // the byte the cheat forces
    uint8_t replaced_value;     // the byte that stood there before the first write
    uint8_t is_enabled;
    uint8_t has_replaced_value;
    char description[21];       // up to 20 characters, NUL-terminated
};

struct SCheatData {
    SCheat entries[CHEAT_LIST_SIZE];
    uint32_t entry_count;
    uint8_t wram_snapshot[0x20000];   // cheat search copy of work RAM
    uint8_t sram_snapshot[0x10000];   // ... of the first 64 KB of battery RAM
    uint8_t iram_snapshot[0x2000];    // ... of the SA-1 I-RAM
    uint8_t* wram;
    uint8_t* register_memory;         // the SA-1 I-RAM is its 8 KB from $3000
    uint8_t* sram;
    uint8_t wram_candidates[0x20000 / 8];
    uint8_t sram_candidates[0x10000 / 8];
    uint8_t iram_candidates[0x2000 / 8];
};

extern SCheatData Cheat;

// Points the cheat search at work RAM, battery RAM and register memory;
// called last by the console reset.
void QrxInitCheatData();
// While Settings.CheatsOn, writes every enabled cheat (recording the replaced
// byte at its first application).
void QrxApplyCheats();
// Appends an enabled entry while the list has room (the enable argument is
// not looked at); with rememberCurrent reads the current byte as the replaced one.
void QrxAddCheat(bool enable, bool rememberCurrent, uint32_t address, uint8_t byte);
void QrxApplyCheat(uint32_t index);
void QrxRemoveCheat(uint32_t index);
void QrxRemoveCheats();
void QrxEnableCheat(uint32_t index);
void QrxDisableCheat(uint32_t index);
void QrxDeleteCheat(uint32_t index);
void QrxDeleteCheats();
// Empties the list, then reads the file's records; false when it cannot be opened.
bool QrxLoadCheatFile(const char* fileName);
// Writes the list (deletes the file when the list is empty).
bool QrxSaveCheatFile(const char* fileName);

// Code converters: null on success, else the error text. The outputs must not
// be used after an error.
const char* QrxGameGenieToRaw(const char* code, uint32_t& address, uint8_t& byte);
const char* QrxProActionReplayToRaw(const char* code, uint32_t& address, uint8_t& byte);
const char* QrxGoldFingerToRaw(const char* code, uint32_t& address, bool& sram,
                               uint8_t& numBytes, uint8_t bytes[3]);
