// The front end's settings and profile, its control keys and input events,
// its command-line options, its window callbacks, and the port functions the
// console calls (see frontend.h and port.h).
#include "frontend.h"
#include "fullscreen.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "dart.h"
#include "gfx.h"
#include "memmap.h"
#include "os2.h"
#include "platform/profile.h"
#include "port.h"
#include "quorix.h"
#include "snapshot.h"
#include "soundux.h"

Ssetup setup;

std::atomic<uint32_t> pads[2] = {0, 0};
std::atomic<int16_t> mouseX{0}, mouseY{0};
std::atomic<uint32_t> mouseButtons{0};

const uint32_t Rates[8] = {22050, 8000, 11025, 16000, 22050, 32000, 37800, 44100};

namespace {

constexpr SControl kBuiltInControls[kControlCount + 1] = {
    {0x48, "Pad 1 Up", 0x0800},
    {0x50, "Pad 1 Down", 0x0400},
    {0x4B, "Pad 1 Left", 0x0200},
    {0x4D, "Pad 1 Right", 0x0100},
    {0x10, "Pad 1 Top-left button", 0x0020},
    {0x11, "Pad 1 Top-right button", 0x0010},
    {0x1F, "Pad 1 X button", 0x0040},
    {0x1E, "Pad 1 Y button", 0x4000},
    {0x2D, "Pad 1 A button", 0x0080},
    {0x2C, "Pad 1 B button", 0x8000},
    {0x0F, "Pad 1 Select button", 0x2000},
    {0x1C, "Pad 1 Start button", 0x1000},
    {0x64, "Pad 2 Up", 0x0800},
    {0x65, "Pad 2 Down", 0x0400},
    {0x62, "Pad 2 Left", 0x0200},
    {0x63, "Pad 2 Right", 0x0100},
    {0x61, "Pad 2 Top-left button", 0x0020},
    {0x37, "Pad 2 Top-right button", 0x0010},
    {0x49, "Pad 2 X button", 0x0040},
    {0x47, "Pad 2 Y button", 0x4000},
    {0x51, "Pad 2 A button", 0x0080},
    {0x4F, "Pad 2 B button", 0x8000},
    {0x4E, "Pad 2 Select button", 0x2000},
    {0x60, "Pad 2 Start button", 0x1000},
    {0x01, "SNES Power off (exit)", 0},
    {0x58, "SNES halt (pause/resume)", 0},
    {0x3B, "Save snapshot", 0},
    {0x3C, "Load snapshot", 0},
    {0x57, "Toggle Full Screen and PM", 0},
    {0x3D, "Save a bitmap to the clipboard", 0},
    {0, nullptr, 0},
};

// ---- the profile -------------------------------------------------------------------------

constexpr const char* kKeyboardApplication = "Keyboard options";

// One value of the profile other than the path and the keys: its place, its
// exact size and the range the configuration dialog offers for it.
struct ProfileValue {
    const char* application;
    const char* key;
    void* field;
    uint32_t size;
    int32_t lowest;
    int32_t highest;
};

// The values of `record`, in the profile's order.
std::vector<ProfileValue> ProfileValues(Ssetup& record) {
    return {
        {"Sound options", "Sound Quality", &record.soundQuality, 4, 0, kSoundQualityHighest},
        {"Sound options", "Stereo enabled", &record.stereo, 1, 0, 1},
        {"Sound options", "Share audio", &record.shareAudio, 1, 0, 1},
        {"Sound options", "Interpolate", &record.interpolate, 1, 0, 1},
        {"Sound options", "Audio buffer size", &record.audioBufferSize, 4, kAudioBufferLowest, kAudioBufferHighest},
        {"Video options", "16 bit color", &record.sixteenBit, 1, 0, 1},
        {"Video options", "Enable transparency effects", &record.transparency, 1, 0, 1},
        {"Video options", "Automatic frameskip regulation", &record.autoFrameSkip, 1, 0, 1},
        {"Video options", "Enable stretch-blitting when needed", &record.stretchBlit, 1, 0, 1},
        {"Video options", "Maximum frameskip for auto regulation", &record.maxSkip, 4, 0, kSkipHighest},
        {"Video options", "Force frame skip value", &record.forcedSkip, 4, 0, kSkipHighest},
        {"Video options", "No custom video modes", &record.noCustomModes, 1, 0, 1},
        {"Joystick options", "Enable", &record.joystick, 1, 0, 1},
        {"Mouse options", "PM mouse grab", &record.grabMouse, 1, 0, 1},
    };
}

constexpr const char* kPathApplication = "General options";
constexpr const char* kPathKey = "Path to SNES ROMs";

void StoreLe(void* field, const std::vector<uint8_t>& bytes) {
    // Numbers are little-endian 32-bit; flags one byte.
    if (bytes.size() == 4) {
        const uint32_t value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
        std::memcpy(field, &value, 4);
    } else {
        std::memcpy(field, bytes.data(), bytes.size());
    }
}

std::vector<uint8_t> LoadLe(const void* field, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    if (size == 4) {
        uint32_t value;
        std::memcpy(&value, field, 4);
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    } else {
        std::memcpy(bytes.data(), field, size);
    }
    return bytes;
}

// Reads one value of exactly `size` bytes; a value of another size is logged and left out.
bool QueryExact(const QplatProfile& profile, const char* application, const char* key, uint32_t size,
                std::vector<uint8_t>& value) {
    if (!profile.Query(application, key, value)) return false;
    if (value.size() == size) return true;
    DebugPrintf(true, "%s: \"%s\" / \"%s\" holds %zu bytes instead of %u; ignored.\n", kProfileName, application, key,
                value.size(), size);
    return false;
}

// A field's value: a signed 32-bit number, or a flag byte.
int32_t FieldValue(const ProfileValue& entry) {
    if (entry.size == 4) {
        int32_t value;
        std::memcpy(&value, entry.field, 4);
        return value;
    }
    return *static_cast<const uint8_t*>(entry.field);
}

// Reads one value into its field. A value out of its range that is not the
// default either is replaced by the default: a damaged profile must not,
// say, skip frames without end.
void LoadValue(const QplatProfile& profile, const ProfileValue& entry, const ProfileValue& initial) {
    std::vector<uint8_t> bytes;
    if (!QueryExact(profile, entry.application, entry.key, entry.size, bytes)) return;
    StoreLe(entry.field, bytes);
    const int32_t value = FieldValue(entry);
    if ((value >= entry.lowest && value <= entry.highest) || value == FieldValue(initial)) return;
    std::memcpy(entry.field, initial.field, entry.size);
    DebugPrintf(true, "%s: \"%s\" / \"%s\" holds %ld, outside %ld to %ld; the default %ld is used.\n", kProfileName,
                entry.application, entry.key, static_cast<long>(value), static_cast<long>(entry.lowest),
                static_cast<long>(entry.highest), static_cast<long>(FieldValue(initial)));
}

void LoadRomPath(const QplatProfile& profile) {
    std::vector<uint8_t> value;
    if (!profile.Query(kPathApplication, kPathKey, value)) return;
    // The path ends at its first zero byte, if it holds one.
    const auto end = std::find(value.begin(), value.end(), 0);
    const std::string path(value.begin(), end);
    if (path.size() >= PATH_MAX) {
        DebugPrintf(true, "%s: the ROM path holds %zu bytes, more than a path may; ignored.\n", kProfileName,
                    path.size());
        return;
    }
    setup.romPath = path;
}

// ---- names -------------------------------------------------------------------------------

// The file-name part of the loaded image's path without its extension.
std::string ImageStem() {
    std::string base = QrxBasename(Memory.ImagePath.c_str());
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot != 0) base.erase(dot);
    return base;
}

