// The console's command line: the option table of the core, the parser that
// fills Settings, the cheat list and the debug and trace switches from it and
// hands every option it does not know to the host's QrxParseArg, the usage
// text, and the reader of a cheat list beside an image. The host calls
// QrxParseArgs once on its first thread, after the settings have their
// start-up and profile values and before anything is loaded.
#include "quorix.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>

#include "cheats.h"
#include "cpu.h"
#include "debug.h"
#include "port.h"

// Assigning a fresh SSettings discards everything set before, so this has to run before the
// profile values and QrxParseArgs, whose changes it would otherwise wipe. Fields not named below
// keep what SSettings{} gives them.
void QrxSetDefaultSettings() {
    Settings = SSettings{};
    Settings.SoundCpuActive = 1;
    Settings.IdleSkipActive = 1;
    Settings.LineCycles = QRX_NOMINAL_LINE_CYCLES;
    // Derived from the same constant as LineCycles above. The two describe one scan line, so a
    // change to the line length must be carried through to this value as well.
    Settings.HBlankStartCycle = QrxHBlankStartFor(QRX_NOMINAL_LINE_CYCLES);
    Settings.CpuSpeedPercent = 100;
    // Microseconds per frame: 1,000,000 / 50 gives 20000 for PAL, and 1,000,000 / 60 rounds to
    // 16667 for NTSC. FrameMicros below starts at the NTSC value.
    Settings.PalFrameMicros = 20000;
    Settings.NtscFrameMicros = 16667;
    Settings.FrameMicros = 16667;
    Settings.AllowMultitap = 1;
    Settings.AllowMouse = 1;
    Settings.AllowSuperScope = 1;
    // The options -nospeedhacks and -speedhacks change this field; the option table leaves
    // IdleSkipActive alone.
    Settings.IdleSkipChoice = 1;
    // An index from 0 to 7, the range that -soundquality accepts; the usage text quotes this
    // default, so the two must change together.
    Settings.SoundRateIndex = 4;
    Settings.StereoOutput = 1;
    Settings.SoundCpuChoice = 1;
    Settings.SaveRamFlushSeconds = 30;
    Settings.CheatsOn = 1;
}

// Reads a decimal whole number that must fill the whole text apart from blanks around it: "12 "
// gives 12, while "12x", "" and null are refused. The out value is written only on success, so a
// caller's default survives a failure.
bool QrxReadOptionInt(const char* text, int32_t& out) {
    if (text == nullptr) return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number look bad.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return false;
    // long long is wider than the result: 3000000000 parses without ERANGE but would not fit, so
    // it is refused here before the cast.
    if (value < INT32_MIN || value > INT32_MAX) return false;
    out = static_cast<int32_t>(value);
    return true;
}

