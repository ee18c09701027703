// Starting weston headless as an unprivileged user, and letting the tests into its XWayland.
#include "tests/wayland/weston.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tests/e2e/program.h"
#include "tests/e2e/trace.h"
#include "tests/support.h"
#include "tests/wayland/compositor.h"

// Checks that weston can run, starts it in a scratch directory, waits for its XWayland, and ends
// it again. StartWeston relies on WestonMissing for the tools and, when root, for a user to switch
// to. It prepares everything before the fork, then reads the X display out of weston's log. The
// Weston struct carries the pid, user and paths from StartWeston to StopWeston.
std::string WestonMissing() {
    for (const char* tool : {"weston", "Xwayland", "xhost"}) {
        if (FindCommand(tool).empty())
            return std::string(tool) + " is not installed (scripts/deps/test.txt names it)";
    }
    uid_t uid = 0;
    gid_t gid = 0;
    if (geteuid() == 0 && !Unprivileged(&uid, &gid))
        return "weston is to run as a user of its own, and there is no user \"nobody\"";
    return "";
}

bool StartWeston(Weston* w, int width, int height, std::string* error) {
    *error = WestonMissing();
    // WestonMissing has filled the caller's error already; an empty text means go on.
    if (!error->empty()) return false;
    const std::string templ = MakeScratchDir("weston");
    if (templ.empty()) {
        *error = "mkdtemp: " + std::string(std::strerror(errno));
        return false;
    }
    w->base = templ;
    w->runtime_dir = w->base + "/run";
    w->log = w->base + "/weston.log";
    const bool root = geteuid() == 0;
    w->uid = geteuid();
    w->gid = getegid();
    // The result needs no check: as root, WestonMissing has just had a yes from the same call.
    if (root) Unprivileged(&w->uid, &w->gid);
    // Others may pass through base but not list it, so weston's user can reach run inside a
    // directory it does not own.
    chmod(w->base.c_str(), 0711);
    mkdir(w->runtime_dir.c_str(), 0700);
    if (root && chown(w->runtime_dir.c_str(), w->uid, w->gid) != 0) {
        *error = "chown: " + std::string(std::strerror(errno));
        return false;
    }
    const char* path = std::getenv("PATH");
    const std::string path_env = "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin");
    ExecReady command;
    command.args = {FindCommand("weston"),
                    "--backend=headless-backend.so",
                    "--width=" + std::to_string(width),
                    "--height=" + std::to_string(height),
                    "--use-pixman",
                    "--xwayland",
                    "--idle-time=0",
                    "--socket=wayland-yolk"};
    command.env = {path_env, "HOME=" + w->runtime_dir, "XDG_RUNTIME_DIR=" + w->runtime_dir,
                   "LC_ALL=C.UTF-8"};
    // argv and envp point into the strings of args and env, so neither vector may change after
    // this.
    for (std::string& a : command.args) command.argv.push_back(a.data());
    command.argv.push_back(nullptr);
    for (std::string& e : command.env) command.envp.push_back(e.data());
    command.envp.push_back(nullptr);
    // Opened before the fork, with the caller's rights, so weston's user needs no write access to
    // base. The descriptors close on exec; the copies dup2 makes on 0 to 2 stay open.
    int log = open(w->log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = fork();
    if (pid < 0) {
        *error = "fork: " + std::string(std::strerror(errno));
        return false;
    }
    if (pid == 0) {
        setpgid(0, 0);  // weston, its XWayland and its clients end together
        dup2(null, 0);
        dup2(log, 1);
        dup2(log, 2);
        // Groups and gid go first: after setuid the process may no longer change them.
        if (root && (setgroups(0, nullptr) != 0 || setgid(w->gid) != 0 || setuid(w->uid) != 0))
            _exit(126);
        // Set after setuid, because Linux clears the parent-death signal when the effective user
        // changes.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        ExecPrepared(command);
    }
    close(log);
    close(null);
    w->pid = pid;
    const std::string key = "xserver listening on display ";
    bool ready = WaitFor(
        [&] {
            // An exited weston ends the wait early; the w->pid < 0 test below tells that from a
            // display that came up.
            if (LeaderExited(&w->pid)) return true;
            const std::string text = ReadFileBytes(w->log);
            const size_t at = text.find(key);
            if (at == std::string::npos) return false;
            const size_t end = text.find_first_of(" \n", at + key.size());
            w->x_display = text.substr(at + key.size(), end - at - key.size());
            return !w->x_display.empty();
        },
        20000, 20000);
    // XWayland admits its own user only: the tests' user is let in by xhost, run as weston's.
    const std::string admit =
        "+si:localuser:" +
        std::string(getpwuid(geteuid()) != nullptr ? getpwuid(geteuid())->pw_name : "root");
    // xhost runs only if the wait succeeded and weston is alive. The message takes in the log
    // before StopWeston, which hands the directory holding it to EndServerGroup.
    if (!ready || w->pid < 0 ||
        RunAsUser(w->uid, w->gid, {"xhost", admit},
                  {path_env, "DISPLAY=" + w->x_display, "HOME=" + w->runtime_dir}, 20000) != 0) {
        *error = "weston and its XWayland did not come up; its output:\n" + ReadFileBytes(w->log);
        StopWeston(w);
        return false;
    }
    return true;
}

void StopWeston(Weston* w) {
    EndServerGroup(&w->pid, &w->base, 3000);
}
