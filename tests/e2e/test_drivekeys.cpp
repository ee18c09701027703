// Stopping the car from the real keyboard: what stops it, what leaves it driving, and what must
// never drive it (a release with a Shift held, taps shorter than the dead time, another key in
// the dead time, a stop and resume of the process with the arrow let go meanwhile).
#include <signal.h>
#include <time.h>

#include "tests/e2e/fixture.h"
#include "tests/support.h"

namespace {

// The terminal's hint, said at every release that leaves the car driving.
constexpr const char* ShiftHint = "press and release the left Shift key to stop it";

enum class Do { Press, Release, Tap, Sleep, AwaitDrive, AwaitStop, Mark, Signal };

struct Step {
    Do what;
    std::string key;  // Press, Release, Tap: the keysym
    int n = 0;        // Sleep: milliseconds; Signal: the signal
};

struct StopCase {
    const char* name;
    bool num_lock;
    bool follow_num_lock;  // started with --desktop-num-lock
    std::vector<Step> steps;
    bool drives_after_mark;  // a value other than 0 may be written after the Mark step
    int value_at_end;        // the port after the steps and a settling time
    int hints;
};

const Step PressUp = {Do::Press, "Up"}, ReleaseUp = {Do::Release, "Up"};
const Step AwaitDrive = {Do::AwaitDrive, ""}, AwaitStop = {Do::AwaitStop, ""};
const Step Mark = {Do::Mark, ""};
Step Tap(const char* key) {
    return {Do::Tap, key};
}
Step Sleep(int ms) {
    return {Do::Sleep, "", ms};
}
Step Signal(int sig) {
    return {Do::Signal, "", sig};
}

const StopCase StopCases[] = {
    // Letting an arrow go stops the car whatever the desktop's Num Lock says; following it,
    // off,
    // the car drives on until left Shift is pressed and released, and the terminal says so.
    {"ReleaseWithNumLock", true, false, {PressUp, AwaitDrive, ReleaseUp, AwaitStop}, true, 0, 0},
    {"ReleaseWithoutNumLock",
     false,
     false,
     {PressUp, AwaitDrive, ReleaseUp, AwaitStop},
     true,
     0,
     0},
    {"ReleaseFollowingNumLockOn",
     true,
     true,
     {PressUp, AwaitDrive, ReleaseUp, AwaitStop},
     true,
     0,
     0},
    {"ReleaseFollowingNumLockOff",
     false,
     true,
     {PressUp, AwaitDrive, ReleaseUp, Sleep(300), Mark, Tap("Shift_L"), AwaitStop},
     false,
     0,
     1},
    {"LeftShiftWhileHeld",
     false,
     false,
     {PressUp, AwaitDrive, Tap("Shift_L"), AwaitStop, ReleaseUp},
     true,
     0,
     0},
    {"LetterWhileHeld",
     false,
     false,
     {PressUp, AwaitDrive, Tap("a"), Sleep(300), Mark, ReleaseUp, AwaitStop},
     false,
     0,
     0},
    {"OtherExtendedKeyWhileHeld",
     false,
     false,
     {PressUp, AwaitDrive, Tap("Home"), Sleep(300), Mark, ReleaseUp, AwaitStop},
     false,
     0,
     0},
    // A Shift held: no fake shifts, so no release byte; the release stops the car all the same.
    {"ReleaseWithRightShiftHeld",
     true,
     false,
     {{Do::Press, "Shift_R"},
      PressUp,
      AwaitDrive,
      Mark,
      ReleaseUp,
      AwaitStop,
      {Do::Release, "Shift_R"}},
     false,
     0,
     0},
    {"ReleaseWithLeftShiftHeld",
     true,
     false,
     {{Do::Press, "Shift_L"},
      PressUp,
      AwaitDrive,
      Mark,
      ReleaseUp,
      AwaitStop,
      {Do::Release, "Shift_L"}},
     false,
     0,
     0},
    // Taps shorter than the dead time, alone or with another key inside it, drive nothing.
    {"ShortTap", true, false, {Mark, PressUp, Sleep(5), ReleaseUp, Sleep(300)}, false, 0, 0},
    {"TapThenNumLock",
     true,
     false,
     {Mark, PressUp, Sleep(5), ReleaseUp, Sleep(20), Tap("Num_Lock"), Sleep(300)},
     false,
     0,
     0},
    {"TapThenLetter",
     true,
     false,
     {Mark, PressUp, Sleep(5), ReleaseUp, Sleep(20), Tap("a"), Sleep(300)},
     false,
     0,
     0},
    {"TapThenCapsLock",
     true,
     false,
     {Mark, PressUp, Sleep(5), ReleaseUp, Sleep(20), Tap("Caps_Lock"), Sleep(300)},
     false,
     0,
     0},
    {"TapThenRightShift",
     true,
     false,
     {Mark, PressUp, Sleep(5), ReleaseUp, Sleep(20), Tap("Shift_R"), Sleep(300)},
     false,
     0,
     0},
    // Following the desktop's Num Lock, turned off while Up is held: the release leaves the car
    // driving, and the terminal says how to stop it.
    {"NumLockTurnedOffWhileHeld",
     true,
     true,
     {PressUp, AwaitDrive, Tap("Num_Lock"), ReleaseUp, Sleep(300), Mark, Tap("Shift_L"), AwaitStop},
     false,
     0,
     1},
    // Stopped with Up held, let go while stopped, resumed: the port goes to 0 and Up's waiting
    // events drive nothing.
    {"StoppedAndResumed",
     true,
     false,
     {PressUp, AwaitDrive, Signal(SIGSTOP), Sleep(100), ReleaseUp, Mark, Signal(SIGCONT), AwaitStop,
      Sleep(300)},
     false,
     0,
     0},
    {"SuspendedAndResumed",
     true,
     false,
     {PressUp, AwaitDrive, Signal(SIGTSTP), AwaitStop, Sleep(100), ReleaseUp, Mark, Signal(SIGCONT),
      Sleep(300)},
     false,
     0,
     0},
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
    int64_t since = ClockUs(), mark = -1;
    for (const Step& s : c.steps) {
        switch (s.what) {
            case Do::Press:
            case Do::Release:
                since = PressKey(&app.x, s.key, s.what == Do::Press);
                break;
            case Do::Tap:
                since = PressKey(&app.x, s.key, true);
                PressKey(&app.x, s.key, false);
                break;
            case Do::Sleep:
                SleepMs(s.n);
                break;
            case Do::AwaitDrive:
                ASSERT_GE(AwaitTrace(1, since), 0) << "Up did not drive the port to 1";
                break;
            case Do::AwaitStop:
                ASSERT_GE(AwaitTrace(0, since), 0) << "the car was not stopped";
                break;
            case Do::Mark:
                mark = since = ClockUs();
                break;
            case Do::Signal:
                since = ClockUs();
                kill(app.prog.pid, s.n);
                break;
        }
    }
    SleepMs(100);
    const std::vector<TraceLine> trace = Trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back().value, c.value_at_end);
    EXPECT_FALSE(ProgramExited(&app.prog)) << DescribeStatus(app.prog);
    int64_t zero_since = -1;
    int direction = 0;
    for (size_t i = 0; i < trace.size(); ++i) {
        const TraceLine& t = trace[i];
        if (!c.drives_after_mark && mark >= 0 && t.us >= mark) {
            EXPECT_EQ(t.value, 0) << "written after the keys were let go, line " << i;
        }
        // Between two directions, the dead time of 0.
        if (t.value != 0 && direction != 0 && t.value != direction) {
            EXPECT_GE(t.us - zero_since, 50000) << "line " << i;
        }
        if (t.value == 0 && i > 0 && trace[i - 1].value != 0) zero_since = t.us;
        if (t.value != 0) direction = t.value;
    }
    EXPECT_EQ(Count(ReadFileBytes(app.prog.output), ShiftHint), static_cast<size_t>(c.hints))
        << ReadFileBytes(app.prog.output);

    // Still listening and not stuck: Up held drives again, its release stops it (following the
    // desktop's Num Lock, which may be off by now, the release alone might not).
    if (c.follow_num_lock) return;
    const int64_t again = PressKey(&app.x, "Up", true);
    EXPECT_GE(AwaitTrace(1, again), 0) << "the same arrow did not drive again";
    const int64_t released = PressKey(&app.x, "Up", false);
    EXPECT_GE(AwaitTrace(0, released), 0) << "the car did not stop afterwards";
}

INSTANTIATE_TEST_SUITE_P(E2e, StopKeys, ::testing::ValuesIn(StopCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