namespace {

// The value comes from the user and can be any length; %.64s cuts it so that the expected range at
// the end still fits in the buffer. Neither string may be null.
void ReportBadValue(const char* option, const char* value, long low, long high) {
    char text[256];
    std::snprintf(text, sizeof text, "Ignoring %s %.64s: expected a number from %ld to %ld.", option, value, low, high);
    QrxMessage(QRX_MSG_ERROR, QRX_MSGNO_BAD_OPTION, text);
}

// Reads a whole number inside [low, high]; reports and refuses anything else,
// leaving the setting as it was.
bool ReadRanged(const char* option, const char* value, int32_t low, int32_t high, int32_t& out) {
    int32_t number = 0;
    // The range is compared only after a successful parse. With limits 0 to 7, "7" is stored,
    // while "8" and "7a" are both reported with the same message.
    if (!QrxReadOptionInt(value, number) || number < low || number > high) {
        ReportBadValue(option, value, low, high);
        return false;
    }
    out = number;
    return true;
}

// The frame time is given in microseconds and may carry a fraction, which is
// dropped. Zero, negative, enormous or non-finite times are refused.
bool IsDecimalNumberText(const char* text) {
    // An empty text passes this test, since there is no character to object to; SetFrameTime
    // refuses it later because strtod consumes nothing.
    for (const char* c = text; *c != '\0'; ++c)
        if (std::strchr("0123456789+-.eE \t", *c) == nullptr) return false;
    return true;
}

// Sets the PAL and NTSC frame times together, so the given time holds whichever system the image
// selects. The value must not be null; QrxParseArgs guarantees that for options that take an
// argument. On a bad value both times stay as they were.
void SetFrameTime(const char* option, const char* value) {
    // Only decimal notation: strtod would also take hexadecimal, "inf" and "nan".
    if (!IsDecimalNumberText(value)) {
        ReportBadValue(option, value, QRX_MIN_FRAME_MICROS, QRX_MAX_FRAME_MICROS);
        return;
    }
    errno = 0;
    char* end = nullptr;
    const double micros = std::strtod(value, &end);
    // ERANGE catches numbers beyond a double, such as 1e999, and end == value catches texts with
    // no number in them, such as "+" or "e5".
    bool ok = end != value && errno != ERANGE && std::isfinite(micros);
    if (ok) {
        while (*end == ' ' || *end == '\t') ++end;
        ok = *end == '\0';
    }
    // The limits are checked after the fraction is dropped, so a time half a microsecond above the
    // maximum is still accepted as the maximum. The check also keeps the cast to int32_t below
    // within range.
    const double truncated = ok ? std::trunc(micros) : 0.0;
    if (!ok || truncated < QRX_MIN_FRAME_MICROS || truncated > QRX_MAX_FRAME_MICROS) {
        ReportBadValue(option, value, QRX_MIN_FRAME_MICROS, QRX_MAX_FRAME_MICROS);
        return;
    }
    Settings.PalFrameMicros = Settings.NtscFrameMicros = static_cast<int32_t>(truncated);
}

// A code from the command line joins the list and is kept, so that the host
// can add it again after the image's cheat file has replaced the list.
void AddCommandLineCheat(uint32_t address, uint8_t byte) {
    QrxAddCheat(true, false, address, byte);
    QrxKeepCommandLineCheat(address, byte);
}

// The converter returns an error text or null. Address and byte are used only after null, so a bad
// code adds no cheat and parsing goes on with the next argument.
void AddGameGenie(const char* code) {
    uint32_t address = 0;
    uint8_t byte = 0;
    if (const char* error = QrxGameGenieToRaw(code, address, byte))
        QrxMessage(QRX_MSG_ERROR, QRX_MSGNO_GAME_GENIE, error);
    else
        AddCommandLineCheat(address, byte);
}

// Works like AddGameGenie with the other converter; both end in AddCommandLineCheat, so these
// codes too survive a reload of the cheat list.
void AddActionReplay(const char* code) {
    uint32_t address = 0;
    uint8_t byte = 0;
    if (const char* error = QrxProActionReplayToRaw(code, address, byte))
        QrxMessage(QRX_MSG_ERROR, QRX_MSGNO_ACTION_REPLAY, error);
    else
        AddCommandLineCheat(address, byte);
}

// Adds one cheat per byte of a converted Gold Finger code, at the address
// and the bytes after it; returns the converter's error text, or null.
const char* AddGoldFingerCode(const char* code, bool fromCommandLine) {
    // The converter fills the address, the byte count and up to three bytes. An error returns
    // before the loop, so a refused code never leaves part of its cheats in the list.
    uint32_t address = 0;
    bool sram = false;
    uint8_t count = 0;
    uint8_t bytes[3] = {};
    const char* error = QrxGoldFingerToRaw(code, address, sram, count, bytes);
    if (error != nullptr) return error;
    // The second test keeps the index inside bytes whatever count says. With address 0x8000 and
    // count 2, the cheats go to 0x8000 and 0x8001.
    for (uint32_t i = 0; i < count && i < 3; ++i) {
        // Codes from the command line are also kept for adding again; codes from a cheat file are
        // not, since the file itself can be read again.
        if (fromCommandLine)
            AddCommandLineCheat(address + i, bytes[i]);
        else
            QrxAddCheat(true, false, address + i, bytes[i]);
    }
    return nullptr;
}

void AddGoldFinger(const char* code) {
    if (const char* error = AddGoldFingerCode(code, true)) QrxMessage(QRX_MSG_ERROR, QRX_MSGNO_GOLD_FINGER, error);
}

void StartTrace() {
    // The flag is set only once the trace has opened, so a failed open leaves the CPU running
    // untraced.
    if (QrxOpenCpuTrace()) CPU.RunFlags |= RF_TRACE;
}

// One option of the core's table: up to four names, whether it takes the next
// argument, and what it does with it (null when it takes none).
struct CoreOption {
    // Entries with fewer than four names leave the rest null, and FindCoreOption skips those.
    const char* names[4];
    bool takesArgument;
    // Plain function pointers, so the lambdas in the table cannot capture anything and work on
    // globals alone. The option is passed as the user typed it, for use in error messages.
    void (*apply)(const char* option, const char* value);
};

// The core's options in the order of matching; the first name that matches
// decides.
constexpr CoreOption kCoreOptions[] = {
    {{"-so", "-sound"}, false, [](const char*, const char*) { Settings.SoundCpuChoice = 1; }},
    {{"-ns", "-nosound"}, false, [](const char*, const char*) { Settings.SoundCpuChoice = 0; }},
    {{"-soundskip", "-sk"},
     true,
     [](const char* o, const char* v) {
         // ReadRanged needs an int32_t to write to, so the number goes through a local; the limit
         // of 3 makes the narrowing cast lossless.
         int32_t mode = 0;
         if (ReadRanged(o, v, 0, 3, mode)) Settings.SoundPortReplyMode = static_cast<uint8_t>(mode);
     }},
    {{"-ra", "-ratio"}, true, [](const char*, const char*) {}},
    {{"-h", "-cycles"},
     true,
     [](const char* o, const char* v) {
         // The result can be ignored because ReadRanged writes the setting only when it accepts
         // the value.
         ReadRanged(o, v, QRX_MIN_CPU_SPEED_PERCENT, QRX_MAX_CPU_SPEED_PERCENT, Settings.CpuSpeedPercent);
     }},
    {{"-nh", "-nohdma"}, false, [](const char*, const char*) { Settings.HdmaOff = 1; }},
    {{"-ha", "-hdma"}, false, [](const char*, const char*) { Settings.HdmaOff = 0; }},
    {{"-n", "-nospeedhacks"}, false, [](const char*, const char*) { Settings.IdleSkipChoice = 0; }},
    {{"-sh", "-speedhacks"}, false, [](const char*, const char*) { Settings.IdleSkipChoice = 1; }},
    {{"-p", "-pal"}, false, [](const char*, const char*) { Settings.AssumePal = 1; }},
    {{"-ntsc"}, false, [](const char*, const char*) { Settings.AssumeNtsc = 1; }},
    // The frame-skip count belongs to the host's pacing; the core only consumes it.
    {{"-f", "-frameskip"}, true, [](const char*, const char*) {}},
    {{"-fh", "-hr", "-hirom"}, false, [](const char*, const char*) { Settings.AssumeHiRom = 1; }},
    {{"-fl", "-lr", "-lorom"}, false, [](const char*, const char*) { Settings.AssumeLoRom = 1; }},
    {{"-hd", "-header", "-he"}, false, [](const char*, const char*) { Settings.AssumeCopierHeader = 1; }},
    {{"-nhd", "-noheader"}, false, [](const char*, const char*) { Settings.AssumeNoCopierHeader = 1; }},
    {{"-bs"}, false, [](const char*, const char*) { Settings.SatellaviewImage = 1; }},
    {{"-d", "-debug"}, false, [](const char*, const char*) { CPU.RunFlags |= RF_HALT; }},
    {{"-t", "-trace"}, false, [](const char*, const char*) { StartTrace(); }},
    {{"-L", "-layering"}, false, [](const char*, const char*) {}},
    {{"-nl", "-nolayering"}, false, [](const char*, const char*) {}},
    {{"-O", "-tileredraw", "-no", "-lineredraw"}, false, [](const char*, const char*) {}},
    {{"-tr", "-transparency"}, false, [](const char*, const char*) {}},
    {{"-nt", "-notransparency"}, false, [](const char*, const char*) {}},
    {{"-hi", "-hires"}, false, [](const char*, const char*) { Settings.HiResOutput = 1; }},
    {{"-16", "-sixteen"}, false, [](const char*, const char*) { Settings.Output16Bit = 1; }},
    {{"-displayframerate", "-dfr"}, false, [](const char*, const char*) { Settings.ShowFrameRate = 1; }},
    {{"-s", "-swapjoypads", "-sw"}, false, [](const char*, const char*) { Settings.PadsSwapped = 1; }},
    {{"-i", "-interleaved"}, false, [](const char*, const char*) { Settings.AssumeInterleaved = 1; }},
    {{"-i2", "-interleaved2"}, false, [](const char*, const char*) { Settings.AssumeInterleaved2 = 1; }},
    {{"-ni", "-nointerleave"}, false, [](const char*, const char*) { Settings.AssumeNotInterleaved = 1; }},
    {{"-noirq"}, false, [](const char*, const char*) { Settings.IgnoreIrq = 1; }},
    {{"-nw", "-nowindows"}, false, [](const char*, const char*) { Settings.ClipWindowsOff = 1; }},
    {{"-windows"}, false, [](const char*, const char*) { Settings.ClipWindowsOff = 0; }},
    {{"-gg", "-gamegenie"}, true, [](const char*, const char* v) { AddGameGenie(v); }},
    {{"-ar", "-actionreplay"}, true, [](const char*, const char* v) { AddActionReplay(v); }},
    {{"-gf", "-goldfinger"}, true, [](const char*, const char* v) { AddGoldFinger(v); }},
    {{"-ft", "-frametime"}, true, [](const char* o, const char* v) { SetFrameTime(o, v); }},
    {{"-e", "-echo"}, false, [](const char*, const char*) { Settings.EchoOff = 0; }},
    {{"-ne", "-noecho"}, false, [](const char*, const char*) { Settings.EchoOff = 1; }},
    {{"-r", "-soundquality", "-sq"},
     true,
     [](const char* o, const char* v) { ReadRanged(o, v, 0, 7, Settings.SoundRateIndex); }},
    {{"-stereo", "-st"},
     false,
     [](const char*, const char*) {
         // Options apply from left to right, so -stereo after -nosound turns SoundCpuChoice on
         // again, while the reverse order leaves it off.
         Settings.StereoOutput = 1;
         Settings.SoundCpuActive = 1;
         Settings.SoundCpuChoice = 1;
     }},
    {{"-mono"},
     false,
     [](const char*, const char*) {
         Settings.StereoOutput = 0;
         Settings.SoundCpuChoice = 1;
     }},
    {{"-envx", "-ex"}, false, [](const char*, const char*) { Settings.EnvelopeReadback = 1; }},
    {{"-nosamplecaching", "-nsc", "-nc"}, false, [](const char*, const char*) { Settings.SampleCacheOff = 1; }},
    {{"-nomastervolume", "-nmv"}, false, [](const char*, const char*) { Settings.MasterVolumeOff = 1; }},
    {{"-soundsync", "-sy"},
     false,
     [](const char*, const char*) {
         // Lockstep brings envelope readback and interpolation with it. No option in this table
         // sets these three back to 0, so the position of -soundsync among the others does not
         // matter, except against -soundsync2.
         Settings.LockstepSound = 1;
         Settings.EnvelopeReadback = 1;
         Settings.InterpolateVoices = 1;
     }},
    {{"-soundsync2", "-sy2"},
     false,
     [](const char*, const char*) {
         // LockstepSound holds a level, not a flag; when both sync options are given, the later
         // one decides it.
         Settings.LockstepSound = 2;
         Settings.EnvelopeReadback = 1;
         Settings.InterpolateVoices = 1;
     }},
    {{"-interpolatedsound", "-is"}, false, [](const char*, const char*) { Settings.InterpolateVoices = 1; }},
    {{"-alt", "-altsampledecode"}, false, [](const char*, const char*) { Settings.AlternateBrrDecoder = 1; }},
    {{"-nosuperfx", "-nosfx"}, false, [](const char*, const char*) { Settings.AssumeNoSuperFx = 1; }},
    {{"-superfx", "-sfx"}, false, [](const char*, const char*) { Settings.AssumeSuperFx = 1; }},
    {{"-dsp1"}, false, [](const char*, const char*) { Settings.AssumeDsp1 = 1; }},
    {{"-nodsp1"}, false, [](const char*, const char*) { Settings.AssumeNoDsp1 = 1; }},
    {{"-nomultiplayer5", "-nmp"}, false, [](const char*, const char*) { Settings.AllowMultitap = 0; }},
    {{"-multiplayer5", "-mp"},
     false,
     [](const char*, const char*) {
         // The Allow flags add up, but there is a single start kind: "-mouse -superscope" allows
         // both and starts with kind 4, the last one written.
         Settings.AllowMultitap = 1;
         Settings.StartControllerKind = 0;
     }},
    {{"-mouse", "-mo"},
     false,
     [](const char*, const char*) {
         Settings.AllowMouse = 1;
         Settings.StartControllerKind = 2;
     }},
    {{"-nomouse", "-nm"}, false, [](const char*, const char*) { Settings.AllowMouse = 0; }},
    {{"-superscope", "-ss"},
     false,
     [](const char*, const char*) {
         Settings.AllowSuperScope = 1;
         Settings.StartControllerKind = 4;
     }},
    {{"-nosuperscope", "-nss"}, false, [](const char*, const char*) { Settings.AllowSuperScope = 0; }},
};

// Whole-name match without regard to letter case; no prefixes.
const CoreOption* FindCoreOption(const char* argument) {
    // Because case is ignored, -NS from the usage text finds "-ns", and two names that differ only
    // in case would collide, with the earlier entry winning. New names must be checked against the
    // whole table.
    for (const CoreOption& option : kCoreOptions)
        for (const char* name : option.names)
            if (name != nullptr && strcasecmp(name, argument) == 0) return &option;
    // Null is not an error: QrxParseArgs then offers the argument to the host.
    return nullptr;
}

void UsageLine(const char* text) { QrxMessage(QRX_MSG_INFO, QRX_MSGNO_USAGE, text); }

}  // namespace

