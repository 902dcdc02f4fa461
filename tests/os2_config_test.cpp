// The configuration dialog without a display: the procedure driven by the
// user's actions through the dialog layer, checked by its control states,
// `setup`, `controls`, the status line, the profile and the display restart.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ambilux/ambilux.h"
#include "config.h"
#include "dart.h"
#include "frontend.h"
#include "os2.h"
#include "quorix.h"
#include "testutil.h"

namespace {

using namespace qplat;

// The comma expression runs setenv while the globals are built, before main and so before
// UiInitThread starts the dialog layer in SetUpTestSuite. The fixture asserts the constant there,
// and the third argument of 1 overrides a value inherited from the shell.
const bool kHeadless = (setenv("QUORIX_UI", "headless", 1), true);

// In decimal; the same codes appear below as 0x2E and 0x1C in the low byte of a control's key.
constexpr uint32_t kScanC = 46, kScanEnter = 28;

struct Reinit {
    int calls = 0;
    int32_t width = 0, height = 0, depth = 0;
    uint8_t customModes = 0, joystick = 0;
    bool loopLockedOut = false;  // another thread could not take the emulation-loop mutex
    bool keepOldDepth = false;
    int restarts = 0;
    bool restartFails = false;
};
Reinit reinit;

// Records the request, then finds out whether the caller holds mainLoopMutex. The attempt is made
// from a second thread because the question is whether another thread is kept out, and with a
// timeout of 0 so that a held mutex gives an immediate refusal instead of a deadlock.
void FakeReinit(int32_t width, int32_t height, int32_t depth, uint8_t customModes, uint8_t joystick) {
    reinit.calls++;
    reinit.width = width;
    reinit.height = height;
    reinit.depth = depth;
    reinit.customModes = customModes;
    reinit.joystick = joystick;
    int rc = -1;
    const ThreadId probe = ThreadStart([&rc] { rc = MutexRequest(mainLoopMutex, 0); }, 256 * 1024);
    // The probe writes to rc by reference, so it must have ended before rc is read or goes out of
    // scope.
    ThreadWait(probe);
    reinit.loopLockedOut = rc != kSemOk;
    if (rc == kSemOk) MutexRelease(mainLoopMutex);
    // The depth in the client state is how the dialog learns that the display took the new format.
    // Leaving it alone plays a display that keeps its old buffer.
    if (!reinit.keepOldDepth) TSRKC_clientState()->depth = depth;
}

bool FakeRestart() {
    reinit.restarts++;
    return !reinit.restartFails;
}

std::vector<uint32_t> clientMessages;
// A marker a test posts to the client window itself: once it arrives, what was queued before it
// has been handled.
constexpr uint32_t kDrained = kUiUserMessage + 0x7F;
bool drained = false;
// Logs each message the client window gets. A close request is answered with 0 and kept from the
// default procedure, so the frame is left for TearDown to destroy.
MsgResult ClientProc(Window w, uint32_t m, MsgParam p1, MsgParam p2) {
    if (m == kDrained) drained = true;
    clientMessages.push_back(m);
    return m == kUiClose ? 0 : UiDefaultWindowProc(w, m, p1, p2);
}

// Binary mode keeps line ends as they are in the file, so the text compares exactly. A file that
// can't be opened gives an empty string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test its own directory, default settings and a client window. The dialog is not run
// modally: Open returns at once, the test plays the user with the DlgUser calls, and Press ends
// it.
class Configuration : public ::testing::Test {
protected:
    std::string dir;
    Window dialog = 0;
    Window client = 0, frame = 0;

