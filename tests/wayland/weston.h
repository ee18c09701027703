// weston for end-to-end runs: headless on one output, with its XWayland, as an unprivileged user
// with a runtime directory of its own; its X server admits the tests' user.
#pragma once
#include <sys/types.h>

#include <string>

struct Weston {
    pid_t pid = -1;
    uid_t uid = 0;  // the user it runs as
    gid_t gid = 0;
    std::string base;         // scratch directory holding everything below
    std::string runtime_dir;  // XDG_RUNTIME_DIR and HOME of weston and its clients
    std::string x_display;    // its XWayland's DISPLAY
    std::string log;          // weston's output
};

// Why weston cannot run on this machine ("" if it can): what is missing.
std::string WestonMissing();
// Starts weston headless with one width x height output and its XWayland (started by the first X
// client, here xhost admitting the tests' user); false with a reason and weston's output.
bool StartWeston(Weston* w, int width, int height, std::string* error);
void StopWeston(Weston* w);
