// The about box opens from the menu, closes on a click, and gives back the screen under it; the
// keys typed while it is open drive the car and leave it open.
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

// Arrows pressed while the box is open are read by the box's own passes: each drives the port,
// its release stops it, and the box stays open throughout. (Each key waits for the one before
// to be acted on: two keystrokes waiting at once would close the box, as they should.)
TEST_F(E2eTest, AboutBoxStaysOpenWhileArrowsDrive) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(SetNumLock(&app.x, true));  // an arrow's release stops the car
    ClickAt(&app.x, app.win, AboutX, MenuY);
    Screen now;
    const auto open = [&] {
        return ScreenNow(&app, &now) && AreaHasColour(now, BoxFace, EgaRgb(0)) &&
               AreaHasColour(now, BoxTitle, EgaRgb(3));
    };
    ASSERT_TRUE(WaitFor(open, 5000, 20000)) << "no about box";

    struct Arrow {
        const char* key;
        int value;
    };
    const Arrow arrows[] = {{"Up", 1}, {"Down", 2}, {"Left", 4}, {"Right", 8}};
    for (int trial = 0; trial < 16; ++trial) {
        const Arrow& a = arrows[trial % 4];
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << a.key);
        const int64_t pressed = PressKey(&app.x, a.key, true);
        ASSERT_GE(AwaitTrace(a.value, pressed), 0) << "the arrow did not drive";
        const int64_t released = PressKey(&app.x, a.key, false);
        ASSERT_GE(AwaitTrace(0, released), 0) << "the release did not stop the car";
        ASSERT_TRUE(open()) << "the arrow closed the box";
    }
    ClickAt(&app.x, app.win, RestX, RestY);
    EXPECT_TRUE(
        WaitFor([&] { return ScreenNow(&app, &now) && !AreaHasColour(now, BoxFace, EgaRgb(0)); },
                5000, 20000))
        << "the click did not close the box";
}

}  // namespace
