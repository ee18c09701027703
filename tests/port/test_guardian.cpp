// The guardian: whatever way the program ends, the trace ends on exactly one 0 after the driven
// value, and the guardian is gone; while it waits it keeps out of the way.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ports.h"
#include "platform/real/real.h"
#include "port/guardian.h"
#include "port/port.h"
#include "tests/port/tracedchild.h"
#include "tests/support.h"

namespace {

enum class End { OrderlyExit, ExitWithoutHandlers, Terminate, Kill, Crash };

struct EndCase {
    const char* what;
    End end;
};

const EndCase end_cases[] = {
    {"orderly exit", End::OrderlyExit},
    {"_exit past every handler (as a sanitizer's report does)", End::ExitWithoutHandlers},
    {"SIGTERM", End::Terminate},
    {"SIGKILL", End::Kill},
    {"crash whose handler was taken away", End::Crash},
};

// The fields of /proc/PID/stat after the command name; empty once the process is gone.
std::vector<std::string> ProcStat(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos) return fields;
    std::istringstream rest(text.substr(close + 2));
    for (std::string f; rest >> f;) fields.push_back(f);
    return fields;
}

// Gone, or a zombie nobody has reaped yet: either way it holds nothing any more.
bool ProcessGone(int pid) {
    std::vector<std::string> f = ProcStat(pid);
    return f.empty() || f[0] == "Z" || f[0] == "X";
}

bool AwaitGone(int pid) {
    for (int i = 0; i < 5000 && !ProcessGone(pid); ++i) SleepMs(1);
    return ProcessGone(pid);
}

// Where the guardian's descriptors lead.
std::vector<std::string> Descriptors(int pid) {
    std::vector<std::string> targets;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return targets;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char target[512] = {};
        ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        targets.push_back(std::string(e->d_name) + " -> " + (n > 0 ? target : "?"));
    }
    closedir(d);
    return targets;
}

struct Child {
    pid_t pid = -1;
    int guardian = -1;
    int command_fd = -1;  // one byte tells the child what to do, or how to end
    int ready_fd = -1;    // the child's answers: guardian pids
};

// In the child: the port's upkeep as the program's loops run it, until the guardian's pid is no
// longer was and no replacement is under way (or 5 s passed); then the pid it is, -1 for none,
// goes to answer_fd.
void UpkeepUntilGuardianChanges(int was, int answer_fd) {
    for (int i = 0; i < 5000 && (PortGuardianPid() == was || PortGuardianReplacing()); ++i) {
        PortService();
        usleep(1000);
    }
    int now = PortGuardianPid();
    if (write(answer_fd, &now, sizeof now) != sizeof now) _exit(100);
}

bool AwaitStopped(int pid);

// In the child, on a virtual clock of 10 ms a pass: the upkeep replaces the guardian the test
// stopped; the new one is stopped too before it can answer, and the passes go on (each one
// returning) until the upkeep gives up on it, then until a third one covers the car. Sends the
// second guardian, the passes made while it hung and the third guardian to answer_fd.
void UpkeepWhileTheReplacementHangs(int answer_fd) {
    int64_t now_us = MonotonicUs();
    auto pass = [&now_us](long real_us) {
        now_us += 10000;
        WatchPortGuardian(now_us);
        usleep(static_cast<useconds_t>(real_us));
    };
    const int first = PortGuardianPid();
    for (int i = 0; i < 10000; ++i) {
        if (PortGuardianReplacing() && PortGuardianPid() > 0 && PortGuardianPid() != first) break;
        pass(500);
    }
    int answers[3] = {PortGuardianPid(), 0, -1};
    // The new one has not been pinged yet: stopped now, it cannot have answered.
    if (answers[0] > 0 && kill(answers[0], SIGSTOP) == 0 && AwaitStopped(answers[0])) {
        while (PortGuardianReplacing() && PortGuardianPid() == answers[0] && answers[1] < 10000) {
            pass(100);
            ++answers[1];
        }
        // The next try, on the real clock's pace: the third has a real second to answer.
        for (int i = 0; i < 500 && (PortGuardianReplacing() || PortGuardianPid() <= 0); ++i)
            pass(10000);
        answers[2] = PortGuardianReplacing() ? -1 : PortGuardianPid();
    }
    if (write(answer_fd, answers, sizeof answers) != sizeof answers) _exit(100);
}

