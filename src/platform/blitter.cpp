// The picture blitter: image buffers over caller-owned pixels, an output
// set-up per instance, and the conversion of a frame to 0x00RRGGBB words at
// the window's client size (nearest neighbour) that the backend shows.
// Instances live in one registry; shows run on the target's window thread.
#include "blitter.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "ui_backend.h"

namespace qplat {
namespace {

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
    uint64_t shown = 0, skipped = 0;
    std::vector<uint32_t> out;     // the converted frame
    std::vector<int32_t> columns;  // source column of each destination column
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

template <PixelFormat F>
void ConvertRows(Instance& in, const Image& img, int32_t dw, int32_t dh, const uint32_t* lut) {
    const int32_t* columns = in.columns.data();
    for (int32_t y = 0; y < dh; ++y) {
        const int32_t sy = static_cast<int32_t>(int64_t{y} * img.height / dh);
        const uint8_t* row = img.pixels + static_cast<size_t>(sy) * img.lineBytes;
        uint32_t* dst = &in.out[static_cast<size_t>(y) * dw];
        if (y > 0 && sy == static_cast<int32_t>(int64_t{y - 1} * img.height / dh)) {
            std::copy(dst - dw, dst, dst);  // the same source row as the last
            continue;
        }
        for (int32_t x = 0; x < dw; ++x) dst[x] = Pixel<F>(row, columns[x], lut);
    }
}

// Converts IMG into in.out at the set-up's destination size.
void Convert(Instance& in, const Image& img, int32_t dw, int32_t dh) {
    in.out.resize(static_cast<size_t>(dw) * dh);
    in.columns.resize(dw);
    for (int32_t x = 0; x < dw; ++x) in.columns[x] = static_cast<int32_t>(int64_t{x} * img.width / dw);
    switch (img.format) {
    case PixelFormat::Lut8: ConvertRows<PixelFormat::Lut8>(in, img, dw, dh, in.palette); break;
    case PixelFormat::Rgb565: ConvertRows<PixelFormat::Rgb565>(in, img, dw, dh, Rgb565Words()); break;
    case PixelFormat::Rgb24: ConvertRows<PixelFormat::Rgb24>(in, img, dw, dh, nullptr); break;
    case PixelFormat::Rgb32: ConvertRows<PixelFormat::Rgb32>(in, img, dw, dh, nullptr); break;
    }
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
    return kBlitOk;
}

int BlitterSetPalette(BlitterId blitter, const uint8_t* entries, uint32_t first, uint32_t count) {
    std::lock_guard<std::mutex> held(gBlitLock);
    auto it = gInstances.find(blitter);
    if (it == gInstances.end()) return kBlitNoInstance;
    if (!entries) return kBlitBadFormat;
    for (uint32_t i = 0; i < count && first + i < 256; ++i) {
        const uint8_t* e = entries + 4 * i;
        it->second.palette[first + i] = (uint32_t{e[2]} << 16) | (uint32_t{e[1]} << 8) | e[0];
    }
    return kBlitOk;
}

int BlitterShow(BlitterId blitter, ImageId image, bool newFrame) {
    Window target;
    int32_t dw, dh;
    const uint32_t* pixels = nullptr;
    bool drawn;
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
            Convert(in, img->second, dw, dh);
            pixels = in.out.data();
        }
        if (newFrame) ++(drawn ? in.shown : in.skipped);
    }
    // The converted frame stays valid: only this window thread shows through
    // this instance. A detached output still reaches the backend, which
    // counts presented frames (TARGET may be 0 then).
    detail::Backend().ShowImage(target, pixels, dw, dh, dw, newFrame, drawn);
    return kBlitOk;
}

BlitterStats BlitterQuery(BlitterId blitter) {
    std::lock_guard<std::mutex> held(gBlitLock);
    auto it = gInstances.find(blitter);
    if (it == gInstances.end()) return BlitterStats{};
    return BlitterStats{it->second.attached, it->second.shown, it->second.skipped};
}

}  // namespace qplat
