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

// Client window messages of the library's own, posted from other threads.
enum : uint32_t {
    WM_APPLY_POINTER_GRAB = qplat::kUiUserMessage + 32,  // p1: grab flag
};
