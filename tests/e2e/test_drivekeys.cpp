// Stopping the car from the real keyboard: what releases an arrow, and what leaves it driving.
#include <time.h>

#include "tests/e2e/fixture.h"

namespace {

struct StopCase {
    const char* name;
    bool num_lock;
    bool hold_up;                    // keep Up held until the action (else pressed and released)
    std::vector<std::string> press;  // keys pressed and released, in order, as the action
    std::vector<std::string> release_held;  // held keys released as the action
    bool stops;                             // the action writes 0
};

// With Num Lock on an enhanced keyboard's last byte after a gray arrow's release is the fake
// left-Shift release 0xAA, which stops the car; with Num Lock off nothing stops it but a real
// left Shift press and release. Other keys never touch the port.
const StopCase StopCases[] = {
    {"ReleaseWithNumLock", true, true, {}, {"Up"}, true},
    {"ReleaseWithoutNumLock", false, false, {}, {}, false},
    {"LeftShiftWithoutNumLock", false, false, {"Shift_L"}, {}, true},
    {"LetterWithoutNumLock", false, false, {"a"}, {}, false},
    {"OtherExtendedKey", false, false, {"Home"}, {}, false},
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class StopKeys : public E2eTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopKeys, StopOnlyWhenTheyShould) {
    const StopCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start());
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
        EXPECT_GE(AwaitTrace(0, acted), 0) << "the car was not stopped";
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
}

INSTANTIATE_TEST_SUITE_P(E2e, StopKeys, ::testing::ValuesIn(StopCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
