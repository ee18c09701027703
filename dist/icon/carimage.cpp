// The icon's pictures, drawn by the system's own renderer on the scripted backend: the car of the
// start-up screen for the large sizes, a bolder drawing of it for the small ones; each on a
// transparent background with a white rim, so that it shows on light and dark panels alike.
#include "dist/icon/carimage.h"

#include "platform/graphics.h"
#include "platform/scripted/script.h"
#include "shell/main.h"
#include "ui/kit/mouse.h"

namespace {

// The square of the screen the large icon shows: the car and a margin of its panel around it.
constexpr int CropX = 26, CropY = 156, CropSide = 204;
// The rim around the screen's car, in screen pixels.
constexpr int RimPx = 3;
// A colour neither picture uses: what it covers is transparent.
constexpr int Clear = Magenta;

// The small drawing, in units of a 16-unit square, top-left corner first, end exclusive.
struct Shape {
    double x1, y1, x2, y2;  // a box; with taper, a trapezoid whose top edge is x1+taper..x2-taper
    double taper;
};
// The car's body and nose, its four wheels (apart from the body, as on the screen) and their
// axles, at their outer edge.
constexpr Shape Body = {5, 6, 11, 15, 0}, Nose = {5, 1, 11, 6, 1.5};
constexpr Shape Wheels[] = {{1.5, 2.5, 4, 6.5, 0},
                            {12, 2.5, 14.5, 6.5, 0},
                            {1.5, 9.5, 4, 13.5, 0},
                            {12, 9.5, 14.5, 13.5, 0}};
constexpr Shape Axles[] = {
    {4, 4, 5, 5, 0}, {11, 4, 12, 5, 0}, {4, 11, 5, 12, 0}, {11, 11, 12, 12, 0}};
// Screen pixels per unit the small drawing is made at, before it is scaled down.
constexpr int SmallUnitPx = 16;
constexpr int SmallSide = 16 * SmallUnitPx;

// The shape grown (or shrunk, d < 0) by d units on every side.
Shape Grown(const Shape& s, double d) {
    return {s.x1 - d, s.y1 - d, s.x2 + d, s.y2 + d, s.taper};
}

// Fills a shape in colour, row by row, at SmallUnitPx screen pixels a unit.
void FillShape(const Shape& s, int colour) {
    SetFillStyle(SolidFill, colour);
    const int top = static_cast<int>(s.y1 * SmallUnitPx),
              bottom = static_cast<int>(s.y2 * SmallUnitPx);
    for (int y = top; y < bottom; ++y) {
        const double narrow = s.taper * (1 - (y + 0.5 - top) / (bottom - top));
        Bar(static_cast<int>((s.x1 + narrow) * SmallUnitPx), y,
            static_cast<int>((s.x2 - narrow) * SmallUnitPx) - 1, y);
    }
}

// The bold car: a white rim, a black outline, solid black wheels and axles, the body in the
// screen car's mean gray.
std::vector<uint8_t> SmallCar() {
    ScriptReset();
    InitGraphics();
    SetFillStyle(SolidFill, Clear);
    Bar(0, 0, SmallSide - 1, SmallSide - 1);
    const struct {
        double grow;
        int colour;
        bool wheels;
    } layers[] = {{1, White, true}, {0, Black, true}, {-1, DarkGray, false}};
    for (const auto& layer : layers) {
        FillShape(Grown(Body, layer.grow), layer.colour);
        FillShape(Grown(Nose, layer.grow), layer.colour);
        if (!layer.wheels) continue;
        for (const Shape& w : Wheels) FillShape(Grown(w, layer.grow), layer.colour);
        if (layer.colour == Black)
            for (const Shape& a : Axles) FillShape(a, Black);
    }
    std::vector<uint8_t> square(SmallSide * SmallSide);
    const uint8_t* frame = FrameBuffer();
    for (int y = 0; y < SmallSide; ++y)
        for (int x = 0; x < SmallSide; ++x) square[y * SmallSide + x] = frame[y * ScreenWidth + x];
    CloseGraph();
    return square;
}

// The screen's car: the start-up screen cut to the square, the panel around the car made clear
// (its gray where it reaches the square's edge; the gray inside the wheels stays) and a rim of
// white laid around the car.
std::vector<uint8_t> ScreenCar() {
    ScriptReset();
    InitGraphics();
    DrawStartupScreen();
    std::vector<uint8_t> square(CropSide * CropSide);
    const uint8_t* frame = FrameBuffer();
    for (int y = 0; y < CropSide; ++y)
        for (int x = 0; x < CropSide; ++x)
            square[y * CropSide + x] = frame[(CropY + y) * ScreenWidth + CropX + x] & 15;
    CloseGraph();
    std::vector<int> todo;
    for (int i = 0; i < CropSide; ++i)
        for (int p : {i, (CropSide - 1) * CropSide + i, i * CropSide, i * CropSide + CropSide - 1})
            todo.push_back(p);
    while (!todo.empty()) {
        const int p = todo.back();
        todo.pop_back();
        if (square[p] != LightGray) continue;
        square[p] = Clear;
        const int x = p % CropSide, y = p / CropSide;
        if (x > 0) todo.push_back(p - 1);
        if (x + 1 < CropSide) todo.push_back(p + 1);
        if (y > 0) todo.push_back(p - CropSide);
        if (y + 1 < CropSide) todo.push_back(p + CropSide);
    }
    std::vector<uint8_t> rimmed = square;
    for (int y = 0; y < CropSide; ++y) {
        for (int x = 0; x < CropSide; ++x) {
            if (square[y * CropSide + x] != Clear) continue;
            for (int dy = -RimPx; dy <= RimPx; ++dy)
                for (int dx = -RimPx; dx <= RimPx; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < CropSide && ny < CropSide &&
                        square[ny * CropSide + nx] != Clear)
                        rimmed[y * CropSide + x] = White;
                }
        }
    }
    return rimmed;
}

