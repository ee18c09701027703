// Figures of the kernel tier, measured under QEMU's emulation: the program's trace line to the
// parallel port's register (QEMU's log) and to the board's pins (the simulated chip), and SIGKILL
// to 0 through the guardian on both. The guest's clock is lined up with the host's by marks
// written to the parallel port around each run (tests/kernel/guesttool.cpp). Key to GPIO line
// is measured inside the guest alone: the program's window on an Xvfb there, an arrow pressed
// through XTest there, both ends on the guest's clock.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "benchmarks/e2e/figures.h"
#include "tests/board/board.h"
#include "tests/kernel/guest.h"
#include "tests/support.h"

namespace {

constexpr int Drives = 5;
constexpr int Kills = 5;
constexpr int KeyPresses = 40;
constexpr const char* Setup =
    "printf '0 0\\n100000 1\\n300000 0\\n400000 2\\n600000 4\\n800000 8\\n1000000 0\\n' "
    ">/tmp/drive.trace; printf '0 0\\n100000 1\\n60000000 0\\n' >/tmp/long.trace; "
    "i=0; until [ -e /dev/ttyUSB0 ]; do i=$((i+1)); [ $i -lt 200 ] || exit 1; sleep 0.05; done; "
    "stty -F /dev/ttyUSB0 115200 raw -echo && timeout 2 cat /dev/ttyUSB0 >/dev/null; true";
constexpr const char* PidOfPlay =
    "for p in /proc/[0-9]*; do [ \"$(cat $p/comm 2>/dev/null)\" = yolkuman-sessio ] && "
    "echo ${p#/proc/}; done";

struct {
    Guest guest;
    SimBoard board;
    int64_t real_minus_mono_us = 0;  // the host's wall clock less its monotonic clock
    std::string gpio_port;           // --port for the simulated GPIO chip, "" without GPIO
    int gpio_base = 0;               // the global number of its line 0 in the kernel's events
} k;

int64_t ClockUs(clockid_t id) {
    timespec ts;
    clock_gettime(id, &ts);
    return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

GuestRun Run(const std::string& command) {
    return RunInGuest(&k.guest, command);
}

// Host wall time less guest monotonic time, from a run of marks: each write lies between its
// two readings of the guest's clock. Accumulates the tightest bounds in *lo, *hi.
bool Marks(int64_t* lo, int64_t* hi) {
    size_t from = QemuLogSize(k.guest);
    GuestRun r = Run("yolk-guesttool mark 8");
    std::vector<PortWrite> writes = DataWrites(QemuLog(k.guest, from));
    std::istringstream in(r.output);
    std::string word;
    int64_t before = 0, after = 0;
    int value = 0;
    size_t i = 0;
    while (in >> word >> before >> after >> value) {
        if (word != "mark" || i >= writes.size() || writes[i].value != value) break;
        *lo = std::max(*lo, writes[i].host_us - after);
        *hi = std::min(*hi, writes[i].host_us - before);
        ++i;
    }
    if (i > 0 && i == writes.size()) return true;
    std::fprintf(stderr, "bench: the marks did not line up with the port's log:\n%s",
                 r.output.c_str());
    return false;
}

struct TraceLine {
    int64_t us;
    int value;
};
std::vector<TraceLine> Trace(const std::string& text) {
    std::vector<TraceLine> lines;
    std::istringstream in(text);
    long long us = 0;
    int value = 0;
    while (in >> us >> value) lines.push_back({us, value});
    return lines;
}

// Each trace line's value at the first write of it at or after the one before.
void Match(const std::vector<TraceLine>& trace, const std::vector<PortWrite>& writes,
           int64_t offset, std::vector<double>* ms) {
    size_t w = 0;
    for (const TraceLine& t : trace) {
        while (w < writes.size() && writes[w].value != t.value) ++w;
        if (w == writes.size()) return;
        ms->push_back(static_cast<double>(writes[w].host_us - (t.us + offset)) / 1000.0);
        ++w;
    }
}

// Median and p99 of many samples; median and worst of a few kills.
std::string Figure(const std::vector<double>& ms, const char* what) {
    char text[128];
    bool few = ms.size() < 20;
    std::snprintf(text, sizeof text, "median %.2f ms, %s %.2f ms (%zu %s)", Quantile(ms, 0.5),
                  few ? "worst" : "p99", Quantile(ms, few ? 1.0 : 0.99), ms.size(), what);
    return text;
}

// The pins' changes as host wall times.
std::vector<PortWrite> PinChanges(size_t from) {
    std::vector<PortWrite> pins;
    for (const BoardEvent& e : EventsOf(BoardEvents(k.board), BoardEvent::Pins, from)) {
        if (e.driven == 0xff) pins.push_back({e.mono_ns / 1000 + k.real_minus_mono_us, e.value});
    }
    return pins;
}

// The port values the kernel's gpio_value events left on the chip's lines, at each change (or at
// every line set, with every_set), on the host's clock (the events are stamped with the guest's
// monotonic clock).
std::vector<PortWrite> GpioChanges(int64_t offset, bool every_set = false) {
    std::vector<PortWrite> changes;
    std::istringstream in(Run("cat /sys/kernel/tracing/trace").output);
    std::string line;
    int state = 0;
    while (std::getline(in, line)) {
        size_t at = line.find(": gpio_value: ");
        if (at == std::string::npos || line[0] == '#') continue;
        size_t stamp = line.rfind(' ', at);
        double sec = std::atof(line.c_str() + stamp + 1);
        int gpio = 0, value = 0;
        char what[8] = {};
        if (std::sscanf(line.c_str() + at, ": gpio_value: %d %7s %d", &gpio, what, &value) != 3 ||
            std::string(what) != "set" || gpio < k.gpio_base || gpio >= k.gpio_base + 8)
            continue;
        int bit = 1 << (gpio - k.gpio_base);
        int next = value ? (state | bit) : (state & ~bit);
        if (next != state || changes.empty() || every_set)
            changes.push_back({static_cast<int64_t>(sec * 1e6 + 0.5) + offset, next});
        state = next;
    }
    return changes;
}

// What reached the port since the marks: the register's writes, the pins' or the lines' changes.
std::vector<PortWrite> Reached(const std::string& port, size_t log_from, size_t board_from,
                               int64_t offset) {
    if (port == "/dev/parport0") return DataWrites(QemuLog(k.guest, log_from));
    if (port == "/dev/ttyUSB0") return PinChanges(board_from);
    return GpioChanges(offset);
}

// One drive on a port, with its trace matched to what reached the register or the pins.
bool TraceToPort(const std::string& port, std::vector<double>* ms, double* uncertainty_ms) {
    for (int d = 0; d < Drives; ++d) {
        int64_t lo = INT64_MIN, hi = INT64_MAX;
        if (!Marks(&lo, &hi)) return false;
        size_t log_from = QemuLogSize(k.guest);
        size_t board_from = BoardEvents(k.board).size();
        GuestRun r =
            Run("echo >/sys/kernel/tracing/trace; rm -f /tmp/b.trace; "
                "echo | yolkuman-session play /tmp/drive.trace --port " +
                port + " --trace /tmp/b.trace >/dev/null");
        if (r.status != 0) return false;
        std::vector<TraceLine> trace = Trace(Run("cat /tmp/b.trace").output);
        if (!Marks(&lo, &hi) || lo > hi) return false;
        *uncertainty_ms = std::max(*uncertainty_ms, static_cast<double>(hi - lo) / 2000.0);
        std::vector<PortWrite> reached = Reached(port, log_from, board_from, (lo + hi) / 2);
        Match(trace, reached, (lo + hi) / 2, ms);
    }
    return !ms->empty();
}

// SIGKILL to the program while it drives 1, to the 0 that reached the register or the pins.
bool KillToZero(const std::string& port, std::vector<double>* ms) {
    for (int i = 0; i < Kills; ++i) {
        int64_t lo = INT64_MIN, hi = INT64_MAX;
        if (!Marks(&lo, &hi)) return false;
        size_t log_from = QemuLogSize(k.guest);
        size_t board_from = BoardEvents(k.board).size();
        GuestRun r =
            Run("echo >/sys/kernel/tracing/trace; rm -f /tmp/k.trace; "
                "(echo | yolkuman-session play /tmp/long.trace "
                "--port " +
                port +
                " --trace /tmp/k.trace >/dev/null 2>&1 &); i=0; "
                "until tail -n1 /tmp/k.trace 2>/dev/null | grep -q ' 1$'; do "
                "i=$((i+1)); [ $i -lt 400 ] || exit 1; sleep 0.05; done; "
                "yolk-guesttool kill $(" +
                std::string(PidOfPlay) +
                "); i=0; "
                "while grep -qx yolk-guardian /proc/[0-9]*/comm 2>/dev/null; do "
                "i=$((i+1)); [ $i -lt 200 ] || exit 1; sleep 0.05; done");
        long long killed = 0;
        size_t at = r.output.find("kill ");
        if (r.status != 0 || at == std::string::npos) return false;
        killed = std::atoll(r.output.c_str() + at + 5);
        if (!Marks(&lo, &hi) || lo > hi) return false;
        // The marks' own writes come after the zero: only the writes before them count.
        std::vector<PortWrite> reached = Reached(port, log_from, board_from, (lo + hi) / 2);
        int64_t kill_host = killed + (lo + hi) / 2;
        for (const PortWrite& w : reached) {
            if (w.host_us >= kill_host && w.value == 0) {
                ms->push_back(static_cast<double>(w.host_us - kill_host) / 1000.0);
                break;
            }
        }
    }
    return static_cast<int>(ms->size()) == Kills;
}

#ifdef YOLK_KEYCLIENT
// The guest's window needs Xvfb and its keyboard data: packed from the host for this bench only,
// into dir. "" when Xvfb is missing or the packing failed.
std::string PackXServer(const std::string& dir) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return "";
    std::string archive = dir + "/xserver.cpio";
    std::string command =
        std::string("'" YOLK_PACK_XSERVER "' '") + archive + "' '" YOLK_KEYCLIENT "' >/dev/null";
    return std::system(command.c_str()) == 0 ? archive : "";
}
#endif

enum class Await { AnySet, Driven, Zero };

// From each key event to the first line set at or after it (AnySet), or to the first change of
// the lines to Up's value (Driven) or to 0 (Zero), all on the guest's clock.
void KeyMatch(const std::vector<int64_t>& keys, const std::vector<PortWrite>& changes, Await what,
              std::vector<double>* ms) {
    for (int64_t key : keys) {
        for (const PortWrite& c : changes) {
            bool wanted =
                what == Await::AnySet || (what == Await::Driven ? c.value == 1 : c.value == 0);
            if (c.host_us < key || !wanted) continue;
            ms->push_back(static_cast<double>(c.host_us - key) / 1000.0);
            break;
        }
    }
}

// The real program on the GPIO chip with its window on the guest's Xvfb; Up pressed and released
// KeyPresses times through XTest; from each key event to the kernel's gpio_value event.
bool KeyToLine(std::vector<double>* first_ms, std::vector<double>* press_ms,
               std::vector<double>* release_ms) {
    std::string title = "YOLKUMAN v1.0 - " + k.gpio_port;
    // Xvfb first, up once its socket is; the dialogue answered as the e2e runs answer it (no
    // calibration, a session name), with standard input kept open; then the presses, and the
    // program ended as a user would (SIGTERM, the guardian gone) and the server after it.
    std::string command =
        "echo >/sys/kernel/tracing/trace; rm -f /tmp/key.trace; "
        "(/usr/bin/Xvfb :7 -screen 0 1920x1080x24 -nolisten tcp -noreset >/tmp/xvfb.log 2>&1 &); "
        "i=0; until [ -S /tmp/.X11-unix/X7 ]; do "
        "i=$((i+1)); [ $i -lt 600 ] || exit 1; sleep 0.05; done; ";
    command += "((printf 'H\\nKEY\\n'; sleep 900) | DISPLAY=:7 yolkuman --port " + k.gpio_port +
               " --trace /tmp/key.trace >/tmp/key.out 2>&1 &); ";
    command += "yolk-keyclient :7 '" + title + "' /tmp/key.trace " + std::to_string(KeyPresses);
    command +=
        "; rc=$?; for p in /proc/[0-9]*; do c=$(cat $p/comm 2>/dev/null); "
        "[ \"$c\" = yolkuman ] && kill ${p#/proc/}; done; i=0; "
        "while grep -qx yolk-guardian /proc/[0-9]*/comm 2>/dev/null; do "
        "i=$((i+1)); [ $i -lt 200 ] || break; sleep 0.05; done; "
        "for p in /proc/[0-9]*; do c=$(cat $p/comm 2>/dev/null); "
        "[ \"$c\" = Xvfb ] && kill ${p#/proc/}; done; "
        "[ $rc = 0 ] || { tail -n 20 /tmp/key.out /tmp/xvfb.log; exit $rc; }";
    GuestRun r = RunInGuest(&k.guest, command, 300000);
    if (r.status != 0) {
        std::fprintf(stderr, "bench: the key presses in the guest failed:\n%s", r.output.c_str());
        return false;
    }
    std::vector<int64_t> presses, releases;
    std::istringstream in(r.output);
    std::string word;
    long long us = 0;
    while (in >> word >> us) (word == "press" ? presses : releases).push_back(us);
    std::vector<PortWrite> changes = GpioChanges(0);
    KeyMatch(presses, GpioChanges(0, true), Await::AnySet, first_ms);
    KeyMatch(presses, changes, Await::Driven, press_ms);
    KeyMatch(releases, changes, Await::Zero, release_ms);
    return static_cast<int>(first_ms->size()) == KeyPresses &&
           static_cast<int>(press_ms->size()) == KeyPresses &&
           static_cast<int>(release_ms->size()) == KeyPresses;
}

}  // namespace

