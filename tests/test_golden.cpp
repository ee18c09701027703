// Whole screens compared pixel for pixel with the images in tests/golden/ (scripts/regen-golden
// rewrites them after an intended change).
#include <gtest/gtest.h>

#include "tests/harness/png.h"
#include "tests/harness/scenario.h"

namespace {

TEST(Golden, StartUpScreen) {
    Scenario s;
    s.end_ms = 450;
    s.mouse.push_back({0, 300, 20, 0});
    const ScenarioResult r = RunScenario(s);
    ASSERT_TRUE(r.stopped_at_end) << r.output;
    EXPECT_TRUE(MatchesGolden(r.framebuffer, "startup"));
}

TEST(Golden, AfterARecordedDrive) {
    // Recording started from the menu, then Up, Left and a release: rows for 1, 0, 4, 0.
    Scenario s;
    s.end_ms = 3450;
    s.mouse = {{0, 300, 20, 0},
               {200, 150, 455, 0},
               {250, 150, 455, 1},
               {350, 150, 455, 0},
               {400, 300, 20, 0}};
    s.keys = {{800, Key_Up, KeyPress},
              {1400, Key_Up, KeyRelease},
              {1700, Key_Left, KeyPress},
              {2300, Key_Left, KeyRelease}};
    const ScenarioResult r = RunScenario(s);
    ASSERT_TRUE(r.stopped_at_end) << r.output;
    EXPECT_TRUE(MatchesGolden(r.framebuffer, "recorded_drive"));
}

}  // namespace
