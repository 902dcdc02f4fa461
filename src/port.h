// The one seam between the console and its host.
//
// The console calls its host only through the port functions declared here:
// messages, file names and directories, saved-state streams, the sound device,
// the start and end of a displayed frame, the palette, the frame pacing and
// the state of the joypads, the mouse and the Super Scope, plus the host's
// command-line hook and usage lines. Exactly one host per program defines them
// (src/os2/ for the front end, tools/qrx-run/ for the headless tool); the
// console never includes a host or platform header. All of them are called on
// the emulation thread unless a comment says otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <zlib.h>

// Message types passed to QrxMessage. The host writes every message alike;
// the type and number tell tests and logs where a message came from.
enum : int {
    QRX_MSG_TRACE = 0,    // traces, unknown registers, start-up failures
    QRX_MSG_WARNING = 2,  // a saved state belongs to another image
    QRX_MSG_INFO = 3,     // loader reports and usage lines
    QRX_MSG_ERROR = 4,    // bad cheat codes, bad saved states, bad option values
};

// Message numbers passed to QrxMessage.
enum : int {
    QRX_MSGNO_NO_MEMORY = 0,       // type 0: memory allocation failure
    QRX_MSGNO_ROM_INFO = 0,        // type 3: cartridge information line
    QRX_MSGNO_HEADERS = 1,         // type 3: copier headers found
    QRX_MSGNO_ROM_LIED = 2,        // type 3: ROM lied about its type
    QRX_MSGNO_INTERLEAVED = 3,     // type 3: interleaved image being converted
    QRX_MSGNO_USAGE = 6,           // type 3: usage text lines
    QRX_MSGNO_GAME_GENIE = 7,      // type 4: bad Game Genie code (and cheat list lines)
    QRX_MSGNO_ACTION_REPLAY = 8,   // type 4: bad Pro Action Replay code
    QRX_MSGNO_GOLD_FINGER = 9,     // type 4: bad Gold Finger code
    QRX_MSGNO_DMA_TRACE = 11,      // type 0: DMA trace, unknown DMA mode
    QRX_MSGNO_HDMA_TRACE = 12,     // type 0: H-DMA trace
    QRX_MSGNO_WRONG_FORMAT = 13,   // type 4: not a saved state
    QRX_MSGNO_WRONG_VERSION = 14,  // type 4: saved state of another version
    QRX_MSGNO_UNKNOWN_REG = 17,    // type 0: unknown picture or CPU register
    QRX_MSGNO_DSP1_TRACE = 18,     // type 0: DSP-1 port trace
    QRX_MSGNO_WRONG_ROM = 19,      // type 2: saved state names another image
    QRX_MSGNO_HEADER_HINT = 20,    // type 3: header hint of the loader
    QRX_MSGNO_BAD_OPTION = 21,     // type 4: an option value out of range or no number
    QRX_MSGNO_FILE = 22,           // type 4: a file could not be opened or written
};

// The core's one message sink; the host writes the text as one line.
void QrxMessage(int type, int number, const char* text);

// Frame presentation. QrxInitUpdate is called when a drawn frame begins
// (false refuses the frame); QrxDeinitUpdate hands the finished picture of
// width x height pixels (16-bit or 8-bit) to the host.
bool QrxInitUpdate();
bool QrxDeinitUpdate(int32_t width, int32_t height, bool sixteenBit);
// Called at the end of a frame in 8-bit output when the colours changed.
void QrxSetPalette();

// Called by the main loop at the end of each frame (unless frame advance is
// on): paces the emulation and decides whether the next frame is drawn.
void QrxSyncSpeed();
// Called at every line end while lockstep sound is on.
void QrxGenerateSound();

// Controller input. Joypad words: B $8000, Y $4000, Select $2000, Start $1000,
// Up $800, Down $400, Left $200, Right $100, A $80, X $40, top-left $20,
// top-right $10, and bit 31 set for a connected pad; 0 for pads 2-4.
uint32_t QrxReadJoypad(int32_t pad);
// True for mouse 0 after storing its position and button mask (bits 0 and 1);
// false for any other mouse, storing nothing.
bool QrxReadMousePosition(int32_t mouse, int32_t& x, int32_t& y, uint32_t& buttons);
bool QrxReadSuperScopePosition(int32_t& x, int32_t& y, uint32_t& buttons);

// Sound output: opens the device for the rate index (0-7), stereo flag and
// buffer size; on success stores the buffer size in use in
// Settings.AudioBufferBytes and returns true.
bool QrxOpenSoundDevice(int32_t rateIndex, bool stereo, int32_t bufferBytes);

// File names. QrxGetFilename gives the saved-state directory, a separator,
// the base name of the loaded image without its extension, and the given
// extension (with its dot).
std::string QrxGetFilename(const char* extension);
std::string QrxGetSnapshotDirectory();
std::string QrxGetROMDirectory();
// The text after the last "/", else after the last backslash, else the whole
// path; the result points into the argument.
const char* QrxBasename(const char* path);

// Saved-state streams: opens a gzip stream for reading or writing (a bare
// name is placed in the saved-state directory, a name without an extension
// gets ".qrx"); false and a null stream when it cannot be opened. A stream
// for writing goes to a temporary file that the close renames over the named
// one only when every write and the close succeeded; the close returns false
// when anything failed, and the old file is then kept.
bool QrxOpenSnapshotFile(const char* fileName, bool readOnly, gzFile* file);
bool QrxCloseSnapshotFile(gzFile file);

// Saves the battery RAM to its file (called when the autosave delay runs out).
void QrxAutoSaveSRAM();

// The orderly stop of a running game (saves battery RAM, stops sound).
void QrxExit();

// The host's command-line hook: called for an option the core does not know,
// with the index of that option; may advance the index past its own value.
// Calls QrxUsage for an option it does not know either.
void QrxParseArg(char** argv, int& index, int argc);
// Prints the host's option lines; called from inside the usage text.
void QrxExtraUsage();

// The fewest command-line arguments the host needs.
int QrxMinCommandLineArgs();
// Display and input mode switches of the debugger; nothing in a windowed host.
void QrxGraphicsMode();
void QrxTextMode();
void QrxInitInputDevices();
