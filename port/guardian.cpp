// The guardian: a small process that stops the car when the program ends without doing so itself
// (SIGKILL, the OOM killer, a crash past every handler). It shares the open port and the trace,
// waits on a socket the program holds, and writes 0 once the other end closes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>

#include "platform/console.h"
#include "platform/i18n.h"

#include "platform/clock.h"
#include "port/port.h"

namespace {

// The program's side. Read by the signal handlers too, hence the volatile descriptor.
struct GuardianState {
    volatile int socket_fd = -1;  // our end of the pair; -1 when no guardian runs
    int pid = -1;                 // the guardian's process id
    int64_t next_watch_us = 0;    // when the upkeep next looks whether it still runs
    // Where the kernel keeps this process's command line (from /proc/self/stat), so the
    // guardian can put its own name there: 0 when not known.
    uintptr_t args_start = 0;
    uintptr_t args_end = 0;
};
GuardianState guardian;

// How often the port's upkeep looks whether the guardian still runs.
constexpr int64_t WatchUs = 100000;
constexpr char GuardianName[] = "yolk-guardian";

// The one message: the port is at 0 and the program is ending, so leave without a write.
constexpr char StandDown = 'q';
// How long the orderly end waits for the guardian to let go of the device.
constexpr int StopTimeoutMs = 1000;
// How long the start waits for the guardian to report; one that does not is not waited on.
constexpr int ReportTimeoutMs = 5000;
constexpr int MaxKept = 8;

// Closes every descriptor but the kept ones (sorted), and puts /dev/null on 0-2.
void CloseAllBut(int* kept, int count) {
    for (int i = 1; i < count; ++i) {
        for (int j = i; j > 0 && kept[j - 1] > kept[j]; --j) std::swap(kept[j - 1], kept[j]);
    }
    unsigned first = 0;
    for (int i = 0; i <= count; ++i) {
        unsigned last = i < count ? static_cast<unsigned>(kept[i]) : ~0u;
        if (last > first) {
            if (close_range(first, last - 1, 0) != 0) {
                unsigned limit = std::min(last - 1, 65535u);
                for (unsigned fd = first; fd <= limit; ++fd) close(static_cast<int>(fd));
            }
        }
        if (i < count) first = static_cast<unsigned>(kept[i]) + 1;
    }
    int null_fd = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) {
        if (null_fd >= 0 && null_fd != fd && fcntl(fd, F_GETFD) == -1) dup2(null_fd, fd);
    }
    if (null_fd > 2) close(null_fd);
}

