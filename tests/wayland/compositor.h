// A real Wayland compositor for end-to-end runs: sway, headless, with its XWayland, started as an
// unprivileged user (sway refuses root) with a runtime directory of its own; what it shows is
// read with grim, its windows are found and closed with swaymsg.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct Compositor {
    pid_t pid = -1;
    std::string base;         // scratch directory holding everything below
    std::string runtime_dir;  // XDG_RUNTIME_DIR of the compositor and its clients
    std::string socket;       // the Wayland socket, an absolute path
    std::string ipc_socket;   // sway's IPC socket, for swaymsg
    std::string x_display;    // its XWayland's DISPLAY, "" until asked for (XWaylandDisplay)
    std::string log;          // the compositor's output
};

// The full path of a command found on PATH, "" if there is none.
std::string FindCommand(const char* name);
// The user a compositor runs as when the tests run as root (sway and GNOME refuse root, or want
// a user of their own): "nobody"; false if there is none. Where no X server has made its socket
// folder yet (a /tmp without a booted system's setup), it is made open to all first, as booting
// makes it: else an XWayland run as that user makes it its own and other users' servers fail.
bool Unprivileged(uid_t* uid, gid_t* gid);

// True once the leader *pid of a server's process group has exited (as a server that fails to
// start does); what it left of its group (a bus it started) is then ended too and *pid cleared.
bool LeaderExited(pid_t* pid);
// Ends the process group *pid leads (SIGTERM, then SIGKILL after grace_ms) and removes its
// scratch directory *base unless YOLK_KEEP_E2E is set; both cleared. Safe to call twice.
void EndServerGroup(pid_t* pid, std::string* base, int grace_ms);

// Runs a command (its first word looked up on PATH) with exactly the environment env, as uid and
// gid when the tests run as root; its exit status, or -1 when it did not end within timeout_ms.
int RunAsUser(uid_t uid, gid_t gid, const std::vector<std::string>& args,
              const std::vector<std::string>& env, int timeout_ms);

// Why the compositor cannot run on this machine ("" if it can): what is missing.
std::string CompositorMissing();
// Starts sway headless (one 1920x1080 output, pixman renderer, no input devices, windows titled
// YOLKUMAN floating at the output's top-left corner without borders); false with a reason and the
// compositor's output.
bool StartCompositor(Compositor* c, std::string* error);
void StopCompositor(Compositor* c);
// XWayland's DISPLAY, started on first use and open to this process's user; "" if it does not
// come within the timeout.
std::string XWaylandDisplay(Compositor* c, int timeout_ms = 20000);

// A window's place as sway's tree shows it.
struct TreeWindow {
    int x = 0, y = 0, width = 0, height = 0;
    bool focused = false;
    std::string shell;  // "xdg_shell" (native) or "xwayland"
};
// The window with this title, if sway has it.
bool FindTreeWindow(Compositor* c, const std::string& title, TreeWindow* w);
// Runs a sway command (swaymsg) such as `[title="^YOLKUMAN"] kill`; true if sway did it.
bool SwayCommand(Compositor* c, const std::string& command);
// A screenshot of the output's area with grim, as 0xRRGGBB pixels.
bool GrabArea(Compositor* c, int x, int y, int width, int height, std::vector<uint32_t>* rgb);
