// The start-up screen in a real window equals the golden image made from the scripted backend.
#include "tests/e2e/fixture.h"
#include "tests/e2e/pngread.h"

namespace {

// The golden image is made with the scripted backend's stamp-built session name at its virtual
// start, 21 December 2001 09:05:07; typing the same name makes the header identical.
constexpr const char* GoldenSessionName = "9#5#7#21.#12";

// Compares the shown screen with the golden start-up image, all but the first row's held time.
void ExpectGoldenScreen(App* app, const char* actual_name) {
    const std::string golden_path = YOLK_SOURCE_DIR "/tests/golden/startup.png";
    int w = 0, h = 0;
    Screen golden;
    ASSERT_TRUE(ReadPngRgb(golden_path, &w, &h, &golden)) << "cannot read " << golden_path;
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    Screen shown;
    std::string report;
    int differences = -1;
    // The first pass may still be drawing the table's first row: allow it a moment.
    WaitFor(
        [&] {
            return ScreenWithoutCursor(app, &shown) &&
                   (differences = CompareScreens(shown, golden, {FirstTimeCell}, &report)) == 0;
        },
        5000, 50000);
    if (differences != 0) WriteScreenPng(shown, actual_name);
    EXPECT_EQ(differences, 0) << "pixels differ from " << golden_path << " (shown screen saved as "
                              << actual_name << "):\n"
                              << report;
}

TEST_F(E2eTest, StartupScreenEqualsGolden) {
    ASSERT_NO_FATAL_FAILURE(Start(GoldenSessionName));
    EXPECT_EQ(app.win.scale, 2) << "a 1920x1080 desktop fits the 640x480 screen twice";
    EXPECT_EQ(app.win.offset_x, 0);
    EXPECT_EQ(app.win.offset_y, 0);
    ExpectGoldenScreen(&app, "e2e-startup.png.actual.png");
}

// A window made larger keeps the whole-factor scale, centred between black margins, and the
// mouse still lands where the picture shows the menu.
TEST_F(E2eTest, ResizedWindowIsLetterboxed) {
    ASSERT_NO_FATAL_FAILURE(Start(GoldenSessionName));
    ASSERT_TRUE(ResizeAppWindow(&app.x, app.title, 1500, 1000, &app.win));
    ASSERT_EQ(app.win.scale, 2);
    ASSERT_EQ(app.win.offset_x, 110);
    ASSERT_EQ(app.win.offset_y, 20);
    Shot shot;
    ASSERT_TRUE(
        WaitFor([&] { return TakeShot(&app.x, app.win, &shot) && ScreenShown(shot, app.win); },
                5000, 20000))
        << "the screen was not shown again at the new size";
    // Margins of 110 pixels left and right, 20 above and below.
    const int margin_points[][2] = {{0, 500}, {109, 500}, {1390, 500}, {1499, 999},
                                    {700, 0}, {700, 19},  {700, 980},  {700, 999}};
    for (const auto& p : margin_points) {
        EXPECT_EQ(shot.rgb[static_cast<size_t>(p[1]) * shot.width + p[0]], 0u)
            << "margin pixel (" << p[0] << "," << p[1] << ")";
    }
    ExpectGoldenScreen(&app, "e2e-resized.png.actual.png");

    ClickAt(&app.x, app.win, AboutX, MenuY);
    Screen now;
    EXPECT_TRUE(WaitFor(
        [&] {
            return ScreenNow(&app, &now) && AreaHasColour(now, {245, 200, 340, 208}, EgaRgb(3));
        },
        5000, 20000))
        << "a click on HAKKINDA at the letterboxed position did not open the about box";
}

// The pointer stays still while the window grows from 640x480 to 1280x960: at the new scale it
// points at another place of the screen, and the cursor and the menu's hover go there at once,
// without a motion.
TEST_F(E2eTest, AResizeMapsTheStillPointerAgain) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(ResizeAppWindow(&app.x, app.title, 640, 480, &app.win));
    ASSERT_EQ(app.win.scale, 1);
    const Area hovered = {150, 448, 150, 448};  // KAYDET/DURDUR's top edge: white while hovered
    MovePointer(&app.x, app.win, RecordX, MenuY);
    Screen now;
    ASSERT_TRUE(
        WaitFor([&] { return ScreenNow(&app, &now) && AreaHasColour(now, hovered, EgaRgb(15)); },
                5000, 20000))
        << "the menu item is not hovered";
    ASSERT_TRUE(ResizeAppWindow(&app.x, app.title, 1280, 960, &app.win));
    ASSERT_EQ(app.win.scale, 2);
    // Window pixel (150, 455) is screen pixel (75, 227) now, on the car panel.
    const Area arrow_white = {76, 229, 76, 229};  // inside the arrow's tip
    EXPECT_TRUE(WaitFor(
        [&] {
            return ScreenNow(&app, &now) && AreaHasColour(now, arrow_white, EgaRgb(15)) &&
                   AreaHasColour(now, hovered, EgaRgb(7));
        },
        5000, 20000))
        << "the cursor is not drawn at (75,227) or the item is still hovered";
}

