// The program's icon: the car of the start-up screen's car panel, as the program draws it.
#pragma once
#include <cstdint>
#include <vector>

// Sizes of the icon installed into the icon theme, in pixels.
constexpr int IconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
// Sizes up to this one show the bold drawing of the car, larger ones the screen's car.
constexpr int LargestSmallIcon = 32;
// The size built into the program for its window.
constexpr int WindowIconSize = 64;

// The icon at size x size pixels, row-major, 0xAARRGGBB (straight alpha, the background clear),
// drawn by the system's own renderer.
std::vector<uint32_t> CarIcon(int size);