// Fields 48 and 49 of /proc/self/stat: where the command line's strings begin and end. Read
// before the fork, as the guardian may use async-signal-safe calls only.
void FindArgs() {
    if (guardian.args_end != 0) return;
    std::ifstream in("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) return;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    // Field 3 is the first after the name; arg_start is field 48.
    for (int n = 3; n < 48 && rest >> field; ++n) {
    }
    unsigned long long start = 0, end = 0;
    if (rest >> start >> end && start != 0 && end > start) {
        guardian.args_start = static_cast<uintptr_t>(start);
        guardian.args_end = static_cast<uintptr_t>(end);
    }
}

// The guardian's own name, also in place of the program's command line, so that pgrep -f or
// pkill -f aimed at the program never hits the guardian (killing both would leave the port
// driven).
void TakeOwnName() {
    // Straight to the kernel: a sanitizer's prctl also files the name under a lock, which another
    // thread may have held at the fork, and the guardian would wait on it forever.
    syscall(SYS_prctl, PR_SET_NAME, GuardianName, 0, 0, 0);
    if (guardian.args_end <= guardian.args_start) return;
    char* args = reinterpret_cast<char*>(guardian.args_start);
    size_t size = guardian.args_end - guardian.args_start;
    memset(args, 0, size);
    memcpy(args, GuardianName, std::min(size - 1, sizeof GuardianName - 1));
}

// Out of everyone's way: no terminal, no signals from it, none of the program's handlers (which
// would zero the port it still drives); a signal that ends it otherwise just ends it.
void Detach() {
    setsid();
    TakeOwnName();
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    }
    for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP, SIGPIPE, SIGXFSZ})
        signal(sig, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The guardian's whole life; only async-signal-safe calls, as the program may have threads.
[[noreturn]] void GuardianMain(int sock) {
    Detach();
    int kept[MaxKept];
    int count = PortDescriptors(kept, MaxKept - 1);
    kept[count++] = sock;
    CloseAllBut(kept, count);
    int pid = getpid();
    if (write(sock, &pid, sizeof pid) != sizeof pid) _exit(1);
    for (;;) {
        char message = 0;
        ssize_t n = read(sock, &message, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n == 1 && message != StandDown) continue;
        if (n == 1) {
            // Let go of the device and the trace before the program sees the socket close.
            for (int i = 0; i < count; ++i) {
                if (kept[i] != sock) close(kept[i]);
            }
            close(sock);
            _exit(0);
        }
        // The program is gone without a word: its end of the socket closed with it.
        PortZeroFromGuardian();
        _exit(0);
    }
}

// Reads the guardian's pid, sent once it is set up; -1 if it never came in time.
int ReadGuardianPid(int sock) {
    int pid = -1;
    size_t got = 0;
    int64_t deadline_us = MonotonicUs() + int64_t{ReportTimeoutMs} * 1000;
    while (got < sizeof pid) {
        int64_t left_us = deadline_us - MonotonicUs();
        pollfd p = {sock, POLLIN, 0};
        int ready = left_us <= 0 ? 0 : poll(&p, 1, static_cast<int>((left_us + 999) / 1000));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return -1;
        ssize_t n = read(sock, reinterpret_cast<char*>(&pid) + got, sizeof pid - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        got += static_cast<size_t>(n);
    }
    return pid;
}

}  // namespace

bool StartPortGuardian() {
    StopPortGuardian();
    FindArgs();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    // Twice forked, so the guardian is nobody's child here: no zombie, nothing for a waitpid.
    pid_t middle = fork();
    if (middle == 0) {
        if (fork() == 0) {
            close(pair[0]);
            GuardianMain(pair[1]);
        }
        _exit(0);
    }
    close(pair[1]);
    if (middle < 0) {
        close(pair[0]);
        return false;
    }
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    int pid = ReadGuardianPid(pair[0]);
    if (pid <= 0) {
        close(pair[0]);
        return false;
    }
    guardian.pid = pid;
    guardian.socket_fd = pair[0];
    guardian.next_watch_us = MonotonicUs() + WatchUs;
    return true;
}

int64_t GuardianWatchDueUs() {
    return guardian.socket_fd < 0 ? INT64_MAX : guardian.next_watch_us;
}

// The guardian only leaves when told to, so its end of the socket closing while the program runs
// means something killed it: the car would no longer be stopped after a SIGKILL.
void WatchPortGuardian(int64_t now_us) {
    int fd = guardian.socket_fd;
    if (fd < 0 || now_us < guardian.next_watch_us) return;
    guardian.next_watch_us = now_us + WatchUs;
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    char byte = 0;
    ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
    if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) return;
    int lost = guardian.pid;
    guardian.socket_fd = -1;
    guardian.pid = -1;
    close(fd);
    bool again = StartPortGuardian();
    char line[512];
    std::snprintf(line, sizeof line,
                  again ? _("the guardian process (%d) ended; a new one (%d) covers the car again.")
                        : _("the guardian process (%d) ended and no new one could be started: if "
                            "the program is killed now, the car is no longer covered (the port "
                            "may stay driven)."),
                  lost, guardian.pid);
    ConsoleStartLine();
    ConsoleFlush();
    std::fprintf(stderr, "yolkuman: %s\n", line);
    std::fflush(stderr);
}

void GuardianStandDownFromSignal() {
    int fd = guardian.socket_fd;
    if (fd < 0) return;
    ssize_t ignored = send(fd, &StandDown, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
}

void StopPortGuardian() {
    int fd = guardian.socket_fd;
    if (fd < 0) return;
    GuardianStandDownFromSignal();
    // Its end closes when it has closed its copies of the port: then the device is free.
    for (int waited_ms = 0; waited_ms < StopTimeoutMs;) {
        pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, 50);
        if (ready < 0 && errno == EINTR) continue;
        waited_ms += 50;
        if (ready <= 0) continue;
        char byte = 0;
        ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    }
    guardian.socket_fd = -1;
    guardian.pid = -1;
    close(fd);
}

int PortGuardianPid() {
    return guardian.pid;
}
