// On-screen text: the outlined font's shape rules, one glyph drawn in both output depths, the
// info text's line breaking and limits, and the frame-rate counter, each checked against a
// picture painted straight from the font table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gfx_scene.h"
#include "gfx_tables.h"

namespace {

using gfxscene::Scene;

// Glyph cells read from the font table serve twice: to check the table's own rules, and to paint
// the picture that the drawing functions must produce. The tests that compare pictures start from
// Use, directly or through SetUp, which fills the frame and copies it into expected. They then
// draw on the real frame, repeat the drawing with Expect and compare the two whole buffers, so a
// stray pixel anywhere fails. Use discards what Expect painted before it, so it has to come first.
const char* GlyphRow(uint32_t c, uint32_t row) {
    // The table holds sixteen glyphs side by side in bands of nine strings: 'A' is 65 - 32 = 33,
    // so band 2, column 1, which is strings 18 to 26 from character 8 on. Low seven bits under 32
    // would wrap to a huge index, so callers must not pass them.
    const uint32_t i = (c & 0x7F) - 32;
    return font[9 * (i >> 4) + row].data() + 8 * (i & 15);
}

bool IsDescender(uint32_t c) { return std::string(",;Qgjpqy").find(static_cast<char>(c)) != std::string::npos; }

TEST(Font, GlyphsAreOutlinedAndKeepTheirCellRules) {
    EXPECT_EQ(font_width, 8u);
    EXPECT_EQ(font_height, 9u);
    for (uint32_t c = 32; c < 128; ++c) {
        bool any = false;
        for (uint32_t row = 0; row < 9; ++row) {
            const char* r = GlyphRow(c, row);
            EXPECT_EQ(r[7], ' ') << "eighth column of " << c;
            for (uint32_t col = 0; col < 8; ++col) {
                ASSERT_TRUE(r[col] == ' ' || r[col] == '.' || r[col] == '#') << c;
                if (row == 8 && !IsDescender(c)) {
                    EXPECT_EQ(r[col], ' ') << "ninth row of " << static_cast<char>(c);
                }
                if (r[col] != '#') continue;
                any = true;
                // Every white pixel is bordered by white or black on its four sides.
                const int dr[4] = {-1, 1, 0, 0}, dc[4] = {0, 0, -1, 1};
                for (int k = 0; k < 4; ++k) {
                    const int rr = static_cast<int>(row) + dr[k], cc = static_cast<int>(col) + dc[k];
                    // Sides that lie outside the cell need no border. Column 7 must be blank, so a
                    // white pixel in column 6 fails the check below and white stays within columns
                    // 0 to 5.
                    if (rr < 0 || rr > 8 || cc < 0 || cc > 7) continue;
                    EXPECT_NE(GlyphRow(c, static_cast<uint32_t>(rr))[cc], ' ') << static_cast<char>(c);
                }
            }
        }
        EXPECT_EQ(any, c != ' ') << "glyph " << c;
    }
}

TEST(Font, ZeroHasTheDocumentedShape) {
    const char* zero[9] = {"  .     ", " .#.    ", ".#.#.   ", ".#.#.   ", ".#.#.   ",
                           ".#.#.   ", " .#.    ", "  .     ", "        "};
    // The explicit length is needed because the next glyph's cells follow in the same string
    // without a terminator.
    for (uint32_t row = 0; row < 9; ++row) EXPECT_EQ(std::string(GlyphRow('0', row), 8), zero[row]) << row;
}

class Overlay : public Scene {
public:
    void SetUp() override { Use(true); }

    void Use(bool sixteen, uint32_t width = 256) {
        Configure(sixteen, false, width);
        IPPU.OutputWidth = width;
        IPPU.OutputHeight = 224;
        GFX.LinePitch = GFX.CopyPitch = GFX.BufferPitch;
        GFX.LinePixels = GFX.LinePixelsX2 / 2;
        Paint(kBackground);
        // Copied after the fill, so pixels that no glyph touches compare equal.
        expected = mainPixels;
    }

    // Differs from black (0) and from white in either depth, so a missing outline pixel shows up
    // as well as a missing white one.
    static constexpr uint32_t kBackground = 0x5A;

    void Paint(uint32_t value) { ClearFrame(value); }

    // Paints character c into `expected` with its top-left pixel at (x, y), from the font table.
    void Expect(uint32_t x, uint32_t y, uint32_t c) {
        // A code such as 0x85 has the low bits 5 and leaves the picture alone; the return also
        // keeps GlyphRow from a wrapped index.
        if ((c & 0x7F) < 32) return;
        for (uint32_t row = 0; row < 9; ++row)
            for (uint32_t col = 0; col < 8; ++col) {
                const char cell = GlyphRow(c, row)[col];
                if (cell == ' ') continue;
                const uint32_t value = cell == '#' ? (bytes == 2 ? 0xFFFF : 255) : 0;
                uint8_t* p = expected.data() + (y + row) * pitch + (x + col) * bytes;
                if (bytes == 2) {
                    const uint16_t v = static_cast<uint16_t>(value);
                    std::memcpy(p, &v, 2);
                } else {
                    *p = static_cast<uint8_t>(value);
                }
            }
    }

    // The first glyph position of a text line: 2 bytes into the row.
    uint32_t StartX() const { return bytes == 2 ? 1 : 2; }

