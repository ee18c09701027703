// Graphics start-up and the thin layer over the mouse driver.
#pragma once
#include <cstdint>

// Exit status when no display can be had: above every errno value (1 to 133), so it is never
// taken for a session file's error, and above the shell's 128 + signal statuses (up to 192).
constexpr int NoDisplayStatus = 193;
// Before the dialogue: if no display can be had, writes the graphics message and ends the
// program with NoDisplayStatus.
void RequireDisplay();
// Opens graphics, or writes its message and ends the program with NoDisplayStatus.
void InitGraphics();

void MouseShow();
void MouseHide();
uint16_t MouseButtons();
// Position from a first driver query, button mask (low 8 bits) from a second.
uint8_t MouseGetState(int16_t* x, int16_t* y);
void MouseSetXRange(int16_t min, int16_t max);
void MouseSetYRange(int16_t min, int16_t max);
void MouseWindow(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
