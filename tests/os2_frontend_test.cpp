// The front end's input events and control keys, its options, its port
// functions and its settings profile.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "apu.h"
#include "frontend.h"
#include "gfx.h"
#include "memmap.h"
#include "os2.h"
#include "port.h"
#include "ppu.h"
#include "quorix.h"
#include "specialnodes.h"
#include "testutil.h"

namespace {

using qrxtest::ReadText;

// Truncates any earlier file. The temporary stream is destroyed at the end of the statement, which
// flushes and closes it, so the next statement can already read the text. Binary mode stores the
// bytes exactly as given.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The console's memories, so that the save and load keys have a machine.
class MachineEnvironment : public ::testing::Environment {
public:
    // A fatal failure here keeps gtest from running the tests at all, so no case has to check for
    // itself that the machine came up.
    void SetUp() override {
        ASSERT_TRUE(Memory.Init());
        ASSERT_TRUE(QrxInitAPU());
    }
};
// The call has to run during static initialization, before main starts the tests, so it sits in
// the initializer of a variable. gtest takes ownership of the environment and deletes it; nothing
// here may do so.
const auto* const kMachine = ::testing::AddGlobalTestEnvironment(new MachineEnvironment);

// Every case runs in a directory of its own with its own debug log.
class FrontEnd : public ::testing::Test {
protected:
    std::string dir;
    // The cases share the front end's globals within one process, so each one that an earlier case
    // may have changed is put back here. The chdir comes before OpenDebugLog because the log, the
    // profile and the default snapshot directory are all found relative to the current directory.
    // gamestarted must be 1, or ProcessEvent drops the input.
    void SetUp() override {
        dir = qrxtest::ScratchDir("frontend");
        ASSERT_EQ(chdir(dir.c_str()), 0);
        OpenDebugLog();
        CreateHostSemaphores();
        ResetControlKeys();
        setup = Ssetup{};
        pads[0] = pads[1] = 0;
        mouseX = mouseY = 0;
        mouseButtons = 0;
        gamestarted = 1;
        exitemu = haltflag = 0;
        GFX.InfoText = nullptr;
        GFX.InfoTextTimeout = 0;
    }
    // Only QUORIX_SNAPSHOT_DIR is cleared for every case. A case that sets HOLLIX_SNAPSHOT_DIR has
    // to unset it itself, or the later ones save somewhere else.
    void TearDown() override {
        CloseHostSemaphores();
        CloseDebugLog();
        gamestarted = 0;
        unsetenv("QUORIX_SNAPSHOT_DIR");
        Memory.ImagePath.clear();
    }
    // Closing the log gets its buffered lines into the file, and opening it again starts it empty.
    // Each call therefore returns just the lines written since the previous call; a case that
    // searches for several lines must keep the returned string.
    std::string Log() {
        CloseDebugLog();
        const std::string text = ReadText(dir + "/debug.log");
        OpenDebugLog();
        return text;
    }
};

// The last argument 0 makes an ordinary release. A release caused by a lost focus passes
// IE_KEYUP_FOCUS_LOST there and is treated differently.
void Key(int16_t code, bool down) { ProcessEvent(down ? IE_KEYDOWN : IE_KEYUP, code, 0); }

// ---- joypads and control keys --------------------------------------------------------

TEST_F(FrontEnd, BuiltInKeysDriveBothPads) {
    struct Case {
        int16_t code;
        int pad;
        uint32_t mask;
    };
    // The rows follow the order of controls[]: row 0 is pad 1's Up, row 11 its Start, row 12 pad
    // 2's Up and row 23 pad 2's Start. For each pad the twelve masks cover bits 4 to 15 once.
    const Case cases[] = {
        {0x48, 0, 0x0800}, {0x50, 0, 0x0400}, {0x4B, 0, 0x0200}, {0x4D, 0, 0x0100}, {0x10, 0, 0x0020},
        {0x11, 0, 0x0010}, {0x1F, 0, 0x0040}, {0x1E, 0, 0x4000}, {0x2D, 0, 0x0080}, {0x2C, 0, 0x8000},
        {0x0F, 0, 0x2000}, {0x1C, 0, 0x1000}, {0x64, 1, 0x0800}, {0x65, 1, 0x0400}, {0x62, 1, 0x0200},
        {0x63, 1, 0x0100}, {0x61, 1, 0x0020}, {0x37, 1, 0x0010}, {0x49, 1, 0x0040}, {0x47, 1, 0x4000},
        {0x51, 1, 0x0080}, {0x4F, 1, 0x8000}, {0x4E, 1, 0x2000}, {0x60, 1, 0x1000},
    };
    for (const Case& c : cases) {
        Key(c.code, true);
        EXPECT_EQ(pads[c.pad].load(), c.mask) << std::hex << c.code;
        // The other pad is checked as well, since both pads are served by one key table and a
        // wrong index would set the bit on the wrong side.
        EXPECT_EQ(pads[1 - c.pad].load(), 0u);
        // Bit 31 tells the console that a pad is connected, so Up on pad 1 reads as 0x80000000 |
        // 0x0800 = 0x80000800.
        EXPECT_EQ(QrxReadJoypad(c.pad), 0x80000000u | c.mask);
        Key(c.code, false);
        EXPECT_EQ(pads[c.pad].load(), 0u);
    }
    // Buttons combine by OR: 0x0800 | 0x1000 = 0x1800. Letting Up go clears its own bit and leaves
    // Start at 0x1000.
    Key(0x48, true);
    Key(0x1C, true);
    EXPECT_EQ(pads[0].load(), 0x1800u);
    Key(0x48, false);
    EXPECT_EQ(pads[0].load(), 0x1000u);
}

TEST_F(FrontEnd, OnlyTwoPadsAreConnected) {
    pads[0] = 0x1234;
    pads[1] = 0x4321;
    // The numbers lie on both sides of the valid 0 and 1. The result is a plain 0, without bit 31,
    // so these ports read as empty rather than as pads with nothing pressed.
    for (int32_t pad : {-1, 2, 3, 4, 100}) EXPECT_EQ(QrxReadJoypad(pad), 0u) << pad;
    EXPECT_EQ(QrxReadJoypad(0), 0x80001234u);
    EXPECT_EQ(QrxReadJoypad(1), 0x80004321u);
}

TEST_F(FrontEnd, SharedKeysGoToTheFirstMatch) {
    // The key table is searched from entry 0 and the search ends at the first hit, so entry 0
    // hides entry 12 and pad 1's B hides the power-off entry. SetUp's ResetControlKeys undoes
    // these changes for the next case.
    controls[12].key = 0x48;                 // pad 2 Up on pad 1's Up key
    controls[CONTROL_POWER_OFF].key = 0x2C;  // power off on pad 1's B key
    Key(0x48, true);
    EXPECT_EQ(pads[0].load(), 0x0800u);
    EXPECT_EQ(pads[1].load(), 0u);
    Key(0x2C, true);
    // The release matters here because the special keys act on release; had the power-off entry
    // been reached, exitemu would now be 1.
    Key(0x2C, false);
    EXPECT_EQ(exitemu.load(), 0);
    // B was set and cleared again, while Up is still held from before.
    EXPECT_EQ(pads[0].load(), 0x0800u);
}

TEST_F(FrontEnd, KeyCodesAboveEightBitsMatchTheirLowByte) {
    // Only the stored key is cut to its low byte: 0x148 & 0xFF = 0x48.
    controls[0].key = 0x148;
    Key(0x48, true);
    EXPECT_EQ(pads[0].load(), 0x0800u);
}

TEST_F(FrontEnd, CodesNoEntryHoldsAreIgnored) {
    // The event's own code is compared whole. 0x148 ends in 0x48 (pad 1 Up) and 300 is 0x12C,
    // ending in 0x2C (pad 1 B); if the code were cut to eight bits like the stored key, both would
    // press a button.
    for (int16_t code : {int16_t(-1), int16_t(0), int16_t(0x59), int16_t(0x148), int16_t(300)}) {
        Key(code, true);
        Key(code, false);
    }
    EXPECT_EQ(pads[0].load() | pads[1].load(), 0u);
    EXPECT_EQ(exitemu.load() | haltflag.load(), 0);
}

TEST_F(FrontEnd, AutoRepeatKeepsThePadBitAndSpecialsActOnRelease) {
    // A repeated key-down ORs in a bit that is already set, so auto-repeat changes nothing. If
    // pause acted on key-down instead, holding it would flip haltflag with each repeat.
    for (int i = 0; i < 3; ++i) Key(0x1C, true);
    EXPECT_EQ(pads[0].load(), 0x1000u);
    for (int i = 0; i < 3; ++i) Key(0x58, true);  // pause key held: nothing yet
    EXPECT_EQ(haltflag.load(), 0);
    Key(0x58, false);
    EXPECT_EQ(haltflag.load(), 1);
}

TEST_F(FrontEnd, PauseTwiceResumesAndPowerOffWhilePausedEnds) {
    // Posted beforehand so that the reset done by pausing can be seen. A semaphore left posted
    // would let the paused loop run straight on. The waits use a timeout of 0 and so only test the
    // state.
    qplat::EventPost(haltSem);
    Key(0x58, false);
    EXPECT_EQ(haltflag.load(), 1);
    EXPECT_EQ(qplat::EventWait(haltSem, 0), qplat::kSemTimeout) << "pausing resets the wake-up";
    Key(0x58, false);
    EXPECT_EQ(haltflag.load(), 0);
    EXPECT_EQ(qplat::EventWait(haltSem, 0), qplat::kSemOk) << "resuming wakes the loop";
    // The resume above left the semaphore posted; it is cleared so that the last wait can succeed
    // only through a new post.
    qplat::EventReset(haltSem, nullptr);
    Key(0x58, false);
    // Power off during a pause has to do three things: set exitemu, drop haltflag and post
    // haltSem. Without the post, a loop waiting on the semaphore would not wake to see that it
    // should end.
    Key(0x01, false);
    EXPECT_EQ(exitemu.load(), 1);
    EXPECT_EQ(haltflag.load(), 0);
    EXPECT_EQ(qplat::EventWait(haltSem, 0), qplat::kSemOk);
}

TEST_F(FrontEnd, NothingActsWhileNoGameRuns) {
    // gamestarted gates the pads, the special keys and the pointer alike, so one event of each
    // kind is sent.
    gamestarted = 0;
    Key(0x1C, true);
    Key(0x01, false);
    ProcessEvent(IE_MOUSEMOVE, 5, 6);
    EXPECT_EQ(pads[0].load(), 0u);
    EXPECT_EQ(exitemu.load(), 0);
    EXPECT_EQ(mouseX.load(), 0);
}

TEST_F(FrontEnd, AKeyHeldWhileTheGameStopsStaysSetUntilReleasedInTheNext) {
    Key(0x1C, true);
    gamestarted = 0;  // the game stops with Start held
    // The release arrives while no game runs and is dropped like any other event, so the Start bit
    // 0x1000 survives in pads[0].
    Key(0x1C, false);
    EXPECT_EQ(pads[0].load(), 0x1000u);
    gamestarted = 1;  // the next game sees it held until it is released
    EXPECT_EQ(QrxReadJoypad(0), 0x80001000u);
    Key(0x1C, false);
    EXPECT_EQ(pads[0].load(), 0u);
}

TEST_F(FrontEnd, JoystickAndUnknownEventsAreIgnored) {
    // 0x1C is pad 1's Start key, so an event wrongly taken for a key-down would show up as 0x1000
    // in pads[0], and one taken for a pointer move would put 28 into mouseX.
    for (int type : {5, 6, 7, 8, 9, -1}) ProcessEvent(static_cast<InputEventType>(type), 0x1C, 0x1C);
    EXPECT_EQ(pads[0].load() | mouseButtons.load(), 0u);
    EXPECT_EQ(mouseX.load(), 0);
}

TEST_F(FrontEnd, SaveAndLoadKeysNameTheStateAndForgetTheTimeSpent) {
    // With both variables unset, the states go to Snapshots below the current directory, which is
    // the case's own.
    unsetenv("QUORIX_SNAPSHOT_DIR");
    unsetenv("HOLLIX_SNAPSHOT_DIR");
    // The state takes the image's file name without its last extension.
    const struct {
        const char* image;
        const char* state;
    } cases[] = {
        {"/roms/some dir/My Game.sfc", "My Game.qrx"},
        {"/roms/GAME.sfc.gz", "GAME.sfc.qrx"},
    };
    std::string expectedLog;
    for (const auto& c : cases) {
        Memory.ImagePath = c.image;
        // 0x3B saves and 0x3C loads. The order counts: the load needs the state that the save has
        // just written.
        for (int16_t code : {0x3B, 0x3C}) {
            // A backlog of 9 frames and a posted frame semaphore stand for the time a slow save
            // takes. The key must clear both, or the game would skip frames to catch up with time
            // in which it did not run.
            howfarbehind = 9;
            qplat::EventPost(framesem);
            Key(code, false);
            EXPECT_EQ(howfarbehind.load(), 0u);
            EXPECT_EQ(qplat::EventWait(framesem, 0), qplat::kSemTimeout);
        }
        EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/Snapshots/" + c.state)) << c.image;
        expectedLog += std::string("Saving snapshot ") + c.state + ".\nLoading snapshot " + c.state + ".\n";
    }
    // Log() is called once, after both images, so the four lines are compared in order and any
    // additional line would fail the case.
    EXPECT_EQ(Log(), expectedLog);
    EXPECT_EQ(GFX.InfoText, nullptr) << "a key that worked shows nothing";
    howfarbehind = 4;
    Key(0x3D, false);  // clipboard
    EXPECT_EQ(howfarbehind.load(), 0u);
}

// A save or load key that fails says so in one line of the log, naming the
// file and the reason, and on the picture in a short line; an old state
// stays as it was.
TEST_F(FrontEnd, FailedStateKeysMakeOneLineAndShowOnThePicture) {
    Memory.ImagePath = "/roms/My Game.sfc";
    const std::string states = dir + "/states";
    struct Case {
        const char* what;
        bool save;
        std::string directory;  // the snapshot directory
        const char* content;    // of My Game.qrx there beforehand, when not null
        bool locked;            // the directory lets nothing in (file modes must bind)
        std::string reason;
    };
    // The first case names a directory that is never created. The others use states, which is
    // emptied before each round, so a file can be there only through content.
    const Case cases[] = {
        {"a save into a directory that is not there", true, dir + "/missing", nullptr, false,
         "No such file or directory"},
        {"a load without a state", false, states, nullptr, false, "No such file or directory"},
        {"a load of a file that is no state", false, states, "not a state\n", false,
         "File not in Quorix freeze format"},
        {"a save into a directory without write permission", true, states, "the old state\n", true,
         "Permission denied"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(states);
        std::filesystem::create_directories(states);
        const std::string file = c.directory + "/My Game.qrx";
        if (c.content != nullptr) WriteText(file, c.content);
        setenv("QUORIX_SNAPSHOT_DIR", c.directory.c_str(), 1);
        // The result is dropped on purpose: the comparison below is with the whole log, which must
        // hold nothing from the round before.
        Log();  // starts the log afresh
        GFX.InfoText = nullptr;
        {
            // The mode is changed before the rights are given up. The rights object lives to the
            // end of the block, so the chmod back to 0755 and the reading of the results happen
            // with the normal rights again.
            if (c.locked) chmod(c.directory.c_str(), 0555);
            qrxtest::WithoutRootRights rights;
            // Mode bits do not hold root back. If the rights could not be given up, the save would
            // succeed, so this row proves nothing and is passed over.
            if (c.locked && !rights.Active()) continue;
            Key(c.save ? 0x3B : 0x3C, false);
        }
        chmod(c.directory.c_str(), 0755);
        const char* verb = c.save ? "save" : "load";
        // The whole log is compared, so the failure takes exactly one line after the announcing
        // one. The log names the full path, while the text on the picture leaves it out to stay
        // short.
        EXPECT_EQ(Log(), std::string(c.save ? "Saving" : "Loading") + " snapshot My Game.qrx.\nCannot " + verb +
                             " the state " + file + ": " + c.reason + "\n")
            << c.what;
        ASSERT_NE(GFX.InfoText, nullptr) << c.what;
        EXPECT_EQ(std::string(GFX.InfoText), std::string("Cannot ") + verb + " the state: " + c.reason) << c.what;
        EXPECT_GT(GFX.InfoTextTimeout, 0u) << c.what;
        if (c.content != nullptr) {
            EXPECT_EQ(ReadText(file), c.content) << c.what;
        }
        // A row with content leaves its one old file and the others leave the directory empty. Any
        // further entry would be the temporary file of a save that was given up.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(states), std::filesystem::directory_iterator()),
                  c.content != nullptr ? 1 : 0)
            << c.what << ": no temporary is left";
    }
}

TEST_F(FrontEnd, KeysFreedByALostFocusLetTheirButtonsGoAndCommandNothing) {
    Memory.ImagePath = "/roms/Game.sfc";
    Key(0x4D, true);  // pad 1 Right
    Key(0x64, true);  // pad 2 Up
    // A release marked as focus loss still clears the pad bit, since otherwise the button would
    // stay held with nobody pressing it.
    for (int16_t code : {0x4D, 0x64}) ProcessEvent(IE_KEYUP, code, IE_KEYUP_FOCUS_LOST);
    EXPECT_EQ(pads[0].load() | pads[1].load(), 0u);
    // Power off, pause, save, load and the clipboard: none of them acts.
    howfarbehind = 9;
    // Save, load and the clipboard each set howfarbehind to 0 when they act, so the 9 still being
    // there shows that none of them ran, and so does the empty log.
    for (int16_t code : {0x01, 0x58, 0x3B, 0x3C, 0x3D}) ProcessEvent(IE_KEYUP, code, IE_KEYUP_FOCUS_LOST);
    EXPECT_EQ(exitemu.load() | haltflag.load(), 0);
    EXPECT_EQ(howfarbehind.load(), 9u);
    EXPECT_EQ(Log(), "");
    Memory.ImagePath.clear();
}

TEST_F(FrontEnd, PointerAndButtons) {
    // The position is stored as it comes, without clipping: a negative coordinate and one below
    // the picture both reach the reader unchanged.
    ProcessEvent(IE_MOUSEMOVE, -5, 300);
    ProcessEvent(IE_BUTTONDOWN, 1, 0);
    ProcessEvent(IE_BUTTONDOWN, 2, 0);
    // The 7s are markers. A read of port 1 returns false and must leave all three outputs alone;
    // the read of port 0 then overwrites them.
    int32_t x = 7, y = 7;
    uint32_t buttons = 7;
    EXPECT_FALSE(QrxReadMousePosition(1, x, y, buttons));
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 7);
    EXPECT_EQ(buttons, 7u);
    ASSERT_TRUE(QrxReadMousePosition(0, x, y, buttons));
    EXPECT_EQ(x, -5);
    EXPECT_EQ(y, 300);
    // The buttons are a bit mask: 1 | 2 = 3.
    EXPECT_EQ(buttons, 3u);
    // Button 3 is both bits: its release clears button 1 while held.
    ProcessEvent(IE_BUTTONUP, 3, 0);
    // The Super Scope reads the same shared pointer state as the mouse, so it sees the release
    // too: 3 & ~3 = 0.
    ASSERT_TRUE(QrxReadSuperScopePosition(x, y, buttons));
    EXPECT_EQ(buttons, 0u);
}

