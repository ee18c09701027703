// Every way out of the running program leaves the port's data lines at 0.
#include <signal.h>
#include <sys/wait.h>

#include "tests/e2e/fixture.h"

namespace {

enum class Way { Keys, ExitMenu, CloseButton, Signal };

struct ExitCase {
    const char* name;
    Way way;
    bool orderly;                        // ends through the program's own exit: status 0
    std::vector<std::string> keys = {};  // with Way::Keys: pressed in order, released in reverse
    int signal = 0;                      // with Way::Signal: sent to the program
};

// Esc ends the program from the drive keys; the others through the main loop's exit test, by
// their character code (Ctrl-X 24, "-" 45) or their scan code (Alt-X 45, Alt-O 24).
// clang-format off
const ExitCase ExitCases[] = {
    {"EscKey",      Way::Keys,        true,  {"Escape"}},
    {"CtrlX",       Way::Keys,        true,  {"Control_L", "x"}},
    {"Minus",       Way::Keys,        true,  {"minus"}},
    {"AltX",        Way::Keys,        true,  {"Alt_L", "x"}},
    {"AltO",        Way::Keys,        true,  {"Alt_L", "o"}},
    {"ExitMenu",    Way::ExitMenu,    true},
    {"CloseButton", Way::CloseButton, true},
    {"Terminate",   Way::Signal,      false, {}, SIGTERM},
    {"Interrupt",   Way::Signal,      false, {}, SIGINT},
    {"Hangup",      Way::Signal,      false, {}, SIGHUP},
};
// clang-format on

void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}

class ExitWays : public E2eTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitWays, LeaveThePortAtZero) {
    const ExitCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start());
    // With Num Lock off, releasing the arrow leaves the car driving: the way out must stop it.
    ASSERT_TRUE(SetNumLock(&app.x, false));
    MovePointer(&app.x, app.win, RestX, RestY);
    int64_t pressed = PressKey(&app.x, "Up", true);
    PressKey(&app.x, "Up", false);
    ASSERT_GE(AwaitTrace(1, pressed), 0) << "Up did not drive the port to 1";

    switch (c.way) {
        case Way::Keys:
            for (const std::string& k : c.keys) PressKey(&app.x, k, true);
            for (auto k = c.keys.rbegin(); k != c.keys.rend(); ++k) PressKey(&app.x, *k, false);
            break;
        case Way::ExitMenu:
            ClickAt(&app.x, app.win, ExitX, MenuY);
            break;
        case Way::CloseButton:
            RequestClose(&app.x, app.win);
            break;
        case Way::Signal:
            kill(app.prog.pid, c.signal);
            break;
    }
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
