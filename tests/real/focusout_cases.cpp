// The FocusOut cases of test_focusout.cpp, made as X events for a window of an X server: apart
// from the test, as X11's macros clash with GoogleTest's names and the keyboard's.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <iterator>

#include "tests/real/focusout_cases.h"

// Declared in real.h, which cannot be included here: X11 macros clash with its key names.
bool WindowSystemKeysTaken(const void* syswm_msg, void* sdl_window);

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

struct FocusCase {
    const char* what;
    int mode;
    int detail;
    bool other_window;
    bool taken;
};

const FocusCase focus_cases[] = {
    {"to another window", NotifyNormal, NotifyNonlinear, false, true},
    {"to another window, virtually", NotifyNormal, NotifyNonlinearVirtual, false, true},
    {"to an ancestor", NotifyNormal, NotifyAncestor, false, true},
    {"to the root (pointer root)", NotifyNormal, NotifyPointerRoot, false, true},
    {"to nowhere", NotifyNormal, NotifyDetailNone, false, true},
    {"grabbed by another client", NotifyGrab, NotifyNonlinear, false, true},
    {"to a window inside it", NotifyNormal, NotifyInferior, false, false},
    {"only where the pointer is", NotifyNormal, NotifyPointer, false, false},
    {"of another window", NotifyNormal, NotifyNonlinear, true, false},
};

}  // namespace

int FocusOutCaseCount() {
    return static_cast<int>(std::size(focus_cases));
}

const char* FocusOutCaseName(int i) {
    return focus_cases[i].what;
}

bool FocusOutCaseTakes(int i) {
    return focus_cases[i].taken;
}

// In a child, on the X server: which cases WindowSystemKeysTaken answers wrongly, one bit each
// (1 << 30 when no window could be made).
int FocusOutWrongCases(const char* display) {
    setenv("DISPLAY", display, 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1 << 30;
    SDL_Window* window = SDL_CreateWindow("focus", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info)) return 1 << 30;
    int wrong = 0;
    for (size_t i = 0; i < std::size(focus_cases); ++i) {
        const FocusCase& c = focus_cases[i];
        SDL_SysWMmsg msg{};
        SDL_VERSION(&msg.version);
        msg.subsystem = SDL_SYSWM_X11;
        XEvent& e = msg.msg.x11.event;
        e.type = FocusOut;
        e.xfocus.window = c.other_window ? info.info.x11.window + 1 : info.info.x11.window;
        e.xfocus.mode = c.mode;
        e.xfocus.detail = c.detail;
        if (WindowSystemKeysTaken(&msg, window) != c.taken) wrong |= 1 << i;
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return wrong;
}

#else

int FocusOutCaseCount() {
    return 0;
}
const char* FocusOutCaseName(int) {
    return "";
}
bool FocusOutCaseTakes(int) {
    return false;
}
int FocusOutWrongCases(const char*) {
    return 1 << 30;
}

#endif
