// The headless host of qrx-run: every port function the console calls, the
// start-up of the settings and of the picture buffers, the tool's options
// (taken through the console's own command-line hook), the joypad scripts,
// the message capture, and the PNG and WAV writers.
//
// Nothing here waits for real time: frames run as fast as the console runs
// them, and the sound is mixed synchronously after each frame.
#include "host.h"

#include <png.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <strings.h>

#include "gfx.h"
#include "memmap.h"
#include "port.h"
#include "ppu.h"
#include "quorix.h"
#include "snapshot.h"
#include "soundux.h"
#include "srtc.h"

// The console calls these functions for options, input, pictures, sound and files, and the run
// tool steers them through RunOptions, Settings, GFX and the variables below.
// QrxHostDefaultSettings has to come before QrxParseArg, because it resets RunOptions and would
// wipe parsed options. In each frame the joypads answer for the number given to QrxHostSetFrame,
// QrxDeinitUpdate notes or copies the finished picture, and QrxHostMixFrame produces the matching
// stretch of sound. QrxHostInitDisplay must have run before a picture can be copied, and
// QrxOpenSoundDevice before sound is mixed. File writers share PendingOutput, so a regular target
// is replaced only by a complete file.
QrxRunOptions RunOptions;

namespace {

// Once this many are held, later messages are still echoed but no longer collected, until
// QrxHostTakeMessages or QrxHostClearMessages empties the list.
constexpr size_t kMessageCapacity = 100000;
std::vector<QrxHostMessage> CollectedMessages;
bool EchoMessages = true;
// Read by QrxReadJoypad and changed only by QrxHostSetFrame. The caller has to set it for each
// frame, or the pads keep answering for an old one.
uint32_t CurrentFrame = 0;

// While this is off, QrxDeinitUpdate only notes the picture's size and skips the per-pixel
// conversion. QrxHostKeepPictureBuffer can still convert the last picture afterwards.
bool KeepFrames = false;
QrxHostFrame LastFrame;
uint32_t FramesPresented = 0;
// The size and pixel form of the last presented frame.
struct PresentedSize {
    // A width of 0 means that no frame of a usable size has been presented yet, which is what
    // QrxHostKeepPictureBuffer tests.
    int32_t width = 0, height = 0;
    bool sixteenBit = false;
} Presented;

// Picture buffers of the renderer: the widest line in 16-bit pixels, the
// tallest (interlaced) frame.
constexpr uint32_t kPitchBytes = QRX_GFX_MAX_WIDTH * 2;
// GFX holds raw pointers into these vectors, so they must not be resized between
// QrxHostInitDisplay and QrxHostDeinitDisplay.
std::vector<uint8_t> MainPixels, SubPixels, MainDepthBytes, SubDepthBytes;

// Output rates by sound rate index; index 0 starts no output in the sound unit.
constexpr uint32_t kRates[8] = {22050, 8000, 11025, 16000, 22050, 32000, 37800, 44100};
// Buffer size the audio output takes when the settings leave it at 0.
constexpr int32_t kDefaultAudioBufferBytes = 2048;
// Stays 0 until QrxOpenSoundDevice runs, and QrxHostMixFrame does nothing while it is 0.
uint32_t OutputRate = 0;
bool OutputStereo = false;
// Video frames mixed since the sound output was opened.
uint64_t FramesMixed = 0;

std::string SnapshotDirectory() {
    // The first variable that is set and not empty wins. An empty one counts as unset, so the
    // search goes on to the next name and then to the current directory.
    for (const char* name : {"QUORIX_SNAPSHOT_DIR", "HOLLIX_SNAPSHOT_DIR"})
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
    return ".";
}

// The base name of a path without its extension.
std::string StemOf(const std::string& path) {
    std::string base = QrxBasename(path.c_str());
    const size_t dot = base.rfind('.');
    // Only the last extension goes, so "a.b.sfc" gives "a.b". A dot in first place is kept, as
    // ".sfc" would otherwise leave an empty name.
    if (dot != std::string::npos && dot != 0) base.erase(dot);
    return base;
}

// Reads one option's number; a missing or malformed number shows the usage.
int32_t NumberArgument(char** argv, int& index, int argc, int32_t low, int32_t high) {
    // The lines below rely on QrxUsage not coming back, since they read the argument that was just
    // found absent.
    if (index + 1 >= argc || argv[index + 1] == nullptr) QrxUsage();
    const char* option = argv[index];
    // Leaves index on the value itself, so a caller that steps on by one reaches the next option.
    const char* text = argv[++index];
    int32_t value = 0;
    if (!QrxReadOptionInt(text, value) || value < low || value > high) {
        char message[256];
        // The precision bounds the quoted text, so that a very long argument cannot push the
        // expected range out of the buffer.
        std::snprintf(message, sizeof message, "Bad value for %s: %.64s (expected %d to %d).", option, text, low, high);
        QrxMessage(QRX_MSG_ERROR, QRX_MSGNO_BAD_OPTION, message);
        QrxUsage();
    }
    return value;
}

// --host-time: the clock chip's host clock stands still at this many seconds since 1970.
int64_t FixedHostTime = 0;
// The clock unit is handed a function, not a number, so the fixed time is kept in a variable that
// this reads at each call.
int64_t FixedHostClock() { return FixedHostTime; }

const char* TextArgument(char** argv, int& index, int argc) {
    if (index + 1 >= argc || argv[index + 1] == nullptr) QrxUsage();
    return argv[++index];
}

void PadArgument(char** argv, int& index, int argc, int pad) {
    // Taken before TextArgument moves index on to the script, because the error text has to name
    // the option.
    const char* option = argv[index];
    const char* script = TextArgument(argv, index, argc);
    std::string error;
    if (!QrxParsePadScript(script, RunOptions.Pads[pad], error)) {
        const std::string message = std::string("Bad button script for ") + option + ": " + error;
        QrxMessage(QRX_MSG_ERROR, QRX_MSGNO_BAD_OPTION, message.c_str());
        QrxUsage();
    }
}

// Each button owns one bit of the joypad word, from 0x8000 down to 0x0010. The low four bits
// belong to no button and stay 0 in a scripted word.
struct ButtonName {
    const char* name;
    uint32_t bit;
};
constexpr ButtonName kButtons[] = {
    {"B", 0x8000},    {"Y", 0x4000},     {"Select", 0x2000}, {"Start", 0x1000}, {"Up", 0x0800}, {"Down", 0x0400},
    {"Left", 0x0200}, {"Right", 0x0100}, {"A", 0x0080},      {"X", 0x0040},     {"L", 0x0020},  {"R", 0x0010},
};

// Turns names joined by plus signs into a joypad word, ignoring case: "Start+Up" gives 0x1000 |
// 0x0800 = 0x1800. A lone "-" means no buttons. Naming a button twice changes nothing, while an
// empty name, as in "" or "A+", is refused as unknown.
bool ParseButtons(const std::string& text, uint32_t& buttons, std::string& error) {
    buttons = 0;
    if (text == "-") return true;
    size_t start = 0;
    while (true) {
        const size_t plus = text.find('+', start);
        const std::string name = text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        bool known = false;
        for (const ButtonName& button : kButtons)
            if (strcasecmp(button.name, name.c_str()) == 0) {
                buttons |= button.bit;
                known = true;
            }
        if (!known) {
            error = "unknown button \"" + name + "\"";
            return false;
        }
        if (plus == std::string::npos) return true;
        start = plus + 1;
    }
}

// Colour components of a presented pixel, as 8-bit values.
uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
// Repeating the top bits at the bottom stretches the value over the full range: 63 gives 252 | 3 =
// 255, where a plain shift would stop at 252 and white would come out grey.
uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }

