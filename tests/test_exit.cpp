// The whole program's start-up, the ways it ends, and the menu band the main loop watches.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/harness/scenario.h"

namespace {

// Pixels of the CIKIS item's frame: on its top edge and on its right edge.
constexpr std::size_t CikisTop = 448 * 640 + 360;
constexpr std::size_t CikisRight = 455 * 640 + 391;

struct Stroke {
    std::vector<PcKey> held;  // pressed first, kept down
    PcKey key;
};

// Drives Up with Num Lock off and keeps it held (the port stays at 1), then types the stroke.
Scenario DrivingThen(const Stroke& stroke) {
    Scenario s;
    s.keys.push_back({100, Key_Up, KeyPress, false, 0});
    uint32_t t = 500;
    for (PcKey held : stroke.held) s.keys.push_back({t += 20, held, KeyPress, false, 0});
    s.keys.push_back({t += 20, stroke.key, KeyPress, false, 0});
    s.end_ms = 2000;
    return s;
}

TEST(StartUp, EndsWithTheMouseConfinedAndShownAndTheCarStopped) {
    Scenario s;
    s.console_input = "H\nkayit\n";
    s.end_ms = 500;
    const ScenarioResult r = RunScenario(s);
    ASSERT_TRUE(r.stopped_at_end) << r.output;
    EXPECT_TRUE(r.display_opened);
    EXPECT_FALSE(r.display_closed);
    EXPECT_EQ(r.PortValues(), (std::vector<uint8_t>{0}));
    EXPECT_EQ(r.mouse.x_min, 10);
    EXPECT_EQ(r.mouse.x_max, 629);
    EXPECT_EQ(r.mouse.y_min, 10);
    EXPECT_EQ(r.mouse.y_max, 469);
    EXPECT_EQ(r.mouse.counter, 0);
    // The dialogue came first, in text mode: its last words are the session name question.
    const std::string last_prompt = "(Iptal=Enter) :";
    ASSERT_GE(r.transcript.size(), last_prompt.size());
    EXPECT_EQ(r.transcript.substr(r.transcript.size() - last_prompt.size()), last_prompt);
    // The background, the menu bar's frame and the black list area of the port table are drawn.
    ASSERT_EQ(r.framebuffer.size(), 640u * 480u);
    EXPECT_EQ(r.framebuffer[12 * 640 + 12], 8);
    EXPECT_EQ(r.framebuffer[300 * 640 + 500], 0);
}

TEST(ExitKeys, EndTheProgramWithThePortAtZero) {
    struct Case {
        const char* name;
        Stroke stroke;
    };
    const Case cases[] = {
        {"Esc", {{}, Key_Esc}},         {"Ctrl-X", {{Key_LCtrl}, Key_X}},
        {"minus", {{}, Key_Minus}},     {"Alt-X", {{Key_LAlt}, Key_X}},
        {"Alt-O", {{Key_LAlt}, Key_O}}, {"Esc while Up is held", {{Key_Up}, Key_Esc}},
    };
    for (const Case& c : cases) {
        const ScenarioResult r = RunScenario(DrivingThen(c.stroke));
        ASSERT_TRUE(r.results_read) << c.name << "\n" << r.output;
        EXPECT_TRUE(r.exited) << c.name;
        EXPECT_FALSE(r.stopped_at_end) << c.name;
        EXPECT_EQ(r.exit_status, 0) << c.name << "\n" << r.output;
        EXPECT_LT(r.end_us, 1000000u) << c.name;
        ASSERT_FALSE(r.port_trace.empty()) << c.name;
        EXPECT_EQ(r.port_trace.back().value, 0) << c.name;
        EXPECT_TRUE(r.display_closed) << c.name;
        // CIKIS was shown pressed on the way out: dark top edge, white right edge.
        ASSERT_EQ(r.framebuffer.size(), 640u * 480u) << c.name;
        EXPECT_EQ(r.framebuffer[CikisTop], 8) << c.name;
        EXPECT_EQ(r.framebuffer[CikisRight], 15) << c.name;
        const std::vector<uint8_t> values = r.PortValues();
        EXPECT_NE(std::find(values.begin(), values.end(), 1), values.end()) << c.name;
    }
}

TEST(ExitKeys, OtherKeysKeepTheProgramAndTheCarGoing) {
    const Stroke strokes[] = {
        {{}, Key_X},  {{}, Key_O},          {{}, Key_Equals}, {{Key_LAlt}, Key_A},
        {{}, Key_F1}, {{Key_LCtrl}, Key_A}, {{}, Key_Enter},  {{Key_LShift}, Key_Minus},
    };
    for (const Stroke& stroke : strokes) {
        const ScenarioResult r = RunScenario(DrivingThen(stroke));
        EXPECT_TRUE(r.stopped_at_end) << stroke.key << "\n" << r.output;
        EXPECT_EQ(r.PortValues(), (std::vector<uint8_t>{0, 0, 1})) << stroke.key;
        ASSERT_EQ(r.framebuffer.size(), 640u * 480u);
        EXPECT_NE(r.framebuffer[CikisTop], 8) << stroke.key;
    }
}

// With the arrow released under Num Lock the port is written 0 on every pass, so the writes in
// a stretch of virtual time count the main loop's passes, and show whether each pass also went
// through the menu tracking.
std::size_t PassesWithMouseAt(int y) {
    Scenario s;
    s.keys.push_back({100, Key_Up, KeyPress, true, 0});
    s.keys.push_back({200, Key_Up, KeyRelease, true, 0});
    s.mouse.push_back({0, 30, y, 0});
    s.end_ms = 1500;
    const ScenarioResult r = RunScenario(s);
    std::size_t passes = 0;
    for (const PortWrite& w : r.port_trace) passes += w.at_us >= 500000 && w.at_us < 1500000;
    return passes;
}

TEST(MenuBand, OnlyStrictlyInsideStartsMenuTracking) {
    const std::size_t outside = PassesWithMouseAt(300);
    ASSERT_GT(outside, 100u);
    EXPECT_EQ(PassesWithMouseAt(443), outside);
    EXPECT_EQ(PassesWithMouseAt(466), outside);
    EXPECT_LT(PassesWithMouseAt(444), outside);
    EXPECT_LT(PassesWithMouseAt(465), outside);
}

}  // namespace
