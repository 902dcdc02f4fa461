// gfx_text.cpp - the on-screen text overlay: the frame-rate counter and the info text.
//
// The frame end writes both straight into the finished frame in the output pixel format,
// after the last flush and before the host is handed the picture. The font is a built-in set
// of 96 outlined glyphs (characters 32-127): white strokes inside a one-pixel black outline,
// each in an 8 x 9 cell whose eighth column stays blank, so characters set 7 pixels apart
// never overwrite one another's strokes. The outline is derived from the strokes when the
// table is built (at compile time), so only the strokes are written out below.
//
// Emulation thread only, inside the frame end.
#include <algorithm>
#include <array>
#include <cstdio>

#include "gfx.h"
#include "gfx_tables.h"
#include "memmap.h"
#include "ppu.h"
#include "quorix.h"

namespace {

// The strokes of one glyph: up to seven rows of up to five columns ('X' a white pixel), placed
// at cell rows 1-7 and columns 1-5. Row 7 is for descenders only; its outline is the cell's
// ninth row.
struct Strokes {
    const char* rows[7];
};

constexpr Strokes kStrokes[96] = {
    {{"", "", "", "", "", "", ""}},                                // space
    {{"X", "X", "X", "X", "", "X", ""}},                           // !
    {{"X X", "X X", "", "", "", "", ""}},                          // "
    {{" X X ", "XXXXX", " X X ", " X X ", "XXXXX", " X X ", ""}},  // #
    {{" XXXX", "X X  ", " XXX ", "  X X", "XXXX ", "  X  ", ""}},  // $
    {{"XX  X", "XX X ", "  X  ", " X XX", "X  XX", "", ""}},       // %
    {{" X   ", "X X  ", " X   ", "X X X", "X  X ", " XX X", ""}},  // &
    {{"X", "X", "", "", "", "", ""}},                              // '
    {{" X", "X ", "X ", "X ", "X ", " X", ""}},                    // (
    {{"X ", " X", " X", " X", " X", "X ", ""}},                    // )
    {{"", "X X", " X ", "XXX", " X ", "X X", ""}},                 // *
    {{"", " X ", " X ", "XXX", " X ", " X ", ""}},                 // +
    {{"", "", "", "", "", " X", "X "}},                            // ,
    {{"", "", "", "XXX", "", "", ""}},                             // -
    {{"", "", "", "", "", "X", ""}},                               // .
    {{"   X", "   X", "  X ", " X  ", "X   ", "X   ", ""}},        // /
    {{" X ", "X X", "X X", "X X", "X X", " X ", ""}},              // 0
    {{" X ", "XX ", " X ", " X ", " X ", "XXX", ""}},              // 1
    {{"XX ", "  X", "  X", " X ", "X  ", "XXX", ""}},              // 2
    {{"XX ", "  X", " X ", "  X", "  X", "XX ", ""}},              // 3
    {{"X X", "X X", "XXX", "  X", "  X", "  X", ""}},              // 4
    {{"XXX", "X  ", "XX ", "  X", "  X", "XX ", ""}},              // 5
    {{" XX", "X  ", "XX ", "X X", "X X", " X ", ""}},              // 6
    {{"XXX", "  X", "  X", " X ", " X ", " X ", ""}},              // 7
    {{" X ", "X X", " X ", "X X", "X X", " X ", ""}},              // 8
    {{" X ", "X X", "X X", " XX", "  X", "XX ", ""}},              // 9
    {{"", "X", "", "", "X", "", ""}},                              // :
    {{"", " X", "", "", " X", " X", "X "}},                        // ;
    {{"", "  X", " X ", "X  ", " X ", "  X", ""}},                 // <
    {{"", "", "XXX", "", "XXX", "", ""}},                          // =
    {{"", "X  ", " X ", "  X", " X ", "X  ", ""}},                 // >
    {{"XX ", "  X", "  X", " X ", "", " X ", ""}},                 // ?
    {{" XXX ", "X   X", "X XXX", "X X X", "X XXX", " X   ", ""}},  // @
    {{" XX ", "X  X", "X  X", "XXXX", "X  X", "X  X", ""}},        // A
    {{"XXX ", "X  X", "XXX ", "X  X", "X  X", "XXX ", ""}},        // B
    {{" XXX", "X   ", "X   ", "X   ", "X   ", " XXX", ""}},        // C
    {{"XXX ", "X  X", "X  X", "X  X", "X  X", "XXX ", ""}},        // D
    {{"XXXX", "X   ", "XXX ", "X   ", "X   ", "XXXX", ""}},        // E
    {{"XXXX", "X   ", "XXX ", "X   ", "X   ", "X   ", ""}},        // F
    {{" XXX", "X   ", "X   ", "X XX", "X  X", " XXX", ""}},        // G
    {{"X  X", "X  X", "XXXX", "X  X", "X  X", "X  X", ""}},        // H
    {{"XXX", " X ", " X ", " X ", " X ", "XXX", ""}},              // I
    {{"  XX", "   X", "   X", "   X", "X  X", " XX ", ""}},        // J
    {{"X  X", "X X ", "XX  ", "X X ", "X  X", "X  X", ""}},        // K
    {{"X   ", "X   ", "X   ", "X   ", "X   ", "XXXX", ""}},        // L
    {{"X   X", "XX XX", "X X X", "X   X", "X   X", "X   X", ""}},  // M
    {{"X  X", "XX X", "X XX", "X  X", "X  X", "X  X", ""}},        // N
    {{" XX ", "X  X", "X  X", "X  X", "X  X", " XX ", ""}},        // O
    {{"XXX ", "X  X", "X  X", "XXX ", "X   ", "X   ", ""}},        // P
    {{" XX ", "X  X", "X  X", "X  X", "X  X", " XX ", "  XX"}},    // Q
    {{"XXX ", "X  X", "X  X", "XXX ", "X X ", "X  X", ""}},        // R
    {{" XXX", "X   ", " XX ", "   X", "   X", "XXX ", ""}},        // S
    {{"XXXXX", "  X  ", "  X  ", "  X  ", "  X  ", "  X  ", ""}},  // T
    {{"X  X", "X  X", "X  X", "X  X", "X  X", " XX ", ""}},        // U
    {{"X   X", "X   X", "X   X", " X X ", " X X ", "  X  ", ""}},  // V
    {{"X   X", "X   X", "X   X", "X X X", "XX XX", "X   X", ""}},  // W
    {{"X   X", " X X ", "  X  ", "  X  ", " X X ", "X   X", ""}},  // X
    {{"X   X", " X X ", "  X  ", "  X  ", "  X  ", "  X  ", ""}},  // Y
    {{"XXXX", "   X", "  X ", " X  ", "X   ", "XXXX", ""}},        // Z
    {{"XX", "X ", "X ", "X ", "X ", "XX", ""}},                    // [
    {{"X   ", "X   ", " X  ", "  X ", "   X", "   X", ""}},        // backslash
    {{"XX", " X", " X", " X", " X", "XX", ""}},                    // ]
    {{" X ", "X X", "", "", "", "", ""}},                          // ^
    {{"", "", "", "", "", "XXXX", ""}},                            // _
    {{"X ", " X", "", "", "", "", ""}},                            // `
    {{"", "", " XXX", "X  X", "X  X", " XXX", ""}},                // a
    {{"X   ", "X   ", "XXX ", "X  X", "X  X", "XXX ", ""}},        // b
    {{"", "", " XX", "X  ", "X  ", " XX", ""}},                    // c
    {{"   X", "   X", " XXX", "X  X", "X  X", " XXX", ""}},        // d
    {{"", "", " XX ", "XXXX", "X   ", " XXX", ""}},                // e
    {{"  X", " X ", "XXX", " X ", " X ", " X ", ""}},              // f
    {{"", "", " XXX", "X  X", " XXX", "   X", " XX "}},            // g
    {{"X   ", "X   ", "XXX ", "X  X", "X  X", "X  X", ""}},        // h
    {{"X", "", "X", "X", "X", "X", ""}},                           // i
    {{" X", "", " X", " X", " X", " X", "X "}},                    // j
    {{"X  ", "X  ", "X X", "XX ", "X X", "X X", ""}},              // k
    {{"X", "X", "X", "X", "X", "X", ""}},                          // l
    {{"", "", "XXXX ", "X X X", "X X X", "X X X", ""}},            // m
    {{"", "", "XXX ", "X  X", "X  X", "X  X", ""}},                // n
    {{"", "", " XX ", "X  X", "X  X", " XX ", ""}},                // o
    {{"", "", "XXX ", "X  X", "X  X", "XXX ", "X   "}},            // p
    {{"", "", " XXX", "X  X", "X  X", " XXX", "   X"}},            // q
    {{"", "", "X XX", "XX  ", "X   ", "X   ", ""}},                // r
    {{"", "", " XXX", "XX  ", "  XX", "XXX ", ""}},                // s
    {{" X ", " X ", "XXX", " X ", " X ", "  X", ""}},              // t
    {{"", "", "X  X", "X  X", "X  X", " XXX", ""}},                // u
    {{"", "", "X   X", "X   X", " X X ", "  X  ", ""}},            // v
    {{"", "", "X   X", "X X X", "X X X", " X X ", ""}},            // w
    {{"", "", "X  X", " XX ", " XX ", "X  X", ""}},                // x
    {{"", "", "X  X", "X  X", " XXX", "   X", " XX "}},            // y
    {{"", "", "XXXX", "  X ", " X  ", "XXXX", ""}},                // z
    {{" XX", " X ", "XX ", " X ", " X ", " XX", ""}},              // {
    {{"X", "X", "X", "X", "X", "X", ""}},                          // |
    {{"XX ", " X ", " XX", " X ", " X ", "XX ", ""}},              // }
    {{"", "", " X X", "X X ", "", "", ""}},                        // ~
    {{"XXXX", "X  X", "X  X", "X  X", "X  X", "XXXX", ""}},        // 127
};

constexpr bool StrokeAt(const Strokes& g, int row, int col) {
    // Cell row 1-7 and column 1-5 hold the strokes.
    if (row < 1 || row > 7 || col < 1 || col > 5) return false;
    const char* r = g.rows[row - 1];
    for (int i = 0; i < col - 1; ++i)
        if (r[i] == '\0') return false;
    return r[col - 1] == 'X';
}

constexpr FontRows BuildFont() {
    FontRows t{};
    for (auto& row : t) {
        for (int i = 0; i < 128; ++i) row[i] = ' ';
        row[128] = '\0';
    }
    for (int g = 0; g < 96; ++g) {
        const Strokes& s = kStrokes[g];
        for (int row = 0; row < 9; ++row) {
            for (int col = 0; col < 7; ++col) {
                char cell = ' ';
                if (StrokeAt(s, row, col))
                    cell = '#';
                else if (StrokeAt(s, row - 1, col) || StrokeAt(s, row + 1, col) || StrokeAt(s, row, col - 1) ||
                         StrokeAt(s, row, col + 1))
                    cell = '.';
                t[9 * (g >> 4) + row][8 * (g & 15) + col] = cell;
            }
        }
    }
    return t;
}

}  // namespace

