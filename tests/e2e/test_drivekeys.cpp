// Stopping the car from the real keyboard: what releases an arrow, and what leaves it driving.
#include <time.h>

#include "tests/e2e/fixture.h"

namespace {

// The terminal's hint, said once when the arrows follow a Num Lock that is off.
constexpr const char* ShiftHint = "press and release the left Shift key to stop it";

struct StopCase {
    const char* name;
    bool num_lock;
    bool follow_num_lock;            // started with --desktop-num-lock
    bool hold_up;                    // keep Up held until the action (else pressed and released)
    std::vector<std::string> press;  // keys pressed and released, in order, as the action
    std::vector<std::string> release_held;  // held keys released as the action
    bool stops;                             // the action writes 0
};

// Letting an arrow go stops the car whatever the desktop's Num Lock says: the keyboard model
// sends the gray arrows' release as with Num Lock on, ending in the fake left-Shift release
// 0xAA. Following the desktop's Num Lock, off, only a real left Shift press and release stops it.
// Other keys never touch the port.
const StopCase StopCases[] = {
    {"ReleaseWithNumLock", true, false, true, {}, {"Up"}, true},
    {"ReleaseWithoutNumLock", false, false, true, {}, {"Up"}, true},
    {"ReleaseFollowingNumLockOn", true, true, true, {}, {"Up"}, true},
    {"ReleaseFollowingNumLockOff", false, true, false, {}, {}, false},
    {"LeftShiftWhileHeld", false, false, true, {"Shift_L"}, {}, true},
    {"LeftShiftFollowingNumLockOff", false, true, false, {"Shift_L"}, {}, true},
    {"LetterWhileHeld", false, false, true, {"a"}, {}, false},
    {"OtherExtendedKeyWhileHeld", false, false, true, {"Home"}, {}, false},
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class StopKeys : public E2eTest, public ::testing::WithParamInterface<StopCase> {};

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_P(StopKeys, StopOnlyWhenTheyShould) {
    const StopCase& c = GetParam();
    std::string error;
    ASSERT_TRUE(StartApp(&app, "E2E", &error,
                         c.follow_num_lock ? std::vector<std::string>{"--desktop-num-lock"}
                                           : std::vector<std::string>{}))
        << error;
    ASSERT_TRUE(SetNumLock(&app.x, c.num_lock));
    MovePointer(&app.x, app.win, RestX, RestY);
    int64_t pressed = PressKey(&app.x, "Up", true);
    if (!c.hold_up) PressKey(&app.x, "Up", false);
    ASSERT_GE(AwaitTrace(1, pressed), 0) << "Up did not drive the port to 1";
    size_t before = Trace().size();

    int64_t acted = ClockUs();
    for (const std::string& k : c.release_held) PressKey(&app.x, k, false);
    for (const std::string& k : c.press) {
        PressKey(&app.x, k, true);
        PressKey(&app.x, k, false);
    }
    if (c.stops) {
        int zero = AwaitTrace(0, acted);
        ASSERT_GE(zero, 0) << "the car was not stopped";
        EXPECT_EQ(static_cast<size_t>(zero), before) << "the stop was not the next write";
        // Stopped, not stuck: the same arrow drives again.
        if (c.hold_up && c.release_held.empty()) PressKey(&app.x, "Up", false);
        int64_t again = PressKey(&app.x, "Up", true);
        PressKey(&app.x, "Up", false);
        EXPECT_GE(AwaitTrace(1, again), 0) << "the same arrow did not drive again";
    } else {
        // Nothing to wait for: give the program a few hundred passes to do the wrong thing.
        timespec ts{0, 300 * 1000000};
        nanosleep(&ts, nullptr);
        EXPECT_EQ(Trace().size(), before) << "the port was written";
        EXPECT_FALSE(ProgramExited(&app.prog)) << DescribeStatus(app.prog);
        // Still listening: a left Shift press and release stops it.
        int64_t shifted = PressKey(&app.x, "Shift_L", true);
        PressKey(&app.x, "Shift_L", false);
        EXPECT_GE(AwaitTrace(0, shifted), 0) << "left Shift did not stop the car afterwards";
    }
    // The hint comes once, and only where releasing an arrow does not stop the car.
    const bool hinted = c.follow_num_lock && !c.num_lock;
    EXPECT_EQ(Count(ReadFileBytes(app.prog.output), ShiftHint), hinted ? 1u : 0u)
        << ReadFileBytes(app.prog.output);
}

INSTANTIATE_TEST_SUITE_P(E2e, StopKeys, ::testing::ValuesIn(StopCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
