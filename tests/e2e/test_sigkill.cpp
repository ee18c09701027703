// SIGKILL at random moments while driving, and the signals the C library keeps to itself (which
// end a program by default but can be given no handler): the guardian leaves the port at 0 every
// time, with a trace line written after the signal.
#include <signal.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>

#include "tests/e2e/fixture.h"
#include "tests/support.h"

namespace {

constexpr int Runs = 6;
constexpr unsigned Seed = 20261222;

TEST(E2eSigkill, WhileDrivingTheTraceEndsOnZeroEveryTime) {
    std::mt19937 random(Seed);
    const char* arrows[] = {"Up", "Down", "Left", "Right"};
    for (int run = 0; run < Runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run) + " of seed " + std::to_string(Seed));
        App app;
        std::string error;
        // The arrows following a Num Lock that is off: a released arrow keeps the car driving.
        ASSERT_TRUE(StartApp(&app, "KILL", &error, {"--desktop-num-lock"})) << error;
        ASSERT_TRUE(SetNumLock(&app.x, false));
        pid_t guardian = OtherHolderOf(app.prog.trace, app.prog.pid);
        EXPECT_GT(guardian, 0) << "no guardian holds the trace";
        // Arrows at random intervals (some inside the dead time of the change before), then the
        // kill at a random moment among them.
        int64_t kill_at = ClockUs() + std::uniform_int_distribution<int>(100, 700)(random) * 1000;
        int last = -1;
        while (ClockUs() < kill_at) {
            int arrow = std::uniform_int_distribution<int>(0, 3)(random);
            if (arrow == last) continue;
            last = arrow;
            PressKey(&app.x, arrows[arrow], true);
            PressKey(&app.x, arrows[arrow], false);
            SleepMs(std::uniform_int_distribution<int>(5, 90)(random));
        }
        int64_t killed_us = ClockUs();
        kill(app.prog.pid, SIGKILL);
        ASSERT_TRUE(WaitForExit(&app.prog, 10000));
        if (guardian > 0) {
            EXPECT_TRUE(WaitFor([&] { return ProcessGone(guardian); }, 5000));
        }
        bool malformed = false;
        std::vector<TraceLine> trace = ReadTrace(app.prog.trace, &malformed);
        EXPECT_FALSE(malformed);
        ASSERT_GE(trace.size(), 2u);
        EXPECT_EQ(trace.back().value, 0) << "the car was left driving";
        EXPECT_GE(trace.back().us, killed_us) << "no 0 written after the kill";
        StopApp(&app);
    }
}

// True if the process catches, ignores or blocks sig (from /proc/PID/status).
bool SignalTaken(pid_t pid, int sig) {
    std::istringstream in(ReadFileBytes("/proc/" + std::to_string(pid) + "/status"));
    uint64_t bit = uint64_t{1} << (sig - 1);
    for (std::string line; std::getline(in, line);) {
        for (const char* field : {"SigBlk:", "SigIgn:", "SigCgt:"}) {
            if (line.rfind(field, 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & bit))
                return true;
        }
    }
    return false;
}

