// Bevelled frames, the check box, and the shared rectangle with its coordinate-text reader.
#include "ui/kit/drawkit.h"

#include "ui/kit/mouse.h"

// Draws raised and deep frames from tables of line segments, whose offsets are resolved against
// the corners of a rectangle. The overloads without arguments use CurrentRect, so SetRect or
// SetRectFromText has to run before them. The check box is drawn directly, and borrows
// SavedTextSettings to put the caller's text settings back.
RectCorners CurrentRect;
TextSettings SavedTextSettings;

// In "015,443,624,466" field 2 starts at character 4 and gives 443. The separators are not
// checked. A sign may follow the blanks, so "-12" gives -12, but a blank after the digits makes
// the field 0.
int CoordField(const std::string& text, int n) {
    if (n < 1 || n > 4) return 0;
    size_t start = static_cast<size_t>(4 * n - 4);
    if (start >= text.size()) return 0;
    std::string field = text.substr(start, 3);
    size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    if (i == field.size()) return 0;
    int value = 0;
    for (; i < field.size(); ++i) {
        if (field[i] < '0' || field[i] > '9') return 0;
        value = value * 10 + (field[i] - '0');
    }
    return negative ? -value : value;
}

// RectCorners declares x1, x2, y1, y2, not the order of these arguments, so the fields are set by
// name.
void SetRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    CurrentRect.x1 = x1;
    CurrentRect.y1 = y1;
    CurrentRect.x2 = x2;
    CurrentRect.y2 = y2;
}

void SetRectFromText(const std::string& text) {
    SetRect(static_cast<int16_t>(CoordField(text, 1)), static_cast<int16_t>(CoordField(text, 2)),
            static_cast<int16_t>(CoordField(text, 3)), static_cast<int16_t>(CoordField(text, 4)));
}

namespace {

struct Segment {
    int ax, ay, bx, by;
};

// One line given as offsets: a value >= 0 counts from x1/y1, a negative one from x2/y2 (-1 is
// x2 itself, -2 is x2-1, ...).
constexpr int FromEnd(int k) {
    // The shift by one keeps 0 free for the near edge: FromEnd(0) is -1 and FromEnd(5) is -6.
    return -1 - k;
}

// Between 20 and 380, offset 5 gives 25 and offset -6 gives 380 - 6 + 1 = 375, five pixels in from
// each side.
int Resolve(int offset, int low, int high) {
    return offset >= 0 ? low + offset : high + offset + 1;
}

void DrawSegments(int colour, const Segment* segments, int count, int x1, int y1, int x2, int y2) {
    SetColor(colour);
    for (int i = 0; i < count; ++i) {
        const Segment& s = segments[i];
        Line(Resolve(s.ax, x1, x2), Resolve(s.ay, y1, y2), Resolve(s.bx, x1, x2),
             Resolve(s.by, y1, y2));
    }
}

// The face and the outer light and dark edges shared by both raised styles.
void DrawRaisedFaceAndLight(int x1, int y1, int x2, int y2) {
    SetFillStyle(SolidFill, LightGray);
    Bar(x1, y1, x2, y2);
    SetColor(White);
    Line(x1, y1, x2, y1);
    Line(x1, y1, x1, y2);
}

// Goes last in both raised styles: its lines take the top right and bottom left corner pixels from
// the white edges.
void DrawRaisedOuterShadow(int x1, int y1, int x2, int y2) {
    SetColor(Black);
    Line(x1, y2, x2, y2);
    Line(x2, y1, x2, y2);
}

constexpr int E0 = FromEnd(0), E1 = FromEnd(1), E2 = FromEnd(2), E3 = FromEnd(3), E4 = FromEnd(4),
              E5 = FromEnd(5), E6 = FromEnd(6);

// The deep frame is six pixels wide. Black and dark grey take the outer bottom and right and the
// inner top and left; white takes the opposite sides, so the rim looks raised and the middle
// sunken. DeepFace fills the rings between.
constexpr Segment DeepBlack[] = {{0, E0, E0, E0}, {5, 5, E6, 5}, {5, 5, 5, E6}, {E0, 0, E0, E0}};
constexpr Segment DeepDark[] = {{1, E1, E1, E1}, {4, 4, E5, 4}, {4, 4, 4, E5}, {E1, 1, E1, E1}};
constexpr Segment DeepFace[] = {{2, E2, E2, E2}, {2, E3, E2, E3}, {5, E5, E5, E5}, {2, 2, E2, 2},
                                {2, 3, E2, 3},   {0, 0, E1, 0},   {2, 2, 2, E2},   {3, 2, 3, E2},
                                {0, 0, 0, E1},   {E2, 2, E2, E2}, {E3, 2, E3, E2}, {E5, 5, E5, E5}};
constexpr Segment DeepLight[] = {{4, E4, E4, E4}, {1, 1, E2, 1}, {1, 1, 1, E2}, {E4, 4, E4, E4}};

constexpr Segment RaisedShade[] = {{E1, 1, E1, E1}, {1, E1, E1, E1}};
// Adds a dark line just inside the white top and left edges, which RaisedShade leaves out.
constexpr Segment InsetShade[] = {{1, 1, 1, E2}, {1, 1, E2, 1}, {E1, 1, E1, E1}, {1, E1, E1, E1}};

// N comes from the array itself, so a segment added to a table is drawn without a count to update.
template <int N>
void DrawTable(int colour, const Segment (&segments)[N], int x1, int y1, int x2, int y2) {
    DrawSegments(colour, segments, N, x1, y1, x2, y2);
}

}  // namespace

