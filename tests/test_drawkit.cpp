// The coordinate-text reader, the three frame styles and the check box, pixel by pixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/scripted/script.h"
#include "ui/kit/drawkit.h"
#include "ui/kit/mouse.h"

namespace {

struct RectCase {
    const char* text;
    int x1, y1, x2, y2;
};

TEST(CoordText, ReadsTheFourFields) {
    const RectCase cases[] = {
        {"015,443,624,466", 15, 443, 624, 466},
        {"020,080,380,430", 20, 80, 380, 430},
        {"405,080,615,430", 405, 80, 615, 430},
        {"4x5,080,615,43?", 0, 80, 615, 0},  // a field that is not a number reads as 0
        {"  5, 80,6 5,430", 5, 80, 0, 430},  // leading blanks only; an inner blank is not a number
        {"015;443;624;466", 15, 443, 624, 466},  // the separators are not looked at
        {"015,443,624", 15, 443, 624, 0},        // a missing field reads as 0
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.text);
        SetRect(1, 2, 3, 4);
        SetRectFromText(c.text);
        EXPECT_EQ(CurrentRect.x1, c.x1);
        EXPECT_EQ(CurrentRect.y1, c.y1);
        EXPECT_EQ(CurrentRect.x2, c.x2);
        EXPECT_EQ(CurrentRect.y2, c.y2);
        EXPECT_EQ(CoordField(c.text, 1), c.x1);
        EXPECT_EQ(CoordField(c.text, 4), c.y2);
    }
}

// A screen opened on the scripted backend and painted red, a colour no frame uses, so that a
// pixel drawn outside a rectangle shows.
class Surface : public ::testing::Test {
  protected:
    void SetUp() override {
        ScriptReset();
        ScriptSetEndMs(60000);
        InitGraphics();
        SetFillStyle(SolidFill, Red);
        Bar(0, 0, ScreenWidth - 1, ScreenHeight - 1);
    }
    void TearDown() override { CloseGraph(); }
};

struct PixelCase {
    int x, y, colour;
};

void ExpectPixels(const std::vector<PixelCase>& cases) {
    for (const PixelCase& p : cases) {
        EXPECT_EQ(GetPixel(p.x, p.y), p.colour) << "at (" << p.x << "," << p.y << ")";
    }
}

// The rectangle every frame test uses.
constexpr int X1 = 100, Y1 = 100, X2 = 200, Y2 = 180;

// Around any frame nothing is touched.
const std::vector<PixelCase> Outside = {{X1 - 1, Y1 - 1, Red}, {X2 + 1, Y1, Red},
                                        {X1, Y2 + 1, Red},     {X2 + 1, Y2 + 1, Red},
                                        {X1 - 1, 140, Red},    {150, Y1 - 1, Red}};

TEST_F(Surface, RaisedPanelEdgesAndCorners) {
    DrawRaisedPanel(X1, Y1, X2, Y2);
    ExpectPixels(Outside);
    ExpectPixels({
        {X1, Y1, White},
        {150, Y1, White},
        {X1, 140, White},  // light top and left
        {X2, Y1, Black},
        {X1, Y2, Black},
        {X2, Y2, Black},  // dark wins at corners
        {X2, 140, Black},
        {150, Y2, Black},  // outer shadow
        {X2 - 1, Y1 + 1, DarkGray},
        {X2 - 1, 140, DarkGray},
        {X2 - 1, Y2 - 1, DarkGray},
        {X1 + 1, Y2 - 1, DarkGray},
        {150, Y2 - 1, DarkGray},  // inner shadow
        {X1 + 1, Y1 + 1, LightGray},
        {150, 140, LightGray},
        {X2 - 2, Y2 - 2, LightGray},
        {X1 + 1, Y2 - 2, LightGray},
        {X2 - 2, Y1 + 1, LightGray},  // face
    });
}

