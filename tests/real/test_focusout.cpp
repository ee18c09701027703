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
#include "tests/real/xvfb.h"

namespace {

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
    StopXvfb(server);
    ASSERT_EQ(n, static_cast<ssize_t>(sizeof wrong)) << "the child died";
    ASSERT_EQ(wrong & (1 << 30), 0) << "no window on " << display;
    ASSERT_GT(FocusOutCaseCount(), 0);
    for (int i = 0; i < FocusOutCaseCount(); ++i) {
        EXPECT_EQ(wrong & (1 << i), 0) << "FocusOut " << FocusOutCaseName(i) << ": keys "
                                       << (FocusOutCaseTakes(i) ? "kept" : "taken");
    }
}

}  // namespace
