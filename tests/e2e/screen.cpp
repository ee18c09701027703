// Reading the logical screen back from screenshots, comparing screens, saving one as PNG.
#include "tests/e2e/screen.h"

#include <png.h>

#include <cstdio>
#include <cstring>

#include "tests/e2e/trace.h"

namespace {

constexpr int W = 640, H = 480;

// Parking places for the pointer, in logical screen pixels, far enough apart that a cursor at
// one never covers a pixel a cursor at another covers.
constexpr int Park[3][2] = {{120, 300}, {300, 40}, {520, 250}};

bool InArea(const Area& a, int x, int y) {
    return x >= a.x1 && x <= a.x2 && y >= a.y1 && y <= a.y2;
}

bool AreaDiffers(const Screen& a, const Screen& b, const Area& area) {
    for (int y = area.y1; y <= area.y2; ++y)
        for (int x = area.x1; x <= area.x2; ++x)
            if (a[y * W + x] != b[y * W + x]) return true;
    return false;
}

}  // namespace

bool ScreenNow(App* app, Screen* screen) {
    Shot shot;
    if (!TakeShot(&app->x, app->win, &shot)) return false;
    screen->assign(static_cast<size_t>(W) * H, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) (*screen)[y * W + x] = LogicalRgb(shot, app->win, x, y);
    return true;
}

bool ScreenWithoutCursor(App* app, Screen* screen) {
    Screen shots[3];
    for (int i = 0; i < 3; ++i) {
        Screen before;
        if (!ScreenNow(app, &before)) return false;
        const int px = Park[i][0], py = Park[i][1];
        MovePointer(&app->x, app->win, px, py);
        // The cursor is drawn at presentation, down and right of the pointer: wait until it is
        // seen at the new place (not at all if the program keeps it hidden).
        const Area under = {px, py, px + 8, py + 12};
        WaitFor([&] { return ScreenNow(app, &shots[i]) && AreaDiffers(shots[i], before, under); },
                500, 5000);
        if (!ScreenNow(app, &shots[i])) return false;
    }
    screen->resize(shots[0].size());
    for (size_t p = 0; p < screen->size(); ++p) {
        bool first_agrees = shots[0][p] == shots[1][p] || shots[0][p] == shots[2][p];
        (*screen)[p] = first_agrees ? shots[0][p] : shots[1][p];
    }
    return true;
}

int CompareScreens(const Screen& actual, const Screen& expected, const std::vector<Area>& skip,
                   std::string* report) {
    int count = 0;
    report->clear();
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            bool skipped = false;
            for (const Area& a : skip) skipped = skipped || InArea(a, x, y);
            uint32_t got = actual[y * W + x], want = expected[y * W + x];
            if (skipped || got == want) continue;
            if (++count <= 8) {
                char line[80];
                std::snprintf(line, sizeof line, "  (%d,%d): shown %06X, expected %06X\n", x, y,
                              got, want);
                *report += line;
            }
        }
    }
    return count;
}

bool WriteScreenPng(const Screen& screen, const std::string& path) {
    std::vector<uint8_t> bytes(screen.size() * 3);
    for (size_t i = 0; i < screen.size(); ++i) {
        bytes[3 * i] = static_cast<uint8_t>(screen[i] >> 16);
        bytes[3 * i + 1] = static_cast<uint8_t>(screen[i] >> 8);
        bytes[3 * i + 2] = static_cast<uint8_t>(screen[i]);
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = W;
    image.height = H;
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr) != 0;
}

bool AreaHasColour(const Screen& screen, const Area& area, uint32_t rgb) {
    for (int y = area.y1; y <= area.y2; ++y)
        for (int x = area.x1; x <= area.x2; ++x)
            if (screen[y * W + x] == rgb) return true;
    return false;
}

int TableRowsShown(App* app) {
    Screen s;
    if (!ScreenNow(app, &s)) return -1;
    const Area dec_cell = {570, 111, 597, 117};  // row 0's ink; each row 10 pixels lower
    int rows = 0;
    for (int row = 0; row < 26; ++row) {
        const int down = 10 * row;
        for (int y = dec_cell.y1 + down, found = 0; y <= dec_cell.y2 + down && !found; ++y)
            for (int x = dec_cell.x1; x <= dec_cell.x2 && !found; ++x)
                if (s[y * 640 + x] != EgaRgb(0)) found = ++rows;
    }
    return rows;
}
