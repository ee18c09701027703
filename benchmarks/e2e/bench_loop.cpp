// Main-loop passes per second (idle and recording) and the cost of presenting a frame, with
// the system's own code over the real backend in a private X server. The program's loop body
// is run here pass by pass (mouse sample, menu band test, DriveStep), so each pass does exactly
// what a pass of the program does, including the backend's pacing of its polls.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#include <cstdio>
#include <string>
#include <vector>

#include "benchmarks/e2e/figures.h"
#include "drive/drive.h"
#include "platform/graphics.h"
#include "platform/platform.h"
#include "platform/ports.h"
#include "platform/real/real.h"
#include "portlog/portlog.h"
#include "shell/main.h"
#include "tests/e2e/xserver.h"
#include "tests/support.h"
#include "ui/kit/mouse.h"
#include "ui/menu.h"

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
enum Change { OnePixel, ScrolledTable, WholeWindow };
double PresentMedianMs(int frames, Change change) {
    std::vector<double> ms;
    std::vector<unsigned char> block(ImageSize(417, 120, 601, 373));
    for (int i = 0; i < frames; ++i) {
        WaitUntilUs(ClockUs() + 20000);
        PutPixel(3, 3, i % 2 == 0 ? White : Black);
        if (change == WholeWindow) WindowInvalidate();
        if (change == ScrolledTable) {  // as a new row scrolls the table
            PortOut(LptDataPort, static_cast<uint8_t>(1 + i % 2));
            UpdatePortLog(PortIn(LptDataPort));
        }
        int64_t t0 = ClockUs();
        int64_t pending = PresentIfDue();
        int64_t t1 = ClockUs();
        if (pending == 0) ms.push_back((t1 - t0) / 1000.0);
    }
    return ms.size() * 2 >= static_cast<size_t>(frames) ? Quantile(ms, 0.5) : -1;
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
           u.ru_stime.tv_usec / 1e6;
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// A long session: the port changes at every pass, so every pass adds a row and scrolls the full
// table. The CPU time per row early in the session (rows 1000-2000) and late in it (the last
// thousand), each the median of ten stretches of a hundred rows, and the resident memory.
bool RowsStayCheap(int rows) {
    constexpr int stretch = 100;
    std::vector<double> early, late;
    long early_kb = 0;
    double start = CpuSeconds();
    for (int i = 0; i < rows; ++i) {
        if (i % stretch == 0) {
            double now = CpuSeconds();
            if (i > 1000 && i <= 2000) early.push_back((now - start) / stretch);
            if (i > rows - 1000) late.push_back((now - start) / stretch);
            if (i == 1000) early_kb = ResidentKb();
            start = now;
        }
        PortOut(LptDataPort, static_cast<uint8_t>(1 + i % 2));
        LoopPass();
    }
    late.push_back((CpuSeconds() - start) / stretch);
    long late_kb = ResidentKb();
    double e = Quantile(early, 0.5), l = Quantile(late, 0.5), ratio = l / e;
    char figure[80];
    std::snprintf(figure, sizeof figure, "%.0f us early, %.0f us late (x%.2f, %d rows)", e * 1e6,
                  l * 1e6, ratio, rows);
    PrintFigure("CPU per new row over a long session", figure, "flat (< x1.2)", ratio < 1.2);
    std::snprintf(figure, sizeof figure, "%.1f MB after 1000 rows, %.1f MB after %d",
                  early_kb / 1024.0, late_kb / 1024.0, rows);
    PrintFigure("resident memory over the session", figure, "flat (< +1 MB)",
                late_kb - early_kb < 1024);
    PortOut(LptDataPort, 0);
    return true;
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
    const std::string dir = MakeScratchDir("loop");
    if (dir.empty() || chdir(dir.c_str()) != 0) return 1;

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
    double row = PresentMedianMs(120, OnePixel);
    std::snprintf(figure, sizeof figure, "median %.3f ms", row);
    PrintFigure("present one frame, one changed pixel", figure);
    for (int i = 0; i < 40; ++i) {
        PortOut(LptDataPort, static_cast<uint8_t>(1 + i % 2));
        LoopPass();
    }
    double scroll = PresentMedianMs(120, ScrolledTable);
    std::snprintf(figure, sizeof figure, "median %.3f ms", scroll);
    PrintFigure("present one frame, the table scrolled", figure);
    double whole = PresentMedianMs(120, WholeWindow);
    std::snprintf(figure, sizeof figure, "median %.3f ms", whole);
    PrintFigure("present one frame, the whole window", figure);
    RowsStayCheap(10000);

    CloseGraph();
    unlink((std::string(dir) + "/LOOP").c_str());
    rmdir(dir.c_str());
    return row < 0 || scroll < 0 || whole < 0 ? 1 : 0;
}
