// Which of X's FocusOut events take the keys from the window: focus leaving it for another
// window, the root or a grab does; focus moving inside it, or a FocusOut that only says where the
// pointer is (detail NotifyPointer), does not. Checked on a window of a private X server.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/real/focusout_cases.h"

namespace {

// Xvfb on a free display, chosen by the server itself; its pid (*display: ":N"), -1 when there is
// no Xvfb to run, -2 when it did not come up.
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

TEST(FocusOut, OnlyFocusLeavingTheWindowTakesItsKeys) {
    std::string display;
    pid_t server = StartXvfb(&display);
    if (server == -1) GTEST_SKIP() << "no Xvfb (xvfb) to make a window on";
    ASSERT_GT(server, 0) << "Xvfb did not come up";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        int wrong = FocusOutWrongCases(display.c_str());
        _exit(write(fds[1], &wrong, sizeof wrong) == sizeof wrong ? 0 : 1);
    }
    close(fds[1]);
    int wrong = -1;
    ssize_t n = read(fds[0], &wrong, sizeof wrong);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    ASSERT_EQ(n, static_cast<ssize_t>(sizeof wrong)) << "the child died";
    ASSERT_EQ(wrong & (1 << 30), 0) << "no window on " << display;
    ASSERT_GT(FocusOutCaseCount(), 0);
    for (int i = 0; i < FocusOutCaseCount(); ++i) {
        EXPECT_EQ(wrong & (1 << i), 0) << "FocusOut " << FocusOutCaseName(i) << ": keys "
                                       << (FocusOutCaseTakes(i) ? "kept" : "taken");
    }
}

}  // namespace
