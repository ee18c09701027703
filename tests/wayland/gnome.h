// GNOME's shell for end-to-end runs: gnome-shell headless on one virtual monitor, with its
// XWayland, as an unprivileged user with a runtime directory, a session bus and a system bus of
// its own (it ends at once without a system bus; logind on it is not needed). Keys come from one
// long-lived session of mutter's RemoteDesktop D-Bus API, screenshots from gnome-screenshot.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct DBusConnection;

struct GnomeShell {
    pid_t pid = -1;  // the process group of the buses and the shell
    uid_t uid = 0;   // the user they run as
    gid_t gid = 0;
    std::string base;           // scratch directory holding everything below
    std::string runtime_dir;    // XDG_RUNTIME_DIR and HOME of the shell and its clients
    std::string socket;         // the Wayland socket, an absolute path
    std::string session_bus;    // the session bus's address
    std::string x_display;      // its XWayland's DISPLAY
    std::string xauthority;     // the file that admits clients to it
    std::string log;            // the shell's output
    int width = 0, height = 0;  // the monitor, in pixels
};

// Why GNOME's shell cannot run on this machine ("" if it can): what is missing.
std::string GnomeMissing();
// Starts the shell headless on a virtual monitor of width x height pixels at the given whole
// scale; false with a reason and the shell's output.
bool StartGnome(GnomeShell* g, int width, int height, int scale, std::string* error);
void StopGnome(GnomeShell* g);
// A screenshot of the whole monitor, as 0xRRGGBB pixels.
bool GnomeScreenshot(GnomeShell* g, std::vector<uint32_t>* rgb);

// The keyboard of a RemoteDesktop session, kept for the whole run: mutter makes the seat's
// virtual keyboard at the session's first key, and ends the session when its client goes.
struct RemoteKeyboard {
    DBusConnection* bus = nullptr;
    std::string session;  // the session's object path
};
bool OpenRemoteKeyboard(GnomeShell* g, RemoteKeyboard* k, std::string* error);
void CloseRemoteKeyboard(RemoteKeyboard* k);
// Presses or releases a key (a Linux input key code); true once mutter has taken it.
bool RemoteKey(RemoteKeyboard* k, uint32_t key, bool down);
// Moves the session's pointer by (dx, dy) in the shell's units (monitor pixels divided by the
// monitor's scale); presses or releases a button (a Linux input code such as RkLeftButton).
bool RemotePointerMove(RemoteKeyboard* k, double dx, double dy);
bool RemoteButton(RemoteKeyboard* k, uint32_t button, bool down);
// Linux input key codes the tests press.
enum RemoteKeyCode : uint32_t {
    RkEsc = 1,
    RkLeftAlt = 56,
    RkF4 = 62,
    RkKeypad8 = 72,
    RkPrint = 99,
    RkUp = 103,
    RkLeftMeta = 125,
    RkLeftButton = 272,
};
