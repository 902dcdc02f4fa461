// gfx_bg.cpp - background layers of modes 0-6.
//
// DrawBackground draws one background over the compositor's batch of lines (GFX.FirstLine to
// GFX.LastLine) into GFX.DrawBuffer / GFX.DrawDepth, inside the layer's window spans of
// GFX.ActiveClip, through the drawer hooks. It walks the tile map along each span a run of
// lines at a time: lines with equal latched scroll values inside one tile row are drawn by one
// drawer call per tile. Mosaic layers, the offset-per-tile modes 2 and 4 and the 512-pixel
// modes 5 and 6 have variants of their own.
//
// Every map address is wrapped inside the 64 KB of video memory: a map base near the top of
// video memory with two or four maps would otherwise read past its end.
//
// Called by the compositor (gfx_screen.cpp) inside a flush; emulation thread only.
#include "gfx.h"
#include "gfx_internal.h"
#include "memmap.h"
#include "ppu.h"
#include "quorix.h"

uint32_t GfxMapEntry(uint32_t address) {
    const uint8_t* vram = Memory.VideoRam;
    return vram[address & 0xFFFF] | static_cast<uint32_t>(vram[(address + 1) & 0xFFFF]) << 8;
}

namespace {

// The byte addresses of a layer's four 32 x 32 maps (not yet wrapped): rows 0-31 in S[0]
// (left) and S[1] (right), rows 32-63 in S[2] and S[3].
struct MapSet {
    uint32_t S[4];
};

MapSet LayerMaps(uint32_t layer) {
    const SLayerRegs& regs = PPU.Layers[layer];
    MapSet m;
    m.S[0] = 2u * regs.MapBase;
    m.S[1] = (regs.MapSize & 1) ? m.S[0] + 0x800 : m.S[0];
    m.S[2] = (regs.MapSize & 2) ? m.S[1] + 0x800 : m.S[0];
    m.S[3] = (regs.MapSize & 1) ? m.S[2] + 0x800 : m.S[2];
    return m;
}

// One map row's two halves: entries of columns 0-31 start at `left`, 32-63 at `right`.
struct MapRow {
    uint32_t left, right;
};

inline MapRow RowOf(const MapSet& maps, uint32_t mapRow) {
    const uint32_t rowBytes = (mapRow & 31) * 64;
    if (mapRow & 0x20) return {maps.S[2] + rowBytes, maps.S[3] + rowBytes};
    return {maps.S[0] + rowBytes, maps.S[1] + rowBytes};
}

// How the layer's tiles are laid out across and down.
struct Geometry {
    bool big;        // 16 x 16 tiles
    uint32_t shift;  // 4 for 16 x 16 tiles, 3 for 8 x 8
    uint32_t mask;   // horizontal wrap: 0x3FF or 0x1FF
};

inline Geometry LayerGeometry(uint32_t layer) {
    const bool big = PPU.Layers[layer].BigTiles;
    return {big, big ? 4u : 3u, big ? 0x3FFu : 0x1FFu};
}

// What one source line (y + V) selects: the tile row, the map row halves and, for 16 x 16
// tiles, which 8 x 8 sub-tile row each flip case takes.
struct LineSource {
    MapRow row;
    uint32_t tileRow;  // 0-7
    uint32_t t1, t2;   // sub-tile offsets without / with vertical flip
};

inline LineSource SourceOf(const MapSet& maps, const Geometry& g, uint32_t line) {
    LineSource s;
    s.tileRow = line & 7;
    s.row = RowOf(maps, line >> g.shift);
    const bool lower = (line & 15) > 7;
    s.t1 = lower ? 16 : 0;
    s.t2 = lower ? 0 : 16;
    return s;
}

// The map entry under column position hpos (already wrapped) of a 256-pixel layer.
inline uint32_t EntryAt(const LineSource& src, const Geometry& g, uint32_t hpos) {
    const uint32_t quot = hpos >> 3;
    if (!g.big) return GfxMapEntry((quot > 31 ? src.row.right : src.row.left) + (quot & 31) * 2);
    return GfxMapEntry((quot > 63 ? src.row.right : src.row.left) + ((quot >> 1) & 31) * 2);
}

// An entry whose tile number moved by `step` tiles; the number wraps inside its ten bits, so
// palette, priority and flips stay the entry's own.
inline uint32_t NextTiles(uint32_t e, uint32_t step) { return (e & 0xFC00) | ((e + step) & 0x3FF); }

// The tile word of an entry: for 16 x 16 tiles the 8 x 8 sub-tile that column quot shows.
inline uint32_t BigTileWord(uint32_t e, const LineSource& src, uint32_t quot) {
    const uint32_t odd = quot & 1;
    switch (e >> 14 & 3) {
    case 0: return NextTiles(e, src.t1 + odd);
    case 1: return NextTiles(e, src.t1 + 1 - odd);
    case 2: return NextTiles(e, src.t2 + odd);
    default: return NextTiles(e, src.t2 + 1 - odd);
    }
}

inline uint32_t TileWordAt(const LineSource& src, const Geometry& g, uint32_t hpos) {
    const uint32_t e = EntryAt(src, g, hpos);
    return g.big ? BigTileWord(e, src, hpos >> 3) : e;
}

// Depth pair of the layer: a tile's priority bit picks one.
struct DepthPair {
    uint8_t low, high;
    inline void Use(uint32_t entry) const { GFX.TestDepth = GFX.WriteDepth = (entry & 0x2000) ? high : low; }
};

// A span [left, right) of the layer; the whole line when it has none.
struct Span {
    uint32_t left, right;
};

// The layer's spans in the active clip, kept inside the line and the record.
uint32_t LayerSpans(uint32_t layer, Span* out) {
    const SClipData* clip = GFX.ActiveClip;
    uint32_t count = clip ? clip->Count[layer] : 0;
    if (count == 0) {
        out[0] = {0, 256};
        return 1;
    }
    if (count > CLIP_MAX_SPANS) count = CLIP_MAX_SPANS;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t r = clip->Right[i][layer];
        out[i] = {clip->Left[i][layer], r > 256 ? 256 : r};
    }
    return count;
}

