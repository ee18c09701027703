// Another client of the program's X server, with a window of its own: what takes the keyboard
// away from the program, as a desktop shortcut, a screenshot tool or another window does.
#pragma once
#include "tests/e2e/xserver.h"

struct OtherClient {
    Display* dpy = nullptr;  // a connection of its own
    XWindowId win = 0;       // its window, mapped and viewable
};

// Connects to the server and maps a small window; false if it does not become viewable.
bool OpenOtherClient(XServer* x, OtherClient* c);
// Closes the connection (which ends any grab of it); safe to call twice.
void CloseOtherClient(OtherClient* c);
// Grabs the keyboard for its window, as a shortcut or a screenshot tool does; true on success.
bool GrabKeyboard(OtherClient* c);
void UngrabKeyboard(OtherClient* c);
// Moves the keyboard focus to its window.
void FocusOtherWindow(OtherClient* c);
// Unmaps the program's window, and maps it again (there is no window manager to minimise it).
void HideAppWindow(XServer* x, const AppWindow& win);
void ShowAppWindow(XServer* x, const AppWindow& win);
