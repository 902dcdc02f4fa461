// The display client's record, its start and re-start (TSRKC_init,
// TSRKC_reinit), the window thread (PMThread) and the client window's
// procedure (AmbiluxPM): presenting frames through the blitter, the palette,
// window scaling, the clipboard copy, and keys, buttons and commands turned
// into the host's callbacks.
//
// TSRKC_init runs on the host's thread and waits for the window thread to
// report; everything the window procedure does runs on the window thread.
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "client.h"

// Keeps one global client record and drives it from two threads. The host's thread allocates the
// shared frame and packet blocks, starts the window thread and blocks until that thread reports a
// result. From then on, work reaches the window as posted messages, which AmbiluxPM hands to the
// handlers above it. Whoever reads or replaces the picture takes frameLock, so a present, a
// clipboard copy and a change of size cannot overlap. Buffers must exist before the window thread
// starts, and on a failed start they are freed only after that thread has ended.
Smglclient mglclient;
// A copy of the host's table, taken by TSRKC_init. Entries may be null, so each is tested before
// it is called.
Smglevents mglevents;
// 1 from a successful TSRKC_MGL_init until the window thread ends. It says that the full-screen
// server is up, not that it is being shown; fullScreen tells that.
std::atomic<uint8_t> MGLup{0};

namespace {

// Frame sizes beyond this are refused (the blitter and the window system
// work in 16-bit coordinates).
constexpr int32_t kMaxSide = 16384;
constexpr size_t kWindowThreadStack = 256 * 1024;

// Guards mglclient.debugLog while it is opened, written and closed, since both threads log. It is
// not recursive: code that holds it must not call ClientLog.
std::mutex gLogLock;
// The owners of the shared memory. mglclient.frameBuffer and mglclient.packet only point into
// these blocks, so the pointers must change whenever a block is freed or replaced.
qplat::SharedBlock gFrameBlock, gPacketBlock;

// Start-up report of the window thread to TSRKC_init.
std::mutex gStartLock;
std::condition_variable gStartDone;
int32_t gStartResult = -1;  // -1 while the window thread is starting

// Called once on either path through PMThread. Without that call TSRKC_init would wait for ever.
void ReportStart(int32_t result) {
    std::lock_guard<std::mutex> held(gStartLock);
    gStartResult = result;
    gStartDone.notify_all();
}

void CloseLog() {
    std::lock_guard<std::mutex> held(gLogLock);
    if (mglclient.debugLog) std::fclose(mglclient.debugLog);
    mglclient.debugLog = nullptr;
}

// Also the check that a depth is supported: on false, the format is left unset and the caller must
// not use it.
bool ColourFormatOf(int32_t depth, qplat::PixelFormat* format) {
    switch (depth) {
    case 8: *format = qplat::PixelFormat::Lut8; return true;
    case 16: *format = qplat::PixelFormat::Rgb565; return true;
    case 24: *format = qplat::PixelFormat::Rgb24; return true;
    case 32: *format = qplat::PixelFormat::Rgb32; return true;
    default: return false;
    }
}

// Bytes of a frame, or 0 when the size is unusable.
size_t FrameBytes(int32_t width, int32_t height, int32_t depth) {
    // Zero doubles as the error value, which works because a usable frame has at least one byte.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return 0;
    // Widened to size_t before multiplying. A 512 x 478 frame at 16 bits takes 512 * 478 * 2 =
    // 489472 bytes. The depth must have passed ColourFormatOf first, as the division would round
    // an odd depth down.
    return static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(depth / 8);
}

// Fills the record with zeros (its atomics one by one).
void ResetRecord() {
    // The atomics and the mutex make the record unassignable, so a field added to Smglclient needs
    // its own line here or it keeps the previous client's value. Only frameLock is left out.
    Smglclient& c = mglclient;
    c.listenerThread = 0;
    c.serverProcess = 0;
    c.windowThread = 0;
    c.serverSession = 0;
    c.packet = nullptr;
    c.commandQueue = c.listenerQueue = 0;
    c.wakeupSem = 0;
    c.diveInstance = 0;
    c.imageBuffer = 0;
    c.colourFormat = qplat::PixelFormat::Lut8;
    c.blitterSetup = qplat::BlitterSetup{};
    c.paletteChanged = 0;
    c.modeWidth = c.modeHeight = 0;
    c.className = c.title = nullptr;
    c.frameFlags = 0;
    c.modeList = nullptr;
    c.modeChangePending = 0;
    c.presentSuspended = 0;
    c.debugLog = nullptr;
    c.windowReady = 0;
    c.fullScreen = 0;
    c.frameBuffer = nullptr;
    c.frameSyncSem = 0;
    c.width = c.height = c.depth = 0;
    c.clientWindow = 0;
    c.frameWindow = 0;
    c.stretchBlit = 0;
    c.customModes = 0;
}

// The host's procedure replaces the platform's default instead of running before it, so messages
// the host does not care about are its responsibility too.
qplat::MsgResult DefaultProcessing(qplat::Window window, uint32_t message, qplat::MsgParam p1, qplat::MsgParam p2) {
    if (mglevents.extraWindowProc) return mglevents.extraWindowProc(window, message, p1, p2);
    return qplat::UiDefaultWindowProc(window, message, p1, p2);
}

// Top-left corner that centres SIZE on DESKTOP.
void CentreOn(const qplat::UiRect& desktop, qplat::UiRect* frame) {
    // A 512 x 448 frame on a 1280 x 1024 desktop at 0, 0 gets x = 640 - 256 = 384 and y = 512 -
    // 224 = 288. A frame larger than the desktop gets a corner above or left of it. The frame's
    // width and height must be set beforehand.
    frame->x = desktop.width / 2 + desktop.x - frame->width / 2;
    frame->y = desktop.height / 2 + desktop.y - frame->height / 2;
}

// --- window procedure handlers ---

qplat::MsgResult OnCreate(qplat::Window window) {
    Smglclient& c = mglclient;
    MGLup = 0;
    c.windowReady = 1;
    c.clientWindow = window;
    const qplat::UiRect desktop = qplat::UiDesktop();
    // Kept for WM_RECENTER_POINTER, which sends the pointer back to this spot.
    PMCenterX = desktop.width / 2;
    PMCenterY = desktop.height / 2;
    qplat::BlitterId blitter = 0;
    if (qplat::BlitterOpen(&blitter) != qplat::kBlitOk) return qplat::kUiRefuse;
    c.diveInstance = blitter;
    qplat::ImageId image = 0;
    // The image is made for this frame buffer's address, with rows packed at width times bytes per
    // pixel. That is why TSRKC_reinit has to allocate a new image along with a new buffer.
    const int rc = qplat::BlitterAllocImage(blitter, c.colourFormat, c.width, c.height, c.width * (c.depth / 8),
                                            c.frameBuffer.load(), &image);
    if (rc != qplat::kBlitOk) {
        ClientLog("ERROR!: DiveAllocImageBuffer returned %lx.\n", static_cast<unsigned long>(rc));
        qplat::BlitterClose(blitter);
        // Cleared after closing, because PMThread closes a blitter that is still recorded when the
        // window's creation fails.
        c.diveInstance = 0;
        return qplat::kUiRefuse;
    }
    c.imageBuffer = image;
    return 0;
}

// Tells the blitter where the client area now lies and how large it is. The blitter scales from
// the frame size to the client size, so this must run again after each move or resize of the
// window.
qplat::MsgResult OnVisibleRegionEnabled(qplat::Window window) {
    Smglclient& c = mglclient;
    const qplat::UiRect client = qplat::UiClientRect(window);
    qplat::BlitterSetup setup;
    setup.sourceFormat = c.colourFormat;
    setup.sourceWidth = c.width;
    setup.sourceHeight = c.height;
    setup.target = window;
    setup.destWidth = client.width;
    setup.destHeight = client.height;
    setup.screenX = client.x;
    setup.screenY = client.y;
    // One rectangle stands for the whole client area; an area with no width or no height counts as
    // nothing visible.
    setup.visibleRects = client.width > 0 && client.height > 0 ? 1 : 0;
    // Recorded before the checks below, so the record also shows a region that was empty or that
    // the blitter refused.
    c.blitterSetup = setup;
    if (setup.visibleRects == 0) {
        qplat::BlitterSetOutput(c.diveInstance, nullptr);
        return qplat::kUiRefuse;
    }
    if (const int rc = qplat::BlitterSetOutput(c.diveInstance, &setup); rc != qplat::kBlitOk) {
        ClientLog("VRNENABLE failed %x.\n", static_cast<unsigned>(rc));
        return qplat::kUiRefuse;
    }
    // Repaints the last frame at the new place and size without waiting for the host's next
    // present.
    qplat::UiPost(window, qplat::kUiPaint, 0, 0);
    return 0;
}

// Shows the frame buffer; the host does not write it meanwhile.
void PresentFrame() {
    Smglclient& c = mglclient;
    // Held over the palette update and the blit together, so the host cannot change the pixels or
    // colours between the two.
    std::lock_guard<std::mutex> held(c.frameLock);
    if (c.fullScreen) {
        PresentToServer();
        // The window shows nothing meanwhile; the present still counts.
        qplat::BlitterSetOutput(c.diveInstance, nullptr);
        qplat::BlitterShow(c.diveInstance, c.imageBuffer, true);
        c.paletteChanged = 0;
        // Posted on this path as well as the windowed one, so a host waiting on the semaphore is
        // paced in either mode.
        if (c.frameSyncSem) qplat::EventPost(c.frameSyncSem);
        return;
    }
    // The exchange tests and clears the flag in one step, and the palette is sent before the show
    // so that the frame appears in the colours it was drawn with.
    if (c.paletteChanged.exchange(0)) qplat::BlitterSetPalette(c.diveInstance, c.packet->palette, 0, 256);
    qplat::BlitterShow(c.diveInstance, c.imageBuffer, true);
    if (c.frameSyncSem) qplat::EventPost(c.frameSyncSem);
}

void ToggleFullScreen() {
    Smglclient& c = mglclient;
    // Three cases: from full screen, go back to the desktop; with no server running, start one;
    // otherwise switch to the server's session. This function does not set fullScreen itself.
    if (c.fullScreen) {
        ClientLog("Switching to PM.  (sesID=0)\n");
        SelectHostSession();
        return;
    }
    if (!MGLup) {
        ClientLog("Initializing Tessark.\n");
        // A failed start leaves MGLup at 0, so the next toggle tries again. A successful one
        // returns without selecting the server's session here.
        const int32_t rc = TSRKC_MGL_init();
        if (rc != 0)
            ClientLog("Tessark startup error #%d.\n", rc);
        else
            MGLup = 1;
        return;
    }
    ClientLog("Switching to FS.  (sesID=%ld)\n", static_cast<long>(c.serverSession));
    if (const int rc = SelectServerSession(); rc != 0) ClientLog("DosSelectSession returned %d!\n", rc);
}

// The frame as RGB rows, top to bottom, in the clipboard's conversion.
bool FrameToRgb(std::vector<uint8_t>* rgb) {
    Smglclient& c = mglclient;
    std::lock_guard<std::mutex> held(c.frameLock);
    const int32_t w = c.width, h = c.height, depth = c.depth;
    const uint8_t* frame = c.frameBuffer;
    try {
        // Three bytes a pixel whatever the frame's depth: 256 x 224 needs 172032. Running out of
        // memory becomes a false result, so no exception leaves the window procedure.
        rgb->assign(static_cast<size_t>(w) * h * 3, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int bytes = depth / 8;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = frame + static_cast<size_t>(y) * w * bytes;
        uint8_t* out = rgb->data() + static_cast<size_t>(y) * w * 3;
        for (int32_t x = 0; x < w; ++x, out += 3) {
            const uint8_t* p = row + x * bytes;
            switch (depth) {
            // Pixels are stored low byte first: the bytes 0x00, 0xF8 make 0xF800, which is full
            // red in 5-6-5.
            case 16: qplat::Rgb565ToRgb(static_cast<uint16_t>(p[0] | (p[1] << 8)), out); break;
            case 24:
            case 32:  // stored blue, green, red
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
                break;
            default: {
                // Depth 8, the only one left after TSRKC_init's check. Palette entries are four
                // bytes, blue first: pixel value 5 starts at byte 20, so its red is byte 22.
                const uint8_t* entry = c.packet->palette + 4 * p[0];
                out[0] = entry[2];
                out[1] = entry[1];
                out[2] = entry[0];
            }
            }
        }
    }
    return true;
}

void CaptureClipboard() {
    std::vector<uint8_t> rgb;
    if (!FrameToRgb(&rgb)) {
        ClientLog("Error capturing bitmap!  Out of memory.\n");
        qplat::UiBeep(qplat::UiAlarm::Error);
        return;
    }
    if (!qplat::UiClipboardSetImage(rgb.data(), mglclient.width, mglclient.height)) {
        ClientLog("Error capturing bitmap!  The clipboard refused the picture.\n");
        qplat::UiBeep(qplat::UiAlarm::Error);
        return;
    }
    qplat::UiBeep(qplat::UiAlarm::Warning);
}

// Resizes the client area to FACTOR times the frame; false for a factor that
// gives no window (0) or one larger than the window system's coordinates.
bool SetWindowScale(qplat::Window window, uint32_t factor, bool centre) {
    Smglclient& c = mglclient;
    const int64_t w = int64_t{c.width} * factor, h = int64_t{c.height} * factor;
    // Checked before anything is posted or moved, so a refused factor leaves the window as it was.
    // A 512-pixel width allows factors up to 32, as 512 * 32 = 16384 is still accepted.
    if (factor == 0 || w > kMaxSide || h > kMaxSide) return false;
    // The frame has to be larger than the picture by its borders, so the outer size is worked out
    // from the wanted client size.
    qplat::UiRect frame = qplat::UiFrameForClient(c.frameWindow, static_cast<int32_t>(w), static_cast<int32_t>(h));
    const qplat::UiRect desktop = qplat::UiDesktop();
    // Output is switched off and on again around the resize, because the blitter's target
    // rectangle is out of date once the frame has moved. The second message makes
    // OnVisibleRegionEnabled read the new client area.
    qplat::UiPost(window, qplat::kUiVisibleRegionDisabled, 0, 0);
    CentreOn(desktop, &frame);
    qplat::UiPlaceFrame(c.frameWindow, frame, centre);
    qplat::UiPost(window, qplat::kUiVisibleRegionEnabled, 0, 0);
    return true;
}

void DeliverKey(qplat::MsgParam p1) {
    const uint32_t flags = static_cast<uint32_t>(p1 & 0xFFFF);
    if (!(flags & qplat::kKeyHasScanCode) || !mglevents.eventHandler) return;
    // The scan code is above the 16 flag bits: Enter, 28, arrives as 0x1C shifted up by 16. A key
    // event without a scan code was already dropped.
    const int32_t code = KeyCodeOfScan(static_cast<int32_t>(p1 >> 16));
    if (code < 0) return;  // a key the table does not hold
    const bool up = (flags & qplat::kKeyUp) != 0;
    // Marks a release caused by losing the focus, so the host can tell it from a real one. It is
    // never set on a key press.
    const int16_t lost = up && (flags & qplat::kKeyFocusLost) ? IE_KEYUP_FOCUS_LOST : 0;
    mglevents.eventHandler(up ? IE_KEYUP : IE_KEYDOWN, static_cast<int16_t>(code), lost);
}

// A case that breaks goes on to DefaultProcessing, so the host's extra procedure sees that message
// too; a case that returns keeps it from both. Choose deliberately between the two when adding a
// message.
qplat::MsgResult AmbiluxPM(qplat::Window window, uint32_t message, qplat::MsgParam p1, qplat::MsgParam p2) {
    Smglclient& c = mglclient;
    switch (message) {
    case qplat::kUiCreate:
        if (OnCreate(window) == qplat::kUiRefuse) return qplat::kUiRefuse;
        break;
    case qplat::kUiPaint:
        // A repaint shows the existing picture only: unlike a present it leaves paletteChanged
        // pending and does not post frameSyncSem.
        if (!c.presentSuspended && c.diveInstance) {
            std::lock_guard<std::mutex> held(c.frameLock);
            qplat::BlitterShow(c.diveInstance, c.imageBuffer, false);
        }
        break;
    case qplat::kUiVisibleRegionDisabled: qplat::BlitterSetOutput(c.diveInstance, nullptr); break;
    case qplat::kUiVisibleRegionEnabled:
        if (c.diveInstance && OnVisibleRegionEnabled(window) == qplat::kUiRefuse) return qplat::kUiRefuse;
        break;
    case WM_PRESENT_FRAME:
        // The buffer is being replaced by TSRKC_reinit, so the present is dropped, not delayed.
        if (c.presentSuspended) return 0;
        if (c.diveInstance) PresentFrame();
        break;
    case WM_TOGGLE_FULLSCREEN: ToggleFullScreen(); break;
    case WM_CAPTURE_CLIPBOARD: CaptureClipboard(); break;
    case WM_RECENTER_POINTER: qplat::UiSetPointerPosition(PMCenterX, PMCenterY); break;
    case WM_SET_WINDOW_SCALE:
        if (!SetWindowScale(window, static_cast<uint32_t>(p1 & 0xFFFF), (p2 & 0xFFFF) != 0)) return 0;
        break;
    case WM_APPLY_POINTER_GRAB: ApplyPointerGrab(p1 != 0); return 0;
    case WM_TAKE_KEYBOARD: qplat::UiSetFocus(window); return 0;
    case WM_SERVER_ENDED: ForgetEndedServer(); return 0;
    case qplat::kUiCommand:
        if (mglevents.menuAction) mglevents.menuAction(static_cast<uint32_t>(p1 & 0xFFFF));
        break;
    case qplat::kUiClose:
        if (hEJoy) ejoy_close();
        if (mglevents.windowClosed) mglevents.windowClosed();
        break;
    case qplat::kUiFocus: HandleFocusChange((p2 & 0xFFFF) != 0); break;
    case qplat::kUiMouseMove:
        // While the pointer is grabbed, a move is only noted in mouseMoved and its coordinates are
        // not used here. Ungrabbed moves go to default processing.
        if (mouseGrab) {
            mouseMoved = 1;
            return qplat::UiHidePointer(window) ? 1 : 0;
        }
        break;
    case qplat::kUiButtonDown:
    case qplat::kUiButtonUp:
        if (mglevents.eventHandler && p1 >= 1 && p1 <= 3)
            mglevents.eventHandler(message == qplat::kUiButtonDown ? IE_BUTTONDOWN : IE_BUTTONUP,
                                   static_cast<int16_t>(p1), 0);
        break;
    case qplat::kUiChar: DeliverKey(p1); break;
    default: break;
    }
    return DefaultProcessing(window, message, p1, p2);
}

// Creates and places the window; the result for TSRKC_init.
int32_t CreateClientWindow() {
    Smglclient& c = mglclient;
    std::string why;
    // Must come before the other window-system calls on this thread; when it fails, no window or
    // class exists yet.
    if (!qplat::UiInitThread(&why)) {
        ClientLog("Window system unavailable: %s\n", why.c_str());
        return TSRKC_INIT_NO_DISPLAY;
    }
    const std::string className = c.className ? c.className : "";
    if (!qplat::UiRegisterClass(className, AmbiluxPM)) {
        ClientLog("Window class \"%s\" could not be registered.\n", className.c_str());
        return TSRKC_INIT_NO_WINDOW;
    }
    qplat::Window client = 0;
    // A refusal from OnCreate surfaces here as a null frame, so a failed image buffer is also
    // reported as TSRKC_INIT_NO_WINDOW.
    const qplat::Window frame =
        qplat::UiCreateFrame(className, c.title ? c.title : "", c.frameFlags, c.width, c.height, &client);
    if (!frame) {
        ClientLog("The client window could not be created.\n");
        return TSRKC_INIT_NO_WINDOW;
    }
    c.clientWindow = client;
    c.frameWindow = frame;
    // Each present shows the frame buffer as it is then: one waiting present
    // is enough, so a busy window never falls behind the emulation.
    qplat::UiCoalescePosts(client, WM_PRESENT_FRAME);
    qplat::UiRect rect = qplat::UiFrameForClient(frame, c.width, c.height);
    const qplat::UiRect desktop = qplat::UiDesktop();
    qplat::UiPost(client, qplat::kUiVisibleRegionDisabled, 0, 0);
    CentreOn(desktop, &rect);
    qplat::UiPlaceFrame(frame, rect, true);
    // The host's hook runs after the window has been placed but before it is shown, so its changes
    // are in place when the window appears.
    if (mglevents.windowInitializer) mglevents.windowInitializer();
    qplat::UiShowFrame(frame);
    qplat::UiSetFocus(client);
    qplat::UiPost(client, qplat::kUiVisibleRegionEnabled, 0, 0);
    return TSRKC_INIT_OK;
}

void EndWindowThread() {
    Smglclient& c = mglclient;
    c.windowReady = 0;
    if (c.diveInstance) {
        // The image belongs to the blitter instance and goes first, while that instance is still
        // open.
        if (c.imageBuffer) qplat::BlitterFreeImage(c.diveInstance, c.imageBuffer);
        c.imageBuffer = 0;
        qplat::BlitterClose(c.diveInstance);
        c.diveInstance = 0;
    }
    if (MGLup) {
        ClientLog("Switching to MGL session for shutdown.\n");
        ClientLog("Shutting down Tessark.\n");
        // The server is shut down while the window and the log still exist.
        TSRK_shutdown();
        MGLup = 0;
    }
    ClientLog("Destroying window.\n");
    if (c.frameWindow) qplat::UiDestroyFrame(c.frameWindow);
    c.clientWindow = 0;
    c.frameWindow = 0;
    ClientLog("Destroying message queue.\n");
    qplat::UiEndThread();
    ClientLog("Terminating anchor block.\n");
    ClientLog("Finished.  Closing debug file.\n");
    // Last, because ClientLog writes nothing once the file is closed.
    CloseLog();
}

void PMThread() {
    const int32_t result = CreateClientWindow();
    if (result != TSRKC_INIT_OK) {
        Smglclient& c = mglclient;
        c.windowReady = 0;
        if (c.diveInstance) qplat::BlitterClose(c.diveInstance);
        c.diveInstance = 0;
        c.imageBuffer = 0;
        // Cleanup precedes the report, so when TSRKC_init wakes with a failure this thread has
        // nothing left to release.
        qplat::UiEndThread();
        ReportStart(result);
        return;
    }
    ReportStart(TSRKC_INIT_OK);
    ClientLog("Entering message queue loop in PM thread.\n");
    // Blocks here for the window's whole life; EndWindowThread runs only after the loop ends.
    qplat::UiRunLoop();
    EndWindowThread();
}

void FreeBuffers() {
    qplat::SharedFree(&gFrameBlock);
    qplat::SharedFree(&gPacketBlock);
    // Cleared with the blocks, so the record does not keep addresses of freed memory.
    mglclient.frameBuffer = nullptr;
    mglclient.packet = nullptr;
}

}  // namespace

void ClientLog(const char* format, ...) {
    std::lock_guard<std::mutex> held(gLogLock);
    if (!mglclient.debugLog) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(mglclient.debugLog, format, args);
    va_end(args);
    // Flushed after each entry, so that what was logged is still in the file if the process dies.
    std::fflush(mglclient.debugLog);
}

uint32_t PacketId() { return gPacketBlock.id; }
// TSRKC_reinit replaces the frame block, so ask again after it instead of keeping an old id.
uint32_t FrameId() { return gFrameBlock.id; }

TSRKC_EXPORT int32_t TSRKC_init(int32_t width, int32_t height, int32_t depth, const Smglevents* callbacks,
                                const char* className, const char* title, const Smglmode* modeList, uint8_t frameFlags,
                                uint8_t customModes, uint8_t joystick) {
    Smglclient& c = mglclient;
    CloseLog();  // a previous client's log, if a host starts a second one
    FreeBuffers();
    // Must follow CloseLog and FreeBuffers: it sets debugLog to null, and a file still open at
    // that point could no longer be closed.
    ResetRecord();
    ResetInputState();
    c.frameFlags = frameFlags;
    {
        std::lock_guard<std::mutex> held(gLogLock);
        c.debugLog = std::fopen("tsrkc_debug.log", "w");
    }
    c.modeList = modeList;
    c.customModes = customModes;
    // The callbacks are copied, so the host's structure may be temporary. The class name, title
    // and mode list are kept as pointers and their storage must outlive this call's use of them.
    mglevents = callbacks ? *callbacks : Smglevents{};
    c.className = className;
    c.title = title;
    qplat::PixelFormat format;
    if (!ColourFormatOf(depth, &format)) {
        ClientLog("Unsupported colour depth %d: no window.\n", depth);
        return TSRKC_INIT_BAD_DEPTH;
    }
    c.colourFormat = format;
    c.fullScreen = 0;
    c.height = height;
    c.width = width;
    c.depth = depth;
    const size_t bytes = FrameBytes(width, height, depth);
    if (bytes == 0 || !qplat::SharedAlloc(bytes, &gFrameBlock) ||
        !qplat::SharedAlloc(sizeof(TSRKPacket), &gPacketBlock)) {
        ClientLog("Frame buffer of %d x %d %dbpp could not be allocated.\n", width, height, depth);
        FreeBuffers();
        return TSRKC_INIT_NO_MEMORY;
    }
    c.frameBuffer = static_cast<uint8_t*>(gFrameBlock.address);
    c.packet = static_cast<TSRKPacket*>(gPacketBlock.address);
    {
        std::lock_guard<std::mutex> held(gStartLock);
        // Reset before the thread starts. A result of 0 left from an earlier client would
        // otherwise end the wait below at once.
        gStartResult = -1;
    }
    ClientLog("Starting PM Thread.\n");
    c.windowThread = qplat::ThreadStart(PMThread, kWindowThreadStack, "qrx-window");
    if (!c.windowThread) {
        ClientLog("The window thread could not be started.\n");
        FreeBuffers();
        return TSRKC_INIT_NO_THREAD;
    }
    ClientLog("PM Thread ID = %d.\n", static_cast<int>(c.windowThread));
    if (joystick) OpenJoystickIfSupported();
    // The tracked pointer starts in the middle of the frame: 128, 112 for 256 x 224.
    mouseAbsX = width / 2;
    mouseAbsY = height / 2;
    int32_t result;
    {
        std::unique_lock<std::mutex> held(gStartLock);
        // The condition covers a report made before the wait began as well as a spurious wake-up.
        gStartDone.wait(held, [] { return gStartResult >= 0; });
        result = gStartResult;
    }
    if (result != TSRKC_INIT_OK) {
        // The thread must be gone before the buffers are freed, since the window's image was made
        // on the frame buffer.
        qplat::ThreadWait(c.windowThread);
        c.windowThread = 0;
        if (hEJoy) ejoy_close();
        CloseLog();
        FreeBuffers();
    }
    return result;
}

TSRKC_EXPORT void TSRKC_reinit(int32_t width, int32_t height, int32_t depth, uint8_t customModes, uint8_t joystick) {
    Smglclient& c = mglclient;
    c.customModes = customModes;
    if (!joystick && hEJoy) ejoy_close();
    if (joystick && !hEJoy) OpenJoystickIfSupported();
    // Joystick and custom-mode changes have been applied by now; an unchanged picture size needs
    // no new buffer.
    if (width == c.width && height == c.height && depth == c.depth) return;
    ClientLog("Request to change video mode to %d x %d %dbpp.\n", width, height, depth);
    qplat::PixelFormat format;
    const size_t bytes = ColourFormatOf(depth, &format) ? FrameBytes(width, height, depth) : 0;
    qplat::SharedBlock fresh;
    // The new block is obtained before the old one is touched, so a bad size or lack of memory
    // leaves the running display as it was.
    if (bytes == 0 || !qplat::SharedAlloc(bytes, &fresh)) {
        ClientLog("New video buffer could not be allocated; the old one is kept.\n");
        return;
    }
    qplat::BlitterSetOutput(c.diveInstance, nullptr);
    // Makes the window procedure skip presents and repaints during the change. Each way out below
    // has to clear it again, or the window would stay frozen.
    c.presentSuspended = 1;
    ClientLog("DIVE and MGL blitters have been disabled.\n");
    if (!c.diveInstance) {
        qplat::BlitterId blitter = 0;
        if (qplat::BlitterOpen(&blitter) == qplat::kBlitOk) c.diveInstance = blitter;
    }
    qplat::ImageId image = 0;
    const int rc =
        qplat::BlitterAllocImage(c.diveInstance, format, width, height, width * (depth / 8), fresh.address, &image);
    if (rc != qplat::kBlitOk) {
        ClientLog("ERROR!: DiveAllocImageBuffer returned %lx.\n", static_cast<unsigned long>(rc));
        qplat::SharedFree(&fresh);
        c.presentSuspended = 0;
        qplat::UiPost(c.clientWindow, qplat::kUiVisibleRegionEnabled, 0, 0);
        return;
    }
    {
        // The host's next frame goes into the new buffer at the new size.
        std::lock_guard<std::mutex> held(c.frameLock);
        // The old image goes before the memory it was made on. Block, image, format and size then
        // change under one lock, so neither a present nor the clipboard copy meets a new size with
        // an old buffer.
        if (c.imageBuffer) qplat::BlitterFreeImage(c.diveInstance, c.imageBuffer);
        qplat::SharedFree(&gFrameBlock);
        ClientLog("Old video buffer has been freed.\n");
        // Ownership passes to gFrameBlock, which FreeBuffers releases; fresh is freed here only
        // when the image allocation failed.
        gFrameBlock = fresh;
        c.imageBuffer = image;
        c.colourFormat = format;
        c.frameBuffer = static_cast<uint8_t*>(gFrameBlock.address);
        ClientLog("New video buffer allocated.\n");
        c.width = width;
        c.height = height;
        c.depth = depth;
    }
    // Brings the window to one times the new frame size, without asking for it to be centred.
    qplat::UiPost(c.clientWindow, WM_SET_WINDOW_SCALE, 1, 0);
    ClientLog("DIVE settings were changed.\n");
    // With the server running but the desktop shown, the mode change is only marked as pending; in
    // full screen the server must follow the new size at once.
    if (MGLup && !c.fullScreen)
        c.modeChangePending = 1;
    else if (MGLup)
        RenegotiateServerMode();
    c.presentSuspended = 0;
    qplat::UiPost(c.clientWindow, qplat::kUiVisibleRegionEnabled, 0, 0);
}

// The address is the same for the whole life of the library, so the host may keep it. TSRKC_init
// resets the contents in place.
TSRKC_EXPORT Smglclient* TSRKC_clientState() { return &mglclient; }
