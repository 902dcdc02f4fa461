// Tests of the settings record's start-up values and of the console's command
// line: the option table (names, arguments, ranges, the messages for refused
// values), the image name it returns, the cheat options, the trace and debug
// switches, the hand-over to the host's hook, the usage text and the cheat
// list beside an image.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cheats.h"
#include "cpu.h"
#include "debug.h"
#include "host.h"
#include "port.h"
#include "quorix.h"
#include "testutil.h"

namespace {

// Runs the parser on the arguments (the program name is added in front) from
// the host's start-up settings, with an empty cheat list and no messages.
struct ParseResult {
    // Points into the fixture's `storage_`, so it holds only until the next Parse() call replaces
    // those strings. It is nullptr when the command line has no argument outside the options.
    const char* image;
    // Taken from the host right after the parse, so it holds what this command line reported and
    // leaves nothing queued for the next one.
    std::vector<QrxHostMessage> messages;
};

// The parser writes to globals (Settings, CPU, Cheat, RunOptions) that outlive a test, so the
// fixture puts back a known start before each one. Tests that walk a table call SetUp() again for
// each row for the same reason.
class CommandLine : public ::testing::Test {
protected:
    // The default settings do not stand in for the run flags and the cheat count, which are
    // cleared by hand. The messages are cleared last, so that nothing queued by an earlier test or
    // by these steps is counted against the parse.
    void SetUp() override {
        QrxHostSetEcho(false);
        QrxHostDefaultSettings();
        CPU.RunFlags = 0;
        // Only the count is reset. The entries behind it keep their old contents, so a test may
        // read an entry only below the current count.
        Cheat.entry_count = 0;
        QrxHostClearMessages();
    }
    // The echo switch is global too; tests outside this fixture expect to find it on.
    void TearDown() override { QrxHostSetEcho(true); }

    // Builds a C-style argument vector: Parse({"-p", "z.sfc"}) gives argv_ = {"qrx-run", "-p",
    // "z.sfc", nullptr} and a count of 3.
    ParseResult Parse(std::vector<std::string> args) {
        storage_ = std::move(args);
        storage_.insert(storage_.begin(), "qrx-run");
        argv_.clear();
        // The pointers are gathered only after the program name has been inserted, because the
        // insertion moves the strings and would leave earlier pointers dangling.
        for (std::string& a : storage_) argv_.push_back(a.data());
        // The closing null pointer follows the convention for main() and is not part of the count,
        // which comes from `storage_`.
        argv_.push_back(nullptr);
        const char* image = QrxParseArgs(static_cast<int>(storage_.size()), argv_.data());
        return {image, QrxHostTakeMessages()};
    }

