// The window system of the platform layer: windows, their messages and the
// message loop, the pointer, the clipboard and the alarm.
//
// Backends: QUORIX_UI=gtk (the default; GTK 3 on X11) or QUORIX_UI=headless
// (no display; the same client code runs, driven by a script and dumping its
// pictures, see src/ambilux/ambilux.h). A window belongs to the thread that
// created it (its window thread); only that thread touches the backend. Other
// threads reach a window only by UiPost, which appends to the window thread's
// ordered queue; the window thread's loop drains the queue in order between
// the backend's own events. Everything here is called on the window thread
// except UiPost, UiSend, UiBackendName, UiWindowAlive, UiPointerPosition and
// UiScanCodeOfKeycode, which any thread may call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qplat {

using Window = uint32_t;  // 0 means no window
using MsgParam = uintptr_t;
using MsgResult = uintptr_t;
using WindowProc = MsgResult (*)(Window window, uint32_t message, MsgParam p1, MsgParam p2);

// Messages the window system sends to a window procedure. Application
// messages start at kUiUserMessage; below it the numbers are the system's.
enum UiMessage : uint32_t {
    kUiCreate = 1,             // during UiCreateFrame; a result of kUiRefuse makes creation fail
    kUiDestroy,                // during UiDestroyFrame
    kUiPaint,                  // the window must be drawn again
    kUiClose,                  // the user asked to close; the default procedure posts kUiQuit
    kUiQuit,                   // ends UiRunLoop; never reaches a window procedure
    kUiCommand,                // p1 low 16 bits: command id
    kUiChar,                   // a key: p1 = key flags (kKey*) | scan code << 16; p2 = 0
    kUiMouseMove,              // p1 = x | y << 16, client coordinates, origin at the top left
    kUiButtonDown,             // p1 = button 1, 2 or 3; p2 = x | y << 16
    kUiButtonUp,               // as kUiButtonDown
    kUiFocus,                  // p2 low 16 bits non-zero: gaining the focus, zero: losing it
    kUiVisibleRegionDisabled,  // the window is about to move, resize, hide or be covered
    kUiVisibleRegionEnabled,   // the window's visible part changed and is stable again
    kUiUserMessage = 0x1000,   // first application message number
};

// Key flags of kUiChar.
enum : uint32_t {
    kKeyHasScanCode = 0x0001,  // the scan code field is valid
    kKeyUp = 0x0002,           // release (else press)
    kKeyRepeat = 0x0004,       // a repeated press of a held key
    kKeyFocusLost = 0x0008,    // with kKeyUp: the window lost the keyboard while the key was held
};

constexpr MsgResult kUiRefuse = 0xFFFF;

// Frame decorations (bits of UiCreateFrame's flags).
enum : uint32_t {
    kFrameMenu = 0x01,
    kFrameIcon = 0x02,
    kFrameTaskList = 0x04,
    kFrameMinMax = 0x08,
    kFrameSystemMenu = 0x10,
    kFrameTitleBar = 0x20,
};

struct UiRect {
    int32_t x = 0, y = 0;  // top left, desktop coordinates (y grows downward)
    int32_t width = 0, height = 0;
};

// The backend chosen by QUORIX_UI: "gtk" or "headless".
std::string UiBackendName();

// Prepares the backend for the calling thread, which becomes a window thread.
// False with a reason in *why when there is no display (the reason names
// QUORIX_UI=headless) or the backend cannot start.
bool UiInitThread(std::string* why);
void UiEndThread();

// Registers CLASSNAME with PROC. Later frames of that class use PROC.
bool UiRegisterClass(const std::string& className, WindowProc proc);

// Creates a frame with a client window of the class, CLIENTWIDTH x
// CLIENTHEIGHT, hidden. kUiCreate reaches the client's procedure before this
// returns; when it answers kUiRefuse, nothing is created and the result is 0.
// *client receives the client window; the result is the frame.
Window UiCreateFrame(const std::string& className, const std::string& title, uint32_t frameFlags, int32_t clientWidth,
                     int32_t clientHeight, Window* client);
void UiDestroyFrame(Window frame);

UiRect UiDesktop();
// The frame rectangle (size) that gives a client area of the given size.
UiRect UiFrameForClient(Window frame, int32_t clientWidth, int32_t clientHeight);
// Sets the frame's size, and its position when MOVE, raising it to the top.
void UiPlaceFrame(Window frame, const UiRect& rect, bool move);
void UiShowFrame(Window frame);
void UiSetFocus(Window window);
UiRect UiClientRect(Window client);  // client area, desktop coordinates

// Appends a message to WINDOW's queue. False when the window does not exist
// (never created, or closed) or its queue already holds 65536 messages: the
// message is dropped.
bool UiPost(Window window, uint32_t message, MsgParam p1, MsgParam p2);
// Makes posts of MESSAGE to WINDOW coalesce: while one is queued and not yet
// handled, a further post of it is taken (true) but not queued again. For
// messages whose handling looks at the current state only (showing the frame
// buffer), so that a busy window thread does not fall behind. Window thread.
void UiCoalescePosts(Window window, uint32_t message);
// Runs WINDOW's procedure with the message and returns its result: at once on
// the window thread, otherwise through the queue, waiting for the handling.
// 0 when the window does not exist.
MsgResult UiSend(Window window, uint32_t message, MsgParam p1, MsgParam p2);
bool UiWindowAlive(Window window);
// Dispatches queued messages and backend events until kUiQuit is taken.
void UiRunLoop();
// Runs the loop as UiRunLoop does while KEEPGOING answers true (checked
// after each handling); false when kUiQuit was taken meanwhile. Modal
// dialogs run in it, so posted messages keep being handled.
bool UiRunLoopWhile(const std::function<bool()>& keepGoing);
// A window without a frame of its own (a dialog, whose controls the dialog
// layer shows), on the calling window thread; 0 when the thread has none.
Window UiCreateWindow(WindowProc proc);
// The client of a frame, the frame of a client; 0 for other windows.
Window UiPartnerOf(Window window);
// Forgets such a window; its queued messages are dropped, later posts fail.
void UiDestroyWindow(Window window);
// The system's default handling: kUiClose posts kUiQuit; the rest gives 0.
MsgResult UiDefaultWindowProc(Window window, uint32_t message, MsgParam p1, MsgParam p2);

// The pointer, in desktop coordinates. UiPointerPosition (any thread) gives
// the last position the window system reported or UiSetPointerPosition set.
void UiPointerPosition(int32_t* x, int32_t* y);
void UiSetPointerPosition(int32_t x, int32_t y);
void UiCapturePointer(Window window);  // 0 releases the capture
bool UiHidePointer(Window window);     // until the next movement that is not captured

// Alarms.
enum class UiAlarm { Warning, Error };
void UiBeep(UiAlarm alarm);

// The window system's scan code of a key, from its X11 hardware keycode:
// keycode - 8 for the keys 1-88, the grey keys (Enter and / of the keypad,
// right Control and Alt, Print Screen, Pause, the cursor block) by a table,
// and for any other key a code of 0x100 or more that no key table holds.
uint32_t UiScanCodeOfKeycode(uint32_t keycode);

// Puts a picture (RGB, 3 bytes a pixel, rows top to bottom) on the clipboard
// as a PNG image. False when the clipboard cannot take it.
bool UiClipboardSetImage(const uint8_t* rgb, int32_t width, int32_t height);

}  // namespace qplat
