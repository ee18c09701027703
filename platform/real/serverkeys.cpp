// The X server's own word on which keys are down. A desktop shell that takes the keyboard for
// itself without moving the X focus (GNOME's overview on Super, its screenshot tool on Print)
// sends an arrow's release to no X client at all, and the program would drive on; the server's
// key state shows the key up all the same. Apart from the rest of the window code for the X11
// headers.
#include <SDL.h>
#include <SDL_syswm.h>

// Declared in real.h, which cannot be included here: X11 macros clash with its key names.
bool WindowSystemKeyUp(void* sdl_window, int scancode);

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/keysym.h>

namespace {

// The keys that drive, by the key symbol the server's keymap gives their key without modifiers.
struct ScancodeSym {
    int scancode;
    KeySym sym;
};
constexpr ScancodeSym driving_keys[] = {
    {SDL_SCANCODE_UP, XK_Up},        {SDL_SCANCODE_DOWN, XK_Down},
    {SDL_SCANCODE_LEFT, XK_Left},    {SDL_SCANCODE_RIGHT, XK_Right},
    {SDL_SCANCODE_KP_8, XK_KP_Up},   {SDL_SCANCODE_KP_2, XK_KP_Down},
    {SDL_SCANCODE_KP_4, XK_KP_Left}, {SDL_SCANCODE_KP_6, XK_KP_Right},
};

// Xlib's calls, from the library SDL loaded itself (the program does not link it).
using QueryKeymapFn = int (*)(Display*, char[32]);
using KeysymToKeycodeFn = KeyCode (*)(Display*, KeySym);
struct Xlib {
    bool looked = false;
    QueryKeymapFn query_keymap = nullptr;
    KeysymToKeycodeFn keysym_to_keycode = nullptr;
};
Xlib xlib;

bool LoadXlib() {
    if (!xlib.looked) {
        xlib.looked = true;
        void* lib = SDL_LoadObject("libX11.so.6");
        if (lib != nullptr) {
            xlib.query_keymap =
                reinterpret_cast<QueryKeymapFn>(SDL_LoadFunction(lib, "XQueryKeymap"));
            xlib.keysym_to_keycode =
                reinterpret_cast<KeysymToKeycodeFn>(SDL_LoadFunction(lib, "XKeysymToKeycode"));
        }
    }
    return xlib.query_keymap != nullptr && xlib.keysym_to_keycode != nullptr;
}

}  // namespace

bool WindowSystemKeyUp(void* sdl_window, int scancode) {
    KeySym sym = NoSymbol;
    for (const ScancodeSym& k : driving_keys)
        if (k.scancode == scancode) sym = k.sym;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sym == NoSymbol || sdl_window == nullptr ||
        !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdl_window), &info) ||
        info.subsystem != SDL_SYSWM_X11 || !LoadXlib())
        return false;
    Display* display = info.info.x11.display;
    const KeyCode code = xlib.keysym_to_keycode(display, sym);
    if (code == 0) return false;
    char keys[32] = {};
    // A round trip: events that come before the reply are read into Xlib's queue, where the
    // event pump finds them (WindowSystemHoldsEvents).
    if (xlib.query_keymap(display, keys) == 0) return false;
    return (static_cast<unsigned char>(keys[code / 8]) & (1u << (code % 8))) == 0;
}

#else

bool WindowSystemKeyUp(void* sdl_window, int scancode) {
    (void)sdl_window;
    (void)scancode;
    return false;
}

#endif