// In the child: no descriptor can be made any more, so no guardian can be started, even with the
// dead one's descriptors closed: a new one takes the lowest free number, and 0-2 are open. The
// soft limit only, so that FreeDescriptors can raise it again.
rlimit saved_limit;
void RunOutOfDescriptors() {
    if (getrlimit(RLIMIT_NOFILE, &saved_limit) != 0) _exit(100);
    rlimit limit{3, saved_limit.rlim_max};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(100);
}

void FreeDescriptors() {
    if (setrlimit(RLIMIT_NOFILE, &saved_limit) != 0) _exit(100);
}

// In the child: no process can be made any more (fork fails with EAGAIN), the soft limit only.
// The limit on processes never binds root, so root's child becomes a user without privileges
// first; its files are open already.
rlimit saved_processes;
void RunOutOfProcesses() {
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) _exit(100);
    if (getrlimit(RLIMIT_NPROC, &saved_processes) != 0) _exit(100);
    rlimit limit{0, saved_processes.rlim_max};
    if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(100);
    // The limit has to bind, or the case would pass without a fork ever failing.
    pid_t probe = fork();
    if (probe == 0) _exit(0);
    if (probe > 0) _exit(101);
}

void FreeProcesses() {
    if (setrlimit(RLIMIT_NPROC, &saved_processes) != 0) _exit(100);
}

// How the child starts: plainly; without a process left, so the guardian's start fails (said on
// err) and it drives uncovered; or as the subreaper of the guardians it starts, so that the test,
// their ancestor then, may reach into them.
enum class Setup { Plain, NoProcesses, Subreaper };

// A child driving the simulated port to 8 with the port safety and the guardian in place.
Child StartChild(const std::string& trace, const std::string& err = "/dev/null",
                 Setup setup = Setup::Plain) {
    const bool no_processes = setup == Setup::NoProcesses;
    int ready[2], command[2];
    Child c;
    if (pipe(ready) != 0 || pipe(command) != 0) return c;
    std::fflush(stdout);
    c.pid = fork();
    if (c.pid == 0) {
        close(ready[0]);
        close(command[1]);
        // A sanitizer's report of the crash case is not worth showing.
        int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        dup2(err_fd, 2);
        tracedchild::OpenTracedSimulatedPort(trace);
        if (no_processes) RunOutOfProcesses();
        if (setup == Setup::Subreaper && prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) _exit(100);
        std::string why;
        if (!StartPortGuardian(&why)) {
            if (!no_processes) _exit(100);
            std::fprintf(stderr, "cannot start the guardian process (%s)\n", why.c_str());
        }
        PortOut(LptDataPort, 8);
        int pid = PortGuardianPid();
        if (write(ready[1], &pid, sizeof pid) != sizeof pid) _exit(100);
        char how = 0;
        while (read(command[0], &how, 1) == 1 && std::strchr("wnfuvh", how) != nullptr) {
            if (how == 'h') {
                UpkeepWhileTheReplacementHangs(ready[1]);
                continue;
            }
            if (how == 'n') RunOutOfDescriptors();
            if (how == 'f') FreeDescriptors();
            if (how == 'u') RunOutOfProcesses();
            if (how == 'v') FreeProcesses();
            UpkeepUntilGuardianChanges(PortGuardianPid(), ready[1]);
        }
        if (how == 'x') {
            // Once the port is closed the guardian holds none of it any more.
            ClosePort();
            bool held = false;
            for (const std::string& fd : Descriptors(pid))
                held = held || fd.find(trace) != std::string::npos;
            std::exit(held ? 104 : 0);
        }
        if (how == '_') _exit(3);
        if (how == 'c') {
            // No core dump of the crash; only here, as the guardian it forked inherits the
            // setting, and a process that is not dumpable shows its descriptors to root alone.
            prctl(PR_SET_DUMPABLE, 0);
            signal(SIGSEGV, SIG_DFL);
            raise(SIGSEGV);
        }
        for (;;) pause();
    }
    close(ready[1]);
    close(command[0]);
    c.command_fd = command[1];
    if (c.pid > 0 && read(ready[0], &c.guardian, sizeof c.guardian) != sizeof c.guardian)
        c.guardian = -1;
    c.ready_fd = ready[0];
    return c;
}