TEST_F(Surface, InsetPanelAddsTheInnerTopAndLeftShade) {
    DrawRaisedPanelInset(X1, Y1, X2, Y2);
    ExpectPixels(Outside);
    ExpectPixels({
        {X1, Y1, White},
        {X1, Y1 + 1, White},
        {X1 + 1, Y1, White},
        {X2, Y1, Black},
        {X1, Y2, Black},
        {X2, Y2, Black},
        {X1 + 1, Y1 + 1, DarkGray},
        {X1 + 1, 140, DarkGray},
        {X1 + 1, Y2 - 2, DarkGray},
        {150, Y1 + 1, DarkGray},
        {X2 - 2, Y1 + 1, DarkGray},
        {X2 - 1, Y1 + 1, DarkGray},
        {X2 - 1, 140, DarkGray},
        {X1 + 1, Y2 - 1, DarkGray},
        {150, Y2 - 1, DarkGray},
        {X1 + 2, Y1 + 2, LightGray},
        {150, 140, LightGray},
        {X2 - 2, Y2 - 2, LightGray},
    });
}

TEST_F(Surface, DeepFrameRingsAndFace) {
    DrawDeepFrame(X1, Y1, X2, Y2);
    ExpectPixels(Outside);
    ExpectPixels({
        // outer ring: light gray top and left, black bottom and right
        {X1, Y1, LightGray},
        {150, Y1, LightGray},
        {X1, 140, LightGray},
        {X1, Y2 - 1, LightGray},
        {X2, Y1, Black},
        {X2, 140, Black},
        {X1, Y2, Black},
        {150, Y2, Black},
        {X2, Y2, Black},
        // second ring: white top and left, dark gray bottom and right
        {X1 + 1, Y1 + 1, White},
        {X2 - 2, Y1 + 1, White},
        {X1 + 1, Y2 - 2, White},
        {X2 - 1, Y1 + 1, DarkGray},
        {X2 - 1, 140, DarkGray},
        {X1 + 1, Y2 - 1, DarkGray},
        {X2 - 1, Y2 - 1, DarkGray},
        // rings three and four are face-coloured
        {X1 + 2, Y1 + 2, LightGray},
        {X1 + 3, Y1 + 3, LightGray},
        {X2 - 2, Y2 - 2, LightGray},
        {X2 - 3, Y2 - 3, LightGray},
        {X1 + 2, Y1 + 4, LightGray},
        // fifth ring: dark gray top and left, white bottom and right
        {X1 + 4, Y1 + 4, DarkGray},
        {X2 - 5, Y1 + 4, DarkGray},
        {X1 + 4, Y2 - 5, DarkGray},
        {X2 - 4, Y1 + 4, White},
        {X2 - 4, 140, White},
        {X1 + 4, Y2 - 4, White},
        {X2 - 4, Y2 - 4, White},
        // sixth ring: black top and left, face-coloured bottom and right
        {X1 + 5, Y1 + 5, Black},
        {X2 - 6, Y1 + 5, Black},
        {X1 + 5, Y2 - 6, Black},
        {X2 - 5, Y1 + 5, LightGray},
        {X1 + 5, Y2 - 5, LightGray},
        {X2 - 5, Y2 - 5, LightGray},
        // the face
        {X1 + 6, Y1 + 6, LightGray},
        {150, 140, LightGray},
        {X2 - 6, Y2 - 6, LightGray},
    });
}

TEST_F(Surface, ArgumentlessFormsDrawOnCurrentRect) {
    SetRect(X1, Y1, X2, Y2);
    DrawRaisedPanel();
    std::vector<uint8_t> expected(FrameBuffer(), FrameBuffer() + ScreenWidth * ScreenHeight);
    SetFillStyle(SolidFill, Red);
    Bar(0, 0, ScreenWidth - 1, ScreenHeight - 1);
    DrawRaisedPanel(X1, Y1, X2, Y2);
    EXPECT_EQ(std::vector<uint8_t>(FrameBuffer(), FrameBuffer() + ScreenWidth * ScreenHeight),
              expected);

    ExpectPixels({{X1, Y1, White}});
    SetRect(300, 300, 340, 340);
    DrawDeepFrame();
    ExpectPixels({{300, 300, LightGray}, {340, 340, Black}, {305, 305, Black}});
    SetRect(400, 300, 440, 340);
    DrawRaisedPanelInset();
    ExpectPixels({{401, 301, DarkGray}, {440, 340, Black}, {400, 300, White}});
}

