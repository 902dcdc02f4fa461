// The display client's input: the key table (window-system scan code to key
// code and key name) and its three exports, the windowed input pump, the
// pointer grab and the relative or absolute pointer mode, focus handling, and
// the joystick device with its three exports.
//
// TSRKC_flushUserInput runs on the host's timer thread; TSRKC_mouseGrab on
// any thread (the capture itself is done on the window thread); the focus
// handler on the window thread.
#include <algorithm>
#include <array>
#include <cstring>

#include "client.h"

// Keeps the input state that the host's exports, the window thread and the listener thread share,
// and turns pointer movement into host events. In the window, TSRKC_flushUserInput measures how
// far a grabbed pointer lies from the stored centre, reports that and asks for recentering; in
// full screen it hands over to PumpFullScreenInput. Grab requests change the flag at once, while
// the capture itself is left to the window thread. Key lookups read a table built at compile time,
// and the joystick calls share one open flag and two static buffers.
std::atomic<uint8_t> mouseGrab{0}, mouseRel{1}, mouseMoved{0}, mouseUngrabbedByFocus{0};
std::atomic<int32_t> PMCenterX{0}, PMCenterY{0}, mouseAbsX{0}, mouseAbsY{0};
// -1 means no earlier server position: the listener then measures the first relative move from the
// picture's centre, so at width 640 a first x of 330 reports 10.
std::atomic<int32_t> lastServerMouseX{-1}, lastServerMouseY{-1};

int hEJoy = 0;
uint32_t enhanced_joystick_interface = 0;
int8_t num_joysticks = 0;
uint8_t ejoy_caps[qplat::kJoyCapsBytes];
uint8_t ejoy_info[qplat::kJoyStateBytes];

namespace {

struct KeyRow {
    const char* name;
    int32_t code;
};

// Key names by scan code.
constexpr const char* kKeyNames[kKeyRows] = {
    "Invalid",
    "ESC",
    "1",
    "2",
    "3",
    "4",
    "5",
    "6",
    "7",
    "8",
    "9",
    "0",
    "-",
    "=",
    "Backspace",
    "TAB",
    "Q",
    "W",
    "E",
    "R",
    "T",
    "Y",
    "U",
    "I",
    "O",
    "P",
    "[",
    "]",
    "Enter",
    "Left control",
    "A",
    "S",
    "D",
    "F",
    "G",
    "H",
    "J",
    "K",
    "L",
    "Semicolon",
    "Apostrophe",
    "Tilde",
    "Left shift",
    "Backslash",
    "Z",
    "X",
    "C",
    "V",
    "B",
    "N",
    "M",
    "Comma",
    "Period",
    "Slash",
    "Right shift",
    "Keypad *",
    "Left ALT",
    "Spacebar",
    "Caps Lock",
    "F1",
    "F2",
    "F3",
    "F4",
    "F5",
    "F6",
    "F7",
    "F8",
    "F9",
    "F10",
    "Num lock",
    "Scroll lock",
    "Keypad 7",
    "Keypad 8",
    "Keypad 9",
    "Keypad -",
    "Keypad 4",
    "Keypad 5",
    "Keypad 6",
    "Keypad +",
    "Keypad 1",
    "Keypad 2",
    "Keypad 3",
    "Keypad 0",
    "Keypad period",
    "Sys Request",
    "?Key 85?",
    "?Key 86?",
    "F11",
    "F12",
    "?Key 89?",
    "Keypad Enter",
    "Right control",
    "Keypad /",
    "Print Screen",
    "Right ALT",
    "Pause - no MGL equivalent!",
    "Home",
    "Up arrow",
    "Page Up",
    "Left arrow",
    "Right arrow",
    "End",
    "Down arrow",
    "Page Down",
    "Insert",
    "Delete",
    "?Key 106?",
    "?Key 107?",
    "?Key 108?",
    "?Key 109?",
    "Break - no MGL equivalent!",
};

// The rows whose key code is not their scan code.
constexpr struct {
    uint8_t scan, code;
} kKeyCodeExceptions[] = {
    {71, 104}, {72, 100}, {73, 106}, {75, 98},  {77, 99},  {79, 105}, {80, 101}, {81, 107}, {82, 102},
    {83, 103}, {90, 96},  {91, 108}, {92, 97},  {93, 84},  {94, 109}, {96, 71},  {97, 72},  {98, 73},
    {99, 75},  {100, 77}, {101, 79}, {102, 80}, {103, 81}, {104, 82}, {105, 83},
};

// Each row starts with its own scan code as key code, then the exceptions overwrite theirs, so the
// order of the loops matters. Row 72 first gets 72 and ends with 100, while row 100 ends with 77.
constexpr std::array<KeyRow, kKeyRows> BuildKeyTable() {
    std::array<KeyRow, kKeyRows> rows{};
    for (int scan = 0; scan < kKeyRows; ++scan) rows[scan] = KeyRow{kKeyNames[scan], scan};
    for (const auto& e : kKeyCodeExceptions) rows[e.scan].code = e.code;
    return rows;
}

constexpr std::array<KeyRow, kKeyRows> PMkeys = BuildKeyTable();

bool OnWindowThread() { return qplat::ThreadCurrent() == mglclient.windowThread; }

}  // namespace

