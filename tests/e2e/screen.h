// The program's 640x480 screen read back from the window, without the mouse cursor.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/app.h"

// 0xRRGGBB per logical pixel, row-major 640x480.
using Screen = std::vector<uint32_t>;

struct Area {
    int x1, y1, x2, y2;  // inclusive
};

// The screen as shown, with the cursor taken out: the pointer is parked at three places far
// apart, a screenshot taken at each, and every pixel taken from the two shots that agree (the
// cursor covers a pixel in at most one of them). The pointer is left at the last place.
bool ScreenWithoutCursor(App* app, Screen* screen);
// The screen as shown now, cursor and all.
bool ScreenNow(App* app, Screen* screen);

// Differences between two screens outside the skipped areas: their count, and a description of
// the first few.
int CompareScreens(const Screen& actual, const Screen& expected, const std::vector<Area>& skip,
                   std::string* report);
// Writes a screen as an RGB PNG (for looking at a failure).
bool WriteScreenPng(const Screen& screen, const std::string& path);
// True if some pixel of the area has this colour.
bool AreaHasColour(const Screen& screen, const Area& area, uint32_t rgb);
// How many rows of the port table hold a value (their DEC cell has ink), -1 if the screen cannot
// be read. A row is drawn, and its line goes to the session file, in a pass of the main loop
// after the change it shows, before that pass shows the screen.
int TableRowsShown(App* app);
