// The panels drawn once at start-up: the header with its legend, the car panel and the car.
#include "ui/panels.h"

#include <string>

#include "common/globals.h"
#include "platform/graphics.h"
#include "ui/kit/drawkit.h"

// Draws the header with its legend, the car panel and the car inside it. DrawCarPanel has to run
// before DrawCar, which places every part relative to the corners stored here. The car is made of
// line work and flood fills, so each outline must be closed, in the fill's border colour, before
// its fill.
int16_t CarPanelX1 = 0, CarPanelX2 = 0, CarPanelY1 = 0, CarPanelY2 = 0;

namespace {

const std::string CarPanelText = "020,080,380,430";

// Holds two corners for a wheel but two line ends for the outline, where x1 may exceed x2.
struct Box {
    int x1, y1, x2, y2;
};
struct Point {
    int x, y;
};

// The car, in pixels from the car panel's top-left corner.
constexpr Box Wheels[] = {
    {50, 90, 65, 120}, {150, 90, 165, 120}, {50, 240, 65, 270}, {150, 240, 165, 270}};
// With radius 4, a hub at x = 71 spans 67 to 75: clear of the wheel's edge at 65 and touching the
// body's side at 75.
constexpr Point Hubs[] = {{71, 105}, {144, 105}, {71, 255}, {144, 255}};
constexpr int HubRadius = 4;
// The nose (a hexagon) and the body as one closed outline, open to each other at the nose's base.
constexpr Box Outline[] = {{75, 105, 90, 130},  {140, 105, 125, 130}, {90, 80, 75, 105},
                           {125, 80, 140, 105}, {125, 80, 90, 80},    {125, 130, 140, 130},
                           {75, 130, 90, 130},  {75, 130, 75, 275},   {140, 130, 140, 275},
                           {75, 275, 140, 275}};
// Must lie inside the body, x 75 to 140 and y 130 to 275. The fill reaches the nose through the
// gap between x 90 and 125 at y = 130.
constexpr Point BodySeed = {100, 250};

}  // namespace

void DrawHeaderPanel() {
    SetRect(20, 15, 619, 65);
    DrawRaisedPanel();
    SetColor(Black);
    SetTextStyle(SmallFont, HorizDir, 4);
    OutTextXY(30, 25, " HEDEF PORT : LPT1 / 378h ");
    OutTextXY(30, 40, " OTURUM ADI : " + SessionName);

    SetColor(DarkGray);
    Rectangle(419, 20, 599, 59);
    SetColor(White);
    Rectangle(420, 21, 600, 60);
    SetFillStyle(SolidFill, Black);
    Bar(421, 22, 597, 57);

    SetColor(LightGray);
    SetFillStyle(SolidFill, Cyan);
    Bar(444, 25, 454, 35);
    OutTextXY(459, 23, " Araba duruyor");
    SetFillStyle(SolidFill, LightGray);
    Bar(444, 40, 454, 50);
    OutTextXY(459, 39, " Araba hareket ediyor");
}

void DrawCarPanel() {
    SetRectFromText(CarPanelText);
    DrawDeepFrame();
    // Kept apart from CurrentRect, which DrawCar overwrites with each wheel.
    CarPanelX1 = static_cast<int16_t>(CoordField(CarPanelText, 1));
    CarPanelY1 = static_cast<int16_t>(CoordField(CarPanelText, 2));
    CarPanelX2 = static_cast<int16_t>(CoordField(CarPanelText, 3));
    CarPanelY2 = static_cast<int16_t>(CoordField(CarPanelText, 4));
}

void DrawCar(int code) {
    if (code != 255) return;
    const int a = CarPanelX1, b = CarPanelY1;

    SetColor(Black);
    for (const Box& w : Wheels) {
        // With the panel at 20, 80 the first wheel covers 70, 170 to 85, 200.
        SetRect(static_cast<int16_t>(a + w.x1), static_cast<int16_t>(b + w.y1),
                static_cast<int16_t>(a + w.x2), static_cast<int16_t>(b + w.y2));
        DrawRaisedPanelInset();
    }

    // The circles come out black because DrawRaisedPanelInset sets black last; the fills below
    // stop at that colour.
    for (const Point& h : Hubs) Circle(a + h.x, b + h.y, HubRadius);
    SetFillStyle(EmptyFill, Black);
    for (const Point& h : Hubs) FloodFill(a + h.x, b + h.y, Black);

    SetColor(Black);
    for (const Box& l : Outline) Line(a + l.x1, b + l.y1, a + l.x2, b + l.y2);

    SetFillStyle(InterleaveFill, LightGray);
    // Runs after the whole outline is drawn: a gap in the black lines would let the pattern spread
    // over the panel.
    FloodFill(a + BodySeed.x, b + BodySeed.y, Black);
}
