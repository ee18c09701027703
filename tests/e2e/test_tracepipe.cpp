// The built program with --trace naming a named pipe: without a reader it stops at once with a
// clear message instead of hanging before the dialogue; with one, the reader gets the trace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/program.h"
#include "tests/e2e/trace.h"
#include "tests/support.h"

namespace {

// Runs the program without a display (it ends at its display check) on the pipe; its output
// and its wait status.
bool RunOnPipe(const std::string& dir, const std::string& fifo, std::string* output, int* status) {
    std::string out = dir + "/output.txt";
    const ExecReady command = WithoutDisplay(YOLK_PROGRAM, fifo);
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDONLY);
        int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null_fd, 0);
        dup2(out_fd, 1);
        dup2(out_fd, 2);
        ExecPrepared(command);
    }
    Program p;
    p.pid = pid;
    bool ended = WaitForExit(&p, 20000);
    if (!ended) {
        kill(pid, SIGKILL);
        WaitForExit(&p, 5000);
    }
    *output = ReadFileBytes(out);
    *status = p.status;
    return ended;
}

TEST(TracePipe, WithoutAReaderTheProgramStopsAtOnceAndSaysWhy) {
    const std::string dir = MakeScratchDir("fifo");
    ASSERT_FALSE(dir.empty());
    std::string fifo = std::string(dir) + "/live";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string output;
    int status = 0;
    ASSERT_TRUE(RunOnPipe(dir, fifo, &output, &status)) << "the program hung on the pipe";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output;
    EXPECT_NE(output.find(fifo), std::string::npos) << output;
    EXPECT_NE(output.find("nothing reading it"), std::string::npos) << output;
    EXPECT_EQ(output.find("Zaman"), std::string::npos) << "the dialogue began:\n" << output;
    Program cleanup;
    cleanup.base = dir;
    StopProgram(&cleanup);
}

TEST(TracePipe, WithAReaderTheReaderGetsTheTrace) {
    const std::string dir = MakeScratchDir("fifo");
    ASSERT_FALSE(dir.empty());
    std::string fifo = std::string(dir) + "/live";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string output;
    int status = 0;
    ASSERT_TRUE(RunOnPipe(dir, fifo, &output, &status)) << output;
    EXPECT_EQ(output.find("cannot open the trace"), std::string::npos) << output;
    char text[256] = {};
    ssize_t n = read(reader, text, sizeof text - 1);
    close(reader);
    ASSERT_GT(n, 0) << output;
    std::string lines(text, static_cast<size_t>(n));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.substr(lines.size() - 3), " 0\n") << lines;
    Program cleanup;
    cleanup.base = dir;
    StopProgram(&cleanup);
}

}  // namespace
