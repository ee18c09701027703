// Starting a private Xvfb and looking at / typing into the program's window through Xlib and XTest.
#include "tests/e2e/xserver.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace {

// A window that vanished between two requests must not end the test process.
int IgnoreXError(Display*, XErrorEvent*) {
    // Xlib's default handler exits the process. Returning from this one leaves the failed call to
    // report through its own result, which is what the callers test.
    return 0;
}

void SleepUs(long us) {
    timespec ts{us / 1000000, (us % 1000000) * 1000};
    nanosleep(&ts, nullptr);
}

// True once the child is reaped, and also when waitpid fails, since there is then no child to wait
// for. Only the sleeps are counted, so the real wait can run slightly over timeout_ms.
bool ReapWithin(pid_t pid, int timeout_ms) {
    for (int waited = 0; waited <= timeout_ms; waited += 5) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || r < 0) return true;
        SleepUs(5000);
    }
    return false;
}

// Reads the display number Xvfb writes to -displayfd, with a bound.
bool ReadDisplayNumber(int fd, std::string* number, int timeout_ms) {
    int64_t deadline = ClockUs() + int64_t{timeout_ms} * 1000;
    char c = 0;
    while (ClockUs() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Rounded up, so that 400 microseconds left becomes a 1 ms poll and not a busy loop of
        // zero waits.
        int left_ms = static_cast<int>((deadline - ClockUs()) / 1000) + 1;
        if (poll(&p, 1, left_ms) <= 0) continue;
        ssize_t n = read(fd, &c, 1);
        // End of file means that every write end is closed: Xvfb ended, or could not be run,
        // before it finished the line.
        if (n <= 0) return false;
        if (c == '\n') return !number->empty();
        number->push_back(c);
    }
    return false;
}

// The title as SDL sets it (_NET_WM_NAME, UTF-8), else the plain WM_NAME.
bool WindowTitle(Display* dpy, Window w, std::string* title) {
    Atom net_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length of 256 counts 32-bit units, so up to 1024 bytes of title are read.
    if (XGetWindowProperty(dpy, w, net_name, 0, 256, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && type == utf8 && format == 8) {
        title->assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        return true;
    }
    // Data can be set even when the type or format did not match, so it is freed before falling
    // back to WM_NAME.
    if (data != nullptr) XFree(data);
    char* name = nullptr;
    if (!XFetchName(dpy, w, &name) || name == nullptr) return false;
    *title = name;
    XFree(name);
    return true;
}

}  // namespace

int64_t ClockUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The trace stamps its lines in monotonic microseconds as well, which lets tests compare these
    // times with trace times directly.
    return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

// Xvfb chooses a free display itself and reports it through the pipe; only then can the test
// connect. Once the child exists, each failure goes through StopXServer, so no server process or
// connection is left behind.
bool StartXServer(XServer* x, std::string* error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = "pipe: " + std::string(strerror(errno));
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        *error = "fork: " + std::string(strerror(errno));
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a test that died
        int out = dup(fds[1]);             // a copy without close-on-exec, for Xvfb to write to
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd_text = std::to_string(out);
        // With -noreset the server keeps its state when the last client disconnects; by default it
        // would reset itself.
        execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1920x1080x24",
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        // Reached only if Xvfb could not be executed. _exit skips the exit handlers and stdio
        // buffers copied from the parent, and closing the pipe ends the parent's read early.
        _exit(127);
    }
    // Must come before the read: while the parent holds a write end, a dead Xvfb would not show as
    // end of file and the full 15 seconds would pass.
    close(fds[1]);
    x->pid = pid;
    std::string number;
    bool got = ReadDisplayNumber(fds[0], &number, 15000);
    close(fds[0]);
    if (!got) {
        *error = "Xvfb did not report a display (is xvfb installed?)";
        StopXServer(x);
        return false;
    }
    x->display = ":" + number;
    XSetErrorHandler(IgnoreXError);
    // Up to 200 attempts, 10 ms apart, give the server about two seconds to accept a connection.
    for (int i = 0; i < 200 && x->dpy == nullptr; ++i) {
        x->dpy = XOpenDisplay(x->display.c_str());
        if (x->dpy == nullptr) SleepUs(10000);
    }
    if (x->dpy == nullptr) {
        *error = "cannot connect to Xvfb on " + x->display;
        StopXServer(x);
        return false;
    }
    int ev = 0, err = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(x->dpy, &ev, &err, &major, &minor)) {
        *error = "Xvfb has no XTEST extension";
        StopXServer(x);
        return false;
    }
    // A key held down by a test would otherwise produce repeated presses.
    XAutoRepeatOff(x->dpy);
    XSync(x->dpy, False);
    return true;
}

