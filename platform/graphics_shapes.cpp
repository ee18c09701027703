// Lines, rectangles and circles on the surface, clipped so that any coordinates are safe.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "platform/graphics.h"
#include "platform/surface.h"

// Products of two coordinate differences need more than 64 bits.
__extension__ typedef __int128 Wide;
__extension__ typedef unsigned __int128 UWide;

static void Plot(int64_t x, int64_t y) {
    if (x < 0 || x >= ScreenWidth || y < 0 || y >= ScreenHeight) return;
    PlotPixel(int(x), int(y), GetColor());
}

// The steps i in [0, n] for which start + sign * i lies in [0, limit), as [*from, *to].
static bool StepsOnScreen(int64_t start, int sign, int64_t n, int64_t limit, int64_t* from,
                          int64_t* to) {
    int64_t lo = sign > 0 ? -start : start - (limit - 1);
    int64_t hi = sign > 0 ? limit - 1 - start : start;
    *from = std::max<int64_t>(lo, 0);
    *to = std::min<int64_t>(hi, n);
    return *from <= *to;
}

// Bresenham's line in closed form: step i along the major axis moves the minor axis by
// round(i * minor / major), so the walk can start where the line enters the screen.
// Drawn from the end with the smaller major coordinate, so a line and its reverse are the same
// pixels (redrawing it in the background colour erases it exactly).
void Line(int x1, int y1, int x2, int y2) {
    int64_t ax = std::abs(int64_t(x2) - x1), ay = std::abs(int64_t(y2) - y1);
    if (ax >= ay ? x2 < x1 : y2 < y1) std::swap(x1, x2), std::swap(y1, y2);
    int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    bool x_major = adx >= ady;
    int64_t n = x_major ? adx : ady, m = x_major ? ady : adx;
    int64_t major0 = x_major ? x1 : y1, minor0 = x_major ? y1 : x1;
    int smajor = x_major ? sx : sy, sminor = x_major ? sy : sx;
    int64_t from, to;
    if (!StepsOnScreen(major0, smajor, n, x_major ? ScreenWidth : ScreenHeight, &from, &to)) return;
    for (int64_t i = from; i <= to; i++) {
        int64_t off = n == 0 ? 0 : int64_t((Wide(2) * i * m + n) / (Wide(2) * n));
        int64_t major = major0 + smajor * i, minor = minor0 + sminor * off;
        if (x_major)
            Plot(major, minor);
        else
            Plot(minor, major);
    }
}

void Rectangle(int x1, int y1, int x2, int y2) {
    Line(x1, y1, x2, y1);
    Line(x2, y1, x2, y2);
    Line(x2, y2, x1, y2);
    Line(x1, y2, x1, y1);
}

static uint64_t ISqrt(UWide n) {
    uint64_t s = uint64_t(std::sqrt(static_cast<long double>(n)));
    while (s > 0 && UWide(s) * s > n) s--;
    while (UWide(s + 1) * (s + 1) <= n) s++;
    return s;
}

// The midpoint circle's height at column t (0 <= t <= r): the largest y with t^2 + y^2 - y < r^2,
// the pixel whose midpoint test keeps it inside.
static int64_t CircleHeight(int64_t r, int64_t t) {
    UWide rest = UWide(4) * (UWide(r) * UWide(r) - UWide(t) * UWide(t));
    return int64_t((ISqrt(rest) + 1) / 2);
}

// Each point of the first octant is mirrored eight ways; only the columns and rows that fall on
// the screen are walked, so huge radii cost no more than small ones.
void Circle(int x, int y, int radius) {
    if (radius < 0) return;
    int64_t cx = x, cy = y, r = radius;
    if (cx + r < 0 || cx - r >= ScreenWidth || cy + r < 0 || cy - r >= ScreenHeight) return;
    int64_t lo = 0, hi = r;  // the octant's last column: largest t with t <= height(t)
    while (lo < hi) {
        int64_t mid = lo + (hi - lo + 1) / 2;
        if (mid <= CircleHeight(r, mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    int64_t last = lo, from, to;
    for (int sign = -1; sign <= 1; sign += 2) {
        if (StepsOnScreen(cx, sign, last, ScreenWidth, &from, &to)) {
            for (int64_t t = from; t <= to; t++) {
                int64_t h = CircleHeight(r, t);
                Plot(cx + sign * t, cy + h);
                Plot(cx + sign * t, cy - h);
            }
        }
        if (StepsOnScreen(cy, sign, last, ScreenHeight, &from, &to)) {
            for (int64_t t = from; t <= to; t++) {
                int64_t h = CircleHeight(r, t);
                Plot(cx + h, cy + sign * t);
                Plot(cx - h, cy + sign * t);
            }
        }
    }
}
