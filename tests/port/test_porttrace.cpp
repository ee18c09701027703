// The trace never holds the program up: a named pipe without a reader is a clear error at once,
// one with a reader works, and a trace that cannot be written is said once, driving goes on, and
// said again at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/ports.h"
#include "port/port.h"
#include "port/trace.h"
#include "tests/support.h"

namespace {

std::string TempDir() {
    return MakeScratchDir("trace");
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(PortTrace, NamedPipeWithoutAReaderIsAClearErrorAtOnce) {
    std::string dir = TempDir();
    std::string fifo = dir + "/live";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string message;
    // A blocking open would wait here for ever; the test's time limit would catch it.
    EXPECT_FALSE(OpenPortTrace(fifo, &message));
    EXPECT_NE(message.find(fifo), std::string::npos) << message;
    EXPECT_NE(message.find("nothing reading it"), std::string::npos) << message;
    unlink(fifo.c_str());
    rmdir(dir.c_str());
}

TEST(PortTrace, NamedPipeWithAReaderGetsTheLines) {
    std::string dir = TempDir();
    std::string fifo = dir + "/live";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    OpenSimulatedPort();
    std::string message;
    ASSERT_TRUE(OpenPortTrace(fifo, &message)) << message;
    PortOut(LptDataPort, 4);
    ClosePort();
    char text[64] = {};
    ssize_t n = read(reader, text, sizeof text - 1);
    ASSERT_GT(n, 0);
    std::string lines(text, static_cast<size_t>(n));
    EXPECT_EQ(Count(lines, "\n"), 2u) << lines;
    EXPECT_NE(lines.find(" 4\n"), std::string::npos) << lines;
    EXPECT_EQ(lines.substr(lines.size() - 3), " 0\n") << lines;
    close(reader);
    unlink(fifo.c_str());
    rmdir(dir.c_str());
}

enum class Fault { FullDevice, ReaderLeaves, ReaderStopsReading };

struct FaultCase {
    const char* what;
    Fault fault;
};

const FaultCase fault_cases[] = {
    {"a full disk (/dev/full)", Fault::FullDevice},
    {"the pipe's reader goes away", Fault::ReaderLeaves},
    {"the pipe's reader stops reading", Fault::ReaderStopsReading},
};

// The child drives through the fault with its standard error in a file; its exit status says
// whether the port still did what it was told.
[[noreturn]] void DriveThroughFault(const FaultCase& c, const std::string& dir) {
    int err = open((dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    InstallPortSafety();
    OpenSimulatedPort();
    std::string path = "/dev/full";
    int reader = -1;
    if (c.fault != Fault::FullDevice) {
        path = dir + "/live";
        if (mkfifo(path.c_str(), 0600) != 0) _exit(100);
        reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    }
    std::string message;
    if (!OpenPortTrace(path, &message)) _exit(101);
    if (c.fault == Fault::ReaderLeaves) close(reader);
    // Enough changes to fill a pipe nobody reads.
    for (int i = 0; i < 20000; ++i) PortOut(LptDataPort, static_cast<uint8_t>(1 << (i % 4)));
    PortOut(LptDataPort, 8);
    int status = PortIn(LptDataPort) == 8 ? 0 : 102;
    std::exit(status);
}

TEST(PortTrace, WriteFailureIsSaidOnceAndAtTheEndWhileDrivingGoesOn) {
    for (const FaultCase& c : fault_cases) {
        std::string dir = TempDir();
        std::fflush(stdout);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) DriveThroughFault(c, dir);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << c.what << ": status " << status;
        std::string said = FileText(dir + "/stderr");
        EXPECT_EQ(Count(said, "cannot write the trace file"), 1u) << c.what << ":\n" << said;
        EXPECT_EQ(Count(said, "is incomplete"), 1u) << c.what << ":\n" << said;
        EXPECT_LT(said.find("cannot write"), said.find("is incomplete")) << c.what;
        std::remove((dir + "/stderr").c_str());
        std::remove((dir + "/live").c_str());
        rmdir(dir.c_str());
    }
}

}  // namespace
