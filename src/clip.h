// clip.h - window clipping of the picture renderer.
//
// Owns the window span record `SClipData` (two of them live in IPPU.ScreenClips: the main
// screen's and the sub screen's) and the routine that fills them from the window registers.
// Called by the compositor (gfx) at a flush, on the emulation thread only.
#pragma once

#include <cstdint>

// Window areas: 0-3 the backgrounds, 4 the sprites, 5 the colour window.
constexpr int CLIP_AREAS = 6;
// Spans one area can hold. Two windows give at most two bands each; the XOR/XNOR walk over
// ten edges yields at most five bands and their complement at most six.
constexpr int CLIP_MAX_SPANS = 6;
// Edges of the XOR/XNOR walk: 0, two edges for each of two bands of both windows, 256.
constexpr int CLIP_MAX_EDGES = 10;

// The window spans of one screen: span i of area w covers columns Left[i][w] to
// Right[i][w] - 1. A count of 0 means the whole line is open; an empty span (Left >= Right)
// draws nothing.
struct SClipData {
    uint32_t Count[CLIP_AREAS];
    uint32_t Left[CLIP_MAX_SPANS][CLIP_AREAS];
    uint32_t Right[CLIP_MAX_SPANS][CLIP_AREAS];
};

// Fills IPPU.ScreenClips[0] (main) and [1] (sub) from the window registers.
void ComputeClipWindows();

// Sort comparators (qsort form) for span edges and for spans by their left edge.
int IntCompare(const void* a, const void* b);
int BandCompare(const void* a, const void* b);
