// Figures of the built program in a private X server, measured from outside: the time from the
// last dialogue answer to the shown screen, key-to-port latency, idle CPU share, peak memory.
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "benchmarks/e2e/figures.h"
#include "tests/e2e/app.h"
#include "tests/e2e/trace.h"

namespace {

constexpr int StartRuns = 5;
constexpr int Presses = 220;
constexpr int IdleSeconds = 10;

void SleepMs(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&ts, nullptr);
}

bool Start(App* app) {
    std::string error;
    if (StartApp(app, "BENCH", &error)) return true;
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    StopApp(app);
    return false;
}

// From writing the session name to the first screenshot that shows the start-up screen.
bool MeasureStart() {
    std::vector<double> shown_ms, mapped_ms;
    for (int i = 0; i < StartRuns; ++i) {
        App app;
        if (!Start(&app)) return false;
        shown_ms.push_back((app.shown_us - app.answered_us) / 1000.0);
        mapped_ms.push_back((app.mapped_us - app.answered_us) / 1000.0);
        StopApp(&app);
    }
    char figure[80];
    double median = Quantile(shown_ms, 0.5);
    std::snprintf(figure, sizeof figure, "median %.1f ms, worst %.1f ms (%d runs)", median,
                  Quantile(shown_ms, 1.0), StartRuns);
    PrintFigure("last dialogue answer -> first shown frame", figure, "< 200 ms", median < 200);
    std::snprintf(figure, sizeof figure, "median %.1f ms", Quantile(mapped_ms, 0.5));
    PrintFigure("  of which until the window is mapped", figure);
    return true;
}

bool MeasureIdle(App* app) {
    MovePointer(&app->x, app->win, 100, 300);
    SleepMs(1000);
    double cpu0 = ProcessCpuSeconds(app->prog.pid);
    int64_t t0 = ClockUs();
    SleepMs(IdleSeconds * 1000);
    double cpu1 = ProcessCpuSeconds(app->prog.pid);
    int64_t t1 = ClockUs();
    if (cpu0 < 0 || cpu1 < 0) return false;
    double share = 100.0 * (cpu1 - cpu0) / ((t1 - t0) / 1e6);
    char figure[80];
    std::snprintf(figure, sizeof figure, "%.2f %% of one core over %d s", share, IdleSeconds);
    PrintFigure("idle CPU, window open, nothing happening", figure, "< 5 %", share < 5);
    return true;
}

// With Num Lock off a release leaves the car driving, so each press of the other arrow first
// writes 0 (a change, so it is traced) and the new direction after the dead time. With
// at_random, each press waits a varying 20-60 ms after the previous direction arrived, so presses
// fall at random moments of the program's frame presentation, as a driver's would; without, each
// press follows at once, when the program is presenting the new table row.
bool MeasureKeys(App* app, bool at_random) {
    if (!SetNumLock(&app->x, false)) return false;
    std::vector<double> ms;
    std::vector<TraceLine> before = ReadTrace(app->prog.trace);
    size_t seen = before.size();
    // Start with the arrow that is not driving now, so every press changes direction.
    int up_first = before.empty() || before.back().value != 1 ? 0 : 1;
    unsigned seed = 12345;
    for (int i = 0; i <= Presses; ++i) {
        bool up = (i + up_first) % 2 == 0;
        const char* key = up ? "Up" : "Down";
        int value = up ? 1 : 2;
        int64_t sent = PressKey(&app->x, key, true);
        PressKey(&app->x, key, false);
        std::vector<TraceLine> trace;
        int zero = -1, drive = -1;
        bool got = WaitFor(
            [&] {
                trace = ReadTrace(app->prog.trace);
                zero = FindTraceValue(trace, 0, seen, sent);
                drive = FindTraceValue(trace, value, seen, sent);
                return drive >= 0;
            },
            5000, 200);
        if (!got) {
            std::fprintf(stderr, "bench: press %d of %s did not reach the port\n", i, key);
            return false;
        }
        if (i > 0 && zero >= 0 && zero < drive) ms.push_back((trace[zero].us - sent) / 1000.0);
        seen = trace.size();
        seed = seed * 1103515245u + 12345u;
        if (at_random) SleepMs(20 + (seed >> 16) % 41);
    }
    char figure[80];
    double p99 = Quantile(ms, 0.99);
    std::snprintf(figure, sizeof figure, "median %.2f ms, p99 %.2f ms (%zu presses)",
                  Quantile(ms, 0.5), p99, ms.size());
    bool enough = ms.size() >= 200;
    if (at_random) {
        PrintFigure("X key event -> first port write", figure, "p99 < 2 ms", p99 < 2 && enough);
    } else {
        PrintFigure("  the same, each press as a row is shown", figure);
    }
    return enough;
}

bool MeasureMemory(App* app) {
    long kb = ProcessStatusKb(app->prog.pid, "VmHWM");
    if (kb < 0) return false;
    char figure[80];
    std::snprintf(figure, sizeof figure, "%.1f MB (VmHWM)", kb / 1024.0);
    PrintFigure("peak resident memory", figure, "< 60 MB", kb < 60 * 1024);
    return true;
}

}  // namespace

int main() {
    std::printf("The program in a private X server (Xvfb 1920x1080, window scale 2):\n");
    if (!MeasureStart()) return 1;
    App app;
    if (!Start(&app)) return 1;
    bool ok = MeasureIdle(&app) && MeasureKeys(&app, true) && MeasureKeys(&app, false) &&
              MeasureMemory(&app);
    StopApp(&app);
    return ok ? 0 : 1;
}
