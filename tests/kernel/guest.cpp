// Booting the kernel tier's guest under QEMU, talking to its console, reading QEMU's trace log.
#include "tests/kernel/guest.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support.h"

// Packs the program into an initramfs, boots it under QEMU, and drives the guest through a pair of
// pipes joined to its serial console. StartGuest fills the Guest that the other calls share,
// RunInGuest then sends one command at a time and reads up to its end marker, and StopGuest
// releases everything. QEMU's trace log is a second channel: a watcher thread follows it to reset
// the board, and tests slice it by byte offset and parse the slices into port writes or USB
// requests.
extern char** environ;

namespace {

// A command as the shell finds it on PATH, "" if it is nowhere: the rule build-guest follows too,
// so the builder and the suites always agree on whether the tier can run.
std::string OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::string file = (dir.empty() ? "." : dir) + "/" + name;
        struct stat st;
        if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0)
            return file;
    }
    return "";
}
const std::string Qemu = OnPath("qemu-system-x86_64");
const std::string QemuArm64 = OnPath("qemu-system-aarch64");
constexpr int BootTimeoutMs = 180000;  // a TCG boot takes about 10 s; a loaded machine more

// The monotonic clock keeps deadlines right when the host's wall clock is set. The times in QEMU's
// log come from another clock and can't be compared with these.
int64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Runs argv to its end with its output captured; its exit status, -1 if it could not start.
int RunCapture(const std::vector<std::string>& args, std::string* output) {
    int fds[2];
    // Close-on-exec drops the original descriptors in the child; the copies made by dup2 as 1 and
    // 2 stay open.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> argv;
    // These pointers borrow from args, which must stay unchanged until the spawn returns.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or the read loop below would never see end of file.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    char buf[4096];
    ssize_t n;
    // The output is drained before the wait: a child that filled the pipe would otherwise block
    // and never exit.
    while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) output->append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal also gives -1, so callers need only test for 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Picks the answer out of a script's output when other lines precede it: "building\n/tmp/g\n"
// gives "/tmp/g".
std::string LastLine(const std::string& text) {
    std::string s = text;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    size_t nl = s.rfind('\n');
    return nl == std::string::npos ? s : s.substr(nl + 1);
}

// Reads the console until a line starting with `prefix` arrives; that line, or "" on timeout
// or QEMU's end. Everything read goes to g->console, and what came before the line to *before.
std::string ReadUntil(Guest* g, const std::string& prefix, int timeout_ms, std::string* before) {
    // One deadline covers the whole wait, so a guest that keeps printing can't extend it.
    int64_t deadline = NowMs() + timeout_ms;
    std::string pending;
    for (;;) {
        size_t nl;
        // Only complete lines are examined. A piece without its newline stays in pending until a
        // later read completes it, so a marker split over two reads is still found.
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            // A serial console ends lines with "\r\n"; without this the '\r' would stay in the
            // output that tests compare.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind(prefix, 0) == 0) {
                g->console.append(pending);  // nothing follows a prompt; kept if it did
                return line;
            }
            if (before != nullptr) *before += line + "\n";
        }
        int64_t left = deadline - NowMs();
        if (left <= 0) return "";
        pollfd p{g->from, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return "";
        char buf[4096];
        ssize_t n = read(g->from, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // 0 is end of file: QEMU has gone and closed its end, so the wait ends at once instead of
        // at the deadline.
        if (n <= 0) return "";
        g->console.append(buf, static_cast<size_t>(n));
        pending.append(buf, static_cast<size_t>(n));
    }
}

