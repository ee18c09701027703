// The guardian: whatever way the program ends, the trace ends on exactly one 0 after the driven
// value, and the guardian is gone; while it waits it keeps out of the way.
#include <dirent.h>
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
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ports.h"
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
// longer was (or 5 s passed); then the pid it is, -1 for none, goes to answer_fd.
void UpkeepUntilGuardianChanges(int was, int answer_fd) {
    for (int i = 0; i < 5000 && PortGuardianPid() == was; ++i) {
        PortService();
        usleep(1000);
    }
    int now = PortGuardianPid();
    if (write(answer_fd, &now, sizeof now) != sizeof now) _exit(100);
}

// In the child: no descriptor can be made any more, so no guardian can be started.
void RunOutOfDescriptors() {
    int next = dup(0);
    if (next < 0) _exit(100);
    close(next);
    rlimit limit{static_cast<rlim_t>(next), static_cast<rlim_t>(next)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(100);
}

// A child driving the simulated port to 8 with the port safety and the guardian in place.
Child StartChild(const std::string& trace, const std::string& err = "/dev/null") {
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
        if (!StartPortGuardian()) _exit(100);
        PortOut(LptDataPort, 8);
        int pid = PortGuardianPid();
        if (write(ready[1], &pid, sizeof pid) != sizeof pid) _exit(100);
        char how = 0;
        while (read(command[0], &how, 1) == 1 && (how == 'w' || how == 'n')) {
            if (how == 'n') RunOutOfDescriptors();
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

// Kills the child's guardian and lets the child's upkeep notice; returns the guardian the child
// has then, -1 for none.
int KillGuardian(Child* c, char how) {
    kill(c->guardian, SIGKILL);
    if (!AwaitGone(c->guardian)) return -2;
    if (write(c->command_fd, &how, 1) != 1) return -2;
    int now = -2;
    if (read(c->ready_fd, &now, sizeof now) != sizeof now) return -2;
    return now;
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
    close(c->command_fd);
    close(c->ready_fd);
    return status;
}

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

}  // namespace
