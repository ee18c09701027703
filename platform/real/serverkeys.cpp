// The X server's own word on which keys are down. A desktop shell that takes the keyboard for
// itself without moving the X focus (GNOME's overview on Super, its screenshot tool on Print)
// sends an arrow's release to no X client at all, and the program would drive on; the server's
// key state shows the key up all the same. Apart from the rest of the window code for the X11
// headers.
#include <SDL.h>
#include <SDL_syswm.h>

// Declared in real.h, which cannot be included here: X11 macros clash with its key names.
bool WindowSystemKeyUp(void* sdl_window, int scancode);
bool WindowSystemAskKeys(void* sdl_window);
int WindowSystemAnswerCame(void* sdl_window);
bool WindowSystemAnswerKeyUp(int scancode);

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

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

// The same question without waiting for its answer: xcb's calls on the connection under SDL's
// Xlib one, from the libraries SDL's Xlib loaded.
using XcbConnectionFn = xcb_connection_t* (*)(Display*);
using XcbQueryKeymapFn = xcb_query_keymap_cookie_t (*)(xcb_connection_t*);
using XcbPollForReplyFn = int (*)(xcb_connection_t*, unsigned int, void**, xcb_generic_error_t**);
using XcbFlushFn = int (*)(xcb_connection_t*);
struct Xcb {
    bool looked = false;
    XcbConnectionFn connection = nullptr;
    XcbQueryKeymapFn query_keymap = nullptr;
    XcbPollForReplyFn poll_for_reply = nullptr;
    XcbFlushFn flush = nullptr;
};
Xcb xcb;

bool LoadXcb() {
    if (!xcb.looked) {
        xcb.looked = true;
        void* xlib_xcb = SDL_LoadObject("libX11-xcb.so.1");
        void* lib = SDL_LoadObject("libxcb.so.1");
        if (xlib_xcb != nullptr && lib != nullptr) {
            xcb.connection =
                reinterpret_cast<XcbConnectionFn>(SDL_LoadFunction(xlib_xcb, "XGetXCBConnection"));
            xcb.query_keymap =
                reinterpret_cast<XcbQueryKeymapFn>(SDL_LoadFunction(lib, "xcb_query_keymap"));
            xcb.poll_for_reply =
                reinterpret_cast<XcbPollForReplyFn>(SDL_LoadFunction(lib, "xcb_poll_for_reply"));
            xcb.flush = reinterpret_cast<XcbFlushFn>(SDL_LoadFunction(lib, "xcb_flush"));
        }
    }
    return xcb.connection != nullptr && xcb.query_keymap != nullptr &&
           xcb.poll_for_reply != nullptr && xcb.flush != nullptr;
}

// The question out, and its answer once it came.
struct Question {
    bool out = false;
    bool answered = false;
    Display* display = nullptr;
    unsigned int sequence = 0;
    uint8_t keys[32] = {};  // the server's keymap in the answer; all up after an error
};
Question question;

// The X connection of the SDL window, or null.
Display* X11Display(void* sdl_window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdl_window == nullptr ||
        !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdl_window), &info) ||
        info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    return info.info.x11.display;
}

// A driving key's code on the server, 0 if it has none.
KeyCode DrivingKeyCode(Display* display, int scancode) {
    KeySym sym = NoSymbol;
    for (const ScancodeSym& k : driving_keys)
        if (k.scancode == scancode) sym = k.sym;
    return sym == NoSymbol || !LoadXlib() ? 0 : xlib.keysym_to_keycode(display, sym);
}

}  // namespace

bool WindowSystemAskKeys(void* sdl_window) {
    Display* display = X11Display(sdl_window);
    if (display == nullptr || !LoadXcb()) return false;
    xcb_connection_t* c = xcb.connection(display);
    if (c == nullptr) return false;
    question = Question{};
    question.sequence = xcb.query_keymap(c).sequence;
    question.display = display;
    question.out = true;
    xcb.flush(c);
    return true;
}

int WindowSystemAnswerCame(void* sdl_window) {
    if (!question.out) return 0;
    Display* display = X11Display(sdl_window);
    if (display != question.display) {
        question.out = false;
        return 0;
    }
    if (question.answered) return 1;
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb.poll_for_reply(xcb.connection(display), question.sequence, &reply, &error) == 0)
        return -1;
    question.answered = true;
    if (reply != nullptr) {
        const auto* keymap = static_cast<const xcb_query_keymap_reply_t*>(reply);
        std::memcpy(question.keys, keymap->keys, sizeof question.keys);
        std::free(reply);
        return 1;
    }
    std::free(error);
    question.out = false;
    return 0;
}

bool WindowSystemAnswerKeyUp(int scancode) {
    if (!question.out || !question.answered) return false;
    const KeyCode code = DrivingKeyCode(question.display, scancode);
    return code != 0 && (question.keys[code / 8] & (1u << (code % 8))) == 0;
}

bool WindowSystemKeyUp(void* sdl_window, int scancode) {
    Display* display = X11Display(sdl_window);
    if (display == nullptr || !LoadXlib()) return false;
    const KeyCode code = DrivingKeyCode(display, scancode);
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

bool WindowSystemAskKeys(void* sdl_window) {
    (void)sdl_window;
    return false;
}

int WindowSystemAnswerCame(void* sdl_window) {
    (void)sdl_window;
    return 0;
}

bool WindowSystemAnswerKeyUp(int scancode) {
    (void)scancode;
    return false;
}

#endif
