// The window system connection: its file descriptor, so waits can sleep on it directly, and
// whether it holds events already read. Apart from the rest of the window code because the X11
// headers define many short macro names.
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

// Declared in real.h: events the connection has read (a reply's wait reads what came before
// it) and holds, so a wait on the descriptor would not see them.
bool WindowSystemHoldsEvents(void* sdl_window);

#if defined(SDL_VIDEO_DRIVER_X11)
// Xlib's count of events it holds, from the library SDL loaded itself (the program does not link
// it); null when it cannot be had.
using EventsQueuedFn = int (*)(Display*, int);
EventsQueuedFn EventsQueued() {
    static bool looked = false;
    static EventsQueuedFn fn = nullptr;
    if (!looked) {
        looked = true;
        void* lib = SDL_LoadObject("libX11.so.6");
        if (lib != nullptr)
            fn = reinterpret_cast<EventsQueuedFn>(SDL_LoadFunction(lib, "XEventsQueued"));
    }
    return fn;
}
#endif

bool WindowSystemHoldsEvents(void* sdl_window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdl_window == nullptr || !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdl_window), &info))
        return true;
#if defined(SDL_VIDEO_DRIVER_X11)
    EventsQueuedFn queued = EventsQueued();
    if (info.subsystem == SDL_SYSWM_X11 && queued != nullptr)
        return queued(info.info.x11.display, QueuedAlready) > 0;
#endif
    return true;
}
