// Opening the display: a driver that shows nothing counts only when asked for, and with no
// display at all the open fails instead of drawing into nowhere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/display.h"
#include "platform/real/real.h"

namespace {

TEST(Display, DriversThatShowNothingCountOnlyWhenAskedFor) {
    struct DriverCase {
        const char* driver;
        const char* asked;
        bool accepted;
    };
    const DriverCase cases[] = {
        {"x11", nullptr, true},        {"wayland", nullptr, true},
        {"kmsdrm", nullptr, true},     {"x11", "x11", true},
        {"offscreen", nullptr, false}, {"dummy", nullptr, false},
        {"offscreen", "x11", false},   {"offscreen", "offscreen", true},
        {"dummy", "dummy", true},      {"offscreen", "x11,offscreen", true},
        {nullptr, nullptr, false},
    };
    for (const DriverCase& c : cases) {
        EXPECT_EQ(AcceptVideoDriver(c.driver, c.asked), c.accepted)
            << (c.driver ? c.driver : "(none)") << " asked " << (c.asked ? c.asked : "(none)");
    }
}

// DisplayOpen in a child with the given environment; its exit status says what it returned.
int OpenInChild(bool offscreen_asked) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        if (offscreen_asked) {
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
        } else {
            unsetenv("SDL_VIDEODRIVER");
        }
        bool opened = DisplayOpen();
        if (opened) {
            // The polls and waits of the system present into the window without trouble.
            PumpEvents(PumpPaced);
            WaitUntilUs(MonotonicUs() + 20000);
            DisplayClose();
        }
        _exit(opened ? 10 : 11);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(Display, WithNoDisplayTheOpenFails) {
    struct stat st;
    if (stat("/dev/dri", &st) == 0) GTEST_SKIP() << "a DRM device may serve as a display here";
    EXPECT_EQ(OpenInChild(false), 11);
}

TEST(Display, OffscreenDriverAskedForByNameOpens) {
    EXPECT_EQ(OpenInChild(true), 10);
}

}  // namespace
