// play in the built tool, watched through its port trace: every way out while the car drives
// leaves 0 on the port, through the main program's safety code; without Enter nothing moves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "tests/sessiontool/tooltest.h"

namespace {

// Runs the built tool as a child process, sends Enter through a pipe and follows the drive by
// reading the trace file it writes. The usual order is to write the recording, start the tool,
// send Enter, wait for a 1 in the trace, end the process and then look for the 0. This recording
// holds Up for 60 s, so the drive is still going on when a signal arrives.
const std::string LongUp =
    "Created time of this file: 12/21/2001 ,  9:5:7\r\n"
    "\r\n"
    "               TIME   PORT        BIN   DEC \r\n"
    "                1.0 \xB3 378h \xB3 00000001 \xB3 1\r\n"
    "               60.0 \xB3 378h \xB3 00000000 \xB3 0\r\n";

struct Play {
    pid_t pid = -1;
    int input = -1;  // the tool's standard input
};

// Starts `yolkuman-session play drive --port sim --trace trace`, output to play.out.
Play StartPlay() {
    int in[2];
    EXPECT_EQ(pipe(in), 0);
    // Close-on-exec drops this descriptor when the tool starts; the copies made by dup2 do not
    // inherit the flag and stay open as its output.
    const int out = open("play.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Play p;
    p.pid = fork();
    if (p.pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        // The child must not keep the pipe's writing end, or it would never see end of input after
        // the parent closes its own.
        close(in[1]);
        execl(YOLK_SESSION_TOOL, "yolkuman-session", "play", "drive", "--port", "sim", "--trace",
              "trace", static_cast<char*>(nullptr));
        // Reached only if execl fails; _exit keeps the forked copy from running the test program's
        // exit handlers.
        _exit(127);
    }
    close(in[0]);
    close(out);
    p.input = in[1];
    return p;
}

std::vector<int> TraceValues() {
    std::istringstream lines(ReadBytes("trace"));
    std::vector<int> values;
    long long us = 0;
    int value = 0;
    while (lines >> us >> value) values.push_back(value);
    return values;
}

// Waits (a bound only, nothing is timed) until the trace's last value is `value`.
bool AwaitTraceValue(int value) {
    // 3000 rounds of 10 ms give up after about 30 s.
    for (int i = 0; i < 3000; ++i) {
        const std::vector<int> values = TraceValues();
        if (!values.empty() && values.back() == value) return true;
        const timespec ten_ms{0, 10 * 1000 * 1000};
        nanosleep(&ten_ms, nullptr);
    }
    return false;
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

using PlayExitTest = ToolTest;

TEST_F(PlayExitTest, EverySignalWhileDrivingLeavesZero) {
    WriteBytes("drive", LongUp);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        unlink("trace");
        Play p = StartPlay();
        // The pipe keeps the newline until it is read, so it does not matter whether the tool is
        // already waiting for Enter.
        ASSERT_EQ(write(p.input, "\n", 1), 1);
        ASSERT_TRUE(AwaitTraceValue(1)) << "the drive did not start: " << ReadBytes("play.out");
        kill(p.pid, sig);
        const int status = WaitFor(p.pid);
        close(p.input);
        // The process must die of the signal itself; an ordinary exit, even with an error status,
        // does not pass.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
            << "ended by the signal, status " << status << ": " << ReadBytes("play.out");
        EXPECT_TRUE(AwaitTraceValue(0)) << ReadBytes("trace");
        // The whole trace is compared: one write of 1 and a single 0 after it.
        EXPECT_EQ(TraceValues(), (std::vector<int>{1, 0})) << ReadBytes("trace");
    }
}

TEST_F(PlayExitTest, KilledWhileDrivingTheGuardianLeavesZero) {
    WriteBytes("drive", LongUp);
    Play p = StartPlay();
    ASSERT_EQ(write(p.input, "\n", 1), 1);
    ASSERT_TRUE(AwaitTraceValue(1)) << ReadBytes("play.out");
    // SIGKILL cannot be caught, so the 0 has to come from a process other than the one killed. It
    // may arrive after that one has been reaped, which is why the trace is polled.
    kill(p.pid, SIGKILL);
    WaitFor(p.pid);
    close(p.input);
    EXPECT_TRUE(AwaitTraceValue(0)) << ReadBytes("trace");
}

TEST_F(PlayExitTest, WithoutEnterNothingIsDriven) {
    WriteBytes("drive", LongUp);
    Play p = StartPlay();
    close(p.input);  // end of input: no Enter will come
    const int status = WaitFor(p.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << ReadBytes("play.out");
    // The length is announced even though no Enter comes. It leaves out the first row's 1.0 s,
    // which belongs to the time before the drive.
    EXPECT_NE(ReadBytes("play.out").find("a drive of 60.00 s"), std::string::npos)
        << ReadBytes("play.out");
    // An empty trace passes, and so does one that holds only zeros.
    for (int v : TraceValues()) EXPECT_EQ(v, 0) << ReadBytes("trace");
}

}  // namespace
