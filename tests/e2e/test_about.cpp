// The about box opens from the menu, closes on a click, and gives back the screen under it.
#include "tests/e2e/fixture.h"

namespace {

// Inside the box's black face, on the car panel's light gray before the box opens.
constexpr Area BoxFace = {232, 182, 368, 190};
// The box's title, "   YOLKUMAN", in cyan.
constexpr Area BoxTitle = {245, 200, 340, 208};

TEST_F(E2eTest, AboutBoxOpensClosesAndRestoresTheScreen) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Screen before;
    ASSERT_TRUE(ScreenWithoutCursor(&app, &before));
    ASSERT_FALSE(AreaHasColour(before, BoxFace, EgaRgb(0)));

    ClickAt(&app.x, app.win, AboutX, MenuY);
    Screen now;
    bool opened = WaitFor(
        [&] {
            return ScreenNow(&app, &now) && !AreaHasColour(now, BoxFace, EgaRgb(7)) &&
                   AreaHasColour(now, BoxTitle, EgaRgb(3));
        },
        5000, 20000);
    ASSERT_TRUE(opened) << "no about box with its cyan title on black";

    // Off the menu first, or the click would land on HAKKINDA again.
    ClickAt(&app.x, app.win, RestX, RestY);
    bool closed =
        WaitFor([&] { return ScreenNow(&app, &now) && !AreaHasColour(now, BoxFace, EgaRgb(0)); },
                5000, 20000);
    ASSERT_TRUE(closed) << "the about box did not close on a click";

    Screen after;
    std::string report;
    int differences = -1;
    // The menu item goes from raised back to normal once the loop sees the mouse off it.
    WaitFor(
        [&] {
            return ScreenWithoutCursor(&app, &after) &&
                   (differences = CompareScreens(after, before, {FirstTimeCell}, &report)) == 0;
        },
        5000, 50000);
    if (differences != 0) WriteScreenPng(after, "e2e-about-after.png.actual.png");
    EXPECT_EQ(differences, 0) << "the screen did not come back:\n" << report;
}

}  // namespace
