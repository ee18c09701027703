// Which of X's FocusOut events take the keys from the window: focus leaving it for another
// window, the root or a grab does; focus moving inside it, or a FocusOut that only says where the
// pointer is (detail NotifyPointer), does not. Checked on a window of a private X server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/real/focusout_cases.h"

namespace {

// Xvfb on a free display, chosen by the server itself; its pid, or -1 (*display: ":N").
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
    // The number and its newline come in two writes, and Xvfb gives up if the second finds the
    // pipe closed: read up to the newline (or to the end, if it exits).
    std::string number;
    char c = 0;
    while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (c != '\n' || number.empty()) {
        if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
        return -1;
    }
    *display = ":" + number;
    return pid;
}

TEST(FocusOut, OnlyFocusLeavingTheWindowTakesItsKeys) {
    std::string display;
    pid_t server = StartXvfb(&display);
    if (server < 0) GTEST_SKIP() << "no Xvfb (xvfb) to make a window on";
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