// Converts the main buffer to one 0xRRGGBB word per pixel in LastFrame. The size is not checked
// here: it must fit the buffers, which QrxDeinitUpdate makes sure of before it stores or passes
// one.
void CopyFrame(int32_t width, int32_t height, bool sixteenBit) {
    LastFrame.Width = width;
    LastFrame.Height = height;
    LastFrame.SixteenBit = sixteenBit;
    // Filled before the buffer is tested, so a copy made without a display gives a black picture
    // of the right size.
    LastFrame.Rgb.assign(static_cast<size_t>(width) * height, 0);
    if (GFX.MainBuffer == nullptr) return;
    for (int32_t y = 0; y < height; ++y) {
        // Buffer rows lie BufferPitch bytes apart whatever the picture's width, while the rows of
        // Rgb follow each other without gaps.
        const uint8_t* row = GFX.MainBuffer + static_cast<size_t>(y) * GFX.BufferPitch;
        uint32_t* out = &LastFrame.Rgb[static_cast<size_t>(y) * width];
        for (int32_t x = 0; x < width; ++x) {
            if (sixteenBit) {
                uint16_t p;
                // The buffer is an array of bytes, so the pixel is copied out instead of being
                // read through a cast pointer, which the aliasing rules do not allow.
                std::memcpy(&p, row + 2 * x, 2);
                // Red sits in the top five bits, green in the middle six and blue in the low five,
                // so 0xF800 becomes 0xFF0000.
                out[x] = (Expand5(p >> 11) << 16) | (Expand6((p >> 5) & 0x3F) << 8) | Expand5(p & 0x1F);
            } else {
                // 8-bit pixels index the console's palette of 15-bit BGR words.
                const uint16_t c = PPU.Palette[row[x]];
                // Here red is in the low five bits, the reverse of the 16-bit pixels above: 0x001F
                // becomes 0xFF0000.
                out[x] = (Expand5(c & 0x1F) << 16) | (Expand5((c >> 5) & 0x1F) << 8) | Expand5((c >> 10) & 0x1F);
            }
        }
    }
}

