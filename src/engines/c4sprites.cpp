// The C4's sprite commands (members of command $00): the object list turned
// into an OAM image, the scaled and rotated sprite, the disintegrating sprite
// and the bit-plane wave. Each reads its parameters from the C4 RAM and its
// bitmaps from the cartridge ROM or the C4 RAM, works in the private areas
// behind the window, and leaves 4-plane tiles or the OAM image in the window.
// Called by the C4 port's dispatcher inside the command-register write, on
// the emulation thread.
#include "engines/c4engine.h"

#include <cstring>

namespace c4 {

namespace {

constexpr uint32_t kOam = At(0x6000);
constexpr uint32_t kOamHigh = At(0x6200);
constexpr uint32_t kWork = 0x2000;    // unpacked or drawn bitmap
constexpr uint32_t kCanvas = 0x4000;  // the disintegration's canvas
constexpr uint32_t kCanvasBytes = 0x2000;
constexpr uint32_t kPacked = 0x6000;  // the disintegration's packed result

// One OAM entry with its two high bits (X bit 8 and the large size).
void AddSprite(uint32_t entry, int32_t x, int32_t y, uint32_t tile, uint32_t attribute, bool large) {
    const uint32_t at = kOam + 4 * entry;
    SetByte(at, static_cast<uint32_t>(x));
    SetByte(at + 1, static_cast<uint32_t>(y));
    SetByte(at + 2, tile);
    SetByte(at + 3, attribute);
    const uint32_t shift = 2 * (entry % 4);
    uint32_t high = Byte(kOamHigh + entry / 4) & ~(3u << shift);
    high |= ((static_cast<uint32_t>(x) >> 8) & 1) << shift;
    high |= (large ? 1u : 0u) << (shift + 1);
    SetByte(kOamHigh + entry / 4, high);
}

// Pixel of a packed 4-bit bitmap: even pixels in the low nibble.
uint8_t PackedPixel(const uint8_t* bitmap, uint32_t index) {
    const uint8_t b = bitmap[index / 2];
    return (index & 1) ? b >> 4 : b & 0x0F;
}

// Cuts a packed bitmap `stride` pixels wide into `rows` rows of `columns`
// 4-plane tiles from C4 RAM offset 0, leaving `gap` bytes after each tile row.
void BitmapToTiles(uint32_t source, uint32_t stride, uint32_t columns, uint32_t rows, uint32_t gap) {
    uint32_t out = 0;
    for (uint32_t ty = 0; ty < rows; ++ty) {
        for (uint32_t tx = 0; tx < columns; ++tx, out += 32) {
            for (uint32_t r = 0; r < 8; ++r) {
                uint8_t planes[4] = {};
                for (uint32_t c = 0; c < 8; ++c) {
                    const uint32_t index = (8 * ty + r) * stride + 8 * tx + c;
                    const uint8_t b = Byte(source + index / 2);
                    const uint8_t pixel = (index & 1) ? b >> 4 : b & 0x0F;
                    for (uint32_t p = 0; p < 4; ++p)
                        if (pixel & (1 << p)) planes[p] |= static_cast<uint8_t>(0x80 >> c);
                }
                SetByte(out + 2 * r, planes[0]);
                SetByte(out + 2 * r + 1, planes[1]);
                SetByte(out + 16 + 2 * r, planes[2]);
                SetByte(out + 17 + 2 * r, planes[3]);
            }
        }
        out += gap;
    }
}

void Clear(uint32_t offset, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) SetByte(offset + i, 0);
}

// Sprite sizes whose tiles and work bitmap fit the C4 RAM: at most 768 tiles
// (24 KB from $2000); taller sprites lose their lowest tile rows.
uint32_t FittingRows(uint32_t columns, uint32_t rows, uint32_t extraRows) {
    constexpr uint32_t kMaxTiles = (kRamBytes - kWork) / 32;
    while (rows > 0 && columns * (rows + extraRows) > kMaxTiles) --rows;
    return rows;
}

// A packed bitmap copied out before the command clears the areas it reads.
uint8_t SourceCopy[QRX_C4_RAM_BYTES];

}  // namespace

