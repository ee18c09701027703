// Whether a display can be had at all, asked before the dialogue so that a user without one is
// told before answering anything.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

void PrepareVideo() {
    // The desktop finds a window's entry by the window's class (X11) or app id (Wayland), which
    // SDL takes from these, else from the program's file name.
    setenv("SDL_VIDEO_X11_WMCLASS", YOLK_APP_ID, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", YOLK_APP_ID, 0);
    if (std::getenv("SDL_VIDEODRIVER") != nullptr ||
        WaylandReachable(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR")))
        return;
    // The rest in SDL's own order; the user's SDL_VIDEODRIVER, had it been set, would win.
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (name == nullptr || std::strcmp(name, "wayland") == 0) continue;
        if (!drivers.empty()) drivers += ',';
        drivers += name;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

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

bool DisplayCanOpen() {
    // SDL must not take over the signals that leave the port at 0.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    PrepareVideo();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (!SayNoDescriptorForDisplay())
            std::fprintf(stderr, _("yolkuman: no graphical display: %s\n"), SDL_GetError());
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    bool usable = AcceptVideoDriver(driver, std::getenv("SDL_VIDEODRIVER"));
    if (!usable && !SayNoDescriptorForDisplay()) {
        std::fprintf(stderr,
                     _("yolkuman: no graphical display (SDL found only its \"%s\" driver)\n"),
                     driver != nullptr ? driver : "");
    }
    // Opened again for the window after the dialogue, exactly as when nothing was asked here.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return usable;
}
