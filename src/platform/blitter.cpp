// The picture blitter: image buffers over caller-owned pixels, an output
// set-up per instance, and the conversion of a frame to 0x00RRGGBB words at
// the window's client size (nearest neighbour) that the backend shows.
// Instances live in one registry; shows run on the target's window thread.
//
// A show converts only the source rows that differ from those it converted
// last (it keeps a copy of them), and tells the backend which rows of the
// converted frame changed, so a picture that stands still costs neither a
// conversion nor a redraw. A new image, size, palette or output set-up
// converts the whole frame again.
#include "blitter.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "ui_backend.h"

namespace qplat {
namespace {

using detail::BlitRows;

struct Image {
    PixelFormat format;
    int32_t width, height, lineBytes;
    const uint8_t* pixels;
};

struct Instance {
    std::map<ImageId, Image> images;
    bool attached = false;
    BlitterSetup setup;
    uint32_t palette[256] = {};  // 0x00RRGGBB
    uint64_t shown = 0, skipped = 0, rowsConverted = 0;
    std::vector<uint32_t> out;     // the converted frame
    std::vector<int32_t> columns;  // source column of each destination column
    // What `out` was converted from: the image, its rows as they were, and
    // the destination size. `stale` makes the next show convert every row.
    ImageId convertedImage = 0;
    std::vector<uint8_t> convertedRows;
    std::vector<uint8_t> rowChanged;  // per source row, for the show under way
    int32_t convertedWidth = 0, convertedHeight = 0;
    bool stale = true;
};

std::mutex gBlitLock;
std::map<BlitterId, Instance> gInstances;
BlitterId gNextBlitter = 1;
ImageId gNextImage = 1;

int BytesPerPixel(PixelFormat format) {
    switch (format) {
    case PixelFormat::Lut8: return 1;
    case PixelFormat::Rgb565: return 2;
    case PixelFormat::Rgb24: return 3;
    case PixelFormat::Rgb32: return 4;
    }
    return 0;
}

// 0x00RRGGBB of every RGB565 value, built once.
const uint32_t* Rgb565Words() {
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> words(65536);
        for (uint32_t p = 0; p < 65536; ++p) {
            uint8_t rgb[3];
            Rgb565ToRgb(static_cast<uint16_t>(p), rgb);
            words[p] = (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
        }
        return words;
    }();
    return table.data();
}

// One source pixel as 0x00RRGGBB, per format.
template <PixelFormat F>
inline uint32_t Pixel(const uint8_t* row, int32_t x, const uint32_t* lut) {
    if constexpr (F == PixelFormat::Lut8) {
        return lut[row[x]];
    } else if constexpr (F == PixelFormat::Rgb565) {
        return lut[row[2 * x] | (row[2 * x + 1] << 8)];
    } else {
        // Stored blue, green, red (and a fourth byte for 32 bits).
        const uint8_t* p = row + x * (F == PixelFormat::Rgb24 ? 3 : 4);
        return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
}

// Converts the destination rows whose source row is marked in
// in.rowChanged; the span of destination rows converted.
template <PixelFormat F>
BlitRows ConvertRows(Instance& in, const Image& img, int32_t dw, int32_t dh, const uint32_t* lut) {
    const int32_t* columns = in.columns.data();
    BlitRows span;
    int32_t last = -1;
    for (int32_t y = 0; y < dh; ++y) {
        const int32_t sy = static_cast<int32_t>(int64_t{y} * img.height / dh);
        if (!in.rowChanged[sy]) continue;
        const uint8_t* row = img.pixels + static_cast<size_t>(sy) * img.lineBytes;
        uint32_t* dst = &in.out[static_cast<size_t>(y) * dw];
        if (y > 0 && sy == static_cast<int32_t>(int64_t{y - 1} * img.height / dh))
            std::copy(dst - dw, dst, dst);  // the same source row as the last
        else
            for (int32_t x = 0; x < dw; ++x) dst[x] = Pixel<F>(row, columns[x], lut);
        if (last < 0) span.first = y;
        last = y;
        ++in.rowsConverted;
    }
    span.count = last < 0 ? 0 : last + 1 - span.first;
    return span;
}

// Marks the source rows of IMG that differ from those last converted and
// keeps them; every row when the whole frame is to be converted again.
void MarkChangedRows(Instance& in, const Image& img, bool everyRow) {
    const size_t rowBytes = static_cast<size_t>(img.width) * BytesPerPixel(img.format);
    in.rowChanged.assign(img.height, everyRow ? 1 : 0);
    if (everyRow) in.convertedRows.resize(rowBytes * img.height);
    for (int32_t sy = 0; sy < img.height; ++sy) {
        const uint8_t* row = img.pixels + static_cast<size_t>(sy) * img.lineBytes;
        uint8_t* kept = &in.convertedRows[rowBytes * sy];
        if (!everyRow && std::memcmp(kept, row, rowBytes) == 0) continue;
        std::memcpy(kept, row, rowBytes);
        in.rowChanged[sy] = 1;
    }
}

// Converts IMG into in.out at the set-up's destination size: the rows that
// changed since the last conversion, or all of them after a change of image,
// size, palette or set-up. The span of destination rows that changed.
BlitRows Convert(Instance& in, ImageId image, const Image& img, int32_t dw, int32_t dh) {
    const bool everyRow = in.stale || image != in.convertedImage || dw != in.convertedWidth || dh != in.convertedHeight;
    if (everyRow) {
        in.out.resize(static_cast<size_t>(dw) * dh);
        in.columns.resize(dw);
        for (int32_t x = 0; x < dw; ++x) in.columns[x] = static_cast<int32_t>(int64_t{x} * img.width / dw);
        in.convertedImage = image;
        in.convertedWidth = dw;
        in.convertedHeight = dh;
        in.stale = false;
    }
    MarkChangedRows(in, img, everyRow);
    switch (img.format) {
    case PixelFormat::Lut8: return ConvertRows<PixelFormat::Lut8>(in, img, dw, dh, in.palette);
    case PixelFormat::Rgb565: return ConvertRows<PixelFormat::Rgb565>(in, img, dw, dh, Rgb565Words());
    case PixelFormat::Rgb24: return ConvertRows<PixelFormat::Rgb24>(in, img, dw, dh, nullptr);
    case PixelFormat::Rgb32: return ConvertRows<PixelFormat::Rgb32>(in, img, dw, dh, nullptr);
    }
    return BlitRows{};
}

}  // namespace

int BlitterOpen(BlitterId* out) {
    if (!out) return kBlitNoInstance;
    std::lock_guard<std::mutex> held(gBlitLock);
    *out = gNextBlitter++;
    gInstances[*out];
    return kBlitOk;
}

int BlitterClose(BlitterId blitter) {
    std::lock_guard<std::mutex> held(gBlitLock);
    return gInstances.erase(blitter) ? kBlitOk : kBlitNoInstance;
}

int BlitterAllocImage(BlitterId blitter, PixelFormat format, int32_t width, int32_t height, int32_t lineBytes,
                      void* pixels, ImageId* out) {
    std::lock_guard<std::mutex> held(gBlitLock);
    auto it = gInstances.find(blitter);
    if (it == gInstances.end()) return kBlitNoInstance;
    const int bpp = BytesPerPixel(format);
    if (!out || !pixels || bpp == 0 || width <= 0 || height <= 0 || lineBytes < width * bpp) return kBlitBadFormat;
    *out = gNextImage++;
    it->second.images[*out] = Image{format, width, height, lineBytes, static_cast<const uint8_t*>(pixels)};
    return kBlitOk;
}

int BlitterFreeImage(BlitterId blitter, ImageId image) {
    std::lock_guard<std::mutex> held(gBlitLock);
    auto it = gInstances.find(blitter);
    if (it == gInstances.end()) return kBlitNoInstance;
    return it->second.images.erase(image) ? kBlitOk : kBlitNoImage;
}

int BlitterSetOutput(BlitterId blitter, const BlitterSetup* setup) {
    std::lock_guard<std::mutex> held(gBlitLock);
    auto it = gInstances.find(blitter);
    if (it == gInstances.end()) return kBlitNoInstance;
    if (!setup) {
        it->second.attached = false;
        return kBlitOk;
    }
    if (setup->destWidth <= 0 || setup->destHeight <= 0 || setup->target == 0) return kBlitBadFormat;
    it->second.setup = *setup;
    it->second.attached = true;
    it->second.stale = true;  // the window may hold nothing of the last frame
    return kBlitOk;
}

int BlitterSetPalette(BlitterId blitter, const uint8_t* entries, uint32_t first, uint32_t count) {
    std::lock_guard<std::mutex> held(gBlitLock);
    auto it = gInstances.find(blitter);
    if (it == gInstances.end()) return kBlitNoInstance;
    if (!entries) return kBlitBadFormat;
    Instance& in = it->second;
    for (uint32_t i = 0; i < count && first + i < 256; ++i) {
        const uint8_t* e = entries + 4 * i;
        const uint32_t colour = (uint32_t{e[2]} << 16) | (uint32_t{e[1]} << 8) | e[0];
        if (in.palette[first + i] != colour) in.stale = true;  // unchanged rows show other colours now
        in.palette[first + i] = colour;
    }
    return kBlitOk;
}

int BlitterShow(BlitterId blitter, ImageId image, bool newFrame) {
    Window target;
    int32_t dw, dh;
    const uint32_t* pixels = nullptr;
    bool drawn;
    BlitRows changed;
    {
        std::lock_guard<std::mutex> held(gBlitLock);
        auto it = gInstances.find(blitter);
        if (it == gInstances.end()) return kBlitNoInstance;
        Instance& in = it->second;
        auto img = in.images.find(image);
        if (img == in.images.end()) return kBlitNoImage;
        drawn = in.attached && in.setup.visibleRects > 0;
        target = in.setup.target;
        dw = in.setup.destWidth;
        dh = in.setup.destHeight;
        if (drawn) {
            changed = Convert(in, image, img->second, dw, dh);
            pixels = in.out.data();
            if (!newFrame) changed = BlitRows{0, dh};  // a repaint draws the whole frame
        } else {
            in.stale = true;
        }
        if (newFrame) ++(drawn ? in.shown : in.skipped);
    }
    // The converted frame stays valid: only this window thread shows through
    // this instance. A detached output still reaches the backend, which
    // counts presented frames (TARGET may be 0 then).
    detail::Backend().ShowImage(target, pixels, dw, dh, dw, newFrame, drawn, changed);
    return kBlitOk;
}

BlitterStats BlitterQuery(BlitterId blitter) {
    std::lock_guard<std::mutex> held(gBlitLock);
    auto it = gInstances.find(blitter);
    if (it == gInstances.end()) return BlitterStats{};
    return BlitterStats{it->second.attached, it->second.shown, it->second.skipped, it->second.rowsConverted};
}

}  // namespace qplat
