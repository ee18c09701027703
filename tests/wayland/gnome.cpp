// Starting GNOME's shell headless as an unprivileged user with buses of its own, typing into it
// through mutter's RemoteDesktop API and taking its screenshots.
#include "tests/wayland/gnome.h"

#include <dbus/dbus.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/e2e/pngread.h"
#include "tests/e2e/program.h"
#include "tests/e2e/trace.h"
#include "tests/support.h"
#include "tests/wayland/compositor.h"

namespace {

// Builds a scratch directory with bus configurations, settings and a start script, forks a process
// group that runs them, and polls the shell's log until its Wayland and X11 names are known.
// StartGnome fills the GnomeShell that the other calls read: GnomeScreenshot runs a client as the
// same user, and OpenRemoteKeyboard connects to the session bus it names. Input then passes
// through Call, one blocking D-Bus request per event, on the connection and session path held in
// RemoteKeyboard. The keyboard has to be opened after StartGnome has succeeded, and before any
// key, motion or button is sent.
constexpr const char* RemoteDesktopName = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* SessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";

// Writes the whole text or reports failure; a short write counts as one. The chmod is needed
// because open's mode is cut down by the umask and ignored for a file that already exists, while
// the shell's user must be able to read these files.
bool WriteFile(const std::string& path, const std::string& text, mode_t mode) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok && chmod(path.c_str(), mode) == 0;
}

// A bus that admits the tests' user too (root, when the shell runs as another).
std::string BusConfig(const char* type, const std::string& socket) {
    // Only the session type gets the standard service directories, so that bus can start services
    // on demand; the system bus offers only what connects to it.
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>" +
           std::string(type) +
           "</type>\n"
           "  <listen>unix:path=" +
           socket +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n" +
           (std::strcmp(type, "session") == 0 ? "  <standard_session_servicedirs/>\n" : "") +
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <allow own=\"*\"/>\n"
           "    <allow send_destination=\"*\"/>\n"
           "    <allow receive_sender=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

// The value after `key` up to the end of its word in the shell's log; "" if absent.
std::string LogWord(const std::string& log, const std::string& key) {
    // The first occurrence counts. With the key "Using Wayland display name '" and a log holding
    // that text followed by wayland-0', the result is wayland-0: the closing quote ends the word
    // just as a blank, comma or newline does.
    size_t at = log.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    size_t end = log.find_first_of(" ,'\n", at);
    return log.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The file mutter made to admit clients to its XWayland.
std::string FindXauthority(const std::string& dir) {
    std::string found;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return found;
    while (const dirent* e = readdir(d)) {
        // 21 is the length of the prefix, so any suffix matches; with several such files the last
        // one readdir returns is taken.
        if (std::strncmp(e->d_name, ".mutter-Xwaylandauth.", 21) == 0)
            found = dir + "/" + e->d_name;
    }
    closedir(d);
    return found;
}

// A method call with no arguments or the ones appended by add; the reply (to unref), or null
// with the error in *error.
template <class Add>
DBusMessage* Call(DBusConnection* bus, const char* path, const char* interface, const char* method,
                  Add add, std::string* error) {
    // Blocks for at most 5 s. An error reply also comes back as null, with its text in e. The
    // request is released on both paths, and error may be null when the caller has no use for the
    // reason.
    DBusMessage* m = dbus_message_new_method_call(RemoteDesktopName, path, interface, method);
    if (m == nullptr) return nullptr;
    add(m);
    DBusError e;
    dbus_error_init(&e);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, m, 5000, &e);
    dbus_message_unref(m);
    if (reply == nullptr && error != nullptr)
        *error = std::string(method) + ": " + (e.message != nullptr ? e.message : "no reply");
    dbus_error_free(&e);
    return reply;
}

// Serves as Call's add for methods that take nothing.
void NoArguments(DBusMessage*) {}

}  // namespace

std::string GnomeMissing() {
    for (const char* tool :
         {"gnome-shell", "dbus-daemon", "dbus-run-session", "gnome-screenshot", "Xwayland"}) {
        if (FindCommand(tool).empty())
            return std::string(tool) + " is not installed (scripts/deps/test.txt names it)";
    }
    uid_t uid = 0;
    gid_t gid = 0;
    // Only root needs another user; anyone else runs the shell under their own id.
    if (geteuid() == 0 && !Unprivileged(&uid, &gid))
        return "GNOME's shell is to run as a user of its own, and there is no user \"nobody\"";
    return "";
}

