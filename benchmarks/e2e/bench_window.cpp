// Figures of the built program in a private X server, measured from outside: the time from the
// last dialogue answer to the shown screen, how soon a new row shows, idle CPU share (also while
// recording), peak memory. Key to port is beside its floor in bench_keys.cpp.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>

#include <cstring>

#include <cstdio>
#include <string>
#include <vector>

#include "benchmarks/e2e/figures.h"
#include "tests/e2e/app.h"
#include "tests/e2e/trace.h"
#include "tests/support.h"

namespace {

constexpr int StartRuns = 5;
constexpr int RowPresses = 200;
constexpr int TableRows = 26;
constexpr int IdleSeconds = 10;
// The menu's KAYDET/DURDUR and the "Kaydediliyor" label, in screen pixels.
constexpr int RecordX = 150, MenuY = 455;
constexpr int LabelX1 = 481, LabelY1 = 450, LabelX2 = 577, LabelY2 = 458;
// The binary cells of the table's last two rows.
constexpr int BinX1 = 513, BinX2 = 560, Row24Y = 349, Row25Y = 359, RowHeight = 10;

bool Start(App* app) {
    std::string error;
    // The key figures rely on a released arrow keeping the car driving with Num Lock off.
    if (StartApp(app, "BENCH", &error, {"--desktop-num-lock"})) return true;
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
    PrintFigure("last dialogue answer -> first shown frame", figure, "< 100 ms", median < 100);
    std::snprintf(figure, sizeof figure, "median %.1f ms", Quantile(mapped_ms, 0.5));
    PrintFigure("  of which until the window is mapped", figure);
    return true;
}

// Reads the trace into *trace until it holds value at or after line from, written at or after
// since_us (5 s at most); that line's index, or -1.
int AwaitTrace(App* app, int value, size_t from, int64_t since_us, std::vector<TraceLine>* trace) {
    int index = -1;
    WaitFor(
        [&] {
            *trace = ReadTrace(app->prog.trace);
            return (index = FindTraceValue(*trace, value, from, since_us)) >= 0;
        },
        5000, 200);
    return index;
}

// The CPU share (utime + stime) of the program over IdleSeconds with nothing happening.
bool MeasureIdle(App* app, bool recording) {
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
    if (recording) {
        PrintFigure("idle CPU while recording, nothing driven", figure, "< 2 %", share < 2);
    } else {
        PrintFigure("idle CPU, window open, nothing happening", figure, "< 0.5 %", share < 0.5);
    }
    return true;
}

// The screen's pixels (x1..x2, y1..y2) as shown, one colour per screen pixel; false on failure.
bool Region(App* app, int x1, int y1, int x2, int y2, std::vector<uint32_t>* out) {
    const AppWindow& w = app->win;
    int k = w.scale;
    XImage* img = XGetImage(app->x.dpy, w.id, w.offset_x + x1 * k, w.offset_y + y1 * k,
                            static_cast<unsigned>((x2 - x1 + 1) * k),
                            static_cast<unsigned>((y2 - y1 + 1) * k), AllPlanes, ZPixmap);
    if (img == nullptr) return false;
    out->clear();
    for (int y = 0; y <= y2 - y1; ++y)
        for (int x = 0; x <= x2 - x1; ++x) out->push_back(XGetPixel(img, x * k, y * k) & 0xFFFFFF);
    XDestroyImage(img);
    return true;
}

bool RecordingLabelShown(App* app) {
    std::vector<uint32_t> label;
    if (!Region(app, LabelX1, LabelY1, LabelX2, LabelY2, &label)) return false;
    for (uint32_t c : label)
        if (c == EgaRgb(4)) return true;
    return false;
}

// Starts or stops the recording from the menu and waits until the label says so.
bool ToggleRecording(App* app, bool on) {
    ClickAt(&app->x, app->win, RecordX, MenuY);
    MovePointer(&app->x, app->win, 100, 300);
    if (WaitFor([&] { return RecordingLabelShown(app) == on; }, 5000, 20000)) return true;
    std::fprintf(stderr, "bench: the recording did not %s\n", on ? "start" : "stop");
    return false;
}

bool AllBlack(const std::vector<uint32_t>& pixels) {
    for (uint32_t c : pixels)
        if (c != 0) return false;
    return true;
}

// With the table full, each press of the other arrow (Num Lock off) scrolls it and adds a row.
// The last two rows' binary cells are read back as fast as the server answers, from the press
// until the new row shows: from the port write of the new value (the trace) to the end of the
// first read that shows the new row. Any read showing the last row blank is a frame of the
// scrolled table without its row.
bool MeasureRowVisible(App* app) {
    if (!SetNumLock(&app->x, false)) return false;
    // The table fills first: each direction adds two rows (its 0 and itself).
    for (int i = 0; i < TableRows; ++i) {
        std::vector<TraceLine> trace;
        const char* key = i % 2 == 0 ? "Up" : "Down";
        int64_t sent = PressKey(&app->x, key, true);
        int drive = AwaitTrace(app, i % 2 == 0 ? 1 : 2, 0, sent, &trace);
        PressKey(&app->x, key, false);
        if (drive < 0) {
            std::fprintf(stderr, "bench: %s did not reach the port\n", key);
            return false;
        }
    }
    std::vector<double> ms;
    int blank_frames = 0;
    std::vector<TraceLine> before = ReadTrace(app->prog.trace);
    size_t seen = before.size();
    int up_first = before.empty() || before.back().value != 1 ? 0 : 1;
    std::vector<uint32_t> last_row, shot;
    unsigned seed = 777;
    for (int i = 0; i <= RowPresses; ++i) {
        bool up = (i + up_first) % 2 == 0;
        const char* key = up ? "Up" : "Down";
        int value = up ? 1 : 2;
        if (!Region(app, BinX1, Row25Y, BinX2, Row25Y + RowHeight, &last_row)) return false;
        int64_t sent = PressKey(&app->x, key, true);
        int64_t shown_us = -1, deadline = ClockUs() + 5000000;
        while (ClockUs() < deadline) {
            if (!Region(app, BinX1, Row25Y, BinX2, Row25Y + RowHeight, &shot)) return false;
            int64_t t = ClockUs();
            if (AllBlack(shot)) ++blank_frames;
            if (shot != last_row && !AllBlack(shot)) {
                shown_us = t;
                break;
            }
        }
        std::vector<TraceLine> trace;
        int drive = AwaitTrace(app, value, seen, sent, &trace);
        // Held until its value is on the port, as a driver holds it.
        PressKey(&app->x, key, false);
        if (shown_us < 0 || drive < 0) {
            std::fprintf(stderr, "bench: row %d for %s did not show\n", i, key);
            return false;
        }
        if (i > 0) ms.push_back((shown_us - trace[drive].us) / 1000.0);
        seen = trace.size();
        seed = seed * 1103515245u + 12345u;
        SleepMs(5 + (seed >> 16) % 30);
    }
    char figure[80];
    double p99 = Quantile(ms, 0.99);
    std::snprintf(figure, sizeof figure, "median %.2f ms, p99 %.2f ms (%zu rows)",
                  Quantile(ms, 0.5), p99, ms.size());
    PrintFigure("port change -> new row visible (table full)", figure, "p99 < 17 ms", p99 < 17);
    std::snprintf(figure, sizeof figure, "%d", blank_frames);
    PrintFigure("  frames of the scrolled table without its row", figure, "0", blank_frames == 0);
    return true;
}

bool MeasureMemory(App* app) {
    long kb = ProcessStatusKb(app->prog.pid, "VmHWM");
    if (kb < 0) return false;
    char figure[80];
    std::snprintf(figure, sizeof figure, "%.1f MB (VmHWM)", kb / 1024.0);
    PrintFigure("peak resident memory", figure, "< 40 MB", kb < 40 * 1024);
    return true;
}

}  // namespace

int main() {
    std::printf("The program in a private X server (Xvfb 1920x1080, window scale 2):\n");
    if (!MeasureStart()) return 1;
    App app;
    if (!Start(&app)) return 1;
    bool ok = MeasureIdle(&app, false) && MeasureRowVisible(&app) && ToggleRecording(&app, true) &&
              MeasureIdle(&app, true) && ToggleRecording(&app, false) && MeasureMemory(&app);
    StopApp(&app);
    return ok ? 0 : 1;
}
