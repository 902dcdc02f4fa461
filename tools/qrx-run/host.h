// The headless host of qrx-run: the port functions that the console calls
// (defined in host.cpp), its start-up of the settings and the picture buffers,
// its tool options, the button scripts of the two joypads, and a capture of
// the console's messages that tests can read. Everything runs on the one
// thread of the tool (or of a test), which is the emulation thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One message the console passed to QrxMessage.
struct QrxHostMessage {
    int type;
    int number;
    std::string text;
};

// The messages collected since the last take, in order (the first 100000); the
// collection is emptied. Texts are kept exactly as the console passed them.
std::vector<QrxHostMessage> QrxHostTakeMessages();
void QrxHostClearMessages();
// Whether messages are also written to standard error (on by default).
void QrxHostSetEcho(bool toStandardError);

// One step of a button script: from `frame` on, the pad holds `buttons`.
struct QrxPadStep {
    uint32_t frame;
    uint32_t buttons;
};

// Parses a button script such as "120:A,130:-,200:Start+Up" (frame:buttons,
// "-" releases all; button names B Y Select Start Up Down Left Right A X L R,
// in any letter case). False with a reason in `error` for a malformed script.
bool QrxParsePadScript(const std::string& script, std::vector<QrxPadStep>& steps, std::string& error);
// The button word a script holds at a frame (0 before its first step).
uint32_t QrxPadScriptWord(const std::vector<QrxPadStep>& steps, uint32_t frame);

// The tool's options, filled by the host's command-line hook.
struct QrxRunOptions {
    int32_t Frames = 60;
    std::string PngPath;
    std::string WavPath;
    std::string DumpWram, DumpVram, DumpCgram, DumpOam, DumpAram, DumpSram;
    // Battery-RAM file read before the run and written by the autosave and at
    // the end; empty: the run starts from fresh battery RAM and writes no file.
    std::string SramPath;
    std::string CheatFilePath;  // read at image start; without it no cheat file is read
    std::string LoadStatePath;  // a saved state loaded before the first frame
    std::string SaveStatePath;  // the machine saved after the last frame
    std::vector<QrxPadStep> Pads[2];
    bool Bench = false;
    bool NoDraw = false;
    bool Debugger = false;  // enter the console debugger at every debug stop
};
extern QrxRunOptions RunOptions;

// The frame number the run is at; QrxReadJoypad answers from the scripts for it.
void QrxHostSetFrame(uint32_t frame);

// Settings as the host's start-up stores them before the command line: the
// console's start-up values, then the host's choices (16-bit output with
// colour math, stereo, interpolated sound; no profile is read).
void QrxHostDefaultSettings();
// After the command line: colour math forces 16-bit output, the H-blank start
// follows the line length.
void QrxHostSettleSettings();

// Allocates the picture buffers, points the renderer at them and starts the
// renderer. False with a message when that fails.
bool QrxHostInitDisplay();
void QrxHostDeinitDisplay();

// The last frame handed to QrxDeinitUpdate, copied when it was presented.
struct QrxHostFrame {
    int32_t Width = 0;
    int32_t Height = 0;
    bool SixteenBit = false;
    std::vector<uint32_t> Rgb;  // Width x Height pixels, 0x00RRGGBB
};
// Whether presented frames are kept (costs a conversion a frame); off by default.
// A run that writes only its last picture keeps only its last frame.
void QrxHostKeepFrames(bool keep);
const QrxHostFrame& QrxHostLastFrame();
// Keeps the picture buffer as it stands, at the size of the last presented frame
// (for a run that ended before the frame it meant to keep); false when no frame
// was presented.
bool QrxHostKeepPictureBuffer();
// Number of frames handed to QrxDeinitUpdate since start.
uint32_t QrxHostFramesPresented();

// Where an output file is put. A regular file (or a new name) is written through a
// temporary beside it that is renamed over it when complete; a symbolic link is
// followed first, so the link stays and its target is replaced. Anything else that
// exists (a device such as /dev/stdout, a pipe) is written in place, since renaming
// over it would replace the node itself.
struct QrxHostOutputTarget {
    std::string path;  // the file that receives the bytes in the end
    bool inPlace;      // write `path` directly, without a temporary
};
QrxHostOutputTarget QrxHostResolveOutput(const std::string& path);

// Writes `size` bytes as the file `path`, through a temporary renamed over it
// (in place for a device or pipe, see QrxHostResolveOutput).
bool QrxHostWriteBytes(const std::string& path, const uint8_t* bytes, size_t size, std::string& error);
// Writes the last kept frame as an 8-bit RGB PNG file.
bool QrxHostWritePng(const std::string& path, const QrxHostFrame& frame, std::string& error);
// Writes 16-bit PCM samples as a WAV file.
bool QrxHostWriteWav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate, uint32_t channels,
                     std::string& error);

// A WAV file written while a run goes, so that no run holds its sound in memory:
// Open writes the header to a temporary beside the target (see
// QrxHostResolveOutput), Append adds 16-bit samples, Finish fills in the lengths
// and puts the file in place. A writer destroyed unfinished removes its temporary.
class QrxHostWavWriter {
public:
    QrxHostWavWriter();
    QrxHostWavWriter(const QrxHostWavWriter&) = delete;
    QrxHostWavWriter& operator=(const QrxHostWavWriter&) = delete;
    ~QrxHostWavWriter();
    // `expectedValues` samples go into the header for a target that cannot be
    // rewound (a pipe); false with a reason when the file cannot be created.
    bool Open(const std::string& path, uint32_t rate, uint32_t channels, uint64_t expectedValues, std::string& error);
    bool IsOpen() const { return out_ != nullptr; }
    void Append(const int16_t* samples, size_t count);
    // False with a reason when any write, the close or the rename failed.
    bool Finish(std::string& error);

private:
    struct Output;
    std::unique_ptr<Output> out_;
    uint32_t rate_ = 0;
    uint32_t channels_ = 0;
    uint64_t values_ = 0;
    bool ok_ = false;
};

// Mixes one frame's worth of sound through the sound unit's mixer and appends
// it to `samples` (when given). Does nothing while no output rate is set.
void QrxHostMixFrame(std::vector<int16_t>* samples);

// False when the battery-RAM save of the last QrxExit failed (the loader has
// reported why); the run then ends with a failure status.
bool QrxHostExitSaveSucceeded();
// The output rate in Hz the sound device was opened with (0 before), and its stereo flag.
uint32_t QrxHostOutputRate();
bool QrxHostOutputStereo();
