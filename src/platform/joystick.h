// The joystick device of the platform layer: SDL2 joysticks read into the
// device's capability and state blocks.
//
// One process-wide device, opened by the display client when the host wants
// a joystick. Queries poll SDL and fill the caller's block. Any thread, one at
// a time (the client calls it from its window thread and the input pump).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qplat {

constexpr size_t kJoyCapsBytes = 276;
constexpr size_t kJoyStateBytes = 40;

// Capability block: byte 256 the number of joysticks attached, byte 272 the
// number the client polls (at most kJoyMaxPolled); bytes 0 and 1 the queried
// joystick's axes and buttons (each at most 255). Other bytes 0.
constexpr size_t kJoyCapsAttached = 256;
constexpr size_t kJoyCapsPolled = 272;
constexpr size_t kJoyCapsAxes = 0;
constexpr size_t kJoyCapsButtons = 1;
constexpr uint8_t kJoyMaxPolled = 4;
// State block: 16-bit signed x axis at byte 4, y axis at 8, button bits at 28
// (bit n: button n pressed, the first 16 buttons). Other bytes 0.
constexpr size_t kJoyStateX = 4;
constexpr size_t kJoyStateY = 8;
constexpr size_t kJoyStateButtons = 28;

// The driver version the device reports; above 0x20 offers the blocks.
// QUORIX_JOYSTICK_VERSION=N (decimal or 0x hex) reports N instead, for tests.
constexpr uint32_t kJoyDriverVersion = 0x40;

enum JoyResult : int { kJoyOk = 0, kJoyNoDevice = 1, kJoyNotOpen = 2, kJoyBadIndex = 3 };

// Opens the device: SDL's joystick subsystem with every joystick attached.
// kJoyNoDevice when SDL cannot start it.
int JoyOpen();
int JoyClose();  // closing a closed device is fine
bool JoyIsOpen();
int JoyQueryVersion(uint32_t* version);
int JoyQueryCaps(uint32_t joystick, uint8_t* caps /* kJoyCapsBytes */);
// Leaves STATE as it was when the read fails.
int JoyQueryState(uint32_t joystick, uint8_t* state /* kJoyStateBytes */);

}  // namespace qplat
