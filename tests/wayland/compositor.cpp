// Starting sway headless as an unprivileged user, and looking at and steering it from outside.
#include "tests/wayland/compositor.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/e2e/pngread.h"
#include "tests/e2e/program.h"
#include "tests/e2e/trace.h"
#include "tests/support.h"

namespace {

// Empty when the effective user has no passwd entry. StartCompositor puts this name in the xhost
// rule that admits root to XWayland.
std::string UserName() {
    const passwd* pw = getpwuid(geteuid());
    return pw != nullptr ? pw->pw_name : "";
}

std::string FileText(const std::string& path) {
    return ReadFileBytes(path);
}

// Strips blanks inside quoted strings too, so whatever is searched for in the result must be
// stripped the same way: a title "A B" is found only as "AB".
std::string WithoutSpaces(const std::string& text) {
    std::string out;
    for (char ch : text)
        if (!std::isspace(static_cast<unsigned char>(ch))) out.push_back(ch);
    return out;
}

// Runs a command (its first word looked up on PATH) with the compositor's environment; its
// standard output into *out. Its exit status, or -1 when it did not end within timeout_ms.
int RunTool(Compositor* c, const std::vector<std::string>& args, std::string* out,
            int timeout_ms = 10000) {
    std::vector<std::string> all = args;
    // Resolved before the fork, so a tool that is not installed gives -1 without starting a
    // process.
    all[0] = FindCommand(args[0].c_str());
    if (all[0].empty()) return -1;
    const ExecReady command =
        PrepareExec(all, {"WAYLAND_DISPLAY=" + c->socket, "XDG_RUNTIME_DIR=" + c->runtime_dir,
                          "SWAYSOCK=" + c->ipc_socket});
    int fds[2];
    // Both ends close on exec. The copy that dup2 puts on descriptor 1 does not inherit the flag,
    // so the tool keeps the pipe only as its standard output.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(fds[1], 1);
        dup2(null, 2);
        ExecPrepared(command);
    }
    // The parent must drop its own write end, or read would never report end of file once the tool
    // is done.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    int64_t deadline = ClockUs() + int64_t{timeout_ms} * 1000;
    char buffer[4096];
    // Reads until end of file, an error or the deadline. The remaining time is cut to whole
    // milliseconds, so with 900 us left left_ms is 0 and the loop ends.
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        int left_ms = static_cast<int>((deadline - ClockUs()) / 1000);
        if (left_ms <= 0 || poll(&p, 1, left_ms) <= 0) break;
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        if (out != nullptr) out->append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    // Closed output does not mean the tool has exited, so its end is polled for against the same
    // deadline. waitpid comes before the clock check, so a tool that has already ended is still
    // reaped with its status when the time is used up.
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (ClockUs() >= deadline) break;
        SleepMs(5);
    }
    // The blocking waitpid after the kill collects the child, so a timeout leaves no zombie.
    // Output read so far stays in *out.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// The sockets sway made in its runtime directory.
void FindSockets(Compositor* c) {
    // A directory that cannot be opened leaves both socket names as they were, and the caller's
    // polling simply tries again.
    DIR* dir = opendir(c->runtime_dir.c_str());
    if (dir == nullptr) return;
    while (const dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // A Wayland display socket has a lock file beside it, such as wayland-1 and
        // wayland-1.lock; only the socket may be taken.
        if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos)
            c->socket = c->runtime_dir + "/" + name;
        if (name.rfind("sway-ipc.", 0) == 0) c->ipc_socket = c->runtime_dir + "/" + name;
    }
    closedir(dir);
}

// An integer field "name":N of a JSON text without spaces, from `from`; false if absent.
bool JsonInt(const std::string& json, const std::string& name, size_t from, int* value) {
    // The quotes and colon add three characters to the name: for x the key is 4 long, and atoi
    // starts right after it and stops at the comma or brace. The search is not confined to one
    // object, so `from` must already point into the right one.
    size_t at = json.find("\"" + name + "\":", from);
    if (at == std::string::npos) return false;
    *value = std::atoi(json.c_str() + at + name.size() + 3);
    return true;
}

}  // namespace