// ---- options --------------------------------------------------------------------------

const char* ParseLine(std::vector<std::string> words) {
    static std::vector<std::string> kept;
    static std::vector<char*> argv;
    kept = std::move(words);
    kept.insert(kept.begin(), "quorix");
    argv.clear();
    // The pointers are taken only after the insert, because inserting can move the strings. The
    // closing null follows the argv convention and is not counted in argc.
    for (std::string& w : kept) argv.push_back(w.data());
    argv.push_back(nullptr);
    return QrxParseArgs(static_cast<int>(kept.size()), argv.data());
}

TEST_F(FrontEnd, HostOptionsIgnoreLetterCase) {
    struct Case {
        std::vector<std::string> words;
        int32_t maxSkip;
    };
    // Numbers are read leniently: leading blanks are skipped and reading stops at the first
    // non-digit, so " 12abc" gives 12 and "x" gives 0. A negative number is stored as it is.
    const Case cases[] = {
        {{"-MAXSKIP", "5"}, 5}, {{"-ms", "5"}, 5},        {{"-MS", " 12abc"}, 12},
        {{"-maxskip", "x"}, 0}, {{"-MaxSkip", "-2"}, -2},
    };
    for (const Case& c : cases) {
        // 99 differs from each expected value, so the 0 for "x" is known to have been stored and
        // not left over.
        setup.maxSkip = 99;
        ParseLine(c.words);
        EXPECT_EQ(setup.maxSkip, c.maxSkip) << c.words[0] << " " << c.words[1];
    }
    Settings.AudioBufferBytes = 0;
    // The first word that is no option is returned as the image's name; the option before it has
    // used up its number.
    EXPECT_STREQ(ParseLine({"-SBUF", "4096", "game.sfc"}), "game.sfc");
    EXPECT_EQ(Settings.AudioBufferBytes, 4096);
    // 3002 is neither a power of two nor a multiple of 4 and is still kept exactly.
    ParseLine({"-soundbuffer", "3002"});
    EXPECT_EQ(Settings.AudioBufferBytes, 3002);
    stretchblit = 0;
    ParseLine({"-STB", "-Share", "-NCM"});
    EXPECT_EQ(stretchblit.load(), 1);
    EXPECT_EQ(setup.shareAudio, 1);
    EXPECT_EQ(setup.noCustomModes, 1);
}

