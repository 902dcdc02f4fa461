// Background pictures of independent test programs, written by qrx-run --png: the text screen
// of the CPU test must be readable (its verdict letters drawn from the font, equal letters
// alike, different letters different) and the H-DMA effects demo must show its painted
// backgrounds. Skips when the independent test programs are not beside the project.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "pngread.h"
#include "testutil.h"

namespace {

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel
    uint32_t At(uint32_t x, uint32_t y) const {
        const uint8_t* p = &rgb[3 * (y * width + x)];
        return p[0] << 16 | p[1] << 8 | p[2];
    }
};

bool ReadPng(const std::string& path, Picture& out) {
    return qrxtest::ReadPngRgb(path, out.width, out.height, out.rgb);
}

// The 64 pixels of the 8 x 8 text cell at column `col`, row `row`.
std::vector<uint32_t> Cell(const Picture& p, uint32_t col, uint32_t row) {
    std::vector<uint32_t> cell;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) cell.push_back(p.At(8 * col + x, 8 * row + y));
    return cell;
}

TEST(GfxBgConformance, CpuTestVerdictIsReadable) {
    const std::string rom = qrxtest::SharedPath("testroms/gilyon/cputest.sfc");
    if (rom.empty()) GTEST_SKIP() << "independent test programs not present";
    const std::string dir = qrxtest::ScratchDir("gfx_bg_cputest");
    const std::string png = dir + "/screen.png", vram = dir + "/vram.bin";
    ASSERT_EQ(qrxtest::RunQrx({"--frames", "600", "--png", png, "--dump-vram", vram, rom}), 0);

    // The verdict text: map words from 0x32 on (row 1, column 18), the low byte its letter.
    std::vector<uint8_t> video;
    ASSERT_TRUE(qrxtest::ReadFile(vram, video));
    ASSERT_GE(video.size(), 0x100u);
    std::string verdict;
    for (uint32_t word = 0x32; word < 0x32 + 7 && video[2 * word] >= 'A'; ++word)
        verdict += static_cast<char>(video[2 * word]);
    ASSERT_TRUE(verdict == "Success" || verdict == "Failed") << verdict;

    Picture picture;
    ASSERT_TRUE(ReadPng(png, picture));
    ASSERT_EQ(picture.width, 256u);
    ASSERT_EQ(picture.height, 224u);
    std::vector<std::vector<uint32_t>> cells;
    for (uint32_t i = 0; i < verdict.size(); ++i) {
        cells.push_back(Cell(picture, 18 + i, 1));
        const std::set<uint32_t> colours(cells.back().begin(), cells.back().end());
        EXPECT_GE(colours.size(), 2u) << "letter " << verdict[i] << " is not drawn";
    }
    for (uint32_t i = 0; i < verdict.size(); ++i)
        for (uint32_t j = i + 1; j < verdict.size(); ++j)
            EXPECT_EQ(cells[i] == cells[j], verdict[i] == verdict[j]) << verdict[i] << " " << verdict[j];
    // A blank cell of the same row is one colour.
    const std::vector<uint32_t> blank = Cell(picture, 31, 1);
    EXPECT_EQ(std::set<uint32_t>(blank.begin(), blank.end()).size(), 1u);
}

TEST(GfxBgConformance, HdmaDemoShowsItsBackgrounds) {
    const std::string rom = qrxtest::SharedPath("testroms/nesdoug/SNES_11.sfc");
    if (rom.empty()) GTEST_SKIP() << "independent test programs not present";
    const std::string png = qrxtest::ScratchDir("gfx_bg_snes11") + "/screen.png";
    ASSERT_EQ(qrxtest::RunQrx({"--frames", "300", "--png", png, rom}), 0);
    Picture picture;
    ASSERT_TRUE(ReadPng(png, picture));
    ASSERT_EQ(picture.width, 256u);
    ASSERT_EQ(picture.height, 224u);
    // A painted picture (two 16-colour palettes): many colours, spread over the frame.
    std::set<uint32_t> colours;
    for (uint32_t i = 0; i < picture.width * picture.height; ++i)
        colours.insert(picture.At(i % picture.width, i / picture.width));
    EXPECT_GE(colours.size(), 16u);
    uint32_t busyRows = 0;
    for (uint32_t y = 0; y < picture.height; y += 16) {
        std::set<uint32_t> row;
        for (uint32_t x = 0; x < picture.width; ++x) row.insert(picture.At(x, y));
        busyRows += row.size() > 8;
    }
    EXPECT_GE(busyRows, 8u);  // of 14 sampled rows
}

}  // namespace
