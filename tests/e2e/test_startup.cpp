// The start-up screen in a real window equals the golden image made from the scripted backend.
#include "tests/e2e/fixture.h"
#include "tests/e2e/pngread.h"

namespace {

// The golden image is made with the scripted backend's stamp-built session name at its virtual
// start, 21 December 2001 09:05:07; typing the same name makes the header identical.
constexpr const char* GoldenSessionName = "9#5#7#21.#12";

TEST_F(E2eTest, StartupScreenEqualsGolden) {
    const std::string golden_path = YOLK_SOURCE_DIR "/tests/golden/startup.png";
    int w = 0, h = 0;
    Screen golden;
    ASSERT_TRUE(ReadPngRgb(golden_path, &w, &h, &golden)) << "cannot read " << golden_path;
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    ASSERT_NO_FATAL_FAILURE(Start(GoldenSessionName));
    EXPECT_EQ(app.win.scale, 2) << "a 1920x1080 desktop fits the 640x480 screen twice";

    Screen shown;
    std::string report;
    int differences = -1;
    // The first pass may still be drawing the table's first row: allow it a moment.
    WaitFor(
        [&] {
            return ScreenWithoutCursor(&app, &shown) &&
                   (differences = CompareScreens(shown, golden, {FirstTimeCell}, &report)) == 0;
        },
        5000, 50000);
    if (differences != 0) WriteScreenPng(shown, "e2e-startup.png.actual.png");
    EXPECT_EQ(differences, 0) << "pixels differ from " << golden_path
                              << " (shown screen saved as e2e-startup.png.actual.png):\n"
                              << report;
}

}  // namespace
