// The picture blitter of the platform layer: shows a frame buffer in a
// window, converting 8-bit indexed (through a palette), RGB565, 24-bit or
// 32-bit pixels and scaling nearest-neighbour to the window's client size.
//
// A blitter instance holds image buffers (descriptions of caller-owned pixel
// memory) and an output set-up. Detaching the output (a null set-up) makes
// BlitterShow draw nothing until the next set-up. Called on the window thread
// of the target window, except BlitterQuery (any thread).
#pragma once

#include <cstdint>

#include "ui.h"

namespace qplat {

using BlitterId = uint32_t;  // 0 means none
using ImageId = uint32_t;    // 0 means none

enum class PixelFormat : uint32_t { Lut8, Rgb565, Rgb24, Rgb32 };

enum BlitterResult : int {
    kBlitOk = 0,
    kBlitNoInstance = 1,   // unknown blitter
    kBlitNoImage = 2,      // unknown image buffer
    kBlitBadFormat = 3,    // size, line length or pixel memory unusable
    kBlitNoResources = 4,  // out of instances or memory
};

// Where and how frames go. The destination is TARGET's client area.
struct BlitterSetup {
    PixelFormat sourceFormat = PixelFormat::Rgb565;
    int32_t sourceWidth = 0, sourceHeight = 0;
    Window target = 0;
    int32_t destWidth = 0, destHeight = 0;  // the client size frames are scaled to
    int32_t screenX = 0, screenY = 0;       // the client's top left on the desktop
    uint32_t visibleRects = 0;              // 0: fully covered, nothing is drawn
};

int BlitterOpen(BlitterId* out);
int BlitterClose(BlitterId blitter);  // frees its image buffers too
int BlitterAllocImage(BlitterId blitter, PixelFormat format, int32_t width, int32_t height, int32_t lineBytes,
                      void* pixels, ImageId* out);
int BlitterFreeImage(BlitterId blitter, ImageId image);
int BlitterSetOutput(BlitterId blitter, const BlitterSetup* setup);  // null detaches
// Source palette of 8-bit images: COUNT entries of 4 bytes (blue, green, red,
// unused) loaded from entry FIRST.
int BlitterSetPalette(BlitterId blitter, const uint8_t* entries, uint32_t first, uint32_t count);
// Draws IMAGE into the set-up's target. kBlitOk also when detached (nothing
// drawn, counted in the stats). NEWFRAME tells a presented frame from a
// repaint of the last one (the headless backend numbers and dumps presents).
int BlitterShow(BlitterId blitter, ImageId image, bool newFrame);

struct BlitterStats {
    bool attached = false;
    uint64_t shown = 0;          // new frames drawn into the window (repaints not counted)
    uint64_t skipped = 0;        // new frames not drawn because the output was detached or covered
    uint64_t rowsConverted = 0;  // destination rows converted (rows that did not change are not)
};
BlitterStats BlitterQuery(BlitterId blitter);

// One pixel's RGB as the blitter shows it (also the clipboard's conversion):
// 5- and 6-bit fields shifted up, so 0xFFFF gives 248, 252, 248.
inline void Rgb565ToRgb(uint16_t p, uint8_t* rgb) {
    rgb[0] = static_cast<uint8_t>((p >> 11) << 3);
    rgb[1] = static_cast<uint8_t>(((p >> 5) & 0x3F) << 2);
    rgb[2] = static_cast<uint8_t>((p & 0x1F) << 3);
}

}  // namespace qplat