// An output file being written: a temporary beside the target, renamed over it
// once complete (or the target itself when it is a device or pipe, see
// QrxHostResolveOutput).
struct PendingOutput {
    QrxHostOutputTarget target;
    std::string temporary;
    FILE* file = nullptr;
};

bool OpenOutput(const std::string& requested, PendingOutput& out, std::string& error) {
    out.target = QrxHostResolveOutput(requested);
    // Being in the target's own directory, the temporary is normally on the same file system,
    // which a rename needs.
    out.temporary = out.target.inPlace ? out.target.path : out.target.path + ".tmp";
    out.file = std::fopen(out.temporary.c_str(), "wb");
    if (out.file == nullptr) {
        error = "cannot create " + out.temporary + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Closes the file and, when `ok`, puts it in place; a failed output leaves no
// temporary behind.
bool CloseOutput(PendingOutput& out, bool ok, std::string& error) {
    // A file that was never opened, or is already closed, counts as a failure and nothing on disk
    // is touched.
    if (out.file == nullptr) return false;
    // A write that failed while the file was rewound (a flush) shows only here.
    const bool failedEarlier = std::fflush(out.file) != 0 || std::ferror(out.file) != 0;
    // fclose stands first in the condition so that the file is closed even when `ok` is already
    // false. The test of `ok` at the end keeps an earlier, more exact error text from being
    // replaced.
    if ((std::fclose(out.file) != 0 || failedEarlier) && ok) {
        error = "cannot write " + out.temporary;
        ok = false;
    }
    out.file = nullptr;
    // A device or pipe was written directly, so there is nothing to rename, and removing it would
    // delete the device's own entry.
    if (out.target.inPlace) return ok;
    if (ok && std::rename(out.temporary.c_str(), out.target.path.c_str()) != 0) {
        error = "cannot rename " + out.temporary + " to " + out.target.path + ": " + std::strerror(errno);
        ok = false;
    }
    // Covers a failed body, a failed close and a failed rename alike. An older regular file at the
    // target path is still intact in the first two cases.
    if (!ok) std::remove(out.temporary.c_str());
    return ok;
}

// Runs `body` between opening and closing the output. The body reports failure by returning false
// with `error` set, and must leave the file open, as CloseOutput closes it.
template <typename WriteBody>
bool WriteThroughTemporary(const std::string& requested, std::string& error, WriteBody body) {
    PendingOutput out;
    if (!OpenOutput(requested, out, error)) return false;
    const bool ok = body(out.file, error);
    return CloseOutput(out, ok, error);
}

// Writes the low byte first whatever the byte order of the machine: 0x1234 becomes 34 12.
void PutLe16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}
// Takes exactly four characters, with no terminator or length, so `tag` must have at least four.
void PutTag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

}  // namespace

// ---- messages -------------------------------------------------------------------

