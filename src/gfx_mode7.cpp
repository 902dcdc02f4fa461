// gfx_mode7.cpp - the Mode 7 layer: the rotated and scaled 1024 x 1024 plane.
//
// Every screen pixel of a line is mapped through the line's latched 2 x 2 matrix and centre
// into the plane that the first 32 KB of video memory hold (a 128 x 128 map of 8 x 8 tiles,
// 8 bits a pixel, map bytes and character bytes interleaved). Two families of drawers do it
// for the compositor's batch of lines:
//   DrawBGMode7Background (8-bit indices) and DrawBGMode7Background16 with its four colour-math
//     forms: one texel a pixel, depth by the texel's priority through Mode7Depths;
//   the interpolating forms (ending _i, 16-bit only): bilinear blending where the plane is
//     magnified, four-sample averaging where it is shrunk by more than 459/256 texels a pixel in
//     the repeating screen-over mode, plain texels for an unrotated, unscaled batch; one depth
//     pair (TestDepth / WriteDepth) for the whole layer.
// Every form is one instance of the templates below over the output writer and the depth
// rule, so the per-pixel loops test neither. The column-dependent products are formed once a
// span and advanced per pixel; the line-dependent ones once a line.
//
// Emulation thread only, inside the compositor's flush.
#include <algorithm>

#include "gfx.h"
#include "gfx_tables.h"
#include "memmap.h"
#include "ppu.h"
#include "quorix.h"

