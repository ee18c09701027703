// The program's icon: the start-up screen's car at large sizes, a bold drawing of it at small
// ones, on a clear background, seen on a light and on a dark panel.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dist/icon/carimage.h"
#include "platform/graphics.h"
#include "tests/harness/png.h"

namespace {

// The screen square the large icon shows, at one icon pixel per screen pixel.
constexpr int CropX = 26, CropY = 156, CropSide = 204;
// Panels of a light and of a dark desktop theme.
constexpr uint32_t LightPanel = 0xF0F0F0, DarkPanel = 0x242424;

std::vector<uint8_t> GoldenCrop() {
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    std::string error;
    EXPECT_TRUE(ReadIndexPng(YOLK_SOURCE_DIR "/tests/golden/startup.png", &pixels, &w, &h, &error))
        << error;
    std::vector<uint8_t> crop;
    if (w != ScreenWidth) return crop;
    for (int y = CropY; y < CropY + CropSide; ++y)
        for (int x = CropX; x < CropX + CropSide; ++x) crop.push_back(pixels[y * w + x]);
    return crop;
}

uint32_t Alpha(uint32_t p) {
    return p >> 24;
}

// The icon laid over a panel of one colour, 0xRRGGBB.
std::vector<uint32_t> OnPanel(const std::vector<uint32_t>& icon, uint32_t panel) {
    std::vector<uint32_t> out;
    for (uint32_t p : icon) {
        uint32_t rgb = 0;
        for (int shift : {16, 8, 0}) {
            const double c =
                (((p >> shift) & 0xFF) * Alpha(p) + ((panel >> shift) & 0xFF) * (255 - Alpha(p))) /
                255.0;
            rgb |= static_cast<uint32_t>(c + 0.5) << shift;
        }
        out.push_back(rgb);
    }
    return out;
}

int Luma(uint32_t rgb) {
    return static_cast<int>(0.299 * ((rgb >> 16) & 0xFF) + 0.587 * ((rgb >> 8) & 0xFF) +
                            0.114 * (rgb & 0xFF));
}

// Whether a ray from the middle of the picture towards each edge meets a pixel that stands out
// from the panel before it leaves the picture: the car's edge is seen all round.
bool EdgeSeenAllRound(const std::vector<uint32_t>& seen, int size, uint32_t panel) {
    const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& step : steps) {
        bool met = false;
        for (int x = size / 2, y = size / 2; x >= 0 && y >= 0 && x < size && y < size;
             x += step[0], y += step[1])
            met = met || std::abs(Luma(seen[y * size + x]) - Luma(panel)) >= 96;
        if (!met) return false;
    }
    return true;
}

// Runs of dark pixels down one column.
int DarkRuns(const std::vector<uint32_t>& seen, int size, int x) {
    int runs = 0;
    bool dark = false;
    for (int y = 0; y < size; ++y) {
        const bool now = Luma(seen[y * size + x]) < 0x60;
        runs += now && !dark;
        dark = now;
    }
    return runs;
}

TEST(Icon, AtFullSizeIsTheCarOfTheStartupScreenOnAClearBackground) {
    const std::vector<uint8_t> crop = GoldenCrop();
    ASSERT_EQ(crop.size(), static_cast<size_t>(CropSide * CropSide));
    const std::vector<uint32_t> icon = CarIcon(CropSide);
    ASSERT_EQ(icon.size(), crop.size());
    for (size_t i = 0; i < icon.size(); ++i) {
        const uint32_t screen = 0xFF000000u | EgaPalette[crop[i]];
        // The car is whole and unchanged; only the panel's gray around it is cleared or rimmed.
        if (crop[i] != LightGray)
            ASSERT_EQ(icon[i], screen) << "pixel " << i % CropSide << "," << i / CropSide;
        else
            ASSERT_TRUE(icon[i] == screen || icon[i] == (0xFF000000u | EgaPalette[White]) ||
                        Alpha(icon[i]) == 0)
                << "pixel " << i % CropSide << "," << i / CropSide;
    }
    EXPECT_EQ(Alpha(icon[0]), 0u);
    EXPECT_EQ(Alpha(icon[CropSide * CropSide - 1]), 0u);
    // The gray inside a wheel (front left, at the middle of its face) is kept.
    EXPECT_EQ(icon[29 * CropSide + 51], 0xFF000000u | EgaPalette[LightGray]);
}

TEST(Icon, EverySizeIsClearAroundTheCarAndShowsOnLightAndDarkPanels) {
    const char* preview = std::getenv("YOLK_ICON_PREVIEW");  // a directory to look at them in
    for (int size : IconSizes) {
        const std::vector<uint32_t> icon = CarIcon(size);
        ASSERT_EQ(icon.size(), static_cast<size_t>(size * size)) << size;
        for (int corner : {0, size - 1, size * (size - 1), size * size - 1})
            EXPECT_EQ(Alpha(icon[corner]), 0u) << "size " << size;
        // The middle of the car's body is opaque and dark.
        const uint32_t body = icon[(size * 5 / 8) * size + size / 2];
        EXPECT_EQ(Alpha(body), 0xFFu) << "size " << size;
        EXPECT_LT(Luma(body & 0xFFFFFF), 0x70) << "size " << size;
        for (uint32_t panel : {LightPanel, DarkPanel}) {
            const std::vector<uint32_t> seen = OnPanel(icon, panel);
            EXPECT_TRUE(EdgeSeenAllRound(seen, size, panel))
                << "size " << size << " on panel " << std::hex << panel;
            // Small sizes: a front and a rear wheel on each side, apart.
            if (size <= LargestSmallIcon && panel == LightPanel) {
                for (int x : {size * 7 / 32, size * 25 / 32})
                    EXPECT_EQ(DarkRuns(seen, size, x), 2) << "size " << size << " column " << x;
            }
            if (preview != nullptr) {
                std::string error;
                const std::string path = std::string(preview) + "/icon-" + std::to_string(size) +
                                         (panel == LightPanel ? "-light" : "-dark") + ".png";
                EXPECT_TRUE(WriteRgbPng(path, seen, size, size, &error)) << error;
            }
        }
    }
}

}  // namespace
