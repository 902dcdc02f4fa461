// The blitter's bookkeeping: image buffers over caller memory, refusals of
// unusable sizes and unknown handles, and output that is attached, detached
// or covered. (The conversions of each depth are checked on the pictures
// the headless backend writes, in the display client's suite.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/blitter.h"

namespace {

// One buffer and one blitter serve the whole table, so every accepted or refused size is tried
// against the same state, and the handle and image ids are then used past their life to see which
// error each gives.
TEST(PlatformBlitter, ImageBuffersNeedUsableSizesAndMemory) {
    setenv("QUORIX_UI", "headless", 1);
    qplat::BlitterId b = 0;
    ASSERT_EQ(qplat::BlitterOpen(&b), qplat::kBlitOk);
    // Four bytes a pixel is the largest format of the table, so this one buffer covers every
    // accepted case.
    std::vector<uint8_t> pixels(256 * 239 * 4);
    qplat::ImageId image = 0;
    // The accepted rows are packed without a gap: 256 pixels take 256 bytes in Lut8, 512 in
    // Rgb565, 768 in Rgb24 and 1024 in Rgb32. A line of 511 for Rgb565 is one byte too few.
    const struct {
        qplat::PixelFormat format;
        int32_t w, h, line;
        bool memory;
        int result;
    } cases[] = {
        {qplat::PixelFormat::Rgb565, 256, 239, 512, true, qplat::kBlitOk},
        {qplat::PixelFormat::Lut8, 256, 239, 256, true, qplat::kBlitOk},
        {qplat::PixelFormat::Rgb24, 256, 239, 768, true, qplat::kBlitOk},
        {qplat::PixelFormat::Rgb32, 256, 239, 1024, true, qplat::kBlitOk},
        {qplat::PixelFormat::Rgb565, 256, 239, 511, true, qplat::kBlitBadFormat},  // rows overlap
        {qplat::PixelFormat::Rgb565, 0, 239, 512, true, qplat::kBlitBadFormat},
        {qplat::PixelFormat::Rgb565, 256, -1, 512, true, qplat::kBlitBadFormat},
        {qplat::PixelFormat::Rgb565, 256, 239, 512, false, qplat::kBlitBadFormat},
        {static_cast<qplat::PixelFormat>(9), 256, 239, 512, true, qplat::kBlitBadFormat},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qplat::BlitterAllocImage(b, c.format, c.w, c.h, c.line, c.memory ? pixels.data() : nullptr, &image),
                  c.result)
            << c.w << "x" << c.h << " line " << c.line;
    EXPECT_EQ(qplat::BlitterAllocImage(b + 1000, qplat::PixelFormat::Lut8, 8, 8, 8, pixels.data(), &image),
              qplat::kBlitNoInstance);
    // The id comes from the last accepted case. Five refusals and a call on an unknown handle came
    // after it, so this free also checks that a failed allocation leaves the caller with a usable
    // id.
    EXPECT_EQ(qplat::BlitterFreeImage(b, image), qplat::kBlitOk);
    // A stale image on a live blitter gives kBlitNoImage, while a stale blitter gives
    // kBlitNoInstance, as the second close below shows.
    EXPECT_EQ(qplat::BlitterFreeImage(b, image), qplat::kBlitNoImage);
    EXPECT_EQ(qplat::BlitterShow(b, image, true), qplat::kBlitNoImage);
    EXPECT_EQ(qplat::BlitterClose(b), qplat::kBlitOk);
    EXPECT_EQ(qplat::BlitterClose(b), qplat::kBlitNoInstance);
}

// The counters at the end add up over all the shows before them, so a show added or moved here
// changes the expected numbers.
TEST(PlatformBlitter, OnlyAnAttachedVisibleOutputShowsFrames) {
    setenv("QUORIX_UI", "headless", 1);
    qplat::BlitterId b = 0;
    ASSERT_EQ(qplat::BlitterOpen(&b), qplat::kBlitOk);
    std::vector<uint8_t> pixels(16 * 8 * 2, 0xFF);
    qplat::ImageId image = 0;
    ASSERT_EQ(qplat::BlitterAllocImage(b, qplat::PixelFormat::Rgb565, 16, 8, 32, pixels.data(), &image),
              qplat::kBlitOk);
    EXPECT_EQ(qplat::BlitterShow(b, image, true), qplat::kBlitOk);  // never attached
    qplat::BlitterSetup setup;
    setup.sourceWidth = 16;
    setup.sourceHeight = 8;
    setup.target = 0;
    setup.destWidth = 16;
    setup.destHeight = 8;
    setup.visibleRects = 1;
    EXPECT_EQ(qplat::BlitterSetOutput(b, &setup), qplat::kBlitBadFormat);  // no window
    setup.target = 99;  // a window the backend does not know: frames are converted but go nowhere
    // The target is now set, so the zero width alone has to cause the refusal.
    setup.destWidth = 0;
    EXPECT_EQ(qplat::BlitterSetOutput(b, &setup), qplat::kBlitBadFormat);
    setup.destWidth = 48;  // scaled
    EXPECT_EQ(qplat::BlitterSetOutput(b, &setup), qplat::kBlitOk);
    EXPECT_EQ(qplat::BlitterShow(b, image, true), qplat::kBlitOk);
    setup.visibleRects = 0;  // covered
    EXPECT_EQ(qplat::BlitterSetOutput(b, &setup), qplat::kBlitOk);
    EXPECT_EQ(qplat::BlitterShow(b, image, true), qplat::kBlitOk);
    EXPECT_EQ(qplat::BlitterSetOutput(b, nullptr), qplat::kBlitOk);
    EXPECT_EQ(qplat::BlitterShow(b, image, true), qplat::kBlitOk);
    EXPECT_EQ(qplat::BlitterShow(b, image, false), qplat::kBlitOk);  // a repaint is not counted
    // The five shows give one shown (the attached, visible one) and three skipped (never attached,
    // covered, detached). The last passes false and adds to neither.
    const qplat::BlitterStats stats = qplat::BlitterQuery(b);
    EXPECT_FALSE(stats.attached);
    EXPECT_EQ(stats.shown, 1u);
    EXPECT_EQ(stats.skipped, 3u);
    // An entry takes four bytes, so these are two entries. Starting at 254 they fill 254 and 255;
    // starting at 255 only the first has a place, and the call still succeeds.
    const uint8_t palette[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    EXPECT_EQ(qplat::BlitterSetPalette(b, palette, 254, 2), qplat::kBlitOk);
    EXPECT_EQ(qplat::BlitterSetPalette(b, palette, 255, 2), qplat::kBlitOk);  // the entry past 255 is left out
    EXPECT_EQ(qplat::BlitterSetPalette(b, nullptr, 0, 1), qplat::kBlitBadFormat);
    qplat::BlitterClose(b);
    // A query on a closed handle is answered with a detached state.
    EXPECT_FALSE(qplat::BlitterQuery(b).attached);
}

TEST(PlatformBlitter, AShowConvertsOnlyTheRowsThatChangedSinceTheLast) {
    setenv("QUORIX_UI", "headless", 1);
    qplat::BlitterId b = 0;
    ASSERT_EQ(qplat::BlitterOpen(&b), qplat::kBlitOk);
    // Every pixel uses palette index 7, the entry that the palette steps below change.
    std::vector<uint8_t> pixels(16 * 8, 7);
    qplat::ImageId image = 0;
    ASSERT_EQ(qplat::BlitterAllocImage(b, qplat::PixelFormat::Lut8, 16, 8, 16, pixels.data(), &image), qplat::kBlitOk);
    qplat::BlitterSetup setup;
    setup.sourceFormat = qplat::PixelFormat::Lut8;
    setup.sourceWidth = 16;
    setup.sourceHeight = 8;
    setup.target = 99;  // a window the backend does not know: frames are converted but go nowhere
    setup.destWidth = 16;
    setup.destHeight = 8;
    setup.visibleRects = 1;
    uint8_t palette[4] = {10, 20, 30, 0};
    // The steps are a sequence: each starts from the pixels, palette and window the one before it
    // left, so they can't be reordered or dropped alone.
    const struct {
        const char* step;
        std::function<void()> change;
        uint64_t rows;  // destination rows converted by the show that follows
    } steps[] = {
        {"first frame", [&] { qplat::BlitterSetOutput(b, &setup); }, 8},
        {"the same frame", [] {}, 0},
        {"one pixel of row 3", [&] { pixels[3 * 16 + 5] = 9; }, 1},
        {"rows 0 and 7", [&] { pixels[0] = pixels[7 * 16] = 9; }, 2},
        {"a palette entry", [&] { qplat::BlitterSetPalette(b, palette, 7, 1); }, 8},
        {"the same palette", [&] { qplat::BlitterSetPalette(b, palette, 7, 1); }, 0},
        {"a window twice the size",
         [&] {
             // Eight source rows now fill sixteen destination rows, so the full conversion counts
             // 16 and the change to one source row in the next step counts 2.
             setup.destWidth = 32;
             setup.destHeight = 16;
             qplat::BlitterSetOutput(b, &setup);
         },
         16},
        {"row 3 in the larger window", [&] { pixels[3 * 16] = 1; }, 2},
        {"covered and shown again",
         [&] {
             // Only row 2 changes while the output is detached, yet all 16 rows are expected:
             // after attaching again, nothing converted earlier may be taken as still on the
             // window.
             qplat::BlitterSetOutput(b, nullptr);
             qplat::BlitterShow(b, image, true);
             pixels[2 * 16] = 1;
             qplat::BlitterSetOutput(b, &setup);
         },
         16},
    };
    for (const auto& s : steps) {
        s.change();
        // The counter runs on over the blitter's life, so the step is measured by difference. It
        // is read after the change, which leaves the rows of the show inside the covered step out.
        const uint64_t before = qplat::BlitterQuery(b).rowsConverted;
        EXPECT_EQ(qplat::BlitterShow(b, image, true), qplat::kBlitOk);
        EXPECT_EQ(qplat::BlitterQuery(b).rowsConverted - before, s.rows) << s.step;
    }
    qplat::BlitterClose(b);
}

}  // namespace
