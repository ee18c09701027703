// The window system connection's file descriptor, so waits can sleep on it directly. Apart from
// the rest of the window code because the X11 headers define many short macro names.
#include <SDL.h>
#include <SDL_syswm.h>

// Declared in real.h, which cannot be included here: X11 macros clash with its key names.
int WindowSystemFd(void* sdl_window);

int WindowSystemFd(void* sdl_window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdl_window == nullptr || !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdl_window), &info))
        return -1;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) return ConnectionNumber(info.info.x11.display);
#endif
    return -1;
}
