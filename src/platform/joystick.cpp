// The joystick device on SDL2: SDL's joystick subsystem opened with every
// attached joystick; each query updates SDL's state and fills the caller's
// block. One process-wide device behind a lock.
#include "joystick.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace qplat {
namespace {

// Answers version, capability and state queries from a list of open SDL sticks, holding one lock
// for the whole of each call. JoyOpen starts the subsystem and builds the list, and JoyQueryCaps
// rebuilds it when SDL's count no longer matches. JoyQueryState only reads the list, so a newly
// attached stick can be read after the next capability query. While the device is closed, the
// queries return kJoyNotOpen and leave the caller's block alone.
std::mutex gJoyLock;
bool gJoyOpen = false;
std::vector<SDL_Joystick*> gSticks;

void Put16(uint8_t* block, size_t at, int32_t value) {
    // Clamps first so that the narrowing cannot wrap, then stores the low byte first whatever the
    // host's byte order: -2 becomes 0xFFFE, stored as FE FF.
    const uint16_t v = static_cast<uint16_t>(static_cast<int16_t>(std::clamp(value, -32768, 32767)));
    block[at] = static_cast<uint8_t>(v);
    block[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Opens the joysticks attached now (virtual ones included).
void OpenSticksLocked() {
    for (SDL_Joystick* stick : gSticks) SDL_JoystickClose(stick);
    gSticks.clear();
    // Lets SDL take in arrivals and removals before the count is read. A stick that fails to open
    // leaves no gap, so an index into gSticks can differ from SDL's device index.
    SDL_JoystickUpdate();
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
        if (SDL_Joystick* stick = SDL_JoystickOpen(i)) gSticks.push_back(stick);
}

}  // namespace

int JoyOpen() {
    std::lock_guard<std::mutex> held(gJoyLock);
    // Opens are not counted: a second one changes nothing, and a single JoyClose shuts the device.
    if (gJoyOpen) return kJoyOk;
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return kJoyNoDevice;
    gJoyOpen = true;
    OpenSticksLocked();
    return kJoyOk;
}

int JoyClose() {
    std::lock_guard<std::mutex> held(gJoyLock);
    if (!gJoyOpen) return kJoyOk;
    for (SDL_Joystick* stick : gSticks) SDL_JoystickClose(stick);
    gSticks.clear();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    gJoyOpen = false;
    return kJoyOk;
}

bool JoyIsOpen() {
    std::lock_guard<std::mutex> held(gJoyLock);
    return gJoyOpen;
}

int JoyQueryVersion(uint32_t* version) {
    std::lock_guard<std::mutex> held(gJoyLock);
    if (!gJoyOpen) return kJoyNotOpen;
    uint32_t v = kJoyDriverVersion;
    if (const char* forced = std::getenv("QUORIX_JOYSTICK_VERSION"); forced && *forced)
        v = static_cast<uint32_t>(std::strtoul(forced, nullptr, 0));
    if (version) *version = v;
    return kJoyOk;
}

int JoyQueryCaps(uint32_t joystick, uint8_t* caps) {
    std::lock_guard<std::mutex> held(gJoyLock);
    if (!gJoyOpen) return kJoyNotOpen;
    if (static_cast<int>(gSticks.size()) != SDL_NumJoysticks()) OpenSticksLocked();
    std::memset(caps, 0, kJoyCapsBytes);
    const size_t attached = gSticks.size();
    caps[kJoyCapsAttached] = static_cast<uint8_t>(std::min<size_t>(attached, 255));
    caps[kJoyCapsPolled] = static_cast<uint8_t>(std::min<size_t>(attached, kJoyMaxPolled));
    // The counts are already filled in here, so a bad index still reports them: six open sticks
    // give attached 6 and polled 4.
    if (joystick >= attached) return kJoyBadIndex;
    caps[kJoyCapsAxes] = static_cast<uint8_t>(std::clamp(SDL_JoystickNumAxes(gSticks[joystick]), 0, 255));
    caps[kJoyCapsButtons] = static_cast<uint8_t>(std::clamp(SDL_JoystickNumButtons(gSticks[joystick]), 0, 255));
    return kJoyOk;
}

int JoyQueryState(uint32_t joystick, uint8_t* state) {
    std::lock_guard<std::mutex> held(gJoyLock);
    if (!gJoyOpen) return kJoyNotOpen;
    if (joystick >= gSticks.size()) return kJoyBadIndex;
    SDL_JoystickUpdate();
    SDL_Joystick* stick = gSticks[joystick];
    // Must come before the memset: a stick unplugged since the list was built fails here with the
    // caller's block untouched.
    if (!SDL_JoystickGetAttached(stick)) return kJoyBadIndex;
    std::memset(state, 0, kJoyStateBytes);
    Put16(state, kJoyStateX, SDL_JoystickNumAxes(stick) > 0 ? SDL_JoystickGetAxis(stick, 0) : 0);
    Put16(state, kJoyStateY, SDL_JoystickNumAxes(stick) > 1 ? SDL_JoystickGetAxis(stick, 1) : 0);
    uint32_t buttons = 0;
    const int count = std::min(SDL_JoystickNumButtons(stick), 16);
    for (int b = 0; b < count; ++b)
        if (SDL_JoystickGetButton(stick, b)) buttons |= 1u << b;
    // Low byte first: buttons 0 and 9 held give 0x0201, stored as 01 02.
    state[kJoyStateButtons] = static_cast<uint8_t>(buttons);
    state[kJoyStateButtons + 1] = static_cast<uint8_t>(buttons >> 8);
    return kJoyOk;
}

}  // namespace qplat
