// Figures of the real program driving the simulated board: key press to pin change, and SIGKILL
// to every pin at 0. Pin times are the chip's clock, mapped to the wall clock at the harness's
// start; the chip never runs ahead of the wall clock, and its largest lag is printed beside.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchmarks/e2e/figures.h"
#include "firmware/protocol.h"
#include "tests/board/board.h"
#include "tests/e2e/app.h"
#include "tests/e2e/trace.h"
#include "tests/support.h"

namespace {

constexpr int Presses = 150;
constexpr int Kills = 5;

// One board with one program on it.
struct Run {
    SimBoard board;
    App app;
};

bool StartRun(Run* r) {
    std::string error;
    if (!StartBoard(&r->board, &error) ||
        !StartApp(&r->app, "BENCH", &error, {"--port", r->board.tty, "--desktop-num-lock"})) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        return false;
    }
    MovePointer(&r->app.x, r->app.win, 100, 300);
    return true;
}

void StopRun(Run* r) {
    StopApp(&r->app);
    StopBoard(&r->board);
}

int64_t ChipWallUs(const SimBoard& b, const BoardEvent& e) {
    return (b.start_ns + e.chip_ns) / 1000;
}
double LagMs(const SimBoard& b, const BoardEvent& e) {
    return static_cast<double>(e.mono_ns - b.start_ns - e.chip_ns) / 1e6;
}

// The transport's floor: on a board of its own, the value frame written straight to the terminal
// in one write, as the program writes it, to the pin's change on the chip; Up's value and 0 in
// turn. The median and the 99th percentile in *median_ms, *p99_ms.
bool FrameFloor(double* median_ms, double* p99_ms) {
    SimBoard board;
    std::string error;
    if (!StartBoard(&board, &error)) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        return false;
    }
    int fd = OpenBoardTerminal(board.tty);
    // The open resets the chip, which says hello once its firmware runs; the open frame answers.
    const std::string hello = HELLO_LINE;
    bool ready = fd >= 0 && ReadBytes(fd, hello.size(), 5000) == hello &&
                 WriteAll(fd, OpenFrame()) &&
                 ReadBytes(fd, OpenFrame().size(), 3000) == OpenFrame();
    std::vector<double> ms;
    for (int i = 0; ready && i < 2 * Presses; ++i) {
        const uint8_t value = i % 2 == 0 ? 1 : 0;
        size_t from = BoardEvents(board).size();
        int64_t written_us = MonoUs();
        int e = WriteAll(fd, ValueFrame(value))
                    ? AwaitEvent(board, BoardEvent::Pins, value, from, 3000)
                    : -1;
        ReadBytes(fd, ValueFrame(value).size(), 100);  // the board's answer
        if (e < 0) {
            ready = false;
            break;
        }
        ms.push_back(
            static_cast<double>(ChipWallUs(board, BoardEvents(board)[static_cast<size_t>(e)]) -
                                written_us) /
            1000);
        SleepMs(20 + i % 7);
    }
    if (fd >= 0) close(fd);
    StopBoard(&board);
    if (!ready) {
        std::fprintf(stderr, "bench: a frame written to the board's terminal drove no pin\n");
        return false;
    }
    *median_ms = Quantile(ms, 0.5);
    *p99_ms = Quantile(ms, 0.99);
    return true;
}

// Key press (the X request sent) to the pin's change on the chip, for Up pressed and released.
// A release is written at once; a press from rest first waits out the program's 50 ms dead time,
// so the transport's figure is taken over the releases, and the presses are shown beside it.
bool KeyToPin() {
    Run r;
    if (!StartRun(&r)) return false;
    SetNumLock(&r.app.x, true);
    std::vector<double> release_ms, press_ms, trace_ms;
    double worst_lag_ms = 0;
    for (int i = 0; i < Presses; ++i) {
        for (bool down : {true, false}) {
            size_t from = BoardEvents(r.board).size();
            int64_t pressed_us = PressKey(&r.app.x, "Up", down);
            int e = AwaitEvent(r.board, BoardEvent::Pins, down ? 1 : 0, from, 3000);
            if (e < 0) {
                std::fprintf(stderr, "bench: press %d did not reach the pins\n", i);
                StopRun(&r);
                return false;
            }
            BoardEvent pin = BoardEvents(r.board)[static_cast<size_t>(e)];
            double key_ms = static_cast<double>(ChipWallUs(r.board, pin) - pressed_us) / 1000;
            (down ? press_ms : release_ms).push_back(key_ms);
            std::vector<TraceLine> trace = ReadTrace(r.app.prog.trace);
            int line = FindTraceValue(trace, down ? 1 : 0, 0, pressed_us);
            if (line >= 0)
                trace_ms.push_back(static_cast<double>(ChipWallUs(r.board, pin) - trace[line].us) /
                                   1000);
            worst_lag_ms = std::max(worst_lag_ms, LagMs(r.board, pin));
            SleepMs(20 + i % 7);
        }
    }
    StopRun(&r);
    char figure[120];
    double p99 = Quantile(release_ms, 0.99);
    std::snprintf(figure, sizeof figure, "median %.2f ms, p99 %.2f ms (%zu releases)",
                  Quantile(release_ms, 0.5), p99, release_ms.size());
    PrintFigure("key -> pin change, simulated board", figure);
    std::snprintf(figure, sizeof figure, "median %.2f ms, p99 %.2f ms", Quantile(trace_ms, 0.5),
                  Quantile(trace_ms, 0.99));
    PrintFigure("  of which trace line -> pin change", figure);
    double frame_median = 0, frame_p99 = 0;
    if (FrameFloor(&frame_median, &frame_p99)) {
        std::snprintf(figure, sizeof figure, "median %.2f ms, p99 %.2f ms (%zu-byte frames)",
                      frame_median, frame_p99, ValueFrame(1).size());
        PrintFigure("  floor: the frame written straight -> pin", figure);
        double median = Quantile(trace_ms, 0.5) / frame_median;
        double p99 = Quantile(trace_ms, 0.99) / frame_p99;
        std::snprintf(figure, sizeof figure, "x%.2f median, x%.2f p99", median, p99);
        PrintFigure("  trace line -> pin over the floor", figure, "x1.5, x2",
                    median <= 1.5 && p99 <= 2);
    }
    std::snprintf(figure, sizeof figure, "median %.2f ms, p99 %.2f ms (%zu presses)",
                  Quantile(press_ms, 0.5), Quantile(press_ms, 0.99), press_ms.size());
    PrintFigure("  press from rest, after the 50 ms dead time", figure);
    std::snprintf(figure, sizeof figure, "worst %.2f ms", worst_lag_ms);
    PrintFigure("  the simulated chip behind the wall clock", figure);
    return true;
}