// Tells the child what to do next; returns the guardian the child has then, -1 for none.
int Command(Child* c, char how) {
    if (write(c->command_fd, &how, 1) != 1) return -2;
    int now = -2;
    if (read(c->ready_fd, &now, sizeof now) != sizeof now) return -2;
    return now;
}

// Kills the child's guardian and lets the child's upkeep notice; returns the guardian the child
// has then, -1 for none.
int KillGuardian(Child* c, char how) {
    kill(c->guardian, SIGKILL);
    if (!AwaitGone(c->guardian)) return -2;
    return Command(c, how);
}

// Stopped (SIGSTOP), as the kernel shows it.
bool AwaitStopped(int pid) {
    for (int i = 0; i < 5000; ++i) {
        std::vector<std::string> f = ProcStat(pid);
        if (!f.empty() && f[0] == "T") return true;
        SleepMs(1);
    }
    return false;
}

// Returns the child's wait status.
int EndChild(Child* c, End end) {
    switch (end) {
        case End::OrderlyExit:
            (void)!write(c->command_fd, "x", 1);
            break;
        case End::ExitWithoutHandlers:
            (void)!write(c->command_fd, "_", 1);
            break;
        case End::Crash:
            (void)!write(c->command_fd, "c", 1);
            break;
        case End::Terminate:
            kill(c->pid, SIGTERM);
            break;
        case End::Kill:
            kill(c->pid, SIGKILL);
            break;
    }
    int status = 0;
    waitpid(c->pid, &status, 0);
    c->pid = -1;
    close(c->command_fd);
    close(c->ready_fd);
    return status;
}

// Ends a child a failed assertion left running (with its guardian, which holds the test's
// output), so the test fails instead of waiting forever.
struct ChildGuard {
    Child* child;
    ~ChildGuard() {
        if (child->pid <= 0) return;
        if (child->guardian > 0) kill(child->guardian, SIGKILL);
        EndChild(child, End::Kill);
    }
};

TEST(Guardian, EveryEndLeavesOneZeroAfterTheDrivenValueAndNoGuardian) {
    for (const EndCase& c : end_cases) {
        std::string trace = tracedchild::TempTrace("guardian");
        Child child = StartChild(trace);
        ASSERT_GT(child.pid, 0) << c.what;
        ASSERT_GT(child.guardian, 0) << c.what;
        int status = EndChild(&child, c.end);
        if (c.end == End::OrderlyExit) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << c.what << ": the guardian still held the trace once the port was closed";
        }
        EXPECT_TRUE(AwaitGone(child.guardian)) << c.what << ": the guardian outlived the program";
        EXPECT_EQ(tracedchild::Values(trace), (std::vector<int>{8, 0})) << c.what;
        std::remove(trace.c_str());
    }
}

