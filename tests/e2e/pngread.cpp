// PNG to 0xRRGGBB through libpng's simplified reader.
#include "tests/e2e/pngread.h"

#include <png.h>

#include <cstring>

// Decodes a PNG into 0xRRGGBB values, row by row from the top, and sets the outputs only after the
// whole image has been read.
bool ReadPngRgb(const std::string& path, int* width, int* height, std::vector<uint32_t>* rgb) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Chosen between the two calls, so libpng converts other pixel formats to three bytes per
    // pixel.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    rgb->resize(static_cast<size_t>(*width) * *height);
    // Bytes 12 34 56 (hex) become 0x123456.
    for (size_t i = 0; i < rgb->size(); ++i) {
        (*rgb)[i] =
            (uint32_t{bytes[3 * i]} << 16) | (uint32_t{bytes[3 * i + 1]} << 8) | bytes[3 * i + 2];
    }
    return true;
}