void StopXServer(XServer* x) {
    // The connection is closed before the server is stopped, because Xlib ends the process when it
    // loses a server it is still using. Both fields are reset, so a second call does nothing.
    if (x->dpy != nullptr) {
        XCloseDisplay(x->dpy);
        x->dpy = nullptr;
    }
    if (x->pid > 0) {
        kill(x->pid, SIGTERM);
        if (!ReapWithin(x->pid, 3000)) {
            kill(x->pid, SIGKILL);
            ReapWithin(x->pid, 3000);
        }
        x->pid = -1;
    }
}

// Only direct children of the root are searched, so a window that a window manager had put inside
// a frame would not be found. *win is written only on success.
bool FindAppWindow(XServer* x, const std::string& title, AppWindow* win) {
    Display* dpy = x->dpy;
    Window root = DefaultRootWindow(dpy);
    Window parent = 0, root_ret = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, root, &root_ret, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        std::string name;
        XWindowAttributes a{};
        if (!WindowTitle(dpy, children[i], &name) || name != title) continue;
        if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
        Window child = 0;
        int rx = 0, ry = 0;
        XTranslateCoordinates(dpy, children[i], root, 0, 0, &rx, &ry, &child);
        win->id = children[i];
        win->root_x = rx;
        win->root_y = ry;
        win->width = a.width;
        win->height = a.height;
        // The largest whole factor that fits both ways. For 1500x1000 both quotients are 2,
        // leaving offsets of (1500 - 1280) / 2 = 110 and (1000 - 960) / 2 = 20.
        int sx = a.width / 640, sy = a.height / 480;
        win->scale = sx < sy ? sx : sy;
        if (win->scale < 1) win->scale = 1;
        win->offset_x = (a.width - 640 * win->scale) / 2;
        win->offset_y = (a.height - 480 * win->scale) / 2;
        // For a 320x240 window the scale is held at 1 and the offset would be (320 - 640) / 2 =
        // -160. With 0 instead, logical coordinates are plain window pixels there.
        if (win->offset_x < 0) win->offset_x = 0;
        if (win->offset_y < 0) win->offset_y = 0;
        found = true;
    }
    if (children != nullptr) XFree(children);
    return found;
}

bool WindowExists(XServer* x, XWindowId id) {
    XWindowAttributes a{};
    // A vanished window raises an X error and gives 0 here, which relies on the handler that
    // StartXServer installs.
    return XGetWindowAttributes(x->dpy, id, &a) != 0;
}

