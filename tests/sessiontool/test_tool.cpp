// The built tool: play watched through its port trace (every way out while the car drives leaves
// 0 on the port, through the main program's safety code; without Enter nothing moves), and the
// command line's statuses and messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "build_config.h"
#include "sessiontool/tool.h"

#include "tests/exec_ready.h"
#include "tests/sessiontool/tooltest.h"

namespace {

const std::string LongUp =
    "Created time of this file: 12/21/2001 ,  9:5:7\r\n"
    "\r\n"
    "               TIME   PORT        BIN   DEC \r\n"
    "                1.0 \xB3 378h \xB3 00000001 \xB3 1\r\n"
    "               60.0 \xB3 378h \xB3 00000000 \xB3 0\r\n";

// The tool's messages are checked in English, whatever the locale the tests run in.
const std::string English = "LC_ALL=C.UTF-8";

struct Play {
    pid_t pid = -1;
    int input = -1;  // the tool's standard input
};

// Starts `yolkuman-session play drive --port sim --trace trace`, output to play.out.
Play StartPlay() {
    int in[2];
    EXPECT_EQ(pipe(in), 0);
    const int out = open("play.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const ExecReady command = PrepareExec(
        {YOLK_SESSION_TOOL, "play", "drive", "--port", "sim", "--trace", "trace"}, {English});
    Play p;
    p.pid = fork();
    if (p.pid == 0) {
        // Ctrl-C and Ctrl-\ at their default, as a terminal's user has them, also when the
        // tests were started with them ignored (a shell's background job): an ignored signal
        // stays ignored across exec, and the tool keeps it so.
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        dup2(in[0], STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        close(in[1]);
        ExecPrepared(command);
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

// Waits (a bound only, nothing is timed) until done() holds.
template <typename Done>
bool Await(Done done) {
    for (int i = 0; i < 3000; ++i) {
        if (done()) return true;
        const timespec ten_ms{0, 10 * 1000 * 1000};
        nanosleep(&ten_ms, nullptr);
    }
    return false;
}

// Until the trace's last value is `value`.
bool AwaitTraceValue(int value) {
    return Await([value] {
        const std::vector<int> values = TraceValues();
        return !values.empty() && values.back() == value;
    });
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
        ASSERT_EQ(write(p.input, "\n", 1), 1);
        ASSERT_TRUE(AwaitTraceValue(1)) << "the drive did not start: " << ReadBytes("play.out");
        kill(p.pid, sig);
        const int status = WaitFor(p.pid);
        close(p.input);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
            << "ended by the signal, status " << status << ": " << ReadBytes("play.out");
        EXPECT_TRUE(AwaitTraceValue(0)) << ReadBytes("trace");
        // The simulated port's first 0, the drive, and the 0 the signal left.
        EXPECT_EQ(TraceValues(), (std::vector<int>{0, 1, 0})) << ReadBytes("trace");
    }
}

TEST_F(PlayExitTest, KilledWhileDrivingTheGuardianLeavesZero) {
    WriteBytes("drive", LongUp);
    Play p = StartPlay();
    ASSERT_EQ(write(p.input, "\n", 1), 1);
    ASSERT_TRUE(AwaitTraceValue(1)) << ReadBytes("play.out");
    kill(p.pid, SIGKILL);
    WaitFor(p.pid);
    close(p.input);
    EXPECT_TRUE(AwaitTraceValue(0)) << ReadBytes("trace");
}

// Up and Down in turn, 0.3 s each: three reversals.
const std::string Reversals =
    "Created time of this file: 12/21/2001 ,  9:5:7\r\n"
    "\r\n"
    "               TIME   PORT        BIN   DEC \r\n"
    "                1.0 \xB3 378h \xB3 00000001 \xB3 1\r\n"
    "                0.3 \xB3 378h \xB3 00000010 \xB3 2\r\n"
    "                0.3 \xB3 378h \xB3 00000001 \xB3 1\r\n"
    "                0.3 \xB3 378h \xB3 00000010 \xB3 2\r\n"
    "                0.3 \xB3 378h \xB3 00000000 \xB3 0\r\n";

// Stopped for a fifth of a second around a reversal (SIGSTOP, SIGCONT): whether the drive goes
// on or ends as fallen behind, every change of direction on the trace has its whole dead time of
// 0, counted from the 0 as written, and the drive ends at 0.
TEST_F(PlayExitTest, AStallAroundAReversalKeepsTheDeadTime) {
    WriteBytes("drive", Reversals);
    for (int stall_at_ms : {240, 280, 300, 330}) {
        SCOPED_TRACE(stall_at_ms);
        unlink("trace");
        Play p = StartPlay();
        ASSERT_EQ(write(p.input, "\n", 1), 1);
        ASSERT_TRUE(AwaitTraceValue(1)) << ReadBytes("play.out");
        const timespec before{0, stall_at_ms * 1000000L}, stalled{0, 200 * 1000000L};
        nanosleep(&before, nullptr);
        kill(p.pid, SIGSTOP);
        nanosleep(&stalled, nullptr);
        kill(p.pid, SIGCONT);
        const int status = WaitFor(p.pid);
        close(p.input);
        EXPECT_TRUE(WIFEXITED(status) &&
                    (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == EX_TEMPFAIL))
            << status << ": " << ReadBytes("play.out");
        std::istringstream lines(ReadBytes("trace"));
        long long us = 0, zero_since = 0;
        int value = 0, on_port = 0, direction = 0;
        while (lines >> us >> value) {
            if (value != 0 && direction != 0 && value != direction) {
                EXPECT_EQ(on_port, 0) << "straight from " << direction << " to " << value;
                EXPECT_GE(us - zero_since, 50000) << ReadBytes("trace");
            }
            if (value == 0 && on_port != 0) zero_since = us;
            if (value != 0) direction = value;
            on_port = value;
        }
        EXPECT_EQ(on_port, 0) << ReadBytes("trace");
    }
}

// Stopped and resumed while it waits for Enter (Ctrl-Z, fg): it goes on waiting, and the Enter
// that follows starts the whole drive.
TEST_F(PlayExitTest, AStopAtThePromptKeepsWaitingForEnter) {
    WriteBytes("drive", Reversals);
    Play p = StartPlay();
    ASSERT_TRUE(Await([] {
        return ReadBytes("play.out").find("Press Enter") != std::string::npos;
    })) << ReadBytes("play.out");
    // A few times over, so that at least one stop finds it inside its wait.
    for (int i = 0; i < 3; ++i) {
        const timespec stopped{0, 20 * 1000000L}, between{0, 30 * 1000000L};
        kill(p.pid, SIGSTOP);
        nanosleep(&stopped, nullptr);
        kill(p.pid, SIGCONT);
        nanosleep(&between, nullptr);
    }
    ASSERT_EQ(write(p.input, "\n", 1), 1);
    const int status = WaitFor(p.pid);
    close(p.input);
    // The drive ran from its start; a machine too busy to keep up may end it as fallen behind.
    EXPECT_TRUE(WIFEXITED(status) &&
                (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == EX_TEMPFAIL))
        << status << ": " << ReadBytes("play.out");
    const std::vector<int> values = TraceValues();
    ASSERT_GE(values.size(), 3u) << ReadBytes("play.out");
    EXPECT_EQ(values[1], 1) << ReadBytes("trace");
    EXPECT_EQ(values.back(), 0) << ReadBytes("trace");
}

TEST_F(PlayExitTest, WithoutEnterNothingIsDriven) {
    WriteBytes("drive", LongUp);
    Play p = StartPlay();
    close(p.input);  // end of input: no Enter will come
    const int status = WaitFor(p.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << ReadBytes("play.out");
    EXPECT_NE(ReadBytes("play.out").find("a drive of 60.00 s"), std::string::npos)
        << ReadBytes("play.out");
    for (int v : TraceValues()) EXPECT_EQ(v, 0) << ReadBytes("trace");
}

}  // namespace

namespace {

// Runs the built tool with args, stdin from /dev/null; its exit status, output into *output.
int RunTool(const std::vector<std::string>& args, std::string* output) {
    std::vector<std::string> all = {YOLK_SESSION_TOOL};
    all.insert(all.end(), args.begin(), args.end());
    const ExecReady command = PrepareExec(all, {English});
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open("tool.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        ExecPrepared(command);
    }
    const int status = WaitFor(pid);
    *output = ReadBytes("tool.out");
    unlink("tool.out");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

using ToolCommandLineTest = ToolTest;

TEST_F(ToolCommandLineTest, StatusesAndMessages) {
    WriteBytes("drive", LongUp);
    WriteBytes("bad", "not a recording\n");
    const std::string TryHelp = "Try 'yolkuman-session --help' for more information.\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {{}, EX_USAGE, "no command given"},
        {{"--help"}, 0, "Usage: yolkuman-session plot FILE"},
        {{"--version"}, 0, "yolkuman-session (YOLKUMAN) " YOLK_VERSION "\nCopyright"},
        {{"drive"}, EX_USAGE, "unknown command drive\n" + TryHelp},
        {{"plot"}, EX_USAGE, "plot needs one FILE\n" + TryHelp},
        {{"plot", "drive", "--width", "12"}, EX_USAGE, "--width must be"},
        {{"plot", "drive", "--width"}, EX_USAGE, "option --width needs a value\n" + TryHelp},
        {{"csv", "--bogus", "drive"}, EX_USAGE, "unknown option --bogus\n" + TryHelp},
        {{"play", "drive", "--port"}, EX_USAGE, "option --port needs a value\n" + TryHelp},
        {{"csv", "missing"}, EX_NOINPUT, "missing: "},
        {{"csv", "bad"}, EX_DATAERR, "bad: line 1: "},
        {{"play", "bad", "--port", "sim", "--trace", "trace"}, EX_DATAERR, "bad: line 1: "},
        {{"csv", "drive"}, 0, "0.0,60.0,1,1,0,0,0\n60.0,0.0,0,0,0,0,0\n"},
        {{"plot", "drive"}, 0, ""},
        {{"plot", "drive"}, EX_CANTCREAT, "drive.png: the file exists"},
        {{"plot", "drive", "-o", "drive", "--force"}, EX_CANTCREAT, "it is the input file"},
        {{"play", "drive", "--port", "sim", "--trace", "./drive"}, EX_USAGE, "the trace cannot"},
        // The port options are read as the program reads them: an empty value is a usage fault.
        {{"play", "drive", "--port="}, EX_USAGE, "option --port needs a value"},
        {{"play", "drive", "--port", "gpio:./gpiochip9:17"}, EX_UNAVAILABLE, "no GPIO chip"},
    };
    for (const Case& c : cases) {
        std::string said;
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(RunTool(c.args, &said), c.status) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
    EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"bad", "drive", "drive.png"}))
        << "bad data opened no trace; the refused pictures left nothing";
    EXPECT_EQ(ReadBytes("drive"), LongUp);
}

bool IsPng(const std::string& bytes) {
    return bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

// -o names something other than a plain new file: a link is written through and stays a link,
// a FIFO gets the picture in place, and a device, a link to one or a link to nothing is refused
// with every name left as it was.
TEST_F(ToolCommandLineTest, PlotWritesThroughLinksAndNeverReplacesOne) {
    WriteBytes("drive", LongUp);
    WriteBytes("old.png", "an older picture");
    ASSERT_EQ(mkdir("pictures", 0755), 0);
    WriteBytes("pictures/far.png", "another");
    ASSERT_EQ(symlink("old.png", "near"), 0);
    ASSERT_EQ(symlink("pictures/far.png", "far"), 0);
    ASSERT_EQ(symlink("pictures/missing.png", "dangling"), 0);
    std::string said;
    for (const char* link : {"near", "far"}) {
        EXPECT_EQ(RunTool({"plot", "drive", "-o", link}, &said), EX_CANTCREAT) << link << said;
        EXPECT_EQ(RunTool({"plot", "drive", "-o", link, "--force"}, &said), 0) << link << said;
    }
    char target[64] = {};
    EXPECT_EQ(readlink("near", target, sizeof target - 1), 7);
    EXPECT_STREQ(target, "old.png");
    EXPECT_TRUE(IsPng(ReadBytes("old.png")));
    EXPECT_TRUE(IsPng(ReadBytes("pictures/far.png")));
    struct stat st;
    ASSERT_EQ(lstat("far", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";

    EXPECT_EQ(RunTool({"plot", "drive", "-o", "dangling", "--force"}, &said), EX_CANTCREAT);
    EXPECT_NE(said.find("dangling: it is a symbolic link that leads nowhere"), std::string::npos)
        << said;

    ASSERT_EQ(mkfifo("fifo", 0644), 0);
    EXPECT_EQ(RunTool({"plot", "drive", "-o", "fifo", "--force"}, &said), EX_CANTCREAT);
    EXPECT_NE(said.find("fifo: it is a FIFO that nobody reads"), std::string::npos) << said;
    // Read from here: the picture is far smaller than the pipe's buffer.
    const int reader = open("fifo", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(RunTool({"plot", "drive", "-o", "fifo", "--force"}, &said), 0) << said;
    std::string piped(65536, '\0');
    const ssize_t n = read(reader, piped.data(), piped.size());
    close(reader);
    piped.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_TRUE(IsPng(piped));
    EXPECT_EQ(piped, ReadBytes("old.png"));
    ASSERT_EQ(lstat("fifo", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A device node of our own (only root can make one), so nothing of the system's is at stake.
    if (mknod("device", S_IFCHR | 0666, makedev(1, 3)) == 0) {
        ASSERT_EQ(symlink("device", "to-device"), 0);
        for (const char* name : {"device", "to-device"}) {
            EXPECT_EQ(RunTool({"plot", "drive", "-o", name, "--force"}, &said), EX_CANTCREAT);
            EXPECT_NE(said.find("neither a regular file nor a FIFO"), std::string::npos) << said;
        }
        ASSERT_EQ(lstat("device", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device node was replaced";
        ASSERT_EQ(lstat("to-device", &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    for (const std::string& name : DirectoryNames())
        EXPECT_EQ(name.find(".yolkuman-session"), std::string::npos) << name << " left behind";
}

}  // namespace
