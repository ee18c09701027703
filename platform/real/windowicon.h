// The window's icon, set where the window opens.
#pragma once

struct SDL_Window;

// Gives the window the program's icon (the car); a failure leaves the desktop's default icon.
void SetWindowIcon(SDL_Window* window);
