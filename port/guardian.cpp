// The guardian: a small process that stops the car when the program ends without doing so itself
// (SIGKILL, the OOM killer, a crash past every handler). It shares the open port and the trace,
// waits on a socket the program holds, and writes 0 once the other end closes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/real/real.h"
#include "port/port.h"

namespace {

// The program's side. Read by the signal handlers too, hence the volatile descriptor.
struct GuardianState {
    volatile int socket_fd = -1;  // our end of the pair; -1 when no guardian runs
    int pid = -1;                 // the guardian's process id
};
GuardianState guardian;

// The one message: the port is at 0 and the program is ending, so leave without a write.
constexpr char StandDown = 'q';
// How long the orderly end waits for the guardian to let go of the device.
constexpr int StopTimeoutMs = 1000;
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

// Out of everyone's way: no terminal, no signals from it, none of the program's handlers (which
// would zero the port it still drives); a signal that ends it otherwise just ends it.
void Detach() {
    setsid();
    prctl(PR_SET_NAME, "yolk-guardian");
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

// Reads the guardian's pid, sent once it is set up; -1 if it never came.
int ReadGuardianPid(int sock) {
    int pid = -1;
    size_t got = 0;
    while (got < sizeof pid) {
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
    return true;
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