void ObjectsToOam() {
    const uint32_t first = Byte(At(0x6626));
    for (uint32_t entry = first; entry < 128; ++entry) SetByte(kOam + 4 * entry + 1, 0xE0);
    const uint32_t objects = Byte(At(0x6620));
    const int16_t originX = Word(At(0x6621)), originY = Word(At(0x6623));
    uint32_t entry = first;
    for (uint32_t i = 0; i < objects && entry < 128; ++i) {
        const uint32_t record = At(0x6220) + 16 * i;
        const int16_t sx = static_cast<int16_t>(Word(record) - originX);
        const int16_t sy = static_cast<int16_t>(Word(record + 2) - originY);
        const uint32_t attribute = Byte(record + 4) | Byte(record + 6);
        const uint32_t tile = Byte(record + 5);
        const uint32_t table = static_cast<uint16_t>(Word(record + 7)), bank = Byte(record + 9);
        const uint32_t count = RomByte(bank, table);
        if (count == 0) {
            AddSprite(entry++, sx, sy, tile, attribute, true);
            continue;
        }
        for (uint32_t k = 0; k < count && entry < 128; ++k) {
            const uint32_t at = table + 1 + 4 * k;
            const uint8_t flags = RomByte(bank, at & 0xFFFF);
            const int8_t dx = static_cast<int8_t>(RomByte(bank, (at + 1) & 0xFFFF));
            const int8_t dy = static_cast<int8_t>(RomByte(bank, (at + 2) & 0xFFFF));
            const uint8_t tileOffset = RomByte(bank, (at + 3) & 0xFFFF);
            const bool large = flags & 0x20;
            int16_t x = static_cast<int16_t>(sx + ((attribute & 0x40) ? -dx - 8 : dx));
            if (large && (attribute & 0x40)) x = static_cast<int16_t>(x - 8);
            int16_t y = static_cast<int16_t>(sy + ((attribute & 0x80) ? -dy - 8 : dy));
            if (large && (attribute & 0x80)) y = static_cast<int16_t>(y - 8);
            if (x < -16 || x > 272 || y < -16 || y > 224) continue;
            AddSprite(entry++, x, y, (tile + tileOffset) & 0xFF, attribute ^ (flags & 0xC0), large);
        }
    }
}

void ScaleRotate(bool fromRom) {
    const uint32_t columns = Byte(At(0x7F89)) / 8;
    const uint32_t extraRows = fromRom ? 0 : 2;
    const uint32_t rows = FittingRows(columns, Byte(At(0x7F8C)) / 8, extraRows);
    if (columns == 0 || rows == 0) return;  // under 8 pixels: nothing is drawn
    const int32_t w = 8 * columns, h = 8 * rows;
    const uint32_t sourceBytes = static_cast<uint32_t>(w * h / 2);
    if (fromRom) {
        const uint32_t address = static_cast<uint16_t>(Word(At(0x7F40))), bank = Byte(At(0x7F42));
        for (uint32_t i = 0; i < sourceBytes; ++i) SourceCopy[i] = RomByte(bank, (address + i) & 0xFFFF);
    } else {
        for (uint32_t i = 0; i < sourceBytes; ++i) SourceCopy[i] = Byte(At(0x6600) + i);
    }
    Clear(0, 32 * columns * (rows + extraRows));
    Clear(kWork, 32 * columns * (rows + extraRows));

    const uint16_t angleWord = static_cast<uint16_t>(Word(At(0x7F80)));
    const uint32_t a = angleWord & 0x1FF;
    auto scale = [](int16_t s) { return s < 0 ? 0x7FFF : s; };
    const int32_t sx = scale(Word(At(0x7F8F))), sy = scale(Word(At(0x7F92)));
    const int16_t xx = static_cast<int16_t>((Cos(a) * sx) >> 15);
    const int16_t xy = static_cast<int16_t>((Sin(a) * sx) >> 15);
    int16_t yx = static_cast<int16_t>(-((Sin(a) * sy) >> 15));
    int16_t yy = static_cast<int16_t>(((Cos(a) * sy) >> 15) & ~1);
    if (angleWord == 0 && sy == 0x1000) {
        yy = 0x1000;
        yx = 0;
    }
    int32_t px = (w / 2) * 4096 - (w / 2) * xx - (h / 2) * yx;
    int32_t py = (h / 2) * 4096 - (w / 2) * xy - (h / 2) * yy;
    uint32_t out = 0;
    for (int32_t row = 0; row < h; ++row, px += yx, py += yy) {
        int32_t cx = px, cy = py;
        for (int32_t column = 0; column < w; ++column, ++out, cx += xx, cy += xy) {
            const int32_t u = cx >> 12, v = cy >> 12;
            if (u < 0 || u >= w || v < 0 || v >= h) continue;
            const uint8_t pixel = PackedPixel(SourceCopy, static_cast<uint32_t>(v * w + u));
            const uint32_t at = kWork + out / 2;
            SetByte(at, Byte(at) | ((out & 1) ? pixel << 4 : pixel));
        }
    }
    BitmapToTiles(kWork, static_cast<uint32_t>(w), columns, rows + extraRows, fromRom ? 0 : 64);
}

