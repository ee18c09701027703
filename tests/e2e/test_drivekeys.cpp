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

enum class Do { Press, Release, Tap, Sleep, AwaitDrive, AwaitStop, AwaitRows, AwaitHint, Signal };

struct Step {
    Do what;
    std::string key;  // Press, Release, Tap: the keysym
    int n = 0;        // Sleep: milliseconds; AwaitRows: the table's rows; Signal: the signal
};

struct StopCase {
    const char* name;
    bool num_lock;
    bool follow_num_lock;  // started with --desktop-num-lock
    std::vector<Step> steps;
    // The trace's values from the start to the end of the steps. A key that must be ignored is
    // followed by one whose effect the trace shows, in X's order of events: the keypad's Up
    // (Num Lock off: the same arrow) drives nothing while Up drives, but drives again once the
    // car was stopped; a probe of Down after the steps must be the next to drive.
    std::vector<int> values;
    int hints;
};

const Step PressUp = {Do::Press, "Up"}, ReleaseUp = {Do::Release, "Up"};
const Step PressKeypadUp = {Do::Press, "KP_Up"}, ReleaseKeypadUp = {Do::Release, "KP_Up"};
const Step AwaitDrive = {Do::AwaitDrive, ""}, AwaitStop = {Do::AwaitStop, ""};
Step Tap(const char* key) {
    return {Do::Tap, key};
}
Step Sleep(int ms) {
    return {Do::Sleep, "", ms};
}
Step Signal(int sig) {
    return {Do::Signal, "", sig};
}
// The table shows its third row (the start's 0, Up's 1, the stop's 0): a pass of the main loop
// has run since the resume and taken the events that waited through the stop, so a key sent
// from now on is one pressed after it.
const Step AwaitStopRow = {Do::AwaitRows, "", 3};
// The terminal says the release left the car driving: the release has been taken.
const Step AwaitHint = {Do::AwaitHint, ""};
const Step TapLeftShift = Tap("Shift_L");

const std::vector<int> DroveUp = {0, 1, 0}, DroveNothing = {0};

