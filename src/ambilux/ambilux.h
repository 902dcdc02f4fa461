// The dual-mode display client, libambilux.so: its state record, the host's
// callbacks and the twelve exported TSRKC_ functions (its whole boundary).
//
// The client owns the window (on its own window thread), the frame buffer the
// renderer draws into, and the delivery of keys, mouse and joystick input to
// the host's event handler. The host (quorix) binds the exports at load time.
//
// Environment of the client and its platform layer:
//   QUORIX_UI=gtk|headless   window backend (default gtk). Without a display
//                            the gtk backend refuses and TSRKC_init returns
//                            TSRKC_INIT_NO_DISPLAY (its text names
//                            QUORIX_UI=headless).
//   QUORIX_SCRIPT=FILE       headless only: input events, one a line:
//                              N EVENT [ARGS]    applied after the Nth present
//                                                (0: as soon as the window runs)
//                              @MS EVENT [ARGS]  applied MS milliseconds after
//                                                the window started
//                            EVENT is one of
//                              keydown SCAN | keyup SCAN | keyrepeat SCAN
//                                        (window-system scan code, decimal or
//                                        0x/$ hex: Enter 28, Esc 1, F3 61,
//                                        Up arrow 97, Down arrow 102,
//                                        Left arrow 99, Right arrow 100 ...)
//                              buttondown B | buttonup B      (B = 1, 2, 3)
//                              move X Y     pointer to client position X, Y
//                              pointer X Y  pointer to desktop position X, Y
//                                           without a move message
//                              focus 0|1    the window loses / gains the focus
//                              unmap | map  the window is hidden / shown
//                              close        the user closes the window
//                              menu ID      the user chooses menu item ID
//                                           (nothing when it is disabled)
//                            '#' starts a comment; blank lines are skipped.
//                            Lines with equal N keep their order. A bad line
//                            is reported on standard error and skipped.
//   QUORIX_DUMP_DIR=DIR      headless only: each present is written to
//                            DIR/frame-NNNNNN.png (N = present number from 1,
//                            six digits) at the client size; each clipboard
//                            capture to DIR/clipboard.png (the latest one) and
//                            DIR/clipboard-NNNNNN.png (N = presents so far).
//   QUORIX_DUMP_EVERY=K      headless only: dump only every Kth present.
//   QUORIX_FILE_CHOICE=FILE  headless only: the file chooser answers FILE
//                            (unset: it is cancelled). Message boxes answer
//                            Ok (error boxes Cancel) and are written to
//                            standard error.
// The headless desktop is 1280 x 1024; the window is centred on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "platform/blitter.h"
#include "platform/semaphores.h"
#include "platform/sharedmem.h"
#include "platform/threads.h"
#include "platform/ui.h"

#define TSRKC_EXPORT extern "C" __attribute__((visibility("default")))

// Kinds of input event handed to the host's event handler.
enum InputEventType : int32_t {
    IE_KEYDOWN = 0,     // value 1: key code
    IE_KEYUP = 1,       // value 1: key code
    IE_MOUSEMOVE = 2,   // x (or movement in x), y (or movement in y, downward positive)
    IE_BUTTONDOWN = 3,  // value 1: button 1, 2, 3
    IE_BUTTONUP = 4,
    IE_JOY1_AXES = 5,     // first joystick's x, y
    IE_JOY1_BUTTONS = 6,  // its button bits
    IE_JOY2_AXES = 7,     // every further joystick's x, y
    IE_JOY2_BUTTONS = 8,
};

// Value 2 of an IE_KEYUP whose key was still held when the window lost the
// keyboard: the key is free again, though nobody let it go on purpose.
constexpr int16_t IE_KEYUP_FOCUS_LOST = 1;

// Messages of the client window (posted with qplat::UiPost to clientWindow).
enum : uint32_t {
    WM_PRESENT_FRAME = qplat::kUiUserMessage,          // show the frame buffer
    WM_TOGGLE_FULLSCREEN = qplat::kUiUserMessage + 1,  // switch desktop / full screen
    WM_CAPTURE_CLIPBOARD = qplat::kUiUserMessage + 2,  // frame to the clipboard
    WM_RECENTER_POINTER = qplat::kUiUserMessage + 3,   // pointer back to the desktop centre
    WM_SET_WINDOW_SCALE = qplat::kUiUserMessage + 4,   // p1 low 16: factor; p2 low 16: centre too
};

// The shared block of commands for the display server; its palette (256
// entries of blue, green, red, unused) is also the palette of 8-bit frames.
struct TSRKPacket {
    uint8_t reserved[8];
    int32_t param[9];  // offsets 8..43: parameter words, overlaid per command
    uint8_t palette[1024];
};
static_assert(sizeof(TSRKPacket) == 1068);
constexpr size_t kPacketPaletteOffset = 44;

// One full-screen mode the host offers; a width of 0 ends the list.
struct Smglmode {
    int32_t width;
    int32_t height;
    uint32_t depth;  // only the low byte is read, as a signed number
};

// The host's callbacks; any may be null. Called on the client's threads.
using TSRKC_ExtraWindowProc = qplat::MsgResult (*)(qplat::Window, uint32_t, qplat::MsgParam, qplat::MsgParam);
using TSRKC_WindowInitializer = void (*)();
using TSRKC_EventHandler = void (*)(InputEventType, int16_t, int16_t);
using TSRKC_WindowClosed = void (*)();
using TSRKC_MenuAction = void (*)(uint32_t);

