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
inline bool ReadPngRgb(const std::string& path, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgb)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    width = image.width;
    height = image.height;
    rgb.resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
    png_image_free(&image);
    return ok;
}

}  // namespace qrxtest
