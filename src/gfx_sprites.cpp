// gfx_sprites.cpp - the sprite layer of the picture renderer.
//
// QrxSetupOBJ turns the picture unit's sprite table into the frame's sprite list (the sprites
// that can appear, in drawing order from the priority-rotation start, with size and top line);
// the compositor calls it at a flush whenever the table or its settings changed. DrawOBJS draws
// the listed sprites over the pending batch of lines through the tile hooks, clipped by the
// sprites' window spans, at depths that place each sprite between the background layers by its
// priority. Sprites are drawn before any background and the first listed sprite wins where
// sprites overlap, because a drawn pixel raises the depth byte above the sprites' test depth.
//
// Emulation thread only, inside the compositor's flush.
#include <algorithm>

#include "gfx.h"
#include "gfx_internal.h"
#include "gfx_tables.h"
#include "ppu.h"
#include "quorix.h"
#include "tile.h"

const uint8_t SpriteSizes[8][2] = {{8, 16}, {8, 32}, {8, 64}, {16, 32}, {16, 64}, {32, 64}, {32, 64}, {32, 64}};

void QrxSetupOBJ() {
    const uint8_t* sizes = SpriteSizes[PPU.SpriteSizePair & 7];
    const int32_t height = static_cast<int32_t>(GfxScreenHeight());
    const uint32_t first = PPU.PriorityBaseSprite & 0x7F;
    uint32_t listed = 0;
    uint32_t s = first;
    do {
        const SSpriteRegs& sprite = PPU.Sprites[s];
        const int32_t size = sprite.LargeSize ? sizes[1] : sizes[0];
        int32_t top = sprite.Y;
        if (top >= height) top -= 256;  // the sprite enters from above the frame
        const int32_t x = sprite.X;
        if (x <= 255 && x > -size && top < height && top > -size) {
            GFX.SpriteList[listed++] = static_cast<int32_t>(s);
            GFX.SpriteSize[s] = static_cast<uint32_t>(size);
            GFX.SpriteTop[s] = top;
        }
        s = (s + 1) & 0x7F;
    } while (s != first);
    GFX.SpriteList[listed] = -1;
    IPPU.SpritesDirty = 0;
}