TEST(Guardian, KeepsOutOfTheWayWhileItWaits) {
    std::string trace = tracedchild::TempTrace("guardian");
    Child child = StartChild(trace);
    ASSERT_GT(child.guardian, 0);
    std::vector<std::string> stat = ProcStat(child.guardian);
    ASSERT_GE(stat.size(), 5u);
    // Fields after the name: state, ppid, pgrp, session, tty.
    EXPECT_NE(stat[1], std::to_string(child.pid)) << "a child of the program";
    EXPECT_EQ(stat[2], std::to_string(child.guardian)) << "not in a process group of its own";
    EXPECT_EQ(stat[3], std::to_string(child.guardian)) << "not in a session of its own";
    EXPECT_EQ(stat[4], "0") << "has a controlling terminal";
    // The standard three on /dev/null, the trace, its socket; nothing else of the program's.
    std::vector<std::string> fds = Descriptors(child.guardian);
    int null_count = 0, trace_count = 0, socket_count = 0;
    for (const std::string& f : fds) {
        null_count += f.find("/dev/null") != std::string::npos;
        trace_count += f.find(trace) != std::string::npos;
        socket_count += f.find("socket:") != std::string::npos;
    }
    EXPECT_EQ(null_count, 3);
    EXPECT_EQ(trace_count, 1);
    EXPECT_EQ(socket_count, 1);
    EXPECT_EQ(fds.size(), 5u) << ::testing::PrintToString(fds);
    // What a terminal sends the job (were it in the job) neither stops nor ends it, nor does it
    // touch the port the program still drives.
    for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGHUP, SIGTTIN, SIGTTOU}) kill(child.guardian, sig);
    SleepMs(50);
    stat = ProcStat(child.guardian);
    ASSERT_FALSE(stat.empty()) << "ended by a terminal's signal";
    EXPECT_EQ(stat[0], "S") << "not waiting";
    // Its name and command line are its own: what pgrep -f or pkill -f aimed at the program
    // matches is not the guardian.
    std::ifstream comm("/proc/" + std::to_string(child.guardian) + "/comm");
    std::string name;
    std::getline(comm, name);
    EXPECT_EQ(name, "yolk-guardian");
    std::ifstream cmdline("/proc/" + std::to_string(child.guardian) + "/cmdline");
    std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    args.erase(args.find_last_not_of('\0') + 1);
    EXPECT_EQ(args, "yolk-guardian");
    EXPECT_EQ(tracedchild::Values(trace), (std::vector<int>{8}));
    EndChild(&child, End::Kill);
    EXPECT_TRUE(AwaitGone(child.guardian));
    EXPECT_EQ(tracedchild::Values(trace), (std::vector<int>{8, 0}));
    std::remove(trace.c_str());
}

// Lines of a file holding what.
int CountLines(const std::string& path, const std::string& what) {
    std::ifstream in(path);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(what) != std::string::npos;
    return n;
}

// Something kills the guardian while the program runs: the program's upkeep notices, starts a
// new one and says so once, and the new one stops the car after a SIGKILL. When none can be
// started, the program says the car is no longer covered.
TEST(Guardian, ADeadGuardianIsReplacedAndSaidOnce) {
    std::string trace = tracedchild::TempTrace("guardian");
    std::string err = tracedchild::TempTrace("guardian-err");
    Child child = StartChild(trace, err);
    ASSERT_GT(child.guardian, 0);
    const int first = child.guardian;
    const int second = KillGuardian(&child, 'w');
    ASSERT_GT(second, 0) << "no new guardian";
    EXPECT_NE(second, first);
    EXPECT_FALSE(ProcessGone(second));
    EXPECT_EQ(CountLines(err, "guardian process"), 1);
    EXPECT_EQ(CountLines(err, "a new one"), 1);
    EndChild(&child, End::Kill);
    EXPECT_TRUE(AwaitGone(second));
    EXPECT_EQ(tracedchild::Values(trace), (std::vector<int>{8, 0}));

    Child bare = StartChild(trace, err);
    ASSERT_GT(bare.guardian, 0);
    EXPECT_EQ(KillGuardian(&bare, 'n'), -1);
    EXPECT_EQ(CountLines(err, "no longer covered"), 1);
    EndChild(&bare, End::Terminate);
    std::remove(trace.c_str());
    std::remove(err.c_str());
}

