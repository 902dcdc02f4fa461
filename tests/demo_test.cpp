// The demo program of the quick start: a header the information line shows
// whole, sprites that move, a diamond that answers the d-pad, help text on
// its screen, and a tune of separate notes at a game's loudness.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "pngread.h"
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

// ---- the text on the screen ------------------------------------------------------

// Background 1's map (32 x 32 words at video-memory word $0400) and its
// tiles (2 bits a pixel from word 0): the demo numbers the text's tiles by
// character code.
constexpr size_t kMapByte = 0x0400 * 2;
constexpr int kTileBytes = 16;

struct TextCell {
    int row, column;
};

// Row R of the map as text: each entry's tile number as a character, '.'
// for tiles outside the printable range.
std::string MapRow(const std::vector<uint8_t>& vram, int row) {
    std::string text;
    for (int column = 0; column < 32; ++column) {
        const size_t at = kMapByte + 2 * (32 * row + column);
        const int tile = (vram[at] | vram[at + 1] << 8) & 0x3FF;
        text += tile >= 32 && tile < 127 ? static_cast<char>(tile) : '.';
    }
    return text;
}

// The 16 bytes of tile C, as a string of bytes.
std::string Glyph(const std::vector<uint8_t>& vram, char c) {
    return std::string(reinterpret_cast<const char*>(vram.data()) + static_cast<size_t>(c) * kTileBytes, kTileBytes);
}

TEST(Demo, ScreenSaysWhatTheArrowsAndEscDo) {
    const std::string dir = qrxtest::ScratchDir("demo_text");
    ASSERT_EQ(qrxtest::RunQrx({"--frames", "30", "--dump-vram", dir + "/vram", "--png", dir + "/shot.png",
                               qrxtest::RomPath("demo")}),
              0);
    std::vector<uint8_t> vram;
    ASSERT_TRUE(qrxtest::ReadFile(dir + "/vram", vram));
    ASSERT_EQ(vram.size(), 65536u);
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(qrxtest::ReadPngRgb(dir + "/shot.png", width, height, rgb));
    ASSERT_GE(width, 256u);
    ASSERT_GE(height, 224u);

    std::set<char> letters;
    for (const std::string line : {"QUORIX DEMO", "ARROWS MOVE THE DIAMOND", "ESC TURNS THE CONSOLE OFF"}) {
        TextCell found{-1, -1};
        for (int row = 0; row < 28 && found.row < 0; ++row) {
            const size_t column = MapRow(vram, row).find(line);
            if (column != std::string::npos) found = {row, static_cast<int>(column)};
        }
        ASSERT_GE(found.row, 0) << line;
        for (char c : line)
            if (c != ' ') letters.insert(c);
        if (line[0] == 'Q') continue;  // the title is yellow; the help lines are near white
        // The line is on the picture: light pixels in its cells (a ball may
        // pass over a few of its letters).
        int light = 0;
        for (uint32_t y = static_cast<uint32_t>(found.row) * 8; y < static_cast<uint32_t>(found.row) * 8 + 10; ++y)
            for (size_t x = static_cast<size_t>(found.column) * 8; x < (found.column + line.size()) * 8; ++x) {
                const uint8_t* p = &rgb[(y * width + x) * 3];
                if (p[0] >= 200 && p[1] >= 200 && p[2] >= 200) ++light;
            }
        EXPECT_GE(light, static_cast<int>(line.size()) * 4) << line;
    }
    // Every letter has a glyph of its own; the blank has none.
    EXPECT_EQ(Glyph(vram, ' '), std::string(kTileBytes, '\0'));
    std::set<std::string> glyphs;
    for (char c : letters) {
        const std::string glyph = Glyph(vram, c);
        EXPECT_GE(std::count_if(glyph.begin(), glyph.end(), [](char b) { return b != 0; }), 5) << c;
        glyphs.insert(glyph);
    }
    EXPECT_EQ(glyphs.size(), letters.size());
}

// ---- the tune ------------------------------------------------------------------

struct Sound {
    uint32_t rate = 0;
    std::vector<int16_t> left, right;
};

// The WAV file qrx-run writes: 16-bit stereo after a 44-byte header.
Sound ReadSound(const std::string& path) {
    Sound sound;
    std::vector<uint8_t> wav;
    if (!qrxtest::ReadFile(path, wav) || wav.size() < 44 || wav[22] != 2) return sound;
    sound.rate = wav[24] | wav[25] << 8 | wav[26] << 16;
    for (size_t at = 44; at + 4 <= wav.size(); at += 4) {
        sound.left.push_back(static_cast<int16_t>(wav[at] | wav[at + 1] << 8));
        sound.right.push_back(static_cast<int16_t>(wav[at + 2] | wav[at + 3] << 8));
    }
    return sound;
}