Smglclient* Client() { return TSRKC_clientState(); }

void PostToClient(uint32_t message) {
    if (Smglclient* client = Client()) qplat::UiPost(client->clientWindow.load(), message, 0, 0);
}

// Signed decimal: leading blanks skipped, digits up to the first other
// character, no number gives 0; kept within 32 bits.
int32_t ReadOptionNumber(const char* text) {
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

bool SameLetters(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

bool OptionIs(const char* option, const char* longName, const char* shortName) {
    return SameLetters(option, longName) || SameLetters(option, shortName);
}

// The first of controls[first..last] whose key is the event's key, or -1.
int FindControl(int first, int last, int16_t code) {
    for (int i = first; i <= last; ++i)
        if ((controls[i].key & 0xFF) == static_cast<uint16_t>(code)) return i;
    return -1;
}

// Pad entries 0-11 drive joypad 1, 12-23 joypad 2.
bool ApplyPadKey(int16_t code, bool down) {
    for (int pad = 0; pad < 2; ++pad) {
        const int entry = FindControl(12 * pad, 12 * pad + 11, code);
        if (entry < 0) continue;
        if (down)
            pads[pad].fetch_or(controls[entry].mask);
        else
            pads[pad].fetch_and(~controls[entry].mask);
        return true;
    }
    return false;
}

// ---- the save and load keys -----------------------------------------------------------------

// While a save or load key runs (on its thread, inside the emulation-loop
// mutex), what it learns of a failure: the state file the host's opener
// named, the reason the opener or closer met, and the console's error
// messages, held back so that a failure makes one line. The console's
// message, being the more telling, is the reason when there is one.
struct StateKeyReport {
    bool active = false;
    std::thread::id thread;
    std::string file;
    std::string hostReason;
    std::vector<std::string> consoleErrors;
};
std::mutex stateKeyLock;
StateKeyReport stateKey;

// The caller holds stateKeyLock.
bool OnStateKeyThread() { return stateKey.active && stateKey.thread == std::this_thread::get_id(); }

void BeginStateKey() {
    std::lock_guard<std::mutex> guard(stateKeyLock);
    stateKey = StateKeyReport{};
    stateKey.active = true;
    stateKey.thread = std::this_thread::get_id();
}

StateKeyReport EndStateKey() {
    std::lock_guard<std::mutex> guard(stateKeyLock);
    StateKeyReport report = std::move(stateKey);
    stateKey = StateKeyReport{};
    return report;
}

// True when a key on this thread keeps the console's error message.
bool HeldForStateKey(const std::string& text) {
    std::lock_guard<std::mutex> guard(stateKeyLock);
    if (!OnStateKeyThread()) return false;
    stateKey.consoleErrors.push_back(text);
    return true;
}

// The state file the host's opener is at, for a key on this thread.
void NoteStateFile(const std::string& file) {
    std::lock_guard<std::mutex> guard(stateKeyLock);
    if (OnStateKeyThread()) stateKey.file = file;
}

// True when a key on this thread keeps the reason (it then makes the one
// line); otherwise the caller logs it.
bool HeldStateFileFailure(const std::string& reason) {
    std::lock_guard<std::mutex> guard(stateKeyLock);
    if (!OnStateKeyThread()) return false;
    stateKey.hostReason = reason;
    return true;
}

// The line the picture shows (the renderer's overlay points into it). It is
// changed only inside the emulation-loop mutex, so never while a frame end
// draws it.
std::string pictureLine;

void ShowOnPicture(const std::string& text) {
    pictureLine = text;
    QrxSetInfoString(pictureLine.c_str());
}

// The key's outcome: the console's messages as lines when it succeeded; one
// line naming the file and the reason, and a short line on the picture, when
// it failed. Runs inside the emulation-loop mutex.
void ReportStateKey(bool save, bool ok, const std::string& name, const StateKeyReport& report) {
    const std::vector<std::string>& errors = report.consoleErrors;
    const size_t logged = ok || errors.empty() ? errors.size() : errors.size() - 1;
    for (size_t i = 0; i < logged; ++i) DebugLine(errors[i]);
    if (ok) return;
    std::string reason = errors.empty() ? report.hostReason : errors.back();
    if (reason.empty()) reason = "reason unknown";
    const char* verb = save ? "save" : "load";
    const std::string& file = report.file.empty() ? name : report.file;
    DebugPrintf(true, "Cannot %s the state %s: %s\n", verb, file.c_str(), reason.c_str());
    ShowOnPicture(std::string("Cannot ") + verb + " the state: " + reason);
}

void SaveOrLoadState(bool save) {
    const std::string name = ImageStem() + ".qrx";
    DebugPrintf(false, save ? "Saving snapshot %s.\n" : "Loading snapshot %s.\n", name.c_str());
    qplat::MutexRequest(mainLoopMutex, qplat::kWaitForever);
    BeginStateKey();
    const bool ok = save ? Snapshot(name.c_str()) != 0 : QrxLoadSnapshot(name.c_str());
    ReportStateKey(save, ok, name, EndStateKey());
    qplat::MutexRelease(mainLoopMutex);
    ForgetLostTime();
}

// Why the host's opener could not open FULL, from the errno it left.
std::string OpenFailureReason(const std::string& full, int error) {
    if (error != 0) return std::strerror(error);
    std::error_code ec;
    if (std::filesystem::exists(full, ec) && !std::filesystem::is_regular_file(full, ec)) return "not a regular file";
    return "cannot be opened";
}

// The reason in a zlib stream's error text ("name: reason"), after its last
// ": ", since a system reason holds none.
std::string ZlibReason(const char* text) {
    if (text == nullptr || *text == '\0') return std::string();
    const char* last = nullptr;
    for (const char* at = std::strstr(text, ": "); at != nullptr; at = std::strstr(at + 2, ": ")) last = at;
    return last != nullptr ? last + 2 : text;
}

void ApplySpecialKey(int16_t code) {
    static constexpr int kOrder[] = {CONTROL_POWER_OFF,  CONTROL_PAUSE,     CONTROL_SAVE_STATE,
                                     CONTROL_LOAD_STATE, CONTROL_CLIPBOARD, CONTROL_FULL_SCREEN};
    for (int entry : kOrder) {
        if (FindControl(entry, entry, code) < 0) continue;
        switch (entry) {
        case CONTROL_POWER_OFF:
            exitemu = 1;
            haltflag = 0;
            qplat::EventPost(haltSem);
            break;
        case CONTROL_PAUSE:
            if (haltflag.fetch_xor(1) == 1)
                qplat::EventPost(haltSem);
            else
                qplat::EventReset(haltSem, nullptr);
            break;
        case CONTROL_SAVE_STATE: SaveOrLoadState(true); break;
        case CONTROL_LOAD_STATE: SaveOrLoadState(false); break;
        case CONTROL_CLIPBOARD:
            PostToClient(WM_CAPTURE_CLIPBOARD);
            ForgetLostTime();
            break;
        case CONTROL_FULL_SCREEN:
            if (FirstSwitchWanted())
                FirstSwitchToFullScreen();
            else
                PostToClient(WM_TOGGLE_FULLSCREEN);
            break;
        }
        return;
    }
}

}  // namespace

SControl controls[kControlCount + 1];
int num_keys = kControlCount;

void ResetControlKeys() { std::copy(std::begin(kBuiltInControls), std::end(kBuiltInControls), controls); }

namespace {
// The table starts with the built-in keys.
const bool kControlsReady = (ResetControlKeys(), true);
}  // namespace

void LoadSetupFromINI() {
    QplatProfile profile(kProfileName);
    if (!profile.Error().empty()) DebugPrintf(true, "%s\n", profile.Error().c_str());
    LoadRomPath(profile);
    Ssetup defaults;
    const std::vector<ProfileValue> entries = ProfileValues(setup);
    const std::vector<ProfileValue> initial = ProfileValues(defaults);
    for (size_t i = 0; i < entries.size(); ++i) LoadValue(profile, entries[i], initial[i]);
    std::vector<uint8_t> value;
    for (SControl* control = controls; control->name != nullptr; ++control)
        if (QueryExact(profile, kKeyboardApplication, control->name, 1, value))
            control->key = (control->key & ~0xFFu) | value[0];
}

void SaveSetupToINI() {
    QplatProfile profile(kProfileName);
    bool ok = profile.Write(kPathApplication, kPathKey, setup.romPath.data(), setup.romPath.size());
    for (const ProfileValue& entry : ProfileValues(setup)) {
        const std::vector<uint8_t> bytes = LoadLe(entry.field, entry.size);
        ok = profile.Write(entry.application, entry.key, bytes.data(), bytes.size()) && ok;
    }
    for (const SControl* control = controls; control->name != nullptr; ++control) {
        const uint8_t key = static_cast<uint8_t>(control->key);
        ok = profile.Write(kKeyboardApplication, control->name, &key, 1) && ok;
    }
    if (profile.Close() && ok) return;
    const std::string line = std::string("Could not save the settings to ") + kProfileName + ": " +
                             (profile.Error().empty() ? "a value was refused" : profile.Error()) +
                             "; the changes hold for this run.";
    // The player must learn that the settings are not kept, even with the log lost.
    if (!DebugLine(line)) std::fprintf(stderr, "quorix: %s\n", line.c_str());
}

// ---- input events --------------------------------------------------------------------------

void ProcessEvent(InputEventType type, int16_t value1, int16_t value2) {
    if (!gamestarted || type < IE_KEYDOWN || type > IE_BUTTONUP) return;
    switch (type) {
    case IE_KEYDOWN: ApplyPadKey(value1, true); break;
    case IE_KEYUP:
        // A key freed by the window losing the keyboard lets its pad button
        // go, but commands nothing.
        if (!ApplyPadKey(value1, false) && value2 != IE_KEYUP_FOCUS_LOST) ApplySpecialKey(value1);
        break;
    case IE_MOUSEMOVE:
        mouseX = value1;
        mouseY = value2;
        break;
    case IE_BUTTONDOWN: mouseButtons.fetch_or(static_cast<uint32_t>(static_cast<int32_t>(value1))); break;
    case IE_BUTTONUP: mouseButtons.fetch_and(~static_cast<uint32_t>(static_cast<int32_t>(value1))); break;
    default: break;
    }
}

// The window callbacks are in menus.cpp.

// ---- command-line options ---------------------------------------------------------------------

void QrxParseArg(char** argv, int& index, int argc) {
    const char* option = argv[index];
    const bool hasValue = index + 1 < argc && argv[index + 1] != nullptr;
    if (OptionIs(option, "-maxskip", "-ms") && hasValue) {
        setup.maxSkip = ReadOptionNumber(argv[++index]);
    } else if (OptionIs(option, "-soundbuffer", "-sbuf") && hasValue) {
        Settings.AudioBufferBytes = ReadOptionNumber(argv[++index]);
    } else if (OptionIs(option, "-stretchblit", "-stb")) {
        stretchblit = 1;
    } else if (OptionIs(option, "-share", "-sh")) {
        setup.shareAudio = 1;
    } else if (OptionIs(option, "-nocustommodes", "-ncm")) {
        setup.noCustomModes = 1;
    } else {
        QrxUsage();
    }
}

void QrxExtraUsage() {
    static const char* const kLines[] = {
        "-maxskip or -ms     Set maximum frames to skip in a row\n        (auto frame rate only, default = 3)\n",
        "-transparency or -tr      Allow transparency effects (forces 16 bit color video)\n",
        "-soundbuffer or -sbuf     Set the audio buffer size (default is 2048)\n",
        ("-stretchblit or -stb      Stretch the image to occupy the full screen\n        (only needed if 256x239 is "
         "not available)\n"),
        "-share or -sh             Share audio device with the rest of the system.\n",
        "-nocustommodes or -ncm    Disallow MGL to create and use custom video modes.\n",
    };
    for (const char* line : kLines) DebugLine(line);
}

// ---- port functions ----------------------------------------------------------------------------

void QrxMessage(int type, int /*number*/, const char* text) {
    const std::string line = text != nullptr ? text : "";
    if (type == QRX_MSG_ERROR && HeldForStateKey(line)) return;
    DebugLine(line);
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    std::string joined = directory;
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += name;
    if (joined.size() >= PATH_MAX) {
        DebugPrintf(true, "A file name of %zu characters is longer than the system allows; refused.\n", joined.size());
        return "";
    }
    return joined;
}

std::string QrxGetSnapshotDirectory() {
    for (const char* name : {"QUORIX_SNAPSHOT_DIR", "HOLLIX_SNAPSHOT_DIR"})
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
    const std::string directory = "./Snapshots";
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error)) std::filesystem::create_directory(directory, error);
    return directory;
}

