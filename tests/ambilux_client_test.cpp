// The display client's start, record and window: start-up failures that are
// reported instead of hanging, the window's life and its log, presenting and
// the palette, window scaling, changing the frame (TSRKC_reinit), the
// joystick exports, the full-screen request until a server exists, the
// library's exports, and the headless backend's script and dumps (run
// through ambilux-probe).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "client_fixture.h"
#include "platform/ipc.h"
#include "pngread.h"

namespace {

using qrxtest::ClientSession;
namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Lines of LOG in this order (others may come between).
bool InOrder(const std::string& log, const std::vector<std::string>& lines) {
    // The position moves past each match, so a line listed twice must occur twice. The full-screen
    // test lists "Initializing Tessark." two times and needs two separate starts in the log.
    size_t at = 0;
    for (const auto& line : lines) {
        at = log.find(line, at);
        if (at == std::string::npos) return false;
        at += line.size();
    }
    return true;
}

TEST(AmbiluxStart, AnUnsupportedDepthMakesNoWindow) {
    // The refused depths include 0, values between the supported ones, one above them and a
    // negative one. Each gets a ClientSession of its own, so no start sees the leftovers of the
    // one before.
    for (int32_t depth : {0, 4, 12, 15, 64, -16}) {
        ClientSession session;
        // Adding 100 keeps the minus sign out of the directory name: depth -16 gives
        // ambilux_depth_84 and depth 64 gives ambilux_depth_164, so the names also stay distinct.
        const std::string dir = qrxtest::ScratchDir("ambilux_depth_" + std::to_string(depth + 100));
        EXPECT_EQ(session.Start(dir, 256, 239, depth), TSRKC_INIT_BAD_DEPTH) << depth;
        Smglclient* c = TSRKC_clientState();
        EXPECT_EQ(c->windowThread, 0u);
        EXPECT_EQ(c->frameBuffer.load(), nullptr);
        EXPECT_EQ(c->clientWindow.load(), 0u);
        EXPECT_TRUE(Contains(session.Log(), "Unsupported colour depth")) << depth;
        // The depth is checked before the window thread is started, so its first log line must be
        // absent.
        EXPECT_FALSE(Contains(session.Log(), "Starting PM Thread."));
    }
}

TEST(AmbiluxStart, AFrameBufferThatCannotBeAllocatedIsReported) {
    // A limit of 1000 bytes is far below the 256 * 239 * 2 = 122368 that the first frame needs.
    // The other rows run without a limit and must fail by their size alone: 800000000 bytes, a
    // zero width and a negative height. All four give the same result code.
    const struct {
        int32_t w, h;
        const char* limit;
    } cases[] = {{256, 239, "1000"}, {20000, 20000, nullptr}, {0, 239, nullptr}, {256, -1, nullptr}};
    for (const auto& k : cases) {
        if (k.limit) setenv("QUORIX_SHM_LIMIT", k.limit, 1);
        ClientSession session;
        EXPECT_EQ(session.Start(qrxtest::ScratchDir("ambilux_nomem"), k.w, k.h, 16), TSRKC_INIT_NO_MEMORY)
            << k.w << "x" << k.h;
        // The limit is taken away as soon as the start has been tried, otherwise the rows without
        // one would still run under it.
        unsetenv("QUORIX_SHM_LIMIT");
        EXPECT_EQ(TSRKC_clientState()->windowThread, 0u);
        EXPECT_TRUE(Contains(session.Log(), "could not be allocated"));
    }
}

TEST(AmbiluxStart, AWindowThatCannotBeCreatedEndsTheStartInsteadOfHanging) {
    const std::string dir = qrxtest::ScratchDir("ambilux_nowindow");
    // This test calls TSRKC_init itself instead of going through ClientSession, so it must enter
    // the scratch directory on its own. The log is read back from there as tsrkc_debug.log.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    setenv("QUORIX_UI", "headless", 1);
    const uint64_t start = qplat::NowMs();
    // No class name: the window system refuses the class, so no window.
    EXPECT_EQ(TSRKC_init(256, 239, 16, nullptr, "", "Quorix for OS/2", nullptr, 0x3F, 1, 0), TSRKC_INIT_NO_WINDOW);
    // The time is taken around the whole start, so a start that gives up only after a long wait
    // fails as well as one that returns the wrong code.
    EXPECT_LT(qplat::NowMs() - start, qrxtest::kPatienceMs);
    Smglclient* c = TSRKC_clientState();
    EXPECT_EQ(c->windowThread, 0u);
    // The frame buffer must be gone again too: a start that fails at the window undoes the steps
    // that had already succeeded.
    EXPECT_EQ(c->frameBuffer.load(), nullptr);
    EXPECT_EQ(c->clientWindow.load(), 0u);
    std::ifstream in(dir + "/tsrkc_debug.log");
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_TRUE(Contains(log.str(), "could not be registered"));
}

TEST(AmbiluxStart, TheWindowLivesUntilItIsClosed) {
    ClientSession session;
    ASSERT_EQ(session.Start(qrxtest::ScratchDir("ambilux_life"), 256, 239, 16), TSRKC_INIT_OK);
    Smglclient* c = TSRKC_clientState();
    EXPECT_EQ(c->width.load(), 256);
    EXPECT_EQ(c->height.load(), 239);
    EXPECT_EQ(c->depth.load(), 16);
    EXPECT_EQ(c->colourFormat, qplat::PixelFormat::Rgb565);
    EXPECT_NE(c->frameBuffer.load(), nullptr);
    EXPECT_NE(c->packet, nullptr);
    EXPECT_NE(c->imageBuffer, 0u);
    EXPECT_NE(c->clientWindow.load(), 0u);
    EXPECT_NE(c->frameWindow.load(), 0u);
    EXPECT_EQ(c->windowReady.load(), 1);
    EXPECT_EQ(c->fullScreen.load(), 0);
    EXPECT_EQ(c->serverProcess.load(), 0u);
    EXPECT_EQ(c->frameSyncSem, 0u);
    EXPECT_STREQ(c->title, "Quorix for OS/2");
    // The frame buffer is writable over its whole size.
    {
        std::lock_guard<std::mutex> held(c->frameLock);  // as the host writes its frames
        // At 16 bits the frame takes 256 * 239 * 2 = 122368 bytes. Writing all of them would fault
        // if the mapping were shorter than the frame.
        std::memset(c->frameBuffer.load(), 0x5A, 256 * 239 * 2);
    }
    // The window thread fills the blitter's setup, so its queue is let run before the test reads
    // the fields.
    session.Sync();
    EXPECT_EQ(c->blitterSetup.destWidth, 256);
    EXPECT_EQ(c->blitterSetup.destHeight, 239);
    // The desktop is 1280 x 1024, which gives x = 640 - 128 = 512 and, on the next line, y = 512 -
    // 119 = 393, as 239 / 2 rounds down to 119. The scaling test below starts from this same
    // position.
    EXPECT_EQ(c->blitterSetup.screenX, 1280 / 2 - 128);  // centred on the headless desktop
    EXPECT_EQ(c->blitterSetup.screenY, 1024 / 2 - 239 / 2);
    // Both handles are copied before Stop because the shutdown clears the client's state. The
    // checks below need the old values to show that the thread is unknown and that the window
    // takes no more messages.
    const qplat::Window client = c->clientWindow;
    const qplat::ThreadId thread = c->windowThread;
    session.Stop();
    EXPECT_EQ(session.closedCalls, 1);
    EXPECT_FALSE(qplat::ThreadKnown(thread));
    EXPECT_EQ(c->windowReady.load(), 0);
    EXPECT_EQ(c->clientWindow.load(), 0u);
    EXPECT_EQ(c->diveInstance, 0u);
    EXPECT_FALSE(qplat::UiPost(client, WM_PRESENT_FRAME, 0, 0));  // dropped
    // The order of these lines is the order of the shutdown: the window goes first, then its
    // message queue, then the anchor block, and the log is closed last.
    EXPECT_TRUE(InOrder(session.Log(), {"Starting PM Thread.\n", "PM Thread ID = " + std::to_string(thread) + ".\n",
                                        "Entering message queue loop in PM thread.\n", "Destroying window.\n",
                                        "Destroying message queue.\n", "Terminating anchor block.\n",
                                        "Finished.  Closing debug file.\n"}));
    const std::string log = session.Log();
    // The closing line is 31 characters long with its newline, so this comparison also proves that
    // nothing was logged after it.
    EXPECT_EQ(log.substr(log.size() - 31), "Finished.  Closing debug file.\n");
}

// Starts a client window for each test and closes it again in TearDown, which runs even when an
// assertion ended the test early. The start is in Begin and not in SetUp because the tests choose
// their own depth and one of them sets an environment variable first. Until Begin has succeeded c_
// is null, so Send and Stats must not be used before it.
class AmbiluxWindow : public ::testing::Test {
protected:
    void Begin(int32_t depth) {
        ASSERT_EQ(session_.Start(qrxtest::ScratchDir("ambilux_window"), 256, 239, depth), TSRKC_INIT_OK);
        c_ = TSRKC_clientState();
        session_.Sync();
    }
    void TearDown() override { session_.Stop(); }
    // Delivers a message to the client window and then lets the queue run empty, so that a test
    // can check the result on its next line.
    void Send(uint32_t message, qplat::MsgParam p1 = 0, qplat::MsgParam p2 = 0) {
        qplat::UiSend(c_->clientWindow, message, p1, p2);
        session_.Sync();  // and what the handling posted
    }
    // The counters are running totals for the blitter instance. Tests therefore take a value first
    // and compare the difference, not an absolute number.
    qplat::BlitterStats Stats() { return qplat::BlitterQuery(c_->diveInstance); }