TEST_F(FrontEnd, ShortShareIsTheCoresSpeedHackOption) {
    setup.shareAudio = 0;
    Settings.IdleSkipChoice = 0;
    // -sh is not taken as a shortened -share: the host leaves it alone and it reaches the core,
    // where it sets IdleSkipChoice.
    ParseLine({"-sh"});
    EXPECT_EQ(setup.shareAudio, 0);
    EXPECT_EQ(Settings.IdleSkipChoice, 1);
}

TEST_F(FrontEnd, OptionWithoutItsNumberShowsTheUsage) {
    for (const char* option : {"-maxskip", "-sbuf", "-bogus"}) {
        // The parse ends the process with status 1, so gtest runs it in a child. The child's usage
        // text goes to debug.log, which this process reads afterwards; the empty pattern accepts
        // whatever is on standard error.
        EXPECT_EXIT(ParseLine({option}), ::testing::ExitedWithCode(1), "") << option;
        const std::string log = Log();
        EXPECT_NE(log.find("-maxskip or -ms     Set maximum frames to skip in a row\n        (auto frame rate "
                           "only, default = 3)\n\n"),
                  std::string::npos)
            << option;
        EXPECT_NE(log.find("-nocustommodes or -ncm    Disallow MGL to create and use custom video modes.\n\n"),
                  std::string::npos);
    }
}

