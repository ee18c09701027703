// The program's icon: the car of the start-up screen, cut out and scaled to each theme size.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dist/icon/carimage.h"
#include "platform/graphics.h"
#include "tests/harness/png.h"

namespace {

// The screen square the icon shows, at one icon pixel per screen pixel.
constexpr int CropX = 26, CropY = 156, CropSide = 204;

std::vector<uint32_t> GoldenCrop() {
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    std::string error;
    EXPECT_TRUE(ReadIndexPng(YOLK_SOURCE_DIR "/tests/golden/startup.png", &pixels, &w, &h, &error))
        << error;
    std::vector<uint32_t> crop;
    if (w != ScreenWidth) return crop;
    for (int y = CropY; y < CropY + CropSide; ++y)
        for (int x = CropX; x < CropX + CropSide; ++x)
            crop.push_back(0xFF000000u | EgaPalette[pixels[y * w + x]]);
    return crop;
}

// Mean of one colour channel (shift 16 red, 8 green, 0 blue).
double Mean(const std::vector<uint32_t>& pixels, int shift) {
    double sum = 0;
    for (uint32_t p : pixels) sum += (p >> shift) & 0xFF;
    return sum / static_cast<double>(pixels.size());
}

TEST(Icon, AtFullSizeIsTheCarOfTheStartupScreen) {
    std::vector<uint32_t> crop = GoldenCrop();
    ASSERT_EQ(crop.size(), static_cast<size_t>(CropSide * CropSide));
    std::vector<uint32_t> icon = CarIcon(CropSide);
    ASSERT_EQ(icon.size(), crop.size());
    for (size_t i = 0; i < icon.size(); ++i)
        ASSERT_EQ(icon[i], crop[i]) << "pixel " << i % CropSide << "," << i / CropSide;
    // The square holds the whole car: black wheels and outline, and the panel's gray margin.
    EXPECT_EQ(icon[0], 0xFF000000u | EgaPalette[LightGray]);
    EXPECT_EQ(icon[CropSide * CropSide - 1], 0xFF000000u | EgaPalette[LightGray]);
}

TEST(Icon, EveryThemeSizeKeepsThePictureOpaqueAndItsColours) {
    std::vector<uint32_t> crop = GoldenCrop();
    ASSERT_FALSE(crop.empty());
    for (int size : IconSizes) {
        std::vector<uint32_t> icon = CarIcon(size);
        ASSERT_EQ(icon.size(), static_cast<size_t>(size * size)) << size;
        for (uint32_t p : icon) ASSERT_EQ(p >> 24, 0xFFu) << "size " << size;
        // Area averaging keeps the mean colour (up to the rounding of each pixel).
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(Mean(icon, shift), Mean(crop, shift), 0.6) << "size " << size;
        // The dark body of the car sits in the middle, on the light panel.
        uint32_t middle = icon[(size / 2) * size + size / 2] & 0xFF;
        EXPECT_LT(middle, 0x70u) << "size " << size;
        EXPECT_EQ(icon[0], 0xFF000000u | EgaPalette[LightGray]) << "size " << size;
    }
}

}  // namespace
