// The window's icon: the car as the program draws it, rendered into pixels at build time.
#include "platform/real/windowicon.h"

#include <SDL.h>

#include <cstdint>

// The generated pixels (0xAARRGGBB, row-major) and their side.
extern const int WindowIconSide;
extern const uint32_t WindowIconPixels[];

void SetWindowIcon(SDL_Window* window) {
    // SDL copies the pixels into the window's icon property and never writes to them.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(WindowIconPixels), WindowIconSide, WindowIconSide, 32,
        WindowIconSide * 4, SDL_PIXELFORMAT_ARGB8888);
    if (icon == nullptr) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}