inline bool SameScroll(uint32_t a, uint32_t b, uint32_t layer) {
    const SLineLayer& x = LineData[a].Layer[layer];
    const SLineLayer& y = LineData[b].Layer[layer];
    return x.VOffset == y.VOffset && x.HOffset == y.HOffset;
}

// The last line of the batch, kept inside the latch arrays.
inline uint32_t BatchLast() { return GFX.LastLine < QRX_GFX_LATCH_LINES ? GFX.LastLine : QRX_GFX_LATCH_LINES - 1; }

// Sets BG for a background of `mode` (every field but StartPalette).
void SetLayerDescriptor(uint32_t mode, uint32_t layer) {
    BG.TileSize = BGSizes[PPU.Layers[layer].BigTiles ? 1 : 0];
    BG.BitShift = BitShifts[mode][layer];
    BG.TileShift = TileShifts[mode][layer];
    BG.PaletteShift = PaletteShifts[mode][layer];
    BG.PaletteMask = PaletteMasks[mode][layer];
    BG.NameBase = 2u * PPU.Layers[layer].TileBase;
    BG.NameSelect = 0;
    const uint32_t cache = Depths[mode][layer];
    BG.TileCache = IPPU.ConvertedTiles[cache];
    BG.TileCacheState = IPPU.TileStates[cache];
    // Direct colour makes 16-bit colours; an 8-bit frame holds palette indexes, so there the
    // layer keeps its palette colours.
    BG.DirectColour = Settings.Output16Bit && layer == 0 && (mode == 3 || mode == 4) && (GFX.MathControl & 1);
    BG.StartPalette = mode == 0 ? 32 * layer : 0;
}

// Draws one span of a run of `lines` lines starting at buffer row `line`, from column
// span.left to span.right - 1 of the drawn line, through the given pair of hooks. `tileAt`
// gives the tile word under a (wrapped) column position; h is the horizontal scroll in the
// same columns and `mask` their wrap.
template <class TileAt>
inline void DrawSpanWith(TileAt tileAt, const DepthPair& z, uint32_t h, uint32_t mask, uint32_t startLine,
                         uint32_t line, uint32_t lines, Span span, QrxTileDrawer whole, QrxClippedTileDrawer clipped) {
    uint32_t width = span.right - span.left;
    // Unsigned and modular: a first tile that starts left of the frame wraps below zero for a
    // moment and comes back when the drawer adds its start column.
    uint32_t s = span.left + line * GFX.LinePixels;
    uint32_t hpos = (h + span.left) & mask;
    const uint32_t o = hpos & 7;
    if (o) {
        const uint32_t c = width < 8 - o ? width : 8 - o;
        s -= o;
        const uint32_t tile = tileAt(hpos);
        z.Use(tile);
        clipped(tile, s, o, c, startLine, lines);
        hpos = (hpos - o + 8) & mask;
        s += 8;
        width -= c;
    }
    for (uint32_t n = width >> 3; n; --n) {
        const uint32_t tile = tileAt(hpos);
        z.Use(tile);
        whole(tile, s, startLine, lines);
        hpos = (hpos + 8) & mask;
        s += 8;
    }
    if (width & 7) {
        const uint32_t tile = tileAt(hpos);
        z.Use(tile);
        clipped(tile, s, 0, width & 7, startLine, lines);
    }
}

}  // namespace

