// A second X client that grabs the keyboard, takes the focus or hides the program's window.
#include "tests/e2e/otherclient.h"

#include <X11/Xlib.h>
#include <time.h>

#include "tests/support.h"

namespace {

// IsViewable needs the window and all its ancestors mapped, so a mapped window under an unmapped
// parent gives false, as does a failed query.
bool Viewable(Display* dpy, Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

}  // namespace

bool OpenOtherClient(XServer* x, OtherClient* c) {
    c->dpy = XOpenDisplay(x->display.c_str());
    if (c->dpy == nullptr) return false;
    Window root = DefaultRootWindow(c->dpy);
    c->win = XCreateSimpleWindow(c->dpy, root, 0, 0, 100, 100, 0, 0, 0);
    XStoreName(c->dpy, c->win, "other client");
    XMapRaised(c->dpy, c->win);
    XSync(c->dpy, False);
    // Up to 500 polls of 10 ms, about 5 s. The wait matters because X refuses a keyboard grab or
    // the focus to a window that is not viewable.
    for (int i = 0; i < 500 && !Viewable(c->dpy, c->win); ++i) SleepMs(10);
    return Viewable(c->dpy, c->win);
}

void CloseOtherClient(OtherClient* c) {
    if (c->dpy == nullptr) return;
    XCloseDisplay(c->dpy);
    c->dpy = nullptr;
    c->win = 0;
}

bool GrabKeyboard(OtherClient* c) {
    int result = XGrabKeyboard(c->dpy, c->win, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XSync(c->dpy, False);
    return result == GrabSuccess;
}

void UngrabKeyboard(OtherClient* c) {
    XUngrabKeyboard(c->dpy, CurrentTime);
    XSync(c->dpy, False);
}

void FocusOtherWindow(OtherClient* c) {
    // This request has no reply, so the XSync after it ensures the server has handled it before
    // the test goes on.
    XSetInputFocus(c->dpy, c->win, RevertToParent, CurrentTime);
    XSync(c->dpy, False);
}

void HideAppWindow(XServer* x, const AppWindow& win) {
    XUnmapWindow(x->dpy, win.id);
    XSync(x->dpy, False);
}

// Polls for about 5 s like OpenOtherClient, but returns without reporting whether the window
// became viewable.
void ShowAppWindow(XServer* x, const AppWindow& win) {
    XMapRaised(x->dpy, win.id);
    XSync(x->dpy, False);
    for (int i = 0; i < 500 && !Viewable(x->dpy, win.id); ++i) SleepMs(10);
}
