// The hand-over of finished pictures to the display client (see present.h):
// QrxDeinitUpdate copies the renderer's frame into the client's frame buffer,
// filling it; QrxSetPalette writes the 8-bit palette into the packet. The
// emulation thread does not wait for the frame to be shown: the next frame
// is drawn while the window shows this one.
#include "present.h"

#include <algorithm>
#include <cstring>

#include "ambilux/ambilux.h"
#include "gfx.h"
#include "os2.h"
#include "port.h"
#include "ppu.h"

namespace {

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

// Copies the finished picture into the client's frame and asks the window to
// show it; does not wait. After the window has closed the client's buffer may
// be going away, so nothing is copied any more.
bool QrxDeinitUpdate(int32_t width, int32_t height, bool sixteenBit) {
    Smglclient* client = TSRKC_clientState();
    if (client == nullptr || exitall || GFX.MainBuffer == nullptr) return true;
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
    qplat::UiPost(client->clientWindow.load(), WM_PRESENT_FRAME, 0, 0);
    return true;
}

void QrxSetPalette() {
    Smglclient* client = TSRKC_clientState();
    if (client == nullptr || client->depth.load() != 8 || client->packet == nullptr) return;
    uint8_t* palette = client->packet->palette;
    for (int i = 0; i < 256; ++i) {
        const uint32_t colour = PPU.Palette[i];
        palette[4 * i + 0] = static_cast<uint8_t>(((colour >> 10) & 0x1F) * 255 / 31);
        palette[4 * i + 1] = static_cast<uint8_t>(((colour >> 5) & 0x1F) * 255 / 31);
        palette[4 * i + 2] = static_cast<uint8_t>((colour & 0x1F) * 255 / 31);
    }
    client->paletteChanged = 1;
}