// Returns the image name, or null when no argument lacks a leading dash. The pointer is one of the
// argv strings, not a copy, so it lives only as long as they do.
const char* QrxParseArgs(int argc, char** argv) {
    // Clears the kept codes first, so that a second parse does not pile its codes on top of those
    // from the one before.
    QrxForgetCommandLineCheats();
    const char* imageName = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument == nullptr) continue;
        if (argument[0] != '-') {
            // With several names the last one wins; options may stand before or after it.
            imageName = argument;
            continue;
        }
        const CoreOption* option = FindCoreOption(argument);
        if (option == nullptr) {
            // The host is asked only after the core's table, so a host option that shares a name
            // with a core option never reaches it.
            QrxParseArg(argv, i, argc);
            continue;
        }
        const char* value = nullptr;
        if (option->takesArgument) {
            // QrxUsage ends the process, so the read below happens only when there is a next
            // argument.
            if (i + 1 >= argc || argv[i + 1] == nullptr) QrxUsage();
            // The next argument is taken even if it starts with a dash: "-r -pal" hands "-pal" to
            // the range check, which refuses it, and the PAL option is not applied. Moving i past
            // the value keeps the loop from also taking it for an option or an image name.
            value = argv[++i];
        }
        option->apply(argument, value);
    }
    return imageName;
}

