// --hold, which the desktop entry passes: the end says so and waits for Enter, with the car
// stopped and the port let go, so a terminal that closes with the program keeps the last lines
// readable; without the option nothing waits.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/e2e/fixture.h"
#include "tests/support.h"

namespace {

const char HoldPrompt[] = "Press Enter to close.";

bool OutputHas(const Program& p, const std::string& text) {
    return ReadFileBytes(p.output).find(text) != std::string::npos;
}

// True while the process sits in a read of its standard input (/proc/PID/syscall: the call's
// number, 0 for read, and its first argument, the descriptor). Where the system lets no one see
// that, true once the process has said it waits.
bool ReadingStandardInput(const Program& p, const std::string& said_first) {
    std::ifstream in("/proc/" + std::to_string(p.pid) + "/syscall");
    std::string number, fd;
    if (in >> number >> fd) return number == "0" && fd == "0x0";
    return OutputHas(p, said_first);
}

// Bytes written to the program's standard input that it has not read yet.
int UnreadInput(const Program& p) {
    int unread = -1;
    return ioctl(p.stdin_fd, FIONREAD, &unread) == 0 ? unread : -1;
}

TEST_F(E2eTest, HoldKeepsTheLastLinesUntilEnterWithTheCarStopped) {
    std::string error;
    ASSERT_TRUE(StartApp(&app, "KAYIT", &error, {"--hold"})) << error;
    ASSERT_TRUE(SetNumLock(&app.x, true));
    ClickAt(&app.x, app.win, RecordX, MenuY);
    MovePointer(&app.x, app.win, RestX, RestY);
    ASSERT_TRUE(WaitFor([&] { return !ListDirectory(app.prog.workdir).empty(); }, 5000));
    int64_t up_at = PressKey(&app.x, "Up", true);
    ASSERT_GE(AwaitTrace(1, up_at), 0);
    int64_t release_at = PressKey(&app.x, "Up", false);
    ASSERT_GE(AwaitTrace(0, release_at), 0);
    ASSERT_TRUE(
        WaitFor([&] { return SessionFile("KAYIT").find("\r\n", 100) != std::string::npos; }, 5000))
        << SessionFile("KAYIT");
    PressKey(&app.x, "Escape", true);
    PressKey(&app.x, "Escape", false);

    // Waiting: the prompt after the end-of-run line, the program reading its input.
    ASSERT_TRUE(WaitFor(
        [&] { return ReadingStandardInput(app.prog, HoldPrompt) || ProgramExited(&app.prog); },
        10000));
    ASSERT_FALSE(ProgramExited(&app.prog))
        << "ended without waiting: " << DescribeStatus(app.prog) << "\n"
        << ReadFileBytes(app.prog.output);
    const std::string said = ReadFileBytes(app.prog.output);
    const size_t written = said.find("session file \"KAYIT\" written: ");
    ASSERT_NE(written, std::string::npos) << said;
    EXPECT_GT(said.find(HoldPrompt), written) << said;
    EXPECT_EQ(Trace().back().value, 0) << "the car waits stopped";
    EXPECT_EQ(OtherHolderOf(app.prog.trace, app.prog.pid), -1)
        << "the guardian still holds the port while the program waits";

    // It reads what is typed and waits on while the line has no end: what it was sent leaves the
    // pipe while it lives on.
    ASSERT_TRUE(WriteInput(&app.prog, "not yet"));
    ASSERT_TRUE(
        WaitFor([&] { return UnreadInput(app.prog) == 0 || ProgramExited(&app.prog); }, 10000));
    ASSERT_FALSE(ProgramExited(&app.prog))
        << "ended without waiting for Enter: " << DescribeStatus(app.prog) << "\n"
        << ReadFileBytes(app.prog.output);
    ASSERT_TRUE(WriteInput(&app.prog, "\n"));
    ASSERT_TRUE(WaitForExit(&app.prog, 10000)) << "Enter did not end the wait";
    EXPECT_TRUE(WIFEXITED(app.prog.status) && WEXITSTATUS(app.prog.status) == 0)
        << DescribeStatus(app.prog);
}

// An end on an error keeps its status; the end of input ends the wait, so a script that passes
// the option never hangs; without the option there is no wait at all.
TEST(Hold, AnErrorEndKeepsItsStatusAndTheEndOfInputEndsTheWait) {
    struct HoldCase {
        bool hold;
        bool prompt;
    };
    for (const HoldCase& c : {HoldCase{true, true}, HoldCase{false, false}}) {
        const std::string dir = MakeScratchDir("hold");
        ASSERT_FALSE(dir.empty());
        Program p;
        p.output = std::string(dir) + "/output.txt";
        ExecReady command = WithoutDisplay(YOLK_PROGRAM, std::string(dir) + "/trace.txt");
        if (c.hold) {
            command = PrepareExec({YOLK_PROGRAM, "--port", "sim", "--hold"}, {"LC_ALL=C.UTF-8"},
                                  {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
        }
        p.pid = fork();
        ASSERT_GE(p.pid, 0);
        if (p.pid == 0) {
            int null_fd = open("/dev/null", O_RDONLY);
            int out_fd = open(p.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (null_fd < 0 || out_fd < 0 || chdir(dir.c_str()) != 0) _exit(126);
            dup2(null_fd, 0);
            dup2(out_fd, 1);
            dup2(out_fd, 2);
            ExecPrepared(command);
        }
        EXPECT_TRUE(WaitForExit(&p, 20000)) << "hold " << c.hold << ": the end of input";
        if (!p.exited) kill(p.pid, SIGKILL);
        const std::string said = ReadFileBytes(p.output);
        EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 193)
            << DescribeStatus(p) << "\n"
            << said;
        EXPECT_EQ(OutputHas(p, HoldPrompt), c.prompt) << said;
        if (c.prompt) {
            EXPECT_GT(said.find(HoldPrompt), said.find(" Grafik Modu")) << said;
        }
        std::filesystem::remove_all(dir);
    }
}

// Runs the program without a display, standard input a pipe left open, so only the program itself
// can end a wait: the child's pid, *input the pipe's write end.
pid_t StartHeld(const std::string& dir, const std::vector<std::string>& args, int* input,
                const std::string& output) {
    int in[2];
    if (pipe(in) != 0) return -1;
    std::vector<std::string> argv = {YOLK_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    ExecReady command =
        PrepareExec(argv, {"LC_ALL=C.UTF-8"}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    pid_t pid = fork();
    if (pid == 0) {
        int out_fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out_fd < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(in[0], 0);
        dup2(out_fd, 1);
        dup2(out_fd, 2);
        close(in[1]);
        ExecPrepared(command);
    }
    close(in[0]);
    *input = in[1];
    return pid;
}

// The help and the version are printed and end; a run's end waits, and a signal from the terminal
// then ends the wait with the status the program ended with, not the signal's.
TEST(Hold, HelpAndVersionEndAtOnceAndCtrlCAtThePromptKeepsTheStatus) {
    for (const char* option : {"--help", "--version"}) {
        const std::string dir = MakeScratchDir("hold");
        ASSERT_FALSE(dir.empty());
        Program p;
        p.output = dir + "/output.txt";
        int input = -1;
        p.pid = StartHeld(dir, {"--hold", option}, &input, p.output);
        ASSERT_GE(p.pid, 0);
        EXPECT_TRUE(WaitForExit(&p, 20000)) << "--hold " << option << " waits";
        if (!p.exited) kill(p.pid, SIGKILL);
        close(input);
        EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) << DescribeStatus(p);
        EXPECT_FALSE(OutputHas(p, HoldPrompt)) << option << ": " << ReadFileBytes(p.output);
        std::filesystem::remove_all(dir);
    }
    for (int sig : {SIGINT, SIGHUP, SIGTERM}) {
        const std::string dir = MakeScratchDir("hold");
        ASSERT_FALSE(dir.empty());
        Program p;
        p.output = dir + "/output.txt";
        int input = -1;
        p.pid = StartHeld(dir, {"--port", "sim", "--hold"}, &input, p.output);
        ASSERT_GE(p.pid, 0);
        ASSERT_TRUE(WaitFor(
            [&] { return ReadingStandardInput(p, HoldPrompt) || ProgramExited(&p); }, 20000));
        ASSERT_FALSE(p.exited) << "ended without waiting: " << DescribeStatus(p);
        kill(p.pid, sig);
        EXPECT_TRUE(WaitForExit(&p, 20000)) << "signal " << sig << " did not end the wait";
        if (!p.exited) kill(p.pid, SIGKILL);
        close(input);
        // No display: the program's own status is 193, whatever ended the wait.
        EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 193)
            << "signal " << sig << ": " << DescribeStatus(p) << "\n"
            << ReadFileBytes(p.output);
        std::filesystem::remove_all(dir);
    }
}

}  // namespace
