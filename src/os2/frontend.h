// The front end's own settings, its control keys and input state, and the
// port functions it serves to the console (declared in port.h).
//
// `setup` is read from the settings profile "QUORIX.INI" at start-up, before
// the command line, and written back when a ROM image is chosen or the
// configuration is confirmed. `controls` maps keys to the two joypads' buttons
// and to six special functions; ProcessEvent turns the display client's input
// events into the joypad words and pointer state that the console reads once
// a frame, and acts on the control keys.
//
// Threads: the profile is read on the emulation thread during start-up;
// ProcessEvent runs on the client's window thread, its listener thread and
// the timer thread (pointer moves from the input pump); the port functions on
// the emulation thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "ambilux/ambilux.h"

// The front end's settings record.
struct Ssetup {
    uint8_t transparency = 1;   // colour-math effects (forces 16-bit output)
    uint8_t sixteenBit = 1;     // 16-bit output, else 8-bit palette pixels
    uint8_t autoFrameSkip = 1;  // automatic frame skipping, else a fixed count
    uint8_t stereo = 1;
    uint8_t interpolate = 1;
    uint8_t stretchBlit = 1;
    uint8_t joystick = 1;
    uint8_t shareAudio = 1;
    uint8_t noCustomModes = 0;
    uint8_t grabMouse = 3;   // any non-zero value grabs the pointer
    int32_t maxSkip = 0;     // most frames skipped in a row (automatic mode)
    int32_t forcedSkip = 7;  // frames skipped per drawn frame (fixed mode)
    // Sound rate index 1-7 (0: no sound output). 4 (22050 Hz) so that a first
    // run without a profile plays sound.
    int32_t soundQuality = 4;
    int32_t audioBufferSize = 0;  // bytes; 0 takes the audio output's default
    std::string romPath;          // the image last chosen in the file dialog
};
extern Ssetup setup;

// The ranges the configuration dialog offers for the numbers of `setup`. A
// value read from the profile outside its range (flags outside 0 and 1) is
// replaced by its default, with a log line; a default is always taken.
constexpr int32_t kSoundQualityHighest = 7;  // 0 (no sound output) to 7
constexpr int32_t kAudioBufferLowest = 512;  // bytes
constexpr int32_t kAudioBufferHighest = 32768;
constexpr int32_t kSkipHighest = 10;  // both skip counts: 0 to 10

// The profile file, in the current directory.
constexpr const char* kProfileName = "QUORIX.INI";
// Reads the profile into `setup` and the control keys; keys that are missing
// keep their values, a value of the wrong size is logged and ignored, and a
// value out of its range is logged and replaced by its default.
void LoadSetupFromINI();
// Writes `setup` and the control keys. A profile that exists but cannot be
// read is not written over. A failure is one line in the log (on standard
// error when the log cannot take it); the settings hold for the run.
void SaveSetupToINI();

// One control function: the key that triggers it (only its low 8 bits are
// compared with key events), its name, and its joypad bits (0 for the six
// special functions).
struct SControl {
    uint32_t key;
    const char* name;
    uint32_t mask;
};
constexpr int kControlCount = 30;
// The 30 control functions, ended by an all-zero entry.
extern SControl controls[kControlCount + 1];
// The entries before the zero entry, counted by start-up.
extern int num_keys;
// Indexes of the special functions in `controls`.
enum : int {
    CONTROL_POWER_OFF = 24,
    CONTROL_PAUSE = 25,
    CONTROL_SAVE_STATE = 26,
    CONTROL_LOAD_STATE = 27,
    CONTROL_FULL_SCREEN = 28,
    CONTROL_CLIPBOARD = 29,
};
// Puts the built-in keys back (tests; the table starts with them).
void ResetControlKeys();

// The joypad words (joypad 1 and 2) and the pointer state, written by
// ProcessEvent on the client's threads and read by the console's port calls.
extern std::atomic<uint32_t> pads[2];
extern std::atomic<int16_t> mouseX, mouseY;
extern std::atomic<uint32_t> mouseButtons;

// The client's event handler.
void ProcessEvent(InputEventType type, int16_t value1, int16_t value2);

// Sample rates by sound rate index (index 0 opens no output).
extern const uint32_t Rates[8];

// The text after the last "/" or backslash, whichever comes last (the
// system's own basename is another function, hence the namespace).
namespace os2 {
const char* basename(const char* path);
}
// The start-up allocation failure: the message, then the stop of the game.
void OutOfMemory();

// DIRECTORY, "/" and NAME. A result longer than the system's path limit is
// refused: the log gets a line and the result is empty.
std::string JoinPath(const std::string& directory, const std::string& name);

// Menu-state messages the host posts to the client window.
enum : uint32_t {
    WM_EMULATION_STOPPED = qplat::kUiUserMessage + 50,
    WM_EMULATION_STARTED = qplat::kUiUserMessage + 51,
};

// The host's window callbacks (run on the client's window thread): the extra
// window procedure, which defers to the system's default, the initialiser
// and the menu commands.
qplat::MsgResult AdditionalWindowProc(qplat::Window window, uint32_t message, qplat::MsgParam p1, qplat::MsgParam p2);
void PM_Window_Initializer();
void PM_Menu_Action(uint32_t command);

// Saving and restoring the machine state: Snapshot and QrxLoadSnapshot of the
// console (snapshot.h), called from the save and load keys.
