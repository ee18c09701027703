// The kernel bench's hand at the keyboard inside the guest: finds the program's window on the
// guest's Xvfb, then presses and releases Up through XTest, N times, each after the one before
// has reached the program's trace. Prints "press US" and "release US", the guest's monotonic clock
// read just before each request is flushed, the clock of the kernel's gpio_value events.
//
// usage: yolk-keyclient DISPLAY TITLE TRACE N
#include <X11/Xlib.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/xserver.h"
#include "tests/support.h"

namespace {

// The last value in the trace file, -1 while it has none.
int LastTraceValue(const std::string& path) {
    std::ifstream in(path);
    long long us = 0;
    int value = 0, last = -1;
    while (in >> us >> value) last = value;
    return last;
}

// Waits (timeout_ms, as the emulation is slow) until the trace's last value is `value`.
bool AwaitValue(const std::string& path, int value, int timeout_ms = 10000) {
    for (int i = 0; i < timeout_ms / 2; ++i) {
        if (LastTraceValue(path) == value) return true;
        SleepMs(2);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: yolk-keyclient DISPLAY TITLE TRACE N\n");
        return 2;
    }
    XServer x;
    x.display = argv[1];
    for (int i = 0; i < 1000 && x.dpy == nullptr; ++i) {
        x.dpy = XOpenDisplay(x.display.c_str());
        if (x.dpy == nullptr) SleepMs(20);
    }
    if (x.dpy == nullptr) {
        std::fprintf(stderr, "yolk-keyclient: cannot connect to %s\n", argv[1]);
        return 1;
    }
    XAutoRepeatOff(x.dpy);
    AppWindow win;
    bool found = false;
    for (int i = 0; i < 3000 && !found; ++i) {
        found = FindAppWindow(&x, argv[2], &win);
        if (!found) SleepMs(20);
    }
    if (!found) {
        std::fprintf(stderr, "yolk-keyclient: no window titled \"%s\"; the server has:\n", argv[2]);
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        XQueryTree(x.dpy, DefaultRootWindow(x.dpy), &root, &parent, &children, &count);
        for (unsigned i = 0; i < count; ++i) {
            char* name = nullptr;
            XWindowAttributes a{};
            XGetWindowAttributes(x.dpy, children[i], &a);
            XFetchName(x.dpy, children[i], &name);
            std::fprintf(stderr, "  a window titled \"%s\", %dx%d, map state %d\n",
                         name != nullptr ? name : "", a.width, a.height, a.map_state);
            if (name != nullptr) XFree(name);
        }
        if (children != nullptr) XFree(children);
        return 1;
    }
    FocusAppWindow(&x, win);
    // The window takes the keys once it has drawn: a first press until one drives, not timed.
    std::string trace = argv[3];
    bool drove = false;
    for (int i = 0; i < 20 && !drove; ++i) {
        PressKey(&x, "Up", true);
        drove = AwaitValue(trace, 1, 1000);
        PressKey(&x, "Up", false);
    }
    if (!drove || !AwaitValue(trace, 0)) {
        std::fprintf(stderr, "yolk-keyclient: the window never took Up\n");
        return 1;
    }
    int presses = std::atoi(argv[4]);
    std::srand(1);
    for (int i = 0; i < presses; ++i) {
        SleepMs(20 + std::rand() % 40);
        int64_t pressed = PressKey(&x, "Up", true);
        if (!AwaitValue(trace, 1)) {
            std::fprintf(stderr, "yolk-keyclient: Up did not drive the port\n");
            return 1;
        }
        SleepMs(20 + std::rand() % 40);
        int64_t released = PressKey(&x, "Up", false);
        if (!AwaitValue(trace, 0)) {
            std::fprintf(stderr, "yolk-keyclient: releasing Up did not stop the port\n");
            return 1;
        }
        std::printf("press %lld\nrelease %lld\n", static_cast<long long>(pressed),
                    static_cast<long long>(released));
        std::fflush(stdout);
    }
    XCloseDisplay(x.dpy);
    return 0;
}
