// Main-loop passes per second (idle and recording) and the cost of presenting a frame, with
// the system's own code over the real backend in a private X server. The program's loop body
// is run here pass by pass (mouse sample, menu band test, DriveStep), so each pass does exactly
// what a pass of the program does, including the backend's pacing of its polls.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "benchmarks/e2e/figures.h"
#include "drive/drive.h"
#include "platform/graphics.h"
#include "platform/platform.h"
#include "platform/real/real.h"
#include "portlog/portlog.h"
#include "shell/main.h"
#include "tests/e2e/xserver.h"
#include "ui/menu.h"
#include "ui/mouse.h"

namespace {

XServer Server;

void StopServer() {
    StopXServer(&Server);
}

// The menu band of the main loop, from the menu bar's rectangle "015,443,624,466".
constexpr int16_t BandTop = 443, BandBottom = 466;

void LoopPass() {
    int16_t x = 0, y = 0;
    MouseGetState(&x, &y);
    if (y > BandTop && y < BandBottom) TrackMenu();
    DriveStep();
}

double PassesPerSecond(double seconds) {
    int64_t start = ClockUs(), end = start + static_cast<int64_t>(seconds * 1e6);
    long passes = 0;
    while (ClockUs() < end) {
        LoopPass();
        ++passes;
    }
    return passes / ((ClockUs() - start) / 1e6);
}

// The dialogue answered through a pipe, its output out of the way of the figures.
void StartUpQuietly() {
    int answers[2];
    if (pipe(answers) != 0) std::exit(1);
    const char text[] = "H\nLOOP\n";
    if (write(answers[1], text, sizeof text - 1) != static_cast<ssize_t>(sizeof text - 1))
        std::exit(1);
    close(answers[1]);
    ConsoleUseInput(answers[0]);
    std::fflush(stdout);
    int saved = dup(1), null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    StartUp();
    ConsoleFlush();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null);
}

// Presenting is paced at about 60 frames a second: let each frame's slot come, then change one
// pixel outside the screen's panels (the backend shows only changed rows) or, with whole, mark
// the entire window for showing again, and time the call that shows it.
double PresentMedianMs(int frames, bool whole) {
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
        WaitUntilUs(ClockUs() + 20000);
        PutPixel(3, 3, i % 2 == 0 ? White : Black);
        if (whole) WindowInvalidate();
        int64_t t0 = ClockUs();
        int64_t pending = PresentIfDue();
        int64_t t1 = ClockUs();
        if (pending == 0) ms.push_back((t1 - t0) / 1000.0);
    }
    return ms.size() * 2 >= static_cast<size_t>(frames) ? Quantile(ms, 0.5) : -1;
}

}  // namespace

int main() {
    std::string error;
    if (!StartXServer(&Server, &error)) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        return 1;
    }
    std::atexit(StopServer);
    setenv("DISPLAY", Server.display.c_str(), 1);
    char dir[] = "/tmp/yolk-loop-XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) return 1;

    char arg0[] = "yolkuman", arg1[] = "--port", arg2[] = "sim";
    char* argv[] = {arg0, arg1, arg2, nullptr};
    PlatformStart(3, argv);
    StartUpQuietly();
    if (!WindowIsOpen()) {
        std::fprintf(stderr, "bench: the window did not open\n");
        return 1;
    }
    std::printf("The system's loop over the real backend (Xvfb, in-process):\n");
    char figure[80];
    PassesPerSecond(0.5);
    std::snprintf(figure, sizeof figure, "%.0f passes/s", PassesPerSecond(3));
    PrintFigure("main-loop passes per second, idle", figure);
    RunMenuCommand(2);
    std::snprintf(figure, sizeof figure, "%.1f passes/s", PassesPerSecond(3));
    PrintFigure("main-loop passes per second, recording", figure);
    RunMenuCommand(2);
    double row = PresentMedianMs(120, false);
    std::snprintf(figure, sizeof figure, "median %.3f ms", row);
    PrintFigure("present one frame, one changed row", figure);
    double whole = PresentMedianMs(120, true);
    std::snprintf(figure, sizeof figure, "median %.3f ms", whole);
    PrintFigure("present one frame, the whole window", figure);

    CloseGraph();
    unlink((std::string(dir) + "/LOOP").c_str());
    rmdir(dir);
    return row < 0 || whole < 0 ? 1 : 0;
}
