// gfx_tables.h - what the sprite, Mode 7 and text drawers (gfx_sprites.cpp, gfx_mode7.cpp,
// gfx_text.cpp) share beyond gfx.h.
//
// Not for other units. Emulation thread only.
#pragma once

#include <array>
#include <cstdint>

// Sprite sizes by the size select of $2101: {small, large}.
extern const uint8_t SpriteSizes[8][2];

// The outlined font of the text overlay: 54 rows of 128 characters ('#' white, '.' black,
// ' ' unchanged), six blocks of nine rows, sixteen 8 x 9 glyphs a block, characters 32-127.
using FontRows = std::array<std::array<char, 129>, 54>;
extern const FontRows font;
extern const uint32_t font_width;
extern const uint32_t font_height;

// Sign-extends the low 13 bits (Mode 7 scroll and centre values).
inline int32_t SignExtend13(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) << 19) >> 19; }