// The check box used here: 12 pixels at (50, 300); its label starts at (67, 302).
constexpr int BoxX = 50, BoxY = 300, BoxSize = 12;

int CountColour(int x1, int y1, int x2, int y2, int colour) {
    int n = 0;
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) n += GetPixel(x, y) == colour;
    }
    return n;
}

TEST_F(Surface, CheckBoxFrame) {
    for (bool checked : {false, true}) {
        SCOPED_TRACE(checked ? "checked" : "unchecked");
        DrawCheckBox(BoxX, BoxY, BoxSize, "Tara", checked);
        const int r = BoxX + BoxSize, b = BoxY + BoxSize;
        ExpectPixels({
            {BoxX - 1, BoxY, Red},
            {r + 1, BoxY, Red},
            {BoxX, b + 1, Red},  // nothing outside
            {BoxX, BoxY, DarkGray},
            {r - 1, BoxY, DarkGray},
            {BoxX, b - 1, DarkGray},
            {r, BoxY, White},
            {BoxX, b, White},
            {r, b, White},
            {r, 305, White},  // fill beyond
            {BoxX + 1, BoxY + 1, Black},
            {r - 2, BoxY + 1, Black},
            {BoxX + 1, b - 2, Black},
            {r - 1, BoxY + 1, LightGray},
            {r - 1, b - 1, LightGray},
            {BoxX + 1, b - 1, LightGray},
        });
    }
}

TEST_F(Surface, UncheckedOverCheckedRemovesTheMarkAndGreysTheLabel) {
    // The mark's cell inside the box's bevel, and the label's 8-pixel row of cells.
    const int mx1 = BoxX + 2, my1 = BoxY + 2, mx2 = BoxX + BoxSize - 2, my2 = BoxY + BoxSize - 2;
    const int lx1 = BoxX + 17, ly1 = BoxY + 2, lx2 = lx1 + 4 * 8 - 1, ly2 = ly1 + 7;

    DrawCheckBox(BoxX, BoxY, BoxSize, "Tara", true);
    EXPECT_GT(CountColour(mx1, my1, mx2, my2, Black), 0) << "no x in a checked box";
    EXPECT_GT(CountColour(lx1, ly1, lx2, ly2, Black), 0) << "checked label not black";
    EXPECT_EQ(CountColour(lx1, ly1, lx2, ly2, DarkGray), 0);

    DrawCheckBox(BoxX, BoxY, BoxSize, "Tara", false);
    EXPECT_EQ(CountColour(mx1, my1, mx2, my2, White), (mx2 - mx1 + 1) * (my2 - my1 + 1))
        << "the x is still there";
    // The old black label is overdrawn in dark gray where the strokes coincide.
    EXPECT_GT(CountColour(lx1, ly1, lx2, ly2, DarkGray), 0);
    EXPECT_EQ(CountColour(lx1, ly1, lx2, ly2, Black), 0);
}

TEST_F(Surface, CheckBoxRestoresTextStyleAndPairsTheCursor) {
    const TextSettings styles[] = {{SmallFont, HorizDir, 4, 0, 2},
                                   {DefaultFont, HorizDir, 0, 0, 2},
                                   {SmallFont, HorizDir, 5, 0, 2}};
    for (const TextSettings& style : styles) {
        SCOPED_TRACE(style.charsize);
        SetTextStyle(style.font, style.direction, style.charsize);
        const MouseRecord before = ScriptMouseRecord();
        DrawCheckBox(BoxX, BoxY, BoxSize, "Dur", style.charsize == 4);
        const MouseRecord after = ScriptMouseRecord();

        TextSettings now;
        GetTextSettings(&now);
        EXPECT_EQ(now.font, style.font);
        EXPECT_EQ(now.direction, style.direction);
        EXPECT_EQ(now.charsize, style.charsize);
        EXPECT_EQ(SavedTextSettings.font, style.font);
        EXPECT_EQ(SavedTextSettings.charsize, style.charsize);

        EXPECT_EQ(after.hide_calls, before.hide_calls + 1);
        EXPECT_EQ(after.show_calls, before.show_calls + 1);
        EXPECT_EQ(after.counter, before.counter);
    }
}

}  // namespace