    std::vector<uint8_t> expected;
};

TEST_F(Overlay, OneGlyphInBothDepths) {
    for (bool sixteen : {true, false}) {
        Use(sixteen);
        DisplayChar(GFX.MainBuffer + 40 * pitch + 20 * bytes, 'A');
        Expect(20, 40, 'A');
        ASSERT_EQ(mainPixels, expected) << sixteen;
        // Characters 160-255 are drawn as their low seven bits; 128-159 and controls not at all.
        DisplayChar(GFX.MainBuffer + 60 * pitch + 20 * bytes, 0x80 + 'A');
        Expect(20, 60, 'A');
        // No Expect goes with these two calls, so any pixel they draw makes the comparison fail.
        DisplayChar(GFX.MainBuffer + 80 * pitch + 20 * bytes, 0x85);
        DisplayChar(GFX.MainBuffer + 80 * pitch + 40 * bytes, '\n');
        ASSERT_EQ(mainPixels, expected) << sixteen;
    }
}

TEST_F(Overlay, EightBitWhiteIsIndex255WhateverThePaletteHolds) {
    Use(false);
    PPU.Palette[255] = 0x001F;
    DisplayChar(GFX.MainBuffer, '|');
    // The bar's second row starts with a black outline cell followed by a white one, which gives 0
    // and then 255.
    EXPECT_EQ(GFX.MainBuffer[1 * pitch + 1], 255);
    EXPECT_EQ(GFX.MainBuffer[1 * pitch + 0], 0);
}

TEST_F(Overlay, MessageWrapsAfter36CharactersAndAtControlCharacters) {
    for (bool sixteen : {true, false}) {
        Use(sixteen);
        std::string text(37, 'x');
        text[0] = 'H';
        text += "\001Next\xC1\x90z";
        QrxDisplayString(text.c_str());
        const uint32_t top = 224 - 28;
        // Glyphs advance by 7 pixels although a cell has 8 columns, as the last column is blank.
        // The 36th starts at 1 + 245 = 246 and ends within 256; a 37th would start at 253 and
        // cross the edge.
        for (uint32_t i = 0; i < 36; ++i) Expect(StartX() + 7 * i, top, static_cast<uint8_t>(text[i]));
        Expect(StartX(), top + 9, 'x');  // the 37th character opens the second line
        // The control character ends the second line; the third starts at the left edge.
        const char third[] = "Next\xC1\x90z";
        // 0xC1 appears as 'A'. 0x90 draws nothing and does not break the line, but it keeps its
        // place, so the z stands at position 6.
        for (uint32_t i = 0; third[i]; ++i) Expect(StartX() + 7 * i, top + 18, static_cast<uint8_t>(third[i]));
        ASSERT_EQ(mainPixels, expected) << sixteen;
    }
}

TEST_F(Overlay, TextLongerThanTheFrameStopsAtTheLastLineThatFits) {
    const std::string text(36 * 5, 'W');
    QrxDisplayString(text.c_str());
    // Lines start at rows 196, 205 and 214. A fourth would start at 223 and need rows up to 231,
    // so the last 72 of the 180 characters are dropped.
    for (uint32_t line = 0; line < 3; ++line)
        for (uint32_t i = 0; i < 36; ++i) Expect(StartX() + 7 * i, 224 - 28 + 9 * line, 'W');
    EXPECT_EQ(mainPixels, expected);
}

TEST_F(Overlay, WideEightBitLinesKeepEveryGlyphInsideTheLine) {
    // 512 pixels of 8-bit output starting 2 pixels in: 72 characters fit, the 73rd wraps.
    Use(false, 512);
    const std::string text(73, 'M');
    QrxDisplayString(text.c_str());
    // The 72nd glyph starts at 2 + 497 = 499 and ends before 507; the next would span 506 to 513.
    for (uint32_t i = 0; i < 72; ++i) Expect(2 + 7 * i, 224 - 28, 'M');
    Expect(2, 224 - 19, 'M');
    EXPECT_EQ(mainPixels, expected);
}

TEST_F(Overlay, FrameRateShowsRenderedOverExpectedFrames) {
    // The text has room for five characters: 100/60 loses its last digit, and 7 is padded to two
    // digits.
    const struct {
        uint32_t rendered;
        int32_t rate;
        const char* shown;
    } cases[] = {{58, 60, "58/60"}, {100, 60, "100/6"}, {7, 50, "07/50"}};
    for (bool sixteen : {true, false}) {
        for (const auto& c : cases) {
            Use(sixteen);
            IPPU.RenderedLastSecond = c.rendered;
            Memory.FrameRate = c.rate;
            QrxDisplayFrameRate();
            for (uint32_t i = 0; c.shown[i]; ++i) Expect(StartX() + 7 * i, 224 - 10, static_cast<uint8_t>(c.shown[i]));
            ASSERT_EQ(mainPixels, expected) << c.shown << " sixteen " << sixteen;
        }
    }
}

TEST_F(Overlay, InfoTextLastsFor120Frames) {
    IPPU.DrawThisFrame = 0;
    QrxSetInfoString("hello");
    EXPECT_EQ(GFX.InfoTextTimeout, 120u);
    // 119 refreshes leave the text in place; the 120th, after the loop, removes it.
    for (int frame = 1; frame < 120; ++frame) QrxStartScreenRefresh();
    EXPECT_NE(GFX.InfoText, nullptr);
    QrxStartScreenRefresh();
    EXPECT_EQ(GFX.InfoText, nullptr);
}

}  // namespace