void DrawBackground(uint32_t mode, uint32_t layer, uint8_t depth0, uint8_t depth1) {
    mode &= 7;
    layer &= 3;
    GFX.PixelRepeat = 1;
    SetLayerDescriptor(mode, layer);

    if (PPU.LayerMosaic[layer] && PPU.MosaicSize > 1) {
        DrawBackgroundMosaic(mode, layer, depth0, depth1);
        return;
    }
    if ((mode == 2 && !Settings.PlainMode2Fix) || mode == 4) {
        DrawBackgroundOffset(mode, layer, depth0, depth1);
        return;
    }
    if ((mode == 5 || mode == 6) && Settings.HiResOutput) {
        DrawBackgroundMode5(mode, layer, depth0, depth1);
        return;
    }

    const MapSet maps = LayerMaps(layer);
    const Geometry g = LayerGeometry(layer);
    const DepthPair z{depth0, depth1};
    Span spans[CLIP_MAX_SPANS];
    const uint32_t spanCount = LayerSpans(layer, spans);
    const uint32_t last = BatchLast();

    for (uint32_t y = GFX.FirstLine; y <= last;) {
        const SLineLayer& scroll = LineData[y].Layer[layer];
        const LineSource src = SourceOf(maps, g, y + scroll.VOffset);
        uint32_t lines = 1;
        while (lines < 8 - src.tileRow && y + lines <= last && SameScroll(y, y + lines, layer)) ++lines;
        auto tileAt = [&](uint32_t at) { return TileWordAt(src, g, at); };
        for (uint32_t i = 0; i < spanCount; ++i)
            if (spans[i].right > spans[i].left)
                DrawSpanWith(tileAt, z, scroll.HOffset, g.mask, src.tileRow * 8, y, lines, spans[i], DrawTilePtr,
                             DrawClippedTilePtr);
        y += lines;
    }
}

void DrawBackgroundMosaic(uint32_t mode, uint32_t layer, uint8_t depth0, uint8_t depth1) {
    (void)mode;
    const MapSet maps = LayerMaps(layer);
    const Geometry g = LayerGeometry(layer);
    const DepthPair z{depth0, depth1};
    const uint32_t size = PPU.MosaicSize > 16 ? 16 : (PPU.MosaicSize ? PPU.MosaicSize : 1);
    Span spans[CLIP_MAX_SPANS];
    const uint32_t spanCount = LayerSpans(layer, spans);
    const uint32_t last = BatchLast();

    for (uint32_t y = GFX.FirstLine; y <= last;) {
        const SLineLayer& scroll = LineData[y].Layer[layer];
        uint32_t lines = 1;
        while (lines < size - (y % size) && y + lines <= last && SameScroll(y, y + lines, layer)) ++lines;
        // Every line of a block shows the top line of its block.
        const LineSource src = SourceOf(maps, g, y + scroll.VOffset - (y % size));
        for (uint32_t i = 0; i < spanCount; ++i) {
            const Span span = spans[i];
            if (span.right <= span.left) continue;
            uint32_t hpos = span.left + scroll.HOffset;
            uint32_t width = size - (span.left % size);
            uint32_t s = y * GFX.LinePixels + span.left;
            for (uint32_t x = span.left; x < span.right;) {
                if (x + width >= span.right) width = span.right - x;
                const uint32_t at = hpos & g.mask;
                const uint32_t tile = TileWordAt(src, g, at);
                z.Use(tile);
                DrawLargePixelPtr(tile, s, at & 7, width, src.tileRow * 8, lines);
                hpos += width;
                x += width;
                s += width;
                width = size;
            }
        }
        y += lines;
    }
}

