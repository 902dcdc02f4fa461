// tile.cpp - tile conversion and the tile drawers.
//
// A tile is converted once from video memory's bit planes into 64 bytes (one a pixel) and kept
// in the cache of its bit depth until a video-memory write marks it stale. The drawers read the
// cached form and write one tile (or part of one, or one mosaic block) into the buffer that the
// renderer is drawing, with a depth byte a pixel deciding what lies in front.
//
// Every drawer is an instance of one template: the pixel policy (8-bit, 16-bit, doubled, 2x2,
// colour math) decides what a drawn pixel writes; the frame around it (lookup, palette slice,
// flip case, halves of four pixels, clip masks) is shared. Each flip case has its own loop and a
// half whose four pixels are transparent costs one test.
//
// Emulation thread only, inside a compositor flush.
#include "tile.h"

#include <bit>
#include <cstring>
#include <type_traits>

#include "gfx.h"
#include "gfx_internal.h"
#include "memmap.h"
#include "ppu.h"

static_assert(std::endian::native == std::endian::little, "the drawers read four pixel bytes as one word");

uint32_t odd_high[4][16];
uint32_t odd_low[4][16];
uint32_t even_high[4][16];
uint32_t even_low[4][16];

const uint32_t HeadMask[5] = {0xFFFFFFFFu, 0xFFFFFF00u, 0xFFFF0000u, 0xFF000000u, 0u};
const uint32_t TailMask[5] = {0u, 0xFFu, 0xFFFFu, 0xFFFFFFu, 0xFFFFFFFFu};

// Word whose byte k is `value` where bit 3 - k of the nibble is set.
static uint32_t SpreadNibble(uint32_t nibble, uint32_t value) {
    uint32_t word = 0;
    for (uint32_t k = 0; k < 4; ++k)
        if (nibble & (8u >> k)) word |= value << (8 * k);
    return word;
}

void QrxBuildTileTables() {
    for (uint32_t pair = 0; pair < 4; ++pair) {
        for (uint32_t n = 0; n < 16; ++n) {
            odd_high[pair][n] = odd_low[pair][n] = SpreadNibble(n, 1u << (2 * pair));
            even_high[pair][n] = even_low[pair][n] = SpreadNibble(n, 2u << (2 * pair));
        }
    }
}

uint8_t ConvertTile(uint8_t* cache, uint32_t address) {
    uint32_t pairs;
    switch (BG.BitShift) {
    case 2: pairs = 1; break;
    case 4: pairs = 2; break;
    case 8: pairs = 4; break;
    default: return 2;  // no such depth: every tile of the layer is blank
    }
    ++GFX.TilesConverted;
    const uint8_t* vram = Memory.VideoRam;
    uint32_t any = 0;
    for (uint32_t row = 0; row < 8; ++row) {
        uint32_t left = 0, right = 0;
        for (uint32_t pair = 0; pair < pairs; ++pair) {
            // Masked: a tile at the very top of video memory reads no further than its end.
            const uint8_t plane0 = vram[(address + 2 * row + 16 * pair) & 0xFFFF];
            const uint8_t plane1 = vram[(address + 2 * row + 16 * pair + 1) & 0xFFFF];
            if (plane0) {
                left |= odd_high[pair][plane0 >> 4];
                right |= odd_low[pair][plane0 & 15];
            }
            if (plane1) {
                left |= even_high[pair][plane1 >> 4];
                right |= even_low[pair][plane1 & 15];
            }
        }
        std::memcpy(cache + 8 * row, &left, 4);
        std::memcpy(cache + 8 * row + 4, &right, 4);
        any |= left | right;
    }
    return any ? 1 : 2;
}

