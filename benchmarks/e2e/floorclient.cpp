// The floor of the key figures: the least an X client can do with a key. It maps a window and,
// on each KeyPress and KeyRelease it gets, writes one line to a trace of the program's kind
// ("<monotonic us> <value>", one write(2) each): an arrow's drive value on its press (Up 1,
// Down 2, Left 4, Right 8), 0 on its release. It sleeps on its connection, as blocking as a
// client can be, so what it shows is what the server and the kernel take to deliver a key.
//
// usage: yolk-floor-client TITLE TRACE   (DISPLAY names the server)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace {

int64_t MonotonicUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

int DriveValue(KeySym sym) {
    switch (sym) {
        case XK_Up:
            return 1;
        case XK_Down:
            return 2;
        case XK_Left:
            return 4;
        case XK_Right:
            return 8;
        default:
            return -1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: yolk-floor-client TITLE TRACE\n");
        return 2;
    }
    int fd = open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(argv[2]);
        return 1;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        std::fprintf(stderr, "yolk-floor-client: cannot open the display\n");
        return 1;
    }
    Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 320, 240, 0, 0, 0);
    XStoreName(dpy, win, argv[1]);
    XSelectInput(dpy, win, KeyPressMask | KeyReleaseMask);
    XMapWindow(dpy, win);
    XFlush(dpy);
    for (;;) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type != KeyPress && e.type != KeyRelease) continue;
        int64_t us = MonotonicUs();
        int value = DriveValue(XLookupKeysym(&e.xkey, 0));
        if (value < 0) continue;
        if (e.type == KeyRelease) value = 0;
        char line[48];
        int len = std::snprintf(line, sizeof line, "%lld %d\n", static_cast<long long>(us), value);
        if (write(fd, line, static_cast<size_t>(len)) != len) return 1;
    }
}