    // A member and not a local of Parse(), since the returned image name still points at this text
    // when the test compares it.
    std::vector<std::string> storage_;
    std::vector<char*> argv_;
};

// Runs `body` in a child process with standard error captured; gives the
// child's exit code and what it wrote.
struct ChildResult {
    // The child's own exit code, or -1 when the pipe could not be made or the child did not exit
    // normally, for example when a signal ended it.
    int exitCode;
    std::string err;
};

// Needed for code that ends the program, which would otherwise take the whole test run with it. A
// body that returns gives exit code 0, so a code of 1 shows that the body ended the process
// itself. Changes the body makes to globals stay in the child.
ChildResult RunInChild(const std::function<void()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return {-1, ""};
    // Output still buffered at the fork would be copied into the child and printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // From here on, descriptor 2 is the pipe, so whatever the body writes to standard error
        // reaches the parent.
        dup2(fds[1], 2);
        // Echoed messages go to standard error, which is how the usage text gets into `err`. A
        // body that wants other output there can switch the echo off again.
        QrxHostSetEcho(true);
        body();
        // _exit() does not flush stdio buffers, so this has to be done first.
        std::fflush(nullptr);
        // _exit() and not exit(): the child is a copy of the test program and must not run its
        // exit handlers and static destructors.
        _exit(0);
    }
    // The read below ends only when every write end is closed, so the parent has to give up its
    // own copy or it would wait for ever.
    close(fds[1]);
    // Read before waiting: a child that fills the pipe blocks until someone empties it, and
    // waitpid() would then never return.
    const std::string text = qrxtest::ReadToEnd(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// The core's part of the usage text, as the console passes it.
const char* const kUsageHead[] = {
    "quorix: QrxUsage: quorix <options> <rom image filename>\n\n",
    "Where <options> can be:\n",
};
// Compared byte for byte, spacing included, and each array element is expected to be one message,
// so lines must not be merged or split here.
const char* const kUsageTail[] = {
    "-nosound or -NS           Disable digital sound output\n",
    "-soundquality or -r <num> Sound sample playback rate/quality, 0-7 (default 4)\n",
    "-nospeedhacks or -N       Disable some internal speed ups that break a few  ROMs\n",
    "-speedhacks or -SH        Enable some internal speed ups that break a few ROMs\n",
    "-swapjoypads or -s        Swap joypad 1 and 2 around\n",
    "-pal or -p                Fool ROM into thinking that this is a PAL SNES system\n",
    "-interleaved or -i        ROM image is in interleaved format.\n",
    "-interleaved2 or -i2      ROM image is in interleaved 2 format\n",
    "-debug or -d              Enter debug mode once ROM has loaded\n",
    "-trace or -t              Trace CPU instructions to file (WARNING: file gets very large!)\n",
};

}  // namespace

// ---------------------------------------------------------------------------
// Start-up values
// ---------------------------------------------------------------------------

TEST(SettingsRecord, StartUpValuesOverAZeroedRecord) {
    // A nonzero filler makes a forgotten field visible: it would read as 0xA5 bytes, where a
    // zeroed record would pass the checks for 0 by luck.
    std::memset(&Settings, 0xA5, sizeof Settings);
    QrxSetDefaultSettings();
    // The values that depend on each other agree: the H-blank start follows the
    // line length, and the frame time is the NTSC one (the sound mixing and the
    // frame pacing tell the standard by comparing them).
    EXPECT_EQ(Settings.HBlankStartCycle, QrxHBlankStartFor(Settings.LineCycles));
    EXPECT_EQ(Settings.FrameMicros, Settings.NtscFrameMicros);
    EXPECT_NE(Settings.PalFrameMicros, Settings.NtscFrameMicros);
    // Whatever the record held before does not survive: no stale coprocessor,
    // TV standard or output choice.
    EXPECT_EQ(Settings.Output16Bit, 0);
    // Off in the core's own defaults; the host's defaults, tested next, turn it on.
    EXPECT_EQ(Settings.ColourMathOn, 0);
    EXPECT_EQ(Settings.HasSa1, 0);
    EXPECT_EQ(Settings.TvIsPal, 0);
    EXPECT_EQ(Settings.AudioBufferBytes, 0);
    EXPECT_EQ(Settings.SatellaviewImage, 0);
}

// Two layers are at work: the host's defaults choose values, and the settling step then overrides
// or derives the fields that must not be left to the options.
TEST(SettingsRecord, HostSettlingForcesSixteenBitAndDerivesHBlank) {
    QrxHostDefaultSettings();
    EXPECT_EQ(Settings.ColourMathOn, 1);
    Settings.Output16Bit = 0;
    // The expected results fit a scaling of the line length by 1024/1368, rounded down: 2722 gives
    // 2037.5 and so 2037, and 13 gives 9.7 and so 9. The small value is there to show the
    // rounding.
    Settings.LineCycles = 2722;
    QrxHostSettleSettings();
    EXPECT_EQ(Settings.Output16Bit, 1);
    EXPECT_EQ(Settings.HBlankStartCycle, 2037);
    EXPECT_EQ(QrxHBlankStartFor(1368), 1024);
    EXPECT_EQ(QrxHBlankStartFor(13), 9);
}

// ---------------------------------------------------------------------------
// Checked number reading
// ---------------------------------------------------------------------------

TEST(OptionNumbers, ReadOnlyWholeDecimalNumbersThatFit) {
    // `value` counts only where `ok` is true; the 0 in the refused rows is a filler that is not
    // compared.
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    const Case cases[] = {
        {"12", true, 12},
        {"  12", true, 12},
        {"+5", true, 5},
        {"-5", true, -5},
        {"12 ", true, 12},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"abc", false, 0},
        {"12abc", false, 0},
        {"1.5", false, 0},
        {"0x10", false, 0},
        {"-", false, 0},
    };
    for (const Case& c : cases) {
        // 777 is none of the accepted values, so a reader that reports success without storing a
        // result fails the comparison.
        int32_t value = 777;
        EXPECT_EQ(QrxReadOptionInt(c.text, value), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    int32_t untouched = 3;
    // A null text is refused with false, just like text that is not a number.
    EXPECT_FALSE(QrxReadOptionInt(nullptr, untouched));
}

// ---------------------------------------------------------------------------
// The image name
// ---------------------------------------------------------------------------

TEST_F(CommandLine, LastNonOptionArgumentIsTheImage) {
    EXPECT_STREQ(Parse({"a.smc", "b.smc"}).image, "b.smc");
    EXPECT_EQ(Parse({"-nosound"}).image, nullptr);
    EXPECT_STREQ(Parse({"-ratio", "5", "game.smc"}).image, "game.smc");
    // An option's argument is never taken as the image.
    EXPECT_EQ(Parse({"-frameskip", "game.smc"}).image, nullptr);
    // "y.smc" is no Game Genie code, yet it is still consumed as the option's argument, so the
    // image stays "x.smc".
    EXPECT_STREQ(Parse({"x.smc", "-gg", "y.smc"}).image, "x.smc");
    // An empty argument does not begin with "-".
    EXPECT_STREQ(Parse({"a.smc", ""}).image, "");
    // The result points into the vector.
    const ParseResult r = Parse({"-p", "z.sfc"});
    // Compares the pointers, not the text. Index 2 is "z.sfc", since the program name holds index
    // 0 and "-p" index 1.
    EXPECT_EQ(r.image, argv_[2]);
}

// ---------------------------------------------------------------------------
// Flag options
// ---------------------------------------------------------------------------

TEST_F(CommandLine, FlagOptionsSetTheirFieldsWhateverTheLetterCase) {
    // `holds` is called after the parse and reads the global settings at that moment; `what`
    // labels a failing row.
    struct Case {
        std::vector<std::string> args;
        std::function<bool()> holds;
        const char* what;
    };
    // Rows with several options check their order and interplay: "-nosound" then "-stereo" ends
    // with sound on, while "-p" and "-ntsc" both stay set. Others pin what a short form stands
    // for: "-N" clears the idle skip and does not count as "-ntsc", and "-S" swaps the pads while
    // "-SH" does not.
    const std::vector<Case> cases = {
        {{"-N"}, [] { return Settings.IdleSkipChoice == 0 && Settings.AssumeNtsc == 0; }, "-N clears idle skip"},
        {{"-n"}, [] { return Settings.IdleSkipChoice == 0; }, "-n"},
        {{"-NOSPEEDHACKS"}, [] { return Settings.IdleSkipChoice == 0; }, "capitals"},
        {{"-n", "-SH"}, [] { return Settings.IdleSkipChoice == 1; }, "-sh is the core's"},
        {{"-ntsc"}, [] { return Settings.AssumeNtsc == 1 && Settings.AssumePal == 0; }, "-ntsc"},
        {{"-p", "-ntsc"}, [] { return Settings.AssumePal == 1 && Settings.AssumeNtsc == 1; }, "both"},
        {{"-S"}, [] { return Settings.PadsSwapped == 1; }, "-S swaps"},
        {{"-sw"}, [] { return Settings.PadsSwapped == 1; }, "-sw swaps"},
        {{"-I"}, [] { return Settings.AssumeInterleaved == 1 && Settings.AssumeInterleaved2 == 0; }, "-I"},
        {{"-i2"}, [] { return Settings.AssumeInterleaved2 == 1; }, "-i2"},
        {{"-ni"}, [] { return Settings.AssumeNotInterleaved == 1; }, "-ni"},
        {{"-fh"}, [] { return Settings.AssumeHiRom == 1; }, "-fh"},
        {{"-lorom"}, [] { return Settings.AssumeLoRom == 1; }, "-lorom"},
        {{"-he"}, [] { return Settings.AssumeCopierHeader == 1; }, "-he"},
        {{"-nhd"}, [] { return Settings.AssumeNoCopierHeader == 1; }, "-nhd"},
        {{"-bs"}, [] { return Settings.SatellaviewImage == 1; }, "-bs"},
        {{"-NH"}, [] { return Settings.HdmaOff == 1; }, "-NH"},
        {{"-nh", "-hdma"}, [] { return Settings.HdmaOff == 0; }, "-hdma undoes"},
        {{"-hires"}, [] { return Settings.HiResOutput == 1; }, "-hires"},
        {{"-16"}, [] { return Settings.Output16Bit == 1; }, "-16"},
        {{"-dfr"}, [] { return Settings.ShowFrameRate == 1; }, "-dfr"},
        {{"-noirq"}, [] { return Settings.IgnoreIrq == 1; }, "-noirq"},
        {{"-nw"}, [] { return Settings.ClipWindowsOff == 1; }, "-nw"},
        {{"-nw", "-windows"}, [] { return Settings.ClipWindowsOff == 0; }, "-windows"},
        {{"-ne"}, [] { return Settings.EchoOff == 1; }, "-ne"},
        {{"-ne", "-e"}, [] { return Settings.EchoOff == 0; }, "-e"},
        {{"-nosound"}, [] { return Settings.SoundCpuChoice == 0; }, "-nosound"},
        {{"-nosound", "-stereo"},
         [] { return Settings.SoundCpuChoice == 1 && Settings.SoundCpuActive == 1 && Settings.StereoOutput == 1; },
         "last wins"},
        {{"-ns", "-mono"}, [] { return Settings.SoundCpuChoice == 1 && Settings.StereoOutput == 0; }, "-mono"},
        {{"-ns", "-so"}, [] { return Settings.SoundCpuChoice == 1; }, "-so"},
        {{"-ex"}, [] { return Settings.EnvelopeReadback == 1 && Settings.LockstepSound == 0; }, "-ex"},
        {{"-nc"}, [] { return Settings.SampleCacheOff == 1; }, "-nc"},
        {{"-nmv"}, [] { return Settings.MasterVolumeOff == 1; }, "-nmv"},
        {{"-sy"},
         [] {
             // This one option switches on three settings, whereas "-ex" above sets the envelope
             // readback alone and leaves the lockstep at 0.
             return Settings.LockstepSound == 1 && Settings.EnvelopeReadback == 1 && Settings.InterpolateVoices == 1;
         },
         "-sy"},
        {{"-sy2"}, [] { return Settings.LockstepSound == 2; }, "-sy2"},
        {{"-alt"}, [] { return Settings.AlternateBrrDecoder == 1; }, "-alt"},
        {{"-nosfx"}, [] { return Settings.AssumeNoSuperFx == 1 && Settings.AssumeSuperFx == 0; }, "-nosfx"},
        {{"-sfx"}, [] { return Settings.AssumeSuperFx == 1; }, "-sfx"},
        {{"-dsp1"}, [] { return Settings.AssumeDsp1 == 1 && Settings.AssumeNoDsp1 == 0; }, "-dsp1"},
        {{"-nodsp1"}, [] { return Settings.AssumeNoDsp1 == 1; }, "-nodsp1"},
        {{"-nmp"}, [] { return Settings.AllowMultitap == 0; }, "-nmp"},
        {{"-nm"}, [] { return Settings.AllowMouse == 0 && Settings.AllowMultitap == 1; }, "-nm"},
        {{"-nss"}, [] { return Settings.AllowSuperScope == 0; }, "-nss"},
        {{"-mouse", "-superscope"},
         [] { return Settings.StartControllerKind == 4 && Settings.AllowMouse == 1 && Settings.AllowSuperScope == 1; },
         "mouse then scope"},
        {{"-ss", "-mo"}, [] { return Settings.StartControllerKind == 2; }, "scope then mouse"},
        {{"-mo", "-mp"}, [] { return Settings.StartControllerKind == 0 && Settings.AllowMultitap == 1; }, "-mp"},
        // Options that only keep their old meaning change no setting at all.
        {{"-L", "-nl", "-O", "-no", "-lineredraw", "-tr", "-nt"},
         [] {
             SSettings fresh;
             const SSettings now = Settings;
             // With no single field to look at, the whole record is compared with fresh defaults.
             // The reset overwrites the global, so the parsed state is copied before it and put
             // back after it.
             QrxHostDefaultSettings();
             fresh = Settings;
             Settings = now;
             return std::memcmp(&fresh, &now, sizeof now) == 0;
         },
         "no-ops"},
    };
    for (const Case& c : cases) {
        // The framework calls SetUp() once per test, not per row. Without this call a field set by
        // one row would still be set in the next and could make it pass.
        SetUp();
        const ParseResult r = Parse(c.args);
        EXPECT_TRUE(c.holds()) << c.what;
        EXPECT_TRUE(r.messages.empty()) << c.what;
        EXPECT_EQ(r.image, nullptr) << c.what;
    }
}

TEST_F(CommandLine, DebugOptionSetsTheHaltFlag) {
    Parse({"-D"});
    // SetUp() cleared the flags, so equality also shows that the option sets no other flag.
    EXPECT_EQ(CPU.RunFlags, RF_HALT);
}

// The log is created under a fixed name in the current directory, so the test moves into a scratch
// directory for the parse and back afterwards.
TEST_F(CommandLine, TraceOptionOpensTraceLogInTheCurrentDirectory) {
    const std::string dir = qrxtest::ScratchDir("settings_trace");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    // Closes a trace that may still be open, so that a non-null `trace` below can only come from
    // this parse.
    QrxCloseCpuTrace();
    Parse({"-trace"});
    // The log's state and the flags are copied before the clean-up, because closing the trace
    // would change what the checks are meant to see.
    const bool open = trace != nullptr;
    const uint32_t flags = CPU.RunFlags;
    QrxCloseCpuTrace();
    std::filesystem::current_path(previous);
    EXPECT_TRUE(open);
    EXPECT_EQ(flags, RF_TRACE);
    EXPECT_TRUE(std::filesystem::exists(dir + "/trace.log"));
    // The run flags are global; a trace flag left set would carry over into tests that do not use
    // this fixture.
    CPU.RunFlags = 0;
}

// ---------------------------------------------------------------------------
// Number options: accepted values, refused values and their messages
// ---------------------------------------------------------------------------

TEST_F(CommandLine, NumberOptionsTakeValuesInRangeAndReportTheRest) {
    struct Case {
        const char* option;
        const char* value;
        bool accepted;
        // Reads the one setting the row is about, through a function because the settings are
        // separate fields and have to be read after the parse.
        std::function<int32_t()> field;
        int32_t expected;  // the field afterwards (the start-up value when refused)
    };
    const auto cycles = [] { return Settings.CpuSpeedPercent; };
    const auto rate = [] { return static_cast<int32_t>(Settings.SoundRateIndex); };
    const auto reply = [] { return static_cast<int32_t>(Settings.SoundPortReplyMode); };
    const auto pal = [] { return Settings.PalFrameMicros; };
    const auto ntsc = [] { return Settings.NtscFrameMicros; };
    // The rows mark both ends of each range: "-h" takes 50 and 199 but not 49 or 200, and "-ft"
    // takes 1000 and 1e6. "4294967346" is 2^32 + 50, which would pass as 50 if it were cut to 32
    // bits. "-ft" drops the fraction and sets both frame times. 0x4E20 is 20000, the PAL start-up
    // value, so in that row only the message shows the refusal.
    const std::vector<Case> cases = {
        {"-h", "199", true, cycles, 199},
        {"-H", "50", true, cycles, 50},
        {"-cycles", "100", true, cycles, 100},
        {"-h", "0", false, cycles, 100},
        {"-h", "200", false, cycles, 100},
        {"-h", "abc", false, cycles, 100},
        {"-h", "-1", false, cycles, 100},
        {"-h", "49", false, cycles, 100},
        {"-h", "4294967346", false, cycles, 100},
        {"-r", "7", true, rate, 7},
        {"-sq", "0", true, rate, 0},
        {"-soundquality", "9", false, rate, 4},
        {"-r", "-1", false, rate, 4},
        {"-r", "", false, rate, 4},
        {"-sk", "3", true, reply, 3},
        {"-soundskip", "260", false, reply, 0},
        {"-sk", "4", false, reply, 0},
        {"-ft", "20000.9", true, pal, 20000},
        {"-ft", "20000.9", true, ntsc, 20000},
        {"-frametime", "1000", true, ntsc, 1000},
        {"-ft", "1e6", true, pal, 1000000},
        {"-ft", "0", false, ntsc, 16667},
        {"-ft", "999.9", false, pal, 20000},
        {"-ft", "-20000", false, pal, 20000},
        {"-ft", "1000001", false, ntsc, 16667},
        {"-ft", "1e300", false, ntsc, 16667},
        {"-ft", "word", false, ntsc, 16667},
        {"-ft", "nan", false, ntsc, 16667},
        {"-ft", "inf", false, ntsc, 16667},
        {"-ft", "0x4E20", false, pal, 20000},
    };
    for (const Case& c : cases) {
        // A refused row expects the start-up value, so the value accepted by the row before must
        // be gone.
        SetUp();
        const ParseResult r = Parse({c.option, c.value});
        const std::string what = std::string(c.option) + " " + c.value;
        EXPECT_EQ(c.field(), c.expected) << what;
        // The value is consumed either way.
        EXPECT_EQ(r.image, nullptr) << what;
        if (c.accepted) {
            EXPECT_TRUE(r.messages.empty()) << what;
        } else {
            // An assertion that stops the test, because the lines below read messages[0], which
            // must exist.
            ASSERT_EQ(r.messages.size(), 1u) << what;
            EXPECT_EQ(r.messages[0].type, QRX_MSG_ERROR) << what;
            EXPECT_EQ(r.messages[0].number, QRX_MSGNO_BAD_OPTION) << what;
            // The message has to name the option in the spelling that was typed, long or short.
            EXPECT_NE(r.messages[0].text.find(c.option), std::string::npos) << r.messages[0].text;
        }
    }
}

TEST_F(CommandLine, RefusedValueNamesTheAcceptedRange) {
    const ParseResult r = Parse({"-ft", "0"});
    ASSERT_EQ(r.messages.size(), 1u);
    // The refused value is quoted as typed, and both limits belong to the accepted range.
    EXPECT_EQ(r.messages[0].text, "Ignoring -ft 0: expected a number from 1000 to 1000000.");
}

TEST_F(CommandLine, ConsumedArgumentsOfIgnoredOptions) {
    // "-ratio" and "-frameskip" take an argument and change nothing.
    const ParseResult r = Parse({"-ra", "-nosound", "-f", "x", "game.smc"});
    EXPECT_STREQ(r.image, "game.smc");
    EXPECT_EQ(Settings.SoundCpuChoice, 1);  // "-nosound" was the ratio's argument
    EXPECT_TRUE(r.messages.empty());
}

// ---------------------------------------------------------------------------
// Cheat options
// ---------------------------------------------------------------------------

TEST_F(CommandLine, CheatOptionsAddEnabledCheats) {
    const ParseResult r = Parse({"-ar", "7E0DBE09", "-gf", "0123456ABZZ001", "-gg", "D4F1-1111"});
    EXPECT_TRUE(r.messages.empty());
    // One entry from the Pro Action Replay code, two from the Gold Finger code and one from the
    // Game Genie code. "7E0DBE09" splits into address 7E0DBE and value 09. "0123456ABZZ001" splits
    // into address 01234 and the pairs 56, AB and ZZ; the pairs before ZZ go to consecutive
    // addresses.
    ASSERT_EQ(Cheat.entry_count, 4u);
    EXPECT_EQ(Cheat.entries[0].cheat_address, 0x7E0DBEu);
    EXPECT_EQ(Cheat.entries[0].new_value, 0x09);
    // A Gold Finger code whose third pair does not read as hex gives two bytes.
    EXPECT_EQ(Cheat.entries[1].cheat_address, 0x01234u);
    EXPECT_EQ(Cheat.entries[1].new_value, 0x56);
    EXPECT_EQ(Cheat.entries[2].cheat_address, 0x01235u);
    EXPECT_EQ(Cheat.entries[2].new_value, 0xAB);
    for (uint32_t i = 0; i < Cheat.entry_count; ++i) {
        EXPECT_EQ(Cheat.entries[i].is_enabled, 1) << i;
        EXPECT_EQ(Cheat.entries[i].has_replaced_value, 0) << i;
    }
}

TEST_F(CommandLine, BadCheatCodesReportOnceAndParsingGoesOn) {
    struct Case {
        const char* option;
        const char* code;
        int number;
        const char* text;
    };
    // Each kind of code fails in more than one way: a missing hyphen, a digit that is not hex, a
    // wrong length. "0123456" is too short for Gold Finger and gets the length text, while
    // "ZZZZZ56AB00001" has its 14 characters but no readable address, hence the other text.
    const Case cases[] = {
        {"-gg", "D4F11111", QRX_MSGNO_GAME_GENIE, "Invalid Game Genie(tm) code - should be 'xxxx-xxxx'."},
        {"-gamegenie", "D4F1-11G1", QRX_MSGNO_GAME_GENIE, "Invalid Game Genie(tm) code - should be 'xxxx-xxxx'."},
        {"-ar", "7E0DBE0", QRX_MSGNO_ACTION_REPLAY,
         "Invalid Pro Action Replay code - should be 8 hex digits in length."},
        {"-actionreplay", "7E0DBE0Z", QRX_MSGNO_ACTION_REPLAY,
         "Invalid Pro Action Replay code - should be 8 hex digits in length."},
        {"-gf", "0123456", QRX_MSGNO_GOLD_FINGER, "Invalid Gold Finger code should be 14 hex digits in length."},
        {"-goldfinger", "ZZZZZ56AB00001", QRX_MSGNO_GOLD_FINGER, "Invalid Gold Finger code."},
    };
    for (const Case& c : cases) {
        SetUp();
        // The valid option and the image name come after the bad code, so the checks on them show
        // that the parser carried on.
        const ParseResult r = Parse({c.option, c.code, "-p", "after.smc"});
        ASSERT_EQ(r.messages.size(), 1u) << c.code;
        EXPECT_EQ(r.messages[0].type, QRX_MSG_ERROR);
        EXPECT_EQ(r.messages[0].number, c.number) << c.code;
        EXPECT_EQ(r.messages[0].text, c.text);
        EXPECT_EQ(Cheat.entry_count, 0u) << c.code;
        EXPECT_EQ(Settings.AssumePal, 1) << c.code;
        EXPECT_STREQ(r.image, "after.smc");
    }
}

TEST_F(CommandLine, CheatListKeepsItsSeventyFiveEntries) {
    std::vector<std::string> args;
    // The 80 codes must outnumber CHEAT_LIST_SIZE, or the limit is never reached. Each code has
    // its own address, for example i = 74 gives "7E004A01" and address 7E004A.
    for (int i = 0; i < 80; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "7E%04X01", i);
        args.push_back("-ar");
        args.push_back(code);
    }
    Parse(args);
    EXPECT_EQ(Cheat.entry_count, CHEAT_LIST_SIZE);
    // The last slot holds the code with index CHEAT_LIST_SIZE - 1, so the codes beyond the limit
    // were dropped and did not overwrite earlier ones.
    EXPECT_EQ(Cheat.entries[CHEAT_LIST_SIZE - 1].cheat_address, 0x7E0000u + CHEAT_LIST_SIZE - 1);
}

// ---------------------------------------------------------------------------
// The host's hook
// ---------------------------------------------------------------------------

TEST_F(CommandLine, UnknownOptionsGoToTheHostHook) {
    // Host options, with and without arguments, stand before the image name. It is found only if
    // the hook reports correctly how many arguments it has used.
    const ParseResult r =
        Parse({"--frames", "12", "--no-draw", "-sbuf", "4096", "--pad1", "3:A+b,9:-", "--BENCH", "r.sfc"});
    EXPECT_STREQ(r.image, "r.sfc");
    EXPECT_EQ(RunOptions.Frames, 12);
    EXPECT_TRUE(RunOptions.NoDraw);
    EXPECT_TRUE(RunOptions.Bench);
    // This host option lands in the shared settings record, the others here in RunOptions.
    EXPECT_EQ(Settings.AudioBufferBytes, 4096);
    // The comma separates two entries, "3:A+b" and "9:-". In the first, both buttons are joined
    // into one mask, and the case of the letters does not matter.
    ASSERT_EQ(RunOptions.Pads[0].size(), 2u);
    EXPECT_EQ(RunOptions.Pads[0][0].buttons, 0x8080u);
    EXPECT_TRUE(r.messages.empty());
}

// ---------------------------------------------------------------------------
// Usage text and the options that end the program
// ---------------------------------------------------------------------------

TEST(UsageText, CoreLinesSurroundTheHostLinesAndTheProgramEnds) {
    const ChildResult child = RunInChild([] { QrxUsage(); });
    EXPECT_EQ(child.exitCode, 1);
    std::string head, tail;
    for (const char* line : kUsageHead) head += line;
    for (const char* line : kUsageTail) tail += line;
    // Guards the subtractions below: the sizes are unsigned, so output that is too short would
    // wrap round to a huge offset.
    ASSERT_GE(child.err.size(), head.size() + tail.size());
    // The core's lines are anchored to the two ends of the output, so the host may change its own
    // lines in between without breaking these checks.
    EXPECT_EQ(child.err.substr(0, head.size()), head);
    EXPECT_EQ(child.err.substr(child.err.size() - tail.size()), tail);
    // The host's lines come in between, each with its description in column 27.
    const std::string middle = child.err.substr(head.size(), child.err.size() - head.size() - tail.size());
    // "--frames <num>" is 14 characters and 12 spaces follow, so the description starts in column
    // 27, in line with the core's lines.
    EXPECT_NE(middle.find("--frames <num>            Run"), std::string::npos) << middle;
}

TEST(UsageText, EveryCoreLineIsOneMessageOfTypeThreeNumberSix) {
    const ChildResult child = RunInChild([] {
        // RunInChild() has switched the echo on; with it off, standard error carries only what the
        // exit handler prints.
        QrxHostSetEcho(false);
        QrxHostClearMessages();
        // Report what QrxUsage passes before it ends the program.
        std::atexit([] {
            // Runs while the process is ending, when the queue holds all that was reported. No
            // line break is added, because the usage lines bring their own.
            for (const QrxHostMessage& m : QrxHostTakeMessages())
                std::fprintf(stderr, "%d/%d|%s", m.type, m.number, m.text.c_str());
        });
        // Does not return, so the handler has to be registered before this call.
        QrxUsage();
    });
    EXPECT_EQ(child.exitCode, 1);
    std::string expected;
    // With the prefix in front of every line, two lines sent as one message would lack the second
    // "3/6|" and fail the comparison.
    for (const char* line : kUsageHead) expected += std::string("3/6|") + line;
    EXPECT_EQ(child.err.substr(0, expected.size()), expected);
    std::string tail;
    for (const char* line : kUsageTail) tail += std::string("3/6|") + line;
    ASSERT_GE(child.err.size(), tail.size());
    EXPECT_EQ(child.err.substr(child.err.size() - tail.size()), tail);
}

TEST(UsageText, MissingOptionArgumentOrUnknownOptionEndsWithUsage) {
    // Core options without their argument, an option that neither the core nor the host knows, a
    // host option without its argument, and one whose argument cannot be read.
    const std::vector<std::vector<std::string>> commandLines = {
        {"game.smc", "-cycles"}, {"-gg"}, {"-ft"}, {"--bogus", "game.smc"}, {"--frames"}, {"--pad1", "12:Q"},
    };
    for (const auto& args : commandLines) {
        const ChildResult child = RunInChild([&] {
            // Built inside the child, where it stays alive for the whole parse, as the parser
            // works on pointers into these strings.
            std::vector<std::string> storage = args;
            storage.insert(storage.begin(), "qrx-run");
            std::vector<char*> argv;
            for (std::string& a : storage) argv.push_back(a.data());
            argv.push_back(nullptr);
            QrxHostDefaultSettings();
            QrxParseArgs(static_cast<int>(storage.size()), argv.data());
        });
        // If the parser returned instead of ending the program, RunInChild() would give 0 here.
        EXPECT_EQ(child.exitCode, 1) << args[0];
        EXPECT_NE(child.err.find("quorix: QrxUsage: quorix <options> <rom image filename>"), std::string::npos)
            << args[0];
    }
}

// ---------------------------------------------------------------------------
// The cheat list beside an image
// ---------------------------------------------------------------------------

TEST_F(CommandLine, CheatListBesideTheImage) {
    const std::string dir = qrxtest::ScratchDir("settings_pat");
    const std::string listText = "7E0DBE09\n"              // Pro Action Replay only: one cheat, no message
                                 "D4F1-1111\n"             // Game Genie
                                 "0123456ABZZ001\n"        // Gold Finger: two bytes
                                 "not a code\n"            // reported with the Gold Finger converter's text
                                 + std::string(79, 'X') +  // a long line: read as two pieces, each reported
                                 "7E123401\n";             //   ... whose second piece is a valid code
    // The list is found by the image's name with the extension replaced: "game.smc" leads to
    // "game.pat". The test creates only the list; no image is written.
    ASSERT_TRUE(qrxtest::WriteFile(dir + "/game.pat", std::vector<uint8_t>(listText.begin(), listText.end())));
    QrxParseCheatsFile((dir + "/game.smc").c_str());
    const std::vector<QrxHostMessage> messages = QrxHostTakeMessages();
    // One entry each from the first two lines, two from the Gold Finger line, and one from the
    // valid end of the long line. The two messages come from "not a code" and from the piece made
    // of X characters.
    ASSERT_EQ(Cheat.entry_count, 5u);
    EXPECT_EQ(Cheat.entries[0].cheat_address, 0x7E0DBEu);
    EXPECT_EQ(Cheat.entries[2].cheat_address, 0x01234u);
    EXPECT_EQ(Cheat.entries[3].cheat_address, 0x01235u);
    EXPECT_EQ(Cheat.entries[4].cheat_address, 0x7E1234u);
    ASSERT_EQ(messages.size(), 2u);
    for (const QrxHostMessage& m : messages) {
        EXPECT_EQ(m.type, QRX_MSG_ERROR);
        EXPECT_EQ(m.number, QRX_MSGNO_GAME_GENIE);
        EXPECT_EQ(m.text, "Invalid Gold Finger code should be 14 hex digits in length.");
    }
    // No list: nothing happens.
    Cheat.entry_count = 0;
    // There is no "other.pat". The count was set to 0 and the earlier messages were already taken,
    // so anything found below would come from this call.
    QrxParseCheatsFile((dir + "/other.smc").c_str());
    EXPECT_EQ(Cheat.entry_count, 0u);
    EXPECT_TRUE(QrxHostTakeMessages().empty());
}
