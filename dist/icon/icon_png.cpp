// Build-time tool: writes the icon in every theme size as DIR/NxN/apps/yolkuman.png.
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "dist/icon/carimage.h"

namespace {

// Where red, green, blue and alpha sit in a 0xAARRGGBB pixel.
constexpr int RgbaShifts[4] = {16, 8, 0, 24};

// True only if the open, the encoding and the close all succeed; pixels must hold at least size *
// size entries, row-major. A failure after the open can leave a partial file at path.
bool WritePng(const std::string& path, const std::vector<uint32_t>& pixels, int size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, which then returns non-zero: ok
    // turns false and control falls through to the cleanup below.
    bool ok = info != nullptr && setjmp(png_jmpbuf(png)) == 0;
    if (ok) {
        png_init_io(png, file);
        png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_byte> row(static_cast<size_t>(size) * 4);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                uint32_t p = pixels[y * size + x];
                // Shifting keeps the byte order independent of the host's: 0xFF112233 becomes 11
                // 22 33 FF.
                for (int c = 0; c < 4; ++c) row[x * 4 + c] = (p >> RgbaShifts[c]) & 0xFF;
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    // fclose comes first in the condition so that the file is closed even when ok is false; it
    // also flushes buffered bytes, so a full disk may only show here.
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    for (int size : IconSizes) {
        std::string dir = std::string(argv[1]) + "/" + std::to_string(size) + "x" +
                          std::to_string(size) + "/apps";
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        // A directory that already exists sets no error, so the tool can be run again over its own
        // output.
        if (error || !WritePng(dir + "/yolkuman.png", CarIcon(size), size)) {
            std::fprintf(stderr, "%s: cannot write %s/yolkuman.png\n", argv[0], dir.c_str());
            return 1;
        }
    }
    return 0;
}
