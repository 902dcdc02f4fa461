// The hand-over of finished pictures to the display client: a frame fills
// the client's frame whatever its size.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "present.h"
#include "testutil.h"

namespace {

// Pixel (X, Y) of a frame whose rows are PITCH bytes apart, BYTES bytes a pixel.
uint32_t PixelAt(const std::vector<uint8_t>& frame, size_t pitch, int32_t x, int32_t y, int32_t bytes) {
    uint32_t value = 0;
    std::memcpy(&value, &frame[y * pitch + static_cast<size_t>(x) * bytes], bytes);
    return value;
}

TEST(PresentFill, FramesFillTheClientFrameByWholeFactorsAndLeaveNothingStale) {
    const struct {
        int32_t width, height, destWidth, destHeight, across, down;
    } cases[] = {
        {256, 224, 512, 478, 2, 2},                              // a low-resolution game in the high-resolution window
        {256, 239, 512, 478, 2, 2}, {512, 224, 512, 478, 1, 2},  // the high-resolution modes, not interlaced
        {512, 448, 512, 478, 1, 1},                              // interlaced
        {512, 478, 512, 478, 1, 1}, {256, 224, 256, 239, 1, 1},  // the rows below a shorter frame are black
        {512, 239, 256, 239, 1, 1},                              // a wider frame is cut at the edge
        {300, 200, 512, 478, 1, 2},                              // no whole factor across: black at the right
    };
    for (int32_t bytes : {1, 2}) {
        for (const auto& c : cases) {
            const size_t pitch = 1024;  // the renderer's rows are wider than the frame
            std::vector<uint8_t> source = qrxtest::RandomBytes(pitch * c.height, c.width * 7 + bytes);
            for (size_t i = 0; i < source.size(); i += bytes) source[i] |= 1;  // no black source pixel
            // The client frame holds an earlier, different picture.
            std::vector<uint8_t> dest =
                qrxtest::RandomBytes(static_cast<size_t>(c.destWidth) * c.destHeight * bytes, 3);
            CopyFrameFilling(FramePicture{source.data(), pitch, c.width, c.height, bytes}, dest.data(), c.destWidth,
                             c.destHeight);
            const size_t destPitch = static_cast<size_t>(c.destWidth) * bytes;
            int wrong = 0;
            for (int32_t y = 0; y < c.destHeight; ++y)
                for (int32_t x = 0; x < c.destWidth; ++x) {
                    const bool inPicture = x < c.width * c.across && y < c.height * c.down;
                    const uint32_t expected = inPicture ? PixelAt(source, pitch, x / c.across, y / c.down, bytes) : 0;
                    wrong += PixelAt(dest, destPitch, x, y, bytes) != expected;
                }
            EXPECT_EQ(wrong, 0) << c.width << "x" << c.height << " in " << c.destWidth << "x" << c.destHeight << ", "
                                << bytes << " bytes a pixel";
        }
    }
}

}  // namespace
