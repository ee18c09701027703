// The menu bar along the bottom of the screen.
#pragma once
#include <cstdint>
#include <string>

extern const std::string MenuNames[6];  // slots 1-6 at indices 0-5
extern const int16_t MenuEdges[7];      // slots' edges 1-7 at indices 0-6
constexpr int16_t MenuTop = 448;
constexpr int16_t MenuBottom = 462;

// style 1 normal, 2 pressed; items: digits of the items to draw, "12345" for the whole bar.
void DrawMenuBar(int style, const std::string& items);
// state 0 normal, 1 hover, 2 pressed.
void DrawMenuItem(int item, int state);
void TrackMenu();
void RunMenuCommand(int item);
