// Key to port, beside the floor measured in the same run: the program in a private X server and
// a minimal client on the same server (yolk-floor-client, which writes a trace line on each key
// event it gets) take the same keys, in interleaved rounds, and each figure is judged as the
// program's latency over the floor's, so a busy machine slows both and the ratio stays.
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "benchmarks/e2e/figures.h"
#include "tests/e2e/app.h"
#include "tests/e2e/program.h"
#include "tests/e2e/trace.h"

extern char** environ;

namespace {

constexpr int Rounds = 3;
constexpr int CyclesPerRound = 70;
constexpr double DeadTimeMs = 50;  // the program's dead time at factor 1 (the bench answers "H")
constexpr double MedianRatio = 1.5, P99Ratio = 2.0;
constexpr int RecordX = 150, MenuY = 455;
constexpr const char* FloorTitle = "yolk floor client";

void SleepMs(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&ts, nullptr);
}

// One window taking the keys and the trace it writes: the program or the floor client.
struct Subject {
    AppWindow win;
    std::string trace;
    size_t seen = 0;  // trace lines looked at so far
};

// The first line at or after subject->seen with this value (any value: -1), written at or
// after since_us; waits up to 5 s for it. Its time (-1: none came), and *found_value its value.
int64_t Await(Subject* s, int value, int64_t since_us, int* found_value = nullptr) {
    int64_t found = -1;
    WaitFor(
        [&] {
            std::vector<TraceLine> trace = ReadTrace(s->trace);
            for (size_t i = s->seen; i < trace.size(); ++i) {
                if (trace[i].us < since_us || (value >= 0 && trace[i].value != value)) continue;
                found = trace[i].us;
                if (found_value != nullptr) *found_value = trace[i].value;
                s->seen = i + 1;
                return true;
            }
            return false;
        },
        5000, 200);
    return found;
}

// A random gap of 20-60 ms, so keys fall at random moments of the program's frames and passes.
void Gap(unsigned* seed) {
    *seed = *seed * 1103515245u + 12345u;
    SleepMs(20 + (*seed >> 16) % 41);
}

enum Case {
    PressAtRandom,     // Num Lock off, Up and Down in turn: press -> first write
    PressAsScrolled,   // the same, each press as soon as the previous value reached the port
    ReleaseAtRandom,   // Num Lock on: Up held 20-60 ms, release -> 0; press from rest beside
    ReleaseAsScrolled  // the same, each key as soon as the previous one reached the port
};

// What one round of a case gathered.
struct Samples {
    std::vector<double> key_ms;   // the case's key -> port
    std::vector<double> rest_ms;  // press from rest -> value, less the dead time (releases)
    std::vector<double> dead_ms;  // the 0 -> the new value (presses, program only)
};

// One round of a case on one subject; the first cycle only brings the subject into step.
bool Round(XServer* x, Subject* s, Case c, bool program, unsigned* seed, Samples* out) {
    bool presses = c == PressAtRandom || c == PressAsScrolled;
    bool random = c == PressAtRandom || c == ReleaseAtRandom;
    for (int i = 0; i <= CyclesPerRound; ++i) {
        if (presses) {
            bool up = i % 2 == 0;
            int value = up ? 1 : 2;
            // Held until its value is on the port, as a driver holds it.
            int64_t sent = PressKey(x, up ? "Up" : "Down", true);
            int first_value = -1;
            int64_t first = Await(s, -1, sent, &first_value);
            // The program writes 0 first, then the value after the dead time (from rest only the
            // value, 0 standing already); the floor the value on the press and 0 on the release.
            int64_t drive = first_value == value ? first : Await(s, value, sent);
            int64_t released = PressKey(x, up ? "Up" : "Down", false);
            if (first < 0 || drive < 0) {
                std::fprintf(stderr, "bench: a press did not reach the %s's trace\n",
                             program ? "program" : "floor client");
                return false;
            }
            if (!program) Await(s, 0, released);
            if (i > 0 && (!program || first_value == 0)) {
                out->key_ms.push_back((first - sent) / 1000.0);
                if (program) out->dead_ms.push_back((drive - first) / 1000.0);
            }
        } else {
            int64_t pressed = PressKey(x, "Up", true);
            int64_t drive = Await(s, 1, pressed);
            if (random) Gap(seed);
            int64_t released = PressKey(x, "Up", false);
            int64_t zero = Await(s, 0, released);
            if (drive < 0 || zero < 0) {
                std::fprintf(stderr, "bench: Up did not reach the %s's trace\n",
                             program ? "program" : "floor client");
                return false;
            }
            if (i > 0) {
                out->key_ms.push_back((zero - released) / 1000.0);
                out->rest_ms.push_back((drive - pressed) / 1000.0 - (program ? DeadTimeMs : 0));
            }
        }
        if (random) Gap(seed);
    }
    return true;
}

bool Focus(XServer* x, Subject* s) {
    FocusAppWindow(x, s->win);
    SleepMs(100);
    s->seen = ReadTrace(s->trace).size();
    return true;
}

// The case on both, interleaved: a round of the program, a round of the floor, Rounds times.
bool Measure(App* app, Subject* program, Subject* floor, Case c, Samples* p, Samples* f) {
    bool num_lock = c == ReleaseAtRandom || c == ReleaseAsScrolled;
    if (!SetNumLock(&app->x, num_lock)) return false;
    unsigned seed = 12345u + static_cast<unsigned>(c);
    for (int r = 0; r < Rounds; ++r) {
        if (!Focus(&app->x, program) || !Round(&app->x, program, c, true, &seed, p)) return false;
        if (!Focus(&app->x, floor) || !Round(&app->x, floor, c, false, &seed, f)) return false;
    }
    Focus(&app->x, program);
    return true;
}

