// Every way out of the running program leaves the port's data lines at 0.
#include <signal.h>
#include <sys/wait.h>

#include "tests/e2e/fixture.h"

namespace {

struct ExitCase {
    const char* name;
    ExitWay way;
    bool orderly;                        // ends through the program's own exit: status 0
    std::vector<std::string> keys = {};  // with ExitWay::Keys: pressed, released in reverse
    int signal = 0;                      // with ExitWay::Signal: sent to the program
};

// Esc ends the program from the drive keys; the others through the main loop's exit test, by
// their character code (Ctrl-X 24, "-" 45) or their scan code (Alt-X 45, Alt-O 24).
// clang-format off
const ExitCase ExitCases[] = {
    {"EscKey",      ExitWay::Keys,        true,  {"Escape"}},
    {"CtrlX",       ExitWay::Keys,        true,  {"Control_L", "x"}},
    {"Minus",       ExitWay::Keys,        true,  {"minus"}},
    {"AltX",        ExitWay::Keys,        true,  {"Alt_L", "x"}},
    {"AltO",        ExitWay::Keys,        true,  {"Alt_L", "o"}},
    {"ExitMenu",    ExitWay::ExitMenu,    true},
    {"CloseButton", ExitWay::CloseButton, true},
    {"Terminate",   ExitWay::Signal,      false, {}, SIGTERM},
    {"Interrupt",   ExitWay::Signal,      false, {}, SIGINT},
    {"Hangup",      ExitWay::Signal,      false, {}, SIGHUP},
};
// clang-format on

void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}

class ExitWays : public E2eTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitWays, LeaveThePortAtZero) {
    const ExitCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start());
    // Up stays held: the way out must stop the car.
    ASSERT_TRUE(SetNumLock(&app.x, false));
    MovePointer(&app.x, app.win, RestX, RestY);
    int64_t pressed = PressKey(&app.x, "Up", true);
    ASSERT_GE(AwaitTrace(1, pressed), 0) << "Up did not drive the port to 1";

    LeaveBy(c.way, c.keys, c.signal);
    ASSERT_TRUE(WaitForExit(&app.prog, 10000)) << "the program did not end";

    std::vector<TraceLine> trace = Trace();
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace.back().value, 0) << "last write to the data lines";
    EXPECT_EQ(trace[trace.size() - 2].value, 1);
    if (c.orderly) {
        EXPECT_TRUE(WIFEXITED(app.prog.status) && WEXITSTATUS(app.prog.status) == 0)
            << DescribeStatus(app.prog) << "\n"
            << ReadFileBytes(app.prog.output);
    }
    EXPECT_TRUE(ListDirectory(app.prog.workdir).empty()) << "nothing was recorded";
}

INSTANTIATE_TEST_SUITE_P(E2e, ExitWays, ::testing::ValuesIn(ExitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