struct Smglevents {
    TSRKC_ExtraWindowProc extraWindowProc;      // default processing of the client window
    TSRKC_WindowInitializer windowInitializer;  // once, before the window is shown
    TSRKC_EventHandler eventHandler;            // keys, pointer, buttons, joysticks
    TSRKC_WindowClosed windowClosed;            // the window got the close message
    TSRKC_MenuAction menuAction;                // a command, with its 16-bit id
};

// The client's state record, shared with the host by address. The host writes
// only stretchBlit and, in 8-bit output, the packet palette and
// paletteChanged; it reads the rest. Fields that several threads share are
// atomic.
//
// frameLock keeps the writers and the readers of the picture apart: the host
// holds it while it writes the frame buffer or the packet palette (and sets
// paletteChanged), the client while it shows the frame (the conversion for
// the window, the display server's blit, the clipboard copy) and while it
// replaces the frame buffer. So each picture shown is one whole frame with
// the palette it was drawn with.
struct Smglclient {
    std::atomic<qplat::ThreadId> listenerThread;
    std::atomic<uint32_t> serverProcess;  // non-zero once a display server was started
    qplat::ThreadId windowThread;         // the host waits for it at exit
    std::atomic<uint32_t> serverSession;
    TSRKPacket* packet;
    std::atomic<uint32_t> commandQueue;
    std::atomic<uint32_t> listenerQueue;
    std::atomic<qplat::SemHandle> wakeupSem;
    qplat::BlitterId diveInstance;  // 0 when the blitter is closed
    qplat::ImageId imageBuffer;     // non-zero once the window has created it
    qplat::PixelFormat colourFormat;
    qplat::BlitterSetup blitterSetup;            // of the last visible-region change
    std::atomic<uint8_t> paletteChanged;         // apply the packet palette with the next frame
    std::atomic<int32_t> modeWidth, modeHeight;  // full-screen mode the server accepted
    const char* className;
    const char* title;
    uint8_t frameFlags;
    const Smglmode* modeList;
    std::atomic<uint8_t> modeChangePending;
    std::atomic<uint8_t> presentSuspended;
    FILE* debugLog;  // "tsrkc_debug.log"
    std::atomic<uint8_t> windowReady;
    std::atomic<uint8_t> fullScreen;
    std::atomic<uint8_t*> frameBuffer;  // height rows of width pixels, no gap
    qplat::SemHandle frameSyncSem;      // posted after each presented frame when non-zero
    std::atomic<int32_t> width, height, depth;
    std::atomic<qplat::Window> clientWindow;
    std::atomic<qplat::Window> frameWindow;
    std::atomic<uint8_t> stretchBlit;
    uint8_t customModes;
    std::mutex frameLock;
};

// Results of TSRKC_init (0: the window runs and has its image buffer).
enum : int32_t {
    TSRKC_INIT_OK = 0,
    TSRKC_INIT_BAD_DEPTH = 1,   // depth not 8, 16, 24 or 32: no buffer, no window
    TSRKC_INIT_NO_MEMORY = 2,   // frame buffer or packet could not be allocated
    TSRKC_INIT_NO_THREAD = 3,   // the window thread could not be started
    TSRKC_INIT_NO_DISPLAY = 4,  // the window system has no display
    TSRKC_INIT_NO_WINDOW = 5,   // the window or its image buffer could not be created
};

// A one-line text for a TSRKC_init result, for the host's log and stderr.
inline const char* TSRKC_initResultText(int32_t code) {
    switch (code) {
    case TSRKC_INIT_OK: return "Display client started.";
    case TSRKC_INIT_BAD_DEPTH: return "Display client: unsupported colour depth.";
    case TSRKC_INIT_NO_MEMORY: return "Display client: not enough memory for the frame buffer.";
    case TSRKC_INIT_NO_THREAD: return "Display client: the window thread could not be started.";
    case TSRKC_INIT_NO_DISPLAY:
        return "No display available (DISPLAY is not set or cannot be opened); run with QUORIX_UI=headless.";
    case TSRKC_INIT_NO_WINDOW: return "Display client: the window could not be created.";
    default: return "Display client: unknown start-up failure.";
    }
}

// The twelve exports.
TSRKC_EXPORT int32_t TSRKC_init(int32_t width, int32_t height, int32_t depth, const Smglevents* callbacks,
                                const char* className, const char* title, const Smglmode* modeList, uint8_t frameFlags,
                                uint8_t customModes, uint8_t joystick);
TSRKC_EXPORT void TSRKC_reinit(int32_t width, int32_t height, int32_t depth, uint8_t customModes, uint8_t joystick);
TSRKC_EXPORT Smglclient* TSRKC_clientState();
TSRKC_EXPORT void TSRKC_flushUserInput();
TSRKC_EXPORT void TSRKC_mouseGrab(uint8_t grab);
TSRKC_EXPORT void TSRKC_setMouseModeRelative(uint8_t relative);
TSRKC_EXPORT const char* TSRKC_getKeyName(int8_t scanCode);     // "Invalid" outside the table
TSRKC_EXPORT int32_t TSRKC_MGLkeyToPMKeycode(int8_t keyCode);   // 0 when no row holds it
TSRKC_EXPORT int32_t TSRKC_PMkeyToMGLKeycode(int8_t scanCode);  // 0 outside the table
TSRKC_EXPORT int32_t TSRKC_isJoystickPresent();
TSRKC_EXPORT int32_t TSRKC_getNumJoysticks();
TSRKC_EXPORT int32_t TSRKC_getNumJoyButtons();

// Internal to the client library (not exported): the full-screen start (0, or
// the code of the step that failed). The display server is QUORIX_DISPLAY_SERVER
// when set, else "tessark" beside the running program.
int32_t TSRKC_MGL_init();