    static void SetUpTestSuite() {
        ASSERT_TRUE(kHeadless);
        std::string why;
        ASSERT_TRUE(UiInitThread(&why)) << why;
        ASSERT_TRUE(UiRegisterClass("config test client", ClientProc));
    }
    void SetUp() override {
        dir = qrxtest::ScratchDir("config");
        // The log and the profile are looked for under dir, so the directory must change before
        // OpenDebugLog and before anything saves the setup.
        ASSERT_EQ(chdir(dir.c_str()), 0);
        OpenDebugLog();
        CreateHostSemaphores();
        ResetControlKeys();
        // setup, controls and reinit are globals that outlive a test, so each is put back to its
        // starting state here.
        setup = Ssetup{};
        reinit = Reinit{};
        clientMessages.clear();
        gDisplayRestart = {FakeReinit, FakeRestart};
        frame = UiCreateFrame("config test client", "client", 0, 256, 239, &client);
        Smglclient* c = TSRKC_clientState();
        // Agrees with the default 16-bit setting. Pressing Ok on an untouched dialog is therefore
        // no depth change, and a single click on the 16-bit box is one.
        c->depth = 16;
        c->clientWindow = client;
        c->frameWindow = frame;
    }
    void TearDown() override {
        // Still set when a test leaves its dialog open or stops early. It goes before the frame,
        // whose client window was passed to DlgCreate.
        if (dialog) DlgDestroy(dialog);
        UiDestroyFrame(frame);
        TSRKC_clientState()->clientWindow = 0;
        TSRKC_clientState()->frameWindow = 0;
        CloseHostSemaphores();
        CloseDebugLog();
    }
    void Open() { dialog = DlgCreate(client, ConfigDialogTable(), Configurator); }
    // Ends the dialog with button 1, Ok, or 2, Cancel. The handle is zeroed so that TearDown
    // doesn't destroy it again. If the dialog did not end, the assertion leaves only this helper,
    // and TearDown cleans up.
    void Press(uint16_t id) {
        DlgUserClick(dialog, id);
        ASSERT_TRUE(DlgEnded(dialog));
        DlgDestroy(dialog);
        dialog = 0;
    }
    std::string Status() { return DlgText(dialog, IDC_STATUS); }
    bool ProfileExists() { return std::filesystem::exists(dir + "/" + kProfileName); }
    // Reads back what the profile holds. Loading writes to the global setup, so the live record is
    // set aside and restored around it. Loading also fills controls, which is not restored here.
    Ssetup Stored() {
        const Ssetup now = setup;
        setup = Ssetup{};
        // No test expects -1, so a sound quality that loading did not touch can't pass for a
        // stored one.
        setup.soundQuality = -1;
        LoadSetupFromINI();
        const Ssetup stored = setup;
        setup = now;
        return stored;
    }
};

// The values are chosen to differ from the defaults, so that a dialog ignoring setup would fail.
// With 16-bit output off, transparency is both greyed and unticked; with automatic skipping off,
// only the forced skip field can be edited.
TEST_F(Configuration, OpensCentredWithTheSettingsShown) {
    setup.soundQuality = 3;
    setup.sixteenBit = 0;
    setup.autoFrameSkip = 0;
    setup.forcedSkip = 4;
    Open();
    const UiRect r = DlgRect(dialog), desktop = UiDesktop();
    EXPECT_EQ(r.x, (desktop.width - r.width) / 2);
    EXPECT_EQ(r.y, (desktop.height - r.height) / 2);
    EXPECT_TRUE(DlgChecked(dialog, IDC_ENABLE_SOUND));
    // The ids of the rate buttons rise with the quality: 106 stands for 2, 107 for 3.
    EXPECT_TRUE(DlgChecked(dialog, 107));  // index 3
    EXPECT_FALSE(DlgChecked(dialog, 111));
    EXPECT_FALSE(DlgEnabled(dialog, IDC_TRANSPARENCY));
    EXPECT_FALSE(DlgChecked(dialog, IDC_TRANSPARENCY));
    EXPECT_TRUE(DlgChecked(dialog, IDC_FORCE_SKIP));
    EXPECT_TRUE(DlgEnabled(dialog, IDC_FORCED_SKIP));
    EXPECT_FALSE(DlgEnabled(dialog, IDC_MAX_SKIP));
    EXPECT_EQ(DlgSpinValue(dialog, IDC_FORCED_SKIP), 4);
    EXPECT_FALSE(DlgEnabled(dialog, IDC_JOYSTICK));
    EXPECT_FALSE(DlgChecked(dialog, IDC_JOYSTICK));
    ASSERT_EQ(DlgListCount(dialog, IDC_CONTROL_LIST), size_t{kControlCount});
    EXPECT_EQ(DlgListSelection(dialog, IDC_CONTROL_LIST), 0);
    EXPECT_EQ(Status(), "Current key is Up arrow.");  // the grey arrow key gives pad 1 Up
}

// The low byte of a key is a scan code up to 127 and a joystick button when negative as a signed
// byte, the button being 256 minus the byte: 200 gives 56 and 129 gives 127. 0 and 128 are
// neither.
TEST_F(Configuration, TheStatusLineNamesTheSelectedFunctionsKey) {
    struct Case {
        uint32_t key;
        const char* status;
    } cases[] = {
        {200, "Assigned to joystick button 56."},  {129, "Assigned to joystick button 127."},
        {128, "Current key assignment is bogus."}, {0, "Current key assignment is bogus."},
        {0x1C, "Current key is Enter."},           {0x2E, "Current key is C."},
    };
    for (const Case& c : cases) {
        // Must be set before Open, because the dialog edits a working copy of the controls.
        controls[5].key = c.key;
        Open();
        DlgUserSelect(dialog, IDC_CONTROL_LIST, 5);
        EXPECT_EQ(Status(), c.status) << c.key;
        DlgDestroy(dialog);
        dialog = 0;
    }
}

// Capture begins with the change button and ends with the release of a key whose name is known.
// Presses, unknown codes and releases without a code leave it waiting, so the user can simply try
// again.
TEST_F(Configuration, KeyCaptureTakesOnlyAReleaseWithAKnownScanCode) {
    Open();
    DlgUserSelect(dialog, IDC_CONTROL_LIST, 11);  // "Pad 1 Start button"
    DlgUserClick(dialog, IDC_CHANGE_KEY);
    EXPECT_EQ(Status(), "Waiting for key/button...");
    EXPECT_EQ(DlgFocus(dialog), IDC_STATUS);
    EXPECT_TRUE(DlgUserKey(dialog, kScanC, false));  // a press is swallowed
    EXPECT_EQ(Status(), "Waiting for key/button...");
    // A scan code without a name: the key is consumed and reported, but capture goes on.
    EXPECT_TRUE(DlgUserKey(dialog, 111, true));
    EXPECT_EQ(Status(), "I have no idea what key you just pressed!  Try again.");
    UiSend(dialog, kUiChar, kKeyUp, 0);  // a release without a scan code
    EXPECT_EQ(Status(), "I have no idea what key you just pressed!  Try again.");
    // Stereo is on by default, and the check for 1 after Ok shows that this click changed nothing.
    DlgUserClick(dialog, IDC_STEREO);  // notifications are ignored meanwhile
    EXPECT_TRUE(DlgUserKey(dialog, kScanC, true));
    EXPECT_EQ(Status(), "Key C will be used.");
    EXPECT_EQ(controls[11].key & 0xFF, 0x1Cu);           // the working copy holds it until Ok
    EXPECT_FALSE(DlgUserKey(dialog, kScanEnter, true));  // capture is over
    Press(1);
    EXPECT_EQ(controls[11].key & 0xFF, 0x2Eu);
    EXPECT_EQ(controls[11].key >> 8, 0u);
    EXPECT_EQ(setup.stereo, 1);
    // Puts the default key back in memory, so that the C found after loading can only have come
    // from the profile.
    ResetControlKeys();
    LoadSetupFromINI();
    EXPECT_EQ(controls[11].key & 0xFF, 0x2Eu);
}

// Capture moves the focus to the status line, so focus going to any other control means the user
// has turned away. The next key is then no longer taken, and Ok stores the old key, 0x4B.
TEST_F(Configuration, AFocusChangeCancelsTheCapture) {
    Open();
    DlgUserSelect(dialog, IDC_CONTROL_LIST, 2);
    DlgUserClick(dialog, IDC_CHANGE_KEY);
    DlgUserFocus(dialog, IDC_CONTROL_LIST);
    EXPECT_EQ(Status(), "Key assignment cancelled.");
    EXPECT_FALSE(DlgUserKey(dialog, kScanC, true));
    EXPECT_EQ(Status(), "Key assignment cancelled.");
    Press(1);
    EXPECT_EQ(controls[2].key & 0xFF, 0x4Bu);
}

TEST_F(Configuration, ChangeKeyWithNoFunctionSelectedIsIgnored) {
    Open();
    // An index of -1 removes the selection made on opening, leaving the change button no function
    // to work on.
    DlgListSelect(dialog, IDC_CONTROL_LIST, -1);
    DlgSetText(dialog, IDC_STATUS, "");
    DlgUserClick(dialog, IDC_CHANGE_KEY);
    EXPECT_EQ(Status(), "");
    EXPECT_FALSE(DlgUserKey(dialog, kScanC, true));  // no capture: the key is left alone
    Press(1);
    // None of the default keys is C, so finding it in any entry would mean the key had been
    // captured after all.
    for (int i = 0; i < kControlCount; ++i) EXPECT_NE(controls[i].key & 0xFF, 0x2Eu) << i;
}

// Touches each kind of control, captures a key, then cancels. Neither the globals nor the disk may
// change: no profile is written and the display is left alone.
TEST_F(Configuration, CancelDropsEveryChange) {
    const Ssetup before = setup;
    Open();
    DlgUserClick(dialog, IDC_STEREO);
    DlgUserClick(dialog, IDC_INTERPOLATE);
    DlgUserClick(dialog, IDC_SIXTEEN_BIT);
    DlgUserClick(dialog, IDC_AUTO_SKIP);
    DlgUserType(dialog, IDC_BUFFER_SPIN, "4096");
    DlgUserSelect(dialog, IDC_CONTROL_LIST, 0);
    DlgUserClick(dialog, IDC_CHANGE_KEY);
    DlgUserKey(dialog, kScanC, true);
    Press(2);
    EXPECT_EQ(setup.stereo, before.stereo);
    EXPECT_EQ(setup.interpolate, before.interpolate);
    EXPECT_EQ(setup.sixteenBit, before.sixteenBit);
    EXPECT_EQ(setup.autoFrameSkip, before.autoFrameSkip);
    EXPECT_EQ(setup.audioBufferSize, before.audioBufferSize);
    EXPECT_EQ(controls[0].key & 0xFF, 0x48u);
    EXPECT_FALSE(ProfileExists());
    EXPECT_EQ(reinit.calls, 0);
    // The next save stores none of it either.
    SaveSetupToINI();
    // Saving writes the live record, so a change that had leaked into it would show up here.
    EXPECT_EQ(Stored().stereo, before.stereo);
}

// The scroll bar counts units of 256 bytes. Typing 3000 keeps that value in the spin field while
// the bar shows 3000 / 256 = 11, rounded down. Moving the bar, in contrast, sets the spin field to
// position * 256.
TEST_F(Configuration, TheBufferSpinStepsBy256AndTheScrollBarStaysIn2To128) {
    setup.audioBufferSize = 2048;
    Open();
    EXPECT_EQ(DlgScrollPos(dialog, IDC_BUFFER_SCROLL), 8);
    DlgUserType(dialog, IDC_BUFFER_SPIN, "3000");
    EXPECT_EQ(DlgSpinValue(dialog, IDC_BUFFER_SPIN), 3000);
    EXPECT_EQ(DlgScrollPos(dialog, IDC_BUFFER_SCROLL), 11);
    DlgUserType(dialog, IDC_BUFFER_SPIN, "2048");
    DlgUserSpin(dialog, IDC_BUFFER_SPIN, 1);
    EXPECT_EQ(DlgSpinValue(dialog, IDC_BUFFER_SPIN), 2304);
    EXPECT_EQ(DlgScrollPos(dialog, IDC_BUFFER_SCROLL), 9);
    DlgUserSpin(dialog, IDC_BUFFER_SPIN, -1);
    EXPECT_EQ(DlgSpinValue(dialog, IDC_BUFFER_SPIN), 2048);
    // The steps build on each other from position 8. A page is 8 units, so the first gives 16;
    // twenty pages run into the limits of 128 (32768 bytes) and 2 (512 bytes).
    struct Step {
        ScrollCommand command;
        int times;
        int32_t position;
    } steps[] = {
        {kScrollPageRight, 1, 16}, {kScrollLineRight, 1, 17}, {kScrollPageRight, 20, 128}, {kScrollLineRight, 1, 128},
        {kScrollPageLeft, 1, 120}, {kScrollPageLeft, 20, 2},  {kScrollLineLeft, 1, 2},     {kScrollTrack, 1, 2},
    };
    for (const Step& s : steps) {
        for (int i = 0; i < s.times; ++i) DlgUserScroll(dialog, IDC_BUFFER_SCROLL, s.command);
        EXPECT_EQ(DlgScrollPos(dialog, IDC_BUFFER_SCROLL), s.position);
        EXPECT_EQ(DlgSpinValue(dialog, IDC_BUFFER_SPIN), s.position * 256);
    }
    // From 2 to 3, which is 768 bytes: neither the starting size nor a limit, so the stored value
    // must be the one scrolled to.
    DlgUserScroll(dialog, IDC_BUFFER_SCROLL, kScrollLineRight);
    Press(1);
    EXPECT_EQ(setup.audioBufferSize, 768);
    EXPECT_EQ(Settings.AudioBufferBytes, 768);
    EXPECT_EQ(Stored().audioBufferSize, 768);
}

// A size of 0 means that none was chosen. The dialog shows the real default, but an untouched
// field must not turn it into a choice when Ok is pressed.
TEST_F(Configuration, WithoutAChosenBufferSizeTheSizeInUseIsShownAndOkChoosesNone) {
    setup.audioBufferSize = 0;
    Open();
    // Four bytes are one stereo frame of 16-bit samples.
    const int32_t inUse = static_cast<int32_t>(QrxAudioBufferBytes(0, 4));
    EXPECT_EQ(DlgSpinValue(dialog, IDC_BUFFER_SPIN), inUse);
    EXPECT_EQ(DlgScrollPos(dialog, IDC_BUFFER_SCROLL), inUse / 256);
    Press(1);
    EXPECT_EQ(setup.audioBufferSize, 0);
    EXPECT_EQ(Stored().audioBufferSize, 0);
}

// Quality 0 stands for sound off. The stereo box is then shown unticked, yet the record keeps 1,
// so that turning sound on again can bring the tick back.
TEST_F(Configuration, SoundOffStoresZeroAndOnAgainSelects44000Hz) {
    Open();
    DlgUserClick(dialog, IDC_ENABLE_SOUND);
    for (uint16_t id : {IDC_STEREO, IDC_SHARE_AUDIO, IDC_INTERPOLATE, IDC_RATE_FIRST, IDC_BUFFER_SPIN})
        EXPECT_FALSE(DlgEnabled(dialog, id)) << id;
    EXPECT_FALSE(DlgChecked(dialog, IDC_STEREO));
    Press(1);
    EXPECT_EQ(setup.soundQuality, 0);
    EXPECT_EQ(setup.stereo, 1);  // the record keeps it
    EXPECT_EQ(Stored().soundQuality, 0);
    EXPECT_EQ(Settings.SoundRateIndex, 0);

    Open();
    EXPECT_FALSE(DlgChecked(dialog, IDC_ENABLE_SOUND));
    EXPECT_FALSE(DlgEnabled(dialog, IDC_STEREO));
    DlgUserClick(dialog, IDC_ENABLE_SOUND);
    EXPECT_TRUE(DlgChecked(dialog, IDC_RATE_LAST));
    EXPECT_EQ(DlgText(dialog, IDC_RATE_LAST), "44000 Hz");
    EXPECT_TRUE(DlgChecked(dialog, IDC_STEREO));
    EXPECT_TRUE(DlgEnabled(dialog, IDC_STEREO));
    DlgUserClick(dialog, 106);
    Press(1);
    EXPECT_EQ(setup.soundQuality, 2);
}

// Stored starts from the defaults, where stereo is on. Reading 0 therefore proves that the profile
// holds an explicit zero and not merely a missing entry.
TEST_F(Configuration, UntickedStereoIsStoredAsZero) {
    Open();
    DlgUserClick(dialog, IDC_STEREO);
    Press(1);
    EXPECT_EQ(Stored().stereo, 0);
    EXPECT_EQ(Settings.StereoOutput, 0);
}

// Clicking the choice that is already ticked moves the tick to the other one, so one of the two
// stays selected. A typed value survives its field being disabled: 3 is kept through the switch to
// automatic and back, and 12 is stored as the limit, 10.
TEST_F(Configuration, FrameSkipChoicesExcludeEachOther) {
    Open();
    DlgUserClick(dialog, IDC_AUTO_SKIP);
    EXPECT_TRUE(DlgChecked(dialog, IDC_FORCE_SKIP));
    EXPECT_TRUE(DlgEnabled(dialog, IDC_FORCED_SKIP));
    for (uint16_t id : {IDC_MAX_SKIP, IDC_MAX_SKIP_LABEL, IDC_MAX_SKIP_TAIL}) EXPECT_FALSE(DlgEnabled(dialog, id));
    DlgUserType(dialog, IDC_FORCED_SKIP, "3");
    DlgUserClick(dialog, IDC_FORCE_SKIP);
    EXPECT_TRUE(DlgChecked(dialog, IDC_AUTO_SKIP));
    EXPECT_FALSE(DlgEnabled(dialog, IDC_FORCED_SKIP));
    DlgUserType(dialog, IDC_MAX_SKIP, "12");
    DlgUserClick(dialog, IDC_FORCE_SKIP);
    Press(1);
    EXPECT_EQ(setup.autoFrameSkip, 0);
    EXPECT_EQ(setup.forcedSkip, 3);
    EXPECT_EQ(setup.maxSkip, 10);
}

// The tick disappears while 8-bit output is selected but is remembered, and comes back with 16
// bits.
TEST_F(Configuration, TransparencyFollowsSixteenBitOutput) {
    Open();
    DlgUserClick(dialog, IDC_SIXTEEN_BIT);
    EXPECT_FALSE(DlgEnabled(dialog, IDC_TRANSPARENCY));
    EXPECT_FALSE(DlgChecked(dialog, IDC_TRANSPARENCY));
    DlgUserClick(dialog, IDC_SIXTEEN_BIT);
    EXPECT_TRUE(DlgEnabled(dialog, IDC_TRANSPARENCY));
    EXPECT_TRUE(DlgChecked(dialog, IDC_TRANSPARENCY));
}

// Only the colour depth calls for a new display buffer; these two options take effect without one.
TEST_F(Configuration, OkWithoutADepthChangeNeverReinitialisesTheDisplay) {
    Open();
    DlgUserClick(dialog, IDC_NO_CUSTOM_MODES);
    DlgUserClick(dialog, IDC_STRETCH);
    Press(1);
    EXPECT_EQ(reinit.calls, 0);
    EXPECT_EQ(reinit.restarts, 0);
    EXPECT_EQ(setup.noCustomModes, 1);
    EXPECT_EQ(stretchblit.load(), 0);
}

// Going from 16 to 8 bits rebuilds the display at 256 by 239 and restarts the renderer once. The
// loop mutex has to be held meanwhile, or the emulation could draw into a buffer that is being
// replaced.
TEST_F(Configuration, ADepthChangeReinitialisesWithTheLoopLockedOut) {
    Settings.HiResOutput = 0;
    setup.joystick = 0;
    Open();
    DlgUserClick(dialog, IDC_SIXTEEN_BIT);
    Press(1);
    EXPECT_EQ(reinit.calls, 1);
    EXPECT_EQ(reinit.width, 256);
    EXPECT_EQ(reinit.height, 239);
    EXPECT_EQ(reinit.depth, 8);
    // The setting says "no custom modes" and is 0 here, but the display is told whether they are
    // allowed, so the flag arrives inverted.
    EXPECT_EQ(reinit.customModes, 1);
    EXPECT_TRUE(reinit.loopLockedOut);
    EXPECT_EQ(reinit.restarts, 1);
    EXPECT_EQ(Settings.Output16Bit, 0);
    EXPECT_EQ(setup.transparency, 0);
    EXPECT_EQ(Stored().sixteenBit, 0);
    // The loop may run again afterwards.
    EXPECT_EQ(MutexRequest(mainLoopMutex, 0), kSemOk);
    MutexRelease(mainLoopMutex);
}

// The depth found in the client state after the attempt decides, not the tick. It is still 16, so
// the setting, the emulator and the profile all go back to 16 bits and no restart follows.
TEST_F(Configuration, ADisplayThatKeepsItsBufferKeepsTheOldDepth) {
    reinit.keepOldDepth = true;
    Open();
    DlgUserClick(dialog, IDC_SIXTEEN_BIT);
    Press(1);
    EXPECT_EQ(reinit.calls, 1);
    EXPECT_EQ(reinit.restarts, 0);
    EXPECT_EQ(setup.sixteenBit, 1);
    EXPECT_EQ(Settings.Output16Bit, 1);
    EXPECT_EQ(Stored().sixteenBit, 1);
}

TEST_F(Configuration, ARendererThatCannotRestartReportsMemoryAndClosesTheWindow) {
    reinit.restartFails = true;
    Open();
    DlgUserClick(dialog, IDC_SIXTEEN_BIT);
    Press(1);
    EXPECT_EQ(reinit.restarts, 1);
    // The close request may still be in the queue when Ok returns. The marker is posted behind it
    // and the loop runs until the marker arrives, which also keeps the test from hanging if no
    // close was sent.
    ASSERT_TRUE(UiPost(client, kDrained, 0, 0));
    UiRunLoopWhile([] { return !drained; });
    EXPECT_NE(std::find(clientMessages.begin(), clientMessages.end(), kUiClose), clientMessages.end());
    // Closed so that buffered text reaches the file before it is read; it is opened again below
    // because TearDown closes it.
    CloseDebugLog();
    EXPECT_NE(
        ReadText(dir + "/debug.log").find("Memory allocation failure - not enough RAM/virtual memory available.\n"),
        std::string::npos);
    OpenDebugLog();
}

}  // namespace