// A pseudo-terminal has no DTR line, but a real Uno resets when the host raises DTR as it opens
// the device. QEMU's log of the adapter's requests is followed (every 2 ms) and the chip reset
// on DTR's rising edge only (a second open of a line already up resets nothing). A real Uno's
// bootloader then keeps its hello back for about a second: the chip is held in reset a while
// (each signal holds it 100 ms more), so that a program slowed by the emulation never takes an
// earlier hello for the one of its own open.
void WatchDtr(Guest* g, pid_t board) {
    // A new pulse every 80 ms falls inside the 100 ms hold of the one before, so the reset is
    // continuous: pulses at 0, 80, ... 400 ms hold the chip until about 500 ms.
    constexpr int Pulses = 6;
    constexpr int64_t PulseMs = 80;
    size_t offset = 0;
    std::string pending;
    bool dtr = false;
    int pulses_left = 0;
    int64_t next_pulse = 0;
    while (!g->stop_watch) {
        // Reads just what was added since the last pass. QEMU may be in the middle of a line, so
        // the unfinished tail waits in pending.
        std::string more = QemuLog(*g, offset);
        offset += more.size();
        pending += more;
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            // FTDI's modem-control request with DTR in its mask (0x100): set (0x1) or cleared.
            size_t at = line.find("got control 0x4001, value 0x");
            if (at == std::string::npos) continue;
            // The offset 26 lands on the "0x" of the value, which strtoul accepts in base 16.
            // 0x101 means DTR up, 0x100 DTR down, and a value without 0x100 leaves DTR as it was.
            unsigned value =
                static_cast<unsigned>(std::strtoul(line.c_str() + at + 26, nullptr, 16));
            if ((value & 0x100) == 0) continue;
            bool up = (value & 1) != 0;
            if (up && !dtr) {
                // A new rising edge during a train restarts the count, so the hold is measured
                // from the latest open.
                pulses_left = Pulses;
                next_pulse = NowMs();
            }
            dtr = up;
        }
        if (pulses_left > 0 && NowMs() >= next_pulse) {
            kill(board, SIGUSR1);
            --pulses_left;
            // Stepping from the planned time, not from now, keeps late passes from stretching the
            // gaps.
            next_pulse += PulseMs;
        }
        timespec ts{0, 2000000};
        nanosleep(&ts, nullptr);
    }
}

}  // namespace

std::string KernelTierMissing() {
    if (Qemu.empty()) return "qemu-system-x86";
    if (access("/bin/busybox", X_OK) != 0) return "busybox-static";
    if (OnPath("cpio").empty()) return "cpio";
    return "";
}

std::string Arm64TierMissing() {
    if (QemuArm64.empty()) return "install qemu-system-arm";
    if (access("/bin/busybox", X_OK) != 0) return "install busybox-static";
    if (OnPath("cpio").empty()) return "install cpio";
#ifdef YOLK_ARM64_PROGRAM
    if (access(YOLK_ARM64_PROGRAM, X_OK) != 0 || access(YOLK_ARM64_SESSION_TOOL, X_OK) != 0)
        return "build the arm64 programs: make deb ARCH=arm64";
    return "";
#else
    return "configure with YOLK_ARM64_DEB_DIR, the build of make deb ARCH=arm64 (make test does)";
#endif
}

