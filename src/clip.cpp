// clip.cpp - window clipping.
//
// Turns the two window registers' edges and per-area settings into column spans for every
// layer of the main screen and the sub screen (IPPU.ScreenClips). The drawers draw only inside
// their layer's spans; the colour window's spans tell the compositor where the main screen is
// forced black and where colour math applies. The spans are the same for every line of a batch:
// a window register write flushes the pending lines first.
//
// Called by the compositor at a flush when PPU.ClipDirty is set; emulation thread only.
#include "clip.h"

#include <algorithm>
#include <cstdlib>

#include "gfx_internal.h"
#include "ppu.h"
#include "quorix.h"

namespace {

struct Band {
    uint32_t left, right;  // columns left .. right - 1
};

// A short list of bands. The largest list any step forms is the complement of the five bands
// of a ten-edge XOR walk: six.
struct Bands {
    Band band[CLIP_MAX_SPANS] = {};
    uint32_t count = 0;
    void Add(uint32_t l, uint32_t r) {
        if (count < CLIP_MAX_SPANS) band[count++] = {l, r};
    }
};

constexpr Band kEmpty = {1, 0};

inline bool IsEmpty(const Band& b) { return b.left >= b.right; }
inline bool SingleEmpty(const Bands& b) { return b.count == 1 && IsEmpty(b.band[0]); }

// True when the two bands share or touch a column range (either one inside the other counts).
inline bool Overlap(const Band& a, const Band& b) {
    auto oneWay = [](const Band& x, const Band& y) {
        return (x.left >= y.left && x.left < y.right) || (x.right > y.left && x.right <= y.right);
    };
    return oneWay(a, b) || oneWay(b, a);
}

inline Band Intersect(const Band& a, const Band& b) { return {std::max(a.left, b.left), std::min(a.right, b.right)}; }
inline Band Join(const Band& a, const Band& b) { return {std::min(a.left, b.left), std::max(a.right, b.right)}; }

// The visible columns of one window for one area (its "bands").
Bands WindowBands(bool enabled, bool inner, uint32_t l, uint32_t r) {
    Bands out;
    if (!enabled) return out;
    if (!inner) {
        out.Add(l, r + 1);
    } else if (l > r) {
        out.Add(0, 256);
    } else {
        if (l > 0) out.Add(0, l);
        if (r < 255) out.Add(r + 1, 256);
        if (out.count == 0) out.Add(kEmpty.left, kEmpty.right);
    }
    return out;
}

// Logic OR of the masked areas: the intersection of the visible bands.
Bands IntersectBands(const Bands& b1, const Bands& b2) {
    Bands out;
    if (b1.count == 1 && b2.count == 1) {
        if (IsEmpty(b1.band[0]))
            out.Add(b1.band[0].left, b1.band[0].right);
        else if (IsEmpty(b2.band[0]))
            out.Add(b2.band[0].left, b2.band[0].right);
        else {
            const Band i = Intersect(b1.band[0], b2.band[0]);
            out.Add(i.left, i.right);
        }
    } else if (b1.count == 1 || b2.count == 1) {
        const Bands& single = b1.count == 1 ? b1 : b2;
        const Bands& pair = b1.count == 1 ? b2 : b1;
        if (IsEmpty(single.band[0])) {
            out.Add(single.band[0].left, single.band[0].right);
        } else {
            for (uint32_t i = 0; i < pair.count; ++i) {
                const Band x = Intersect(single.band[0], pair.band[i]);
                out.Add(x.left, x.right);
            }
        }
    } else {
        const Band a = Intersect(b1.band[0], b2.band[0]);
        const Band b = Intersect(b1.band[1], b2.band[1]);
        out.Add(a.left, a.right);
        out.Add(b.left, b.right);
        if (Overlap(b1.band[0], b2.band[1])) {
            const Band c = Intersect(b1.band[0], b2.band[1]);
            out.Add(c.left, c.right);
        } else if (Overlap(b1.band[1], b2.band[0])) {
            const Band c = Intersect(b1.band[1], b2.band[0]);
            out.Add(c.left, c.right);
        }
    }
    return out;
}

// Logic AND of the masked areas: the union of the visible bands.
Bands UniteBands(const Bands& b1, const Bands& b2) {
    if (SingleEmpty(b1)) return b2;
    if (SingleEmpty(b2)) return b1;
    Bands out;
    if (b1.count == 1 && b2.count == 1) {
        if (Overlap(b1.band[0], b2.band[0])) {
            const Band j = Join(b1.band[0], b2.band[0]);
            out.Add(j.left, j.right);
        } else {
            out.Add(b1.band[0].left, b1.band[0].right);
            out.Add(b2.band[0].left, b2.band[0].right);
        }
    } else if (b1.count == 1 || b2.count == 1) {
        const Band s = (b1.count == 1 ? b1 : b2).band[0];
        const Bands& t = b1.count == 1 ? b2 : b1;
        const Band t0 = t.band[0], t1 = t.band[1];
        if (Overlap(s, t0)) {
            const Band first = Join(s, t0);
            const Band second = Overlap(s, t1) ? Join(s, t1) : t1;
            if (Overlap(first, second)) {
                const Band j = Join(first, second);
                out.Add(j.left, j.right);
            } else {
                out.Add(first.left, first.right);
                out.Add(second.left, second.right);
            }
        } else if (Overlap(s, t1)) {
            const Band j = Join(s, t1);
            out.Add(t0.left, t0.right);
            out.Add(j.left, j.right);
        } else {
            out.Add(t0.left, t0.right);
            out.Add(s.left, s.right);
            out.Add(t1.left, t1.right);
        }
    } else {
        const Band a = Join(b1.band[0], b2.band[0]);
        const Band b = Join(b1.band[1], b2.band[1]);
        if (Overlap(a, b)) {
            const Band j = Join(a, b);
            out.Add(j.left, j.right);
        } else {
            out.Add(a.left, a.right);
            out.Add(b.left, b.right);
        }
    }
    return out;
}

// The columns that lie in an even number of the input bands (none or both).
Bands EvenBands(const Bands& b1, const Bands& b2) {
    uint32_t edges[CLIP_MAX_EDGES];
    uint32_t n = 0;
    edges[n++] = 0;
    for (uint32_t i = 0; i < b1.count && n + 2 < CLIP_MAX_EDGES; ++i) {
        edges[n++] = b1.band[i].left;
        edges[n++] = b1.band[i].right;
    }
    for (uint32_t i = 0; i < b2.count && n + 2 < CLIP_MAX_EDGES; ++i) {
        edges[n++] = b2.band[i].left;
        edges[n++] = b2.band[i].right;
    }
    edges[n++] = 256;
    std::qsort(edges, n, sizeof(edges[0]), IntCompare);

    Bands out;
    for (uint32_t p = 0; p + 1 < n;) {
        if (edges[p] == edges[p + 1]) {
            p += 2;
            continue;
        }
        const uint32_t start = edges[p];
        uint32_t end = edges[p + 1];
        p += 2;
        while (p + 1 < n && edges[p] == end) {
            end = edges[p + 1];
            p += 2;
        }
        out.Add(start, end);
    }
    return out;
}

// The open columns left outside the given bands.
Bands ComplementCombined(const Bands& in) {
    Bands kept;
    for (uint32_t i = 0; i < in.count; ++i)
        if (!IsEmpty(in.band[i])) kept.Add(in.band[i].left, in.band[i].right);
    Bands out;
    if (kept.count == 0) {
        if (in.count) out.Add(0, 256);
        return out;
    }
    std::qsort(kept.band, kept.count, sizeof(Band), BandCompare);
    if (kept.band[0].left > 0) out.Add(0, kept.band[0].left);
    for (uint32_t i = 0; i + 1 < kept.count; ++i) out.Add(kept.band[i].right, kept.band[i + 1].left);
    if (kept.band[kept.count - 1].right < 256) out.Add(kept.band[kept.count - 1].right, 256);
    if (out.count == 0) out.Add(kEmpty.left, kEmpty.right);
    return out;
}

Bands ComplementSingle(const Bands& in) {
    Bands out;
    if (in.count == 1) {
        const Band b = in.band[0];
        if (b.left > b.right) {
            out.Add(0, 256);
        } else {
            if (b.left > 0) out.Add(0, b.left);
            if (b.right < 256) out.Add(b.right, 256);
            if (out.count == 0) out.Add(kEmpty.left, kEmpty.right);
        }
    } else if (in.count == 2) {
        out.Add(in.band[0].right, in.band[1].left);
    }
    return out;
}

void Store(SClipData& clip, uint32_t area, const Bands& bands) {
    clip.Count[area] = bands.count;
    for (uint32_t i = 0; i < bands.count; ++i) {
        clip.Left[i][area] = bands.band[i].left;
        clip.Right[i][area] = bands.band[i].right;
    }
}

Bands Load(const SClipData& clip, uint32_t area) {
    Bands b;
    const uint32_t count = std::min<uint32_t>(clip.Count[area], CLIP_MAX_SPANS);
    for (uint32_t i = 0; i < count; ++i) b.Add(clip.Left[i][area], clip.Right[i][area]);
    return b;
}

// Cuts a layer's spans to the colour window's: the columns open in both.
void LimitToColourWindow(SClipData& clip, uint32_t area) {
    const Bands colour = Load(clip, 5);
    if (clip.Count[area] == 0) {
        Store(clip, area, colour);
        return;
    }
    const Bands layer = Load(clip, area);
    Bands out;
    for (uint32_t i = 0; i < layer.count; ++i)
        for (uint32_t j = 0; j < colour.count; ++j) {
            const Band x = Intersect(layer.band[i], colour.band[j]);
            if (!IsEmpty(x)) out.Add(x.left, x.right);
        }
    if (out.count == 0) out.Add(kEmpty.left, kEmpty.right);  // a count of 0 would open the whole line
    std::qsort(out.band, out.count, sizeof(Band), BandCompare);
    Store(clip, area, out);
}

void ShutAll(SClipData& clip) {
    for (uint32_t w = 0; w < CLIP_AREAS; ++w) {
        clip.Count[w] = 1;
        clip.Left[0][w] = kEmpty.left;
        clip.Right[0][w] = kEmpty.right;
    }
}

void ComputeScreen(uint32_t c) {
    SClipData& clip = IPPU.ScreenClips[c];
    const uint8_t control = QrxRegisterByte(PPU_CGWSEL);
    const uint8_t onScreen = QrxRegisterByte(static_cast<uint16_t>(PPU_TM + c));
    const uint8_t masked = QrxRegisterByte(static_cast<uint16_t>(PPU_TMW + c));
    const uint32_t blackMode = control >> 6 & 3;  // main screen: where it is forced black
    const uint32_t mathMode = control >> 4 & 3;   // sub screen: where colour math is prevented

    for (int w = 5; w >= 0; --w) {
        clip.Count[w] = 0;
        bool complement = false;
        if (w == 5) {
            if (c == 0 && blackMode == 3) {
                ShutAll(clip);
                continue;
            }
            if (c == 1 && mathMode == 3) {
                ShutAll(clip);
                return;
            }
            if ((c == 0 && blackMode == 0) || (c == 1 && mathMode == 0)) continue;
            complement = (c == 1 && mathMode == 1) || (c == 0 && blackMode == 1);
        }
        if (Settings.ClipWindowsOff) continue;

        bool useWindows = true;
        if (w < 5) {
            const bool own = (onScreen & masked) & (1u << w);
            if (!own && clip.Count[5] == 0) continue;
            useWindows = own;
        }

        Bands result;
        if (useWindows) {
            const Bands b1 = WindowBands(PPU.Win1On[w], PPU.Win1Inner[w], PPU.Win1Left, PPU.Win1Right);
            const Bands b2 = WindowBands(PPU.Win2On[w], PPU.Win2Inner[w], PPU.Win2Left, PPU.Win2Right);
            if (b1.count && b2.count) {
                switch (PPU.WinLogic[w] & 3) {
                case 0: result = IntersectBands(b1, b2); break;
                case 1: result = UniteBands(b1, b2); break;
                default:
                    if ((PPU.WinLogic[w] & 3) == 2) complement = !complement;
                    if (SingleEmpty(b1))
                        result = b2;
                    else if (SingleEmpty(b2))
                        result = b1;
                    else {
                        complement = !complement;
                        result = EvenBands(b1, b2);
                    }
                    break;
                }
                if (complement) result = ComplementCombined(result);
            } else if (b1.count || b2.count) {
                result = b1.count ? b1 : b2;
                if (complement) result = ComplementSingle(result);
            }
        }
        Store(clip, static_cast<uint32_t>(w), result);

        if (w < 5 && clip.Count[5] != 0) LimitToColourWindow(clip, static_cast<uint32_t>(w));
    }
}

}  // namespace

int IntCompare(const void* a, const void* b) {
    const uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

int BandCompare(const void* a, const void* b) {
    const uint32_t x = static_cast<const Band*>(a)->left, y = static_cast<const Band*>(b)->left;
    return x < y ? -1 : (x > y ? 1 : 0);
}

void ComputeClipWindows() {
    ComputeScreen(0);
    ComputeScreen(1);
}
