// Whether the window lost the keyboard where SDL says nothing: X sends FocusOut with mode
// NotifyGrab when another client grabs the keyboard, and SDL drops those (and reports a plain
// FocusOut only after a delay). Apart from the rest of the window code for the X11 headers.
#include <SDL.h>
#include <SDL_syswm.h>

// Declared in real.h, which cannot be included here: X11 macros clash with its key names.
bool WindowSystemKeysTaken(const void* syswm_msg, void* sdl_window);

bool WindowSystemKeysTaken(const void* syswm_msg, void* sdl_window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    const auto* msg = static_cast<const SDL_SysWMmsg*>(syswm_msg);
    if (msg == nullptr || sdl_window == nullptr || msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& e = msg->msg.x11.event;
    if (e.type != FocusOut) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdl_window), &info) ||
        info.subsystem != SDL_SYSWM_X11 || e.xfocus.window != info.info.x11.window)
        return false;
    // Focus moving inside the window, or to where the pointer is within it, leaves it the keys.
    return e.xfocus.detail != NotifyInferior && e.xfocus.detail != NotifyPointer;
#else
    (void)syswm_msg;
    (void)sdl_window;
    return false;
#endif
}
