// The guardian's answer to a SIGKILL of the driving program in a real window: from the kill to
// the 0 on the port, as the trace stamps it.
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "benchmarks/e2e/figures.h"
#include "tests/e2e/app.h"
#include "tests/e2e/trace.h"

namespace {

constexpr int Runs = 10;

// One run: drive Up, kill the program, read when the guardian's 0 was written. Negative on failure.
double KillToZeroMs() {
    App app;
    std::string error;
    // A released arrow keeps the car driving (the arrows follow a Num Lock that is off).
    if (!StartApp(&app, "BENCH", &error, {"--desktop-num-lock"})) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        StopApp(&app);
        return -1;
    }
    SetNumLock(&app.x, false);
    int64_t pressed = PressKey(&app.x, "Up", true);
    PressKey(&app.x, "Up", false);
    bool driving = WaitFor(
        [&] { return FindTraceValue(ReadTrace(app.prog.trace), 1, 0, pressed) >= 0; }, 5000);
    pid_t guardian = OtherHolderOf(app.prog.trace, app.prog.pid);
    int64_t killed_us = ClockUs();
    kill(app.prog.pid, SIGKILL);
    WaitForExit(&app.prog, 5000);
    if (guardian > 0) WaitFor([&] { return ProcessGone(guardian); }, 5000);
    std::vector<TraceLine> trace = ReadTrace(app.prog.trace);
    StopApp(&app);
    if (!driving || trace.empty() || trace.back().value != 0 || trace.back().us < killed_us) {
        std::fprintf(stderr, "bench: no 0 on the port after the kill\n");
        return -1;
    }
    return (trace.back().us - killed_us) / 1000.0;
}

}  // namespace

int main() {
    std::vector<double> ms;
    for (int i = 0; i < Runs; ++i) {
        double t = KillToZeroMs();
        if (t < 0) return 1;
        ms.push_back(t);
    }
    char figure[80];
    double worst = Quantile(ms, 1.0);
    std::snprintf(figure, sizeof figure, "median %.2f ms, worst %.2f ms (%d runs)",
                  Quantile(ms, 0.5), worst, Runs);
    PrintFigure("SIGKILL -> port 0", figure, "< 10 ms", worst < 10);
    return 0;
}
