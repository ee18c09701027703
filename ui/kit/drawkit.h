// Bevelled frames and check boxes, and the rectangle they are drawn on.
#pragma once
#include <cstdint>
#include <string>

#include "platform/graphics.h"

struct RectCorners {
    int16_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

// The rectangle the argument-less frame routines draw on.
extern RectCorners CurrentRect;
// Text settings saved by DrawCheckBox while it draws.
extern TextSettings SavedTextSettings;

// Field n (1-4) of a coordinate text "xxx,yyy,xxx,yyy": characters 4n-3 to 4n-1 as a number;
// leading blanks accepted, anything else not a number reads as 0.
int CoordField(const std::string& text, int n);

void SetRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void SetRectFromText(const std::string& text);

void DrawDeepFrame(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void DrawRaisedPanel(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void DrawRaisedPanelInset(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void DrawDeepFrame();
void DrawRaisedPanel();
void DrawRaisedPanelInset();

void DrawCheckBox(int16_t x, int16_t y, int16_t size, const std::string& label, bool checked);
