// Renders the start-up screen with the scripted backend and cuts the car out of its car panel.
#include "dist/icon/carimage.h"

#include "platform/graphics.h"
#include "platform/scripted/script.h"
#include "shell/main.h"
#include "ui/mouse.h"

namespace {

// The square of the screen the icon shows: the car and a margin of its panel around it.
constexpr int CropX = 26, CropY = 156, CropSide = 204;

// The cropped square, 0x00RRGGBB per pixel.
std::vector<uint32_t> CarSquare() {
    ScriptReset();
    InitGraphics();
    DrawStartupScreen();
    const uint8_t* frame = FrameBuffer();
    std::vector<uint32_t> square(CropSide * CropSide);
    for (int y = 0; y < CropSide; ++y)
        for (int x = 0; x < CropSide; ++x)
            square[y * CropSide + x] =
                EgaPalette[frame[(CropY + y) * ScreenWidth + CropX + x] & 15] & 0xFFFFFF;
    CloseGraph();
    return square;
}

// How much of source pixel [s, s+1) lies within [lo, hi).
double Overlap(int s, double lo, double hi) {
    double a = s > lo ? s : lo, b = s + 1 < hi ? s + 1 : hi;
    return b > a ? b - a : 0;
}

}  // namespace

std::vector<uint32_t> CarIcon(int size) {
    const std::vector<uint32_t> square = CarSquare();
    const double step = static_cast<double>(CropSide) / size;
    std::vector<uint32_t> icon(size * size);
    // Each icon pixel is the area-weighted mean of the screen pixels it covers.
    for (int oy = 0; oy < size; ++oy) {
        for (int ox = 0; ox < size; ++ox) {
            double y0 = oy * step, y1 = y0 + step, x0 = ox * step, x1 = x0 + step;
            double sum[3] = {0, 0, 0}, weight = 0;
            for (int sy = static_cast<int>(y0); sy < y1 && sy < CropSide; ++sy) {
                for (int sx = static_cast<int>(x0); sx < x1 && sx < CropSide; ++sx) {
                    double w = Overlap(sy, y0, y1) * Overlap(sx, x0, x1);
                    uint32_t rgb = square[sy * CropSide + sx];
                    for (int c = 0; c < 3; ++c) sum[c] += w * ((rgb >> (16 - 8 * c)) & 0xFF);
                    weight += w;
                }
            }
            uint32_t pixel = 0xFF000000u;
            for (int c = 0; c < 3; ++c)
                pixel |= static_cast<uint32_t>(sum[c] / weight + 0.5) << (16 - 8 * c);
            icon[oy * size + ox] = pixel;
        }
    }
    return icon;
}