namespace {

// The per-call working set, loaded once so that the pixel loops keep it in registers (stores
// through byte pointers would otherwise force the globals to be re-read every pixel).
struct DrawContext {
    uint8_t* buffer;  // DrawBuffer
    uint8_t* depth;   // DrawDepth, or MainDepth for colour math
    const uint8_t* subDepth;
    intptr_t subOffset;  // pixels from a main pixel to its sub-screen pixel (signed)
    uint32_t secondRow;  // pixels to the second row of a 2x2 pixel
    uint32_t linePixels;
    uint32_t fixed;
    uint8_t test;
    uint8_t write;
};

// Finds the tile's cached pixels (converting when stale) and chooses the palette slice.
// Returns null for a blank tile: nothing is drawn and nothing else changes.
inline const uint8_t* LookupTile(uint32_t tile) {
    const uint32_t shift = BG.TileShift;
    if (shift < 4 || shift > 6 || !BG.TileCache || !BG.TileCacheState) return nullptr;
    uint32_t address = ((tile & 0x3FF) << shift) + BG.NameBase;
    if (tile & 0x100) address += BG.NameSelect;
    address &= 0xFFFF;
    const uint32_t number = address >> shift;
    uint8_t* cache = BG.TileCache + 64 * number;
    uint8_t& state = BG.TileCacheState[number];
    if (state == 0) state = ConvertTile(cache, address);
    if (state == 2) return nullptr;

    const uint32_t palette = (tile >> 10) & BG.PaletteMask;
    if (BG.DirectColour) {
        if (IPPU.DirectColourStale) QrxBuildDirectColourMaps();
        GFX.PaletteSlice = DirectColourMaps[palette & 7];
    } else {
        // Keep the slice and its largest pixel value inside the 256 screen colours.
        const uint32_t colours = BG.BitShift < 8 ? (1u << BG.BitShift) : 256u;
        uint32_t first = (palette << BG.PaletteShift) + BG.StartPalette;
        if (first + colours > 256) first = 256 - colours;
        GFX.PaletteSlice = IPPU.PixelColours + first;
    }
    return cache;
}

inline DrawContext LoadContext(bool mainDepth) {
    DrawContext c;
    c.buffer = GFX.DrawBuffer;
    c.depth = mainDepth ? GFX.MainDepth : GFX.DrawDepth;
    c.subDepth = GFX.SubDepth;
    c.subOffset = GFX.SubBufferOffset;
    c.secondRow = GFX.BufferPitch;
    c.linePixels = GFX.LinePixels;
    c.fixed = GFX.FixedColourPixel;
    c.test = GFX.TestDepth;
    c.write = GFX.WriteDepth;
    return c;
}

// ---- pixel policies ------------------------------------------------------------------------
// Each says how one source pixel of colour `colour` lands at buffer position p once the depth
// test there has passed (Write, or Colour for the single-step ones, whose depth bytes are
// written by the shared frame); Step is the distance between neighbouring source columns in
// buffer pixels. The test itself is shared: Put below, or eight columns at once in DrawRows.

struct Plain8 {
    static constexpr uint32_t Step = 1;
    static constexpr bool MainDepthOnly = false;
    static inline void Colour(const DrawContext& c, uint32_t p, uint32_t colour) {
        c.buffer[p] = static_cast<uint8_t>(colour);
    }
};

struct Double8 {
    static constexpr uint32_t Step = 2;
    static constexpr bool MainDepthOnly = false;
    static inline void Write(const DrawContext& c, uint32_t p, uint32_t colour) {
        c.buffer[p] = c.buffer[p + 1] = static_cast<uint8_t>(colour);
        c.depth[p] = c.depth[p + 1] = c.write;
    }
};

struct Quad8 {
    static constexpr uint32_t Step = 2;
    static constexpr bool MainDepthOnly = false;
    static inline void Write(const DrawContext& c, uint32_t p, uint32_t colour) {
        const uint32_t q = p + c.secondRow;  // 8-bit: the pitch in bytes is also in pixels
        c.buffer[p] = c.buffer[p + 1] = c.buffer[q] = c.buffer[q + 1] = static_cast<uint8_t>(colour);
        c.depth[p] = c.depth[p + 1] = c.depth[q] = c.depth[q + 1] = c.write;
    }
};

inline uint16_t* Pixels16(const DrawContext& c) { return reinterpret_cast<uint16_t*>(c.buffer); }

struct Plain16 {
    static constexpr uint32_t Step = 1;
    static constexpr bool MainDepthOnly = false;
    static inline void Colour(const DrawContext& c, uint32_t p, uint32_t colour) {
        Pixels16(c)[p] = static_cast<uint16_t>(colour);
    }
};

struct Double16 {
    static constexpr uint32_t Step = 2;
    static constexpr bool MainDepthOnly = false;
    static inline void Write(const DrawContext& c, uint32_t p, uint32_t colour) {
        uint16_t* px = Pixels16(c);
        px[p] = px[p + 1] = static_cast<uint16_t>(colour);
        c.depth[p] = c.depth[p + 1] = c.write;
    }
};

struct Quad16 {
    static constexpr uint32_t Step = 2;
    static constexpr bool MainDepthOnly = false;
    static inline void Write(const DrawContext& c, uint32_t p, uint32_t colour) {
        uint16_t* px = Pixels16(c);
        const uint32_t q = p + c.secondRow / 2;
        px[p] = px[p + 1] = px[q] = px[q + 1] = static_cast<uint16_t>(colour);
        c.depth[p] = c.depth[p + 1] = c.depth[q] = c.depth[q + 1] = c.write;
    }
};

// Colour math on the main screen: the sub-screen depth byte picks the partner
// (0 none, 1 the fixed colour, 2 or more the sub-screen pixel).
using BlendFn = uint32_t (*)(uint32_t, uint32_t);

template <BlendFn WithFixed, BlendFn WithSub>
struct Math16 {
    static constexpr uint32_t Step = 1;
    static constexpr bool MainDepthOnly = true;
    static inline void Colour(const DrawContext& c, uint32_t p, uint32_t colour) {
        uint16_t* px = Pixels16(c);
        const uint8_t d = c.subDepth[p];
        uint32_t out = colour;
        if (d == 1)
            out = WithFixed(colour, c.fixed);
        else if (d >= 2)
            out = WithSub(colour, px[static_cast<intptr_t>(p) + c.subOffset]);
        px[p] = static_cast<uint16_t>(out);
    }
};

// The half forms with the fixed colour as partner: blend only where the sub-screen mark is 1.
template <BlendFn WithFixed>
struct FixedMath16 {
    static constexpr uint32_t Step = 1;
    static constexpr bool MainDepthOnly = true;
    static inline void Colour(const DrawContext& c, uint32_t p, uint32_t colour) {
        const uint32_t out = c.subDepth[p] == 1 ? WithFixed(colour, c.fixed) : colour;
        Pixels16(c)[p] = static_cast<uint16_t>(out);
    }
};

// The single-step policies say only what a landing pixel's colour becomes (Colour); its depth
// byte is written here, or eight at once by PutRow.
template <class Policy>
inline void Write(const DrawContext& c, uint32_t p, uint32_t colour) {
    if constexpr (Policy::Step == 1) {
        Policy::Colour(c, p, colour);
        c.depth[p] = c.write;
    } else {
        Policy::Write(c, p, colour);
    }
}

// A pixel lands only where the test depth is above the depth byte.
template <class Policy>
inline void Put(const DrawContext& c, uint32_t p, uint32_t colour) {
    if (c.test > c.depth[p]) Write<Policy>(c, p, colour);
}

using AddPolicy = Math16<ColourAdd, ColourAdd>;
using AddHalfPolicy = Math16<ColourAdd, ColourAddHalf>;
using SubPolicy = Math16<ColourSub, ColourSub>;
using SubHalfPolicy = Math16<ColourSub, ColourSubHalf>;
using FixedAddHalfPolicy = FixedMath16<ColourAddHalf>;
using FixedSubHalfPolicy = FixedMath16<ColourSubHalf>;

// ---- the shared frame ----------------------------------------------------------------------

template <class Policy>
inline void PutHalf(const DrawContext& c, const uint16_t* slice, uint32_t p, uint32_t half) {
    // Unrolled by the compiler: four fixed columns.
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t v = (half >> (8 * k)) & 0xFF;
        if (v) Put<Policy>(c, p + k * Policy::Step, slice[v]);
    }
}