std::vector<uint32_t> WindowIcon(XServer* x, XWindowId id) {
    Atom icon = XInternAtom(x->dpy, "_NET_WM_ICON", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<uint32_t> values;
    if (XGetWindowProperty(x->dpy, id, icon, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        type == XA_CARDINAL && format == 32) {
        // Xlib hands 32-bit properties back as longs.
        const unsigned long* longs = reinterpret_cast<const unsigned long*>(data);
        // A long has 64 bits on 64-bit Linux; the mask keeps the 32 that belong to the property.
        for (unsigned long i = 0; i < count; ++i) values.push_back(longs[i] & 0xFFFFFFFFu);
    }
    if (data != nullptr) XFree(data);
    return values;
}

std::string WindowClass(XServer* x, XWindowId id) {
    XClassHint hint = {nullptr, nullptr};
    if (XGetClassHint(x->dpy, id, &hint) == 0) return "";
    std::string text = std::string(hint.res_name ? hint.res_name : "") + "/" +
                       (hint.res_class ? hint.res_class : "");
    XFree(hint.res_name);
    XFree(hint.res_class);
    return text;
}

// The resize is only a request, so the window is looked up again until it has exactly the wanted
// size, for about five seconds. Success refreshes scale, offsets and position in *win; on failure
// *win keeps its old values.
bool ResizeAppWindow(XServer* x, const std::string& title, int width, int height, AppWindow* win) {
    XResizeWindow(x->dpy, win->id, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(x->dpy, False);
    for (int i = 0; i < 500; ++i) {
        AppWindow now;
        if (FindAppWindow(x, title, &now) && now.width == width && now.height == height) {
            *win = now;
            return true;
        }
        SleepUs(10000);
    }
    return false;
}

void FocusAppWindow(XServer* x, const AppWindow& win) {
    XSetInputFocus(x->dpy, win.id, RevertToParent, CurrentTime);
    XSync(x->dpy, False);
}

bool TakeShot(XServer* x, const AppWindow& win, Shot* shot) {
    // The size comes from win, so win must match the window as it is now: asking for an area
    // outside the window fails and gives null.
    XImage* img = XGetImage(x->dpy, win.id, 0, 0, win.width, win.height, AllPlanes, ZPixmap);
    if (img == nullptr) return false;
    shot->width = win.width;
    shot->height = win.height;
    shot->rgb.resize(static_cast<size_t>(win.width) * win.height);
    // With this layout each pixel is already 0xRRGGBB and can be copied straight from the row.
    // Other layouts take the slower XGetPixel path.
    bool fast = img->bits_per_pixel == 32 && img->red_mask == 0xFF0000 &&
                img->green_mask == 0xFF00 && img->blue_mask == 0xFF;
    for (int y = 0; y < win.height; ++y) {
        uint32_t* out = &shot->rgb[static_cast<size_t>(y) * win.width];
        if (fast) {
            const char* row = img->data + static_cast<size_t>(y) * img->bytes_per_line;
            for (int xx = 0; xx < win.width; ++xx) {
                uint32_t p = 0;
                std::memcpy(&p, row + 4 * xx, 4);
                out[xx] = p & 0xFFFFFF;
            }
        } else {
            for (int xx = 0; xx < win.width; ++xx) out[xx] = XGetPixel(img, xx, y) & 0xFFFFFF;
        }
    }
    XDestroyImage(img);
    return true;
}

uint32_t LogicalRgb(const Shot& shot, const AppWindow& win, int lx, int ly) {
    // Samples the middle of the scaled block: at offset 110 and scale 2, logical x 10 is window
    // pixel 110 + 20 + 1 = 131.
    int wx = win.offset_x + lx * win.scale + win.scale / 2;
    int wy = win.offset_y + ly * win.scale + win.scale / 2;
    // No real pixel can equal this value, because TakeShot keeps only 24 bits.
    if (wx < 0 || wy < 0 || wx >= shot.width || wy >= shot.height) return 0xFFFFFFFFu;
    return shot.rgb[static_cast<size_t>(wy) * shot.width + wx];
}

int64_t MovePointer(XServer* x, const AppWindow& win, int lx, int ly) {
    // XTest takes root coordinates, so the window's own position is added to the mapping
    // LogicalRgb uses.
    int rx = win.root_x + win.offset_x + lx * win.scale + win.scale / 2;
    int ry = win.root_y + win.offset_y + ly * win.scale + win.scale / 2;
    XTestFakeMotionEvent(x->dpy, DefaultScreen(x->dpy), rx, ry, CurrentTime);
    int64_t t = ClockUs();
    XFlush(x->dpy);
    return t;
}

int64_t PressButton(XServer* x, int button, bool down) {
    XTestFakeButtonEvent(x->dpy, button, down ? True : False, CurrentTime);
    int64_t t = ClockUs();
    XFlush(x->dpy);
    return t;
}

int64_t PressKey(XServer* x, const std::string& keysym, bool down) {
    KeyCode code = XKeysymToKeycode(x->dpy, XStringToKeysym(keysym.c_str()));
    XTestFakeKeyEvent(x->dpy, code, down ? True : False, CurrentTime);
    // Taken before the flush, so that a trace line written in answer to the key is not older than
    // the returned time. Tests pass it on as since_us.
    int64_t t = ClockUs();
    XFlush(x->dpy);
    return t;
}

void ClickAt(XServer* x, const AppWindow& win, int lx, int ly) {
    MovePointer(x, win, lx, ly);
    // Gives the program time to handle the motion before the press arrives; the button then stays
    // down for 200 ms, so the press and release are well apart.
    SleepUs(60000);
    PressButton(x, 1, true);
    SleepUs(200000);
    PressButton(x, 1, false);
    XSync(x->dpy, False);
}

bool NumLockOn(XServer* x) {
    Atom num = XInternAtom(x->dpy, "Num Lock", False);
    int index = -1;
    Bool on = False;
    if (XkbGetNamedIndicator(x->dpy, num, &index, &on, nullptr, nullptr)) return on == True;
    // No named indicator: the core keyboard's second one (Caps, Num, Scroll).
    unsigned state = 0;
    XkbGetIndicatorState(x->dpy, XkbUseCoreKbd, &state);
    // Caps Lock is bit 0 and Num Lock bit 1, hence the mask of 2.
    return (state & 2u) != 0;
}

// The key toggles, so it is pressed only while the state is wrong. Each press gets about 100 ms to
// show in the indicator; pressing again sooner could undo a change that was merely late. After
// four tries the result tells whether it worked.
bool SetNumLock(XServer* x, bool on) {
    for (int i = 0; i < 4 && NumLockOn(x) != on; ++i) {
        PressKey(x, "Num_Lock", true);
        PressKey(x, "Num_Lock", false);
        XSync(x->dpy, False);
        for (int w = 0; w < 50 && NumLockOn(x) != on; ++w) SleepUs(2000);
    }
    return NumLockOn(x) == on;
}

void RequestClose(XServer* x, const AppWindow& win) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = win.id;
    ev.xclient.message_type = XInternAtom(x->dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(x->dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // An empty event mask delivers the message to the client that created the window, as a window
    // manager's close button would. It only asks: the program decides when to end.
    XSendEvent(x->dpy, win.id, False, NoEventMask, &ev);
    XFlush(x->dpy);
}
