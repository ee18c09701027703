// The X server's own word on the driving keys, asked while one is down (for a desktop shell that
// takes the keyboard without a focus change), against the window's events: a release already on
// its way to the window when the server answers loses no key, and the arrow pressed after it
// goes on counting as held. Checked on a window of a private X server.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/real/real.h"
#include "tests/real/fakekeys.h"
#include "tests/real/xvfb.h"

namespace {

// How the child ended.
enum : int { DownHeld = 0, NoWindow = 2, UpNotSeen = 3, DownLost = 4 };

// Takes the window's events as the loops' waits do, for up to ms or until done() holds.
template <typename Done>
bool PumpUntil(int ms, Done done) {
    const int64_t end_us = MonotonicUs() + int64_t{ms} * 1000;
    while (!done()) {
        if (MonotonicUs() >= end_us) return false;
        WaitUntilUs(MonotonicUs() + 1000);
    }
    return true;
}

[[noreturn]] void ReleaseAndPressOnTheirWay(const char* display) {
    setenv("DISPLAY", display, 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    int driver = 0, mode = 0;
    InitGraph(&driver, &mode, "");
    if (GraphResult() != grOk || !FakeKeysOpen(display, WindowHandle())) _exit(NoWindow);
    if (!FakeKey("Up", true) || !PumpUntil(2000, [] { return KeyHeldNow(Key_Up); }))
        _exit(UpNotSeen);
    // Up let go and Down pressed: the server has handled both, the window has taken neither.
    FakeKey("Up", false);
    FakeKey("Down", true);
    CheckServerKeysNow();
    PumpUntil(50, [] { return false; });
    const bool held = KeyHeldNow(Key_Down) && WindowHasKeys();
    FakeKey("Down", false);
    FakeKeysClose();
    CloseGraph();
    _exit(held ? DownHeld : DownLost);
}

TEST(ServerKeys, AReleaseOnItsWayToTheWindowLosesNoKey) {
    if (!FakeKeysAvailable()) GTEST_SKIP() << "built without XTest (libxtst-dev)";
    std::string display;
    const pid_t server = StartXvfb(&display);
    if (server == -1) GTEST_SKIP() << "no Xvfb (xvfb) to make a window on";
    ASSERT_GT(server, 0) << "Xvfb did not come up";
    const pid_t child = fork();
    if (child == 0) ReleaseAndPressOnTheirWay(display.c_str());
    int status = 0;
    waitpid(child, &status, 0);
    StopXvfb(server);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died";
    ASSERT_NE(WEXITSTATUS(status), NoWindow) << "no window with the focus on " << display;
    ASSERT_NE(WEXITSTATUS(status), UpNotSeen) << "Up pressed did not reach the window";
    EXPECT_EQ(WEXITSTATUS(status), DownHeld) << "Down, held, no longer counts as held";
}

}  // namespace
