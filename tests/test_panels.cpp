// The header, the car panel and the car, and the about box over a live screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/scripted/script.h"
#include "portlog/portlog.h"
#include "shell/dialogue.h"
#include "ui/kit/drawkit.h"
#include "ui/kit/mouse.h"
#include "ui/panels.h"

namespace {

std::vector<uint8_t> Screen() {
    return std::vector<uint8_t>(FrameBuffer(), FrameBuffer() + ScreenWidth * ScreenHeight);
}

int At(const std::vector<uint8_t>& screen, int x, int y) {
    return screen[static_cast<size_t>(y) * ScreenWidth + static_cast<size_t>(x)];
}

class Panels : public ::testing::Test {
  protected:
    void SetUp() override { Fresh(); }
    void TearDown() override { CloseGraph(); }
    // A new run: clock at 0, no events, graphics open, the dark gray background.
    void Fresh() {
        ScriptReset();
        ScriptSetEndMs(60000);
        InitGraphics();
        SetFillStyle(SolidFill, DarkGray);
        Bar(10, 10, 629, 469);
    }
};

struct PixelCase {
    int x, y, colour;
};

TEST_F(Panels, HeaderFrameAndLegend) {
    SessionName = "ALFA";
    DrawHeaderPanel();
    const PixelCase cases[] = {
        {20, 15, White},     {619, 15, Black},    {619, 65, Black},    {30, 60, LightGray},
        {419, 20, DarkGray}, {599, 59, DarkGray}, {419, 59, DarkGray}, {598, 58, LightGray},
        {420, 21, White},    {599, 21, White},    {600, 60, White},    {420, 60, White},
        {421, 22, Black},    {597, 57, Black},    {430, 45, Black},    {19, 15, DarkGray},
    };
    for (const PixelCase& p : cases) {
        EXPECT_EQ(GetPixel(p.x, p.y), p.colour) << "at (" << p.x << "," << p.y << ")";
    }
    struct Swatch {
        int x1, y1, x2, y2, colour;
    };
    // Cyan beside "Araba duruyor" (the stopped rows), light gray beside "Araba hareket ediyor".
    const Swatch swatches[] = {{444, 25, 454, 35, Cyan}, {444, 40, 454, 50, LightGray}};
    for (const Swatch& s : swatches) {
        for (int y = s.y1; y <= s.y2; ++y) {
            for (int x = s.x1; x <= s.x2; ++x) ASSERT_EQ(GetPixel(x, y), s.colour) << x << "," << y;
        }
    }
    // Legend texts: light gray strokes on the black box, one line beside each swatch.
    for (int top : {22, 39}) {
        int strokes = 0;
        for (int y = top; y < top + 16 && y <= 57; ++y) {
            for (int x = 459; x <= 597; ++x) {
                const int c = GetPixel(x, y);
                ASSERT_TRUE(c == Black || c == LightGray) << x << "," << y;
                strokes += c == LightGray;
            }
        }
        EXPECT_GT(strokes, 0) << "no legend text near y " << top;
    }
}

// Black pixels of the header's text area left of the legend.
std::vector<bool> HeaderInk(const std::string& name) {
    SessionName = name;
    DrawHeaderPanel();
    std::vector<bool> ink;
    for (int y = 16; y <= 64; ++y) {
        for (int x = 21; x <= 418; ++x) ink.push_back(GetPixel(x, y) == Black);
    }
    return ink;
}

TEST_F(Panels, HeaderShowsTheSessionNameAfterItsLabel) {
    const std::vector<bool> blank = HeaderInk("");
    // The name's line starts at y 40; the target port's line above it is longer than the label.
    const size_t name_line = (38 - 16) * 398;
    int label_end = 0;
    for (size_t i = name_line; i < blank.size(); ++i) {
        if (blank[i]) label_end = std::max(label_end, static_cast<int>(i % 398) + 21);
    }
    ASSERT_GT(label_end, 60) << "no header label drawn";

    const std::vector<bool> alfa = HeaderInk("ALFA");
    const std::vector<bool> zebra = HeaderInk("ZEBRA1234567");
    EXPECT_NE(alfa, zebra);
    for (const std::vector<bool>* named : {&alfa, &zebra}) {
        int extra = 0;
        for (size_t i = 0; i < blank.size(); ++i) {
            if (blank[i]) {
                ASSERT_TRUE((*named)[i]) << "label changed at index " << i;
            }
            if ((*named)[i] && !blank[i]) {
                ++extra;
                ASSERT_GE(i, name_line) << "name drawn above its line";
                ASSERT_GT(static_cast<int>(i % 398) + 21, label_end) << "name not after the label";
            }
        }
        EXPECT_GT(extra, 0);
    }
}

TEST_F(Panels, CarPanelReadsItsCornersAndOnlyCode255DrawsTheCar) {
    DrawCarPanel();
    EXPECT_EQ(CarPanelX1, 20);
    EXPECT_EQ(CarPanelY1, 80);
    EXPECT_EQ(CarPanelX2, 380);
    EXPECT_EQ(CarPanelY2, 430);
    EXPECT_EQ(GetPixel(20, 80), LightGray);
    EXPECT_EQ(GetPixel(380, 430), Black);
    EXPECT_EQ(GetPixel(25, 85), Black);
    EXPECT_EQ(GetPixel(26, 86), LightGray);

    const std::vector<uint8_t> empty = Screen();
    for (int code : {0, 1, 72, 254, 256, -1}) {
        DrawCar(code);
        EXPECT_EQ(Screen(), empty) << "code " << code;
    }
    DrawCar(255);
    EXPECT_NE(Screen(), empty);
}

// The surface's pattern 9 in colour 7 over black, as it lays it on the screen.
std::vector<uint8_t> PatternReference() {
    SetFillStyle(SolidFill, Black);
    Bar(0, 0, ScreenWidth - 1, ScreenHeight - 1);
    SetFillStyle(InterleaveFill, LightGray);
    Bar(0, 0, ScreenWidth - 1, ScreenHeight - 1);
    return Screen();
}

TEST_F(Panels, CarWheelsHubsOutlineAndFill) {
    const std::vector<uint8_t> pattern = PatternReference();
    SetFillStyle(SolidFill, DarkGray);
    Bar(10, 10, 629, 469);
    DrawCarPanel();
    DrawCar(255);
    const std::vector<uint8_t> car = Screen();

    // Wheels: inset panels at these top-left corners, 15 by 30 pixels.
    for (auto [x, y] : {std::pair{70, 170}, {170, 170}, {70, 320}, {170, 320}}) {
        SCOPED_TRACE(testing::Message() << "wheel at " << x << "," << y);
        const PixelCase cases[] = {
            {x, y, White},
            {x, y + 15, White},
            {x + 7, y, White},
            {x + 15, y, Black},
            {x, y + 30, Black},
            {x + 15, y + 30, Black},
            {x + 1, y + 1, DarkGray},
            {x + 1, y + 28, DarkGray},
            {x + 13, y + 1, DarkGray},
            {x + 14, y + 15, DarkGray},
            {x + 7, y + 29, DarkGray},
            {x + 7, y + 15, LightGray},
        };
        for (const PixelCase& p : cases)
            EXPECT_EQ(At(car, p.x, p.y), p.colour) << p.x << "," << p.y;
    }
    // Hubs: black discs of radius 4 with the face around them.
    for (auto [cx, cy] : {std::pair{91, 185}, {164, 185}, {91, 335}, {164, 335}}) {
        SCOPED_TRACE(testing::Message() << "hub at " << cx << "," << cy);
        for (int dy = -4; dy <= 4; ++dy) {
            for (int dx = -4; dx <= 4; ++dx) {
                if (dx * dx + dy * dy <= 12) {
                    EXPECT_EQ(At(car, cx + dx, cy + dy), Black);
                }
            }
        }
        EXPECT_EQ(At(car, cx, cy - 6), LightGray);
        EXPECT_EQ(At(car, cx, cy + 6), LightGray);
    }
    // The outline: ends of every line, and points along the straight ones.
    const PixelCase outline[] = {
        {95, 185, Black},  {110, 210, Black}, {160, 185, Black}, {145, 210, Black},
        {110, 160, Black}, {145, 160, Black}, {127, 160, Black}, {152, 210, Black},
        {100, 210, Black}, {95, 210, Black},  {95, 280, Black},  {95, 355, Black},
        {160, 210, Black}, {160, 280, Black}, {160, 355, Black}, {127, 355, Black},
    };
    for (const PixelCase& p : outline) EXPECT_EQ(At(car, p.x, p.y), p.colour) << p.x << "," << p.y;

    // Inside the body and the nose: exactly the surface's pattern.
    struct Area {
        int x1, y1, x2, y2;
    };
    const Area inside[] = {{96, 211, 159, 354}, {112, 161, 143, 209}};
    for (const Area& a : inside) {
        for (int y = a.y1; y <= a.y2; ++y) {
            for (int x = a.x1; x <= a.x2; ++x) {
                ASSERT_EQ(At(car, x, y), At(pattern, x, y)) << "fill wrong at " << x << "," << y;
            }
        }
    }
    // Just outside the outline the face stays solid light gray, where the pattern has black.
    const Area outside[] = {
        {88, 212, 94, 300}, {161, 212, 167, 300}, {96, 356, 159, 362}, {100, 150, 155, 159}};
    for (const Area& a : outside) {
        int pattern_black = 0;
        for (int y = a.y1; y <= a.y2; ++y) {
            for (int x = a.x1; x <= a.x2; ++x) {
                ASSERT_EQ(At(car, x, y), LightGray) << "fill leaked to " << x << "," << y;
                pattern_black += At(pattern, x, y) == Black;
            }
        }
        ASSERT_GT(pattern_black, 0) << "the pattern has no black here, a leak would not show";
    }
}

// A screen with something under the about box: background, header, car, port table.
void DrawStartScreen() {
    SessionName = "ALFA";
    DrawHeaderPanel();
    UpdatePortLog(-1);
    DrawCarPanel();
    DrawCar(255);
}

// Everything but the port table, which keeps updating while the box waits.
void ExpectSameOutsideTable(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
    for (int y = 0; y < ScreenHeight; ++y) {
        for (int x = 0; x < ScreenWidth; ++x) {
            if (x >= 405 && x <= 615 && y >= 80 && y <= 430) continue;
            ASSERT_EQ(At(after, x, y), At(before, x, y)) << "changed at " << x << "," << y;
        }
    }
}

TEST_F(Panels, AboutBoxWaitsForAFreshPressAndRestoresTheScreen) {
    struct Case {
        const char* name;
        uint16_t held, press;
    };
    const Case cases[] = {
        {"left held, then left", 1, 1},
        {"left held, then right", 1, 2},
        {"both held, then both", 3, 3},
        {"none held, then middle", 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloseGraph();
        Fresh();
        DrawStartScreen();
        ScriptAddMouse({0, 300, 250, c.held});
        ScriptAddMouse({400, 300, 250, 0});
        ScriptAddMouse({700, 300, 250, c.press});
        ScriptAddMouse({900, 300, 250, 0});
        ScriptSetSnapshots({600});
        const std::vector<uint8_t> before = Screen();
        const MouseRecord mouse_before = ScriptMouseRecord();

        ShowAboutBox();

        const uint64_t closed_us = ScriptNowUs();
        EXPECT_GE(closed_us, 700000u) << "closed before the fresh press";
        EXPECT_LT(closed_us, 720000u) << "did not close on the press";
        ExpectSameOutsideTable(before, Screen());
        ASSERT_EQ(ScriptSnapshots().size(), 1u);
        const std::vector<uint8_t>& open = ScriptSnapshots()[0].pixels;
        EXPECT_EQ(At(open, 235, 185), Black) << "the box was not showing while it waited";
        EXPECT_EQ(At(open, 203, 153), White);
        EXPECT_EQ(At(open, 397, 347), Black);
        const MouseRecord mouse_after = ScriptMouseRecord();
        EXPECT_EQ(mouse_after.counter, mouse_before.counter);
        EXPECT_EQ(mouse_after.hide_calls - mouse_before.hide_calls, 2);
        EXPECT_EQ(mouse_after.show_calls - mouse_before.show_calls, 2);
    }
}

// A keystroke pressed while the box is open is read by the box's own passes and acted on: an
// arrow drives the port and its release stops it, a letter is taken; the box stays open until
// the click. Shifting the start moves the keys across every point of a pass.
TEST_F(Panels, AboutBoxKeepsDrivingWhileOpen) {
    struct Case {
        const char* name;
        PcKey key;
        bool drives;
    };
    const Case cases[] = {{"Up", Key_Up, true},
                          {"Down", Key_Down, true},
                          {"a", Key_A, false},
                          {"space", Key_Space, false}};
    for (const Case& c : cases) {
        for (uint64_t shift_us = 0; shift_us < 1600; shift_us += 100) {
            SCOPED_TRACE(testing::Message() << c.name << ", start shifted " << shift_us << " us");
            CloseGraph();
            Fresh();
            DrawStartScreen();
            ScriptAdvanceUs(shift_us);
            ScriptAddKey({200, c.key, KeyPress});
            ScriptAddKey({400, c.key, KeyRelease});
            ScriptAddMouse({800, 300, 250, 2});
            const std::vector<uint8_t> before = Screen();

            ShowAboutBox();

            const uint64_t closed_us = ScriptNowUs();
            EXPECT_GE(closed_us, 800000u) << "a keystroke closed the box";
            EXPECT_LT(closed_us, 802000u) << "the click did not close it";
            EXPECT_FALSE(KeyWaiting()) << "the keystroke was left unread";
            bool drove = false, stopped = false;
            for (const PortWrite& w : ScriptPortTrace()) {
                if (w.value != 0 && w.at_us >= 200000 && w.at_us < 400000) drove = true;
                if (drove && w.value == 0 && w.at_us >= 400000) stopped = true;
            }
            EXPECT_EQ(drove, c.drives) << "the port while the box was open";
            EXPECT_EQ(stopped, c.drives) << "the release did not stop the car";
            ExpectSameOutsideTable(before, Screen());
        }
    }
}

TEST_F(Panels, AboutBoxClosesOnAKeyLeftWaitingAndLeavesIt) {
    DrawStartScreen();
    // Two keystrokes at once: a pass reads one, the other is still waiting at the test.
    ScriptAddKey({300, Key_A, KeyPress});
    ScriptAddKey({300, Key_B, KeyPress});
    ScriptAddKey({350, Key_A, KeyRelease});
    ScriptAddKey({350, Key_B, KeyRelease});
    ScriptAddMouse({2000, 300, 250, 1});

    ShowAboutBox();

    EXPECT_GE(ScriptNowUs(), 300000u);
    EXPECT_LT(ScriptNowUs(), 320000u);
    EXPECT_TRUE(KeyWaiting()) << "the key that closed the box was consumed";
}

}  // namespace
