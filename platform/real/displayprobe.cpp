// Starting SDL's video on a real display, and whether one can be had at all: asked before the
// dialogue so that a user without one is told before answering anything.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "build_config.h"
#include "platform/display.h"
#include "platform/format.h"
#include "platform/i18n.h"
#include "platform/real/real.h"
#include "platform/resources.h"

bool WaylandReachable(const char* display, const char* runtime_dir) {
    return (display != nullptr && display[0] == '/') ||
           (runtime_dir != nullptr && runtime_dir[0] == '/');
}

std::string VideoDriverOrder(const std::vector<std::string>& sdl_order, const char* display,
                             const char* runtime_dir) {
    // In a Wayland session the window is the compositor's own: through XWayland a shell that
    // takes the keyboard (an overview, a screenshot tool) may tell the X client nothing, and the
    // picture is scaled by the compositor. Where Wayland cannot be reached it is left out, so
    // that the only word on a missing display is the program's; where only a runtime directory
    // points at it, it keeps SDL's place.
    const bool reachable = WaylandReachable(display, runtime_dir);
    const bool built = std::find(sdl_order.begin(), sdl_order.end(), "wayland") != sdl_order.end();
    const bool first = built && reachable && display != nullptr && display[0] != '\0';
    std::string drivers = first ? "wayland" : "";
    for (const std::string& name : sdl_order) {
        if (name == "wayland" && (!reachable || first)) continue;
        if (!drivers.empty()) drivers += ',';
        drivers += name;
    }
    return drivers;
}

namespace {

// Before SDL's video starts: names the program's windows by its id, as its desktop entry is
// named (unless the user named them); unless the user chose SDL's drivers, leaves Wayland out of
// them where it cannot be reached, so that the only word on a missing display is the program's.
void PrepareVideo() {
    // The desktop finds a window's entry by the window's class (X11) or app id (Wayland), which
    // SDL takes from these, else from the program's file name.
    setenv("SDL_VIDEO_X11_WMCLASS", YOLK_APP_ID, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", YOLK_APP_ID, 0);
    // The user's SDL_VIDEODRIVER wins.
    if (std::getenv("SDL_VIDEODRIVER") != nullptr) return;
    std::vector<std::string> sdl_order;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (name != nullptr) sdl_order.emplace_back(name);
    }
    const std::string drivers =
        VideoDriverOrder(sdl_order, std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR"));
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

// After the display could not be opened: if no descriptor was left (ulimit -n), says so and which
// step needed one, and returns true; the caller then says nothing of the display.
bool SayNoDescriptorForDisplay() {
    // The connection to the display and what SDL opens beside it take a few descriptors.
    int err = 0;
    if (DescriptorsLeft(4, &err) || !ResourceExhausted(err)) return false;
    std::fprintf(stderr, "yolkuman: %s\n",
                 Format(_("no graphical display could be opened: %s"),
                        ResourceFailureText(_("the connection to the display"), err).c_str())
                     .c_str());
    return true;
}

}  // namespace

bool StartVideo(bool tell) {
    // SDL must not take over the signals that leave the port at 0.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    PrepareVideo();
    LibraryWordsBegin();
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    LibraryWordsEnd(tell);
    if (!started) {
        if (!SayNoDescriptorForDisplay())
            std::fprintf(stderr, _("yolkuman: no graphical display: %s\n"), SDL_GetError());
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (AcceptVideoDriver(driver, std::getenv("SDL_VIDEODRIVER"))) return true;
    if (!SayNoDescriptorForDisplay()) {
        std::fprintf(stderr,
                     _("yolkuman: no graphical display (SDL found only its \"%s\" driver)\n"),
                     driver != nullptr ? driver : "");
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
}

bool DisplayCanOpen() {
    if (!StartVideo(false)) return false;
    // Opened again for the window after the dialogue, exactly as when nothing was asked here.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}
