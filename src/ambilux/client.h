// State and helpers shared by the two units of the display client
// (ambilux.cpp: record, exports, window thread and window procedure;
// controls.cpp: key table, input pump, pointer grab and joystick). Internal
// to libambilux; nothing here is exported.
#pragma once

#include <atomic>
#include <cstdint>

#include "ambilux.h"
#include "platform/joystick.h"

extern Smglclient mglclient;
extern Smglevents mglevents;

// Writes one formatted line (the format carries its own "\n") to
// tsrkc_debug.log and flushes it; nothing once the log is closed.
void ClientLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Input statics (controls.cpp).
extern std::atomic<uint8_t> mouseGrab, mouseRel, mouseMoved, mouseUngrabbedByFocus;
extern std::atomic<int32_t> PMCenterX, PMCenterY, mouseAbsX, mouseAbsY;
extern std::atomic<int32_t> lastServerMouseX, lastServerMouseY;
void ResetInputState();

// The key table's size and its rows' key codes (controls.cpp).
constexpr int kKeyRows = 111;
// The key code of scan code SCAN, or -1 when the table has no such row.
int32_t KeyCodeOfScan(int32_t scan);

// Pointer capture and focus, on the window thread (controls.cpp).
void ApplyPointerGrab(bool grab);
void HandleFocusChange(bool gaining);

// Joystick device (controls.cpp).
extern int hEJoy;
extern uint32_t enhanced_joystick_interface;
extern int8_t num_joysticks;
extern uint8_t ejoy_caps[qplat::kJoyCapsBytes];
extern uint8_t ejoy_info[qplat::kJoyStateBytes];
int ejoy_open();
int ejoy_close();
uint32_t ejoy_check_version();
void ejoy_ext_get_caps(uint32_t joystick);
void ejoy_ext_get_info(uint32_t joystick);
// Opens the device and keeps it when the version passes, with the log lines.
void OpenJoystickIfSupported();

// Set when the display server was started successfully, cleared when it has
// been shut down (ambilux.cpp).
extern std::atomic<uint8_t> MGLup;
// Ids by which the display server maps the packet and the frame buffer.
uint32_t PacketId();
uint32_t FrameId();

// The display server session (session.cpp): its start (TSRKC_MGL_init in
// ambilux.h), selects, full-screen presenting, renegotiation and shutdown.
// Brings the server's session forward; the platform's result.
int SelectServerSession();
// Sends the server's session back, so the host's desktop shows again.
void SelectHostSession();
void PresentToServer();
void RenegotiateServerMode();
void TSRK_shutdown();
// On the window thread, after the server's process was seen to end: when it
// was the running server (not one the client ended itself), the client lets
// it go and returns to the window as after the server's switch back.
void ForgetEndedServer();
// The full-screen half of the input pump: the poll command and joysticks.
void PumpFullScreenInput();

// The listener thread (listener.cpp) and its stop: the queue is shut down so
// the read fails; the thread is joined unless the caller is the thread
// itself, in which case the join (and the queue's close) is left to the next
// StopListener or JoinStoppedListener.
void ClientListenerThread();
void StopListener();
void JoinStoppedListener();

// Client window messages of the library's own, posted from other threads.
enum : uint32_t {
    WM_APPLY_POINTER_GRAB = qplat::kUiUserMessage + 32,  // p1: grab flag
    WM_TAKE_KEYBOARD = qplat::kUiUserMessage + 33,       // the window takes the keyboard focus
    WM_SERVER_ENDED = qplat::kUiUserMessage + 34,        // a display server process has ended
};
