// The about box: zooms out from the centre, waits for a key or a click, restores the screen.
#include <memory>
#include <string>

#include "build_config.h"
#include "common/clock.h"
#include "drive/drive.h"
#include "platform/charset.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "ui/kit/drawkit.h"
#include "ui/kit/mouse.h"
#include "ui/panels.h"

namespace {

// The screen block the box may cover.
constexpr int SaveX1 = 200, SaveY1 = 150, SaveX2 = 400, SaveY2 = 350;

void ZoomOut() {
    for (int i = 1; i <= 97; i += 6) {
        SetRect(static_cast<int16_t>(300 - i), static_cast<int16_t>(250 - i),
                static_cast<int16_t>(300 + i), static_cast<int16_t>(250 + i));
        DrawRaisedPanel();
        SetRect(static_cast<int16_t>(303 - i), static_cast<int16_t>(253 - i),
                static_cast<int16_t>(297 + i), static_cast<int16_t>(247 + i));
        DrawRaisedPanel();
        ScaledDelay(5);
    }
}

void DrawAboutTexts() {
    SetRect(228, 178, 372, 292);
    DrawRaisedPanel();
    SetFillStyle(SolidFill, Black);
    Bar(230, 180, 370, 290);

    SetTextStyle(DefaultFont, HorizDir, 0);
    SetColor(Cyan);
    OutTextXY(245, 200, "   YOLKUMAN");
    OutTextXY(250, 215, "    v1.0");

    SetTextStyle(SmallFont, HorizDir, 4);
    SetColor(LightGray);
    OutTextXY(270, 250, Utf8ToCp857(YOLK_ABOUT_AUTHOR));
    OutTextXY(270, 265, Utf8ToCp857(YOLK_ABOUT_ORGANISATION) + " 2001");

    SetTextStyle(SmallFont, HorizDir, 5);
    SetColor(Black);
    OutTextXY(235, 310, "Bir tusa basin . . .");
}

// Driving and the port table go on while the box waits. The key test takes no events and does
// not wait: a keystroke that comes after DriveStep's look is read by the next DriveStep and
// drives; only one that DriveStep saw and left (two at once, or one behind the 0xAA release)
// closes the box.
void WaitForKeyOrClick() {
    int16_t x = 0, y = 0;
    uint8_t buttons = 0;
    do {
        buttons = MouseGetState(&x, &y);
        DriveStep();
    } while (buttons != 0);
    do {
        buttons = MouseGetState(&x, &y);
        DriveStep();
    } while (!KeyLeftWaiting() && buttons == 0);
}

}  // namespace

void ShowAboutBox() {
    MouseHide();
    std::unique_ptr<uint8_t[]> saved(new uint8_t[ImageSize(SaveX1, SaveY1, SaveX2, SaveY2)]);
    GetImage(SaveX1, SaveY1, SaveX2, SaveY2, saved.get());

    ZoomOut();
    DrawAboutTexts();
    MouseShow();

    WaitForKeyOrClick();

    MouseHide();
    PutImage(SaveX1, SaveY1, saved.get(), CopyPut);
    saved.reset();
    MouseShow();
}
