// The mouse driver functions over the pointer the window reports: hide counter, button mask,
// position in screen pixels kept inside the ranges.
#include <gtest/gtest.h>

#include "platform/buttons.h"
#include "platform/mouse_driver.h"
#include "platform/real/real.h"

namespace {

MouseRegs Call(uint16_t ax, uint16_t cx = 0, uint16_t dx = 0) {
    MouseRegs r;
    r.ax = ax;
    r.cx = cx;
    r.dx = dx;
    MouseInterrupt(&r);
    return r;
}

bool Shown() {
    int x = 0, y = 0;
    return MouseCursorShown(&x, &y);
}

// Runs first in this binary's mouse tests: the driver starts hidden.
TEST(MouseDriver, HideCounterStartsHiddenAndNeverGoesAboveShown) {
    EXPECT_FALSE(Shown());
    struct Step {
        uint16_t function;
        bool shown;
    };
    const Step steps[] = {
        {1, true},  {1, true},  {2, false}, {1, true},  {2, false},
        {2, false}, {1, false}, {1, true},  {2, false}, {1, true},
    };
    for (const Step& s : steps) {
        Call(s.function);
        EXPECT_EQ(Shown(), s.shown) << "after function " << s.function;
    }
}

TEST(MouseDriver, ButtonsGiveTheMaskBits) {
    struct Change {
        int bit;
        bool down;
        uint16_t mask;
    };
    const Change changes[] = {
        {0, true, 1}, {1, true, 3}, {0, false, 2}, {2, true, 6}, {1, false, 4}, {2, false, 0},
    };
    for (const Change& c : changes) {
        MouseButtonChange(c.bit, c.down);
        EXPECT_EQ(Call(3).bx, c.mask);
    }
}

// The window's press and release taken in one go: the press is reported until the loops have
// seen it through their passes (a loop asking the mouse alone: through a run of queries), then
// the release.
TEST(MouseDriver, APressAndItsReleaseTakenTogetherAreReportedInTurn) {
    MouseButtonChange(0, true);
    MouseButtonChange(0, false);
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(Call(3).bx, 1) << "pass " << pass;
        EXPECT_EQ(Call(3).bx, 1) << "pass " << pass;
        ButtonsNewPass();
    }
    EXPECT_EQ(Call(3).bx, 0);

    MouseButtonChange(1, true);
    MouseButtonChange(1, false);
    int pressed_for = 0;
    while (pressed_for < 100 && Call(3).bx == 2) ++pressed_for;
    EXPECT_GT(pressed_for, 1);
    EXPECT_LT(pressed_for, 100) << "the release never came without passes";
    EXPECT_EQ(Call(3).bx, 0);
}

TEST(MouseDriver, PositionStaysInsideTheRanges) {
    Call(7, 0, 639);
    Call(8, 0, 479);
    struct Move {
        int x, y;  // where the pointer is, in screen pixels
        int want_x, want_y;
    };
    MousePointerAt(100, 200);
    MouseRegs r = Call(3);
    EXPECT_EQ(r.cx, 100);
    EXPECT_EQ(r.dx, 200);
    // Confining moves the position into the range at once.
    Call(7, 150, 629);
    Call(8, 10, 469);
    r = Call(3);
    EXPECT_EQ(r.cx, 150);
    EXPECT_EQ(r.dx, 200);
    const Move moves[] = {
        {5, 5, 150, 10},    {639, 479, 629, 469}, {300, 300, 300, 300},
        {629, 10, 629, 10}, {-20, 900, 150, 469},
    };
    for (const Move& m : moves) {
        MousePointerAt(m.x, m.y);
        r = Call(3);
        EXPECT_EQ(r.cx, m.want_x) << m.x << "," << m.y;
        EXPECT_EQ(r.dx, m.want_y) << m.x << "," << m.y;
    }
    // A range given the wrong way round is the same range.
    Call(7, 400, 200);
    MousePointerAt(100, 300);
    EXPECT_EQ(Call(3).cx, 200);
    MousePointerAt(500, 300);
    EXPECT_EQ(Call(3).cx, 400);
    Call(7, 0, 639);
    Call(8, 0, 479);
}

}  // namespace