constinit const FontRows font = BuildFont();
const uint32_t font_width = 8;
const uint32_t font_height = 9;

void DisplayChar(uint8_t* position, uint8_t c) {
    const uint32_t code = c & 0x7F;
    if (code < 32 || !position) return;
    const uint32_t i = code - 32;
    const uint32_t firstRow = font_height * (i >> 4), firstColumn = font_width * (i & 15);
    const uint32_t step = GFX.LinePixels;
    const bool sixteen = Settings.Output16Bit;
    for (uint32_t row = 0; row < font_height; ++row) {
        const char* glyph = font[firstRow + row].data() + firstColumn;
        for (uint32_t col = 0; col < font_width; ++col) {
            if (glyph[col] == ' ') continue;
            const bool white = glyph[col] == '#';
            const uint32_t at = row * step + col;
            if (sixteen)
                reinterpret_cast<uint16_t*>(position)[at] = white ? 0xFFFF : 0;
            else
                position[at] = white ? 255 : 0;
        }
    }
}

namespace {

// The first glyph position of a text line at buffer row `row`: 2 bytes into the row.
inline uint8_t* TextLineStart(uint32_t row) { return GFX.MainBuffer + row * GFX.BufferPitch + 2; }

inline uint32_t PixelBytes() { return Settings.Output16Bit ? 2 : 1; }

}  // namespace