void DrawDeepFrame(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    DrawTable(Black, DeepBlack, x1, y1, x2, y2);
    DrawTable(DarkGray, DeepDark, x1, y1, x2, y2);
    DrawTable(LightGray, DeepFace, x1, y1, x2, y2);
    DrawTable(White, DeepLight, x1, y1, x2, y2);
    SetFillStyle(SolidFill, LightGray);
    // The inside begins after the six rings 0 to 5: for x from 20 to 380 it covers 26 to 374.
    Bar(x1 + 6, y1 + 6, x2 - 6, y2 - 6);
}

void DrawRaisedPanel(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    DrawRaisedFaceAndLight(x1, y1, x2, y2);
    DrawTable(DarkGray, RaisedShade, x1, y1, x2, y2);
    DrawRaisedOuterShadow(x1, y1, x2, y2);
}

void DrawRaisedPanelInset(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    DrawRaisedFaceAndLight(x1, y1, x2, y2);
    DrawTable(DarkGray, InsetShade, x1, y1, x2, y2);
    DrawRaisedOuterShadow(x1, y1, x2, y2);
}

void DrawDeepFrame() {
    DrawDeepFrame(CurrentRect.x1, CurrentRect.y1, CurrentRect.x2, CurrentRect.y2);
}
void DrawRaisedPanel() {
    DrawRaisedPanel(CurrentRect.x1, CurrentRect.y1, CurrentRect.x2, CurrentRect.y2);
}
void DrawRaisedPanelInset() {
    DrawRaisedPanelInset(CurrentRect.x1, CurrentRect.y1, CurrentRect.x2, CurrentRect.y2);
}

// The box covers size + 1 pixels each way, while the label starts at x + 17 whatever the size, so
// a size above 16 reaches into it. Text settings are restored at the end; colour and fill style
// are left as last set.
void DrawCheckBox(int16_t x, int16_t y, int16_t size, const std::string& label, bool checked) {
    GetTextSettings(&SavedTextSettings);
    MouseHide();
    SetFillStyle(SolidFill, White);
    Bar(x, y, x + size, y + size);
    SetColor(DarkGray);
    Line(x, y, x + size - 1, y);
    Line(x, y, x, y + size - 1);
    SetColor(Black);
    Line(x + 1, y + 1, x + size - 2, y + 1);
    Line(x + 1, y + 1, x + 1, y + size - 2);
    SetColor(LightGray);
    Line(x + size - 1, y + 1, x + size - 1, y + size - 1);
    Line(x + 1, y + size - 1, x + size - 1, y + size - 1);
    SetTextStyle(DefaultFont, HorizDir, 1);
    // The colour chosen here also serves the label, so an unchecked box has a dimmed one.
    if (checked) {
        SetColor(Black);
        OutTextXY(x + 2, y + 1, "x");
    } else {
        SetColor(DarkGray);
    }
    OutTextXY(x + 17, y + 2, label);
    MouseShow();
    SetTextStyle(SavedTextSettings.font, SavedTextSettings.direction, SavedTextSettings.charsize);
}
