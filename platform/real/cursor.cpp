// The mouse cursor: a classic arrow, white with a black edge, its tip at the mouse position.
#include "platform/graphics.h"
#include "platform/real/real.h"

namespace {

// 'X' black, '.' white, ' ' see-through.
const char* const arrow[CursorHeight] = {
    "X",         "XX",        "X.X",        "X..X",        "X...X",        "X....X",   "X.....X",
    "X......X",  "X.......X", "X........X", "X.........X", "X......XXXXX", "X...X..X", "X..XX..X",
    "X.X  X..X", "XX   X..X", "X     X..X", "      X..X",  "       XX",
};

}  // namespace

void DrawCursorRow(uint32_t* row, int y, int x, int y_tip, uint32_t black, uint32_t white) {
    int line = y - y_tip;
    if (line < 0 || line >= CursorHeight) return;
    for (int i = 0; arrow[line][i] != '\0'; ++i) {
        int px = x + i;
        if (px < 0 || px >= ScreenWidth || arrow[line][i] == ' ') continue;
        row[px] = arrow[line][i] == 'X' ? black : white;
    }
}