void Disintegrate() {
    const uint32_t w = Byte(At(0x7F89));
    // The canvas holds 8 KB: taller sprites lose their lowest rows.
    uint32_t h = Byte(At(0x7F8C));
    if (w > 0 && w * h > kCanvasBytes) h = kCanvasBytes / w;
    const uint32_t columns = w / 8, rows = h / 8;
    if (columns == 0 || rows == 0) return;  // under 8 pixels: nothing is drawn
    const uint32_t address = static_cast<uint16_t>(Word(At(0x7F40))), bank = Byte(At(0x7F42));
    const uint32_t sourceBytes = (w * h + 1) / 2;
    for (uint32_t i = 0; i < sourceBytes; ++i) SourceCopy[i] = RomByte(bank, (address + i) & 0xFFFF);
    Clear(0, 32 * columns * rows);
    Clear(kWork, 32 * columns * rows);
    // One byte a pixel: an even pixel keeps both nibbles of its source byte.
    for (uint32_t i = 0; i < w * h; ++i) SetByte(kWork + i, (i & 1) ? SourceCopy[i / 2] >> 4 : SourceCopy[i / 2]);
    Clear(kCanvas, kCanvasBytes);

    const uint32_t sxu = static_cast<uint16_t>(Word(At(0x7F86))), syu = static_cast<uint16_t>(Word(At(0x7F8F)));
    const int32_t sx = static_cast<int16_t>(sxu), sy = static_cast<int16_t>(syu);
    const uint32_t x0 = (w >> 1) * 256 - (w >> 1) * sxu, y0 = (h >> 1) * 256 - (h >> 1) * syu;
    for (uint32_t j = 0; j < h; ++j) {
        const uint32_t y = y0 + static_cast<uint32_t>(static_cast<int32_t>(j) * sy);
        if (y >= h * 256) continue;
        for (uint32_t i = 0; i < w; ++i) {
            const uint32_t x = x0 + static_cast<uint32_t>(static_cast<int32_t>(i) * sx);
            if (x >= w * 256) continue;
            const uint32_t d = w * ((y >> 8) & 0xFF) + (x >> 8);
            if (d < kCanvasBytes) SetByte(kCanvas + d, Byte(kWork + j * w + i));
        }
    }
    for (uint32_t k = 0; k < w * h / 2; ++k)
        SetByte(kPacked + k, Byte(kCanvas + 2 * k) | Byte(kCanvas + 2 * k + 1) << 4);
    BitmapToTiles(kPacked, w, columns, rows, 0);
}

void BitPlaneWave() {
    constexpr uint32_t kSource = At(0x6A00), kWave = At(0x6B00);
    constexpr uint8_t kPairMasks[4] = {0xC0, 0x30, 0x0C, 0x03};
    uint32_t k = Byte(At(0x7F83));
    for (uint32_t tx = 0; tx < 16; ++tx) {
        for (uint32_t half = 0; half < 2; ++half) {
            const uint32_t source = kSource + 16 * half;
            for (uint8_t mask : kPairMasks) {
                int32_t a = -static_cast<int8_t>(Byte(kWave + k)) - 16;
                for (uint32_t r = 0; r < 40; ++r, ++a) {
                    const uint32_t at = At(0x6000) + (r / 8) * 0x200 + tx * 32 + 16 * half + 2 * (r % 8);
                    uint32_t value = 0;
                    if (a >= 8) {
                        value = 0xFF00;
                    } else if (a >= 0) {
                        value = Byte(source + 2 * a) | Byte(source + 2 * a + 1) << 8;
                    }
                    SetByte(at, (Byte(at) & ~mask) | (value & mask));
                    SetByte(at + 1, (Byte(at + 1) & ~mask) | ((value >> 8) & mask));
                }
                k = (k + 1) & 0x7F;
            }
        }
    }
}

}  // namespace c4
