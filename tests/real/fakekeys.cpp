// Keys pressed on a private X server through XTest, by a client of its own.
#include "tests/real/fakekeys.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(YOLK_HAVE_XTEST) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/extensions/XTest.h>

namespace {
Display* fake_display = nullptr;
}

bool FakeKeysAvailable() {
    return true;
}

bool FakeKeysOpen(const char* display, void* sdl_window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdl_window), &info) ||
        info.subsystem != SDL_SYSWM_X11)
        return false;
    fake_display = XOpenDisplay(display);
    if (fake_display == nullptr) return false;
    // The focus can be given only to a window in sight (else the server answers with an error).
    XWindowAttributes a{};
    for (int i = 0; i < 2000; ++i) {
        if (XGetWindowAttributes(fake_display, info.info.x11.window, &a) != 0 &&
            a.map_state == IsViewable)
            break;
        SDL_Delay(1);
    }
    if (a.map_state != IsViewable) return false;
    XSetInputFocus(fake_display, info.info.x11.window, RevertToParent, CurrentTime);
    XSync(fake_display, False);
    return true;
}

bool FakeKey(const char* keysym, bool down) {
    const KeyCode code = XKeysymToKeycode(fake_display, XStringToKeysym(keysym));
    if (code == 0 || !XTestFakeKeyEvent(fake_display, code, down ? True : False, CurrentTime))
        return false;
    XSync(fake_display, False);
    return true;
}

void FakeKeysClose() {
    if (fake_display != nullptr) XCloseDisplay(fake_display);
    fake_display = nullptr;
}

#else

bool FakeKeysAvailable() {
    return false;
}
bool FakeKeysOpen(const char*, void*) {
    return false;
}
bool FakeKey(const char*, bool) {
    return false;
}
void FakeKeysClose() {}

#endif