// Signals 32 and 33 are the kernel's first real-time signals, which glibc reserves for its
// threads: the program can give them no handler, yet until glibc puts one of its own there (it
// may, once threads are in use) they end it.
TEST(E2eSigkill, UncatchableSignalsLeaveZeroThroughTheGuardian) {
    for (int sig : {SIGKILL, 32, 33}) {
        SCOPED_TRACE("signal " + std::to_string(sig));
        App app;
        std::string error;
        ASSERT_TRUE(StartApp(&app, "KILL", &error, {"--desktop-num-lock"})) << error;
        if (SignalTaken(app.prog.pid, sig)) {
            std::printf("signal %d: the C library handles it in this run; it ends nothing\n", sig);
            StopApp(&app);
            continue;
        }
        ASSERT_TRUE(SetNumLock(&app.x, false));
        pid_t guardian = OtherHolderOf(app.prog.trace, app.prog.pid);
        EXPECT_GT(guardian, 0) << "no guardian holds the trace";
        int64_t pressed = PressKey(&app.x, "Up", true);
        PressKey(&app.x, "Up", false);
        ASSERT_TRUE(WaitFor(
            [&] { return FindTraceValue(ReadTrace(app.prog.trace), 1, 0, pressed) >= 0; }, 5000));
        int64_t sent_us = ClockUs();
        kill(app.prog.pid, sig);
        ASSERT_TRUE(WaitForExit(&app.prog, 10000));
        EXPECT_TRUE(WIFSIGNALED(app.prog.status) && WTERMSIG(app.prog.status) == sig)
            << DescribeStatus(app.prog);
        if (guardian > 0) {
            EXPECT_TRUE(WaitFor([&] { return ProcessGone(guardian); }, 5000));
        }
        std::vector<TraceLine> trace = ReadTrace(app.prog.trace);
        ASSERT_GE(trace.size(), 2u);
        EXPECT_EQ(trace[trace.size() - 2].value, 1);
        EXPECT_EQ(trace.back().value, 0) << "the car was left driving";
        EXPECT_GE(trace.back().us, sent_us);
        StopApp(&app);
    }
}

// The guardian killed first (pkill -f aimed at the program does not match it, but anything
// may kill it), or stopped (SIGSTOP: there, but answering nothing): the running program notices,
// ends a stopped one, starts a new one and says so once, so a SIGKILL to the program afterwards
// still leaves the port at 0.
TEST(E2eSigkill, AGuardianKilledOrStoppedIsReplacedBeforeTheProgramIsKilled) {
    for (int sig : {SIGKILL, SIGSTOP}) {
        SCOPED_TRACE(sig == SIGKILL ? "killed" : "stopped");
        App app;
        std::string error;
        ASSERT_TRUE(StartApp(&app, "KILL", &error, {"--desktop-num-lock"})) << error;
        ASSERT_TRUE(SetNumLock(&app.x, false));
        pid_t first = OtherHolderOf(app.prog.trace, app.prog.pid);
        ASSERT_GT(first, 0) << "no guardian holds the trace";
        EXPECT_EQ(ReadFileBytes("/proc/" + std::to_string(first) + "/comm"), "yolk-guardian\n");
        kill(first, sig);
        ASSERT_TRUE(WaitFor([&] { return ProcessGone(first); }, 5000))
            << "the guardian was left: " << ReadFileBytes(app.prog.output);
        pid_t second = -1;
        ASSERT_TRUE(WaitFor(
            [&] {
                second = OtherHolderOf(app.prog.trace, app.prog.pid);
                return second > 0 && second != first;
            },
            5000))
            << "no new guardian: " << ReadFileBytes(app.prog.output);
        // With --desktop-num-lock and Num Lock off, the release leaves the car driving.
        int64_t pressed = PressKey(&app.x, "Up", true);
        PressKey(&app.x, "Up", false);
        ASSERT_TRUE(WaitFor(
            [&] { return FindTraceValue(ReadTrace(app.prog.trace), 1, 0, pressed) >= 0; }, 5000));
        kill(app.prog.pid, SIGKILL);
        ASSERT_TRUE(WaitForExit(&app.prog, 10000));
        EXPECT_TRUE(WaitFor([&] { return ProcessGone(second); }, 5000));
        std::vector<TraceLine> trace = ReadTrace(app.prog.trace);
        ASSERT_GE(trace.size(), 2u);
        EXPECT_EQ(trace[trace.size() - 2].value, 1);
        EXPECT_EQ(trace.back().value, 0) << "the car was left driving";
        std::string output = ReadFileBytes(app.prog.output);
        size_t said = 0;
        for (size_t at = output.find("guardian process"); at != std::string::npos;
             at = output.find("guardian process", at + 1))
            ++said;
        EXPECT_EQ(said, 1u) << output;
        StopApp(&app);
    }
}

}  // namespace
