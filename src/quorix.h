// The settings record and the command line of the console.
//
// `Settings` holds every switch and number that steers the emulation: the
// user's choices (start-up values, then the host's profile, then the command
// line), the per-image facts that each image load derives afresh, the scan-line
// timing and the debugger's trace switches. Every unit reads it as plain
// fields. The command-line parser (quorix.cpp) fills it once at start-up; the
// host calls QrxParseArgs on its first thread before anything is loaded.
// Everything here runs on the emulation thread, except that the host's setup
// dialog may store single fields from the window thread.
#pragma once

#include <cstdint>

// Nominal master-clock cycles of one scan line at a cycle percentage of 100.
constexpr int32_t QRX_NOMINAL_LINE_CYCLES = 1368;
// The H-blank starts at dot 256 of the 342 dots of a line.
constexpr int32_t QrxHBlankStartFor(int32_t lineCycles) { return lineCycles * 256 / 342; }

// The range of the cycle-percentage option. Every line carries work that the
// line length cannot skip (H-DMA of up to eight channels, the line events):
// on a line shorter than that work the cycle counter gains on every line and
// in the end runs past 32 bits. At 50 per cent a line has 684 cycles, more
// than the heaviest H-DMA line, so the counter stays within a few lines'
// worth of cycles.
constexpr int32_t QRX_MIN_CPU_SPEED_PERCENT = 50;
constexpr int32_t QRX_MAX_CPU_SPEED_PERCENT = 199;
// The range of the frame-time option in microseconds (a frame time of 0
// would make the host divide by zero or spin; one second is the longest
// frame anyone asks for).
constexpr int32_t QRX_MIN_FRAME_MICROS = 1000;
constexpr int32_t QRX_MAX_FRAME_MICROS = 1000000;

struct SSettings {
    // The sound CPU (SPC700 and DSP) is emulated for the running image.
    uint8_t SoundCpuActive;
    // Idle loops of the main CPU and of the sound CPU are detected and skipped.
    uint8_t IdleSkipActive;
    // How main-CPU reads of the sound ports are answered while the sound CPU
    // is not emulated (0-3).
    uint8_t SoundPortReplyMode;
    int32_t LineCycles;        // master-clock cycles per scan line
    int32_t HBlankStartCycle;  // cycle within the line at which H-blank begins
    int32_t CpuSpeedPercent;   // percentage of the nominal 1368 cycles a line, 50-199
    uint8_t IgnoreIrq;         // the main CPU never takes an IRQ
    uint8_t DmaTraceOn;        // report every general DMA transfer
    uint8_t HdmaTraceOn;       // report H-DMA transfers
    uint8_t VramTraceOn;       // report video-RAM writes
    uint8_t OddPortTraceOn;    // report accesses to registers that are not emulated
    uint8_t Dsp1TraceOn;       // report DSP-1 port reads and writes
    uint8_t PadsSwapped;       // joypads 1 and 2 are exchanged
    uint8_t AssumePal;         // treat every image as PAL
    uint8_t AssumeNtsc;        // treat every image as NTSC; wins over AssumePal
    uint8_t TvIsPal;           // the loaded image runs with PAL timing
    int32_t PalFrameMicros;    // microseconds a frame for PAL images
    int32_t NtscFrameMicros;   // microseconds a frame for NTSC images
    int32_t FrameMicros;       // microseconds a frame of the loaded image
    uint8_t AssumeLoRom;
    uint8_t AssumeHiRom;
    uint8_t AssumeCopierHeader;
    uint8_t AssumeNoCopierHeader;
    uint8_t AssumeInterleaved;
    uint8_t AssumeInterleaved2;
    uint8_t AssumeNotInterleaved;
    uint8_t AssumeSuperFx;
    uint8_t AssumeNoSuperFx;
    uint8_t AssumeDsp1;
    uint8_t AssumeNoDsp1;
    uint8_t AllowMultitap;
    uint8_t AllowMouse;
    uint8_t AllowSuperScope;
    uint8_t HasSrtc;  // the cartridge has the S-RTC clock
    // Controller kind the picture-unit reset starts cycling from:
    // 0 multitap, 2 mouse on port 1, 4 Super Scope.
    int32_t StartControllerKind;
    uint8_t IdleSkipChoice;  // the user's choice for idle-loop skipping
    uint8_t MultitapUsable;
    uint8_t SuperScopeUsable;
    uint8_t MouseUsable;
    uint8_t HasSuperFx;
    uint8_t HasDsp1;
    uint8_t HasSa1;
    uint8_t HasC4;
    uint8_t HasSdd1;
    int32_t SoundRateIndex;   // 0-7; 0 means no sound output
    uint8_t SoundDspTraceOn;  // report sound DSP register writes
    uint8_t StereoOutput;
    uint8_t Samples16Bit;
    int32_t AudioBufferBytes;  // bytes of one audio buffer; 0 lets the host choose
    uint8_t EnvelopeReadback;
    uint8_t EchoOff;
    uint8_t SampleCacheOff;
    uint8_t MasterVolumeOff;
    uint8_t LockstepSound;  // 0 off, 1, 2
    uint8_t InterpolateVoices;
    uint8_t SoundCpuChoice;  // the user's choice to emulate the sound CPU
    uint8_t AlternateBrrDecoder;
    uint8_t Output16Bit;   // 16-bit pixels; else 8-bit palette pixels
    uint8_t ColourMathOn;  // colour addition and subtraction are drawn
    uint8_t HiResOutput;   // 512-pixel output for the hi-res modes
    uint8_t ClipWindowsOff;
    uint8_t HdmaOff;
    uint8_t ShowFrameRate;
    int32_t SaveRamFlushSeconds;  // seconds from a battery-RAM write to its autosave; 0 never
    uint8_t CheatsOn;             // enabled cheats are written into memory
    uint8_t Bg3OffsetFix;
    uint8_t SuperFxGameFix;  // copied into WinterGold by the console reset
    uint8_t Mode7WrapFix;
    uint8_t PlainMode2Fix;
    uint8_t SatellaviewImage;
};

extern SSettings Settings;

// Zeroes the record and stores the console's start-up values (the host then
// replaces some of them by its profile's values before parsing the command line).
void QrxSetDefaultSettings();

// Parses the command line: the core's options into `Settings`, the cheats and
// the debug and trace switches; options it does not know go to the host's
// QrxParseArg. Returns the last argument that does not begin with "-" (a
// pointer into argv), or null when there is none. A missing option argument
// shows the usage text and ends the program. A number outside its option's
// range (or no number at all) is reported (QRX_MSG_ERROR, QRX_MSGNO_BAD_OPTION)
// and leaves the setting as it was; a bad cheat code is reported and skipped.
const char* QrxParseArgs(int argc, char** argv);

// Prints the usage text through QrxMessage (with the host's lines from
// QrxExtraUsage) and ends the program with exit code 1.
[[noreturn]] void QrxUsage();

// Adds the cheats of the cheat list beside an image (the image's name with
// the extension "pat"). Nothing in the system calls it; offered to hosts.
void QrxParseCheatsFile(const char* romPath);

// Checked number reading for options: leading white space, an optional sign
// and decimal digits up to the end of the text. Returns false for a text that
// is no number or does not fit in 32 bits.
bool QrxReadOptionInt(const char* text, int32_t& out);