void QrxSetInfoString(const char* text) {
    GFX.InfoText = text;
    GFX.InfoTextTimeout = 120;
}

void QrxDisplayString(const char* text) {
    const uint32_t width = IPPU.OutputWidth, height = IPPU.OutputHeight;
    if (!text || !GFX.MainBuffer || height < 3 * font_height + 1 || width < 8) return;
    const uint32_t bytes = PixelBytes();
    const uint32_t advance = font_width - 1;
    // A glyph's last drawn column must stay inside the line (8-bit output starts one pixel
    // further in, so a 512-pixel line holds one character fewer there).
    const uint32_t startPixel = 2 / bytes;
    const uint32_t perLine = std::min(width / advance, (width - startPixel) / advance);
    uint32_t row = height - 3 * font_height - 1;
    uint8_t* position = TextLineStart(row);
    uint32_t count = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const unsigned char c = *p;
        if (count == perLine || c < 32) {
            row += font_height;
            if (row + font_height > height) return;
            position = TextLineStart(row);
            count = 0;
            if (c < 32) continue;
        }
        DisplayChar(position, c);
        position += advance * bytes;
        ++count;
    }
}

void QrxDisplayFrameRate() {
    const uint32_t height = IPPU.OutputHeight;
    if (!GFX.MainBuffer || height < font_height + 1 || IPPU.OutputWidth < 5 * (font_width - 1) + 2) return;
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d", static_cast<int>(IPPU.RenderedLastSecond),
                  static_cast<int>(Memory.FrameRate));
    uint8_t* position = TextLineStart(height - font_height - 1);
    for (int i = 0; i < 5 && text[i]; ++i, position += (font_width - 1) * PixelBytes())
        DisplayChar(position, static_cast<uint8_t>(text[i]));
}