std::vector<pid_t> Guardians(const std::string& tty) {
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return pids;
    while (dirent* d = readdir(proc)) {
        std::string dir = "/proc/" + std::string(d->d_name);
        if (std::atoi(d->d_name) <= 0 || ReadFileBytes(dir + "/comm") != "yolk-guardian\n")
            continue;
        for (const std::string& fd : ListDirectory(dir + "/fd")) {
            char target[256];
            ssize_t n = readlink((dir + "/fd/" + fd).c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, static_cast<size_t>(n)) == tty)
                pids.push_back(std::atoi(d->d_name));
        }
    }
    closedir(proc);
    return pids;
}

// SIGKILL while Up drives the car, to every pin at 0: with the guardian left to send the 0, and
// with it killed too, so that only the board's watchdog stops the car.
bool KillToZero(bool guardian_too) {
    std::vector<double> chip_ms, wall_ms;
    for (int i = 0; i < Kills; ++i) {
        Run r;
        if (!StartRun(&r)) return false;
        SetNumLock(&r.app.x, false);
        PressKey(&r.app.x, "Up", true);
        PressKey(&r.app.x, "Up", false);
        if (AwaitEvent(r.board, BoardEvent::Pins, 1, 0, 5000) < 0) {
            StopRun(&r);
            return false;
        }
        SleepMs(150 + 17 * i);
        std::vector<pid_t> guardians;
        if (guardian_too) guardians = Guardians(r.board.tty);
        for (pid_t g : guardians) kill(g, SIGSTOP);
        int64_t killed_us = MonoUs();
        kill(r.app.prog.pid, SIGKILL);
        MarkBoard(r.board);
        for (pid_t g : guardians) kill(g, SIGKILL);
        int mark = AwaitEvent(r.board, BoardEvent::Mark, -1, 0, 3000);
        int zero = mark < 0 ? -1 : AwaitEvent(r.board, BoardEvent::Pins, 0, mark, 3000);
        if (zero >= 0) {
            std::vector<BoardEvent> all = BoardEvents(r.board);
            chip_ms.push_back(static_cast<double>(all[zero].chip_ns - all[mark].chip_ns) / 1e6);
            wall_ms.push_back(static_cast<double>(all[zero].mono_ns / 1000 - killed_us) / 1000);
        }
        StopRun(&r);
        if (zero < 0) {
            std::fprintf(stderr, "bench: the pins stayed driven after the kill\n");
            return false;
        }
    }
    char figure[120];
    double worst = Quantile(chip_ms, 1.0);
    std::snprintf(figure, sizeof figure, "median %.1f ms, worst %.1f ms (%d kills)",
                  Quantile(chip_ms, 0.5), worst, Kills);
    PrintFigure(guardian_too ? "SIGKILL program+guardian -> pins 0 (watchdog)"
                             : "SIGKILL program -> pins 0 (guardian)",
                figure, "<= 320 ms", worst <= 320);
    std::snprintf(figure, sizeof figure, "median %.1f ms, worst %.1f ms", Quantile(wall_ms, 0.5),
                  Quantile(wall_ms, 1.0));
    PrintFigure("  the same, kill to the harness seeing it", figure);
    return true;
}

}  // namespace

int main() {
    std::printf(
        "The program driving the simulated board (firmware on simavr, paced to real time):\n");
    bool ok = KeyToPin();
    ok = KillToZero(false) && ok;
    ok = KillToZero(true) && ok;
    return ok ? 0 : 1;
}