inline uint32_t LoadWord(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// One row of eight pixel bytes in screen order (column k in byte k).
template <bool FlipX>
inline uint64_t RowBytes(const uint8_t* row) {
    uint64_t w;
    std::memcpy(&w, row, 8);
    return FlipX ? __builtin_bswap64(w) : w;
}

// All ones in byte k where byte k of `bytes` is not 0 and depth byte k lies below `test`: the
// columns of a row that land, tested eight at once.
inline Lanes8 LandingLanes(uint64_t bytes, const Bytes8& below, uint8_t test) {
    Bytes8 pixel;
    std::memcpy(&pixel, &bytes, 8);
    return (pixel != 0) & (below < test);
}

// The landing lanes as bits, bit k for column k.
inline uint32_t LaneBits(Lanes8 lanes) {
    uint64_t flags;
    std::memcpy(&flags, &lanes, 8);
    // One bit a byte, gathered into the top byte by a multiply whose partial products never
    // overlap.
    return static_cast<uint32_t>((((flags >> 7) & 0x0101010101010101ull) * 0x0102040810204080ull) >> 56);
}

// A whole row of a single-step policy: the eight depth tests at once, then the landing
// columns written; a row whose every column lands writes its colours without a test and its
// eight depth bytes in one store.
template <class Policy, bool FlipX>
inline void PutRow(const DrawContext& c, const uint16_t* slice, uint32_t p, const uint8_t* row, uint64_t bytes) {
    Bytes8 below;
    std::memcpy(&below, c.depth + p, 8);
    auto column = [row](uint32_t k) { return row[FlipX ? 7 - k : k]; };
    uint32_t lands = LaneBits(LandingLanes(bytes, below, c.test));
    if (lands == 0xFF) {
        for (uint32_t k = 0; k < 8; ++k) Policy::Colour(c, p + k, slice[column(k)]);
        std::memset(c.depth + p, c.write, 8);
        return;
    }
    for (; lands; lands &= lands - 1) {
        const uint32_t k = static_cast<uint32_t>(__builtin_ctz(lands));
        Write<Policy>(c, p + k, slice[column(k)]);
    }
}

// The plain 16-bit row without a branch a column: a row whose every column lands is stored
// whole; otherwise all eight colours are looked up and merged into the row's pixels and depth
// bytes through the landing lanes.
template <bool FlipX>
inline void PutPlain16Row(const DrawContext& c, const uint16_t* slice, uint32_t p, const uint8_t* row, uint64_t bytes) {
    uint8_t* depth = c.depth + p;
    Bytes8 below;
    std::memcpy(&below, depth, 8);
    const Lanes8 lands = LandingLanes(bytes, below, c.test);
    uint64_t any;
    std::memcpy(&any, &lands, 8);
    if (!any) return;
    auto column = [row](uint32_t k) { return row[FlipX ? 7 - k : k]; };
    uint16_t* px = Pixels16(c) + p;
    const Pixels8 colours = {slice[column(0)], slice[column(1)], slice[column(2)], slice[column(3)],
                             slice[column(4)], slice[column(5)], slice[column(6)], slice[column(7)]};
    if (any == ~0ull) {
        std::memcpy(px, &colours, 16);
        std::memset(depth, c.write, 8);
        return;
    }
    Pixels8 old;
    std::memcpy(&old, px, 16);
    const Pixels8 keep = reinterpret_cast<Pixels8>(__builtin_convertvector(lands, Lanes16));
    const Pixels8 merged = (colours & keep) | (old & ~keep);
    std::memcpy(px, &merged, 16);
    const Bytes8 write = reinterpret_cast<Bytes8>(lands) & c.write;
    const Bytes8 depths = write | (below & ~reinterpret_cast<Bytes8>(lands));
    std::memcpy(depth, &depths, 8);
}

// `Whole`: every column of the tile lies inside the line (no clip), so reading the eight depth
// bytes of a row stays inside the buffer; clipped tiles test the columns they draw one by one.
template <class Policy, bool FlipX, bool FlipY, bool Whole>
inline void DrawRows(const DrawContext& c, const uint8_t* pixels, const uint16_t* slice, uint32_t offset,
                     uint32_t startLine, uint32_t lineCount, uint32_t mask0, uint32_t mask1) {
    const uint8_t* row = pixels + (FlipY ? 56 - startLine : startLine);
    for (uint32_t line = 0; line < lineCount; ++line) {
        if constexpr (Whole && Policy::Step == 1) {
            const uint64_t bytes = RowBytes<FlipX>(row);
            if (!bytes)
                ;
            else if constexpr (std::is_same_v<Policy, Plain16>)
                PutPlain16Row<FlipX>(c, slice, offset, row, bytes);
            else
                PutRow<Policy, FlipX>(c, slice, offset, row, bytes);
        } else {
            uint32_t left, right;
            if (FlipX) {
                left = __builtin_bswap32(LoadWord(row + 4));
                right = __builtin_bswap32(LoadWord(row));
            } else {
                left = LoadWord(row);
                right = LoadWord(row + 4);
            }
            left &= mask0;
            right &= mask1;
            if (left) PutHalf<Policy>(c, slice, offset, left);
            if (right) PutHalf<Policy>(c, slice, offset + 4 * Policy::Step, right);
        }
        offset += c.linePixels;
        if (FlipY)
            row -= 8;
        else
            row += 8;
    }
}

template <class Policy, bool Whole>
inline void DrawTileMasked(uint32_t tile, uint32_t offset, uint32_t startLine, uint32_t lineCount, uint32_t mask0,
                           uint32_t mask1) {
    const uint8_t* pixels = LookupTile(tile);
    if (!pixels) return;
    // Rows outside the tile are never read, whatever the caller passed.
    startLine &= 56;
    if (lineCount > 8 - startLine / 8) lineCount = 8 - startLine / 8;
    const DrawContext c = LoadContext(Policy::MainDepthOnly);
    const uint16_t* slice = GFX.PaletteSlice;
    switch (tile >> 14 & 3) {
    case 0: DrawRows<Policy, false, false, Whole>(c, pixels, slice, offset, startLine, lineCount, mask0, mask1); break;
    case 1: DrawRows<Policy, true, false, Whole>(c, pixels, slice, offset, startLine, lineCount, mask0, mask1); break;
    case 2: DrawRows<Policy, false, true, Whole>(c, pixels, slice, offset, startLine, lineCount, mask0, mask1); break;
    default: DrawRows<Policy, true, true, Whole>(c, pixels, slice, offset, startLine, lineCount, mask0, mask1); break;
    }
}

template <class Policy>
inline void DrawWholeTile(uint32_t tile, uint32_t offset, uint32_t startLine, uint32_t lineCount) {
    DrawTileMasked<Policy, true>(tile, offset, startLine, lineCount, 0xFFFFFFFFu, 0xFFFFFFFFu);
}

// The masks of output columns s to s + w - 1, for columns 0-3 and 4-7.
inline void ClipMasks(uint32_t s, uint32_t w, uint32_t& mask0, uint32_t& mask1) {
    if (s > 8) s = 8;
    if (w > 8 - s) w = 8 - s;
    const uint32_t end = s + w;
    mask0 = 0;
    if (s <= 3) {
        mask0 = HeadMask[s];
        if (end <= 3) mask0 &= TailMask[end];
    }
    mask1 = 0;
    if (end > 4) {
        mask1 = TailMask[end - 4];
        if (s > 4) mask1 &= HeadMask[s - 4];
    }
}

template <class Policy>
inline void DrawClipped(uint32_t tile, uint32_t offset, uint32_t startPixel, uint32_t width, uint32_t startLine,
                        uint32_t lineCount) {
    uint32_t mask0, mask1;
    ClipMasks(startPixel, width, mask0, mask1);
    DrawTileMasked<Policy, false>(tile, offset, startLine, lineCount, mask0, mask1);
}

// One mosaic block: a single source pixel fills pixels x lineCount positions.
template <class Policy>
inline void DrawBlock(uint32_t tile, uint32_t offset, uint32_t startPixel, uint32_t pixels, uint32_t startLine,
                      uint32_t lineCount) {
    const uint8_t* cached = LookupTile(tile);
    if (!cached) return;
    const uint32_t row = (tile & 0x8000) ? 56 - (startLine & 56) : (startLine & 56);
    const uint32_t column = (tile & 0x4000) ? 7 - (startPixel & 7) : (startPixel & 7);
    const uint32_t v = cached[row + column];
    if (v == 0) return;
    const int32_t width = static_cast<int32_t>(pixels);
    if (width <= 0) return;
    const uint32_t colour = GFX.PaletteSlice[v];
    const DrawContext c = LoadContext(Policy::MainDepthOnly);
    for (uint32_t line = 0; line < lineCount; ++line) {
        for (int32_t x = width - 1; x >= 0; --x) Put<Policy>(c, offset + static_cast<uint32_t>(x), colour);
        offset += c.linePixels;
    }
}

}  // namespace