// Does not return: it prints the core's lines around the host's own and exits with status 1.
// QrxParseArgs relies on this when an argument is missing.
void QrxUsage() {
    UsageLine("quorix: QrxUsage: quorix <options> <rom image filename>\n\n");
    UsageLine("Where <options> can be:\n");
    QrxExtraUsage();
    UsageLine("-nosound or -NS           Disable digital sound output\n");
    UsageLine("-soundquality or -r <num> Sound sample playback rate/quality, 0-7 (default 4)\n");
    UsageLine("-nospeedhacks or -N       Disable some internal speed ups that break a few  ROMs\n");
    UsageLine("-speedhacks or -SH        Enable some internal speed ups that break a few ROMs\n");
    UsageLine("-swapjoypads or -s        Swap joypad 1 and 2 around\n");
    UsageLine("-pal or -p                Fool ROM into thinking that this is a PAL SNES system\n");
    UsageLine("-interleaved or -i        ROM image is in interleaved format.\n");
    UsageLine("-interleaved2 or -i2      ROM image is in interleaved 2 format\n");
    UsageLine("-debug or -d              Enter debug mode once ROM has loaded\n");
    UsageLine("-trace or -t              Trace CPU instructions to file (WARNING: file gets very large!)\n");
    std::fflush(nullptr);
    std::exit(1);
}

