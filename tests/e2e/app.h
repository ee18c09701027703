// One run of the program in its own X server: from the dialogue to the shown start-up screen.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/program.h"
#include "tests/e2e/xserver.h"

// The title names the port in use: the simulated port, which runs use unless args name another
// (the last --port wins).
inline constexpr const char* WindowTitle = "YOLKUMAN v1.0 - simulated port";
std::string AppWindowTitle(const std::vector<std::string>& args);

struct App {
    XServer x;
    Program prog;
    AppWindow win;
    int64_t answered_us = 0;  // ClockUs() just before the last dialogue answer was written
    int64_t mapped_us = 0;    // when the window was first seen viewable
    int64_t shown_us = 0;     // when the first screenshot showing the start-up screen was taken
    std::string title;        // the window's title
};

// 0xRRGGBB of a colour number of the standard 16-colour EGA/VGA palette.
uint32_t EgaRgb(int colour);

// Starts the server and the program (extra arguments after --port sim --trace FILE), answers
// "H" (no calibration) and the session name once each question has appeared, and waits for the
// window to show the start-up screen. On failure *error says which step and what the program
// printed.
bool StartApp(App* app, const std::string& session_name, std::string* error,
              const std::vector<std::string>& args = {}, int timeout_ms = 20000);
// Ends the program (killed if it still runs) and the server, on every path.
void StopApp(App* app);

// True when a screenshot shows the start-up screen's fixed frame: the dark gray background, the
// white top edge of the menu bar, the black list area of the port table.
bool ScreenShown(const Shot& shot, const AppWindow& win);