std::string QrxGetROMDirectory() {
    for (const char* name : {"QUORIX_ROM_DIR", "HOLLIX_ROM_DIR"})
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
    return ".";
}

std::string QrxGetFilename(const char* extension) {
    return JoinPath(QrxGetSnapshotDirectory(), ImageStem() + (extension != nullptr ? extension : ""));
}

void QrxAutoSaveSRAM() {
    const std::string name = QrxGetFilename(".srm");
    if (!name.empty()) Memory.SaveSRAM(name.c_str());
}

const char* QrxBasename(const char* path) {
    if (path == nullptr) return "";
    if (const char* slash = std::strrchr(path, '/')) return slash + 1;
    if (const char* backslash = std::strrchr(path, '\\')) return backslash + 1;
    return path;
}

const char* os2::basename(const char* path) {
    if (path == nullptr) return "";
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    const char* last = slash > backslash ? slash : backslash;
    return last != nullptr ? last + 1 : path;
}

bool QrxOpenSnapshotFile(const char* fileName, bool readOnly, gzFile* file) {
    if (file == nullptr) return false;
    *file = nullptr;
    if (fileName == nullptr || *fileName == '\0') return false;
    const std::string name = fileName;
    const bool hasDrive = name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
    const bool fromHere = name.front() == '/' || name.rfind("./", 0) == 0;
    std::string full = hasDrive || fromHere ? name : JoinPath(QrxGetSnapshotDirectory(), name);
    if (full.empty()) return false;
    if (std::strchr(os2::basename(fileName), '.') == nullptr) full += ".qrx";
    NoteStateFile(full);
    // A state is written beside the real name and renamed over it once
    // complete, so a failed save leaves the last state whole.
    errno = 0;
    *file = QrxOpenStateFile(full, readOnly);
    if (*file != nullptr) return true;
    const std::string reason = OpenFailureReason(full, errno);
    if (!HeldStateFileFailure(reason))
        DebugPrintf(true, "Cannot open the saved state %s: %s\n", full.c_str(), reason.c_str());
    return false;
}