namespace {

// The sprites' tile layout: 4 bits a pixel, palettes 8-15 of the screen colours.
void DescribeSpriteTiles() {
    BG.TileSize = 8;
    BG.BitShift = 4;
    BG.TileShift = 5;
    BG.NameBase = PPU.SpriteTileBase;
    BG.NameSelect = PPU.SpriteTableGap;
    BG.StartPalette = 128;
    BG.PaletteShift = 4;
    BG.PaletteMask = 7;
    BG.TileCache = IPPU.ConvertedTiles[1];
    BG.TileCacheState = IPPU.TileStates[1];
    BG.DirectColour = 0;
}

// With the high-resolution setting the sprites are drawn twice as wide in modes 5 and 6 and
// with the plain single-width drawers otherwise.
void ChooseResolutionDrawers() {
    GFX.PixelRepeat = 1;
    if (!Settings.HiResOutput) return;
    const bool sixteen = Settings.Output16Bit;
    const uint32_t mode = PPU.VideoMode & 7;
    if (mode == 5 || mode == 6) {
        GFX.PixelRepeat = 2;
        if (IPPU.InterlaceFrame) {
            DrawTilePtr = sixteen ? DrawTile16x2x2 : DrawTilex2x2;
            DrawClippedTilePtr = sixteen ? DrawClippedTile16x2x2 : DrawClippedTilex2x2;
        } else {
            DrawTilePtr = sixteen ? DrawTile16x2 : DrawTilex2;
            DrawClippedTilePtr = sixteen ? DrawClippedTile16x2 : DrawClippedTilex2;
        }
    } else {
        DrawTilePtr = sixteen ? DrawTile16 : DrawTile;
        DrawClippedTilePtr = sixteen ? DrawClippedTile16 : DrawClippedTile;
    }
}

// Hands a pixel offset to a tile drawer. Offsets are worked out in signed 64-bit arithmetic.
// The one origin that can lie before the buffer start is that of a partial tile at the left
// edge of line 0, of which only columns from the buffer start on are drawn; the drawers add
// the column to the origin in 32-bit unsigned arithmetic, so it is handed over modulo 2^32
// and the pixels touched are exactly those of the visible columns.
inline uint32_t DrawerOffset(int64_t offset) { return static_cast<uint32_t>(offset); }

struct SpriteRow {
    uint32_t tile;       // tile word of the row's first tile (left to right on screen)
    int32_t step;        // tile-number step to the next tile on the right
    int64_t lineOffset;  // pixel offset of column 0 of the first drawn line
    uint32_t startLine;  // first tile row drawn, times 8
    uint32_t lineCount;
};

// Draws one 8-line row of a sprite at horizontal position x and size `size` into the window
// span [left, right), which the sprite reaches.
void DrawSpriteRow(const SpriteRow& row, int32_t x, int32_t size, int32_t left, int32_t right) {
    const int64_t repeat = GFX.PixelRepeat;
    uint32_t tile = row.tile;
    int64_t offset = row.lineOffset;
    int32_t tilesLeft = size >> 3;
    auto advance = [&](int32_t tiles) {
        tile = static_cast<uint32_t>(static_cast<int32_t>(tile) + row.step * tiles);
        tilesLeft -= tiles;
    };

    if (x < left) {
        const int32_t d = left - x;
        advance(d >> 3);
        offset += left * repeat;
        if (d & 7) {
            const int32_t skip = d & 7;
            const int32_t width = std::min(8 - skip, right - left);
            offset -= skip * repeat;
            DrawClippedTilePtr(tile, DrawerOffset(offset), static_cast<uint32_t>(skip), static_cast<uint32_t>(width),
                               row.startLine, row.lineCount);
            if (width >= right - left) return;
            advance(1);
            offset += 8 * repeat;
        }
    } else {
        offset += x * repeat;
    }

    int32_t lastWidth = 0;
    if (x + size >= right) {
        tilesLeft -= ((x + size) - (right - 7)) >> 3;
        lastWidth = (right - (x + size)) & 7;
    }
    for (; tilesLeft > 0; --tilesLeft) {
        DrawTilePtr(tile, DrawerOffset(offset), row.startLine, row.lineCount);
        tile = static_cast<uint32_t>(static_cast<int32_t>(tile) + row.step);
        offset += 8 * repeat;
    }
    if (lastWidth > 0 && tilesLeft == 0)
        DrawClippedTilePtr(tile, DrawerOffset(offset), 0, static_cast<uint32_t>(lastWidth), row.startLine,
                           row.lineCount);
}

// Chooses the drawers of one sprite on the main screen under colour math: sprites of palettes
// 0-3 never blend, unless pseudo hi-res averages every layer.
void ChooseSpriteMathDrawers(const SSpriteRegs& sprite) {
    if (!GFX.PseudoHiRes && sprite.PaletteNumber < 4)
        QrxSelectPlainDrawers16();
    else
        QrxSelectMathDrawers();
}

void DrawSprite(uint32_t number, bool blendBySprite, uint8_t baseDepth, uint32_t spans, const SClipData& clip) {
    const SSpriteRegs& sprite = PPU.Sprites[number];
    const int32_t top = GFX.SpriteTop[number];
    const int32_t size = static_cast<int32_t>(std::min<uint32_t>(GFX.SpriteSize[number], 64));
    const int32_t first = static_cast<int32_t>(GFX.FirstLine);
    const int32_t last = static_cast<int32_t>(GFX.LastLine);
    if (size <= 0 || top + size <= first || top > last) return;

    if (blendBySprite) ChooseSpriteMathDrawers(sprite);

    uint32_t tile = (sprite.Tile & 0x1FF) | static_cast<uint32_t>(sprite.PaletteNumber & 7) << 10;
    int32_t step = 1;
    if (sprite.FlipX) {
        tile += static_cast<uint32_t>((size >> 3) - 1) | 0x4000;
        step = -1;
    }
    if (sprite.FlipY) tile |= 0x8000;
    GFX.WriteDepth = static_cast<uint8_t>(baseDepth + 4 + 4 * (sprite.PriorityLevel & 3));

    const int32_t x = sprite.X;
    for (uint32_t i = 0; i < (spans ? spans : 1); ++i) {
        int32_t left = 0, right = 256;
        if (spans) {
            left = static_cast<int32_t>(std::min<uint32_t>(clip.Left[i][4], 256));
            right = static_cast<int32_t>(std::min<uint32_t>(clip.Right[i][4], 256));
        }
        if (right <= left || x + size <= left || x >= right) continue;
        for (int32_t y = 0; y < size; y += 8) {
            const int32_t rowTop = top + y;
            if (rowTop + 7 < first || rowTop > last) continue;
            SpriteRow row;
            const int32_t skipped = std::max(first - rowTop, 0);
            row.startLine = static_cast<uint32_t>(skipped) * 8;
            row.lineCount = static_cast<uint32_t>(std::min(rowTop + 7, last) - (rowTop + skipped) + 1);
            row.tile =
                sprite.FlipY ? tile + static_cast<uint32_t>(2 * (size - y) - 16) : tile + static_cast<uint32_t>(2 * y);
            row.step = step;
            row.lineOffset = static_cast<int64_t>(rowTop + skipped) * GFX.LinePixels;
            DrawSpriteRow(row, x, size, left, right);
        }
    }
}

}  // namespace

void DrawOBJS(bool mathAllowed, uint8_t baseDepth) {
    if (!IPPU.ConvertedTiles[1] || !IPPU.TileStates[1] || !GFX.ActiveClip) return;
    DescribeSpriteTiles();
    ChooseResolutionDrawers();
    GFX.TestDepth = static_cast<uint8_t>(baseDepth + 2);

    const SClipData& clip = *GFX.ActiveClip;
    const uint32_t spans = std::min<uint32_t>(clip.Count[4], CLIP_MAX_SPANS);
    const bool blendBySprite = mathAllowed && (GFX.MathSelect & 0x10);
    for (uint32_t i = 0; i < 128 && GFX.SpriteList[i] >= 0; ++i)
        DrawSprite(static_cast<uint32_t>(GFX.SpriteList[i]) & 0x7F, blendBySprite, baseDepth, spans, clip);
}