// The ratios judged so far, and how many of them met their targets.
struct Tally {
    int judged = 0, met = 0;
};
Tally tally;

// Two lines: the medians and the 99th percentiles, each with its ratio judged.
bool Judge(const char* what, const std::vector<double>& ms, const std::vector<double>& floor_ms) {
    bool ok = true;
    for (bool median : {true, false}) {
        double q = median ? 0.5 : 0.99, limit = median ? MedianRatio : P99Ratio;
        double a = Quantile(ms, q), b = Quantile(floor_ms, q);
        double ratio = b > 0 ? a / b : 0;
        bool met = b > 0 && ratio <= limit;
        std::printf("  %-42s %-6s %6.3f ms  floor %6.3f ms  x%-5.2f target x%.1f  %s\n",
                    median ? what : "", median ? "median" : "p99", a, b, ratio, limit,
                    met ? "ok" : "MISSED");
        ++tally.judged;
        tally.met += met ? 1 : 0;
        ok = ok && met;
    }
    std::fflush(stdout);
    return ok;
}

// The machine's load averages (1, 5 and 15 minutes), as /proc/loadavg says them.
std::string LoadAverage() {
    std::string text = ReadFileBytes("/proc/loadavg");
    size_t third = 0;
    for (int i = 0; i < 3 && third != std::string::npos; ++i) third = text.find(' ', third + 1);
    return third == std::string::npos ? "unknown" : text.substr(0, third);
}

bool StartFloor(App* app, const std::string& trace, pid_t* pid, Subject* s) {
    std::string display = "DISPLAY=" + app->x.display;
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0) env_text.push_back(*e);
    env_text.push_back(display);
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string exe = YOLK_FLOOR_CLIENT, title = FloorTitle;
    std::string trace_arg = trace;
    char* argv[] = {exe.data(), title.data(), trace_arg.data(), nullptr};
    if (posix_spawn(pid, exe.c_str(), nullptr, nullptr, argv, env.data()) != 0) {
        std::fprintf(stderr, "bench: cannot start %s\n", exe.c_str());
        return false;
    }
    s->trace = trace;
    if (WaitFor([&] { return FindAppWindow(&app->x, FloorTitle, &s->win); }, 5000, 2000))
        return true;
    std::fprintf(stderr, "bench: the floor client's window did not appear\n");
    return false;
}

void StopFloor(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// KAYDET or DURDUR from the menu.
void RecordingClick(App* app) {
    ClickAt(&app->x, app->win, RecordX, MenuY);
    MovePointer(&app->x, app->win, 100, 300);
    SleepMs(300);
}

}  // namespace

int main() {
    std::printf("Key to port beside a minimal X client's key to trace, same server, same run\n");
    std::printf("(%d rounds of %d cycles each, interleaved; load average %s):\n", Rounds,
                CyclesPerRound, LoadAverage().c_str());
    App app;
    std::string error;
    // The press figures rely on a released arrow keeping the car driving with Num Lock off.
    if (!StartApp(&app, "BENCH", &error, {"--desktop-num-lock"})) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        StopApp(&app);
        return 1;
    }
    MovePointer(&app.x, app.win, 100, 300);
    Subject program{app.win, app.prog.trace};
    Subject floor;
    pid_t floor_pid = -1;
    bool ok = StartFloor(&app, app.prog.base + "/floor-trace", &floor_pid, &floor);
    struct Run {
        Case c;
        const char* what;
    };
    const Run runs[] = {
        {PressAtRandom, "X key press -> first port write"},
        {PressAsScrolled, "  the same, pressed as a scroll is shown"},
        {ReleaseAtRandom, "release -> port 0"},
        {ReleaseAsScrolled, "  the same, released as a scroll is shown"},
    };
    for (const Run& run : runs) {
        if (!ok) break;
        Samples p, f;
        ok = Measure(&app, &program, &floor, run.c, &p, &f);
        if (!ok) break;
        Judge(run.what, p.key_ms, f.key_ms);
        if (run.c == ReleaseAtRandom)
            Judge("press from rest, less the dead time", p.rest_ms, f.rest_ms);
        if (run.c == PressAtRandom) {
            char figure[80];
            double median = Quantile(p.dead_ms, 0.5);
            std::snprintf(figure, sizeof figure, "median %.2f ms (%.2f-%.2f)", median,
                          Quantile(p.dead_ms, 0.0), Quantile(p.dead_ms, 1.0));
            PrintFigure("dead time, factor 1", figure, "50 +- 0.5 ms",
                        median > 49.5 && median < 50.5);
        }
    }
    if (ok) {
        RecordingClick(&app);
        Samples p, f;
        ok = Measure(&app, &program, &floor, ReleaseAtRandom, &p, &f);
        RecordingClick(&app);
        // The rows went to the session file only if the recording was on.
        if (ok && ReadFileBytes(app.prog.workdir + "/BENCH").empty()) {
            std::fprintf(stderr, "bench: the recording did not start\n");
            ok = false;
        }
        if (ok) Judge("release -> port 0 while recording", p.key_ms, f.key_ms);
    }
    StopFloor(floor_pid);
    StopApp(&app);
    std::printf(
        "  %d of %d ratios within their targets (each judged on the ratio to the floor "
        "alone; load average at the end: %s)\n",
        tally.met, tally.judged, LoadAverage().c_str());
    return ok ? 0 : 1;
}
