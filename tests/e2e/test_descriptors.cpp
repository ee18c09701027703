// The built program started with standard descriptors closed: its trace holds trace lines only,
// never the banner or a library's messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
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

}  // namespace