// Without a window manager the window can be made any size: below 640x480 the screen is shown
// scaled down, the program goes on recording and driving, and the mouse still lands on what the
// picture shows there.
TEST_F(E2eTest, WindowsSmallerThanTheScreenShowItScaledDown) {
    ASSERT_NO_FATAL_FAILURE(Start("SMALL"));
    ASSERT_TRUE(SetNumLock(&app.x, true));
    ClickAt(&app.x, app.win, RecordX, MenuY);
    MovePointer(&app.x, app.win, RestX, RestY);
    ASSERT_TRUE(WaitFor(
        [&] {
            Screen s;
            return ScreenNow(&app, &s) && AreaHasColour(s, RecordingLabel, EgaRgb(4));
        },
        5000, 20000));
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{1, 1}, {320, 240}, {639, 479}, {1280, 960}, {320, 240}};
    const Area dur_mark = {544, 399, 551, 406};  // inside the "Dur" box: black only when checked
    bool clicked = false;
    for (const Size& z : sizes) {
        const std::string at = std::to_string(z.w) + "x" + std::to_string(z.h);
        ASSERT_TRUE(ResizeAppWindow(&app.x, app.title, z.w, z.h, &app.win)) << at;
        for (const char* key : {"Up", "Down", "Up"}) {
            int64_t sent = PressKey(&app.x, key, true);
            EXPECT_GE(AwaitTrace(std::string(key) == "Up" ? 1 : 2, sent), 0)
                << at << ": " << key << " did not reach the port";
            sent = PressKey(&app.x, key, false);
            EXPECT_GE(AwaitTrace(0, sent), 0) << at << ": releasing " << key << " did not stop";
        }
        ASSERT_FALSE(ProgramExited(&app.prog)) << at << ": " << DescribeStatus(app.prog);
        if (z.w != 320) continue;
        // Half the size: logical pixel (x, y) is window pixel (x / 2, y / 2).
        struct Probe {
            int x, y, colour;
        };
        const Probe probes[] = {{12, 12, 8}, {627, 467, 8}, {500, 300, 0}, {412, 87, 7}};
        Shot shot;
        EXPECT_TRUE(WaitFor(
            [&] {
                if (!TakeShot(&app.x, app.win, &shot)) return false;
                for (const Probe& p : probes) {
                    if (shot.rgb[static_cast<size_t>(p.y / 2) * shot.width + p.x / 2] !=
                        EgaRgb(p.colour))
                        return false;
                }
                return true;
            },
            5000, 20000))
            << at << ": the screen is not shown at half its size";
        if (clicked) continue;
        // app.win has scale 1 here, so these are window pixels: the "Dur" box, halved.
        MovePointer(&app.x, app.win, 547 / 2, 402 / 2);
        PressButton(&app.x, 1, true);
        timespec ts{0, 200 * 1000000};
        nanosleep(&ts, nullptr);
        PressButton(&app.x, 1, false);
        MovePointer(&app.x, app.win, RestX / 2, RestY / 2);
        clicked = true;
    }
    ASSERT_TRUE(ResizeAppWindow(&app.x, app.title, 1280, 960, &app.win));
    Screen s;
    EXPECT_TRUE(
        WaitFor([&] { return ScreenNow(&app, &s) && AreaHasColour(s, dur_mark, 0); }, 5000, 20000))
        << "a click on \"Dur\" in the half-size window did not check it";
}

}  // namespace
