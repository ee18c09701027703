// The built program started with standard descriptors closed: its trace holds trace lines only,
// never the banner or a library's messages; and with too few descriptors to start, it says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/program.h"
#include "tests/e2e/trace.h"
#include "tests/support.h"

namespace {

struct ClosedCase {
    const char* name;
    std::vector<int> closed;
};

const ClosedCase ClosedCases[] = {
    {"Output", {1}},
    {"Error", {2}},
    {"OutputAndError", {1, 2}},
    {"AllThree", {0, 1, 2}},
};

void PrintTo(const ClosedCase& c, std::ostream* os) {
    *os << c.name;
}

class ClosedDescriptors : public ::testing::TestWithParam<ClosedCase> {};

// Runs without a display, so the program ends after its dialogue (answered from an empty input)
// has tried to open one.
TEST_P(ClosedDescriptors, TraceHoldsOnlyTraceLines) {
    const ClosedCase& c = GetParam();
    const std::string dir = MakeScratchDir("fds");
    ASSERT_FALSE(dir.empty());
    std::string trace = std::string(dir) + "/trace.txt";
    const ExecReady command = WithoutDisplay(YOLK_PROGRAM, trace);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) dup2(null_fd, fd);
        close(null_fd);
        for (int fd : c.closed) close(fd);
        if (chdir(dir.c_str()) != 0) _exit(126);
        ExecPrepared(command);
    }
    Program p;
    p.pid = pid;
    bool ended = WaitForExit(&p, 30000);
    if (!ended) kill(pid, SIGKILL);
    EXPECT_TRUE(ended) << "the program did not end without a display";
    bool malformed = false;
    std::vector<TraceLine> lines = ReadTrace(trace, &malformed);
    EXPECT_FALSE(malformed) << ReadFileBytes(trace);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(ReadFileBytes(trace).back(), '\n');
    EXPECT_EQ(lines.back().value, 0);
    p.base = dir;
    StopProgram(&p);
}

INSTANTIATE_TEST_SUITE_P(E2e, ClosedDescriptors, ::testing::ValuesIn(ClosedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Started with room for one descriptor past its trace (ulimit -n 5), the program runs out as it
// starts: it names each step that needed one (the guardian's socket, the display's connection)
// rather than blaming the display, and the port still ends at 0.
TEST(OutOfDescriptors, EachStepThatNeededOneSaysSo) {
    const std::string dir = MakeScratchDir("fds");
    ASSERT_FALSE(dir.empty());
    const std::string trace = dir + "/trace.txt", output = dir + "/output.txt";
    const ExecReady command = WithoutDisplay(YOLK_PROGRAM, trace);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDONLY);
        int out_fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null_fd < 0 || out_fd < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(null_fd, 0);
        dup2(out_fd, 1);
        dup2(out_fd, 2);
        close_range(3, ~0u, 0);
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 5;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
        ExecPrepared(command);
    }
    Program p;
    p.pid = pid;
    const bool ended = WaitForExit(&p, 30000);
    if (!ended) kill(pid, SIGKILL);
    ASSERT_TRUE(ended);
    const std::string said = ReadFileBytes(output);
    EXPECT_FALSE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) << said;
    EXPECT_NE(said.find("cannot start the guardian process (no file descriptor was left for the "
                        "socket to the guardian (the limit on open files, ulimit -n, is reached))"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("no graphical display could be opened: no file descriptor was left for the "
                        "connection to the display"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("SDL"), std::string::npos) << said;
    bool malformed = false;
    std::vector<TraceLine> lines = ReadTrace(trace, &malformed);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().value, 0);
    p.base = dir;
    StopProgram(&p);
}

}  // namespace