// How much of source pixel [s, s+1) lies within [lo, hi).
double Overlap(int s, double lo, double hi) {
    double a = s > lo ? s : lo, b = s + 1 < hi ? s + 1 : hi;
    return b > a ? b - a : 0;
}

// The square of colour indices scaled to size: each icon pixel the area-weighted mean of the
// pixels it covers, colours weighted by their opacity.
std::vector<uint32_t> Scaled(const std::vector<uint8_t>& square, int side, int size) {
    const double step = static_cast<double>(side) / size;
    std::vector<uint32_t> icon(size * size);
    for (int oy = 0; oy < size; ++oy) {
        for (int ox = 0; ox < size; ++ox) {
            double y0 = oy * step, y1 = y0 + step, x0 = ox * step, x1 = x0 + step;
            double sum[3] = {0, 0, 0}, opaque = 0, weight = 0;
            for (int sy = static_cast<int>(y0); sy < y1 && sy < side; ++sy) {
                for (int sx = static_cast<int>(x0); sx < x1 && sx < side; ++sx) {
                    double w = Overlap(sy, y0, y1) * Overlap(sx, x0, x1);
                    weight += w;
                    const int index = square[sy * side + sx];
                    if (index == Clear) continue;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += w * ((EgaPalette[index] >> (16 - 8 * c)) & 0xFF);
                    opaque += w;
                }
            }
            uint32_t pixel = static_cast<uint32_t>(255 * opaque / weight + 0.5) << 24;
            if (opaque > 0)
                for (int c = 0; c < 3; ++c)
                    pixel |= static_cast<uint32_t>(sum[c] / opaque + 0.5) << (16 - 8 * c);
            icon[oy * size + ox] = pixel;
        }
    }
    return icon;
}

}  // namespace

std::vector<uint32_t> CarIcon(int size) {
    if (size <= LargestSmallIcon) return Scaled(SmallCar(), SmallSide, size);
    return Scaled(ScreenCar(), CropSide, size);
}