// Unlike the exports, which answer 0 for a bad scan code, this gives -1, because 0 is the real
// code of row 0.
int32_t KeyCodeOfScan(int32_t scan) {
    if (scan < 0 || scan >= kKeyRows) return -1;
    return PMkeys[scan].code;
}

void ResetInputState() {
    mouseGrab = 0;
    mouseRel = 1;
    mouseMoved = 0;
    mouseUngrabbedByFocus = 0;
    PMCenterX = PMCenterY = 0;
    mouseAbsX = mouseAbsY = 0;
    lastServerMouseX = lastServerMouseY = -1;
}

// The signed parameter makes byte values above 127 arrive negative; they get the name of row 0, so
// the result is never null.
TSRKC_EXPORT const char* TSRKC_getKeyName(int8_t scanCode) {
    return scanCode < 0 || scanCode >= kKeyRows ? PMkeys[0].name : PMkeys[scanCode].name;
}

// The lowest matching scan code wins where two rows share a key code: 84 belongs to rows 84 and 93
// and gives 84, and 106 gives 73, not 106. A code that no row holds, such as 90, gives 0.
TSRKC_EXPORT int32_t TSRKC_MGLkeyToPMKeycode(int8_t keyCode) {
    for (int scan = 0; scan < kKeyRows; ++scan)
        if (PMkeys[scan].code == keyCode) return static_cast<int8_t>(scan);
    return 0;
}

TSRKC_EXPORT int32_t TSRKC_PMkeyToMGLKeycode(int8_t scanCode) {
    if (scanCode < 0 || scanCode >= kKeyRows) return 0;
    return static_cast<int8_t>(PMkeys[scanCode].code);
}

TSRKC_EXPORT void TSRKC_flushUserInput() {
    Smglclient& c = mglclient;
    if (c.fullScreen) {
        PumpFullScreenInput();
        return;
    }
    // In the window only a grabbed, moved pointer is reported here.
    if (!mglevents.eventHandler || !mouseGrab || !mouseMoved) return;
    int32_t x = 0, y = 0;
    qplat::UiPointerPosition(&x, &y);
    // Desktop y grows downward here, so downward movement is already positive.
    int32_t dx = x - PMCenterX, dy = y - PMCenterY;
    // Movement that ended back on the centre is dropped without an event or a recenter request.
    if (dx == 0 && dy == 0) {
        mouseMoved = 0;
        return;
    }
    const int32_t halfW = c.width / 2, halfH = c.height / 2;
    if (mouseRel) {
        // One report covers at most half the picture in each direction: at width 640, a dx of 500
        // becomes 320.
        dx = std::clamp(dx, -halfW, halfW);
        dy = std::clamp(dy, -halfH, halfH);
        mglevents.eventHandler(IE_MOUSEMOVE, static_cast<int16_t>(dx), static_cast<int16_t>(dy));
    } else {
        int32_t ax = mouseAbsX + dx, ay = mouseAbsY + dy;
        if (ax >= c.width) ax = c.width - 1;
        if (ay >= c.height) ay = c.height - 1;
        // The lower limit comes last, so a zero width or height still yields 0 instead of -1.
        ax = std::max(ax, 0);
        ay = std::max(ay, 0);
        mouseAbsX = ax;
        mouseAbsY = ay;
        mglevents.eventHandler(IE_MOUSEMOVE, static_cast<int16_t>(ax), static_cast<int16_t>(ay));
    }
    mouseMoved = 0;
    qplat::UiPost(c.clientWindow, WM_RECENTER_POINTER, 0, 0);
}

