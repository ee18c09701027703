// The guardian on a claimed ppdev port (the fake device): it holds a copy of the claimed
// descriptor, so it must let go of it at every end the program makes itself, before the program
// closes its own, and write nothing to the port the program has stopped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/devices/fakeport.h"
#include "tests/e2e/app.h"
#include "tests/e2e/trace.h"

namespace {

using fakeport::Call;

enum class Way { Esc, Terminate };

struct EndCase {
    const char* name;
    Way way;
};

const EndCase end_cases[] = {{"Esc", Way::Esc}, {"Terminate", Way::Terminate}};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class GuardianOnPpdev : public fakeport::Run<EndCase> {};

// Starts the program on the fake port and holds Up: the car drives until the end. *guardian is
// the guardian that holds the trace beside the program.
void StartDriving(const fakeport::Port& port, App* app, pid_t* guardian) {
    fakeport::Use(port, "");
    std::string error;
    bool started = StartApp(app, "FAKE", &error, {"--port", port.path});
    fakeport::StopUsing();
    ASSERT_TRUE(started) << error << "\n" << fakeport::Text(port);
    *guardian = OtherHolderOf(app->prog.trace, app->prog.pid);
    ASSERT_GT(*guardian, 0) << "no guardian holds the trace";
    ASSERT_TRUE(SetNumLock(&app->x, false));
    PressKey(&app->x, "Up", true);
}

TEST_P(GuardianOnPpdev, LetsGoOfTheClaimedPortAndWritesNothing) {
    const EndCase& c = GetParam();
    pid_t guardian = 0;
    ASSERT_NO_FATAL_FAILURE(StartDriving(port, &app, &guardian));
    const long pid = app.prog.pid;
    ASSERT_TRUE(WaitFor(
        [&] {
            return !TraceValues(ReadTrace(app.prog.trace)).empty() &&
                   TraceValues(ReadTrace(app.prog.trace)).back() == 1;
        },
        5000));
    if (c.way == Way::Esc) {
        PressKey(&app.x, "Escape", true);
        PressKey(&app.x, "Escape", false);
    } else {
        kill(pid, SIGTERM);
    }
    ASSERT_TRUE(WaitForExit(&app.prog, 10000)) << "the program did not end";
    ASSERT_TRUE(WaitFor([&] { return ProcessGone(guardian); }, 5000));

    std::vector<Call> calls = fakeport::ReadLog(port);
    std::string log = fakeport::Text(port);
    std::vector<std::string> by_guardian;
    size_t guardian_close = calls.size(), program_close = calls.size();
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].pid == guardian) {
            by_guardian.push_back(calls[i].name);
            if (calls[i].name == "close") guardian_close = i;
        } else if (calls[i].pid == pid && calls[i].name == "close") {
            program_close = i;
        }
    }
    // Its one call: the close of its copy.
    EXPECT_EQ(by_guardian, std::vector<std::string>{"close"}) << log;
    if (c.way == Way::Esc) {
        // The program's own close comes last, so the port is free when it has closed it.
        EXPECT_LT(guardian_close, program_close) << log;
        EXPECT_EQ(program_close, calls.size() - 1) << log;
    }
    EXPECT_EQ(TraceValues(ReadTrace(app.prog.trace)), (std::vector<int>{0, 1, 0}));
}

INSTANTIATE_TEST_SUITE_P(Ways, GuardianOnPpdev, ::testing::ValuesIn(end_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The orderly end waits for the guardian to let go of the claimed port: with the guardian held
// stopped, the program's close cannot come before the guardian's, which comes only once it is
// continued; a program that did not wait would close first.
TEST(GuardianOnPpdevStopped, TheOrderlyEndWaitsForTheGuardiansClose) {
    fakeport::Port port = fakeport::Make();
    App app;
    pid_t guardian = 0;
    ASSERT_NO_FATAL_FAILURE(StartDriving(port, &app, &guardian));
    const long pid = app.prog.pid;
    auto written_after_one = [&](int value) {
        bool one = false;
        for (const Call& c : fakeport::ReadLog(port)) {
            if (c.pid != pid || c.name != "PPWDATA") continue;
            if (one && c.value == value) return true;
            one = one || c.value == 1;
        }
        return false;
    };
    auto drives = [&] {
        for (const Call& c : fakeport::ReadLog(port))
            if (c.pid == pid && c.name == "PPWDATA" && c.value == 1) return true;
        return false;
    };
    ASSERT_TRUE(WaitFor(drives, 5000)) << fakeport::Text(port);
    kill(guardian, SIGSTOP);
    PressKey(&app.x, "Escape", true);
    PressKey(&app.x, "Escape", false);
    // The program has stopped the car and is waiting for the guardian.
    ASSERT_TRUE(WaitFor([&] { return written_after_one(0); }, 5000)) << fakeport::Text(port);
    usleep(100000);  // room for a program that does not wait to close
    kill(guardian, SIGCONT);
    ASSERT_TRUE(WaitForExit(&app.prog, 10000)) << "the program did not end";
    ASSERT_TRUE(WaitFor([&] { return ProcessGone(guardian); }, 5000));
    std::vector<Call> calls = fakeport::ReadLog(port);
    size_t guardian_close = calls.size(), program_close = calls.size();
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name != "close") continue;
        if (calls[i].pid == guardian) guardian_close = i;
        if (calls[i].pid == pid) program_close = i;
    }
    std::string log = fakeport::Text(port);
    ASSERT_LT(guardian_close, calls.size()) << log;
    ASSERT_LT(program_close, calls.size()) << log;
    EXPECT_LT(guardian_close, program_close) << log;
    StopApp(&app);
    std::filesystem::remove_all(port.dir);
}

}  // namespace