std::string MonitorCommand(Guest* g, const std::string& command) {
    // The monitor echoes the command and prompts again once it has answered; with no command,
    // the greeting and the first prompt are read.
    std::string line = command + "\n";
    if (g->monitor < 0) return "";
    if (!command.empty() && write(g->monitor, line.data(), line.size()) < 0) return "";
    std::string answer;
    int64_t deadline = NowMs() + 10000;
    while (answer.find("(qemu) ") == std::string::npos && NowMs() < deadline) {
        pollfd p{g->monitor, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[1024];
        ssize_t n = read(g->monitor, buf, sizeof buf);
        if (n <= 0) break;
        answer.append(buf, static_cast<size_t>(n));
    }
    return answer;
}

bool StartGuest(Guest* g, const GuestOptions& options, std::string* error) {
    // The guest is built (or found) by the tier's fixture; here it is only looked up.
    bool arm64 = !options.machine.empty();
    std::string found;
    std::vector<std::string> build_guest = {YOLK_KERNEL_SCRIPTS "/build-guest", "--dir"};
    if (arm64) build_guest = {YOLK_KERNEL_SCRIPTS "/build-guest", "--arch", "arm64", "--dir"};
    if (RunCapture(build_guest, &found) != 0) {
        *error = "the guest is not built: run " YOLK_KERNEL_SCRIPTS "/build-guest (" +
                 LastLine(found) + ")";
        return false;
    }
    std::string guest_dir = LastLine(found);
    const std::string templ = MakeScratchDir("kernel");
    if (templ.empty()) {
        *error = std::string("mkdtemp: ") + strerror(errno);
        return false;
    }
    g->dir = templ;
    g->log = g->dir + "/qemu.log";

    // The guest's initramfs: its own archive, then the program's.
    std::string packed;
    std::string program_cpio = g->dir + "/program.cpio";
    std::vector<std::string> pack = {YOLK_KERNEL_SCRIPTS "/pack-program", program_cpio};
#ifdef YOLK_ARM64_PROGRAM
    if (arm64) pack.insert(pack.end(), {YOLK_ARM64_PROGRAM, YOLK_ARM64_SESSION_TOOL});
#endif
    if (!arm64)
        pack.insert(pack.end(), {YOLK_PROGRAM, YOLK_SESSION_TOOL, YOLK_GUESTTOOL, YOLK_PORTPROBE});
    if (RunCapture(pack, &packed) != 0) {
        *error = "pack-program failed: " + packed;
        return false;
    }
    std::string initrd = g->dir + "/initrd.cpio";
    {
        std::ofstream out(initrd, std::ios::binary);
        out << ReadFile(guest_dir + "/base.cpio") << ReadFile(program_cpio);
        if (!options.extra_archive.empty()) out << ReadFile(options.extra_archive);
        if (!out) {
            *error = "cannot write " + initrd;
            return false;
        }
    }
    std::filesystem::remove(program_cpio);

    g->accel = "tcg";
    utsname host{};
    uname(&host);
    std::ifstream accel_file(guest_dir + "/accel-" + host.release);
    std::string accel;
    if (accel_file >> accel && accel == "kvm") g->accel = "kvm";

    // The PC's console is its first 8250 UART; both arm64 boards' is their PL011.
    const std::string qemu = arm64 ? QemuArm64 : Qemu;
    std::string console = arm64 ? "ttyAMA0" : "ttyS0";
    // An emulated PC on a busy host can miss the timer interrupts the kernel counts at boot to
    // check its IO-APIC routing, and then panics ("IO-APIC + timer doesn't work!"): the check
    // is left out, as virtual machines' kernels are usually booted.
    const std::string kernel_args =
        "console=" + console + " panic=-1 quiet" + (arm64 ? "" : " no_timer_check");
    std::vector<std::string> args = {qemu,
                                     "-nodefaults",
                                     "-no-user-config",
                                     "-display",
                                     "none",
                                     "-no-reboot",
                                     "-accel",
                                     g->accel == "kvm" ? "kvm" : "tcg,thread=multi",
                                     "-kernel",
                                     guest_dir + "/vmlinuz",
                                     "-initrd",
                                     initrd,
                                     "-append",
                                     kernel_args,
                                     "-chardev",
                                     "stdio,id=con,signal=off",
                                     "-serial",
                                     "chardev:con",
                                     "-msg",
                                     "timestamp=on",
                                     "-D",
                                     g->log};
    // The Pi 3's memory and cores are the board's own.
    if (options.machine == "raspi3b") {
        args.insert(args.end(), {"-M", "raspi3b", "-dtb", guest_dir + "/raspi3b.dtb"});
    } else {
        args.insert(args.end(), {"-m", std::to_string(options.memory_mb), "-smp",
                                 std::to_string(options.cpus)});
        // The board's PL061 logs its data register as the parallel port's is logged.
        if (options.machine == "virt")
            args.insert(args.end(),
                        {"-M", "virt", "-cpu", "cortex-a57", "-trace", "enable=pl061_update"});
    }
    std::string monitor_path = g->dir + "/monitor.sock";
    if (arm64)
        args.insert(args.end(), {"-monitor", "unix:" + monitor_path + ",server=on,wait=off"});
    if (options.parallel) {
        args.insert(args.end(),
                    {"-chardev", "file,id=lpt,path=" + g->dir + "/lpt.out", "-device",
                     "isa-parallel,chardev=lpt", "-trace", "enable=parallel_ioport_write"});
    }
    if (!options.usb_tty.empty()) {
        args.insert(args.end(),
                    {"-device", "qemu-xhci", "-chardev", "serial,id=board,path=" + options.usb_tty,
                     "-device", "usb-serial,chardev=board,serial=YOLK0001", "-trace",
                     "enable=usb_serial_*"});
    }

    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string err_path = g->dir + "/qemu.err";
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int64_t started = NowMs();
    int rc = posix_spawn(&g->qemu, qemu.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    g->to = in[1];
    g->from = out[0];
    if (rc != 0) {
        g->qemu = -1;
        *error = std::string("cannot start qemu: ") + strerror(rc);
        return false;
    }
    if (options.reset_on_dtr > 0) {
        pid_t board = options.reset_on_dtr;
        g->stop_watch = false;
        g->dtr_watch = std::thread([g, board] { WatchDtr(g, board); });
    }
    std::string ready = ReadUntil(g, "@@READY", BootTimeoutMs, &g->boot);
    if (ready.empty()) {
        *error =
            "the guest did not come up; console:\n" + g->console + "\nqemu: " + ReadFile(err_path);
        return false;
    }
    // Its init names each driver it could not load, before it is ready.
    if (g->boot.find("guest: ") != std::string::npos) {
        *error =
            "the guest did not load every driver; its console before it was ready:\n" + g->boot;
        return false;
    }
    g->boot_s = static_cast<double>(NowMs() - started) / 1000.0;
    if (arm64) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", monitor_path.c_str());
        g->monitor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (g->monitor < 0 ||
            connect(g->monitor, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            MonitorCommand(g, "").empty()) {
            *error = "QEMU's monitor does not answer at " + monitor_path;
            return false;
        }
    }
    return true;
}

// The console has no request numbers, so commands must run one after another. A reply "@@END 7"
// gives status 7, and the lines before it become the output.
GuestRun RunInGuest(Guest* g, const std::string& command, int timeout_ms) {
    GuestRun r;
    std::string line = command + "\n";
    if (g->to < 0 || write(g->to, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        r.output = "(the console is closed)";
        return r;
    }
    std::string end = ReadUntil(g, "@@END ", timeout_ms, &r.output);
    if (!end.empty()) r.status = std::atoi(end.c_str() + 6);
    return r;
}

void KillQemu(Guest* g) {
    if (g->qemu <= 0) return;
    kill(g->qemu, SIGKILL);
    // Reaping leaves no zombie, and clearing the pid makes a second call, or a later StopGuest,
    // skip the process.
    while (waitpid(g->qemu, nullptr, 0) < 0 && errno == EINTR) {
    }
    g->qemu = -1;
}

void StopGuest(Guest* g) {
    if (g->qemu > 0) {
        // The Pi 3 board has no power-off: QEMU is told to quit where its monitor is open.
        const char off[] = "poweroff -f\n";
        const char quit[] = "quit\n";
        if (g->monitor >= 0) {
            if (write(g->monitor, quit, sizeof quit - 1) < 0) {
            }
        } else if (g->to >= 0 && write(g->to, off, sizeof off - 1) < 0) {
        }
        int64_t deadline = NowMs() + 10000;
        int status;
        while (waitpid(g->qemu, &status, WNOHANG) == 0 && NowMs() < deadline) {
            timespec ts{0, 20000000};
            nanosleep(&ts, nullptr);
        }
        if (waitpid(g->qemu, &status, WNOHANG) == 0) KillQemu(g);
        g->qemu = -1;
    }
    if (g->dtr_watch.joinable()) {
        g->stop_watch = true;
        g->dtr_watch.join();
    }
    if (g->to >= 0) close(g->to);
    if (g->from >= 0) close(g->from);
    if (g->monitor >= 0) close(g->monitor);
    g->to = g->from = g->monitor = -1;
    if (!g->dir.empty() && std::getenv("YOLK_KEEP_E2E") == nullptr) {
        std::error_code ec;
        std::filesystem::remove_all(g->dir, ec);
    }
    g->dir.clear();
}

// Taken before an action, this size is the `from` that limits QemuLog to what the action caused. A
// log not yet created counts as 0.
size_t QemuLogSize(const Guest& g) {
    struct stat st;
    return stat(g.log.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

std::string QemuLog(const Guest& g, size_t from) {
    std::ifstream in(g.log, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::ostringstream out;
    if (in) out << in.rdbuf();
    return out.str();
}

std::vector<PortWrite> DataWrites(const std::string& log) {
    // TID@SEC.USEC:parallel_ioport_write write [SW] addr 0x00 val 0x01
    std::vector<PortWrite> writes;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        long long sec = 0, usec = 0;
        unsigned addr = 0, val = 0;
        size_t at = line.find('@');
        if (at == std::string::npos || line.find(":parallel_ioport_write ") == std::string::npos)
            continue;
        if (std::sscanf(line.c_str() + at + 1,
                        "%lld.%lld:parallel_ioport_write write [SW] addr %x val %x", &sec, &usec,
                        &addr, &val) != 4 ||
            addr != 0)
            continue;
        writes.push_back({sec * 1000000 + usec, static_cast<int>(val)});
    }
    return writes;
}

std::vector<std::string> UsbSerialRequests(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(":usb_serial_") != std::string::npos) lines.push_back(line);
    }
    return lines;
}

// Reading stops at the first pair that isn't two numbers, keeping the values before it.
std::vector<int> TraceValues(const std::string& trace) {
    std::vector<int> values;
    std::istringstream in(trace);
    long long us = 0;
    int value = 0;
    while (in >> us >> value) values.push_back(value);
    return values;
}

// Lets tests compare order without counting repeated writes: {0, 0, 1, 1, 0} gives {0, 1, 0}. A
// value that returns later is kept.
std::vector<int> Changes(const std::vector<int>& values) {
    std::vector<int> changes;
    for (int v : values) {
        if (changes.empty() || changes.back() != v) changes.push_back(v);
    }
    return changes;
}
