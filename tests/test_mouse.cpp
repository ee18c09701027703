// The mouse layer over the driver, and the graphics start and its failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/graphics.h"
#include "platform/scripted/script.h"
#include "tests/harness/scenario.h"
#include "ui/kit/mouse.h"

namespace {

// Drives the mouse wrappers and the graphics start against the scripted platform. A test queues
// samples or a display failure, moves the virtual clock, calls the real function, then compares
// coordinates, masks and transcript. The script's state is shared by the whole process, so it is
// reset before anything is queued. A failed graphics start ends the process, so that path runs in
// a death test's child or through RunScenario.
class Mouse : public ::testing::Test {
  protected:
    void SetUp() override {
        ScriptReset();
        ScriptSetEndMs(60000);
    }
};

// The counter stands at -1 after a reset: one show makes it 0, two hides take it to -2, and the
// last show brings it only to -1.
TEST_F(Mouse, ShowAndHideCallTheDriverAndKeepItsCount) {
    MouseShow();
    MouseRecord r = ScriptMouseRecord();
    EXPECT_EQ(r.show_calls, 1);
    EXPECT_EQ(r.counter, 0);
    MouseHide();
    MouseHide();
    r = ScriptMouseRecord();
    EXPECT_EQ(r.hide_calls, 2);
    EXPECT_EQ(r.counter, -2);
    MouseShow();
    EXPECT_EQ(ScriptMouseRecord().counter, -1) << "one show after two hides must not show it";
}

TEST_F(Mouse, RangesReachTheDriver) {
    MouseSetXRange(5, 300);
    MouseRecord r = ScriptMouseRecord();
    EXPECT_EQ(r.x_min, 5);
    EXPECT_EQ(r.x_max, 300);
    EXPECT_EQ(r.y_min, 0) << "a horizontal range changed the vertical one";
    EXPECT_EQ(r.y_max, 479);
    MouseSetYRange(7, 200);
    r = ScriptMouseRecord();
    EXPECT_EQ(r.y_min, 7);
    EXPECT_EQ(r.y_max, 200);
    EXPECT_EQ(r.x_max, 300);

    MouseWindow(10, 10, 629, 469);
    r = ScriptMouseRecord();
    EXPECT_EQ(r.x_min, 10);
    EXPECT_EQ(r.x_max, 629);
    EXPECT_EQ(r.y_min, 10);
    EXPECT_EQ(r.y_max, 469);

    // A pointer beyond the window is held at its edge.
    ScriptAddMouse({0, 0, 479, 0});
    // The first read comes after 1 ms, before this sample is due, so it sees (0,479) held to
    // (10,469). The second, 5 ms later, sees (639,0) held to (629,10).
    ScriptAddMouse({5, 639, 0, 0});
    int16_t x = -1, y = -1;
    ScriptAdvanceUs(1000);
    MouseGetState(&x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 469);
    ScriptAdvanceUs(5000);
    MouseGetState(&x, &y);
    EXPECT_EQ(x, 629);
    EXPECT_EQ(y, 10);
}

TEST_F(Mouse, ButtonsAndStateGiveTheMaskBits) {
    struct Case {
        uint16_t driver;
        uint8_t mask;
    };
    // The last case separates the two calls: MouseButtons passes all 16 bits on, while
    // MouseGetState keeps the low byte, so 0x0102 becomes 0x02.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {7, 7}, {0x0102, 0x02}};
    uint32_t at_ms = 1;
    for (const Case& c : cases) {
        ScriptAddMouse({at_ms, 100, 200, c.driver});
        // Stops 100 us past the sample, 1100 us for the first. The times are unsigned, so the
        // clock must not already be past that point.
        ScriptAdvanceUs(at_ms * 1000 - ScriptNowUs() + 100);
        EXPECT_EQ(MouseButtons(), c.driver);
        int16_t x = 0, y = 0;
        EXPECT_EQ(MouseGetState(&x, &y), c.mask) << "driver mask " << c.driver;
        EXPECT_EQ(x, 100);
        EXPECT_EQ(y, 200);
        at_ms += 10;
    }
}

// A sample that moves the pointer and presses a button at the same moment lands between the two
// queries for some starting time: then the old position comes with the new mask, never the
// other way round.
TEST_F(Mouse, StateTakesPositionFirstAndMaskSecond) {
    constexpr uint32_t ChangeMs = 10;
    bool mixed_seen = false;
    // Quarter steps across three polls give 13 starting points, so some start puts the change
    // between the two queries.
    for (uint64_t lead_us = 0; lead_us <= 3 * PollStepUs; lead_us += PollStepUs / 4) {
        SCOPED_TRACE(lead_us);
        ScriptReset();
        ScriptAddMouse({0, 50, 60, 0});
        ScriptAddMouse({ChangeMs, 300, 310, 1});
        ScriptAdvanceUs(ChangeMs * 1000 - lead_us);
        int16_t x = 0, y = 0;
        const uint8_t mask = MouseGetState(&x, &y);
        const bool old_position = x == 50 && y == 60;
        ASSERT_TRUE(old_position || (x == 300 && y == 310)) << x << "," << y;
        if (!old_position) {
            EXPECT_EQ(mask, 1) << "position taken after the mask";
        }
        if (old_position && mask == 1) mixed_seen = true;
    }
    // Without this check, a single query returning both values would pass every iteration.
    EXPECT_TRUE(mixed_seen) << "position and mask came from one query";
}

// The death test matches only the child's stderr, so the transcript, held in the child's memory,
// is copied there at exit.
void WriteTranscriptToStderr() {
    const std::string& t = ScriptTranscript();
    std::fwrite(t.data(), 1, t.size(), stderr);
}

// The handler must be registered before InitGraphics, which does not return here. The dot in the
// pattern stands for the byte 0x81.
TEST(InitGraphicsDeathTest, FailureWritesTheMessageAndEndsWithItsOwnStatus) {
    EXPECT_EXIT(
        {
            ScriptReset();
            ScriptSetDisplayFails(true);
            std::atexit(WriteTranscriptToStderr);
            InitGraphics();
            std::fputs("InitGraphics returned", stderr);
            std::exit(3);
        },
        ::testing::ExitedWithCode(NoDisplayStatus), "^ Grafik Modu Y.klenemedi HataKodu :-11\r\n$");
}

TEST(InitGraphics, OpensTheScreen) {
    ScriptReset();
    InitGraphics();
    EXPECT_TRUE(ScriptDisplayOpened());
    EXPECT_EQ(GraphResult(), grOk);
    EXPECT_EQ(ScriptTranscript(), "");
    CloseGraph();
}

TEST(InitGraphics, WithNoDisplayTheProgramSaysSoBeforeTheDialogue) {
    Scenario s;
    s.display_fails = true;
    s.console_input = "E\nkayit\n";
    const ScenarioResult r = RunScenario(s);
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.exit_status, NoDisplayStatus);
    EXPECT_NE(r.exit_status, 0);
    EXPECT_NE(r.exit_status, 1);
    // The line alone: no welcome screen, no question asked, so nothing was answered in vain.
    EXPECT_EQ(r.transcript, " Grafik Modu Y\x81klenemedi HataKodu :-11\r\n");
    EXPECT_FALSE(r.display_opened);
    EXPECT_TRUE(r.files.empty());
}

}  // namespace