namespace {

// Everything one call reads that stays fixed for the batch.
struct Mode7Batch {
    const uint8_t* vram;
    const uint16_t* colours;  // 16-bit forms: the screen colours or direct colour map 0
    const SClipData* clip;
    uint32_t spans;  // 0: one span over the whole line
    int layer;
    uint32_t over;  // screen-over mode 0-3
    bool flipX, flipY;
    bool wrap2048;  // the per-game 2048-pixel wrap, in screen-over mode 2 only
    uint32_t colourMask;
    uint32_t priorityBit;
    intptr_t subDepthOffset;   // bytes from a main depth byte to the sub-screen one
    intptr_t subBufferOffset;  // 16-bit pixels from a main pixel to the sub-screen one
    uint32_t fixed;
};

// The line's mapping terms.
struct Mode7Line {
    int32_t a, b, c, d;  // matrix, 8.8 fixed point
    int32_t h, cx, cy;   // horizontal scroll and centre, sign-extended from bit 12
    int32_t ly;          // the line with vertical flip and the vertical scroll term
    int32_t xl, yl;      // the line's offsets into the plane, 8.8
};

// One span's walk: screen columns [left, right) show the mapping of x = firstX, firstX + xStep...
struct Mode7Span {
    int32_t left, right;
    int32_t firstX, xStep;
    int32_t dx, dy;  // per-pixel steps of the plane position, 8.8
    int32_t xc, yc;  // column terms at the first pixel
};

inline uint32_t PlaneTexel(const uint8_t* vram, int32_t x, int32_t y) {
    // x and y lie in 0-1023: the map index stays below 0x7FFF, the character index below 0x8000.
    const uint32_t tile = vram[((static_cast<uint32_t>(y) & ~7u) << 5) + ((static_cast<uint32_t>(x) >> 3) << 1)];
    return vram[(tile << 7) + ((static_cast<uint32_t>(y) & 7) << 4) + ((static_cast<uint32_t>(x) & 7) << 1) + 1];
}

// A scroll term (scroll less centre). In the repeating screen-over mode it keeps its low ten
// bits and its sign, so a term of 1024 or more moves the plane by whole repeats and shows the
// same picture; the clipped modes use the whole difference.
inline int32_t ScrollTerm(int32_t diff, uint32_t over) {
    if (over != 0) return diff;
    return (diff & 0x3FF) - (diff < 0 ? 0x400 : 0);
}

bool PrepareBatch(Mode7Batch& b, int layer, bool sixteen) {
    if (!Memory.VideoRam || !GFX.DrawDepth || !GFX.ActiveClip) return false;
    b.vram = Memory.VideoRam;
    b.colours = IPPU.PixelColours;
    if (sixteen && (GFX.MathControl & 1)) {
        if (IPPU.DirectColourStale) QrxBuildDirectColourMaps();
        b.colours = DirectColourMaps[0];  // Mode 7 texels carry no palette bits
    }
    if (sixteen) GFX.PaletteSlice = b.colours;
    b.layer = layer & 1;
    b.clip = GFX.ActiveClip;
    b.spans = std::min<uint32_t>(b.clip->Count[b.layer], CLIP_MAX_SPANS);
    b.over = PPU.Mode7Outside & 3;
    b.flipX = PPU.Mode7FlipX;
    b.flipY = PPU.Mode7FlipY;
    b.wrap2048 = Settings.Mode7WrapFix && b.over == 2;
    b.colourMask = GFX.Mode7ColourMask & 0xFF;
    b.priorityBit = GFX.Mode7PriorityBit & 0xFF;
    b.subDepthOffset = GFX.SubDepthOffset;
    b.subBufferOffset = GFX.SubBufferOffset;
    b.fixed = GFX.FixedColourPixel;
    return true;
}

Mode7Line LineTerms(const Mode7Batch& b, uint32_t line) {
    const SLineMatrixData& m = LineMatrixData[line];
    const SLineLayer& scroll = LineData[line].Layer[0];
    Mode7Line l;
    l.a = m.M7A, l.b = m.M7B, l.c = m.M7C, l.d = m.M7D;
    l.cx = SignExtend13(m.M7X);
    l.cy = SignExtend13(m.M7Y);
    l.h = SignExtend13(scroll.HOffset);
    const int32_t v = SignExtend13(scroll.VOffset);
    l.ly = (b.flipY ? 261 - static_cast<int32_t>(line) : static_cast<int32_t>(line)) + ScrollTerm(v - l.cy, b.over);
    l.xl = l.b * l.ly + 256 * l.cx;
    l.yl = l.d * l.ly + 256 * l.cy;
    return l;
}

// Span i of the layer, false when it is empty.
bool SpanBounds(const Mode7Batch& b, uint32_t i, int32_t& left, int32_t& right) {
    if (b.spans == 0) {
        left = 0, right = 256;
        return true;
    }
    left = static_cast<int32_t>(std::min<uint32_t>(b.clip->Left[i][b.layer], 256));
    right = static_cast<int32_t>(std::min<uint32_t>(b.clip->Right[i][b.layer], 256));
    return right > left;
}

Mode7Span SpanTerms(const Mode7Batch& b, const Mode7Line& l, int32_t left, int32_t right) {
    Mode7Span s;
    s.left = left, s.right = right;
    if (b.flipX) {
        s.firstX = right - 1, s.xStep = -1, s.dx = -l.a, s.dy = -l.c;
    } else {
        s.firstX = left, s.xStep = 1, s.dx = l.a, s.dy = l.c;
    }
    const int32_t lx = s.firstX + ScrollTerm(l.h - l.cx, b.over);
    s.xc = l.a * lx;
    s.yc = l.c * lx;
    return s;
}

// ---- output writers ---------------------------------------------------------------------------

using BlendFn = uint32_t (*)(uint32_t, uint32_t);

struct Index8Writer {
    using Pixel = uint8_t;
    static constexpr bool Sixteen = false;
    static inline void Put(const Mode7Batch&, Pixel* px, const uint8_t*, int32_t x, uint32_t texel, uint32_t) {
        px[x] = static_cast<uint8_t>(texel);
    }
};

struct Plain16Writer {
    using Pixel = uint16_t;
    static constexpr bool Sixteen = true;
    static inline void Put(const Mode7Batch&, Pixel* px, const uint8_t*, int32_t x, uint32_t, uint32_t colour) {
        px[x] = static_cast<uint16_t>(colour);
    }
};

// Main screen under colour math: the sub-screen depth byte picks the partner (0 none, 1 the
// fixed colour, 2 or more the sub-screen pixel).
template <BlendFn WithFixed, BlendFn WithSub>
struct Blend16Writer {
    using Pixel = uint16_t;
    static constexpr bool Sixteen = true;
    static inline void Put(const Mode7Batch& b, Pixel* px, const uint8_t* depth, int32_t x, uint32_t, uint32_t colour) {
        const uint8_t mark = depth[static_cast<intptr_t>(x) + b.subDepthOffset];
        uint32_t out = colour;
        if (mark == 1)
            out = WithFixed(colour, b.fixed);
        else if (mark >= 2)
            out = WithSub(colour, px[static_cast<intptr_t>(x) + b.subBufferOffset]);
        px[x] = static_cast<uint16_t>(out);
    }
};

using AddWriter = Blend16Writer<ColourAdd, ColourAdd>;
using AddHalfWriter = Blend16Writer<ColourAdd, ColourAddHalf>;
using SubWriter = Blend16Writer<ColourSub, ColourSub>;
using SubHalfWriter = Blend16Writer<ColourSub, ColourSubHalf>;

// ---- depth rules ------------------------------------------------------------------------------

// The plain family: the texel's priority bit picks one of the two Mode7Depths.
struct PriorityDepth {
    uint8_t low, high;
    uint32_t bit;
    explicit PriorityDepth(const Mode7Batch& b) : low(Mode7Depths[0]), high(Mode7Depths[1]), bit(b.priorityBit) {}
    inline uint8_t Test(uint32_t texel) const { return (texel & bit) ? high : low; }
    inline uint8_t Write(uint32_t texel) const { return Test(texel); }
};

// The interpolating family: one pair for the whole layer.
struct LayerDepth {
    uint8_t test, write;
    explicit LayerDepth(const Mode7Batch&) : test(GFX.TestDepth), write(GFX.WriteDepth) {}
    inline uint8_t Test(uint32_t) const { return test; }
    inline uint8_t Write(uint32_t) const { return write; }
};

// ---- texel positions --------------------------------------------------------------------------

// The texel at plane position (X, Y) after the screen-over mode's handling, for running column
// x of line l; false when the position shows nothing (outside the plane in modes 1 and 2).
// `inside` tells whether the position lay inside the plane.
template <bool Repeat>
inline bool TexelAt(const Mode7Batch& b, const Mode7Line& l, int32_t& X, int32_t& Y, int32_t x, uint32_t& texel,
                    bool& inside) {
    if (Repeat) {
        X &= 0x3FF, Y &= 0x3FF;
        inside = true;
        texel = PlaneTexel(b.vram, X, Y);
        return true;
    }
    if (b.wrap2048) X &= 0x7FF, Y &= 0x7FF;
    inside = ((X | Y) & ~0x3FF) == 0;
    if (inside) {
        texel = PlaneTexel(b.vram, X, Y);
        return true;
    }
    if (b.over != 3) return false;
    // Tile 0 fills the outside, following the scrolled screen position.
    texel = b.vram[(static_cast<uint32_t>(l.ly + l.cy) & 7) * 16 + (static_cast<uint32_t>(x + l.h) & 7) * 2 + 1];
    return true;
}

// ---- span loops -------------------------------------------------------------------------------

// One texel a pixel (the plain family, and the interpolating family's unrotated lines).
template <class W, class Depth, bool Repeat>
void DrawSpanTexels(const Mode7Batch& b, const Mode7Line& l, const Mode7Span& s, typename W::Pixel* px,
                    uint8_t* depth) {
    const Depth rule(b);
    int32_t xc = s.xc, yc = s.yc, x = s.firstX;
    for (int32_t col = s.left; col < s.right; ++col, xc += s.dx, yc += s.dy, x += s.xStep) {
        int32_t X = (xc + l.xl) >> 8, Y = (yc + l.yl) >> 8;
        uint32_t texel;
        bool inside;
        if (!TexelAt<Repeat>(b, l, X, Y, x, texel, inside) || texel == 0) continue;
        if (rule.Test(texel) <= depth[col]) continue;
        const uint32_t index = texel & b.colourMask;
        W::Put(b, px, depth, col, index, W::Sixteen ? b.colours[index] : index);
        depth[col] = rule.Write(texel);
    }
}

// Spreads a pixel so that each component has room for a factor of 32 below its neighbour.
inline uint32_t Spread(uint32_t c) { return (c & FIRST_THIRD_COLOR_MASK) + ((c & SECOND_COLOR_MASK) << 16); }

inline uint32_t Bilinear(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, uint32_t fx, uint32_t fy) {
    const uint32_t w11 = (fx * fy) >> 5;
    const uint32_t w10 = fx - w11, w01 = fy - w11, w00 = 32 - fx - fy + w11;
    const uint32_t sum = (w00 * Spread(c00) + w10 * Spread(c10) + w01 * Spread(c01) + w11 * Spread(c11)) >> 5;
    return ((sum & FIRST_THIRD_COLOR_MASK) + ((sum >> 16) & SECOND_COLOR_MASK)) & 0xFFFF;
}

// Blends the four texels around the mapped position; the neighbours lie one step along the
// span's column direction, in both the column and the row.
template <class W, bool Repeat>
void DrawSpanBilinear(const Mode7Batch& b, const Mode7Line& l, const Mode7Span& s, uint16_t* px, uint8_t* depth) {
    const LayerDepth rule(b);
    const uint32_t mask = b.colourMask;
    int32_t xc = s.xc, yc = s.yc, x = s.firstX;
    for (int32_t col = s.left; col < s.right; ++col, xc += s.dx, yc += s.dy, x += s.xStep) {
        if (rule.test <= depth[col]) continue;
        const int32_t xf = xc + l.xl, yf = yc + l.yl;
        int32_t X = xf >> 8, Y = yf >> 8;
        uint32_t texel;
        bool inside;
        if (!TexelAt<Repeat>(b, l, X, Y, x, texel, inside) || texel == 0) continue;
        uint32_t colour = b.colours[texel & mask];
        if (inside) {
            const int32_t x1 = (X + s.xStep) & 0x3FF, y1 = (Y + s.xStep) & 0x3FF;
            const uint32_t c10 = b.colours[PlaneTexel(b.vram, x1, Y) & mask];
            const uint32_t c01 = b.colours[PlaneTexel(b.vram, X, y1) & mask];
            const uint32_t c11 = b.colours[PlaneTexel(b.vram, x1, y1) & mask];
            colour = Bilinear(colour, c10, c01, c11, static_cast<uint32_t>(xf >> 3) & 31,
                              static_cast<uint32_t>(yf >> 3) & 31);
        }
        W::Put(b, px, depth, col, 0, colour);
        depth[col] = rule.write;
    }
}

inline uint32_t Average4(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
    const uint32_t high = ((c0 >> 2) & HIGH_BITS_SHIFTED_TWO_MASK) + ((c1 >> 2) & HIGH_BITS_SHIFTED_TWO_MASK) +
                          ((c2 >> 2) & HIGH_BITS_SHIFTED_TWO_MASK) + ((c3 >> 2) & HIGH_BITS_SHIFTED_TWO_MASK);
    const uint32_t low =
        (c0 & TWO_LOW_BITS_MASK) + (c1 & TWO_LOW_BITS_MASK) + (c2 & TWO_LOW_BITS_MASK) + (c3 & TWO_LOW_BITS_MASK);
    return (high + ((low >> 2) & TWO_LOW_BITS_MASK)) & 0xFFFF;
}

// Averages four samples a quarter pixel and a quarter line around the mapped position (the
// repeating screen-over mode, where the plane is shrunk).
template <class W>
void DrawSpanAverage(const Mode7Batch& b, const Mode7Line& l, const Mode7Span& s, uint16_t* px, uint8_t* depth) {
    const LayerDepth rule(b);
    const uint32_t mask = b.colourMask;
    const int32_t xl = l.xl - ((l.b >> 1) >> 1), yl = l.yl - ((l.d >> 1) >> 1);
    const int32_t halfDx = s.dx >> 1, halfDy = s.dy >> 1, halfB = l.b >> 1, halfD = l.d >> 1;
    int32_t xc = s.xc - ((s.dx >> 1) >> 1), yc = s.yc - ((s.dy >> 1) >> 1);
    auto sample = [&](int32_t xf, int32_t yf) { return PlaneTexel(b.vram, (xf >> 8) & 0x3FF, (yf >> 8) & 0x3FF); };
    for (int32_t col = s.left; col < s.right; ++col, xc += s.dx, yc += s.dy) {
        if (rule.test <= depth[col]) continue;
        const int32_t x0 = xc + xl, y0 = yc + yl;
        const uint32_t t0 = sample(x0, y0);
        if (t0 == 0) continue;
        const uint32_t c0 = b.colours[t0 & mask];
        const uint32_t c1 = b.colours[sample(x0 + halfDx, y0 + halfDy) & mask];
        const uint32_t c2 = b.colours[sample(x0 + halfB, y0 + halfD) & mask];
        const uint32_t c3 = b.colours[sample(x0 + halfDx + halfB, y0 + halfDy + halfD) & mask];
        W::Put(b, px, depth, col, 0, Average4(c0, c1, c2, c3));
        depth[col] = rule.write;
    }
}

// ---- the two families -------------------------------------------------------------------------

inline uint32_t BatchLastLine() { return std::min<uint32_t>(GFX.LastLine, QRX_GFX_LATCH_LINES - 1); }

template <class W>
void DrawMode7(uint8_t* target, int layer) {
    Mode7Batch b;
    if (!target || !PrepareBatch(b, layer, W::Sixteen)) return;
    const uint32_t last = BatchLastLine();
    for (uint32_t line = GFX.FirstLine; line <= last; ++line) {
        auto* px = reinterpret_cast<typename W::Pixel*>(target + line * GFX.LinePitch);
        uint8_t* depth = GFX.DrawDepth + line * GFX.LinePixels;
        const Mode7Line l = LineTerms(b, line);
        for (uint32_t i = 0; i < (b.spans ? b.spans : 1); ++i) {
            int32_t left, right;
            if (!SpanBounds(b, i, left, right)) continue;
            const Mode7Span s = SpanTerms(b, l, left, right);
            if (b.over == 0)
                DrawSpanTexels<W, PriorityDepth, true>(b, l, s, px, depth);
            else
                DrawSpanTexels<W, PriorityDepth, false>(b, l, s, px, depth);
        }
    }
}

inline bool IsIdentity(const SLineMatrixData& m) { return m.M7A == 256 && m.M7B == 0 && m.M7C == 0 && m.M7D == 256; }

// Column steps beyond this (in 1/256 texel a pixel) are averaged rather than blended.
constexpr int32_t kBilinearLimit = 459;

template <class W>
void DrawMode7Smoothed(uint8_t* target, int layer) {
    Mode7Batch b;
    if (!target || !PrepareBatch(b, layer, true)) return;
    const uint32_t last = BatchLastLine();
    if (GFX.FirstLine > last) return;
    const bool unrotated = IsIdentity(LineMatrixData[GFX.FirstLine]) && IsIdentity(LineMatrixData[last]);
    for (uint32_t line = GFX.FirstLine; line <= last; ++line) {
        auto* px = reinterpret_cast<uint16_t*>(target + line * GFX.LinePitch);
        uint8_t* depth = GFX.DrawDepth + line * GFX.LinePixels;
        const Mode7Line l = LineTerms(b, line);
        const bool plain = unrotated && IsIdentity(LineMatrixData[line]);
        for (uint32_t i = 0; i < (b.spans ? b.spans : 1); ++i) {
            int32_t left, right;
            if (!SpanBounds(b, i, left, right)) continue;
            const Mode7Span s = SpanTerms(b, l, left, right);
            if (plain) {
                if (b.over == 0)
                    DrawSpanTexels<W, LayerDepth, true>(b, l, s, px, depth);
                else
                    DrawSpanTexels<W, LayerDepth, false>(b, l, s, px, depth);
            } else if (b.over != 0) {
                DrawSpanBilinear<W, false>(b, l, s, px, depth);
            } else if (s.dx < -kBilinearLimit || s.dx > kBilinearLimit || s.dy < -kBilinearLimit ||
                       s.dy > kBilinearLimit) {
                DrawSpanAverage<W>(b, l, s, px, depth);
            } else {
                DrawSpanBilinear<W, true>(b, l, s, px, depth);
            }
        }
    }
}

}  // namespace