// Prepares the files, hands them to the shell's user, forks, then waits for the log to show the
// shell is up. Once the child runs, a failed start goes through StopGnome, so the log is copied
// into *error before the scratch directory goes.
bool StartGnome(GnomeShell* g, int width, int height, int scale, std::string* error) {
    *error = GnomeMissing();
    if (!error->empty()) return false;
    const std::string templ = MakeScratchDir("gnome");
    if (templ.empty()) {
        *error = "mkdtemp: " + std::string(std::strerror(errno));
        return false;
    }
    g->base = templ;
    g->runtime_dir = g->base + "/run";
    g->log = g->base + "/gnome-shell.log";
    g->width = width;
    g->height = height;
    const bool root = geteuid() == 0;
    g->uid = geteuid();
    g->gid = getegid();
    // The result can be ignored, as GnomeMissing has already made sure that such a user exists.
    if (root) Unprivileged(&g->uid, &g->gid);
    // Others may pass through the directory to names they know but not list it; the unprivileged
    // user needs that to reach the script, the configurations and its runtime directory.
    chmod(g->base.c_str(), 0711);
    const std::string settings = g->runtime_dir + "/.config/glib-2.0/settings";
    std::error_code ec;
    // This also creates runtime_dir itself, as a parent of the settings folder.
    std::filesystem::create_directories(settings, ec);
    // The monitor's scale, in settings of the shell's own (no dconf service of the user's).
    const bool written = !ec &&
                         WriteFile(settings + "/keyfile",
                                   "[org/gnome/desktop/interface]\nscaling-factor=uint32 " +
                                       std::to_string(scale) + "\n",
                                   0644) &&
                         WriteFile(g->base + "/system.conf",
                                   BusConfig("system", g->runtime_dir + "/system_bus"), 0644) &&
                         WriteFile(g->base + "/session.conf",
                                   BusConfig("session", g->runtime_dir + "/session_bus"), 0644);
    // The system bus runs in the background, and the loop gives its socket up to 200 x 0.05 s = 10
    // s before going on regardless. The exec lets dbus-run-session take over the script's pid, so
    // the pid StartGnome keeps stays the group's leader. A 1920 by 1080 monitor is passed as
    // 1920x1080.
    const std::string script =
        "dbus-daemon --config-file=" + g->base + "/system.conf --nofork &\n" +
        "for i in $(seq 200); do [ -S " + g->runtime_dir + "/system_bus ] && break; sleep 0.05; " +
        "done\n" + "export DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + g->runtime_dir + "/system_bus\n" +
        "exec dbus-run-session --config-file=" + g->base + "/session.conf -- gnome-shell " +
        "--headless --wayland --virtual-monitor " + std::to_string(width) + "x" +
        std::to_string(height) + "\n";
    if (!written || !WriteFile(g->base + "/start", script, 0755)) {
        *error = "cannot write the shell's files in " + g->base;
        return false;
    }
    // A runtime directory is meant to be open to its owner alone.
    chmod(g->runtime_dir.c_str(), 0700);
    if (root) {
        // What root created here must belong to the shell's user, who has to write in it. The
        // iterator does not visit the top directory, which is why that one gets a chown of its own
        // afterwards.
        for (const auto& e : std::filesystem::recursive_directory_iterator(g->runtime_dir, ec))
            if (chown(e.path().c_str(), g->uid, g->gid) != 0)
                ec.assign(errno, std::generic_category());
        if (ec || chown(g->runtime_dir.c_str(), g->uid, g->gid) != 0) {
            *error = "chown: " + ec.message();
            return false;
        }
    }
    g->session_bus = "unix:path=" + g->runtime_dir + "/session_bus";
    ExecReady command;
    command.args = {"/bin/sh", g->base + "/start"};
    const char* path = std::getenv("PATH");
    // HOME is the runtime directory, so the keyfile backend finds the scale under its .config.
    command.env = {"PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
                   "HOME=" + g->runtime_dir,
                   "XDG_RUNTIME_DIR=" + g->runtime_dir,
                   "GSETTINGS_BACKEND=keyfile",
                   "NO_AT_BRIDGE=1",
                   "LC_ALL=C.UTF-8"};
    // The pointers lead into the strings of args and env, so neither may change from here until
    // the exec.
    for (std::string& a : command.args) command.argv.push_back(a.data());
    command.argv.push_back(nullptr);
    for (std::string& e : command.env) command.envp.push_back(e.data());
    command.envp.push_back(nullptr);
    // Opened before the fork, while the process still has its own rights. Close-on-exec drops
    // these descriptors in the child, but the dup2 copies on 0, 1 and 2 do not inherit the flag
    // and stay open.
    int log = open(g->log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = fork();
    if (pid < 0) {
        *error = "fork: " + std::string(std::strerror(errno));
        return false;
    }
    if (pid == 0) {
        setpgid(0, 0);  // the buses, the shell, its XWayland and its services end together
        dup2(null, 0);
        dup2(log, 1);
        dup2(log, 2);
        // Groups go first: after setuid the process would no longer be allowed to change them.
        if (root && (setgroups(0, nullptr) != 0 || setgid(g->gid) != 0 || setuid(g->uid) != 0))
            _exit(126);
        // Has to follow setuid, because Linux clears the parent-death signal when a process
        // changes its credentials.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        ExecPrepared(command);
    }
    close(log);
    close(null);
    g->pid = pid;
    bool ready = WaitFor(
        [&] {
            // An early exit ends the wait at once; it also clears g->pid, which is how the check
            // after the wait tells it from success.
            if (LeaderExited(&g->pid)) return true;
            const std::string text = ReadFileBytes(g->log);
            if (text.find("GNOME Shell started at") == std::string::npos) return false;
            const std::string socket = LogWord(text, "Using Wayland display name '");
            g->x_display = LogWord(text, "Using public X11 display ");
            g->xauthority = FindXauthority(g->runtime_dir);
            g->socket = socket.empty() ? "" : g->runtime_dir + "/" + socket;
            // All three are needed by clients, so a missing one means another round.
            return !g->socket.empty() && !g->x_display.empty() && !g->xauthority.empty();
        },
        30000, 20000);
    if (!ready || g->pid < 0) {
        *error = "gnome-shell did not come up; its output:\n" + ReadFileBytes(g->log);
        StopGnome(g);
        return false;
    }
    return true;
}

void StopGnome(GnomeShell* g) {
    EndServerGroup(&g->pid, &g->base, 5000);
}

bool GnomeScreenshot(GnomeShell* g, std::vector<uint32_t>* rgb) {
    const std::string path = g->runtime_dir + "/shot.png";
    // Without this, a picture from an earlier call could pass for the new one.
    unlink(path.c_str());
    const char* path_env = std::getenv("PATH");
    const std::vector<std::string> env = {
        "PATH=" + std::string(path_env != nullptr ? path_env : "/usr/bin:/bin"),
        "HOME=" + g->runtime_dir, "XDG_RUNTIME_DIR=" + g->runtime_dir,
        "DBUS_SESSION_BUS_ADDRESS=" + g->session_bus, "LC_ALL=C.UTF-8"};
    if (RunAsUser(g->uid, g->gid, {"gnome-screenshot", "-f", path}, env, 10000) != 0) return false;
    int w = 0, h = 0;
    // A picture of another size than the monitor is refused, so callers can index pixels by
    // g->width.
    return ReadPngRgb(path, &w, &h, rgb) && w == g->width && h == g->height;
}

bool OpenRemoteKeyboard(GnomeShell* g, RemoteKeyboard* k, std::string* error) {
    DBusError e;
    dbus_error_init(&e);
    // A private connection, because libdbus forbids closing a shared one. It is not registered
    // automatically, and the bus accepts no other calls before that.
    k->bus = dbus_connection_open_private(g->session_bus.c_str(), &e);
    if (k->bus == nullptr || !dbus_bus_register(k->bus, &e)) {
        *error = "the shell's session bus: " + std::string(e.message != nullptr ? e.message : "?");
        dbus_error_free(&e);
        CloseRemoteKeyboard(k);
        return false;
    }
    // With this on, libdbus would end the test process when the shell's bus goes away.
    dbus_connection_set_exit_on_disconnect(k->bus, FALSE);
    // The service may come a moment after the shell says it has started.
    DBusMessage* reply = nullptr;
    // Each failed try writes its reason to *error, so the text may be left over even when a later
    // try succeeds; the return value decides.
    WaitFor(
        [&] {
            reply = Call(k->bus, "/org/gnome/Mutter/RemoteDesktop", RemoteDesktopName,
                         "CreateSession", NoArguments, error);
            return reply != nullptr;
        },
        10000, 100000);
    const char* session = nullptr;
    if (reply == nullptr || !dbus_message_get_args(reply, nullptr, DBUS_TYPE_OBJECT_PATH, &session,
                                                   DBUS_TYPE_INVALID)) {
        if (reply != nullptr) dbus_message_unref(reply);
        CloseRemoteKeyboard(k);
        return false;
    }
    // The path points into the reply's memory and must be copied before the reply is released.
    k->session = session;
    dbus_message_unref(reply);
    // The session path is already stored, so if Start fails, CloseRemoteKeyboard still sends Stop.
    reply = Call(k->bus, k->session.c_str(), SessionInterface, "Start", NoArguments, error);
    if (reply == nullptr) {
        CloseRemoteKeyboard(k);
        return false;
    }
    dbus_message_unref(reply);
    return true;
}

void CloseRemoteKeyboard(RemoteKeyboard* k) {
    if (k->bus == nullptr) return;
    if (!k->session.empty()) {
        // The outcome does not matter here, as the shell may already be gone.
        DBusMessage* reply =
            Call(k->bus, k->session.c_str(), SessionInterface, "Stop", NoArguments, nullptr);
        if (reply != nullptr) dbus_message_unref(reply);
    }
    // A private connection must be closed before its last reference is dropped. Clearing bus then
    // makes a second close do nothing and later input calls return false.
    dbus_connection_close(k->bus);
    dbus_connection_unref(k->bus);
    k->bus = nullptr;
    k->session.clear();
}

bool RemoteKey(RemoteKeyboard* k, uint32_t key, bool down) {
    if (k->bus == nullptr) return false;
    // libdbus reads each argument through its address at its exact D-Bus width. A dbus_bool_t has
    // 32 bits, so the address of a plain bool would not do. Pressing RkF4 sends 62 and TRUE.
    dbus_uint32_t code = key;
    dbus_bool_t state = down ? TRUE : FALSE;
    DBusMessage* reply = Call(
        k->bus, k->session.c_str(), SessionInterface, "NotifyKeyboardKeycode",
        [&](DBusMessage* m) {
            dbus_message_append_args(m, DBUS_TYPE_UINT32, &code, DBUS_TYPE_BOOLEAN, &state,
                                     DBUS_TYPE_INVALID);
        },
        nullptr);
    if (reply == nullptr) return false;
    dbus_message_unref(reply);
    return true;
}

// The motion is relative and in the shell's units: at scale 2, a dx of 10 is 20 monitor pixels.
bool RemotePointerMove(RemoteKeyboard* k, double dx, double dy) {
    if (k->bus == nullptr) return false;
    DBusMessage* reply = Call(
        k->bus, k->session.c_str(), SessionInterface, "NotifyPointerMotionRelative",
        [&](DBusMessage* m) {
            dbus_message_append_args(m, DBUS_TYPE_DOUBLE, &dx, DBUS_TYPE_DOUBLE, &dy,
                                     DBUS_TYPE_INVALID);
        },
        nullptr);
    if (reply == nullptr) return false;
    dbus_message_unref(reply);
    return true;
}

bool RemoteButton(RemoteKeyboard* k, uint32_t button, bool down) {
    if (k->bus == nullptr) return false;
    // This method takes a signed code, unlike the unsigned one for keys, and the argument type
    // must match; RkLeftButton goes out as 272.
    dbus_int32_t code = static_cast<dbus_int32_t>(button);
    dbus_bool_t state = down ? TRUE : FALSE;
    DBusMessage* reply = Call(
        k->bus, k->session.c_str(), SessionInterface, "NotifyPointerButton",
        [&](DBusMessage* m) {
            dbus_message_append_args(m, DBUS_TYPE_INT32, &code, DBUS_TYPE_BOOLEAN, &state,
                                     DBUS_TYPE_INVALID);
        },
        nullptr);
    if (reply == nullptr) return false;
    dbus_message_unref(reply);
    return true;
}
