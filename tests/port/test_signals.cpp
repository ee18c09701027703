// Every signal, 1 to SIGRTMAX: the default-action table matches what the kernel does, and every
// signal that ends or stops the process leaves the data lines at 0 first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ports.h"
#include "port/port.h"
#include "tests/port/tracedchild.h"

namespace {

enum class Seen { Ended, Stopped, Neither, Hung };

void PrintTo(Seen seen, std::ostream* os) {
    const char* names[] = {"ended", "stopped", "neither ended nor stopped", "hung"};
    *os << names[static_cast<int>(seen)];
}

// No core files and no inherited mask or ignored signal: each signal meets its default (or the
// handler a sanitizer put in place).
void PlainChild() {
    prctl(PR_SET_DUMPABLE, 0);
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
        struct sigaction now = {};
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) signal(sig, SIG_DFL);
    }
}

// True if the C library lets the program handle sig.
bool Catchable(int sig) {
    struct sigaction now = {};
    return sig != SIGKILL && sig != SIGSTOP && sigaction(sig, nullptr, &now) == 0;
}

// Waits up to 10 s for the child to end or stop; a child that does neither is killed.
Seen Await(pid_t pid, int* status) {
    for (int i = 0; i < 10000; ++i) {
        pid_t got = waitpid(pid, status, WNOHANG | WUNTRACED);
        if (got == pid && WIFSTOPPED(*status)) return Seen::Stopped;
        if (got == pid)
            return WIFEXITED(*status) && WEXITSTATUS(*status) == 0 ? Seen::Neither : Seen::Ended;
        timespec ms{0, 1000000};
        nanosleep(&ms, nullptr);
    }
    kill(pid, SIGKILL);
    waitpid(pid, status, 0);
    return Seen::Hung;
}

Seen Expected(SignalDefault action) {
    switch (action) {
        case SignalTerm:
        case SignalCore:
            return Seen::Ended;
        case SignalStop:
            return Seen::Stopped;
        default:
            return Seen::Neither;
    }
}

// A child driving the simulated port to 8 with the port safety in place, waiting for a signal
// from the test (sent by another process, as a user's kill is). Returns its pid.
pid_t StartDrivingChild(const std::string& trace) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        // A sanitizer's report of a crash signal is expected here, not worth showing.
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 2);
        // Its own process group: a stop signal is not discarded as one to an orphaned group.
        setpgid(0, 0);
        PlainChild();
        tracedchild::OpenTracedSimulatedPort(trace);
        PortOut(LptDataPort, 8);
        if (write(ready[1], "r", 1) != 1) _exit(100);
        for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    if (pid > 0 && read(ready[0], &byte, 1) != 1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    close(ready[0]);
    return pid;
}

TEST(Signals, DefaultActionTableIsTheKernels) {
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
        // The C library keeps a few signals for itself (and may have its handler on them here):
        // their default cannot be seen from inside.
        struct sigaction now = {};
        if (sigaction(sig, nullptr, &now) != 0) continue;
        std::fflush(stdout);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setpgid(0, 0);
            PlainChild();
            signal(sig, SIG_DFL);
            raise(sig);
            _exit(0);
        }
        int status = 0;
        Seen seen = Await(pid, &status);
        if (seen == Seen::Stopped) {
            kill(pid, SIGCONT);
            Await(pid, &status);
        }
        EXPECT_EQ(seen, Expected(DefaultSignalAction(sig))) << "signal " << sig;
    }
}

TEST(Signals, EverySignalThatEndsOrStopsTheProcessZeroesThePortFirst) {
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
        SignalDefault action = DefaultSignalAction(sig);
        // SIGXFSZ is ignored on purpose: the write past the limit fails and is reported instead.
        if (!Catchable(sig) || sig == SIGXFSZ || Expected(action) == Seen::Neither) continue;
        // A sanitizer's own report of a crash may end the process by exiting instead.
        struct sigaction before = {};
        sigaction(sig, nullptr, &before);
        bool own_default = before.sa_handler == SIG_DFL || before.sa_handler == SIG_IGN;

        std::string trace = tracedchild::TempTrace("signal");
        pid_t pid = StartDrivingChild(trace);
        ASSERT_GT(pid, 0);
        kill(pid, sig);
        int status = 0;
        Seen seen = Await(pid, &status);
        EXPECT_EQ(tracedchild::LastValue(trace), "0") << "signal " << sig;
        EXPECT_EQ(seen, Expected(action)) << "signal " << sig;
        if (seen == Seen::Stopped) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        } else if (seen == Seen::Ended && own_default) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
                << "signal " << sig << " ended it otherwise";
        }
        std::remove(trace.c_str());
    }
}

// Signals the program leaves alone: one its starter ignored (nohup's SIGHUP, a background job's
// SIGINT and SIGQUIT) stays ignored, and SIGXFSZ is ignored so that a write past a file size limit
// fails and is reported instead. Each is raised by the child itself, so it has been delivered
// when raise returns: the child runs on with the car still driven.
TEST(Signals, SignalsLeftAloneNeitherEndItNorStopTheCar) {
    struct AloneCase {
        int sig;
        bool ignored_by_starter;
    };
    const AloneCase alone_cases[] = {
        {SIGHUP, true}, {SIGINT, true}, {SIGQUIT, true}, {SIGTERM, true}, {SIGXFSZ, false}};
    for (const AloneCase& c : alone_cases) {
        std::string trace = tracedchild::TempTrace("signal");
        std::fflush(stdout);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            PlainChild();
            if (c.ignored_by_starter) signal(c.sig, SIG_IGN);
            tracedchild::OpenTracedSimulatedPort(trace);
            PortOut(LptDataPort, 8);
            raise(c.sig);
            _exit(PortReadBack() == 8 && tracedchild::LastValue(trace) == "8" ? 42 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42)
            << "signal " << c.sig << (WIFSIGNALED(status) ? ": ended by it" : ": car stopped");
        std::remove(trace.c_str());
    }
}

}  // namespace
