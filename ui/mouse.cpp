// PLACEHOLDER
#include "ui/mouse.h"
// Defines the mouse and graphics calls with empty bodies; MouseGetState returns 0 and leaves the
// position unwritten.
void InitGraphics() {}
void MouseShow() {}
void MouseHide() {}
uint16_t MouseButtons() { return 0; }
uint8_t MouseGetState(int16_t*, int16_t*) { return 0; }
void MouseSetXRange(int16_t, int16_t) {}
void MouseSetYRange(int16_t, int16_t) {}
void MouseWindow(int16_t, int16_t, int16_t, int16_t) {}