int main() {
    std::string missing = KernelTierMissing();
    if (!missing.empty()) {
        std::printf("bench: the kernel tier's figures need %s\n", missing.c_str());
        return 0;
    }
    std::string error;
    if (!StartBoard(&k.board, &error)) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        return 1;
    }
    GuestOptions options;
    options.parallel = true;
    options.usb_tty = k.board.tty;
    options.reset_on_dtr = k.board.pid;
    std::string xserver_dir;
#ifdef YOLK_KEYCLIENT
    xserver_dir = MakeScratchDir("keybench");
    if (!xserver_dir.empty()) {
        options.extra_archive = PackXServer(xserver_dir);
    }
#endif
    if (!StartGuest(&k.guest, options, &error) || Run(Setup).status != 0) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        StopGuest(&k.guest);
        StopBoard(&k.board);
        return 1;
    }
    k.real_minus_mono_us = ClockUs(CLOCK_REALTIME) - ClockUs(CLOCK_MONOTONIC);
    // A GPIO chip where the program drives one: gpio-sim's eight lines, its events on the guest's
    // monotonic clock, the clock of the program's trace.
    GuestRun chip =
        Run("yolkuman --help | grep -q gpio: || exit 3; C=/sys/kernel/config/gpio-sim/yolk; "
            "mkdir $C $C/bank0 && echo 8 >$C/bank0/num_lines && echo 1 >$C/live && "
            "cat $C/bank0/chip_name /sys/devices/platform/gpio-sim.*/gpio/gpiochip*/base && "
            "echo mono >/sys/kernel/tracing/trace_clock && "
            "echo 1 >/sys/kernel/tracing/events/gpio/gpio_value/enable");
    std::istringstream chip_out(chip.output);
    std::string chip_name;
    if (chip.status == 0 && chip_out >> chip_name >> k.gpio_base)
        k.gpio_port = "gpio:" + chip_name + ":0,1,2,3,4,5,6,7";
    std::printf(
        "The kernel tier, measured under QEMU's %s emulation (Debian's kernel and drivers):\n",
        k.guest.accel == "kvm" ? "KVM" : "TCG");
    char boot[64];
    std::snprintf(boot, sizeof boot, "%.1f s", k.guest.boot_s);
    PrintFigure("guest boot, QEMU start -> console", boot);

    bool ok = true;
    std::vector<double> ms;
    double uncertainty = 0;
    if (TraceToPort("/dev/parport0", &ms, &uncertainty)) {
        // The trace's time is read once the write has returned: the register is written first.
        PrintFigure("trace line -> parport register (ppdev)", Figure(ms, "changes").c_str());
    } else {
        ok = false;
        std::fprintf(stderr, "bench: the parallel port's drive failed\n");
    }
    ms.clear();
    if (TraceToPort("/dev/ttyUSB0", &ms, &uncertainty)) {
        PrintFigure("trace line -> board pin (ftdi_sio, chip)", Figure(ms, "changes").c_str());
    } else {
        ok = false;
        std::fprintf(stderr, "bench: the board's drive failed\n");
    }
    ms.clear();
    if (KillToZero("/dev/parport0", &ms)) {
        PrintFigure("SIGKILL -> parport register 0 (guardian)", Figure(ms, "kills").c_str());
    } else {
        ok = false;
        std::fprintf(stderr, "bench: a kill on the parallel port did not end at 0\n");
    }
    ms.clear();
    if (KillToZero("/dev/ttyUSB0", &ms)) {
        PrintFigure("SIGKILL -> board pins 0 (guardian)", Figure(ms, "kills").c_str());
    } else {
        ok = false;
        std::fprintf(stderr, "bench: a kill on the board did not end at 0\n");
    }
    if (!k.gpio_port.empty()) {
        ms.clear();
        if (TraceToPort(k.gpio_port, &ms, &uncertainty)) {
            PrintFigure("trace line -> GPIO line (gpio-sim)", Figure(ms, "changes").c_str());
        } else {
            ok = false;
            std::fprintf(stderr, "bench: the GPIO chip's drive failed\n");
        }
        ms.clear();
        if (KillToZero(k.gpio_port, &ms)) {
            PrintFigure("SIGKILL -> GPIO lines 0 (guardian)", Figure(ms, "kills").c_str());
        } else {
            ok = false;
            std::fprintf(stderr, "bench: a kill on the GPIO chip did not end at 0\n");
        }
        if (options.extra_archive.empty()) {
            PrintFigure("key -> GPIO line", "not measured: needs Xvfb and the X headers");
        } else {
            std::vector<double> first, released;
            ms.clear();
            std::string under = std::string(" (") + (k.guest.accel == "kvm" ? "KVM" : "TCG") + ")";
            if (KeyToLine(&first, &ms, &released)) {
                // Each arrow first writes 0, then holds the dead time, then drives its line.
                PrintFigure(("X key event -> first GPIO write" + under).c_str(),
                            Figure(first, "presses").c_str());
                PrintFigure(("X key event -> GPIO line driven" + under).c_str(),
                            Figure(ms, "presses").c_str());
                PrintFigure(("X key release -> GPIO lines 0" + under).c_str(),
                            Figure(released, "releases").c_str());
            } else {
                ok = false;
                std::fprintf(stderr, "bench: the keys did not reach the GPIO chip\n");
            }
        }
    } else {
        PrintFigure("GPIO lines", "not measured: this build has no GPIO port");
    }
    char clocks[64];
    std::snprintf(clocks, sizeof clocks, "within %.3f ms", uncertainty);
    PrintFigure("  guest and host clocks lined up", clocks);
    StopGuest(&k.guest);
    StopBoard(&k.board);
    if (!xserver_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(xserver_dir, ec);
    }
    return ok ? 0 : 1;
}