// The full path of a command found on PATH, "" if there is none.
std::string FindCommand(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        // Empty PATH entries are skipped, though a shell would read them as the current directory:
        // "/usr/bin::/bin" tries just the two named directories.
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// Gives the ids of "nobody", or false if that user is absent or has uid 0. It also has a side
// effect: it prepares the directory where X servers put their sockets.
bool Unprivileged(uid_t* uid, gid_t* gid) {
    const passwd* pw = getpwnam("nobody");
    if (pw == nullptr || pw->pw_uid == 0) return false;
    // mkdir's mode is reduced by the umask, so chmod sets the full sticky, world-writable mode
    // that lets an unprivileged XWayland make its socket there. A directory that already exists
    // makes mkdir fail and keeps its mode.
    if (mkdir("/tmp/.X11-unix", 01777) == 0) chmod("/tmp/.X11-unix", 01777);
    *uid = pw->pw_uid;
    *gid = pw->pw_gid;
    return true;
}

// Runs one command to its end with its input and output on /dev/null. Returns its exit status, or
// -1 if it was not found, could not be forked, died from a signal or overran timeout_ms.
int RunAsUser(uid_t uid, gid_t gid, const std::vector<std::string>& args,
              const std::vector<std::string>& env, int timeout_ms) {
    ExecReady command;
    command.args = args;
    command.args[0] = FindCommand(args[0].c_str());
    if (command.args[0].empty()) return -1;
    command.env = env;
    // argv and envp point into the strings held by command, so args and env must not change from
    // here until the exec.
    for (std::string& a : command.args) command.argv.push_back(a.data());
    command.argv.push_back(nullptr);
    for (std::string& e : command.env) command.envp.push_back(e.data());
    command.envp.push_back(nullptr);
    const bool root = geteuid() == 0;
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // Groups go first and the uid last, because after setuid the process may no longer change
        // its groups. A failed step ends the child with 126 rather than running the command as
        // root.
        if (root && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            _exit(126);
        // Has to follow the setuid, as in StartCompositor.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        ExecPrepared(command);
    }
    int status = 0;
    if (WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout_ms, 5000))
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Returns the reason the compositor cannot run here, or "" if it can. The user "nobody" and xhost
// matter only to root, and as root the check also prepares the X socket directory through
// Unprivileged.
std::string CompositorMissing() {
    for (const char* tool : {"sway", "swaymsg", "grim", "Xwayland"}) {
        if (FindCommand(tool).empty())
            return std::string(tool) + " is not installed (scripts/deps/test.txt names it)";
    }
    uid_t uid = 0;
    gid_t gid = 0;
    if (geteuid() == 0 && !Unprivileged(&uid, &gid))
        return "sway refuses to run as root, and there is no user \"nobody\" to run it as";
    if (geteuid() == 0 && FindCommand("xhost").empty())
        return "xhost is not installed: XWayland would not admit root (x11-xserver-utils)";
    return "";
}

// Writes a configuration into a scratch directory, forks sway as leader of its own process group
// and polls until both its sockets exist. The names in *c must come in empty, or the wait would
// end at once. XWayland's display is not awaited here; XWaylandDisplay does that.
bool StartCompositor(Compositor* c, std::string* error) {
    *error = CompositorMissing();
    if (!error->empty()) return false;
    const std::string templ = MakeScratchDir("wayland");
    if (templ.empty()) {
        *error = "mkdtemp: " + std::string(std::strerror(errno));
        return false;
    }
    c->base = templ;
    c->runtime_dir = c->base + "/run";
    c->log = c->base + "/sway.log";
    const bool root = geteuid() == 0;
    uid_t uid = 0;
    gid_t gid = 0;
    // The result can be ignored: CompositorMissing has already returned an error if there is no
    // such user.
    if (root) Unprivileged(&uid, &gid);
    // The compositor's user reaches its runtime directory and reads its configuration.
    chmod(c->base.c_str(), 0711);
    // The runtime directory must belong to the user sway runs as and be closed to others, hence
    // mode 0700 and, as root, the chown.
    mkdir(c->runtime_dir.c_str(), 0700);
    if (root && chown(c->runtime_dir.c_str(), uid, gid) != 0) {
        *error = "chown: " + std::string(std::strerror(errno));
        return false;
    }
    // XWayland admits its own user only: root, running the tests, is let in by xhost, run by
    // the compositor as its user. The DISPLAY file is written once that is done.
    const std::string display_file = c->runtime_dir + "/xdisplay";
    // The semicolon lets the DISPLAY file be written even if xhost fails. Without root no
    // admission is needed and the string stays empty.
    std::string admit = root ? "xhost +si:localuser:" + UserName() + " >/dev/null 2>&1; " : "";
    // Without borders and at position 0 0, the program's window has the same coordinates as the
    // output. The DISPLAY text is written to a .new file and renamed, so a reader never sees it
    // half written.
    const std::string config =
        "output * mode 1920x1080\n"
        "xwayland enable\n"
        "default_border none\n"
        "default_floating_border none\n"
        "for_window [title=\"^YOLKUMAN\"] floating enable, move position 0 0\n"
        "exec sh -c '" +
        admit + "echo \"$DISPLAY\" > " + display_file + ".new && mv " + display_file + ".new " +
        display_file + "'\n";
    const std::string config_path = c->base + "/config";
    {
        int fd = open(config_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 ||
            write(fd, config.data(), config.size()) != static_cast<ssize_t>(config.size())) {
            if (fd >= 0) close(fd);
            *error = "cannot write " + config_path;
            return false;
        }
        close(fd);
    }
    ExecReady command;
    command.args = {FindCommand("sway"), "-c", config_path};
    const char* path = std::getenv("PATH");
    // The headless backend needs no screen and the pixman renderer draws on the CPU. HOME is the
    // runtime directory, which sway's user owns.
    command.env = {"PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
                   "HOME=" + c->runtime_dir,
                   "XDG_RUNTIME_DIR=" + c->runtime_dir,
                   "WLR_BACKENDS=headless",
                   "WLR_RENDERER=pixman",
                   "WLR_LIBINPUT_NO_DEVICES=1",
                   "LC_ALL=C.UTF-8"};
    for (std::string& a : command.args) command.argv.push_back(a.data());
    command.argv.push_back(nullptr);
    for (std::string& e : command.env) command.envp.push_back(e.data());
    command.envp.push_back(nullptr);
    // Opened before the fork and the user change: the base directory is 0711, so "nobody" could
    // not create the log there, but can write through the inherited descriptor.
    int log = open(c->log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = fork();
    if (pid < 0) {
        *error = "fork: " + std::string(std::strerror(errno));
        return false;
    }
    if (pid == 0) {
        setpgid(0, 0);  // sway, its XWayland and what it execs end together
        dup2(null, 0);
        dup2(log, 1);
        dup2(log, 2);
        if (root && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            _exit(126);
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // after the user change, which clears it
        ExecPrepared(command);
    }
    close(log);
    close(null);
    c->pid = pid;
    // An early death of sway also ends the wait with true, which spares the full 20 seconds; that
    // is why the pid is checked as well below.
    bool ready = WaitFor(
        [&] {
            if (LeaderExited(&c->pid)) return true;
            FindSockets(c);
            return !c->socket.empty() && !c->ipc_socket.empty();
        },
        20000, 10000);
    if (!ready || c->pid < 0) {
        *error = "sway did not come up; its output:\n" + FileText(c->log);
        // Must come after the log is read into *error, since it removes the base directory with
        // the log in it.
        StopCompositor(c);
        return false;
    }
    return true;
}

// More than a query: when the leader has ended it is reaped, the rest of its group is killed and
// *pid becomes -1. Later calls then return true without waiting on a stale number.
bool LeaderExited(pid_t* pid) {
    int status = 0;
    if (*pid > 0 && waitpid(*pid, &status, WNOHANG) == *pid) {
        kill(-*pid, SIGKILL);  // the group's number stays its own while members are left
        *pid = -1;
    }
    return *pid < 0;
}

// Asks the group to end with SIGTERM, allows the leader grace_ms, then kills. With *pid at -1 only
// the directory is dealt with, so it also serves a server that has already exited.
void EndServerGroup(pid_t* pid, std::string* base, int grace_ms) {
    if (*pid > 0) {
        const pid_t leader = *pid;
        kill(-leader, SIGTERM);
        int status = 0;
        bool gone =
            WaitFor([&] { return waitpid(leader, &status, WNOHANG) == leader; }, grace_ms, 5000);
        if (!gone) {
            kill(-leader, SIGKILL);
            waitpid(leader, &status, 0);
        }
        kill(-leader, SIGKILL);  // anything of its group still there
        *pid = -1;
    }
    // Setting YOLK_KEEP_E2E keeps the directory for inspection. The error_code overload keeps a
    // failed removal from throwing, and base is cleared either way, so a second call does nothing.
    if (!base->empty() && std::getenv("YOLK_KEEP_E2E") == nullptr) {
        std::error_code ec;
        std::filesystem::remove_all(*base, ec);
    }
    base->clear();
}

void StopCompositor(Compositor* c) {
    EndServerGroup(&c->pid, &c->base, 3000);
}

// The first answer is cached in x_display; a timeout returns "" and caches nothing, so a later
// call may still succeed.
std::string XWaylandDisplay(Compositor* c, int timeout_ms) {
    if (!c->x_display.empty()) return c->x_display;
    const std::string path = c->runtime_dir + "/xdisplay";
    WaitFor([&] { return !FileText(path).empty(); }, timeout_ms, 10000);
    // Drops echo's newline: ":0\n" becomes ":0". An unset DISPLAY leaves a file holding only the
    // newline, which ends the wait but still yields "".
    std::string text = WithoutSpaces(FileText(path));
    if (text.empty() || text[0] != ':') return "";
    c->x_display = text;
    return text;
}

// Finds a window by exact title in sway's tree by searching the text, not parsing it, so it relies
// on the order in which sway prints a node's fields. False if swaymsg fails or no node matches.
bool FindTreeWindow(Compositor* c, const std::string& title, TreeWindow* w) {
    std::string out;
    if (RunTool(c, {"swaymsg", "-r", "-t", "get_tree"}, &out) != 0) return false;
    const std::string json = WithoutSpaces(out);
    const size_t name = json.find("\"name\":\"" + WithoutSpaces(title) + "\"");
    if (name == std::string::npos) return false;
    // A node's own fields come before its name, its children after it.
    const size_t node = json.rfind("{\"id\":", name);
    // The opening quote in the key keeps "window_rect" and "deco_rect" from matching. A rect found
    // past the name would belong to another node, so it is refused below.
    const size_t rect = json.find("\"rect\":{", node);
    if (node == std::string::npos || rect == std::string::npos || rect > name) return false;
    if (!JsonInt(json, "x", rect, &w->x) || !JsonInt(json, "y", rect, &w->y) ||
        !JsonInt(json, "width", rect, &w->width) || !JsonInt(json, "height", rect, &w->height))
        return false;
    // Looks only between the node's start and its name, so another window's focus is not taken for
    // this one's.
    w->focused = json.substr(node, name - node).find("\"focused\":true") != std::string::npos;
    // The key with its opening quote is 9 characters long, so the value runs from shell + 9 to the
    // next quote. A tree without the field gives "".
    const size_t shell = json.find("\"shell\":\"", name);
    w->shell = shell == std::string::npos
                   ? ""
                   : json.substr(shell + 9, json.find('"', shell + 9) - (shell + 9));
    return true;
}

// The "--" keeps a command that starts with a dash from being read as an option. Success needs
// both a zero exit status and sway's own reply.
bool SwayCommand(Compositor* c, const std::string& command) {
    std::string out;
    return RunTool(c, {"swaymsg", "--", command}, &out) == 0 &&
           WithoutSpaces(out).find("\"success\":true") != std::string::npos;
}

bool GrabArea(Compositor* c, int x, int y, int width, int height, std::vector<uint32_t>* rgb) {
    const std::string path = c->base + "/shot.png";
    // grim's area format: x 10, y 20, width 300 and height 200 become "10,20 300x200".
    const std::string area = std::to_string(x) + "," + std::to_string(y) + " " +
                             std::to_string(width) + "x" + std::to_string(height);
    if (RunTool(c, {"grim", "-g", area, path}, nullptr) != 0) return false;
    int w = 0, h = 0;
    // A picture of any other size than the one asked for counts as a failure.
    return ReadPngRgb(path, &w, &h, rgb) && w == width && h == height;
}