bool QrxCloseSnapshotFile(gzFile file) {
    if (file == nullptr) return false;
    int code = Z_OK;
    std::string reason = ZlibReason(gzerror(file, &code));
    if (code == Z_OK) reason.clear();
    errno = 0;
    if (QrxFinishStateFile(file)) return true;
    if (reason.empty()) reason = errno != 0 ? std::strerror(errno) : "the file could not be completed";
    if (!HeldStateFileFailure(reason))
        DebugPrintf(true, "Could not write or close a saved state (%s); the previous one is kept.\n", reason.c_str());
    return false;
}

namespace {

// The sound library's own lines belong in the log, not on the user's terminal.
void SoundLibraryLine(const char* line) { DebugLine(line); }

// The user hears of a game without sound once a run, on standard error;
// the log has every failed opening.
std::atomic<bool> silenceTold{false};

void TellSilence(int result) {
    std::string why = QplatAudioFailure();
    if (why.empty()) why = "the sound output failed at step " + std::to_string(result);
    DebugPrintf(true, "The game runs without sound: %s.\n", why.c_str());
    if (!silenceTold.exchange(true)) std::fprintf(stderr, "quorix: the game runs without sound: %s\n", why.c_str());
}

}  // namespace

bool QrxOpenSoundDevice(int32_t rateIndex, bool stereo, int32_t bufferBytes) {
    const uint32_t rate = Rates[rateIndex & 7];
    uint32_t size = static_cast<uint32_t>(bufferBytes);
    QplatAudioSetLibraryLog(SoundLibraryLine);
    const int result = DART_init(rate, &size, 16, stereo ? 1 : 0, setup.shareAudio);
    if (result != 0) {
        DebugPrintf(false, "DART initialization failed.  Reason code #%d.\n", result);
        TellSilence(result);
        Settings.AudioBufferBytes = 0;
        QrxSetSoundMute(true);
        return false;
    }
    Settings.AudioBufferBytes = static_cast<int32_t>(size);
    QrxSetPlaybackRate(rate);
    QrxSetSoundMute(false);
    return true;
}

bool QrxInitUpdate() { return true; }

// QrxDeinitUpdate and QrxSetPalette are in present.cpp.

uint32_t QrxReadJoypad(int32_t pad) {
    if (pad < 0 || pad > 1) return 0;
    return pads[pad].load() | 0x80000000u;
}

bool QrxReadMousePosition(int32_t mouse, int32_t& x, int32_t& y, uint32_t& buttons) {
    if (mouse != 0) return false;
    x = mouseX.load();
    y = mouseY.load();
    buttons = mouseButtons.load();
    return true;
}

bool QrxReadSuperScopePosition(int32_t& x, int32_t& y, uint32_t& buttons) {
    return QrxReadMousePosition(0, x, y, buttons);
}

int QrxMinCommandLineArgs() { return 1; }

void OutOfMemory() {
    QrxMessage(QRX_MSG_TRACE, QRX_MSGNO_NO_MEMORY,
               "Memory allocation failure - not enough RAM/virtual memory available.\n");
    QrxExit();
}

void QrxGenerateSound() {}
void QrxGraphicsMode() {}
void QrxTextMode() {}
void QrxInitInputDevices() {}
