// What the kernel tier's guest needs beyond busybox.
//
// usage: yolk-guesttool mark N          N writes of 0x55/0xaa to /dev/parport0, then 0; for each:
//                                       "mark BEFORE_US AFTER_US VALUE" (CLOCK_MONOTONIC around
//                                       the write)
//        yolk-guesttool kill PID        "kill US", the clock just before SIGKILL goes to PID
//        yolk-guesttool open-as UID DEV opens DEV read-write as that user (and group); exit 0 if
//                                       it could, else its error
//        yolk-guesttool run PROGRAM ARG...  runs PROGRAM with every signal at its default action
//                                       and none blocked: a shell's background job ignores
//                                       SIGINT, as a program started from a terminal does not
// QEMU logs each write with the host's time: a write lies between its two readings, so each mark
// bounds the difference of the clocks from both sides.
#include <fcntl.h>
#include <grp.h>
#include <linux/ppdev.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long long MonoUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int Mark(int count) {
    int fd = open("/dev/parport0", O_RDWR);
    if (fd < 0 || ioctl(fd, PPCLAIM) != 0) {
        std::perror("yolk-guesttool: /dev/parport0");
        return 1;
    }
    for (int i = 0; i <= count; ++i) {
        unsigned char value = i == count ? 0 : (i % 2 == 0 ? 0x55 : 0xaa);
        long long before = MonoUs();
        int rc = ioctl(fd, PPWDATA, &value);
        long long after = MonoUs();
        if (rc != 0) return 1;
        std::printf("mark %lld %lld %d\n", before, after, value);
    }
    ioctl(fd, PPRELEASE);
    close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "mark") == 0) return Mark(std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "kill") == 0) {
        pid_t pid = static_cast<pid_t>(std::atoi(argv[2]));
        std::printf("kill %lld\n", MonoUs());
        std::fflush(stdout);
        return kill(pid, SIGKILL) == 0 ? 0 : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "open-as") == 0) {
        auto id = static_cast<uid_t>(std::atoi(argv[2]));
        if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) return 2;
        int fd = open(argv[3], O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            std::printf("open-as: %s: %s\n", argv[3], std::strerror(errno));
            return 1;
        }
        close(fd);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "run") == 0) {
        for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        return 127;
    }
    std::fprintf(stderr,
                 "usage: yolk-guesttool mark N | kill PID | open-as UID DEV | run PROGRAM...\n");
    return 2;
}