// A missing list is normal and passes in silence. Cheats are added to the current list; nothing is
// cleared here.
void QrxParseCheatsFile(const char* romPath) {
    if (romPath == nullptr || *romPath == '\0') return;
    std::filesystem::path listPath(romPath);
    // Replaces just the last extension, in the same directory: "games/a.b.smc" gives
    // "games/a.b.pat", and a name without an extension gets ".pat" added.
    listPath.replace_extension(".pat");
    FILE* file = std::fopen(listPath.c_str(), "r");
    if (file == nullptr) return;
    // Lines are read in pieces of at most 79 characters; a longer line gives
    // several pieces, each tried as a code of its own.
    char piece[80];
    while (std::fgets(piece, sizeof piece, file) != nullptr) {
        // fgets keeps the line end, which would otherwise be handed to the converters as part of
        // the code. A piece cut from a long line, or a last line without a line end, has none to
        // remove.
        if (char* lineEnd = std::strrchr(piece, '\n')) *lineEnd = '\0';
        uint32_t address = 0;
        uint8_t byte = 0;
        // The formats are tried in a fixed order and the first converter that returns null
        // decides, so address and byte come from that one. A text valid in two formats is read as
        // the earlier.
        if (QrxGameGenieToRaw(piece, address, byte) == nullptr ||
            QrxProActionReplayToRaw(piece, address, byte) == nullptr) {
            QrxAddCheat(true, false, address, byte);
            continue;
        }
        // Passing false keeps file codes out of the kept command-line list. The error shown is
        // that of the last format tried, and reading goes on with the next piece.
        if (const char* error = AddGoldFingerCode(piece, false)) QrxMessage(QRX_MSG_ERROR, QRX_MSGNO_GAME_GENIE, error);
    }
    std::fclose(file);
}