    ClientSession session_;
    Smglclient* c_ = nullptr;
};

TEST_F(AmbiluxWindow, PresentsAreShownUnlessSuspendedOrDetached) {
    Begin(16);
    const uint64_t before = Stats().shown;
    for (int i = 0; i < 5; ++i) Send(WM_PRESENT_FRAME);
    EXPECT_EQ(Stats().shown, before + 5);
    // The suspend flag and a detached blitter both keep a frame off the screen, but they are
    // separate switches. The test clears the flag before it detaches, so each one is seen working
    // alone.
    c_->presentSuspended = 1;
    Send(WM_PRESENT_FRAME);
    EXPECT_EQ(Stats().shown, before + 5);
    c_->presentSuspended = 0;
    Send(qplat::kUiVisibleRegionDisabled);
    EXPECT_FALSE(Stats().attached);
    // Read only after the region has been disabled, so that the one present sent next accounts for
    // the whole difference.
    const uint64_t skipped = Stats().skipped;
    Send(WM_PRESENT_FRAME);
    EXPECT_EQ(Stats().shown, before + 5);
    EXPECT_EQ(Stats().skipped, skipped + 1);
    Send(qplat::kUiVisibleRegionEnabled);
    EXPECT_TRUE(Stats().attached);
}

TEST_F(AmbiluxWindow, NoFrameIsShownWhileTheHostWritesOne) {
    Begin(16);
    const uint64_t before = Stats().shown;
    {
        std::lock_guard<std::mutex> writing(c_->frameLock);
        // The message is posted directly and not passed to Send. Handling it needs the frame lock,
        // which this thread holds, so waiting for the window thread here would never end.
        qplat::UiPost(c_->clientWindow, WM_PRESENT_FRAME, 0, 0);
        // However long the host takes over its frame, the present waits for
        // it: the window thread blocks on the lock and shows nothing.
        EXPECT_TRUE(
            qrxtest::WaitUntil([&] { return qrxtest::AThreadWaitsFor(c_->frameLock) || Stats().shown != before; }));
        EXPECT_EQ(Stats().shown, before);
    }
    session_.Sync();
    // The present was only delayed, not lost: once the lock is free, the same message shows its
    // frame.
    EXPECT_EQ(Stats().shown, before + 1);
}

TEST_F(AmbiluxWindow, APaletteChangeIsTakenWithTheNextFrame) {
    Begin(8);
    EXPECT_EQ(c_->colourFormat, qplat::PixelFormat::Lut8);
    // The flag is the host's request. The present that takes the new palette resets it to 0, which
    // is what tells the test that the change was picked up.
    c_->paletteChanged = 1;
    Send(WM_PRESENT_FRAME);
    EXPECT_EQ(c_->paletteChanged.load(), 0);
}

TEST_F(AmbiluxWindow, ScalingResizesAndCentresOnlyWhenAsked) {
    Begin(16);
    // The rows build on each other, since a dropped request leaves the size and position of the
    // row before. Centring at factor 2 gives x = 640 - 256 = 384 and y = 512 - 239 = 273. Factor 4
    // asks for no centring and so keeps 384, 273, and the last row returns to the position of the
    // start. Rows moved or inserted need their expected values worked out again.
    const struct {
        qplat::MsgParam factor, centre;
        int32_t width, height, x, y;
    } cases[] = {
        {2, 0, 512, 478, 512, 393},         // keeps the centred 1x position
        {2, 1, 512, 478, 384, 273},         // centred
        {0, 1, 512, 478, 384, 273},         // dropped
        {0x10000, 1, 512, 478, 384, 273},   // factor 0 in the low 16 bits: dropped
        {65535, 1, 512, 478, 384, 273},     // larger than the window system: dropped
        {4, 0x10000, 1024, 956, 384, 273},  // the centring flag is the low 16 bits
        {1, 1, 256, 239, 512, 393},
    };
    for (const auto& k : cases) {
        Send(WM_SET_WINDOW_SCALE, k.factor, k.centre);
        // The destination size is the factor times the 256 x 239 frame, so factor 4 gives 1024 x
        // 956.
        EXPECT_EQ(c_->blitterSetup.destWidth, k.width) << k.factor;
        EXPECT_EQ(c_->blitterSetup.destHeight, k.height) << k.factor;
        EXPECT_EQ(c_->blitterSetup.screenX, k.x) << k.factor;
        EXPECT_EQ(c_->blitterSetup.screenY, k.y) << k.factor;
        // The blitter must be attached after every row, whether the request was carried out or
        // dropped.
        EXPECT_TRUE(Stats().attached);
    }
}

TEST_F(AmbiluxWindow, ReinitWithTheSameFrameChangesNothing) {
    Begin(16);
    uint8_t* buffer = c_->frameBuffer;
    // Every reinit in these tests is run on the window thread through OnWindowThread, not called
    // from the test's own thread.
    session_.OnWindowThread([] { TSRKC_reinit(256, 239, 16, 0, 0); });
    // The address is compared and not just the size, as a buffer freed and allocated again could
    // have the same size.
    EXPECT_EQ(c_->frameBuffer.load(), buffer);
    EXPECT_EQ(c_->customModes, 0);
    EXPECT_FALSE(Contains(session_.Log(), "Request to change video mode"));
}

TEST_F(AmbiluxWindow, ReinitReplacesTheBufferAndTheWindowFollows) {
    Begin(16);
    session_.OnWindowThread([] { TSRKC_reinit(512, 478, 8, 1, 0); });
    session_.Sync();
    EXPECT_EQ(c_->width.load(), 512);
    EXPECT_EQ(c_->height.load(), 478);
    EXPECT_EQ(c_->depth.load(), 8);
    EXPECT_EQ(c_->colourFormat, qplat::PixelFormat::Lut8);
    EXPECT_EQ(c_->presentSuspended.load(), 0);
    {
        std::lock_guard<std::mutex> held(c_->frameLock);
        // The new frame has 512 * 478 = 244736 bytes at 8 bits, twice the 122368 of the old one,
        // so this write would run past a buffer that had not been replaced.
        std::memset(c_->frameBuffer.load(), 1, 512 * 478);  // the whole new size is there
    }
    // Source and destination must both follow the new frame. If only the source changed, the
    // picture would be squeezed into the old window size.
    EXPECT_EQ(c_->blitterSetup.sourceWidth, 512);
    EXPECT_EQ(c_->blitterSetup.destWidth, 512);
    EXPECT_EQ(c_->blitterSetup.destHeight, 478);
    EXPECT_TRUE(Stats().attached);
    // One more present proves that showing frames works again after the change, beyond the cleared
    // suspend flag.
    const uint64_t shown = Stats().shown;
    Send(WM_PRESENT_FRAME);
    EXPECT_EQ(Stats().shown, shown + 1);
    // Presenting is stopped before the old buffer is freed, so that no blit can read memory that
    // is gone. The blitter gets its new settings after the new buffer exists.
    EXPECT_TRUE(
        InOrder(session_.Log(), {"Request to change video mode to 512 x 478 8bpp.\n",
                                 "DIVE and MGL blitters have been disabled.\n", "Old video buffer has been freed.\n",
                                 "New video buffer allocated.\n", "DIVE settings were changed.\n"}));
}

TEST_F(AmbiluxWindow, AReinitThatCannotAllocateKeepsTheOldBuffer) {
    Begin(16);
    uint8_t* buffer = c_->frameBuffer;
    // The frame asked for needs 512 * 478 * 2 = 489472 bytes and is over this limit, while the
    // 122368 bytes of the current frame are below it.
    setenv("QUORIX_SHM_LIMIT", "200000", 1);
    session_.OnWindowThread([] { TSRKC_reinit(512, 478, 16, 1, 0); });
    unsetenv("QUORIX_SHM_LIMIT");
    // The limit is lifted by now and the frame is hardly larger than the old one, which leaves the
    // depth as the only ground for refusing.
    session_.OnWindowThread([] { TSRKC_reinit(256, 240, 12, 1, 0); });  // no such depth
    session_.Sync();
    EXPECT_EQ(c_->frameBuffer.load(), buffer);
    EXPECT_EQ(c_->width.load(), 256);
    EXPECT_EQ(c_->height.load(), 239);
    EXPECT_EQ(c_->depth.load(), 16);
    // A refused change must not leave presenting suspended, or the window would stay frozen on its
    // last picture. The present at the end checks the same thing in practice.
    EXPECT_EQ(c_->presentSuspended.load(), 0);
    EXPECT_FALSE(Contains(session_.Log(), "Old video buffer has been freed."));
    EXPECT_TRUE(Contains(session_.Log(), "the old one is kept"));
    const uint64_t shown = Stats().shown;
    Send(WM_PRESENT_FRAME);
    EXPECT_EQ(Stats().shown, shown + 1);
}

TEST_F(AmbiluxWindow, FullScreenIsRefusedUntilAServerExistsAndTriedAgain) {
    // The path names a program that does not exist, and it is set before the client starts, so
    // each try to launch the server fails.
    setenv("QUORIX_DISPLAY_SERVER", "/nonexistent/tessark", 1);
    Begin(16);
    Send(WM_TOGGLE_FULLSCREEN);
    // The second request must make a full new attempt. A state left over from the first failure
    // would drop it or log something else, and the pair of log lines would not appear twice.
    Send(WM_TOGGLE_FULLSCREEN);
    EXPECT_TRUE(InOrder(session_.Log(), {"Initializing Tessark.\n", "Tessark startup error #4.\n",
                                         "Initializing Tessark.\n", "Tessark startup error #4.\n"}));
    EXPECT_EQ(c_->fullScreen.load(), 0);
    EXPECT_EQ(c_->serverProcess.load(), 0u);
    // The reply semaphore was let go each time.
    qplat::SharedEventHandle sem = 0;
    // A named event can be opened as long as someone holds it, so "not found" shows that the
    // failed starts kept no handle.
    EXPECT_EQ(qplat::SharedEventOpen("\\SEM32\\TSRK_PM_WAKEUP", &sem), qplat::kIpcNotFound);
    unsetenv("QUORIX_DISPLAY_SERVER");
}

// Gives the client a virtual SDL joystick with two axes, four buttons and no hats, so the tests
// need no hardware. Where SDL cannot provide one, the tests are skipped and do not fail.
class AmbiluxJoystick : public ::testing::Test {
protected:
    void SetUp() override {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) GTEST_SKIP() << SDL_GetError();
        // The device is attached before any client starts, so it is already there when the start
        // looks for joysticks.
        device_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
        if (device_ < 0) GTEST_SKIP() << SDL_GetError();
    }
    void TearDown() override {
        // The client is stopped first, while the device it may have open still exists. Detaching
        // the device and shutting down the SDL subsystem come after that.
        session_.Stop();
        unsetenv("QUORIX_JOYSTICK_VERSION");
        // TearDown also runs after a SetUp that skipped, and then no device may have been
        // attached; the index is negative in that case.
        if (device_ >= 0) SDL_JoystickDetachVirtual(device_);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    ClientSession session_;
    int device_ = -1;
};

TEST_F(AmbiluxJoystick, AHostAskingForOneSeesIt) {
    ASSERT_EQ(session_.Start(qrxtest::ScratchDir("ambilux_joy"), 256, 239, 16, true), TSRKC_INIT_OK);
    EXPECT_EQ(TSRKC_isJoystickPresent(), 1);
    EXPECT_EQ(TSRKC_getNumJoysticks(), 1);
    // The expected number is 1 although the virtual device is attached with four buttons.
    EXPECT_EQ(TSRKC_getNumJoyButtons(), 1);
    EXPECT_TRUE(Contains(session_.Log(), "Joystick driver opened.\n"));
    EXPECT_FALSE(Contains(session_.Log(), "Unsupported version"));
    // Asking for none closes it.
    session_.OnWindowThread([] { TSRKC_reinit(256, 239, 16, 1, 0); });
    EXPECT_EQ(TSRKC_isJoystickPresent(), 0);
}

TEST_F(AmbiluxJoystick, ADriverOfVersion0x20IsClosedAgain) {
    setenv("QUORIX_JOYSTICK_VERSION", "0x20", 1);
    // An unsuitable driver does not fail the start: the client comes up normally and reports no
    // joystick.
    ASSERT_EQ(session_.Start(qrxtest::ScratchDir("ambilux_joy20"), 256, 239, 16, true), TSRKC_INIT_OK);
    EXPECT_EQ(TSRKC_isJoystickPresent(), 0);
    // The driver has to be opened before its version can be refused, hence both lines in this
    // order.
    EXPECT_TRUE(InOrder(session_.Log(), {"Joystick driver opened.\n", "Unsupported version of joystick driver.\n"}));
}

TEST_F(AmbiluxJoystick, AHostAskingForNoneLeavesItClosed) {
    ASSERT_EQ(session_.Start(qrxtest::ScratchDir("ambilux_nojoy"), 256, 239, 16, false), TSRKC_INIT_OK);
    EXPECT_EQ(TSRKC_isJoystickPresent(), 0);
    // No line about a joystick at all means that the driver was never opened, which the presence
    // check alone could not tell from one opened and closed again.
    EXPECT_FALSE(Contains(session_.Log(), "Joystick"));
}

TEST(AmbiluxLibrary, ExportsExactlyTheTwelveClientFunctions) {
    const std::string dir = qrxtest::ScratchDir("ambilux_exports");
    std::string err;
    // Lists the symbols that the library defines in its dynamic table, one per line as address,
    // kind and name.
    const int rc = qrxtest::RunProgram({"nm", "-D", "--defined-only", std::string(QRX_BINARY_DIR) + "/libambilux.so"},
                                       dir + "/nm.txt", &err);
    // A negative result means that the tool could not be run, which says nothing about the
    // library, so the test is skipped. A tool that ran and failed is an error.
    if (rc < 0) GTEST_SKIP() << "nm did not run";
    ASSERT_EQ(rc, 0) << err;
    std::ifstream in(dir + "/nm.txt");
    std::set<std::string> names;
    for (std::string address, kind, name; in >> address >> kind >> name;) names.insert(name);
    // The sets must be equal, so an internal symbol that becomes visible by accident fails the
    // test just as a missing function does. A new export has to be added here too.
    const std::set<std::string> want{"TSRKC_init",
                                     "TSRKC_reinit",
                                     "TSRKC_clientState",
                                     "TSRKC_flushUserInput",
                                     "TSRKC_mouseGrab",
                                     "TSRKC_setMouseModeRelative",
                                     "TSRKC_getKeyName",
                                     "TSRKC_MGLkeyToPMKeycode",
                                     "TSRKC_PMkeyToMGLKeycode",
                                     "TSRKC_isJoystickPresent",
                                     "TSRKC_getNumJoysticks",
                                     "TSRKC_getNumJoyButtons"};
    EXPECT_EQ(names, want);
}

// --- the headless backend, through ambilux-probe ---

struct Picture {
    // The pixels lie row by row from the top, three bytes each and without padding. At does not
    // check its arguments, so x and y must be inside the picture. With a width of 256, pixel (1,
    // 2) starts at byte (2 * 256 + 1) * 3 = 1539.
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(uint32_t x, uint32_t y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

Picture ReadPicture(const std::string& path) {
    Picture p;
    // A failed read has to be reported here, because PatternMismatches finds nothing wrong in an
    // empty picture and returns 0.
    EXPECT_TRUE(qrxtest::ReadPngRgb(path, p.width, p.height, p.rgb)) << path;
    return p;
}

// The probe's pattern value at (x, y) as RGB, for each depth.
void PatternRgb(int depth, uint32_t x, uint32_t y, uint8_t* rgb) {
    // The probe draws the same formula, so the two must be changed together. For x = 1 and y = 0
    // the value is 0x0841: that is (199, 190, 65) at 8 bits, (8, 8, 8) at 16 and (0, 8, 65) at 24
    // or 32. The largest value in a 256 x 239 frame is 1514377, which still fits in 24 bits.
    const uint32_t v = x * 0x0841 + y * 0x1003;
    switch (depth) {
    case 8: {
        const uint8_t i = static_cast<uint8_t>(v);
        // The palette's red wraps at 256: index 40 gives 280, stored as 24. The colours of an
        // index thus differ from each other, and swapped channels show up.
        rgb[0] = static_cast<uint8_t>(i * 7);
        rgb[1] = static_cast<uint8_t>(255 - i);
        rgb[2] = i;
        return;
    }
    case 16: {
        const uint16_t p = static_cast<uint16_t>(v);
        // The 5 and 6 bit parts are moved to the top of their byte and the low bits stay 0. Full
        // red is therefore 31 * 8 = 248 and full green 63 * 4 = 252, not 255.
        rgb[0] = static_cast<uint8_t>((p >> 11) << 3);
        rgb[1] = static_cast<uint8_t>(((p >> 5) & 0x3F) << 2);
        rgb[2] = static_cast<uint8_t>((p & 0x1F) << 3);
        return;
    }
    default:  // stored blue, green, red
        rgb[0] = static_cast<uint8_t>(v >> 16);
        rgb[1] = static_cast<uint8_t>(v >> 8);
        rgb[2] = static_cast<uint8_t>(v);
    }
}

int PatternMismatches(const Picture& p, int depth) {
    // Wrong pixels are counted and checked once by the caller. A check per pixel could print 61184
    // messages for one bad frame.
    int bad = 0;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            uint8_t want[3];
            PatternRgb(depth, x, y, want);
            bad += std::memcmp(p.At(x, y), want, 3) != 0;
        }
    return bad;
}

TEST(AmbiluxHeadless, WhiteIn16BitsIs248_252_248OnScreenAndClipboard) {
    const std::string dir = qrxtest::ScratchDir("ambilux_white");
    std::string out;
    ASSERT_EQ(
        qrxtest::RunProbe(dir, "4 close\n", {"256", "239", "16", "--fill", "0xFFFF", "--clipboard-at", "2"}, &out), 0)
        << out;
    // The numbered copy carries the presents the window had shown when the
    // copy was asked: 2, or 1 when the first present came before the window
    // could show anything (a slow start).
    std::vector<std::string> numbered;
    // The dash in the prefix separates the numbered copy from the plain clipboard.png beside it.
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/dump"))
        if (entry.path().filename().string().starts_with("clipboard-")) numbered.push_back(entry.path().filename());
    // This must be an ASSERT, as the lines below index the first entry.
    ASSERT_EQ(numbered.size(), 1u);
    EXPECT_TRUE(numbered[0] == "clipboard-000001.png" || numbered[0] == "clipboard-000002.png") << numbered[0];
    for (const std::string& name : {std::string("frame-000001.png"), std::string("clipboard.png"), numbered[0]}) {
        const Picture p = ReadPicture(dir + "/dump/" + name);
        ASSERT_EQ(p.width, 256u) << name;
        ASSERT_EQ(p.height, 239u) << name;
        int bad = 0;
        for (uint32_t y = 0; y < p.height; ++y)
            for (uint32_t x = 0; x < p.width; ++x)
                bad += !(p.At(x, y)[0] == 248 && p.At(x, y)[1] == 252 && p.At(x, y)[2] == 248);
        EXPECT_EQ(bad, 0) << name;
    }
    EXPECT_TRUE(Contains(out, "closed\n"));
}

TEST(AmbiluxHeadless, EveryDepthIsConvertedAlikeOnScreenAndClipboard) {
    for (int depth : {8, 16, 24, 32}) {
        const std::string dir = qrxtest::ScratchDir("ambilux_depth" + std::to_string(depth));
        std::string out;
        ASSERT_EQ(
            qrxtest::RunProbe(dir, "3 close\n", {"256", "239", std::to_string(depth), "--clipboard-at", "1"}, &out), 0);
        // The first frame is left alone here: any later one carries the same pattern. The
        // clipboard copy goes through the same comparison, so both ways out must convert colours
        // alike.
        const Picture frame = ReadPicture(dir + "/dump/frame-000002.png");
        const Picture clip = ReadPicture(dir + "/dump/clipboard.png");
        EXPECT_EQ(PatternMismatches(frame, depth), 0) << depth;
        EXPECT_EQ(PatternMismatches(clip, depth), 0) << depth;
    }
}

TEST(AmbiluxHeadless, ScaledWindowsRepeatEachPixel) {
    const std::string dir = qrxtest::ScratchDir("ambilux_scaled");
    std::string out;
    ASSERT_EQ(qrxtest::RunProbe(dir, "5 close\n", {"256", "239", "16", "--scale-at", "2", "2"}, &out), 0);
    // Frame 1 was shown before the scale request and frame 4 well after it, so one run supplies
    // both the original and the enlarged picture.
    const Picture one = ReadPicture(dir + "/dump/frame-000001.png");
    const Picture two = ReadPicture(dir + "/dump/frame-000004.png");
    ASSERT_EQ(two.width, 512u);
    ASSERT_EQ(two.height, 478u);
    int bad = 0;
    for (uint32_t y = 0; y < two.height; ++y)
        for (uint32_t x = 0; x < two.width; ++x) bad += std::memcmp(two.At(x, y), one.At(x / 2, y / 2), 3) != 0;
    EXPECT_EQ(bad, 0);
}

TEST(AmbiluxHeadless, ScriptEventsArriveAfterTheirPresentInFileOrder) {
    const std::string dir = qrxtest::ScratchDir("ambilux_script");
    const std::string script = "# keys and buttons\n"
                               "3 keydown 28\n"
                               "2 keydown $1E   # hex, before 28 by its count\n"
                               "3 keyup 0x1C\n"
                               "4 keyrepeat 97\n"
                               "4 keydown 200   # outside the key table\n"
                               "5 buttondown 2\n"
                               "5 buttonup 2\n"
                               "5 bogus 1\n"
                               "6 keydown\n"
                               "8 close\n";
    std::string out, err;
    ASSERT_EQ(qrxtest::RunProbe(dir, script, {"256", "239", "16"}, &out, &err), 0);
    // Key 30 comes first because its count is 2, though its line stands later in the script. Scan
    // code 97 arrives as key code 72, a repeat arrives as a plain key down, and code 200 gives no
    // event at all.
    const std::vector<std::string> want{"event 0 30 0", "event 0 28 0", "event 1 28 0",
                                        "event 0 72 0", "event 3 2 0",  "event 4 2 0"};
    EXPECT_EQ(qrxtest::LinesStarting(out, "event"), want);
    // Line numbers in the messages count comment lines too. A bad line is skipped on its own and
    // the rest of the script still runs, as the close after present 8 shows.
    EXPECT_TRUE(Contains(err, "script.txt:9: bad script line skipped"));
    EXPECT_TRUE(Contains(err, "script.txt:10: bad script line skipped"));
    EXPECT_TRUE(fs::exists(dir + "/dump/frame-000008.png"));
    EXPECT_FALSE(fs::exists(dir + "/dump/frame-000009.png"));
}

TEST(AmbiluxHeadless, UnmappingDetachesTheBlitterUntilMapped) {
    const std::string dir = qrxtest::ScratchDir("ambilux_unmap");
    std::string out;
    ASSERT_EQ(qrxtest::RunProbe(dir, "3 unmap\n6 map\n9 close\n", {"256", "239", "16"}, &out), 0);
    // The first pair comes from the start of the window, the second from the unmap and map in the
    // script.
    EXPECT_EQ(qrxtest::LinesStarting(out, "region"),
              (std::vector<std::string>{"region 0 0", "region 1 1", "region 0 0", "region 1 1"}));
    for (int n : {1, 2, 3, 7, 8, 9})
        EXPECT_TRUE(fs::exists(dir + "/dump/frame-00000" + std::to_string(n) + ".png")) << n;
    // An event acts after the present it is numbered with, so unmapping at 3 still leaves frame 3,
    // and mapping at 6 brings back frame 7. Presents that were not shown still count, which is why
    // the numbers go on at 7 and not at 4.
    for (int n : {4, 5, 6}) EXPECT_FALSE(fs::exists(dir + "/dump/frame-00000" + std::to_string(n) + ".png")) << n;
}

TEST(AmbiluxHeadless, TimedEventsAndGrabbedMovesThroughThePump) {
    const std::string dir = qrxtest::ScratchDir("ambilux_timed");
    std::string out;
    // A grabbed pointer moved 30 pels left and 20 up from the desktop centre;
    // the close comes long after the pump's next round, on a busy host too.
    const std::string script = "2 move 0 0\n2 pointer 610 492\n@2000 close\n";
    const uint64_t start = qplat::NowMs();
    ASSERT_EQ(qrxtest::RunProbe(dir, script, {"256", "239", "16", "--grab"}, &out), 0);
    EXPECT_GE(qplat::NowMs() - start, 2000u);
    EXPECT_EQ(qrxtest::LinesStarting(out, "event"), std::vector<std::string>{"event 2 -30 -20"});
}

TEST(AmbiluxHeadless, DumpEveryKeepsEveryKthPresent) {
    const std::string dir = qrxtest::ScratchDir("ambilux_every");
    std::string out;
    // With 3 as the interval, presents 3 and 6 of the seven are written. The files keep the number
    // of their present and are not renumbered.
    ASSERT_EQ(qrxtest::RunProbe(dir, "7 close\n", {"256", "239", "16"}, &out, nullptr, {"QUORIX_DUMP_EVERY=3"}), 0);
    EXPECT_TRUE(fs::exists(dir + "/dump/frame-000003.png"));
    EXPECT_TRUE(fs::exists(dir + "/dump/frame-000006.png"));
    EXPECT_FALSE(fs::exists(dir + "/dump/frame-000001.png"));
    EXPECT_FALSE(fs::exists(dir + "/dump/frame-000004.png"));
}

TEST(AmbiluxHeadless, WithoutADisplayTheGtkBackendRefusesAndNamesHeadless) {
    const std::string dir = qrxtest::ScratchDir("ambilux_nodisplay");
    std::string err;
    const int rc =
        qrxtest::RunProgram({"env", "-C", dir, "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "QUORIX_UI=gtk", "timeout",
                             "30", std::string(QRX_BINARY_DIR) + "/ambilux-probe", "256", "239", "16"},
                            dir + "/stdout.txt", &err);
    EXPECT_EQ(rc, 1);
    std::ifstream in(dir + "/stdout.txt");
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "init " + std::to_string(TSRKC_INIT_NO_DISPLAY));
    EXPECT_TRUE(Contains(err, "QUORIX_UI=headless")) << err;
}

}  // namespace
