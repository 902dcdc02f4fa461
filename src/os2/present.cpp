// The hand-over of finished pictures to the display client (see present.h):
// QrxDeinitUpdate copies the renderer's frame into the client's frame buffer,
// filling it, and hands over the palette that QrxSetPalette kept for it.
//
// The renderer draws into buffers of its own and the copy happens under the
// client's frameLock, so the window (or the display server) never shows a
// frame half copied, nor a frame with the palette of the next one. The
// emulation thread does not wait for the frame to be shown: the next frame
// is drawn while the window shows this one.
#include "present.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "ambilux/ambilux.h"
#include "gfx.h"
#include "os2.h"
#include "port.h"
#include "ppu.h"

namespace {

// The palette of the frame being finished, as packet entries (blue, green,
// red), kept until that frame goes to the client.
uint8_t gFramePalette[256][3];
bool gPalettePending = false;

// Whole times a picture of SOURCE pixels fits into DEST: at least once.
int32_t RepeatFactor(int32_t source, int32_t dest) { return source > 0 && dest >= 2 * source ? dest / source : 1; }

// COLUMNS pixels of B bytes from IN, each REPEAT times, from OUT on.
template <int32_t B>
void RepeatPixels(const uint8_t* in, int32_t columns, int32_t repeat, uint8_t* out) {
    for (int32_t x = 0; x < columns; ++x, in += B)
        for (int32_t r = 0; r < repeat; ++r, out += B) std::memcpy(out, in, B);
}

void RepeatPixels(const uint8_t* in, int32_t columns, int32_t repeat, int32_t bytes, uint8_t* out) {
    switch (bytes) {
    case 1: RepeatPixels<1>(in, columns, repeat, out); break;
    case 2: RepeatPixels<2>(in, columns, repeat, out); break;
    default:
        for (int32_t x = 0; x < columns; ++x, in += bytes)
            for (int32_t r = 0; r < repeat; ++r, out += bytes) std::memcpy(out, in, bytes);
    }
}

// Puts the kept palette into the packet and marks it for the next present.
// The caller holds the client's frameLock.
void HandOverPalette(Smglclient& client) {
    if (!gPalettePending || client.depth.load() != 8 || client.packet == nullptr) return;
    uint8_t* palette = client.packet->palette;
    for (int i = 0; i < 256; ++i) std::memcpy(palette + 4 * i, gFramePalette[i], 3);  // byte 3 is not written
    client.paletteChanged = 1;
    gPalettePending = false;
}

}  // namespace

void CopyFrameFilling(const FramePicture& picture, uint8_t* dest, int32_t destWidth, int32_t destHeight) {
    if (dest == nullptr || destWidth <= 0 || destHeight <= 0 || picture.pixelBytes <= 0) return;
    const int32_t bytes = picture.pixelBytes;
    const size_t destPitch = static_cast<size_t>(destWidth) * bytes;
    const int32_t across = RepeatFactor(picture.width, destWidth);
    const int32_t down = RepeatFactor(picture.height, destHeight);
    const int32_t columns = picture.pixels != nullptr ? std::clamp(picture.width, 0, destWidth / across) : 0;
    const int32_t rows = columns > 0 ? std::clamp(picture.height, 0, destHeight / down) : 0;
    const size_t drawn = static_cast<size_t>(columns) * across * bytes;
    uint8_t* out = dest;
    for (int32_t y = 0; y < rows; ++y, out += down * destPitch) {
        const uint8_t* in = picture.pixels + static_cast<size_t>(y) * picture.pitch;
        if (across == 1)
            std::memcpy(out, in, drawn);
        else
            RepeatPixels(in, columns, across, bytes, out);
        std::memset(out + drawn, 0, destPitch - drawn);
        for (int32_t r = 1; r < down; ++r) std::memcpy(out + r * destPitch, out, destPitch);
    }
    std::memset(out, 0, destPitch * destHeight - static_cast<size_t>(out - dest));
}

void ClearClientFrame() {
    Smglclient* client = TSRKC_clientState();
    std::lock_guard<std::mutex> held(client->frameLock);
    if (uint8_t* frame = client->frameBuffer.load())
        std::memset(frame, 0,
                    static_cast<size_t>(client->width.load()) * client->height.load() * (client->depth.load() / 8));
}

// Copies the finished picture into the client's frame and asks the window to
// show it; does not wait. After the window has closed the client's buffer may
// be going away, so nothing is copied any more.
bool QrxDeinitUpdate(int32_t width, int32_t height, bool sixteenBit) {
    Smglclient* client = TSRKC_clientState();
    if (client == nullptr || exitall || GFX.MainBuffer == nullptr) return true;
    {
        std::lock_guard<std::mutex> held(client->frameLock);
        uint8_t* frame = client->frameBuffer.load();
        const int32_t depth = client->depth.load();
        if (frame == nullptr || (depth == 16) != sixteenBit || (depth != 8 && depth != 16)) return true;
        if (width <= 0 || height <= 0) return true;
        const int32_t pixelBytes = depth / 8;
        // The renderer's buffers hold QRX_GFX_MAX_ROWS rows of BufferPitch bytes.
        const FramePicture picture{GFX.MainBuffer, GFX.BufferPitch,
                                   std::min<int32_t>(width, static_cast<int32_t>(GFX.BufferPitch) / pixelBytes),
                                   std::min<int32_t>(height, static_cast<int32_t>(QRX_GFX_MAX_ROWS)), pixelBytes};
        CopyFrameFilling(picture, frame, client->width.load(), client->height.load());
        HandOverPalette(*client);
    }
    qplat::UiPost(client->clientWindow.load(), WM_PRESENT_FRAME, 0, 0);
    return true;
}

// Keeps the console's palette in the packet's layout for the frame being
// finished; QrxDeinitUpdate hands it over with that frame.
void QrxSetPalette() {
    Smglclient* client = TSRKC_clientState();
    if (client == nullptr || client->depth.load() != 8 || client->packet == nullptr) return;
    for (int i = 0; i < 256; ++i) {
        const uint32_t colour = PPU.Palette[i];
        gFramePalette[i][0] = static_cast<uint8_t>(((colour >> 10) & 0x1F) * 255 / 31);
        gFramePalette[i][1] = static_cast<uint8_t>(((colour >> 5) & 0x1F) * 255 / 31);
        gFramePalette[i][2] = static_cast<uint8_t>((colour & 0x1F) * 255 / 31);
    }
    gPalettePending = true;
}
