// Reading a PNG file back as 8-bit RGB, for the suites that check pictures
// written by qrx-run --png or the host's writer. Header-only, so only the
// suites that include it need libpng.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qrxtest {

// Reads PATH into RGB (3 bytes a pixel, rows top to bottom) and its size;
// false when the file is missing or not a readable PNG.
inline bool ReadPngRgb(const std::string& path, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    width = image.width;
    height = image.height;
    rgb.resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
    png_image_free(&image);
    return ok;
}

// The pixel at X, Y of PNG as {r, g, b}; empty when the file cannot be read
// or the point lies outside. With CLIENT_ROWS set, Y counts from the top of
// the bottom CLIENT_ROWS rows: a window's client area below its menu bar.
inline std::vector<uint8_t> PixelAt(const std::string& png, uint32_t x, uint32_t y, uint32_t clientRows = 0) {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    if (!ReadPngRgb(png, width, height, rgb) || height < clientRows) return {};
    if (clientRows != 0) y += height - clientRows;
    if (x >= width || y >= height) return {};
    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

}  // namespace qrxtest
