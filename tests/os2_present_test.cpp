// The hand-over of finished pictures to the display client: a frame fills
// the client's frame whatever its size, the 8-bit palette goes over with the
// frame it was drawn with, and nothing is written while the client shows the
// frame.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "client_fixture.h"
#include "gfx.h"
#include "port.h"
#include "ppu.h"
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

// A headless client of the given depth with the renderer's frame buffer
// pointed at a picture of the test's own.
class PresentToClient : public ::testing::Test {
protected:
    void Begin(int32_t depth) {
        ASSERT_EQ(session_.Start(qrxtest::ScratchDir("present"), 256, 239, depth), TSRKC_INIT_OK);
        client_ = TSRKC_clientState();
        session_.Sync();
        picture_.assign(512 * 478, 0);
        saved_ = GFX;
        GFX.MainBuffer = picture_.data();
        GFX.BufferPitch = 512;
    }
    void TearDown() override {
        session_.Stop();
        if (client_ != nullptr) GFX = saved_;
    }
    // The first byte of the client's frame, read as the window reads it.
    uint8_t FirstFrameByte() {
        std::lock_guard<std::mutex> held(client_->frameLock);
        return client_->frameBuffer.load()[0];
    }

    qrxtest::ClientSession session_;
    Smglclient* client_ = nullptr;
    std::vector<uint8_t> picture_;
    SGFX saved_{};
};

TEST_F(PresentToClient, ThePaletteGoesOverWithTheFrameItWasDrawnWith) {
    Begin(8);
    PPU.Palette[1] = 0x7FFF;
    QrxSetPalette();
    const uint8_t* entry = client_->packet->palette + 4;
    {
        std::lock_guard<std::mutex> held(client_->frameLock);
        EXPECT_NE(entry[0], 255) << "the palette reached the client before its frame";
    }
    QrxDeinitUpdate(256, 224, false);
    std::lock_guard<std::mutex> held(client_->frameLock);
    EXPECT_EQ(entry[0], 255);
    EXPECT_EQ(entry[1], 255);
    EXPECT_EQ(entry[2], 255);
}

TEST_F(PresentToClient, NoFrameIsWrittenWhileTheClientShowsOne) {
    Begin(16);
    std::fill(picture_.begin(), picture_.end(), 0x5A);
    std::atomic<bool> copied{false};
    std::unique_lock<std::mutex> showing(client_->frameLock);
    std::thread emulation([&] {
        QrxDeinitUpdate(256, 224, true);
        copied = true;
    });
    // However long the client shows its frame, the next one waits for it:
    // the emulation thread blocks on the lock and has copied nothing.
    EXPECT_TRUE(qrxtest::WaitUntil([&] { return qrxtest::AThreadWaitsFor(client_->frameLock) || copied; }));
    EXPECT_FALSE(copied.load());
    EXPECT_EQ(client_->frameBuffer.load()[0], 0);
    showing.unlock();
    emulation.join();
    EXPECT_EQ(FirstFrameByte(), 0x5A);
}

}  // namespace
