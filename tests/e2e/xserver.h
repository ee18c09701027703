// A private X server for end-to-end runs, and what a user does at it: look, type, click.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

typedef struct _XDisplay Display;
using XWindowId = unsigned long;

struct XServer {
    pid_t pid = -1;
    std::string display;     // ":N", as DISPLAY wants it
    Display* dpy = nullptr;  // our own connection, for looking and sending input
};

// The program's window as found on the server, with the mapping of its 640x480 screen.
struct AppWindow {
    XWindowId id = 0;
    int root_x = 0, root_y = 0;  // top-left corner on the server's screen
    int width = 0, height = 0;
    int scale = 1;                   // whole factor of the logical screen
    int offset_x = 0, offset_y = 0;  // letterbox margins inside the window
};

// A screenshot of the window: 0xRRGGBB per window pixel, row-major.
struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
};

// Starts Xvfb on a free display (1920x1080x24), connects, turns key auto-repeat off so held keys
// give exactly one press. False with a reason when the server does not come up.
bool StartXServer(XServer* x, std::string* error);
// Ends the connection and the server; safe to call twice.
void StopXServer(XServer* x);

// A viewable top-level window with this title; false if there is none (yet).
bool FindAppWindow(XServer* x, const std::string& title, AppWindow* win);
// True while the window still exists on the server.
bool WindowExists(XServer* x, XWindowId id);
// The window's _NET_WM_ICON: width, height, then 0xAARRGGBB pixels; empty when it has none.
std::vector<uint32_t> WindowIcon(XServer* x, XWindowId id);
// The window's WM_CLASS as "name/class"; "" without one.
std::string WindowClass(XServer* x, XWindowId id);
// Resizes the window as a user dragging its corner would, and reads its new geometry back.
bool ResizeAppWindow(XServer* x, const std::string& title, int width, int height, AppWindow* win);
// Gives the window the keyboard focus (there is no window manager to do it).
void FocusAppWindow(XServer* x, const AppWindow& win);

bool TakeShot(XServer* x, const AppWindow& win, Shot* shot);
// The colour shown for logical pixel (lx, ly), sampled at the centre of its scaled block.
uint32_t LogicalRgb(const Shot& shot, const AppWindow& win, int lx, int ly);

// Monotonic clock in microseconds, the clock of the program's --trace lines.
int64_t ClockUs();

// Input through XTest. Each returns ClockUs() taken just before the request is flushed.
int64_t MovePointer(XServer* x, const AppWindow& win, int lx, int ly);
int64_t PressButton(XServer* x, int button, bool down);
// keysym: an X keysym name such as "Up", "Escape", "Left".
int64_t PressKey(XServer* x, const std::string& keysym, bool down);
// A full left click at logical (lx, ly), held as long as a person holds one (200 ms): the program
// samples the mouse once per pass of its loop, and while recording a pass takes over 50 ms.
void ClickAt(XServer* x, const AppWindow& win, int lx, int ly);

bool NumLockOn(XServer* x);
// Toggles Num Lock until the indicator shows the wanted state.
bool SetNumLock(XServer* x, bool on);

// What a window manager sends when the close button is pressed: WM_PROTOCOLS/WM_DELETE_WINDOW.
void RequestClose(XServer* x, const AppWindow& win);
