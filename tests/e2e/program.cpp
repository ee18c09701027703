// Starting, feeding, watching and stopping the program under test, and reading /proc about it.
#include "tests/e2e/program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support.h"

namespace {

// Child side of the launch, with everything built before the fork: never returns.
[[noreturn]] void ExecProgram(const char* output, const char* workdir, int in_fd,
                              const ExecReady& command) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a test that died
    // An ignored signal stays ignored across exec: make runs its commands with the C library's
    // reserved signals 32 and 33 ignored, a shell's background job with SIGINT and SIGQUIT
    // ignored. The program gets them at their default. The library's sigaction refuses 32 and
    // 33, so the kernel is asked directly.
    struct {
        void* handler = nullptr;  // SIG_DFL
        unsigned long flags = 0;
        void* restorer = nullptr;
        // Eight bytes, the mask size passed as the last argument of the system call below.
        unsigned long mask = 0;
    } default_action;
    for (int sig : {SIGINT, SIGQUIT, 32, 33})
        syscall(SYS_rt_sigaction, sig, &default_action, nullptr, 8);
    int out = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The output file is opened before chdir, so a relative path would still resolve against the
    // test's directory. _exit skips the exit handlers and buffered output inherited from the test
    // process.
    if (in_fd < 0 || out < 0 || chdir(workdir) != 0) _exit(126);
    dup2(in_fd, 0);
    dup2(out, 1);
    // Both streams share one open file and so one offset: messages land in the order written and
    // do not overwrite each other.
    dup2(out, 2);
    ExecPrepared(command);
}

}  // namespace

