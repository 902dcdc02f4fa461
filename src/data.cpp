// data.cpp - constant tables of the picture unit.
//
// Generated at compile time; read by the picture ports, the brightness code
// and the renderer on the emulation thread.
#include "ppu.h"

namespace {

// Row b scales a 5-bit component c to c * b / 15, rounded to nearest with
// halves rounding up (2cb/30 + 1/2, in integers).
constexpr std::array<std::array<uint8_t, 32>, 16> BuildBrightnessTable() {
    std::array<std::array<uint8_t, 32>, 16> t{};
    for (uint32_t b = 0; b < 16; b++)
        for (uint32_t c = 0; c < 32; c++) t[b][c] = static_cast<uint8_t>((2 * c * b + 15) / 30);
    return t;
}

static_assert(BuildBrightnessTable()[15][31] == 31);
static_assert(BuildBrightnessTable()[8][1] == 1 && BuildBrightnessTable()[8][15] == 8 &&
              BuildBrightnessTable()[8][31] == 17);

}  // namespace

const std::array<std::array<uint8_t, 32>, 16> mul_brightness = BuildBrightnessTable();
const std::array<uint16_t, 4> IncCount = {0, 32, 64, 128};
const std::array<uint16_t, 4> Shift = {0, 5, 6, 7};
const std::array<uint16_t, 2> SignExtend = {0x0000, 0xFF00};
