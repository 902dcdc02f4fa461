// The menu bar and its commands: the file chooser's ROM filter, the menu
// states with and without a game, each command's effect, and quorix run
// headless from its menu (load through the chooser, stop, exit).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ambilux/ambilux.h"
#include "frontend.h"
#include "menus.h"
#include "os2.h"
#include "platform/profile.h"
#include "testutil.h"

namespace fs = std::filesystem;

namespace {

using namespace qplat;

// Namespace-scope initializers run before main, so the variable is set before any test starts the
// UI. The final 1 overwrites a value inherited from the shell, and the comma operator makes the
// constant true whatever setenv returned.
const bool kHeadless = (setenv("QUORIX_UI", "headless", 1), true);

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The last extension decides, without regard to case: "a.b.sfc" is listed while "game.smc.gz" is
// not. A name that is nothing but an extension (".sfc") counts, but "smc" without its dot does
// not. The all-files type and an empty type let each of these names through.
TEST(RomFilter, ListsTheThreeImageTypesInAnyCaseAndEverythingUnderOtherTypes) {
    struct Case {
        const char* name;
        bool listed;
    } cases[] = {
        {"game.smc", true}, {"GAME.SMC", true},     {"game.Swc", true}, {"a.b.sfc", true},
        {".sfc", true},     {"game.smc.gz", false}, {"game.gz", false}, {"game", false},
        {"game.", false},   {"game.sfcx", false},   {"smc", false},     {"game.txt", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MyFileDialog(c.name, kRomFilterText), c.listed) << c.name;
        EXPECT_TRUE(MyFileDialog(c.name, kAllFilesType)) << c.name;
        EXPECT_TRUE(MyFileDialog(c.name, "")) << c.name;
    }
}

TEST(RomFilter, TheChooserListsThroughTheRule) {
    const std::string dir = qrxtest::ScratchDir("romfilter");
    for (const char* name : {"A.SMC", "b.sfc", "c.sfc.gz", "readme"}) std::ofstream(dir + "/" + name) << "x";
    setup = Ssetup{};
    const FileOpenRequest request = RomChooserRequest();
    EXPECT_EQ(request.title, "Open SNES ROM...");
    EXPECT_EQ(request.okLabel, "Load ROM");
    // The lists are compared in order as well as content, so the upper-case name has to come
    // before the lower-case ones.
    EXPECT_EQ(UiFileListing(dir, request, request.typeText), (std::vector<std::string>{"A.SMC", "b.sfc"}));
    EXPECT_EQ(UiFileListing(dir, request, kAllFilesType),
              (std::vector<std::string>{"A.SMC", "b.sfc", "c.sfc.gz", "readme"}));
}

// Each entry is the message number and both parameters packed into one value: the low 16 bits of
// the first, with the second shifted above them.
std::vector<std::pair<uint32_t, MsgParam>> clientMessages;
// A marker that Drain posts behind other messages. ClientProc tests for it before recording, so it
// does not turn up in clientMessages.
constexpr uint32_t kDrained = kUiUserMessage + 0x7F;
bool drained = false;
MsgResult ClientProc(Window w, uint32_t m, MsgParam p1, MsgParam p2) {
    if (m == kDrained) {
        drained = true;
        return 0;
    }
    if (m >= kUiUserMessage || m == kUiClose) clientMessages.push_back({m, (p1 & 0xFFFF) | (p2 << 16)});
    // The close is recorded and goes no further, which keeps the window usable for the rest of the
    // case; TearDown destroys the frame itself.
    if (m == kUiClose) return 0;
    return AdditionalWindowProc(w, m, p1, p2);
}

class MenuCommands : public ::testing::Test {
protected:
    std::string dir;
    Window frame = 0, client = 0;
    static void SetUpTestSuite() {
        ASSERT_TRUE(kHeadless);
        std::string why;
        ASSERT_TRUE(UiInitThread(&why)) << why;
        ASSERT_TRUE(UiRegisterClass("menu test client", ClientProc));
    }
    void SetUp() override {
        dir = qrxtest::ScratchDir("menus");
        // The settings file is looked for under dir after a menu command, so the working directory
        // has to be the scratch directory before the code under test runs.
        ASSERT_EQ(chdir(dir.c_str()), 0);
        OpenDebugLog();
        CreateHostSemaphores();
        // The selection event outlives the other semaphores (it stays open
        // until the process ends), so later cases open the one that exists.
        if (romSelected == 0) EventOpen("\\SEM32\\Quorix ROM selected", &romSelected);
        // The event is shared by all cases in the process. Without the reset, a selection
        // signalled by an earlier case would satisfy the zero-timeout wait that expects a timeout.
        EventReset(romSelected, nullptr);
        ResetControlKeys();
        setup = Ssetup{};
        clientMessages.clear();
        frame = UiCreateFrame("menu test client", "client", kFrameMenu, 256, 239, &client);
        // PM_Window_Initializer takes no handles, so both windows are stored in the shared client
        // state before it is called.
        TSRKC_clientState()->clientWindow = client;
        TSRKC_clientState()->frameWindow = frame;
        PM_Window_Initializer();
    }
    void TearDown() override {
        UiSetFileOpenHandler(nullptr);
        UiDestroyFrame(frame);
        TSRKC_clientState()->clientWindow = 0;
        TSRKC_clientState()->frameWindow = 0;
        CloseHostSemaphores();
        CloseDebugLog();
        // These flags and the ROM name are globals that outlive the fixture; left set, they would
        // make the next case begin with a game apparently running.
        gamestarted = 0;
        haltflag = exitemu = 0;
        SetRomFilename("");
    }
    // Handles what was posted to the client window so far.
    void Drain() {
        drained = false;
        // The marker is queued last. Once ClientProc has seen it and set drained, the messages
        // posted earlier have been handled and the loop can end.
        ASSERT_TRUE(UiPost(client, kDrained, 0, 0));
        UiRunLoopWhile([] { return !drained; });
    }
    // The position in the result matters: it follows the order of the id list below, and the
    // expected vectors in the test are written in that same order.
    std::vector<bool> States() {
        std::vector<bool> states;
        for (uint16_t id : {IDM_LOAD_ROM, IDM_PAUSE, IDM_STOP, IDM_CONFIGURATION, IDM_ABOUT, IDM_EXIT, IDM_ACTUAL_SIZE,
                            IDM_DOUBLE_SIZE, IDM_QUADRUPLE_SIZE, IDM_FULL_SCREEN})
            states.push_back(UiMenuEnabled(frame, id));
        return states;
    }
};

TEST_F(MenuCommands, TheMenuStatesFollowAGamesStartAndStop) {
    // Read against the order in States: with no game, pause, stop and full screen are off. A
    // running game turns those on and turns loading and configuration off; about, exit and the
    // three sizes stay on in both.
    const std::vector<bool> stopped = {true, false, false, true, true, true, true, true, true, false};
    const std::vector<bool> running = {false, true, true, false, true, true, true, true, true, true};
    EXPECT_EQ(States(), stopped);
    UiPost(client, WM_EMULATION_STARTED, 0, 0);
    Drain();
    EXPECT_EQ(States(), running);
    // Choosing a disabled item reports false, so the menu state itself blocks the command.
    EXPECT_FALSE(UiMenuChoose(frame, IDM_LOAD_ROM));
    EXPECT_FALSE(UiMenuChoose(frame, IDM_CONFIGURATION));
    UiPost(client, WM_EMULATION_STOPPED, 0, 0);
    Drain();
    EXPECT_EQ(States(), stopped);
    EXPECT_FALSE(UiMenuChoose(frame, IDM_PAUSE));
}

TEST_F(MenuCommands, ScaleCommandsPostTheFactorAndCentre) {
    for (uint16_t id : {IDM_QUADRUPLE_SIZE, IDM_DOUBLE_SIZE, IDM_ACTUAL_SIZE}) PM_Menu_Action(id);
    PM_Menu_Action(999);  // no such command: nothing
    Drain();
    // Packed as ClientProc stores them: the factor is in the low half and the centre flag 1 in the
    // high half, so quadruple size gives 4 + 65536 = 0x10004.
    const std::vector<std::pair<uint32_t, MsgParam>> want = {{WM_SET_WINDOW_SCALE, 4 | (1u << 16)},
                                                             {WM_SET_WINDOW_SCALE, 2 | (1u << 16)},
                                                             {WM_SET_WINDOW_SCALE, 1 | (1u << 16)}};
    EXPECT_EQ(clientMessages, want);
}

TEST_F(MenuCommands, ExitPostsTheClose) {
    ASSERT_TRUE(UiMenuChoose(frame, IDM_EXIT));
    Drain();                              // the command reaches the client, which hands it to the menu action
    EXPECT_TRUE(clientMessages.empty());  // the test client does not pass commands on
    PM_Menu_Action(IDM_EXIT);
    Drain();
    ASSERT_EQ(clientMessages.size(), 1u);
    EXPECT_EQ(clientMessages[0].first, kUiClose);
}

TEST_F(MenuCommands, PauseAndStopActOnlyWhileAGameRuns) {
    PM_Menu_Action(IDM_PAUSE);
    PM_Menu_Action(IDM_STOP);
    EXPECT_EQ(haltflag.load(), 0);
    EXPECT_EQ(exitemu.load(), 0);
    // The same two commands left both flags at 0 before this line. With a game marked as running,
    // pause toggles haltflag (0, 1, 0) and stop sets exitemu.
    gamestarted = 1;
    PM_Menu_Action(IDM_PAUSE);
    EXPECT_EQ(haltflag.load(), 1);
    PM_Menu_Action(IDM_PAUSE);
    EXPECT_EQ(haltflag.load(), 0);
    PM_Menu_Action(IDM_STOP);
    EXPECT_EQ(exitemu.load(), 1);
}

TEST_F(MenuCommands, ChoosingAnImageStoresItAndStartsIt) {
    std::vector<FileOpenRequest> asked;
    // An empty string from the handler stands for a cancelled chooser. The checks that follow
    // require that nothing was stored, no settings file was written and the selection event was
    // not signalled.
    UiSetFileOpenHandler([&](const FileOpenRequest& request) {
        asked.push_back(request);
        return std::string();  // cancelled
    });
    PM_Menu_Action(IDM_LOAD_ROM);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].initialFile, "");
    EXPECT_EQ(fs::path(asked[0].initialDirectory), fs::current_path());
    EXPECT_EQ(GetRomFilename(), "");
    EXPECT_FALSE(fs::exists(dir + "/QUORIX.INI"));
    EXPECT_EQ(EventWait(romSelected, 0), kSemTimeout);

    // This file is never created; the command is expected to take the path as the chooser returns
    // it.
    const std::string chosen = dir + "/games/mario.sfc";
    UiSetFileOpenHandler([&](const FileOpenRequest& request) {
        asked.push_back(request);
        return chosen;
    });
    PM_Menu_Action(IDM_LOAD_ROM);
    EXPECT_EQ(setup.romPath, chosen);
    EXPECT_EQ(GetRomFilename(), chosen);
    EXPECT_EQ(EventWait(romSelected, 0), kSemOk);
    // Emptying the structure before loading proves that the path comes back from the settings file
    // and is not just left over in memory.
    setup = Ssetup{};
    LoadSetupFromINI();
    EXPECT_EQ(setup.romPath, chosen);
    PM_Menu_Action(IDM_LOAD_ROM);
    ASSERT_EQ(asked.size(), 3u);
    // Index 0 is the cancelled request and 1 the first real choice, so 2 is the first request made
    // with a stored path, which it must offer as the initial file.
    EXPECT_EQ(asked[2].initialFile, chosen);
}