void ApplyPointerGrab(bool grab) {
    const qplat::Window window = mglclient.clientWindow;
    if (grab) {
        qplat::UiCapturePointer(window);
        qplat::UiHidePointer(window);
    } else {
        qplat::UiCapturePointer(0);
    }
}

TSRKC_EXPORT void TSRKC_mouseGrab(uint8_t grab) {
    // Cleared even when the grab state does not change: a host that releases the pointer while
    // focus is away must not have it captured again when focus returns.
    mouseUngrabbedByFocus = 0;
    // Compared as truth values, so 1 and 2 are the same request and a repeat posts nothing.
    if ((grab != 0) == (mouseGrab != 0)) return;
    mouseGrab = grab;
    // The window system is only touched on the window thread.
    if (OnWindowThread())
        ApplyPointerGrab(grab != 0);
    else
        qplat::UiPost(mglclient.clientWindow, WM_APPLY_POINTER_GRAB, grab != 0, 0);
}

// Losing focus releases a grab and remembers it; regaining focus restores only a grab lost that
// way, not one the host gave up itself.
void HandleFocusChange(bool gaining) {
    if (mouseGrab && !gaining) {
        qplat::UiCapturePointer(0);
        mouseGrab = 0;
        mouseUngrabbedByFocus = 1;
    } else if (mouseUngrabbedByFocus && gaining) {
        ApplyPointerGrab(true);
        mouseGrab = 1;
        mouseUngrabbedByFocus = 0;
    }
}

// Each switch to absolute mode restarts at the picture's centre and reports it, so the host and
// the stored position agree before the next movement is added: 640 by 480 gives 320, 240.
TSRKC_EXPORT void TSRKC_setMouseModeRelative(uint8_t relative) {
    mouseRel = relative;
    if (relative) return;
    mouseAbsX = mglclient.width / 2;
    mouseAbsY = mglclient.height / 2;
    if (mglevents.eventHandler)
        mglevents.eventHandler(IE_MOUSEMOVE, static_cast<int16_t>(mouseAbsX.load()),
                               static_cast<int16_t>(mouseAbsY.load()));
}

// --- joystick device ---

int ejoy_open() {
    // Cleared first, so a failed open leaves the joystick marked as closed.
    hEJoy = 0;
    const int rc = qplat::JoyOpen();
    if (rc == qplat::kJoyOk) hEJoy = 1;
    return rc;
}

int ejoy_close() {
    if (hEJoy) qplat::JoyClose();
    hEJoy = 0;
    return 0;
}

void ejoy_ext_get_caps(uint32_t joystick) { qplat::JoyQueryCaps(joystick, ejoy_caps); }
void ejoy_ext_get_info(uint32_t joystick) { qplat::JoyQueryState(joystick, ejoy_info); }

uint32_t ejoy_check_version() {
    // Starting from 0 makes a query that writes nothing count as unsupported. The test is strict:
    // 0x20 is refused, 0x21 accepted.
    uint32_t version = 0;
    qplat::JoyQueryVersion(&version);
    enhanced_joystick_interface = 0;
    if (version > 0x20) {
        enhanced_joystick_interface = 1;
        ejoy_ext_get_caps(0);
        // This count bounds the polling loop of PumpFullScreenInput; it keeps its former value
        // when the version is refused.
        num_joysticks = static_cast<int8_t>(ejoy_caps[qplat::kJoyCapsPolled]);
    }
    return enhanced_joystick_interface;
}

void OpenJoystickIfSupported() {
    if (ejoy_open() != 0) return;
    ClientLog("Joystick driver opened.\n");
    if (!ejoy_check_version()) {
        ClientLog("Unsupported version of joystick driver.\n");
        // Closing clears hEJoy, which stops the full-screen pump from reading joysticks.
        ejoy_close();
    }
}

TSRKC_EXPORT int32_t TSRKC_isJoystickPresent() { return hEJoy && enhanced_joystick_interface ? 1 : 0; }

// Queries the device anew, overwriting the shared ejoy_caps, and reads another field than
// num_joysticks comes from, so the two counts can differ.
TSRKC_EXPORT int32_t TSRKC_getNumJoysticks() {
    ejoy_ext_get_caps(0);
    return static_cast<int8_t>(ejoy_caps[qplat::kJoyCapsAttached]);
}

TSRKC_EXPORT int32_t TSRKC_getNumJoyButtons() { return num_joysticks; }
