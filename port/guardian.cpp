// The guardian: a small process that stops the car when the program ends without doing so itself
// (SIGKILL, the OOM killer, a crash past every handler). It shares the open port and the trace,
// waits on a socket the program holds, answers the program's pings, and writes 0 once the other
// end closes. The program's upkeep checks that it answers and replaces one that is gone, stopped
// or silent; nothing there waits for a guardian longer than one look.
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
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/console.h"
#include "platform/format.h"
#include "platform/i18n.h"
#include "platform/resources.h"

#include "platform/clock.h"
#include "port/device.h"
#include "port/guardian.h"

namespace {

// Where the cover stands: a guardian answers; one that stopped answering is being ended; a new
// one is starting; none could be started and the next try waits.
enum class Cover { None, Covered, Ending, Starting, Waiting };

// The program's side. Read by the signal handlers too, hence the volatile descriptor.
struct GuardianState {
    volatile int socket_fd = -1;  // our end of the pair to the guardian in use or starting
    int pid = -1;                 // that guardian's process id, -1 for none
    // That process itself (a pidfd), -1 where the kernel gave none: its end is told by it, as
    // its socket may outlive it (a copy held elsewhere), and a signal through it reaches only it
    // where its pid may since be another's.
    int pid_fd = -1;
    Cover cover = Cover::None;
    int64_t next_watch_us = 0;    // when the upkeep next looks
    int64_t ping_us = 0;          // when the unanswered ping went out, 0 for none
    int64_t started_us = 0;       // when the guardian starting now was started
    int64_t next_try_us = 0;      // when a start is tried again
    int ending_fd = -1;           // the socket to a guardian being ended, until it closes
    int ending_pid_fd = -1;       // that guardian's pidfd, -1 for none
    int64_t ending_us = 0;        // when it was killed
    bool start_failed = false;    // what is ending is a new guardian that never answered
    int lost_pid = -1;            // the guardian whose end began this replacement; -1: none ever
                                  // covered the car since the start
    bool lost_silent = false;     // it stopped answering (rather than ended)
    bool said_uncovered = false;  // the car was said to be uncovered since it last was covered
    // Where the kernel keeps this process's command line (from /proc/self/stat), so the
    // guardian can put its own name there: 0 when not known.
    uintptr_t args_start = 0;
    uintptr_t args_end = 0;
};
GuardianState guardian;

// How often the upkeep pings a guardian that answers, and looks at one starting or ending.
constexpr int64_t WatchUs = 100000;
constexpr int64_t BusyWatchUs = 10000;
// A guardian that has not answered a ping for this long is taken as stopped or hung.
constexpr int64_t AnswerBoundUs = 200000;
// A new guardian's time to be set up and answer its first ping.
constexpr int64_t StartBoundUs = 1000000;
// A killed guardian's time to be gone: one stuck in the kernel past it can still only write 0
// once it wakes, so a new one is started after it anyway.
constexpr int64_t EndBoundUs = 1000000;
// After a start failed, the next try.
constexpr int64_t RetryUs = 1000000;
constexpr char GuardianName[] = "yolk-guardian";

// The messages on the socket: a ping and its answer; the port is at 0 and the program is ending,
// so leave without a write.
constexpr char Ping = 'p';
constexpr char Answer = 'a';
constexpr char StandDown = 'q';
// How long the orderly end waits for the guardian to let go of the device.
constexpr int64_t StopTimeoutUs = 1000000;
// How long the start waits for the first guardian to answer.
constexpr int64_t FirstStartBoundUs = 5000000;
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
    // Plain reads: with the descriptors used up the open fails, and the guardian keeps the name.
    char text[4096];
    size_t got = 0;
    int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    for (ssize_t n;
         got < sizeof text - 1 && (n = read(fd, text + got, sizeof text - 1 - got)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    text[got] = '\0';
    const char* field = std::strrchr(text, ')');
    if (field == nullptr) return;
    // Field 3 is the first after the name; arg_start is field 48, arg_end 49.
    for (int n = 2; n < 48 && field != nullptr; ++n) field = std::strchr(field + 1, ' ');
    if (field == nullptr) return;
    char* after = nullptr;
    unsigned long long start = std::strtoull(field + 1, &after, 10);
    unsigned long long end = std::strtoull(after, nullptr, 10);
    if (start != 0 && end > start) {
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
    for (;;) {
        char message = 0;
        ssize_t n = read(sock, &message, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n == 1 && message == Ping) {
            ssize_t ignored = write(sock, &Answer, 1);
            (void)ignored;
            continue;
        }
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

// Why a guardian could not be started, as the user can act on it: err is the errno the step
// (what needed the resource) failed with.
std::string StartFailure(const char* step, int err) {
    return ResourceFailureText(step, err);
}

// In the process between: the guardian's pid and, where the kernel gives one, its pidfd, first on
// the socket (the guardian writes only answers, and only once pinged). Its child is not reaped
// while it lives, so the pid is still the guardian's when the pidfd is taken.
bool SendGuardian(int sock, pid_t pid) {
    int pid_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    iovec data = {&pid, sizeof pid};
    msghdr message = {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (pid_fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(header), &pid_fd, sizeof pid_fd);
    }
    return sendmsg(sock, &message, MSG_NOSIGNAL) == sizeof pid;
}

// What the process between sent: the pid (-1 if none came) and the pidfd (-1 if none came).
void TakeGuardian(int sock, int* pid, int* pid_fd) {
    *pid = -1;
    *pid_fd = -1;
    iovec data = {pid, sizeof *pid};
    msghdr message = {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (recvmsg(sock, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) != sizeof *pid) *pid = -1;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
            header->cmsg_len == CMSG_LEN(sizeof(int)))
            memcpy(pid_fd, CMSG_DATA(header), sizeof *pid_fd);
    }
    if (*pid <= 0 && *pid_fd >= 0) {
        close(*pid_fd);
        *pid_fd = -1;
    }
}

// Whether the process behind pid_fd has ended (false when there is no pidfd).
bool Exited(int pid_fd) {
    if (pid_fd < 0) return false;
    pollfd p = {pid_fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

// SIGKILL to the guardian: through its pidfd, else by its pid (whose socket, still open, says it
// most likely still is the guardian's).
void KillGuardian(int pid, int pid_fd) {
    if (pid_fd < 0 || syscall(SYS_pidfd_send_signal, pid_fd, SIGKILL, nullptr, 0) != 0) {
        if (pid_fd < 0 || errno == ENOSYS) kill(pid, SIGKILL);
    }
}

void CloseIfOpen(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

// Starts a guardian without waiting for it: its pid and pidfd (from the process between) into
// pid, pid_fd and socket_fd, state Starting. False with *why.
bool Launch(int64_t now_us, std::string* why) {
    FindArgs();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        *why = StartFailure(_("the socket to the guardian"), errno);
        return false;
    }
    // Twice forked, so the guardian is nobody's child here: no zombie, nothing for a waitpid.
    pid_t middle = fork();
    if (middle == 0) {
        pid_t pid = fork();
        if (pid == 0) {
            close(pair[0]);
            GuardianMain(pair[1]);
        }
        if (pid > 0 && SendGuardian(pair[1], pid)) _exit(0);
        _exit(pid < 0 ? errno : EIO);
    }
    int fork_err = errno;
    close(pair[1]);
    if (middle < 0) {
        close(pair[0]);
        *why = StartFailure(_("the guardian process"), fork_err);
        return false;
    }
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int pid = -1, pid_fd = -1;
    TakeGuardian(pair[0], &pid, &pid_fd);
    if (pid <= 0) {
        close(pair[0]);
        int err = WIFEXITED(status) && WEXITSTATUS(status) != 0 ? WEXITSTATUS(status) : EIO;
        *why = StartFailure(_("the guardian process"), err);
        return false;
    }
    guardian.pid = pid;
    guardian.pid_fd = pid_fd;
    guardian.socket_fd = pair[0];
    guardian.cover = Cover::Starting;
    guardian.started_us = now_us;
    guardian.ping_us = 0;
    return true;
}

// Reads what the guardian sent: true if it answered; *gone once its end closed.
bool TakeAnswers(int fd, bool* gone) {
    bool answered = false;
    *gone = false;
    for (;;) {
        char bytes[16];
        ssize_t n = recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n > 0) {
            for (ssize_t i = 0; i < n; ++i) answered = answered || bytes[i] == Answer;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        *gone = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        return answered;
    }
}

void Say(const std::string& line) {
    ConsoleStartLine();
    ConsoleFlush();
    std::fprintf(stderr, "yolkuman: %s\n", line.c_str());
    std::fflush(stderr);
}

// The guardian in use is taken out of service: a killed one is simply let go, one that stopped
// answering is killed first and watched until it is gone (it never writes once killed, and a new
// one starts only after, so two never write).
void TakeOutOfService(bool alive, int64_t now_us) {
    int fd = guardian.socket_fd;
    guardian.socket_fd = -1;
    if (alive) {
        KillGuardian(guardian.pid, guardian.pid_fd);
        guardian.ending_fd = fd;
        guardian.ending_pid_fd = guardian.pid_fd;
        guardian.ending_us = now_us;
        guardian.cover = Cover::Ending;
    } else {
        close(fd);
        CloseIfOpen(&guardian.pid_fd);
        guardian.cover = Cover::Waiting;
        guardian.next_try_us = 0;
    }
    guardian.pid_fd = -1;
    guardian.pid = -1;
    guardian.ping_us = 0;
}

// No new guardian covers the car: the next try in a second, and the user told once.
void StartFailed(int64_t now_us, const std::string& why) {
    guardian.cover = Cover::Waiting;
    guardian.next_try_us = now_us + RetryUs;
    if (guardian.said_uncovered) return;
    guardian.said_uncovered = true;
    std::string what = guardian.lost_silent
                           ? Format(_("the guardian process (%d) stopped answering and was ended"),
                                    guardian.lost_pid)
                           : Format(_("the guardian process (%d) ended"), guardian.lost_pid);
    Say(Format(_("%s and no new one could be started (%s): if the program is killed now, the "
                 "car is no longer covered (the port may stay driven). A new one is tried "
                 "every second."),
               what.c_str(), why.c_str()));
}

void TryStart(int64_t now_us) {
    std::string why;
    if (!Launch(now_us, &why)) StartFailed(now_us, why);
}

// The new guardian answered: the car is covered again, said once.
void Covered() {
    guardian.cover = Cover::Covered;
    if (guardian.lost_pid < 0) {
        // The start found none: the program's warning said the car was not covered.
        Say(Format(_("a guardian process (%d) covers the car now."), guardian.pid));
    } else if (guardian.said_uncovered) {
        Say(Format(_("a new guardian process (%d) covers the car again."), guardian.pid));
    } else if (guardian.lost_silent) {
        Say(Format(_("the guardian process (%d) stopped answering and was ended; a new one (%d) "
                     "covers the car again."),
                   guardian.lost_pid, guardian.pid));
    } else {
        Say(Format(_("the guardian process (%d) ended; a new one (%d) covers the car again."),
                   guardian.lost_pid, guardian.pid));
    }
    guardian.said_uncovered = false;
    guardian.lost_pid = 0;
}

// The look at a guardian in use or starting: its answers read, a ping sent, the bound checked.
void LookAtGuardian(int64_t now_us) {
    bool gone = false;
    bool answered = TakeAnswers(guardian.socket_fd, &gone);
    const bool starting = guardian.cover == Cover::Starting;
    // Its process ended, even where a copy of its socket, held elsewhere, keeps that open.
    gone = gone || Exited(guardian.pid_fd);
    if (gone) {
        const int pid = guardian.pid;
        TakeOutOfService(false, now_us);
        if (starting) {
            StartFailed(now_us, _("the new one ended before it answered"));
        } else {
            guardian.lost_pid = pid;
            guardian.lost_silent = false;
            TryStart(now_us);
        }
        return;
    }
    if (answered) {
        guardian.ping_us = 0;
        if (starting) Covered();
    }
    int64_t bound_us = starting ? StartBoundUs : AnswerBoundUs;
    int64_t since_us = starting ? guardian.started_us : guardian.ping_us;
    if (guardian.cover == Cover::Starting || guardian.ping_us != 0) {
        if (now_us - since_us > bound_us) {
            if (!starting) {
                guardian.lost_pid = guardian.pid;
                guardian.lost_silent = true;
            }
            guardian.start_failed = starting;
            TakeOutOfService(true, now_us);
            return;
        }
    }
    if (guardian.ping_us == 0) {
        ssize_t sent = send(guardian.socket_fd, &Ping, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == 1) guardian.ping_us = now_us;
    }
}

}  // namespace

// None could be started: the caller says so, and the upkeep tries again every second.
bool StartFailedFirst() {
    guardian.cover = Cover::Waiting;
    guardian.said_uncovered = true;
    guardian.lost_pid = -1;
    guardian.next_try_us = MonotonicUs() + RetryUs;
    guardian.next_watch_us = guardian.next_try_us;
    return false;
}

bool StartPortGuardian(std::string* why) {
    StopPortGuardian();
    std::string failure;
    if (why == nullptr) why = &failure;
    if (!Launch(MonotonicUs(), why)) return StartFailedFirst();
    // At the start the program may wait for the first answer: nothing drives yet.
    const int fd = guardian.socket_fd;
    bool answered = send(fd, &Ping, 1, MSG_NOSIGNAL) == 1;
    int64_t deadline_us = MonotonicUs() + FirstStartBoundUs;
    bool gone = false;
    while (answered) {
        answered = false;
        int64_t left_us = deadline_us - MonotonicUs();
        if (left_us <= 0) break;
        pollfd p[2] = {{fd, POLLIN, 0}, {guardian.pid_fd, POLLIN, 0}};
        int ready = poll(p, guardian.pid_fd >= 0 ? 2 : 1, static_cast<int>((left_us + 999) / 1000));
        if (ready < 0 && errno != EINTR) break;
        answered = true;
        if (ready <= 0) continue;
        if (TakeAnswers(fd, &gone) || gone) break;
        // Ended without a word, its socket held open elsewhere: nothing more to wait for.
        gone = Exited(guardian.pid_fd);
        if (gone) break;
    }
    if (!answered || gone) {
        *why = gone ? StartFailure(_("the guardian process"), EIO)
                    : _("the guardian process did not answer within 5 s");
        if (!gone) KillGuardian(guardian.pid, guardian.pid_fd);
        guardian.socket_fd = -1;
        guardian.pid = -1;
        close(fd);
        CloseIfOpen(&guardian.pid_fd);
        return StartFailedFirst();
    }
    guardian.cover = Cover::Covered;
    guardian.said_uncovered = false;
    guardian.lost_pid = 0;
    guardian.ping_us = 0;
    guardian.next_watch_us = MonotonicUs() + WatchUs;
    return true;
}

int64_t GuardianWatchDueUs() {
    return guardian.cover == Cover::None ? INT64_MAX : guardian.next_watch_us;
}

// The guardian only leaves when told to, so its end of the socket closing while the program runs
// means something killed it; one that does not answer may be stopped. Either way the car would
// no longer be stopped after a SIGKILL: a new one is started, and the user told.
void WatchPortGuardian(int64_t now_us) {
    if (guardian.cover == Cover::None || now_us < guardian.next_watch_us) return;
    switch (guardian.cover) {
        case Cover::Covered:
        case Cover::Starting:
            LookAtGuardian(now_us);
            break;
        case Cover::Ending: {
            // Gone once its socket closes or its process has ended (a copy of its socket held
            // elsewhere never closes); after the bound, a new one starts anyway.
            bool gone = false;
            TakeAnswers(guardian.ending_fd, &gone);
            gone =
                gone || Exited(guardian.ending_pid_fd) || now_us - guardian.ending_us > EndBoundUs;
            if (!gone) break;
            CloseIfOpen(&guardian.ending_fd);
            CloseIfOpen(&guardian.ending_pid_fd);
            // A guardian that was in use is replaced at once; a new one that never answered
            // waits for the next try.
            if (guardian.start_failed)
                StartFailed(now_us, _("the new one did not answer within a second"));
            else
                TryStart(now_us);
            break;
        }
        case Cover::Waiting:
            if (now_us >= guardian.next_try_us) TryStart(now_us);
            break;
        case Cover::None:
            break;
    }
    const bool busy = guardian.cover == Cover::Starting || guardian.cover == Cover::Ending;
    guardian.next_watch_us = now_us + (busy ? BusyWatchUs : WatchUs);
    if (guardian.cover == Cover::Waiting && guardian.next_try_us < guardian.next_watch_us)
        guardian.next_watch_us = guardian.next_try_us;
}

bool PortGuardianReplacing() {
    return guardian.cover == Cover::Starting || guardian.cover == Cover::Ending;
}

void GuardianStandDownFromSignal() {
    int fd = guardian.socket_fd;
    if (fd < 0) return;
    ssize_t ignored = send(fd, &StandDown, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
}

// Waits (up to StopTimeoutUs) until the guardian is gone: the other end of fd closed, or the
// process behind pid_fd (if any) ended. False if neither came.
bool AwaitGone(int fd, int pid_fd) {
    const int64_t deadline_us = MonotonicUs() + StopTimeoutUs;
    for (int64_t left_us = StopTimeoutUs; left_us > 0; left_us = deadline_us - MonotonicUs()) {
        pollfd p[2] = {{fd, POLLIN, 0}, {pid_fd, POLLIN, 0}};
        int ready = poll(p, pid_fd >= 0 ? 2 : 1, static_cast<int>((left_us + 999) / 1000));
        if (ready < 0 && errno != EINTR) return false;
        bool closed = false;
        if (ready > 0) TakeAnswers(fd, &closed);
        if (closed || Exited(pid_fd)) return true;
    }
    return false;
}

void StopPortGuardian() {
    // Its end closes when it has closed its copies of the port: then the device is free.
    int fd = guardian.socket_fd;
    if (fd >= 0) {
        GuardianStandDownFromSignal();
        guardian.socket_fd = -1;
        // One that cannot take the word (stopped) is killed, and waited for again, so it never
        // holds the device on.
        if (!AwaitGone(fd, guardian.pid_fd)) {
            KillGuardian(guardian.pid, guardian.pid_fd);
            AwaitGone(fd, guardian.pid_fd);
        }
        close(fd);
    }
    if (guardian.ending_fd >= 0) AwaitGone(guardian.ending_fd, guardian.ending_pid_fd);
    CloseIfOpen(&guardian.ending_fd);
    CloseIfOpen(&guardian.ending_pid_fd);
    CloseIfOpen(&guardian.pid_fd);
    guardian.pid = -1;
    guardian.cover = Cover::None;
}

int PortGuardianPid() {
    return guardian.pid;
}
