// The live table of the parallel port's data register, its Tara/Dur switches and recording.
#include "portlog/portlog.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "common/arrows.h"
#include "common/clock.h"
#include "common/globals.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/pacing.h"
#include "portlog/sessionfile.h"
#include "portlog/sessionformat.h"
#include "ui/kit/drawkit.h"
#include "ui/kit/mouse.h"

bool Scanning = true;
bool Recording = false;
uint8_t LogRow = 0;
std::string TimeColumn[LogRows];
std::string BinColumn[LogRows];
std::string DecColumn[LogRows];
int16_t LastPortValue = 0;
double LastChangeTime = 0.0;
bool FirstRowPending = false;

namespace {

// Longest text each column keeps.
constexpr std::size_t TimeWidth = 7, BinWidth = 8, DecWidth = 3;

// Row r's cell starts at this y; its time cell is cleared before each time update.
constexpr int RowY0 = 109, RowStep = 10;
// The stroked font's ink starts at the y it is drawn at and is 7 pixels high. The scroll moves
// the cells' y 121-370 to 111 and the time cell's clear covers y 109-119 of row 0, so a row's
// text is drawn this much lower: its ink (y 111-117 in row 0) lies where both reach, and no
// row leaves pixels above what the scroll rewrites.
constexpr int RowInkDrop = 2;
constexpr int TimeX = 423, PortX = 475, BinX = 513, DecX = 570;
constexpr int TimeCellX2 = 463;

// Check boxes and their click zones.
constexpr int TaraX = 477, DurX = 542, BoxY = 397, BoxSize = 10;
struct Zone {
    int x1, y1, x2, y2;
};
constexpr Zone TaraZone = {475, 395, 525, 410};
constexpr Zone DurZone = {540, 395, 587, 410};

// The recording indicator in the menu bar.
constexpr int IndicatorX = 596, IndicatorY = 454;

// The value handed to UpdatePortLog this pass; AddLogRow adds it.
int16_t pass_value = 0;

int RowY(int row) {
    return RowY0 + RowStep * row;
}
int RowTextY(int row) {
    return RowY(row) + RowInkDrop;
}
int RowColour(int value) {
    return value == 0 ? LightGray : Cyan;
}

std::string Cut(const std::string& text, std::size_t width) {
    return text.substr(0, width);
}

// Seconds with one decimal, right-aligned in seven characters, cut to seven.
std::string TimeText(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%7.1f", seconds);
    return Cut(text, TimeWidth);
}

// The cursor is hidden before drawing only when it is over the panel.
bool MouseOverPanel() {
    int16_t x = 0, y = 0;
    MouseGetState(&x, &y);
    return x > 410 && x < 610 && y > 85 && y < 425;
}

bool InZone(const Zone& zone, int16_t x, int16_t y) {
    return x >= zone.x1 && x <= zone.x2 && y >= zone.y1 && y <= zone.y2;
}

// Holds until the left button alone is no longer pressed; the table and driving stand still,
// but an arrow let go meanwhile stops the car.
uint8_t WaitLeftRelease(int16_t* x, int16_t* y) {
    uint8_t mask;
    do {
        mask = MouseGetState(x, y);
        KeepPortToTheKeys();
    } while (mask == 1);
    return mask;
}

void DrawPanel() {
    SetRectFromText("405,080,615,430");
    DrawRaisedPanel();
    SetFillStyle(SolidFill, LightGray);
    Bar(410, 85, 610, 425);

    SetColor(DarkGray);
    Line(415, 105, 603, 105);
    Line(415, 105, 415, 375);
    SetColor(Black);
    Line(416, 106, 602, 106);
    Line(416, 106, 416, 374);
    SetColor(White);
    Line(603, 105, 603, 375);
    Line(415, 375, 603, 375);
    SetFillStyle(SolidFill, Black);
    Bar(417, 107, 601, 373);

    SetTextStyle(DefaultFont, HorizDir, 0);
    SetColor(Black);
    OutTextXY(428, 94, "TIME");
    OutTextXY(471, 94, "PORT");
    OutTextXY(537, 94, "Bin");
    OutTextXY(569, 94, "DEC");

    DrawCheckBox(DurX, BoxY, BoxSize, "Dur", !Scanning);
    DrawCheckBox(TaraX, BoxY, BoxSize, "Tara", Scanning);

    SetColor(DarkGray);
    Rectangle(420, 387, 598, 416);
    SetColor(White);
    Rectangle(421, 388, 599, 417);

    static const int ring_colour[6] = {0, LightRed, Red, LightRed, Red, DarkGray};
    for (int radius = 5; radius >= 1; --radius) {
        SetColor(ring_colour[radius]);
        Circle(IndicatorX, IndicatorY, radius);
    }

    for (int i = 0; i < LogRows; ++i) {
        TimeColumn[i].clear();
        BinColumn[i].clear();
        DecColumn[i].clear();
    }
    FirstRowPending = true;
    LogRow = 0;
}

// Moves the list up one row on screen and in the columns; the last row is left blank.
void ScrollList() {
    for (int i = 0; i < LogRows - 1; ++i) {
        TimeColumn[i] = TimeColumn[i + 1];
        BinColumn[i] = BinColumn[i + 1];
        DecColumn[i] = DecColumn[i + 1];
    }
    const bool hidden = MouseOverPanel();
    if (hidden) MouseHide();
    std::unique_ptr<unsigned char[]> block(new unsigned char[ImageSize(417, 120, 601, 373)]);
    GetImage(417, 121, 601, 370, block.get());
    PutImage(417, 111, block.get(), CopyPut);
    block.reset();
    SetFillStyle(SolidFill, Black);
    Bar(417, 361, 600, 370);
    if (hidden) MouseShow();
    LogRow = LogRows - 1;
}

void CheckBoxClicks() {
    int16_t x = 0, y = 0;
    uint8_t mask = MouseGetState(&x, &y);
    if (InZone(TaraZone, x, y) && mask == 1 && !Scanning) {
        Scanning = true;
        DrawCheckBox(TaraX, BoxY, BoxSize, "Tara", true);
        DrawCheckBox(DurX, BoxY, BoxSize, "Dur", false);
        mask = WaitLeftRelease(&x, &y);
    }
    if (InZone(DurZone, x, y) && mask == 1 && Scanning) {
        Scanning = false;
        DrawCheckBox(DurX, BoxY, BoxSize, "Dur", true);
        DrawCheckBox(TaraX, BoxY, BoxSize, "Tara", false);
        WaitLeftRelease(&x, &y);
    }
}

}  // namespace