void QrxMessage(int type, int number, const char* text) {
    const std::string line = text != nullptr ? text : "";
    // The text is kept as the console passed it; on standard error it ends
    // with a line end (some core texts carry their own, and keep it).
    if (EchoMessages) {
        std::fputs(line.c_str(), stderr);
        if (line.empty() || line.back() != '\n') std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    // A long run with a trace switched on would otherwise collect without end.
    if (CollectedMessages.size() < kMessageCapacity) CollectedMessages.push_back({type, number, line});
}

std::vector<QrxHostMessage> QrxHostTakeMessages() {
    std::vector<QrxHostMessage> taken;
    // The swap hands over the whole list without copying it and leaves the collection empty for
    // the next run.
    taken.swap(CollectedMessages);
    return taken;
}

void QrxHostClearMessages() { CollectedMessages.clear(); }
void QrxHostSetEcho(bool toStandardError) { EchoMessages = toStandardError; }

// ---- pad scripts ----------------------------------------------------------------

bool QrxParsePadScript(const std::string& script, std::vector<QrxPadStep>& steps, std::string& error) {
    // Steps are gathered in a local list and handed over only at the end, so a script with an
    // error leaves the caller's steps as they were.
    std::vector<QrxPadStep> parsed;
    if (script.empty()) {
        error = "empty script";
        return false;
    }
    size_t start = 0;
    // The comparison includes the end of the text, so a trailing comma as in "0:A," yields one
    // more, empty step, which is then refused for its missing colon.
    while (start <= script.size()) {
        const size_t comma = script.find(',', start);
        const std::string step = script.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t colon = step.find(':');
        if (colon == std::string::npos) {
            error = "step \"" + step + "\" is not frame:buttons";
            return false;
        }
        const std::string frameText = step.substr(0, colon);
        int32_t frame = 0;
        // Asking for a leading digit rules out signs and blanks, whatever else QrxReadOptionInt
        // may accept.
        if (frameText.empty() || !std::isdigit(static_cast<unsigned char>(frameText[0])) ||
            !QrxReadOptionInt(frameText.c_str(), frame) || frame < 0) {
            error = "bad frame number \"" + frameText + "\"";
            return false;
        }
        // Frames must rise strictly, because QrxPadScriptWord stops at the first step that lies in
        // the future. Two steps for one frame are refused too.
        if (!parsed.empty() && static_cast<uint32_t>(frame) <= parsed.back().frame) {
            error = "frame " + frameText + " does not follow the step before it";
            return false;
        }
        uint32_t buttons = 0;
        if (!ParseButtons(step.substr(colon + 1), buttons, error)) return false;
        parsed.push_back({static_cast<uint32_t>(frame), buttons});
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    steps = std::move(parsed);
    return true;
}

// A step holds until the next one. With 120:A,130:- the word is 0 up to frame 119, 0x0080 from 120
// to 129, and 0 again from 130. Frames before the first step, and an empty script, give 0.
uint32_t QrxPadScriptWord(const std::vector<QrxPadStep>& steps, uint32_t frame) {
    uint32_t word = 0;
    for (const QrxPadStep& step : steps) {
        if (step.frame > frame) break;
        word = step.buttons;
    }
    return word;
}

void QrxHostSetFrame(uint32_t frame) { CurrentFrame = frame; }

// ---- settings and display start-up --------------------------------------------

void QrxHostDefaultSettings() {
    QrxSetDefaultSettings();
    // The host's own choices where the real host reads its profile.
    Settings.Output16Bit = 1;
    Settings.ColourMathOn = 1;
    Settings.StereoOutput = 1;
    Settings.InterpolateVoices = 1;
    // 0 stands for "not chosen": QrxOpenSoundDevice replaces a size that is not positive with its
    // default.
    Settings.AudioBufferBytes = 0;
    Settings.MasterVolumeOff = 0;
    // Also drops the joypad scripts and file paths of an earlier run in the same process.
    RunOptions = QrxRunOptions{};
}

// Brings dependent settings into line once the options are known. Colour math forces 16-bit output
// even if that was switched off, and the start of horizontal blanking is derived from LineCycles,
// so this has to run again after a change to either input.
void QrxHostSettleSettings() {
    if (Settings.ColourMathOn) Settings.Output16Bit = 1;
    Settings.HBlankStartCycle = QrxHBlankStartFor(Settings.LineCycles);
}

bool QrxHostInitDisplay() {
    const size_t pixelBytes = static_cast<size_t>(kPitchBytes) * QRX_GFX_MAX_ROWS;
    MainPixels.assign(pixelBytes, 0);
    SubPixels.assign(pixelBytes, 0);
    MainDepthBytes.assign(pixelBytes, 0);
    SubDepthBytes.assign(pixelBytes, 0);
    // The pointers are taken only after the vectors have their final size, since assign may move
    // the storage. They and the pitch are set before QrxGraphicsInit so that it finds them ready.
    GFX.MainBuffer = MainPixels.data();
    GFX.SubBuffer = SubPixels.data();
    GFX.MainDepth = MainDepthBytes.data();
    GFX.SubDepth = SubDepthBytes.data();
    GFX.LinePitch = kPitchBytes;
    if (!QrxGraphicsInit()) {
        QrxMessage(QRX_MSG_TRACE, QRX_MSGNO_NO_MEMORY,
                   "Memory allocation failure - not enough RAM/virtual memory available.");
        return false;
    }
    return true;
}

void QrxHostDeinitDisplay() {
    QrxGraphicsDeinit();
    // With the pointers at null before the vectors are emptied, a later CopyFrame gives a black
    // picture instead of reading storage that no longer holds one.
    GFX.MainBuffer = GFX.SubBuffer = GFX.MainDepth = GFX.SubDepth = nullptr;
    MainPixels = SubPixels = MainDepthBytes = SubDepthBytes = {};
}

void QrxHostKeepFrames(bool keep) { KeepFrames = keep; }
const QrxHostFrame& QrxHostLastFrame() { return LastFrame; }
uint32_t QrxHostFramesPresented() { return FramesPresented; }

// ---- frame presentation and pacing --------------------------------------------

bool QrxInitUpdate() { return !RunOptions.NoDraw; }

bool QrxDeinitUpdate(int32_t width, int32_t height, bool sixteenBit) {
    // Counts every call, including those whose size is turned away below.
    ++FramesPresented;
    // A size beyond the buffers would make CopyFrame read past their end. Such a frame is passed
    // over, and Presented keeps the last usable size.
    if (width <= 0 || height <= 0 || width > static_cast<int32_t>(QRX_GFX_MAX_WIDTH) ||
        height > static_cast<int32_t>(QRX_GFX_MAX_ROWS))
        return true;
    Presented = {width, height, sixteenBit};
    if (KeepFrames) CopyFrame(width, height, sixteenBit);
    return true;
}

// Converts the picture that is still in the renderer's buffer, for runs that did not keep each
// frame. Call it before QrxHostDeinitDisplay. An 8-bit picture takes its colours from the palette
// as it is at this call. Returns false when no usable frame was presented.
bool QrxHostKeepPictureBuffer() {
    if (Presented.width == 0) return false;
    CopyFrame(Presented.width, Presented.height, Presented.sixteenBit);
    return true;
}

// The frame copy reads the palette itself when it converts 8-bit pixels.
void QrxSetPalette() {}

// Never waits: the next frame is drawn unless rendering is switched off.
void QrxSyncSpeed() {
    IPPU.DrawThisFrame = RunOptions.NoDraw ? 0 : 1;
    IPPU.SkippedInRow = 0;
}

// Sound is mixed once a frame by the tool itself.
void QrxGenerateSound() {}

// ---- controllers -----------------------------------------------------------------

uint32_t QrxReadJoypad(int32_t pad) {
    if (pad < 0 || pad > 1) return 0;
    // The top bit is set even when no button is held, so pads 0 and 1 can be told from the others,
    // which read as plain 0.
    return 0x80000000u | QrxPadScriptWord(RunOptions.Pads[pad], CurrentFrame);
}

// Mouse 0 answers as present but resting at the origin with no button down. Other numbers report
// failure and leave the outputs untouched.
bool QrxReadMousePosition(int32_t mouse, int32_t& x, int32_t& y, uint32_t& buttons) {
    if (mouse != 0) return false;
    x = 0;
    y = 0;
    buttons = 0;
    return true;
}

bool QrxReadSuperScopePosition(int32_t& x, int32_t& y, uint32_t& buttons) {
    return QrxReadMousePosition(0, x, y, buttons);
}

// ---- sound ---------------------------------------------------------------------

bool QrxOpenSoundDevice(int32_t rateIndex, bool stereo, int32_t bufferBytes) {
    // The mask keeps any index inside the table of eight: 9 becomes 1 and gives 8000.
    OutputRate = kRates[rateIndex & 7];
    OutputStereo = stereo;
    FramesMixed = 0;
    // The size really used is written back to the settings, so that they and the sound unit's
    // BufferSize agree.
    Settings.AudioBufferBytes = bufferBytes > 0 ? bufferBytes : kDefaultAudioBufferBytes;
    so.BufferSize = Settings.AudioBufferBytes;
    QrxSetPlaybackRate(OutputRate);
    QrxSetSoundMute(false);
    return true;
}

// With a null `samples` the sound is still mixed and then dropped, so the sound unit advances just
// as it does in a run that records.
void QrxHostMixFrame(std::vector<int16_t>* samples) {
    if (OutputRate == 0 || so.PlaybackRate == 0) return;
    // The front end runs 60 frames a second when the image has the NTSC frame
    // time, else 50; frame n gets the sample frames between n and n + 1
    // sixtieths (fiftieths) of a second, so a run mixes exactly rate x time.
    const uint64_t fps = Settings.FrameMicros == Settings.NtscFrameMicros ? 60 : 50;
    // Both totals are rounded down before they are subtracted, so lost fractions turn up in a
    // later frame. At 22050 and 60 frames a second the first frame gets 367, the second 735 - 367
    // = 368. Rounding 367.5 on its own each time would let the sound drift from the picture. The
    // 64-bit frame count keeps the products from overflowing in long runs.
    const uint64_t frames = OutputRate * (FramesMixed + 1) / fps - OutputRate * FramesMixed / fps;
    ++FramesMixed;
    // Counts single values, not left and right pairs: 367 sample frames in stereo are 734 values.
    const uint32_t values = static_cast<uint32_t>(frames) * (so.Stereo ? 2 : 1);
    if (values == 0) return;
    if (so.SixteenBit) {
        std::vector<int16_t> buffer(values);
        QrxMixSamples(reinterpret_cast<uint8_t*>(buffer.data()), static_cast<int>(values));
        if (samples != nullptr) samples->insert(samples->end(), buffer.begin(), buffer.end());
    } else {
        std::vector<uint8_t> buffer(values);
        QrxMixSamples(buffer.data(), static_cast<int>(values));
        // Unsigned 8-bit sound rests at 128, so it is centred and then widened to 16 bits: 0
        // becomes -32768, 128 becomes 0 and 255 becomes 32512.
        if (samples != nullptr)
            for (uint8_t v : buffer) samples->push_back(static_cast<int16_t>((static_cast<int>(v) - 128) << 8));
    }
}

uint32_t QrxHostOutputRate() { return OutputRate; }
bool QrxHostOutputStereo() { return OutputStereo; }

// ---- files and directories -----------------------------------------------------

std::string QrxGetSnapshotDirectory() { return SnapshotDirectory(); }

std::string QrxGetROMDirectory() {
    for (const char* name : {"QUORIX_ROM_DIR", "HOLLIX_ROM_DIR"})
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
    return ".";
}

std::string QrxGetFilename(const char* extension) {
    // For the image "roms/game.sfc" and the extension ".srm" this gives "game.srm" in the snapshot
    // directory. A null extension adds nothing.
    return SnapshotDirectory() + "/" + StemOf(Memory.ImagePath) + (extension != nullptr ? extension : "");
}

// The result points into `path` and lives only as long as it does. Backslashes count only when
// there is no slash at all, so "a/b\c" gives "b\c".
const char* QrxBasename(const char* path) {
    if (path == nullptr) return "";
    if (const char* slash = std::strrchr(path, '/')) return slash + 1;
    if (const char* backslash = std::strrchr(path, '\\')) return backslash + 1;
    return path;
}

bool QrxOpenSnapshotFile(const char* fileName, bool readOnly, gzFile* file) {
    if (file == nullptr) return false;
    *file = nullptr;
    if (fileName == nullptr || *fileName == '\0') return false;
    std::string name = fileName;
    // Only a name without any separator is looked up in the snapshot directory; anything with a
    // path is taken as given.
    const bool bare = name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
    if (bare) name = SnapshotDirectory() + "/" + name;
    // The dot is looked for in the last part alone, since a directory may contain one: "./save"
    // still becomes "./save.qrx".
    const std::string base = QrxBasename(name.c_str());
    if (base.find('.') == std::string::npos) name += ".qrx";
    *file = QrxOpenStateFile(name, readOnly);
    return *file != nullptr;
}

bool QrxCloseSnapshotFile(gzFile file) { return QrxFinishStateFile(file); }

// The battery RAM goes only to the file the command line names: a test run
// must not leave files behind that change the next run.
void QrxAutoSaveSRAM() {
    if (!RunOptions.SramPath.empty()) Memory.SaveSRAM(RunOptions.SramPath.c_str());
}

namespace {
// Starts as true so that a run without a battery RAM file counts as a success.
bool exitSaveSucceeded = true;
}

void QrxExit() {
    // Without a loaded image there is no battery RAM worth keeping, and saving would replace the
    // contents of an existing file.
    if (!RunOptions.SramPath.empty() && !Memory.ImagePath.empty())
        exitSaveSucceeded = Memory.SaveSRAM(RunOptions.SramPath.c_str());
}

bool QrxHostExitSaveSucceeded() { return exitSaveSucceeded; }

// ---- command line ------------------------------------------------------------------

void QrxParseArg(char** argv, int& index, int argc) {
    // Option names are compared without regard to case. Options with a value leave index on that
    // value, the others leave it where it was.
    const char* option = argv[index];
    if (strcasecmp(option, "--frames") == 0) {
        RunOptions.Frames = NumberArgument(argv, index, argc, 0, 100000000);
    } else if (strcasecmp(option, "--png") == 0) {
        RunOptions.PngPath = TextArgument(argv, index, argc);
    } else if (strcasecmp(option, "--wav") == 0) {
        RunOptions.WavPath = TextArgument(argv, index, argc);
    } else if (strcasecmp(option, "--dump-wram") == 0) {
        RunOptions.DumpWram = TextArgument(argv, index, argc);
    } else if (strcasecmp(option, "--dump-vram") == 0) {
        RunOptions.DumpVram = TextArgument(argv, index, argc);
    } else if (strcasecmp(option, "--dump-cgram") == 0) {
        RunOptions.DumpCgram = TextArgument(argv, index, argc);
    } else if (strcasecmp(option, "--dump-oam") == 0) {
        RunOptions.DumpOam = TextArgument(argv, index, argc);
    } else if (strcasecmp(option, "--dump-aram") == 0) {
        RunOptions.DumpAram = TextArgument(argv, index, argc);
    } else if (strcasecmp(option, "--dump-sram") == 0) {
        RunOptions.DumpSram = TextArgument(argv, index, argc);
    } else if (strcasecmp(option, "--sram") == 0) {
        RunOptions.SramPath = TextArgument(argv, index, argc);
    } else if (strcasecmp(option, "--cheat-file") == 0) {
        RunOptions.CheatFilePath = TextArgument(argv, index, argc);
    } else if (strcasecmp(option, "--load-state") == 0) {
        RunOptions.LoadStatePath = TextArgument(argv, index, argc);
    } else if (strcasecmp(option, "--save-state") == 0) {
        RunOptions.SaveStatePath = TextArgument(argv, index, argc);
    } else if (strcasecmp(option, "--host-time") == 0) {
        // The upper limit is that of the 32-bit option reader. The clock function is installed
        // only when this option is given.
        FixedHostTime = NumberArgument(argv, index, argc, 0, INT32_MAX);
        QrxSetSRTCHostClock(FixedHostClock);
    } else if (strcasecmp(option, "--pad1") == 0) {
        PadArgument(argv, index, argc, 0);
    } else if (strcasecmp(option, "--pad2") == 0) {
        PadArgument(argv, index, argc, 1);
    } else if (strcasecmp(option, "--bench") == 0) {
        RunOptions.Bench = true;
    } else if (strcasecmp(option, "--no-draw") == 0) {
        RunOptions.NoDraw = true;
    } else if (strcasecmp(option, "--debugger") == 0) {
        RunOptions.Debugger = true;
    } else if (strcasecmp(option, "-soundbuffer") == 0 || strcasecmp(option, "-sbuf") == 0) {
        Settings.AudioBufferBytes = NumberArgument(argv, index, argc, 0, 1 << 20);
    } else {
        char message[256];
        std::snprintf(message, sizeof message, "Unknown option %.128s.", option);
        QrxMessage(QRX_MSG_ERROR, QRX_MSGNO_BAD_OPTION, message);
        QrxUsage();
    }
}

void QrxExtraUsage() {
    struct UsageEntry {
        const char* option;
        const char* description;
    };
    // Descriptions begin in the 27th column, as in the console's own lines.
    static const UsageEntry kEntries[] = {
        {"--frames <num>", "Run this many frames, then stop (default 60)"},
        {"--png <file>", "Write the last presented frame as a PNG picture"},
        {"--wav <file>", "Write the sound mixed after each frame as a WAV file"},
        {"--dump-wram <file>", "Write the work RAM after the run; likewise --dump-vram,"},
        {"", "--dump-cgram, --dump-oam, --dump-aram and --dump-sram"},
        {"--sram <file>", "Battery RAM file, read before and written after the run"},
        {"--cheat-file <file>", "Cheat file read at image start, beside the command line's codes"},
        {"--load-state <file>", "Load a saved state before the first frame"},
        {"--save-state <file>", "Save the machine's state after the last frame"},
        {"--host-time <seconds>", "Clock chip reads this fixed time (seconds since 1970)"},
        {"--pad1 or --pad2 <script>", "Button script of a joypad, e.g. 120:A,130:-,200:Start+Up"},
        {"--bench", "End with one line frames=N seconds=S fps=F"},
        {"--no-draw", "Skip rendering"},
        {"--debugger", "Enter the console debugger at every debug stop (standard input)"},
        {"-soundbuffer or -sbuf <n>", "Sound buffer size in bytes"},
    };
    for (const UsageEntry& entry : kEntries) {
        char line[160];
        // Options of up to 26 characters keep the descriptions aligned; a longer one would push
        // its own to the right. An empty option makes a continuation line.
        std::snprintf(line, sizeof line, "%-26s%s\n", entry.option, entry.description);
        QrxMessage(QRX_MSG_INFO, QRX_MSGNO_USAGE, line);
    }
}

int QrxMinCommandLineArgs() { return 2; }
void QrxGraphicsMode() {}
void QrxTextMode() {}
void QrxInitInputDevices() {}

// ---- picture and sound files ------------------------------------------------------

bool QrxHostWritePng(const std::string& path, const QrxHostFrame& frame, std::string& error) {
    // An untouched QrxHostFrame is caught here before any file is created. The size test also
    // protects the pixel loop, which indexes Rgb by width and height.
    if (frame.Width <= 0 || frame.Height <= 0 || frame.Rgb.size() != static_cast<size_t>(frame.Width) * frame.Height) {
        error = "no frame was presented";
        return false;
    }
    return WriteThroughTemporary(path, error, [&](FILE* file, std::string& why) {
        // With null handlers libpng uses its default error routine, which jumps back to the setjmp
        // below.
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (png == nullptr) {
            why = "cannot start the PNG writer";
            return false;
        }
        png_infop info = png_create_info_struct(png);
        // Created before setjmp on purpose: a jump back past the construction of a vector would
        // skip its destructor.
        std::vector<uint8_t> row(static_cast<size_t>(frame.Width) * 3);
        // setjmp returns 0 at first and nonzero when a later libpng call fails, so this branch
        // serves both a failed allocation and any error while writing.
        if (info == nullptr || setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            why = "the PNG writer failed";
            return false;
        }
        png_init_io(png, file);
        png_set_IHDR(png, info, frame.Width, frame.Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int32_t y = 0; y < frame.Height; ++y) {
            for (int32_t x = 0; x < frame.Width; ++x) {
                const uint32_t p = frame.Rgb[static_cast<size_t>(y) * frame.Width + x];
                row[3 * x] = (p >> 16) & 0xFF;
                row[3 * x + 1] = (p >> 8) & 0xFF;
                row[3 * x + 2] = p & 0xFF;
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return true;
    });
}

namespace {

// The 44-byte header of a 16-bit PCM WAV file with `dataBytes` of samples.
std::vector<uint8_t> WavHeader(uint32_t rate, uint32_t channels, uint32_t dataBytes) {
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    // The RIFF length leaves out its own tag and length field, hence 44 - 8 = 36 bytes of header
    // plus the samples.
    PutLe32(out, 36 + dataBytes);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutLe32(out, 16);
    PutLe16(out, 1);  // PCM
    PutLe16(out, channels);
    PutLe32(out, rate);
    // Bytes per second, at two bytes a value: 22050 in stereo gives 88200, and the size of one
    // sample frame below is 4.
    PutLe32(out, rate * channels * 2);
    PutLe16(out, channels * 2);
    PutLe16(out, 16);
    PutTag(out, "data");
    PutLe32(out, dataBytes);
    return out;
}

}  // namespace

// Must be complete before the destructor below, because destroying out_ needs the full type.
struct QrxHostWavWriter::Output : PendingOutput {};

QrxHostWavWriter::QrxHostWavWriter() = default;

// A writer that is dropped without Finish closes its file as failed, so a half-written temporary
// is removed and the target is not replaced.
QrxHostWavWriter::~QrxHostWavWriter() {
    std::string ignored;
    if (out_ != nullptr) CloseOutput(*out_, false, ignored);
}

bool QrxHostWavWriter::Open(const std::string& path, uint32_t rate, uint32_t channels, uint64_t expectedValues,
                            std::string& error) {
    if (channels == 0 || rate == 0) {
        error = "no sound output rate";
        return false;
    }
    out_ = std::make_unique<Output>();
    if (!OpenOutput(path, *out_, error)) {
        out_.reset();
        return false;
    }
    rate_ = rate;
    channels_ = channels;
    values_ = 0;
    ok_ = true;
    // The lengths are filled in at the end; a pipe, which cannot be rewound, keeps
    // these from the expected length.
    const std::vector<uint8_t> header = WavHeader(rate, channels, static_cast<uint32_t>(expectedValues * 2));
    // A failed header write does not fail Open. It is remembered in ok_, makes Append do nothing
    // and is reported by Finish.
    ok_ = std::fwrite(header.data(), 1, header.size(), out_->file) == header.size();
    return true;
}

void QrxHostWavWriter::Append(const int16_t* samples, size_t count) {
    if (out_ == nullptr || !ok_ || count == 0) return;
    // Holds 2048 values at a time, which spares a library call per sample without copying the
    // whole recording.
    uint8_t bytes[4096];
    while (count > 0) {
        const size_t n = count < sizeof bytes / 2 ? count : sizeof bytes / 2;
        for (size_t i = 0; i < n; ++i) {
            // Made unsigned first so that the byte split is plain bit work: -2 becomes 0xFFFE and
            // is stored as FE FF.
            const uint16_t v = static_cast<uint16_t>(samples[i]);
            bytes[2 * i] = v & 0xFF;
            bytes[2 * i + 1] = v >> 8;
        }
        // Once a write has come up short ok_ stays false, even if later blocks succeed.
        ok_ = std::fwrite(bytes, 1, 2 * n, out_->file) == 2 * n && ok_;
        values_ += n;
        samples += n;
        count -= n;
    }
}

bool QrxHostWavWriter::Finish(std::string& error) {
    if (out_ == nullptr) {
        error = "the file was not opened";
        return false;
    }
    bool ok = ok_;
    if (!ok) error = "cannot write " + out_->temporary;
    // Writes the header again with the number of values really appended. When the output cannot be
    // rewound that is no error, and the header from Open stands.
    if (ok && std::fseek(out_->file, 0, SEEK_SET) == 0) {
        const std::vector<uint8_t> header = WavHeader(rate_, channels_, static_cast<uint32_t>(values_ * 2));
        ok = std::fwrite(header.data(), 1, header.size(), out_->file) == header.size();
        if (!ok) error = "cannot write " + out_->temporary;
    }
    ok = CloseOutput(*out_, ok, error);
    // Lets go of the closed output, so the destructor has nothing left to close and a second
    // Finish reports that no file is open.
    out_.reset();
    return ok;
}

bool QrxHostWriteWav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate, uint32_t channels,
                     std::string& error) {
    QrxHostWavWriter wav;
    if (!wav.Open(path, rate, channels, samples.size(), error)) return false;
    wav.Append(samples.data(), samples.size());
    return wav.Finish(error);
}

bool QrxHostWriteBytes(const std::string& path, const uint8_t* bytes, size_t size, std::string& error) {
    return WriteThroughTemporary(path, error, [&](FILE* file, std::string& why) {
        // A size of 0 skips the write and yields an empty file, so `bytes` is not read in that
        // case.
        if (size > 0 && std::fwrite(bytes, 1, size, file) != size) {
            why = "cannot write " + path;
            return false;
        }
        return true;
    });
}

// Decides where an output really goes. The link itself and what it leads to are looked up
// separately, since a new name, a link, a regular file and a device each need different handling.
QrxHostOutputTarget QrxHostResolveOutput(const std::string& path) {
    std::error_code ec;
    const std::filesystem::file_status link = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::exists(link)) return {path, false};
    const std::filesystem::file_status final = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(final)) return {path, false};  // a dangling link is replaced
    // Devices and pipes are opened directly, because renaming a temporary over one would replace
    // it with an ordinary file.
    if (!std::filesystem::is_regular_file(final)) return {path, true};
    if (!std::filesystem::is_symlink(link)) return {path, false};
    // For a link to a regular file the temporary is placed beside the real file and renamed over
    // that, so the link survives. If the path cannot be resolved, the link itself is the target.
    const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    return {ec ? path : resolved.string(), false};
}
