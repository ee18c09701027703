// The test fixture of the end-to-end scenarios: one program in one private X server per test.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/e2e/app.h"
#include "tests/e2e/screen.h"
#include "tests/e2e/trace.h"

// Positions on the 640x480 screen the scenarios use.
inline constexpr int MenuY = 455;               // the menu labels' row
inline constexpr int RecordX = 150;             // KAYDET/DURDUR
inline constexpr int AboutX = 299;              // HAKKINDA
inline constexpr int ExitX = 364;               // CIKIS
inline constexpr int RestX = 100, RestY = 300;  // a harmless place on the car panel
// Cells that change by themselves: the held time of the current first row.
inline constexpr Area FirstTimeCell = {423, 109, 463, 119};
// The "Kaydediliyor" label in the menu bar.
inline constexpr Area RecordingLabel = {481, 450, 577, 458};

// The ways out of the running program.
enum class ExitWay { Keys, ExitMenu, CloseButton, Signal };

class E2eTest : public ::testing::Test {
  protected:
    App app;

    void Start(const std::string& session_name = "E2E") {
        std::string error;
        ASSERT_TRUE(StartApp(&app, session_name, &error)) << error;
    }
    void TearDown() override { StopApp(&app); }

    std::vector<TraceLine> Trace() { return ReadTrace(app.prog.trace); }
    // Waits until the trace holds `value` written at or after since_us; its index or -1.
    int AwaitTrace(int value, int64_t since_us, int timeout_ms = 5000) {
        int index = -1;
        WaitFor([&] { return (index = FindTraceValue(Trace(), value, 0, since_us)) >= 0; },
                timeout_ms);
        return index;
    }
    // Ends the program by `way`: the keys pressed in order and released in reverse, a click on
    // CIKIS, the window manager's close request, or the signal sent.
    void LeaveBy(ExitWay way, const std::vector<std::string>& keys = {}, int signal = 0) {
        switch (way) {
            case ExitWay::Keys:
                for (const std::string& k : keys) PressKey(&app.x, k, true);
                for (auto k = keys.rbegin(); k != keys.rend(); ++k) PressKey(&app.x, *k, false);
                break;
            case ExitWay::ExitMenu:
                ClickAt(&app.x, app.win, ExitX, MenuY);
                break;
            case ExitWay::CloseButton:
                RequestClose(&app.x, app.win);
                break;
            case ExitWay::Signal:
                kill(app.prog.pid, signal);
                break;
        }
    }
    std::string SessionFile(const std::string& name) {
        return ReadFileBytes(app.prog.workdir + "/" + name);
    }
};