// ---- names and saved-state streams ----------------------------------------------------------

TEST_F(FrontEnd, BasenamesTakeTheirOwnSeparator) {
    struct Case {
        const char* path;
        const char* qrx;
        const char* last;
    };
    // QrxBasename cuts at the last slash and looks for a backslash only when there is no slash:
    // "a/b\c" gives "b\c", while "C:\x\y.sfc" gives "y.sfc". os2::basename cuts at whichever
    // separator comes last, so the first path gives "c". A path that ends in its separator gives
    // an empty name with both.
    const Case cases[] = {
        {"a/b\\c", "b\\c", "c"},
        {"a\\b/c", "c", "c"},
        {"plain", "plain", "plain"},
        {"dir/", "", ""},
        {"C:\\x\\y.sfc", "y.sfc", "y.sfc"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(QrxBasename(c.path), c.qrx) << c.path;
        EXPECT_STREQ(os2::basename(c.path), c.last) << c.path;
    }
}

TEST_F(FrontEnd, SnapshotDirectoryIsMadeWithoutLeavingTheCurrentDirectory) {
    unsetenv("QUORIX_SNAPSHOT_DIR");
    unsetenv("HOLLIX_SNAPSHOT_DIR");
    EXPECT_EQ(QrxGetSnapshotDirectory(), "./Snapshots");
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/Snapshots"));
    // Making the directory must not move the process, since the profile and the log are found
    // relative to the current directory.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir));
    Memory.ImagePath = "/roms/My Game.v1.smc";
    // Only the last extension is replaced, so the ".v1" stays part of the name.
    EXPECT_EQ(QrxGetFilename(".srm"), "./Snapshots/My Game.v1.srm");
    // The HOLLIX variable counts only while the QUORIX one is unset; once both are set, the QUORIX
    // one wins. The name is put together without looking whether the directory exists.
    setenv("HOLLIX_SNAPSHOT_DIR", "/elsewhere", 1);
    EXPECT_EQ(QrxGetFilename(".cht"), "/elsewhere/My Game.v1.cht");
    setenv("QUORIX_SNAPSHOT_DIR", "/first", 1);
    EXPECT_EQ(QrxGetSnapshotDirectory(), "/first");
    unsetenv("QUORIX_SNAPSHOT_DIR");
    unsetenv("HOLLIX_SNAPSHOT_DIR");
    Memory.ImagePath.clear();
}

TEST_F(FrontEnd, OverlongNamesAreRefusedWithALogLine) {
    // PATH_MAX counts the terminating zero, so a name of PATH_MAX characters is already one too
    // long.
    const std::string longName(PATH_MAX, 'n');
    EXPECT_EQ(JoinPath("dir", longName), "");
    EXPECT_EQ(JoinPath("dir", "ok"), "dir/ok");
    // A directory that already ends in a slash gets no second one.
    EXPECT_EQ(JoinPath("dir/", "ok"), "dir/ok");
    EXPECT_NE(Log().find("longer than the system allows"), std::string::npos);
    gzFile file = nullptr;
    EXPECT_FALSE(QrxOpenSnapshotFile(longName.c_str(), false, &file));
    EXPECT_EQ(file, nullptr);
}

TEST_F(FrontEnd, SnapshotNamesAndTheirPlaces) {
    const std::string states = dir + "/states";
    std::filesystem::create_directories(states + "/sub");
    setenv("QUORIX_SNAPSHOT_DIR", states.c_str(), 1);
    struct Case {
        std::string given;
        std::string file;
    };
    // A name without a slash goes into the snapshot directory, and one with a slash is taken as a
    // path of its own. ".qrx" is added only where there is no extension. A backslash is an
    // ordinary character here: "sub\name" becomes one file called "sub\name.qrx", although a
    // directory sub exists.
    const Case cases[] = {
        {"bare", states + "/bare.qrx"},   {"with.ext", states + "/with.ext"}, {"sub\\name", states + "/sub\\name.qrx"},
        {dir + "/abs", dir + "/abs.qrx"}, {"./here.s01", dir + "/here.s01"},
    };
    for (const Case& c : cases) {
        gzFile file = nullptr;
        ASSERT_TRUE(QrxOpenSnapshotFile(c.given.c_str(), false, &file)) << c.given;
        ASSERT_EQ(gzputs(file, "state"), 5);
        EXPECT_FALSE(std::filesystem::exists(c.file)) << "written under a temporary name first";
        QrxCloseSnapshotFile(file);
        EXPECT_TRUE(std::filesystem::exists(c.file)) << c.given;
        ASSERT_TRUE(QrxOpenSnapshotFile(c.given.c_str(), true, &file));
        // The buffer is zeroed and at most 7 of its 8 bytes are read, so the text is always
        // terminated. The return of 5 shows that nothing follows the word.
        char text[8] = {};
        EXPECT_EQ(gzread(file, text, 7), 5);
        EXPECT_STREQ(text, "state");
        QrxCloseSnapshotFile(file);
    }
    // Starts non-null so that the check can tell that a failed open sets the handle to null.
    gzFile missing = reinterpret_cast<gzFile>(1);
    EXPECT_FALSE(QrxOpenSnapshotFile("not there", true, &missing));
    EXPECT_EQ(missing, nullptr);
    unsetenv("QUORIX_SNAPSHOT_DIR");
}

TEST_F(FrontEnd, FailedSnapshotSaveKeepsThePreviousOne) {
    const std::string states = dir + "/states";
    std::filesystem::create_directories(states);
    setenv("QUORIX_SNAPSHOT_DIR", states.c_str(), 1);
    gzFile file = nullptr;
    ASSERT_TRUE(QrxOpenSnapshotFile("game", false, &file));
    gzputs(file, "new state");
    // The directory is made only after the open, because an open onto a directory is refused at
    // once. A directory with something in it cannot be replaced by a rename, so the failure falls
    // into QrxCloseSnapshotFile, which must then remove its temporary file and report in the log.
    std::filesystem::create_directories(states + "/game.qrx/kept");  // now the name cannot be replaced
    QrxCloseSnapshotFile(file);
    EXPECT_TRUE(std::filesystem::is_directory(states + "/game.qrx/kept"));
    EXPECT_FALSE(std::filesystem::exists(states + "/game.qrx.tmp"));
    EXPECT_NE(Log().find("the previous one is kept"), std::string::npos);
    unsetenv("QUORIX_SNAPSHOT_DIR");
}

// F1's save onto a name that is no regular file (a pipe, a device, a
// directory) is refused before anything is written, and the log says why.
TEST_F(FrontEnd, SnapshotSavesOntoNodesThatAreNoFilesAreRefused) {
    const std::string states = dir + "/states";
    std::filesystem::create_directories(states);
    setenv("QUORIX_SNAPSHOT_DIR", states.c_str(), 1);
    for (const qrxtest::SpecialNode& node : qrxtest::MakeSpecialNodes(states, ".qrx")) {
        SCOPED_TRACE(node.what);
        gzFile file = reinterpret_cast<gzFile>(1);
        // Just the file name is passed, so the node is found through the snapshot directory as
        // with a real save. The refusal has to come before any open for writing: opening a pipe
        // that way blocks until somebody reads it.
        EXPECT_FALSE(QrxOpenSnapshotFile(std::filesystem::path(node.path).filename().c_str(), false, &file));
        EXPECT_EQ(file, nullptr);
        EXPECT_TRUE(qrxtest::StillThere(node));
        EXPECT_NE(Log().find("Cannot write the saved state \"" + node.path + "\": " + node.refusal), std::string::npos);
    }
    unsetenv("QUORIX_SNAPSHOT_DIR");
}

// ---- the settings profile ---------------------------------------------------------------------

TEST_F(FrontEnd, WithoutAProfileEverySettingKeepsItsInitialValue) {
    // The fresh directory holds no QUORIX.INI. That is the normal state of a first run, so the
    // load changes nothing and logs nothing.
    LoadSetupFromINI();
    const Ssetup initial;
    EXPECT_EQ(setup.soundQuality, 4);  // 22050 Hz: a first run has sound
    EXPECT_EQ(setup.maxSkip, 0);
    EXPECT_EQ(setup.forcedSkip, 7);
    EXPECT_EQ(setup.grabMouse, 3);
    EXPECT_EQ(setup.audioBufferSize, 0);
    EXPECT_EQ(setup.transparency, initial.transparency);
    EXPECT_EQ(setup.noCustomModes, 0);
    EXPECT_TRUE(setup.romPath.empty());
    EXPECT_EQ(controls[11].key, 0x1Cu);
    EXPECT_EQ(controls[CONTROL_CLIPBOARD].key, 0x3Du);
    EXPECT_EQ(Log(), "");
}

TEST_F(FrontEnd, ProfileRoundTripsEveryField) {
    // The values differ from the initial ones, for instance 7 against 4 for the sound quality and
    // 10 against 7 for the forced skip, so a field that is not stored or not loaded cannot pass by
    // its default.
    setup.transparency = 0;
    setup.sixteenBit = 0;
    setup.autoFrameSkip = 0;
    setup.stereo = 0;
    setup.interpolate = 0;
    setup.stretchBlit = 0;
    setup.joystick = 0;
    setup.shareAudio = 0;
    setup.noCustomModes = 1;
    setup.grabMouse = 0;
    setup.maxSkip = 3;
    setup.forcedSkip = 10;
    setup.soundQuality = 7;
    setup.audioBufferSize = 0x7F04;
    setup.romPath = "/home/player/roms/a game.sfc";
    controls[11].key = 0x39;
    controls[CONTROL_PAUSE].key = 0x19;
    SaveSetupToINI();
    const std::string text = ReadText(dir + "/QUORIX.INI");
    // Numbers are stored as four bytes in hex, lowest byte first: 0x7F04 becomes 04 7f 00 00. Keys
    // and flags take a single byte.
    EXPECT_NE(text.find("Audio buffer size=047f0000\n"), std::string::npos);
    EXPECT_NE(text.find("Force frame skip value=0a000000\n"), std::string::npos);
    EXPECT_NE(text.find("Pad 1 Start button=39\n"), std::string::npos);
    const Ssetup saved = setup;
    // Everything is put back to its defaults before the load, so whatever matches saved afterwards
    // must have come from the file.
    setup = Ssetup{};
    ResetControlKeys();
    LoadSetupFromINI();
    EXPECT_EQ(setup.transparency, 0);
    EXPECT_EQ(setup.sixteenBit, 0);
    EXPECT_EQ(setup.autoFrameSkip, 0);
    EXPECT_EQ(setup.stereo, 0);
    EXPECT_EQ(setup.interpolate, 0);
    EXPECT_EQ(setup.stretchBlit, 0);
    EXPECT_EQ(setup.joystick, 0);
    EXPECT_EQ(setup.shareAudio, 0);
    EXPECT_EQ(setup.noCustomModes, 1);
    EXPECT_EQ(setup.grabMouse, 0);
    EXPECT_EQ(setup.maxSkip, saved.maxSkip);
    EXPECT_EQ(setup.forcedSkip, saved.forcedSkip);
    EXPECT_EQ(setup.soundQuality, saved.soundQuality);
    EXPECT_EQ(setup.audioBufferSize, saved.audioBufferSize);
    EXPECT_EQ(setup.romPath, saved.romPath);
    EXPECT_EQ(controls[11].key, 0x39u);
    EXPECT_EQ(controls[CONTROL_PAUSE].key, 0x19u);
    EXPECT_EQ(controls[0].key, 0x48u);
}

TEST_F(FrontEnd, PartialProfileChangesOnlyItsKeys) {
    WriteText(dir + "/QUORIX.INI", "[Video options]\nForce frame skip value=02000000\n"
                                   "[Keyboard options]\nPad 2 Start button=1c\n");
    LoadSetupFromINI();
    Ssetup expected;
    expected.forcedSkip = 2;
    EXPECT_EQ(setup.forcedSkip, 2);
    EXPECT_EQ(setup.soundQuality, expected.soundQuality);
    EXPECT_EQ(setup.maxSkip, expected.maxSkip);
    EXPECT_EQ(setup.grabMouse, expected.grabMouse);
    // Entry 23 moves from 0x60 to 0x1C although pad 1's Start already holds that key: a load does
    // not reject shared keys. Its neighbour, entry 22, keeps 0x4E.
    EXPECT_EQ(controls[23].key, 0x1Cu);
    EXPECT_EQ(controls[22].key, 0x4Eu);
}

TEST_F(FrontEnd, ValuesOfTheWrongSizeAreIgnoredAndLogged) {
    // Two hex digits make one byte, so these values hold 2, 2, 5 and 2 bytes where 4, 1, 4 and 1
    // are wanted. A value that is too short is not filled up: "0500" does not count as 5.
    WriteText(dir + "/QUORIX.INI", "[Sound options]\nSound Quality=0500\nStereo enabled=0000\n"
                                   "Audio buffer size=0008000000\n[Keyboard options]\nPad 1 Up=4849\n");
    LoadSetupFromINI();
    EXPECT_EQ(setup.soundQuality, 4);
    EXPECT_EQ(setup.stereo, 1);
    EXPECT_EQ(setup.audioBufferSize, 0);
    EXPECT_EQ(controls[0].key, 0x48u);
    const std::string log = Log();
    EXPECT_NE(log.find("\"Sound options\" / \"Sound Quality\" holds 2 bytes instead of 4"), std::string::npos);
    EXPECT_NE(log.find("\"Keyboard options\" / \"Pad 1 Up\" holds 2 bytes instead of 1"), std::string::npos);
}

// A number or flag outside the range the configuration dialog offers is
// replaced by its default at load, with a line; the ends of each range and
// the defaults themselves are taken.
TEST_F(FrontEnd, ValuesOutOfTheirRangeTakeTheirDefaults) {
    const Ssetup defaults;
    struct Case {
        // Holds the section and the key in one string. With "[" put in front, it writes the
        // section's line and the start of the key's line together.
        const char* key;
        const char* hex;  // the stored value
        // A function and not a value, because the field has to be read after the load.
        std::function<int32_t()> field;
        int32_t expected;
        bool logged;
    };
    const auto forced = [] { return setup.forcedSkip; };
    const auto maximum = [] { return setup.maxSkip; };
    const auto quality = [] { return setup.soundQuality; };
    const auto buffer = [] { return setup.audioBufferSize; };
    const auto stereo = [] { return int32_t{setup.stereo}; };
    const auto grab = [] { return int32_t{setup.grabMouse}; };
    // The bytes run from the lowest up: "ff010000" is 0x01FF = 511, one below the smallest buffer
    // of 512, and "01800000" is 0x8001 = 32769, one above the largest of 32768. "00080000" is
    // 2048, whose first byte alone would look valid. A buffer size of 0 is accepted although it
    // lies below the range, and a mouse grab of 2 is refused although it lies between 0 and 3.
    const Case cases[] = {
        {"Video options]\nForce frame skip value", "ffffffff", forced, defaults.forcedSkip, true},
        {"Video options]\nForce frame skip value", "0b000000", forced, defaults.forcedSkip, true},
        {"Video options]\nForce frame skip value", "00000000", forced, 0, false},
        {"Video options]\nForce frame skip value", "0a000000", forced, kSkipHighest, false},
        {"Video options]\nMaximum frameskip for auto regulation", "ffffffff", maximum, defaults.maxSkip, true},
        {"Video options]\nMaximum frameskip for auto regulation", "0a000000", maximum, kSkipHighest, false},
        {"Sound options]\nSound Quality", "08000000", quality, defaults.soundQuality, true},
        {"Sound options]\nSound Quality", "00080000", quality, defaults.soundQuality, true},
        {"Sound options]\nSound Quality", "00000000", quality, 0, false},
        {"Sound options]\nSound Quality", "07000000", quality, kSoundQualityHighest, false},
        {"Sound options]\nAudio buffer size", "ff010000", buffer, defaults.audioBufferSize, true},
        {"Sound options]\nAudio buffer size", "01800000", buffer, defaults.audioBufferSize, true},
        {"Sound options]\nAudio buffer size", "00020000", buffer, kAudioBufferLowest, false},
        {"Sound options]\nAudio buffer size", "00800000", buffer, kAudioBufferHighest, false},
        {"Sound options]\nAudio buffer size", "00000000", buffer, 0, false},
        {"Sound options]\nStereo enabled", "02", stereo, defaults.stereo, true},
        {"Sound options]\nStereo enabled", "00", stereo, 0, false},
        {"Mouse options]\nPM mouse grab", "02", grab, defaults.grabMouse, true},
        {"Mouse options]\nPM mouse grab", "03", grab, defaults.grabMouse, false},
        {"Mouse options]\nPM mouse grab", "00", grab, 0, false},
    };
    for (const Case& c : cases) {
        setup = Ssetup{};
        WriteText(dir + "/QUORIX.INI", std::string("[") + c.key + "=" + c.hex + "\n");
        LoadSetupFromINI();
        // The log names the key without its section's line, so the part after the line break is
        // cut out: "Sound options]\nSound Quality" gives "Sound Quality".
        const std::string name = std::string(c.key).substr(std::string(c.key).find('\n') + 1);
        EXPECT_EQ(c.field(), c.expected) << name << " = " << c.hex;
        const std::string log = Log();
        // Compared as two truth values, so a line for an accepted value fails just as a missing
        // line for a refused one does.
        EXPECT_EQ(log.find("\"" + name + "\" holds") != std::string::npos, c.logged)
            << name << " = " << c.hex << ": " << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.logged ? 1 : 0) << log;
    }
}