void DrawBGMode7Background(uint8_t* target, int layer) { DrawMode7<Index8Writer>(target, layer); }
void DrawBGMode7Background16(uint8_t* target, int layer) { DrawMode7<Plain16Writer>(target, layer); }
void DrawBGMode7Background16Add(uint8_t* target, int layer) { DrawMode7<AddWriter>(target, layer); }
void DrawBGMode7Background16Add1_2(uint8_t* target, int layer) { DrawMode7<AddHalfWriter>(target, layer); }
void DrawBGMode7Background16Sub(uint8_t* target, int layer) { DrawMode7<SubWriter>(target, layer); }
void DrawBGMode7Background16Sub1_2(uint8_t* target, int layer) { DrawMode7<SubHalfWriter>(target, layer); }

void DrawBGMode7Background16_i(uint8_t* target, int layer) { DrawMode7Smoothed<Plain16Writer>(target, layer); }
void DrawBGMode7Background16Add_i(uint8_t* target, int layer) { DrawMode7Smoothed<AddWriter>(target, layer); }
void DrawBGMode7Background16Add1_2_i(uint8_t* target, int layer) { DrawMode7Smoothed<AddHalfWriter>(target, layer); }
void DrawBGMode7Background16Sub_i(uint8_t* target, int layer) { DrawMode7Smoothed<SubWriter>(target, layer); }
void DrawBGMode7Background16Sub1_2_i(uint8_t* target, int layer) { DrawMode7Smoothed<SubHalfWriter>(target, layer); }
