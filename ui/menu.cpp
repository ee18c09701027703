// PLACEHOLDER
#include "ui/menu.h"
const std::string MenuNames[6] = {};
const int16_t MenuEdges[7] = {};
void DrawMenuBar(int, const std::string&) {}
void DrawMenuItem(int, int) {}
void TrackMenu() {}
void RunMenuCommand(int) {}