// ---- the named drawers -----------------------------------------------------------------------

#define QRX_TILE_DRAWERS(NAME, CLIPPED, POLICY)                                                                        \
    void NAME(uint32_t tile, uint32_t offset, uint32_t startLine, uint32_t lineCount) {                                \
        DrawWholeTile<POLICY>(tile, offset, startLine, lineCount);                                                     \
    }                                                                                                                  \
    void CLIPPED(uint32_t tile, uint32_t offset, uint32_t startPixel, uint32_t width, uint32_t startLine,              \
                 uint32_t lineCount) {                                                                                 \
        DrawClipped<POLICY>(tile, offset, startPixel, width, startLine, lineCount);                                    \
    }

#define QRX_BLOCK_DRAWER(NAME, POLICY)                                                                                 \
    void NAME(uint32_t tile, uint32_t offset, uint32_t startPixel, uint32_t pixels, uint32_t startLine,                \
              uint32_t lineCount) {                                                                                    \
        DrawBlock<POLICY>(tile, offset, startPixel, pixels, startLine, lineCount);                                     \
    }

QRX_TILE_DRAWERS(DrawTile, DrawClippedTile, Plain8)
QRX_TILE_DRAWERS(DrawTilex2, DrawClippedTilex2, Double8)
QRX_TILE_DRAWERS(DrawTilex2x2, DrawClippedTilex2x2, Quad8)
QRX_TILE_DRAWERS(DrawTile16, DrawClippedTile16, Plain16)
QRX_TILE_DRAWERS(DrawTile16x2, DrawClippedTile16x2, Double16)
QRX_TILE_DRAWERS(DrawTile16x2x2, DrawClippedTile16x2x2, Quad16)
QRX_TILE_DRAWERS(DrawTile16Add, DrawClippedTile16Add, AddPolicy)
QRX_TILE_DRAWERS(DrawTile16Add1_2, DrawClippedTile16Add1_2, AddHalfPolicy)
QRX_TILE_DRAWERS(DrawTile16Sub, DrawClippedTile16Sub, SubPolicy)
QRX_TILE_DRAWERS(DrawTile16Sub1_2, DrawClippedTile16Sub1_2, SubHalfPolicy)
QRX_TILE_DRAWERS(DrawTile16FixedAdd1_2, DrawClippedTile16FixedAdd1_2, FixedAddHalfPolicy)
QRX_TILE_DRAWERS(DrawTile16FixedSub1_2, DrawClippedTile16FixedSub1_2, FixedSubHalfPolicy)

QRX_BLOCK_DRAWER(DrawLargePixel, Plain8)
QRX_BLOCK_DRAWER(DrawLargePixel16, Plain16)
QRX_BLOCK_DRAWER(DrawLargePixel16Add, AddPolicy)
QRX_BLOCK_DRAWER(DrawLargePixel16Add1_2, AddHalfPolicy)
QRX_BLOCK_DRAWER(DrawLargePixel16Sub, SubPolicy)
QRX_BLOCK_DRAWER(DrawLargePixel16Sub1_2, SubHalfPolicy)