// The replacement tests' child, driving 8 with its guardian, its standard error kept; ended, its
// files go.
class GuardianReplaced : public ::testing::Test {
  protected:
    std::string trace = tracedchild::TempTrace("guardian");
    std::string err = tracedchild::TempTrace("guardian-err");
    Child child = StartChild(trace, err);
    ChildGuard guard{&child};
    void TearDown() override {
        std::remove(trace.c_str());
        std::remove(err.c_str());
    }
    // The guardian child.guardian is stopped, as SIGSTOP leaves it.
    void StopFirstGuardian() {
        ASSERT_GT(child.guardian, 0);
        ASSERT_EQ(kill(child.guardian, SIGSTOP), 0);
        ASSERT_TRUE(AwaitStopped(child.guardian));
    }
    // A SIGKILL of the program: the guardian in place then leaves one 0 after the 8, and goes.
    void KillTheProgramCoveredBy(int guardian) {
        EndChild(&child, End::Kill);
        EXPECT_TRUE(AwaitGone(guardian));
        EXPECT_EQ(tracedchild::Values(trace), (std::vector<int>{8, 0}));
    }
};

// A guardian stopped (SIGSTOP) no longer answers: the upkeep ends it and starts a new one, so a
// SIGKILL of the program still leaves 0; the stopped one never writes.
TEST_F(GuardianReplaced, AStoppedGuardianIsEndedAndReplaced) {
    ASSERT_NO_FATAL_FAILURE(StopFirstGuardian());
    const int first = child.guardian;
    const int second = Command(&child, 'w');
    ASSERT_GT(second, 0) << "no new guardian";
    EXPECT_NE(second, first);
    EXPECT_TRUE(AwaitGone(first)) << "the stopped guardian was left alongside the new one";
    EXPECT_EQ(CountLines(err, "stopped answering and was ended; a new one"), 1);
    KillTheProgramCoveredBy(second);
}

// What a replacement runs out of: the commands that use it up and free it, and the words.
struct ShortageCase {
    const char* what;
    char use_up, free;
    const char* said;
};
const ShortageCase shortage_cases[] = {
    {"descriptors", 'n', 'f', "no file descriptor was left for the socket to the guardian"},
    {"processes", 'u', 'v',
     "no new process could be made for the guardian process (the limit on processes, ulimit -u, "
     "is reached)"},
};

// No guardian can be started while the descriptors or processes are used up; once they are free
// again, the next try (about a second on) covers the car, said once, and a SIGKILL leaves 0.
TEST(Guardian, AFailedStartIsTriedAgainUntilTheCarIsCovered) {
    for (const ShortageCase& c : shortage_cases) {
        SCOPED_TRACE(c.what);
        const std::string trace = tracedchild::TempTrace("guardian");
        const std::string err = tracedchild::TempTrace("guardian-err");
        Child child = StartChild(trace, err);
        ChildGuard guard{&child};
        ASSERT_GT(child.guardian, 0);
        EXPECT_EQ(KillGuardian(&child, c.use_up), -1);
        EXPECT_EQ(CountLines(err, c.said), 1);
        const int again = Command(&child, c.free);
        ASSERT_GT(again, 0) << "never tried again";
        EXPECT_EQ(CountLines(err, "no longer covered"), 1);
        EXPECT_EQ(CountLines(err, "covers the car again"), 1);
        EndChild(&child, End::Kill);
        EXPECT_TRUE(AwaitGone(again));
        EXPECT_EQ(tracedchild::Values(trace), (std::vector<int>{8, 0}));
        std::remove(trace.c_str());
        std::remove(err.c_str());
    }
}

// The first guardian cannot be made (no process left): the start says why, the upkeep tries again
// every second, and once a process can be made one covers the car, said once; a SIGKILL then
// leaves 0.
TEST(Guardian, AStartWithoutAProcessIsTriedAgainUntilTheCarIsCovered) {
    const std::string trace = tracedchild::TempTrace("guardian");
    const std::string err = tracedchild::TempTrace("guardian-err");
    Child child = StartChild(trace, err, Setup::NoProcesses);
    ChildGuard guard{&child};
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(child.guardian, -1);
    EXPECT_EQ(CountLines(err, shortage_cases[1].said), 1);
    const int covering = Command(&child, 'v');
    ASSERT_GT(covering, 0) << "never tried again";
    EXPECT_EQ(CountLines(err, "covers the car now"), 1);
    EndChild(&child, End::Kill);
    EXPECT_TRUE(AwaitGone(covering));
    EXPECT_EQ(tracedchild::Values(trace), (std::vector<int>{8, 0}));
    std::remove(trace.c_str());
    std::remove(err.c_str());
}