void UpdatePortLog(int value) {
    if (value == -1) {
        DrawPanel();
        return;
    }
    pass_value = static_cast<int16_t>(value);
    // Following the port, the current row's held time changes by the tenth.
    ShowsChangingTime(Scanning);
    if (pass_value == LastPortValue && Scanning) {
        SetFillStyle(SolidFill, Black);
        Bar(TimeX, RowY(LogRow), TimeCellX2, RowY(LogRow) + 10);
        SetTextStyle(SmallFont, HorizDir, 4);
        SetColor(RowColour(LastPortValue));
        TimeColumn[LogRow] = TimeText(std::fabs(NowSeconds() - LastChangeTime));
        OutTextXY(TimeX, RowTextY(LogRow), TimeColumn[LogRow]);
        if (FirstRowPending) {
            FirstRowPending = false;
            AddLogRow();
        }
    } else if (Scanning) {
        ++LogRow;
        AddLogRow();
    }
    CheckBoxClicks();
    BlinkRecordIndicator();
}

void AddLogRow() {
    if (LogRow > LogRows - 1) ScrollList();
    DecColumn[LogRow] = Cut(std::to_string(pass_value), DecWidth);
    BinColumn[LogRow] = Cut(BinaryText(pass_value), BinWidth);
    LastChangeTime = NowSeconds();
    LastPortValue = pass_value;
    TimeColumn[LogRow] = TimeText(NowSeconds() - LastChangeTime);

    const bool hidden = MouseOverPanel();
    if (hidden) MouseHide();
    const int y = RowTextY(LogRow);
    SetTextStyle(SmallFont, HorizDir, 4);
    SetColor(RowColour(pass_value));
    OutTextXY(TimeX, y, TimeColumn[LogRow]);
    OutTextXY(PortX, y, SessionPortText);
    OutTextXY(BinX, y, BinColumn[LogRow]);
    OutTextXY(DecX, y, DecColumn[LogRow]);
    if (Recording) {
        const std::string previous = LogRow == 0 ? std::string() : TimeColumn[LogRow - 1];
        AppendSessionRow(SessionName, previous, SessionPortText, BinColumn[LogRow],
                         DecColumn[LogRow]);
    }
    if (hidden) MouseShow();
}

// A key released during the pulse ends it too, as a keystroke does: releasing the arrow stops
// the car at once, not after the rest of the pulse.
void BlinkRecordIndicator() {
    if (!Recording) return;
    const uint32_t releases = KeyReleaseCount();
    for (int radius = 5; radius >= 1; --radius) {
        SetColor(LightRed);
        Circle(IndicatorX, IndicatorY, radius);
        if (KeyWaiting() || KeyReleaseCount() != releases) return;
        if (ScaledDelayOrKey(5, releases)) return;
    }
    for (int radius = 1; radius <= 5; ++radius) {
        SetColor(Red);
        Circle(IndicatorX, IndicatorY, radius);
        if (KeyWaiting() || KeyReleaseCount() != releases) return;
        if (ScaledDelayOrKey(5, releases)) return;
    }
}
