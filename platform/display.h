// The backend's side of the graphics surface: showing the framebuffer.
#pragma once

// True when the window can be opened (a real display is reachable); asked before the dialogue.
bool DisplayCanOpen();
// Opens the window (or its stand-in); false when no real display can be had.
bool DisplayOpen();
// Closes it; the terminal is back as it was.
void DisplayClose();
