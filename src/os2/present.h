// The hand-over of each finished picture from the renderer to the display
// client: the frame copied into the client's frame buffer so that it fills
// it, the 8-bit palette handed over with the frame it belongs to, and the
// black frame after a game. The port functions QrxDeinitUpdate and
// QrxSetPalette (port.h) live here.
//
// Threads: the emulation thread (the port functions, the black frame) and
// start-up. Every write into the client's frame buffer and packet palette
// holds the client's frameLock, which the client holds while it shows them.
#pragma once

#include <cstddef>
#include <cstdint>

// A picture of WIDTH x HEIGHT pixels of PIXELBYTES bytes, rows PITCH bytes
// apart.
struct FramePicture {
    const uint8_t* pixels;
    size_t pitch;
    int32_t width, height;
    int32_t pixelBytes;
};

// Copies PICTURE into DEST (DESTWIDTH x DESTHEIGHT pixels of the same size,
// rows without a gap) so that it fills it: a picture narrower or shorter
// than DEST by a whole factor or more repeats each pixel across and each row
// down that many times, as the console shows a low-resolution picture in a
// high-resolution frame. Columns and rows the repeated picture does not
// reach are black; a picture larger than DEST is cut at its edges.
void CopyFrameFilling(const FramePicture& picture, uint8_t* dest, int32_t destWidth, int32_t destHeight);

// Fills the client's frame with black (palette index 0 in 8-bit output).
void ClearClientFrame();
