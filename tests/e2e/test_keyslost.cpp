// The keys taken from the program while an arrow is held: another client's keyboard grab, the
// focus moved to another window, the window hidden. The release goes elsewhere, so the program
// must stop the car by itself; and once the keys are back, the arrow drives again.
#include "tests/e2e/fixture.h"
#include "tests/e2e/otherclient.h"

namespace {

enum class Taken { Grab, Focus, Hidden };

struct LostCase {
    const char* name;
    Taken how;
    bool num_lock;
    bool follow_num_lock;  // started with --desktop-num-lock: a release alone would not stop it
};

const LostCase LostCases[] = {
    {"GrabNumLockOn", Taken::Grab, true, false},
    {"GrabNumLockOff", Taken::Grab, false, false},
    {"GrabFollowingNumLockOff", Taken::Grab, false, true},
    {"FocusNumLockOn", Taken::Focus, true, false},
    {"FocusNumLockOff", Taken::Focus, false, false},
    {"FocusFollowingNumLockOff", Taken::Focus, false, true},
    {"HiddenNumLockOff", Taken::Hidden, false, false},
    {"HiddenFollowingNumLockOff", Taken::Hidden, false, true},
};

void PrintTo(const LostCase& c, std::ostream* os) {
    *os << c.name;
}

class KeysLost : public E2eTest, public ::testing::WithParamInterface<LostCase> {
  protected:
    OtherClient other;
    void TearDown() override {
        CloseOtherClient(&other);
        E2eTest::TearDown();
    }
};

TEST_P(KeysLost, StopTheCarWhileTheArrowIsHeld) {
    const LostCase& c = GetParam();
    std::string error;
    ASSERT_TRUE(StartApp(&app, "E2E", &error,
                         c.follow_num_lock ? std::vector<std::string>{"--desktop-num-lock"}
                                           : std::vector<std::string>{}))
        << error;
    ASSERT_TRUE(SetNumLock(&app.x, c.num_lock));
    ASSERT_TRUE(OpenOtherClient(&app.x, &other));
    FocusAppWindow(&app.x, app.win);
    MovePointer(&app.x, app.win, RestX, RestY);
    int64_t pressed = PressKey(&app.x, "Up", true);
    ASSERT_GE(AwaitTrace(1, pressed), 0) << "Up did not drive the port to 1";

    // The keys are taken while Up is still held.
    int64_t taken = ClockUs();
    switch (c.how) {
        case Taken::Grab:
            ASSERT_TRUE(GrabKeyboard(&other));
            break;
        case Taken::Focus:
            FocusOtherWindow(&other);
            break;
        case Taken::Hidden:
            HideAppWindow(&app.x, app.win);
            break;
    }
    EXPECT_GE(AwaitTrace(0, taken), 0) << "the car drove on without the keys";
    // The release goes to the other client.
    PressKey(&app.x, "Up", false);
    EXPECT_EQ(Trace().back().value, 0);

    // The keys come back: the same arrow drives again, and its release stops the car.
    switch (c.how) {
        case Taken::Grab:
            UngrabKeyboard(&other);
            break;
        case Taken::Focus:
            break;
        case Taken::Hidden:
            ShowAppWindow(&app.x, app.win);
            break;
    }
    FocusAppWindow(&app.x, app.win);
    int64_t again = PressKey(&app.x, "Up", true);
    ASSERT_GE(AwaitTrace(1, again), 0) << "Up did not drive again once the keys were back";
    int64_t stopping = PressKey(&app.x, "Up", false);
    if (c.follow_num_lock && !c.num_lock) {  // there only left Shift stops it
        PressKey(&app.x, "Shift_L", true);
        PressKey(&app.x, "Shift_L", false);
    }
    EXPECT_GE(AwaitTrace(0, stopping), 0) << "the car did not stop afterwards";
    EXPECT_FALSE(ProgramExited(&app.prog)) << DescribeStatus(app.prog);
}

INSTANTIATE_TEST_SUITE_P(E2e, KeysLost, ::testing::ValuesIn(LostCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
