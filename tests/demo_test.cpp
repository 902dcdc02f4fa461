// The demo program of the quick start: a header the information line shows
// whole, sprites that move, a diamond that answers the d-pad, and sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "testutil.h"

namespace {

struct Sprite {
    int x, y, tile;
};

// Sprite N of a sprite-memory dump (x without its ninth bit).
Sprite SpriteOf(const std::vector<uint8_t>& oam, int n) { return {oam[4 * n], oam[4 * n + 1], oam[4 * n + 2]}; }

std::vector<uint8_t> RunAndDumpOam(const std::string& dir, int frames, const std::vector<std::string>& extra = {}) {
    const std::string dump = dir + "/oam" + std::to_string(frames);
    std::vector<std::string> args = {"--frames", std::to_string(frames), "--dump-oam", dump};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(qrxtest::RomPath("demo"));
    EXPECT_EQ(qrxtest::RunQrx(args), 0);
    std::vector<uint8_t> oam;
    EXPECT_TRUE(qrxtest::ReadFile(dump, oam));
    EXPECT_EQ(oam.size(), 544u);
    return oam;
}

constexpr int kDiamond = 6;

TEST(Demo, InformationLineShowsTheTitleAndAWholeSize) {
    std::string err;
    ASSERT_EQ(qrxtest::RunQrx({"--frames", "1", qrxtest::RomPath("demo")}, &err), 0);
    EXPECT_NE(err.find("\"QUORIX DEMO\""), std::string::npos) << err;
    EXPECT_NE(err.find("1Mbits"), std::string::npos) << err;
    EXPECT_EQ(err.find("Corrupt"), std::string::npos) << err;
}

TEST(Demo, BallsMoveAndTheDiamondFollowsTheDpad) {
    const std::string dir = qrxtest::ScratchDir("demo");
    const std::vector<uint8_t> early = RunAndDumpOam(dir, 10);
    const std::vector<uint8_t> later = RunAndDumpOam(dir, 40);
    for (int ball = 0; ball < 6; ++ball) {
        const Sprite a = SpriteOf(early, ball), b = SpriteOf(later, ball);
        EXPECT_TRUE(a.x != b.x || a.y != b.y) << "ball " << ball;
        EXPECT_EQ(b.tile, 0);
    }
    // Without the pad the diamond stays; with Right and then Down it moves
    // two dots a frame that way.
    EXPECT_EQ(SpriteOf(early, kDiamond).x, SpriteOf(later, kDiamond).x);
    EXPECT_EQ(SpriteOf(later, kDiamond).tile, 1);
    const Sprite still = SpriteOf(later, kDiamond);
    const Sprite moved = SpriteOf(RunAndDumpOam(dir, 40, {"--pad1", "10:Right,25:Down"}), kDiamond);
    EXPECT_NEAR(moved.x - still.x, 2 * 15, 4);
    EXPECT_NEAR(moved.y - still.y, 2 * 15, 4);
}

TEST(Demo, PlaysATune) {
    const std::string dir = qrxtest::ScratchDir("demo");
    ASSERT_EQ(qrxtest::RunQrx({"--frames", "240", "--wav", dir + "/tune.wav", qrxtest::RomPath("demo")}), 0);
    std::vector<uint8_t> wav;
    ASSERT_TRUE(qrxtest::ReadFile(dir + "/tune.wav", wav));
    ASSERT_GT(wav.size(), 44u + 4 * 22050u);
    // Upward zero crossings of the left channel, note by note (fifteen frames
    // each): the notes of the tune differ, so their counts do too.
    const size_t frameBytes = 4, noteFrames = 22050 / 4;
    std::vector<int> crossings;
    for (size_t start = 44 + 22050 * frameBytes; start + noteFrames * frameBytes <= wav.size();
         start += noteFrames * frameBytes) {
        int count = 0;
        int16_t previous = 0;
        for (size_t i = 0; i < noteFrames; ++i) {
            const int16_t s = static_cast<int16_t>(wav[start + i * frameBytes] | wav[start + i * frameBytes + 1] << 8);
            if (previous < 0 && s >= 0) ++count;
            previous = s;
        }
        crossings.push_back(count);
    }
    ASSERT_GE(crossings.size(), 8u);
    int distinct = 0;
    for (size_t i = 1; i < crossings.size(); ++i)
        if (std::abs(crossings[i] - crossings[i - 1]) > 10) ++distinct;
    EXPECT_GE(distinct, 3);
    EXPECT_GT(*std::max_element(crossings.begin(), crossings.end()), 100);
}

}  // namespace