// quorix itself, headless, driven from its menu.
class QuorixMenu : public ::testing::Test {
protected:
    std::string dir, rom;
    void SetUp() override {
        dir = qrxtest::ScratchDir("quorixmenu");
        rom = qrxtest::RomPath("host_show");
    }
    // env changes into the scratch directory first, so the relative script name and the log
    // resolve there. An empty choice acts as a cancelled chooser. The program's own arguments must
    // follow its path, because env takes the assignments before it.
    int Run(const std::string& script, const std::vector<std::string>& args, const std::string& choice) {
        std::ofstream(dir + "/script.txt") << script;
        std::vector<std::string> command = {"env",
                                            "-C",
                                            dir,
                                            "QUORIX_UI=headless",
                                            "QUORIX_SCRIPT=script.txt",
                                            "QUORIX_AUDIO=null",
                                            "QUORIX_FILE_CHOICE=" + choice};
        command.push_back(std::string(QRX_BINARY_DIR) + "/quorix");
        command.insert(command.end(), args.begin(), args.end());
        std::string ignored;
        return qrxtest::RunProgram(command, "", &ignored);
    }
    std::string Log() { return ReadText(dir + "/debug.log"); }
};

TEST_F(QuorixMenu, LoadRomStartsTheChosenImageStopEndsItAndExitCloses) {
    // Without an image quorix waits; the menu loads one, stops it, exits.
    ASSERT_EQ(Run("@300 menu 101\n60 menu 103\n@4000 menu 106\n@8000 close\n", {}, rom), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("Saving SRAM.\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir + "/Snapshots/host_show.srm"));
    std::vector<uint8_t> path;
    ASSERT_TRUE(QplatProfile(dir + "/QUORIX.INI").Query("General options", "Path to SNES ROMs", path));
    // The stored bytes are compared whole, so a terminating zero saved with the path would make
    // the strings differ.
    EXPECT_EQ(std::string(path.begin(), path.end()), rom);
}

TEST_F(QuorixMenu, CommandLineCheatsHoldForTheFirstGameOnly) {
    // The code forces the boot count at $70:0000 to $42 in the first game;
    // the second game, from the menu, counts on from there unforced.
    ASSERT_EQ(Run("60 menu 103\n@2500 menu 101\n@5000 menu 103\n@6000 menu 106\n@8000 close\n",
                  {"-ar", "70000042", rom}, rom),
              0);
    std::vector<uint8_t> sram;
    ASSERT_TRUE(qrxtest::ReadFile(dir + "/Snapshots/host_show.srm", sram));
    ASSERT_FALSE(sram.empty());
    // The first game leaves 0x42, and the second adds one: 0x42 + 1 = 0x43. A cheat still in force
    // would have put 0x42 back.
    EXPECT_EQ(sram[0], 0x43) << Log();
}

TEST_F(QuorixMenu, ExitDuringAGameEndsTheProgramAsClosingTheWindowDoes) {
    ASSERT_EQ(Run("40 menu 106\n@8000 close\n", {rom}, ""), 0);
    EXPECT_NE(Log().find("Saving SRAM.\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir + "/Snapshots/host_show.srm"));
}

TEST_F(QuorixMenu, ClosingTheWindowUnderAnOpenDialogEndsTheProgram) {
    // About is modal; the close reaches the window through the dialog's loop.
    ASSERT_EQ(Run("@300 menu 105\n@900 close\n", {rom}, ""), 0);
    EXPECT_NE(Log().find("Saving SRAM.\n"), std::string::npos);
}

TEST_F(QuorixMenu, ACancelledChooserStartsNothing) {
    ASSERT_EQ(Run("@200 menu 101\n@1500 close\n", {}, ""), 0);
    // The save message serves as the sign that a game ran, so its absence shows that none was
    // started.
    EXPECT_EQ(Log().find("Saving SRAM."), std::string::npos);
    EXPECT_FALSE(fs::exists(dir + "/QUORIX.INI"));
}

}  // namespace