void DrawBackgroundOffset(uint32_t mode, uint32_t layer, uint8_t depth0, uint8_t depth1) {
    BG.StartPalette = 0;
    const MapSet maps = LayerMaps(layer);
    const MapSet offsets = LayerMaps(2);
    const Geometry g = LayerGeometry(layer);
    const DepthPair z{depth0, depth1};
    const uint32_t enable = layer == 0 ? 0x2000 : 0x4000;
    Span spans[CLIP_MAX_SPANS];
    const uint32_t spanCount = LayerSpans(layer, spans);
    const uint32_t last = BatchLast();

    for (uint32_t y = GFX.FirstLine; y <= last; ++y) {
        const SLineLayer& own = LineData[y].Layer[layer];
        const SLineLayer& third = LineData[y].Layer[2];
        const MapRow offsetRow = RowOf(offsets, static_cast<uint32_t>(third.VOffset) >> 3);
        for (uint32_t i = 0; i < spanCount; ++i) {
            const Span span = spans[i];
            if (span.right <= span.left) continue;
            const uint32_t width = span.right - span.left;
            uint32_t s = span.left + y * GFX.LinePixels;
            uint32_t allowed = 8 - (span.left & 7);
            uint32_t done = 0;
            for (uint32_t x = span.left; x < span.right;) {
                uint32_t v = own.VOffset, h = own.HOffset;
                if (!(x == 0 && done == 0)) {
                    // The column's scroll values from the third background's map.
                    const uint32_t column = ((third.HOffset + x + (own.HOffset & 7) - 1) & g.mask) >> 3;
                    const uint32_t at = (column > 31 ? offsetRow.right : offsetRow.left) + (column & 31) * 2;
                    const uint32_t e = GfxMapEntry(at);
                    if (mode == 4) {
                        if (e & enable) {
                            if (e & 0x8000)
                                v = e + 1;
                            else
                                h = e;
                        }
                    } else {
                        const uint32_t e2 = GfxMapEntry(at + 64);
                        if (e2 & enable) v = e2 + 1;
                        if (e & enable) h = e;
                    }
                }
                const LineSource src = SourceOf(maps, g, y + v);
                const uint32_t hpos = (h + x) & g.mask;
                const uint32_t o = hpos & 7;
                uint32_t c = allowed;
                if (width - done < c) c = width - done;
                if (8 - o < c) c = 8 - o;
                s -= o;
                const uint32_t tile = TileWordAt(src, g, hpos);
                z.Use(tile);
                DrawClippedTilePtr(tile, s, o, c, src.tileRow * 8, 1);
                x += c;
                done += c;
                s += o + c;
                allowed = 8;
            }
        }
    }
}

void DrawBackgroundMode5(uint32_t mode, uint32_t layer, uint8_t depth0, uint8_t depth1) {
    (void)mode;
    BG.StartPalette = 0;
    const bool interlaced = IPPU.InterlaceFrame;
    // One buffer row a step for the call: interlaced frames draw both rows of a line here.
    GFX.LinePitch = GFX.BufferPitch;
    GFX.LinePixels = GFX.LinePixelsX2 / 2;

    const MapSet maps = LayerMaps(layer);
    Geometry g = LayerGeometry(layer);
    g.mask = 0x3FF;
    const DepthPair z{depth0, depth1};
    Span spans[CLIP_MAX_SPANS];
    const uint32_t spanCount = LayerSpans(layer, spans);
    const uint32_t last = BatchLast();
    const uint32_t firstRow = interlaced ? 2 * GFX.FirstLine : GFX.FirstLine;
    const uint32_t lastRow = interlaced ? 2 * last + 1 : last;
    auto sourceLine = [interlaced](uint32_t row) { return interlaced ? row >> 1 : row; };
    // The latched vertical offset counts the one scan line by which output line 0 follows
    // the first line of the picture as one row; in an interlaced frame a scan line is two rows.
    const uint32_t firstLineRows = interlaced ? 1 : 0;

    for (uint32_t row = firstRow; row <= lastRow;) {
        const uint32_t y = sourceLine(row);
        const SLineLayer& scroll = LineData[y].Layer[layer];
        const LineSource src = SourceOf(maps, g, row + scroll.VOffset + firstLineRows);
        const uint32_t h = 2u * scroll.HOffset;
        uint32_t lines = 1;
        while (lines < 8 - src.tileRow && row + lines <= lastRow && sourceLine(row + lines) <= last &&
               SameScroll(y, sourceLine(row + lines), layer))
            ++lines;
        const uint32_t startLine = src.tileRow * 8;
        // Each map entry covers 16 pixels: two 8 x 8 tiles side by side.
        auto tileAt = [&](uint32_t at) {
            const uint32_t quot = at >> 3;
            const uint32_t e = GfxMapEntry((quot > 63 ? src.row.right : src.row.left) + ((quot >> 1) & 31) * 2);
            if (g.big) return BigTileWord(e, src, quot);
            return NextTiles(e, (e & 0x4000) ? 1 - (quot & 1) : (quot & 1));
        };
        for (uint32_t i = 0; i < spanCount; ++i) {
            if (spans[i].right <= spans[i].left) continue;
            DrawSpanWith(tileAt, z, h, g.mask, startLine, row, lines, {2 * spans[i].left, 2 * spans[i].right},
                         DrawHiResTilePtr, DrawHiResClippedTilePtr);
        }
        row += lines;
    }

    if (interlaced) {
        GFX.LinePitch = 2 * GFX.BufferPitch;
        GFX.LinePixels = GFX.LinePixelsX2;
    } else {
        GFX.LinePitch = GFX.BufferPitch;
        GFX.LinePixels = GFX.LinePixelsX2 / 2;
    }
}