// One stretch of sound between two silences, in 5 ms windows.
struct Note {
    size_t first = 0;         // its first window
    std::vector<int> levels;  // the loudest sample of each window
    int crossings = 0;        // upward zero crossings

    int Peak() const { return *std::max_element(levels.begin(), levels.end()); }
    size_t PeakWindow() const {
        return static_cast<size_t>(std::max_element(levels.begin(), levels.end()) - levels.begin());
    }
};

constexpr int kSilence = 100;  // a window whose samples all stay below this is quiet (-50 dBFS)
constexpr uint32_t kWindowsASecond = 200;

std::vector<Note> NotesOf(const std::vector<int16_t>& samples, uint32_t rate) {
    const size_t window = rate / kWindowsASecond;
    std::vector<Note> notes;
    bool sounding = false;
    for (size_t w = 0; (w + 1) * window <= samples.size(); ++w) {
        int peak = 0, crossings = 0;
        for (size_t i = w * window; i < (w + 1) * window; ++i) {
            peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
            if (i > 0 && samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
        }
        if (peak < kSilence) {
            sounding = false;
            continue;
        }
        if (!sounding) notes.push_back(Note{w, {}, 0});
        sounding = true;
        notes.back().levels.push_back(peak);
        notes.back().crossings += crossings;
    }
    return notes;
}

double DecibelsOfRms(const std::vector<int16_t>& samples) {
    double sum = 0;
    for (int16_t s : samples) sum += static_cast<double>(s) * s;
    return 20 * std::log10(std::sqrt(sum / samples.size()) / 32768.0);
}

// Ten seconds of the demo's sound, without the first (the sound program is
// being loaded).
Sound RecordTune() {
    const std::string dir = qrxtest::ScratchDir("demo_tune");
    EXPECT_EQ(qrxtest::RunQrx({"--frames", "600", "--wav", dir + "/tune.wav", qrxtest::RomPath("demo")}), 0);
    Sound sound = ReadSound(dir + "/tune.wav");
    if (sound.left.size() < 9u * sound.rate) return {};
    sound.left.erase(sound.left.begin(), sound.left.begin() + sound.rate);
    sound.right.erase(sound.right.begin(), sound.right.begin() + sound.rate);
    return sound;
}

TEST(DemoTune, NotesRiseAndFallWithRestsBetweenThem) {
    const Sound sound = RecordTune();
    ASSERT_GT(sound.rate, 8000u);
    std::vector<Note> notes = NotesOf(sound.left, sound.rate);
    // Only whole notes: not cut by the start or the end of the recording.
    if (!notes.empty() && notes.front().first == 0) notes.erase(notes.begin());
    if (!notes.empty()) notes.pop_back();
    // A note every quarter second, one step in sixteen a rest: about 33 in
    // nine seconds, each shorter than its step.
    EXPECT_GE(notes.size(), 28u);
    EXPECT_LE(notes.size(), 37u);
    std::set<int> pitches;
    for (const Note& note : notes) {
        SCOPED_TRACE("note at window " + std::to_string(note.first));
        const size_t windows = note.levels.size();
        EXPECT_GE(windows, 20u);  // at least 100 ms
        EXPECT_LE(windows, 44u);  // a rest of 30 ms or more before the next step
        if (windows < 8) continue;
        // It starts softly, peaks within its first quarter and falls away
        // while held: 15 ms before its end it is well below its peak, and
        // its last window (the release) too.
        const int peak = note.Peak();
        EXPECT_LT(note.levels.front(), peak * 6 / 10);
        EXPECT_LT(note.PeakWindow(), windows / 4);
        EXPECT_LT(note.levels[windows - 4], peak * 6 / 10);
        EXPECT_LT(note.levels.back(), peak * 6 / 10);
        const double hertz = static_cast<double>(note.crossings) * kWindowsASecond / windows;
        EXPECT_GT(hertz, 400);
        EXPECT_LT(hertz, 1200);
        pitches.insert(static_cast<int>(std::lround(hertz / 25)));
    }
    EXPECT_GE(pitches.size(), 4u);
}

// A game's music (nesdoug's SNES_13 over twenty seconds) measures -21 dBFS;
// the tune stays within 5 dB of that, on both channels.
TEST(DemoTune, IsAboutAsLoudAsAGame) {
    const Sound sound = RecordTune();
    ASSERT_GT(sound.rate, 8000u);
    for (const std::vector<int16_t>* channel : {&sound.left, &sound.right}) {
        const double rms = DecibelsOfRms(*channel);
        EXPECT_GT(rms, -26.0);
        EXPECT_LT(rms, -16.0);
    }
}

}  // namespace
