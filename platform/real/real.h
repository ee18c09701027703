// Shared inside the real backend (window, events, keyboard): the pieces its files call in each
// other, and the pure helpers its tests reach. No SDL types here, so tests can include it. The
// clock and the terminal, which need no window, are the platform's own (platform/system).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/pacing.h"

#include "platform/clock.h"    // MonotonicUs
#include "platform/console.h"  // the terminal

// Keys: an SDL scancode (USB HID usage number) to the keyboard model's key; Key_None for keys
// no PC keyboard has. The keypad's keys are keys of their own whatever Num Lock says.
PcKey ScancodeToPcKey(int scancode);

// Key and text events of the window (keyinput.cpp). A key that makes text is held back until
// the text event after it, or any other event, arrives.
void WindowKey(int scancode, KeyAction action, bool num_lock);
// Text typed (UTF-8), from the host's keyboard layout or input method.
void WindowText(const char* utf8);
// Any other event, or the end of a batch of events.
void WindowOtherEvent();
// What KeyHeldNow and WindowHasKeys answer (keystate.cpp): a key went down or up (an SDL
// scancode), the window lost the keys (every key counts as up until it is pressed again), or
// the focus came back.
void KeyStateChange(int scancode, bool down);
void KeyStateLost();
void KeyStateBack();

// Display probe (displayprobe.cpp).
// Whether a Wayland display could be looked for with these WAYLAND_DISPLAY and XDG_RUNTIME_DIR
// (either may be null): libwayland needs an absolute display path or an absolute runtime
// directory, and says on stderr that it has neither.
bool WaylandReachable(const char* display, const char* runtime_dir);
// SDL's video drivers (SDL's own order) in the order they are tried with this WAYLAND_DISPLAY and
// XDG_RUNTIME_DIR: Wayland first where a Wayland display is named and can be looked for, left
// out where none can be, else in SDL's place.
std::string VideoDriverOrder(const std::vector<std::string>& sdl_order, const char* display,
                             const char* runtime_dir);
// Starts SDL's video on a real display, its drivers chosen as the desktop allows; false, having
// said why on the terminal, when there is none. tell: as LibraryWordsEnd's.
bool StartVideo(bool tell);

// What libraries write on standard error while SDL's video starts (librarywords.cpp): kept back
// from Begin to End, then written on, but for libdecor's lines about its plugins; with tell, a
// libdecor that found no plugin is said once in the run, in the program's words.
void LibraryWordsBegin();
void LibraryWordsEnd(bool tell);
// The lines of text other than libdecor's into *rest; true if libdecor said it found no plugin.
bool LibdecorFoundNoPlugin(const std::string& text, std::string* rest);

// Window (window.cpp).
// Whether the video driver SDL settled on is a real display; asked: SDL_VIDEODRIVER or null.
bool AcceptVideoDriver(const char* driver, const char* asked);
// The largest whole factor at which the 640x480 screen fits width x height; at least 1.
int FitScale(int width, int height);
// What the start scale is chosen from: the desktop's usable area and the whole display (both in
// the window system's units), and the window's decorations (0: not known yet).
struct StartArea {
    int usable_w = 0, usable_h = 0;
    int display_w = 0, display_h = 0;
    int top = 0, left = 0, bottom = 0, right = 0;
};
// The largest whole factor at which the window and its decorations fit the usable area, a title
// bar assumed where its height is not known, and a panel where the usable area is the whole
// display; at least 1.
int StartScaleFor(const StartArea& area);
// The size at which the screen is shown in a window of width x height: FitScale times 640x480,
// or in a window smaller than that, scaled down to fit with its shape kept (at least 1x1).
void ShownSize(int width, int height, int* shown_w, int* shown_h);
bool WindowIsOpen();
// Shows the framebuffer and cursor if they changed, about 60 times a second at most (two frames
// may come together after a quiet while); returns the
// microseconds until a pending change may be shown (0: nothing pending).
int64_t PresentIfDue();
// Marks the whole picture for showing again (window exposed or resized).
void WindowInvalidate();
// The window system connection to sleep on for events, -1 if it cannot be had.
int WindowEventFd();
int WindowSystemFd(void* sdl_window);
// True if the window system's connection holds events already read off the descriptor (true
// when it cannot tell); WindowHoldsEvents asks it for the window.
bool WindowSystemHoldsEvents(void* sdl_window);
bool WindowHoldsEvents();
// True if a window system event (an SDL_SysWMmsg) says the window lost the keyboard, SDL telling
// nothing of it: under X, a FocusOut of a grab by another client (a desktop shortcut, a
// screenshot tool, a menu) or one that comes before SDL's own, delayed, focus-lost event.
bool WindowSystemKeysTaken(const void* syswm_msg, void* sdl_window);
// True if the window system's own key state shows up a key (an SDL scancode of a key that drives)
// that SDL holds down: under X, the server's keymap; false where it cannot tell.
bool WindowSystemKeyUp(void* sdl_window, int scancode);
// The same question, the answer not waited for: false where it cannot be asked so. Once
// WindowSystemAnswerCame says 1 (-1: not yet; 0: no answer will come, or an error came),
// WindowSystemAnswerKeyUp tells whether a driving key was up in it.
bool WindowSystemAskKeys(void* sdl_window);
int WindowSystemAnswerCame(void* sdl_window);
bool WindowSystemAnswerKeyUp(int scancode);
// The SDL window, null while none is open.
void* WindowHandle();
// Grows by one at every presentation (which may have read events off the connection).
uint32_t WindowPresents();
// Resizes the window as a user dragging its edge would, with no window manager holding it to
// the minimum size.
void WindowSetSize(int w, int h);
// The colour (0xRRGGBB) last painted at a window pixel; false outside the window.
bool WindowPixelRgb(int wx, int wy, uint32_t* rgb);
// Logical 640x480 position of a window position in the window's units, as SDL's mouse events
// give it (at a high-density output the window has more pixels than units).
void WindowToScreen(int wx, int wy, int* x, int* y);

// The mouse cursor, an arrow composed over the picture when it is shown (cursor.cpp).
constexpr int CursorHeight = 19;
constexpr int CursorWidth = 12;
// Paints the cursor's pixels of screen row y into row (ScreenWidth pixels of the shown picture)
// for a cursor whose tip is at (x, y_tip).
void DrawCursorRow(uint32_t* row, int y, int x, int y_tip, uint32_t black, uint32_t white);

// Events (events.cpp). Every query of the system's polling loops pumps the window's events and
// is paced as platform/pacing.h says, the block waiting on the window system's connection.
void PumpEvents(PumpKind kind);
// Asks the window system now, as the pump does every 20 ms while a driving key is down, whether
// the driving keys the window's events show down are down there too; one that is not loses the
// keys, unless an event taken with the answer explains it (events.cpp).
void CheckServerKeysNow();
// The data register was read as value: a change keeps the loops at their pace, so the table
// follows a port that changes by itself (events.cpp).
void PortValueSeen(uint8_t value);
// Waits until the monotonic clock reaches deadline_us, handling events and presenting meanwhile.
void WaitUntilUs(int64_t deadline_us);
// The same; with on_key it ends early, returning true, once a keystroke waits or the count of
// key releases has moved away from releases_since.
bool WaitUntilUsOrKey(int64_t deadline_us, bool on_key, uint32_t releases_since);

// Mouse (mouse.cpp): what the window reports, and what the cursor drawing needs.
void MousePointerAt(int x, int y);
void MouseButtonChange(int bit, bool down);
bool MouseCursorShown(int* x, int* y);
