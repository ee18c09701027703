// Every way out of the process leaves the data lines at 0, and ends the way it was asked to.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ports.h"
#include "tests/port/tracedchild.h"

namespace {

enum class End { Exit, Return, Signal, Crash };

struct ExitCase {
    const char* what;
    End end;
    int sig;     // the signal sent, for Signal and Crash
    int status;  // exit status for Exit
};

const ExitCase cases[] = {
    {"exit with a status", End::Exit, 0, 3}, {"normal end", End::Return, 0, 0},
    {"SIGINT", End::Signal, SIGINT, 0},      {"SIGTERM", End::Signal, SIGTERM, 0},
    {"SIGHUP", End::Signal, SIGHUP, 0},      {"SIGQUIT", End::Signal, SIGQUIT, 0},
    {"SIGPIPE", End::Signal, SIGPIPE, 0},    {"SIGSEGV sent", End::Crash, SIGSEGV, 0},
    {"SIGABRT", End::Crash, SIGABRT, 0},     {"SIGBUS sent", End::Crash, SIGBUS, 0},
};

// The child: drives the simulated port to 8, then ends as the case says.
[[noreturn]] void Child(const ExitCase& c, const std::string& trace) {
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // A signal the suite's starter left ignored (a shell's background job ignores SIGINT and
    // SIGQUIT) stays ignored by the port's safety: the case's own is put back to its default.
    if (c.sig != 0) signal(c.sig, SIG_DFL);
    tracedchild::OpenTracedSimulatedPort(trace);
    PortOut(LptDataPort, 8);
    switch (c.end) {
        case End::Exit:
            std::exit(c.status);
        case End::Return:
            std::exit(0);  // what returning from main does
        case End::Signal:
        case End::Crash:
            kill(getpid(), c.sig);
            break;
    }
    _exit(101);  // the signal did not end us
}

TEST(Exits, StoppedFromTheTerminalTheCarStops) {
    std::string trace = tracedchild::TempTrace("exit");
    std::fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        tracedchild::OpenTracedSimulatedPort(trace);
        PortOut(LptDataPort, 4);
        kill(getpid(), SIGTSTP);
        // Continued: the port stayed at 0 and can be driven again.
        _exit(PortIn(LptDataPort) == 0 ? 7 : 101);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    EXPECT_TRUE(WIFSTOPPED(status));
    EXPECT_EQ(tracedchild::LastValue(trace), "0");
    kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
    std::remove(trace.c_str());
}

TEST(Exits, EveryWayOutLeavesTheDataLinesAtZero) {
    for (const ExitCase& c : cases) {
        std::string trace = tracedchild::TempTrace("exit");
        std::fflush(stdout);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) Child(c, trace);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_EQ(tracedchild::LastValue(trace), "0") << c.what;
        if (c.end == End::Signal) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << c.what;
        } else if (c.end == End::Crash) {
            // A sanitizer may report the crash and exit instead of dying by the signal.
            EXPECT_FALSE(WIFEXITED(status) &&
                         (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) >= 100))
                << c.what;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << c.what;
        }
        std::remove(trace.c_str());
    }
}

}  // namespace