const StopCase StopCases[] = {
    // Letting an arrow go stops the car whatever the desktop's Num Lock says; following it,
    // off, the car drives on until left Shift is pressed and released, and the terminal says so.
    {"ReleaseWithNumLock", true, false, {PressUp, AwaitDrive, ReleaseUp, AwaitStop}, DroveUp, 0},
    {"ReleaseWithoutNumLock",
     false,
     false,
     {PressUp, AwaitDrive, ReleaseUp, AwaitStop},
     DroveUp,
     0},
    {"ReleaseFollowingNumLockOn",
     true,
     true,
     {PressUp, AwaitDrive, ReleaseUp, AwaitStop},
     DroveUp,
     0},
    {"ReleaseFollowingNumLockOff",
     false,
     true,
     {PressUp, AwaitDrive, ReleaseUp, AwaitHint, PressKeypadUp, TapLeftShift, AwaitStop,
      ReleaseKeypadUp},
     DroveUp,
     1},
    {"LeftShiftWhileHeld",
     false,
     false,
     {PressUp, AwaitDrive, TapLeftShift, AwaitStop, ReleaseUp},
     DroveUp,
     0},
    {"LetterWhileHeld",
     false,
     false,
     {PressUp, AwaitDrive, Tap("a"), PressKeypadUp, TapLeftShift, AwaitStop, ReleaseKeypadUp,
      ReleaseUp},
     DroveUp,
     0},
    {"OtherExtendedKeyWhileHeld",
     false,
     false,
     {PressUp, AwaitDrive, Tap("Home"), PressKeypadUp, TapLeftShift, AwaitStop, ReleaseKeypadUp,
      ReleaseUp},
     DroveUp,
     0},
    // A Shift held: no fake shifts, so no release byte; the release stops the car all the same.
    {"ReleaseWithRightShiftHeld",
     true,
     false,
     {{Do::Press, "Shift_R"}, PressUp, AwaitDrive, ReleaseUp, AwaitStop, {Do::Release, "Shift_R"}},
     DroveUp,
     0},
    {"ReleaseWithLeftShiftHeld",
     true,
     false,
     {{Do::Press, "Shift_L"}, PressUp, AwaitDrive, ReleaseUp, AwaitStop, {Do::Release, "Shift_L"}},
     DroveUp,
     0},
    // Taps shorter than the dead time, alone or with another key inside it, drive nothing.
    {"ShortTap", true, false, {PressUp, Sleep(5), ReleaseUp}, DroveNothing, 0},
    {"TapThenNumLock",
     true,
     false,
     {PressUp, Sleep(5), ReleaseUp, Sleep(20), Tap("Num_Lock")},
     DroveNothing,
     0},
    {"TapThenLetter",
     true,
     false,
     {PressUp, Sleep(5), ReleaseUp, Sleep(20), Tap("a")},
     DroveNothing,
     0},
    {"TapThenCapsLock",
     true,
     false,
     {PressUp, Sleep(5), ReleaseUp, Sleep(20), Tap("Caps_Lock")},
     DroveNothing,
     0},
    {"TapThenRightShift",
     true,
     false,
     {PressUp, Sleep(5), ReleaseUp, Sleep(20), Tap("Shift_R")},
     DroveNothing,
     0},
    // Following the desktop's Num Lock, turned off while Up is held: the release leaves the car
    // driving, and the terminal says how to stop it.
    {"NumLockTurnedOffWhileHeld",
     true,
     true,
     {PressUp, AwaitDrive, Tap("Num_Lock"), ReleaseUp, AwaitHint, PressKeypadUp, TapLeftShift,
      AwaitStop, ReleaseKeypadUp},
     DroveUp,
     1},
    // Stopped with Up held, let go while stopped, resumed: the port goes to 0 and Up's waiting
    // events drive nothing.
    {"StoppedAndResumed",
     true,
     false,
     {PressUp, AwaitDrive, Signal(SIGSTOP), Sleep(100), ReleaseUp, Signal(SIGCONT), AwaitStop,
      AwaitStopRow},
     DroveUp,
     0},
    {"SuspendedAndResumed",
     true,
     false,
     {PressUp, AwaitDrive, Signal(SIGTSTP), AwaitStop, Sleep(100), ReleaseUp, Signal(SIGCONT),
      AwaitStopRow},
     DroveUp,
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
    int64_t since = ClockUs();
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
            case Do::AwaitRows:
                ASSERT_TRUE(WaitFor([&] { return TableRowsShown(&app) >= s.n; }, 5000, 20000))
                    << "the table did not show " << s.n << " rows";
                break;
            case Do::AwaitHint:
                ASSERT_TRUE(WaitFor(
                    [&] { return Count(ReadFileBytes(app.prog.output), ShiftHint) > 0; }, 5000))
                    << "the terminal did not say how to stop the car";
                break;
            case Do::Signal:
                since = ClockUs();
                kill(app.prog.pid, s.n);
                break;
        }
    }
    EXPECT_FALSE(ProgramExited(&app.prog)) << DescribeStatus(app.prog);

    // Still listening and not stuck, and nothing of the steps still to come: Down drives next,
    // after every key of the steps was taken, and stops (by its release, or following the
    // desktop's Num Lock, which may be off by now, by left Shift).
    const int64_t down = PressKey(&app.x, "Down", true);
    ASSERT_GE(AwaitTrace(2, down), 0)
        << "Down did not drive: " << ::testing::PrintToString(TraceValues(Trace()));
    const int64_t stop =
        c.follow_num_lock ? PressKey(&app.x, "Shift_L", true) : PressKey(&app.x, "Down", false);
    if (c.follow_num_lock) PressKey(&app.x, "Shift_L", false);
    ASSERT_GE(AwaitTrace(0, stop), 0) << "the car did not stop after Down";
    if (c.follow_num_lock) PressKey(&app.x, "Down", false);

    const std::vector<TraceLine> trace = Trace();
    std::vector<int> wanted = c.values;
    wanted.insert(wanted.end(), {2, 0});
    EXPECT_EQ(TraceValues(trace), wanted);
    EXPECT_FALSE(ProgramExited(&app.prog)) << DescribeStatus(app.prog);
    int64_t zero_since = -1;
    int direction = 0;
    for (size_t i = 0; i < trace.size(); ++i) {
        const TraceLine& t = trace[i];
        // Between two directions, the dead time of 0.
        if (t.value != 0 && direction != 0 && t.value != direction) {
            EXPECT_GE(t.us - zero_since, 50000) << "line " << i;
        }
        if (t.value == 0 && i > 0 && trace[i - 1].value != 0) zero_since = t.us;
        if (t.value != 0) direction = t.value;
    }
    EXPECT_EQ(Count(ReadFileBytes(app.prog.output), ShiftHint), static_cast<size_t>(c.hints))
        << ReadFileBytes(app.prog.output);
}

INSTANTIATE_TEST_SUITE_P(E2e, StopKeys, ::testing::ValuesIn(StopCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