ExecReady WithoutDisplay(const std::string& exe, const std::string& trace) {
    return PrepareExec({exe, "--port", "sim", "--trace", trace}, {"LC_ALL=C.UTF-8"},
                       {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
}

bool LaunchProgram(Program* p, const std::string& exe, const std::vector<std::string>& args,
                   const std::string& display, std::string* error) {
    // Not the Wayland display of a desktop the tests may run in, which the program would prefer.
    return LaunchProgramWith(p, exe, args, {"DISPLAY=" + display},
                             {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, error);
}

bool LaunchProgramWith(Program* p, const std::string& exe, const std::vector<std::string>& args,
                       const std::vector<std::string>& set, const std::vector<std::string>& unset,
                       std::string* error) {
    // With SIGPIPE ignored, writing to a program that has ended makes write fail, which WriteInput
    // reports as false, instead of killing the test process.
    signal(SIGPIPE, SIG_IGN);
    const std::string templ = MakeScratchDir("e2e");
    if (templ.empty()) {
        *error = "mkdtemp: " + std::string(strerror(errno));
        return false;
    }
    // Set before the steps that can still fail, so StopProgram can remove the directory after a
    // failed launch too.
    p->base = templ;
    p->workdir = p->base + "/run";
    p->trace = p->base + "/trace.txt";
    p->output = p->base + "/output.txt";
    mkdir(p->workdir.c_str(), 0755);
    int fds[2];
    // Close-on-exec keeps the write end out of the program. If the program held a copy, it would
    // never see end of input after CloseInput.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = "pipe: " + std::string(strerror(errno));
        return false;
    }
    std::vector<std::string> all = {exe, "--port", "sim", "--trace", p->trace};
    // The extra arguments come last so they can override the defaults: with a second --port in
    // args, the last one wins.
    all.insert(all.end(), args.begin(), args.end());
    // Leaks inside the system's X and GL libraries are not the program's; see lsan.supp.
    std::vector<std::string> settings = {
        "LC_ALL=C.UTF-8", "LSAN_OPTIONS=suppressions=" YOLK_SOURCE_DIR "/tests/e2e/lsan.supp"};
    settings.insert(settings.end(), set.begin(), set.end());
    // Built before fork because the child of a process with several threads must not allocate
    // memory: another thread may have held the allocator's lock at the fork.
    const ExecReady command = PrepareExec(all, settings, unset);
    pid_t pid = fork();
    if (pid < 0) {
        *error = "fork: " + std::string(strerror(errno));
        return false;
    }
    if (pid == 0) ExecProgram(p->output.c_str(), p->workdir.c_str(), dup(fds[0]), command);
    // The test must not keep a read end, or writes after the program's end would fill the pipe
    // instead of failing.
    close(fds[0]);
    p->pid = pid;
    p->stdin_fd = fds[1];
    return true;
}

bool WriteInput(Program* p, const std::string& text) {
    if (p->stdin_fd < 0) return false;
    size_t done = 0;
    // A pipe may take only part of the text, so writing resumes at done. An interrupted call is
    // repeated, and other failures end the loop with false, possibly after part of the text was
    // sent.
    while (done < text.size()) {
        ssize_t n = write(p->stdin_fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void CloseInput(Program* p) {
    if (p->stdin_fd >= 0) close(p->stdin_fd);
    // The -1 makes a second call do nothing and later WriteInput calls return false.
    p->stdin_fd = -1;
}

bool ProgramExited(Program* p) {
    if (p->exited) return true;
    if (p->pid <= 0) return false;
    int status = 0;
    // WNOHANG makes waitpid return 0 while the program runs. Success reaps the child, which can
    // happen only once, so the result is kept in exited and status for later calls.
    if (waitpid(p->pid, &status, WNOHANG) == p->pid) {
        p->exited = true;
        p->status = status;
    }
    return p->exited;
}

bool WaitForExit(Program* p, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 5) {
        if (ProgramExited(p)) return true;
        SleepMs(5);
    }
    // One last check catches an end during the final sleep, and means a timeout of 0 still checks
    // once.
    return ProgramExited(p);
}

void StopProgram(Program* p) {
    // ProgramExited comes first so that an already reaped pid, which the system may have given to
    // another process, is not signalled. After the kill, WaitForExit reaps the child before its
    // directory is removed.
    if (p->pid > 0 && !ProgramExited(p)) {
        kill(p->pid, SIGKILL);
        WaitForExit(p, 5000);
    }
    CloseInput(p);
    if (!p->base.empty() && std::getenv("YOLK_KEEP_E2E") == nullptr) {
        std::error_code ec;
        std::filesystem::remove_all(p->base, ec);
    }
    // An empty base makes a repeated call skip the removal, also when the directory was kept.
    p->base.clear();
}

std::string DescribeStatus(const Program& p) {
    if (!p.exited) return "still running";
    if (WIFEXITED(p.status)) return "exit status " + std::to_string(WEXITSTATUS(p.status));
    if (WIFSIGNALED(p.status)) return "killed by signal " + std::to_string(WTERMSIG(p.status));
    return "ended oddly";
}

// Reads to the end of the stream without asking for a size, which also suits /proc files, whose
// reported size is 0. An empty file and an unreadable one both give "".
std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> ListDirectory(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

// Compares the targets of the /proc/PID/fd links as text, so path must be absolute and free of
// symbolic links, as the kernel reports it. Processes whose fd directory cannot be read are passed
// over.
pid_t OtherHolderOf(const std::string& path, pid_t except) {
    std::error_code ec;
    for (auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
        std::string name = proc.path().filename().string();
        // Only all-digit names are processes; this skips entries such as "self" and keeps
        // std::stol from throwing on them.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid == except) continue;
        std::error_code fd_ec;
        for (auto& fd : std::filesystem::directory_iterator(proc.path() / "fd", fd_ec)) {
            std::error_code link_ec;
            if (std::filesystem::read_symlink(fd.path(), link_ec).string() == path) return pid;
        }
    }
    return -1;
}

bool ProcessGone(pid_t pid) {
    std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
    // The command name may itself contain ')', so the last one is searched. In "42 (a) b) Z 1" the
    // state Z stands two characters after it. A missing process gives an empty string and counts
    // as gone.
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return true;
    char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

double ProcessCpuSeconds(pid_t pid) {
    std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
    // The command name may hold spaces; fields are counted after its closing parenthesis.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // The text after the parenthesis starts at field 3, the state; fields 14 and 15 are user and
    // system time in clock ticks. With 100 ticks per second, 150 and 50 give 2.0 seconds.
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long ProcessStatusKb(pid_t pid, const std::string& field) {
    std::istringstream in(ReadFileBytes("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line)) {
        // The colon makes the whole name match, not just a prefix. For "VmRSS" and a line "VmRSS:
        // 5120 kB", atol skips the blanks, stops at the unit and gives 5120.
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    }
    return -1;
}
