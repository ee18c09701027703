// A private X server for the tests of the real backend's window system code.
#include "tests/real/xvfb.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

pid_t StartXvfb(std::string* display) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
               "640x480x24", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // The number, then its newline in a write of its own: read to the newline, as the server
    // ends should its second write find the pipe closed. A server that neither comes up nor ends
    // is given up on, not waited for.
    std::string number;
    char c = 0;
    pollfd ready{fds[0], POLLIN, 0};
    while (pid > 0 && number.size() < 16 && poll(&ready, 1, 15000) == 1 &&
           read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (c != '\n' || number.empty()) {
        if (pid < 0) return -2;
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 127 ? -1 : -2;
    }
    *display = ":" + number;
    return pid;
}

void StopXvfb(pid_t server) {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
}
