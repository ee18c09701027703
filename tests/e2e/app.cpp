// Bringing the program up through its dialogue into a shown window, and taking it down again.
#include "tests/e2e/app.h"

#include "tests/e2e/trace.h"

namespace {

// Starts the X server and then the program, answers its two questions through its standard input,
// and polls until a screenshot shows the start-up screen. The dialogue is followed in the
// program's output file, the later steps through the X server. All waits draw on one deadline, and
// those before the first screenshot also end when the program exits. A failed start leaves its
// state in App, so StopApp is still needed to take it down.
bool OutputHas(const App& app, const char* text) {
    return ReadFileBytes(app.prog.output).find(text) != std::string::npos;
}

// Polls the exit status first, so the message can tell an ended program from a stuck one.
bool Fail(App* app, std::string* error, const std::string& what) {
    ProgramExited(&app->prog);
    *error = what + " (program: " + DescribeStatus(app->prog) + "; its output:\n" +
             ReadFileBytes(app->prog.output) + ")";
    return false;
}

}  // namespace

// Only the low four bits count: 16 gives black again, -1 gives white.
uint32_t EgaRgb(int colour) {
    static const uint32_t palette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                         0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                         0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    return palette[colour & 15];
}

bool ScreenShown(const Shot& shot, const AppWindow& win) {
    struct Probe {
        int x, y, colour;
    };
    static const Probe probes[] = {{12, 12, 8},   {627, 467, 8}, {16, 443, 15},
                                   {624, 466, 0}, {500, 300, 0}, {412, 87, 7}};
    // All six probes must match exactly; one differing pixel means the screen is not shown yet.
    for (const Probe& p : probes) {
        if (LogicalRgb(shot, win, p.x, p.y) != EgaRgb(p.colour)) return false;
    }
    return true;
}

std::string AppWindowTitle(const std::vector<std::string>& args) {
    std::string port = "sim";
    // Testing i + 1 keeps empty args from wrapping around and skips a trailing --port that has no
    // value.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--port") port = args[i + 1];
    }
    return port == "sim" ? WindowTitle : "YOLKUMAN v1.0 - " + port;
}

bool StartApp(App* app, const std::string& session_name, std::string* error,
              const std::vector<std::string>& args, int timeout_ms) {
    int64_t deadline = ClockUs() + int64_t{timeout_ms} * 1000;
    auto left_ms = [&] { return static_cast<int>((deadline - ClockUs()) / 1000); };
    if (!StartXServer(&app->x, error)) return false;
    if (!LaunchProgram(&app->prog, YOLK_PROGRAM, args, app->x.display, error)) return false;
    auto gone = [&] { return ProgramExited(&app->prog); };

    // The second gone() rejects a program that printed the question and then ended.
    if (!WaitFor([&] { return OutputHas(*app, "[E/H]") || gone(); }, left_ms()) || gone())
        return Fail(app, error, "the calibration question did not appear");
    WriteInput(&app->prog, "H\n");
    if (!WaitFor([&] { return OutputHas(*app, "Oturum") || gone(); }, left_ms()) || gone())
        return Fail(app, error, "the session name question did not appear");
    app->answered_us = ClockUs();
    WriteInput(&app->prog, session_name + "\n");

    app->title = AppWindowTitle(args);
    if (!WaitFor([&] { return FindAppWindow(&app->x, app->title, &app->win) || gone(); }, left_ms(),
                 200) ||
        gone())
        return Fail(app, error, "no viewable window titled \"" + app->title + "\"");
    app->mapped_us = ClockUs();
    FocusAppWindow(&app->x, app->win);

    Shot shot;
    bool shown = WaitFor(
        [&] {
            // Taken before the screenshot, so shown_us does not include the time the capture
            // takes.
            int64_t t = ClockUs();
            if (!TakeShot(&app->x, app->win, &shot) || !ScreenShown(shot, app->win)) return false;
            app->shown_us = t;
            return true;
        },
        left_ms(), 200);
    if (!shown) return Fail(app, error, "the window never showed the start-up screen");
    return true;
}

void StopApp(App* app) {
    // The program goes first, while its display still exists.
    StopProgram(&app->prog);
    StopXServer(&app->x);
}
