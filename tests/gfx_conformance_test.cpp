// The renderer on an independent program: the Pong game SNES_07 (nesdoug) run headless, its
// picture after the serve pinned as a golden frame by the pixels of its sprites (the ball and
// both paddles) and of its background (score digit, border line). The positions come from
// the game's sprite table at that point (ball at 175,57 one frame ahead of the shown picture,
// paddles at 16,112 and 232,112, each 8 x 48 of three 16-line sprites) and were checked by eye
// once. Skips when the shared test programs are absent.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pngread.h"
#include "testutil.h"

namespace {

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel

    struct Rgb {
        uint32_t r, g, b;
    };
    Rgb At(uint32_t x, uint32_t y) const {
        const uint8_t* p = &rgb[3 * (y * width + x)];
        return {p[0], p[1], p[2]};
    }
};

bool ReadPng(const std::string& path, Picture& out) {
    return qrxtest::ReadPngRgb(path, out.width, out.height, out.rgb);
}

// Colour classes of the game's palette (exact values depend on the host's widening of 5-bit
// components, so only their character is pinned).
bool Yellow(Picture::Rgb c) { return c.r > 0xE0 && c.g > 0xE0 && c.b < 0x20; }
bool Green(Picture::Rgb c) { return c.r < 0x20 && c.g > 0xE0 && c.b < 0x20; }
bool Blue(Picture::Rgb c) { return c.r < 0x20 && c.g < 0x20 && c.b > 0xE0; }
bool White(Picture::Rgb c) { return c.r > 0xE0 && c.g > 0xE0 && c.b > 0xE0; }
bool BrightRed(Picture::Rgb c) { return c.r > 0xE0 && c.g < 0x20 && c.b < 0x20; }
bool DarkRed(Picture::Rgb c) { return c.r < 0x40 && c.g < 0x20 && c.b < 0x20; }

// The outline of a w x h box at (x, y) has colour class `edge` and its inside does not.
void ExpectOutline(const Picture& p, uint32_t x, uint32_t y, uint32_t w, uint32_t h, bool (*edge)(Picture::Rgb),
                   const char* what) {
    for (uint32_t j = 0; j < h; ++j)
        for (uint32_t i = 0; i < w; ++i) {
            const bool border = i == 0 || j == 0 || i == w - 1 || j == h - 1;
            EXPECT_EQ(edge(p.At(x + i, y + j)), border) << what << " at " << x + i << "," << y + j;
        }
    // Just outside the box there is only the dark playfield.
    for (uint32_t i = 0; i < w; ++i) {
        EXPECT_TRUE(DarkRed(p.At(x + i, y - 1))) << what;
        EXPECT_TRUE(DarkRed(p.At(x + i, y + h))) << what;
    }
}

TEST(Snes07Conformance, PlayfieldWithSpritesAfterTheServe) {
    const std::string rom = qrxtest::SharedPath("testroms/nesdoug/SNES_07.sfc");
    if (rom.empty()) GTEST_SKIP() << "shared test programs not present";
    const std::string png = qrxtest::ScratchDir("gfx_snes07") + "/frame.png";
    std::string err;
    ASSERT_EQ(qrxtest::RunQrx({"--frames", "120", "--pad1", "60:Start,70:-", "--png", png, rom}, &err), 0) << err;
    Picture p;
    ASSERT_TRUE(ReadPng(png, p));
    ASSERT_EQ(p.width, 256u);
    ASSERT_EQ(p.height, 224u);

    ExpectOutline(p, 174, 58, 8, 8, Yellow, "ball");
    ExpectOutline(p, 16, 112, 8, 48, Green, "left paddle");
    ExpectOutline(p, 232, 112, 8, 48, Blue, "right paddle");
    // Background: the red border line under the score, and a white score digit.
    for (uint32_t x = 0; x < 256; x += 17) EXPECT_TRUE(BrightRed(p.At(x, 30))) << x;
    EXPECT_TRUE(White(p.At(98, 9)));
}

}  // namespace