// A profile that could not be read is not written over at the next save:
// the changes hold for the run, and one line says so.
TEST_F(FrontEnd, ProfileThatCouldNotBeReadKeepsItsContents) {
    // The second section belongs to somebody else. A save that started from an empty profile would
    // lose it together with the key setting.
    const std::string text = "[Keyboard options]\nPad 1 Start button=39\n[Another program]\nits key=0102\n";
    const std::string path = dir + "/QUORIX.INI";
    WriteText(path, text);
    chmod(path.c_str(), 0);
    chmod(dir.c_str(), 0777);  // the directory would let a new file in
    {
        qrxtest::WithoutRootRights rights;
        if (!rights.Active()) GTEST_SKIP() << "file modes do not bind";
        // The failed read has to be remembered until the save: SaveSetupToINI must know that the
        // contents are unknown, and not merely absent as on a first run.
        LoadSetupFromINI();
        setup.forcedSkip = 3;
        SaveSetupToINI();  // as Load ROM and the configuration's Ok do
    }
    // The modes go back only after the block has ended and the rights have returned; ReadText
    // needs the file to be readable.
    chmod(dir.c_str(), 0755);
    chmod(path.c_str(), 0644);
    EXPECT_EQ(ReadText(path), text);
    EXPECT_EQ(setup.forcedSkip, 3);
    EXPECT_EQ(controls[11].key, 0x1Cu) << "nothing was read";
    const std::string log = Log();
    EXPECT_NE(log.find("cannot read QUORIX.INI: Permission denied\n"), std::string::npos) << log;
    const std::string line =
        "Could not save the settings to QUORIX.INI: the file could not be read (Permission denied), "
        "so it is not written over; the changes hold for this run.\n";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

// When the log cannot take the line either (a full disk), the failed save
// reaches standard error.
TEST_F(FrontEnd, FailedSaveReachesStandardErrorWhenTheLogIsFull) {
    CloseDebugLog();
    std::filesystem::remove(dir + "/debug.log");
    // On Linux a write to /dev/full fails as on a full disk, while opening it works. Through the
    // link the log opens normally and then loses its lines.
    std::filesystem::create_symlink("/dev/full", dir + "/debug.log");
    OpenDebugLog();
    std::filesystem::create_directories(dir + "/QUORIX.INI/inside");  // cannot be replaced
    ::testing::internal::CaptureStderr();
    SaveSetupToINI();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("quorix: Could not save the settings to QUORIX.INI: "), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // The log is closed before the link is removed and then opened on an ordinary file, so that
    // TearDown finds an open log as in the other cases.
    CloseDebugLog();
    std::filesystem::remove(dir + "/debug.log");
    OpenDebugLog();
}

TEST_F(FrontEnd, StoredPathHasExactlyItsCharacters) {
    setup.romPath = "/roms/ab.sfc";  // 12 characters, no terminating zero stored
    SaveSetupToINI();
    EXPECT_NE(ReadText(dir + "/QUORIX.INI").find("Path to SNES ROMs=2f726f6d732f61622e736663\n"), std::string::npos);
}

TEST_F(FrontEnd, StoredPathIsTakenWholeAndEndsAtAZero) {
    // The earlier path is longer than the new one, so characters left over from it would show
    // behind "/roms/a.sfc".
    setup.romPath = "a much longer path that was there before";
    WriteText(dir + "/QUORIX.INI", "[General options]\nPath to SNES ROMs=2f726f6d732f612e736663\n");
    LoadSetupFromINI();
    EXPECT_EQ(setup.romPath, "/roms/a.sfc");
    // The bytes are "/a", a zero and "bcd". The path ends at the zero and the rest is dropped,
    // while a value without a zero, as above, is taken to its last byte.
    WriteText(dir + "/QUORIX.INI", "[General options]\nPath to SNES ROMs=2f6100626364\n");
    LoadSetupFromINI();
    EXPECT_EQ(setup.romPath, "/a");
}

TEST_F(FrontEnd, OverlongStoredPathIsRefused) {
    std::string hex;
    // Each "61" is one byte, so the value holds PATH_MAX characters and leaves no room for a
    // terminating zero. It is refused whole and not shortened, and the path set before stays.
    for (int i = 0; i < PATH_MAX; ++i) hex += "61";
    WriteText(dir + "/QUORIX.INI", "[General options]\nPath to SNES ROMs=" + hex + "\n");
    setup.romPath = "/kept";
    LoadSetupFromINI();
    EXPECT_EQ(setup.romPath, "/kept");
    EXPECT_NE(Log().find("the ROM path holds"), std::string::npos);
}

TEST_F(FrontEnd, UnwritableProfileIsLogged) {
    // A directory that is not empty cannot be replaced by a file, so the save fails even for root,
    // whom file modes would not stop.
    std::filesystem::create_directories(dir + "/QUORIX.INI/inside");
    SaveSetupToINI();
    EXPECT_NE(Log().find("Could not save the settings to QUORIX.INI"), std::string::npos);
}

}  // namespace
