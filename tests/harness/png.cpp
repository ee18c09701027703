// PNG files of the framebuffer through libpng, and the golden-image comparison.
#include "tests/harness/png.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/graphics.h"

namespace {

// Turns frames of palette indices into RGB PNG files and back, and compares a frame with a stored
// picture for gtest. WriteIndexPng maps indices to colours and hands them to WriteRgbPng, while
// ReadIndexPng goes the other way by looking colours up in the palette. MatchesGolden picks the
// golden path and either rewrites that file or leaves the work to MatchesPngFile, which compares
// index by index. Errors inside libpng jump back to the setjmp of the function that called it,
// where the libpng structs are freed.
struct FileCloser {
    // unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// A name such as "title" becomes tests/golden/title.png under the source directory compiled in, so
// the test's current directory does not matter.
std::string GoldenPath(const std::string& name) {
    return std::string(YOLK_SOURCE_DIR) + "/tests/golden/" + name + ".png";
}

}  // namespace

bool WriteIndexPng(const std::string& path, const std::vector<uint8_t>& pixels, int width,
                   int height, std::string* error) {
    std::vector<uint32_t> rgb(pixels.size());
    // The mask keeps the lookup inside the 16 palette entries; an index of 17 is written in colour
    // 1.
    for (std::size_t i = 0; i < pixels.size(); ++i) rgb[i] = EgaPalette[pixels[i] & 15];
    return WriteRgbPng(path, rgb, width, height, error);
}

bool WriteRgbPng(const std::string& path, const std::vector<uint32_t>& pixels, int width,
                 int height, std::string* error) {
    // The pixel loop below indexes without bounds checks and relies on this. The signs are tested
    // first, as a negative size cast to size_t would become huge. Failing here, before fopen,
    // leaves a file already at path untouched.
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        *error = "pixel count does not match the size";
        return false;
    }
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        *error = "cannot create " + path;
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    // info also stays null when png is null, so one test covers both failures.
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        *error = "libpng could not start";
        return false;
    }
    // Three bytes per pixel. The vector is built before setjmp because a libpng error jumps back
    // there without running destructors of objects made later.
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    // setjmp returns 0 when first called; a libpng error in a later call returns here a second
    // time with a nonzero value.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        *error = "libpng failed writing " + path;
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t rgb = pixels[static_cast<std::size_t>(y) * width + x];
            // The casts keep the low 8 bits: 0xAA5500 gives 0xAA, then 0x55 out of 0xAA55, then
            // 0x00.
            row[x * 3] = static_cast<png_byte>(rgb >> 16);
            row[x * 3 + 1] = static_cast<png_byte>(rgb >> 8);
            row[x * 3 + 2] = static_cast<png_byte>(rgb);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The three outputs are set only on success; a failure leaves them as they were and fills in
// error.
bool ReadIndexPng(const std::string& path, std::vector<uint8_t>* pixels, int* width, int* height,
                  std::string* error) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        *error = "cannot open " + path;
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = "libpng could not start";
        return false;
    }
    // Everything that must outlive a libpng error is made before setjmp.
    std::vector<png_byte> row;
    std::vector<uint8_t> out;
    std::string bad;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = "not a readable PNG: " + path;
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    // Whatever the stored form, read 8-bit RGB.
    png_set_expand(png);
    // 16-bit samples lose their low byte, and alpha is dropped rather than blended, so a
    // transparent pixel counts with its stored colour.
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    // Makes the info describe rows after the conversions. Without it png_get_rowbytes would give
    // the stored size, for example one byte per pixel for an 8-bit palette image, where the loop
    // reads three.
    png_read_update_info(png, info);
    const int w = static_cast<int>(png_get_image_width(png, info));
    const int h = static_cast<int>(png_get_image_height(png, info));
    row.resize(png_get_rowbytes(png, info));
    out.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < w; ++x) {
            const uint32_t rgb =
                static_cast<uint32_t>(row[x * 3]) << 16 | row[x * 3 + 1] << 8 | row[x * 3 + 2];
            // Stays -1 when no palette entry has the colour. The search stops at the first match,
            // so the lowest index wins.
            int index = -1;
            for (int c = 0; c < 16 && index < 0; ++c)
                if (EgaPalette[c] == rgb) index = c;
            // Only the first foreign colour is kept for the message; reading goes on to the end of
            // the image.
            if (index < 0 && bad.empty()) {
                char text[96];
                std::snprintf(text, sizeof text, "colour %06X at (%d,%d) is not in the palette",
                              static_cast<unsigned>(rgb), x, y);
                bad = text;
            }
            // The 0 for an unknown colour is a filler that never reaches the caller, since bad is
            // then set and the function fails below.
            out[static_cast<std::size_t>(y) * w + x] = static_cast<uint8_t>(index < 0 ? 0 : index);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!bad.empty()) {
        *error = path + ": " + bad;
        return false;
    }
    *pixels = std::move(out);
    *width = w;
    *height = h;
    return true;
}

::testing::AssertionResult MatchesPngFile(const std::vector<uint8_t>& pixels,
                                          const std::string& expected_path,
                                          const std::string& actual_path) {
    std::string error;
    std::vector<uint8_t> expected;
    int w = 0, h = 0;
    // An expected image that is missing or unreadable fails the comparison, and the frame is still
    // written out so that it can be looked at.
    if (!ReadIndexPng(expected_path, &expected, &w, &h, &error)) {
        WriteIndexPng(actual_path, pixels, ScreenWidth, ScreenHeight, &error);
        return ::testing::AssertionFailure()
               << error << " (actual image written to " << actual_path << ")";
    }
    // Equal sizes are what lets the loop below use one index for both vectors.
    if (w != ScreenWidth || h != ScreenHeight || pixels.size() != expected.size())
        return ::testing::AssertionFailure()
               << expected_path << " is " << w << "x" << h << ", the screen is " << ScreenWidth
               << "x" << ScreenHeight;
    std::ostringstream diffs;
    int count = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] == expected[i]) continue;
        // The message names the first 8 differences, while count goes on to the total. At a width
        // of 640, index 1285 is reported as (5,2).
        if (count < 8)
            diffs << " (" << i % ScreenWidth << "," << i / ScreenWidth << ") is " << int(pixels[i])
                  << " not " << int(expected[i]) << ";";
        ++count;
    }
    if (count == 0) return ::testing::AssertionSuccess();
    WriteIndexPng(actual_path, pixels, ScreenWidth, ScreenHeight, &error);
    return ::testing::AssertionFailure()
           << count << " pixels differ from " << expected_path << ":" << diffs.str()
           << " actual image written to " << actual_path;
}

::testing::AssertionResult MatchesGolden(const std::vector<uint8_t>& pixels,
                                         const std::string& name) {
    const std::string golden = GoldenPath(name);
    // Being set is enough, whatever the value. The golden file is then overwritten without a
    // comparison, and the assertion succeeds if the write does.
    if (std::getenv("YOLK_REGEN_GOLDEN") != nullptr) {
        std::string error;
        if (!WriteIndexPng(golden, pixels, ScreenWidth, ScreenHeight, &error))
            return ::testing::AssertionFailure() << error;
        return ::testing::AssertionSuccess() << "rewrote " << golden;
    }
    ::testing::AssertionResult result = MatchesPngFile(pixels, golden, name + ".actual.png");
    // The hint is for a golden file that cannot be opened; a picture that merely differs does not
    // get it.
    if (!result && !std::ifstream(golden).good())
        result << "; scripts/regen-golden makes the golden image";
    return result;
}