// The descriptor of pid's that leads to a socket, -1 if none does.
int SocketDescriptor(int pid) {
    for (const std::string& fd : Descriptors(pid)) {
        if (fd.find("socket:") != std::string::npos) return std::atoi(fd.c_str());
    }
    return -1;
}

// A guardian killed while a copy of its socket lives on elsewhere (here the test's, taken with
// pidfd_getfd): the socket never closes, yet the upkeep sees the process gone and replaces it at
// once, said as a guardian that ended; a SIGKILL of the program then leaves 0.
TEST(Guardian, AKilledGuardianWhoseSocketLivesOnIsReplaced) {
    const std::string trace = tracedchild::TempTrace("guardian");
    const std::string err = tracedchild::TempTrace("guardian-err");
    Child child = StartChild(trace, err, Setup::Subreaper);
    ChildGuard guard{&child};
    ASSERT_GT(child.guardian, 0);
    const int socket_fd = SocketDescriptor(child.guardian);
    ASSERT_GE(socket_fd, 0) << ::testing::PrintToString(Descriptors(child.guardian));
    const int pid_fd = static_cast<int>(syscall(SYS_pidfd_open, child.guardian, 0));
    ASSERT_GE(pid_fd, 0) << std::strerror(errno);
    const int held = static_cast<int>(syscall(SYS_pidfd_getfd, pid_fd, socket_fd, 0));
    const int held_err = errno;
    close(pid_fd);
    if (held < 0 && held_err == EPERM && geteuid() != 0)
        GTEST_SKIP() << "the system lets no process take another's descriptor (Yama ptrace_scope)";
    ASSERT_GE(held, 0) << std::strerror(held_err);
    const int first = child.guardian;
    const int second = KillGuardian(&child, 'w');
    close(held);
    ASSERT_GT(second, 0) << "no new guardian";
    EXPECT_NE(second, first);
    EXPECT_EQ(CountLines(err, "ended; a new one"), 1);
    EXPECT_EQ(CountLines(err, "stopped answering"), 0);
    EndChild(&child, End::Kill);
    EXPECT_TRUE(AwaitGone(second));
    EXPECT_EQ(tracedchild::Values(trace), (std::vector<int>{8, 0}));
    std::remove(trace.c_str());
    std::remove(err.c_str());
}

// The upkeep never waits for a guardian: with the replacement stopped before its first answer,
// the passes go on at 10 ms each on a virtual clock for the second it is given, each returning
// with it still starting; then it is ended, a third covers the car, and a SIGKILL leaves 0.
TEST_F(GuardianReplaced, NoPassWaitsForAReplacementThatHangs) {
    ASSERT_NO_FATAL_FAILURE(StopFirstGuardian());
    const int first = child.guardian;
    ASSERT_EQ(write(child.command_fd, "h", 1), 1);
    int answers[3] = {-2, -2, -2};
    ASSERT_EQ(read(child.ready_fd, answers, sizeof answers), static_cast<ssize_t>(sizeof answers));
    const int second = answers[0], hung_passes = answers[1], third = answers[2];
    ASSERT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_GE(hung_passes, 90) << "the replacement was given up on too soon";
    EXPECT_LE(hung_passes, 110) << "the replacement was waited on for longer than its second";
    ASSERT_GT(third, 0) << "no guardian covers the car after the hung one";
    EXPECT_NE(third, second);
    EXPECT_TRUE(AwaitGone(first));
    EXPECT_TRUE(AwaitGone(second));
    EXPECT_EQ(CountLines(err, "no longer covered"), 1);
    EXPECT_EQ(CountLines(err, "covers the car again"), 1);
    KillTheProgramCoveredBy(third);
}

}  // namespace
