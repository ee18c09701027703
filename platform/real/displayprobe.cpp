// Whether a display can be had at all, asked before the dialogue so that a user without one is
// told before answering anything.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "platform/display.h"
#include "platform/i18n.h"
#include "platform/real/real.h"

bool DisplayCanOpen() {
    // SDL must not take over the signals that leave the port at 0.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, _("yolkuman: no graphical display: %s\n"), SDL_GetError());
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    bool usable = AcceptVideoDriver(driver, std::getenv("SDL_VIDEODRIVER"));
    if (!usable) {
        std::fprintf(stderr,
                     _("yolkuman: no graphical display (SDL found only its \"%s\" driver)\n"),
                     driver != nullptr ? driver : "");
    }
    // Opened again for the window after the dialogue, exactly as when nothing was asked here.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return usable;
}
