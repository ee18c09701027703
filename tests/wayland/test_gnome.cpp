// The program in GNOME's shell, on a 1280x1024 monitor at scale 2, in its default mode (the
// native Wayland window) and through XWayland: the window fits the monitor below the shell's top
// bar, every one of its pixels is a palette colour, and the car stops when the shell takes the
// arrow's release (Super's overview, Print's screenshot tool) or closes the window (Alt+F4)
// while Up drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/app.h"
#include "tests/e2e/fixture.h"
#include "tests/e2e/pngread.h"
#include "tests/e2e/program.h"
#include "tests/e2e/screen.h"
#include "tests/e2e/trace.h"
#include "tests/support.h"
#include "tests/wayland/ending.h"
#include "tests/wayland/gnome.h"

namespace {

constexpr int MonitorWidth = 2560, MonitorHeight = 2048, MonitorScale = 2;
// How long Up is held before the keypad's Up shows it still drives: the program asks the window
// system's key state many times over meanwhile.
constexpr int HoldMs = 300;
// The golden start-up screen's session name (the scripted backend's stamp name).
constexpr const char* GoldenSessionName = "9#5#7#21.#12";

enum class Way { Overview, ScreenshotTool, CloseKey, Click };

struct GnomeCase {
    const char* name;
    bool xwayland;  // through XWayland (SDL_VIDEODRIVER=x11), else the program's default
    Way way;
    // libdecor without plugins: the program says so once, in its own words.
    bool no_decoration_plugin = false;
};

const GnomeCase Cases[] = {
    {"DefaultOverview", false, Way::Overview},
    {"DefaultScreenshotTool", false, Way::ScreenshotTool, true},
    {"DefaultCloseKey", false, Way::CloseKey},
    {"DefaultClick", false, Way::Click},
    {"XWaylandOverview", true, Way::Overview},
    {"XWaylandScreenshotTool", true, Way::ScreenshotTool},
    {"XWaylandCloseKey", true, Way::CloseKey},
};

void PrintTo(const GnomeCase& c, std::ostream* os) {
    *os << c.name;
}

// Where the golden screen stands in a screenshot, each of its pixels a k x k block.
struct Found {
    int x = 0, y = 0, k = 0;
};

// The golden screen's pixel (x, y) at a place in the shot.
uint32_t ShotPixel(const std::vector<uint32_t>& shot, const Found& f, int x, int y) {
    return shot[static_cast<size_t>(f.y + y * f.k) * MonitorWidth + f.x + x * f.k];
}

// True if the shot shows the golden screen at f, but for its held time and the program's cursor:
// the differences fit in one cursor-sized box (the shell's pointer may be over the window).
bool ShowsScreen(const std::vector<uint32_t>& shot, const Screen& golden, const Found& f) {
    const Area held = {423, 109, 463, 119};
    int x1 = 640, y1 = 480, x2 = -1, y2 = -1;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            if (x >= held.x1 && x <= held.x2 && y >= held.y1 && y <= held.y2) continue;
            if (ShotPixel(shot, f, x, y) == golden[static_cast<size_t>(y) * 640 + x]) continue;
            x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
        }
    return x2 < 0 || (x2 - x1 < 12 && y2 - y1 < 19);
}

// Looks for the golden screen in the shot at k from 4 down to 1, all of it on the monitor: a few
// pixels far apart first, then all of them.
bool FindScreen(const std::vector<uint32_t>& shot, const Screen& golden, Found* found) {
    const int probes[][2] = {{0, 0},     {639, 0},   {0, 479},   {639, 479}, {100, 30},
                             {500, 100}, {200, 300}, {600, 400}, {50, 450},  {320, 200}};
    for (int k = 4; k >= 1; --k) {
        for (int oy = 0; oy + 480 * k <= MonitorHeight; ++oy)
            for (int ox = 0; ox + 640 * k <= MonitorWidth; ++ox) {
                Found f{ox, oy, k};
                bool match = true;
                for (const auto& p : probes)
                    match = match && ShotPixel(shot, f, p[0], p[1]) == golden[p[1] * 640 + p[0]];
                if (match && ShowsScreen(shot, golden, f)) {
                    *found = f;
                    return true;
                }
            }
    }
    return false;
}

class InGnome : public ::testing::TestWithParam<GnomeCase> {
  protected:
    static GnomeShell shell;
    static RemoteKeyboard keyboard;
    static std::string start_error;  // why it did not start
    Program prog;

    static void SetUpTestSuite() {
        if (!StartGnome(&shell, MonitorWidth, MonitorHeight, MonitorScale, &start_error)) return;
        if (!OpenRemoteKeyboard(&shell, &keyboard, &start_error)) return;
        // The first key makes the seat's keyboard; the shell starts in its overview, which Esc
        // leaves.
        for (int i = 0; i < 2; ++i) {
            RemoteKey(&keyboard, RkEsc, true);
            RemoteKey(&keyboard, RkEsc, false);
            WaitFor([] { return false; }, 300);
        }
    }
    static void TearDownTestSuite() {
        CloseRemoteKeyboard(&keyboard);
        StopGnome(&shell);
    }
    void SetUp() override { ASSERT_TRUE(start_error.empty()) << start_error; }
    void TearDown() override {
        for (uint32_t key : {RkUp, RkKeypad8, RkLeftAlt, RkF4, RkLeftMeta, RkPrint})
            RemoteKey(&keyboard, key, false);
        StopProgram(&prog);
    }

    std::string Output() { return ReadFileBytes(prog.output); }
    // Waits until the trace holds `value` written at or after since_us; its index or -1.
    int AwaitTrace(int value, int64_t since_us, int timeout_ms = 5000) {
        int index = -1;
        WaitFor(
            [&] {
                return (index = FindTraceValue(ReadTrace(prog.trace), value, 0, since_us)) >= 0;
            },
            timeout_ms);
        return index;
    }
    void Tap(uint32_t key) {
        RemoteKey(&keyboard, key, true);
        RemoteKey(&keyboard, key, false);
    }

    // Starts the program through its dialogue and waits until the monitor shows its start-up
    // screen; *found: where, and at what size.
    void Start(const GnomeCase& c, Found* found, std::vector<uint32_t>* shot) {
        std::vector<std::string> set = {
            "WAYLAND_DISPLAY=" + shell.socket, "XDG_RUNTIME_DIR=" + shell.runtime_dir,
            "DISPLAY=" + shell.x_display, "XAUTHORITY=" + shell.xauthority,
            // Mesa's GL leaks at the end from libraries SDL has
            // unloaded by then, which the leak checker cannot name.
            "ASAN_OPTIONS=detect_leaks=0"};
        std::vector<std::string> unset = {"SDL_VIDEODRIVER"};
        if (c.xwayland) set.push_back("SDL_VIDEODRIVER=x11");
        if (c.no_decoration_plugin) set.push_back("LIBDECOR_PLUGIN_DIR=" + shell.base + "/none");
        std::string error;
        ASSERT_TRUE(LaunchProgramWith(&prog, YOLK_PROGRAM, {}, set, unset, &error)) << error;
        auto asked = [&](const char* text) {
            return WaitFor(
                [&] { return Output().find(text) != std::string::npos || ProgramExited(&prog); },
                20000);
        };
        ASSERT_TRUE(asked("[E/H]") && !ProgramExited(&prog)) << Output();
        WriteInput(&prog, "H\n");
        ASSERT_TRUE(asked("Oturum") && !ProgramExited(&prog)) << Output();
        WriteInput(&prog, std::string(GoldenSessionName) + "\n");
        Screen golden;
        int w = 0, h = 0;
        ASSERT_TRUE(ReadPngRgb(YOLK_SOURCE_DIR "/tests/golden/startup.png", &w, &h, &golden));
        ASSERT_TRUE(WaitFor(
                        [&] {
                            return ProgramExited(&prog) || (GnomeScreenshot(&shell, shot) &&
                                                            FindScreen(*shot, golden, found));
                        },
                        30000, 100000) &&
                    !ProgramExited(&prog))
            << "the monitor never showed the whole start-up screen at a whole scale (program: "
            << DescribeStatus(prog) << ")\n"
            << Output();
    }
};

GnomeShell InGnome::shell;
RemoteKeyboard InGnome::keyboard;
std::string InGnome::start_error;

TEST_P(InGnome, FitsIsCrispAndStopsWhenTheShellTakesTheKeys) {
    const GnomeCase& c = GetParam();
    Found at;
    std::vector<uint32_t> shot;
    ASSERT_NO_FATAL_FAILURE(Start(c, &at, &shot));

    // Natively the window is laid out in the monitor's pixels: the logical 640x480 window is
    // 1280x960 of them, each screen pixel a 2x2 block of one palette colour. (Through XWayland the
    // X window has the monitor's pixels already.) Either way it fits below the top bar.
    if (!c.xwayland) {
        EXPECT_EQ(at.k, 2) << "native window not at the monitor's scale";
    }
    std::set<uint32_t> palette;
    for (int i = 0; i < 16; ++i) palette.insert(EgaRgb(i));
    int not_palette = 0, unlike_block = 0;
    for (int y = 0; y < 480 * at.k; ++y)
        for (int x = 0; x < 640 * at.k; ++x) {
            const uint32_t p = shot[static_cast<size_t>(at.y + y) * MonitorWidth + at.x + x];
            not_palette += palette.count(p) == 0;
            unlike_block += p != shot[static_cast<size_t>(at.y + y / at.k * at.k) * MonitorWidth +
                                      at.x + x / at.k * at.k];
        }
    EXPECT_EQ(not_palette, 0) << "window pixels of no palette colour (blurred)";
    EXPECT_EQ(unlike_block, 0) << "window pixels unlike the rest of their screen pixel's block";
    EXPECT_GT(at.y, 0) << "the window's picture starts at the monitor's top edge";

    const std::string out = Output();
    if (c.no_decoration_plugin) {
        const std::string word = "the window has no title bar";
        const size_t first = out.find(word);
        EXPECT_NE(first, std::string::npos) << out;
        EXPECT_EQ(out.find(word, first + 1), std::string::npos) << "said twice:\n" << out;
    }
    EXPECT_EQ(out.find("No plugins found"), std::string::npos) << "libdecor's own words:\n" << out;

    if (c.way == Way::Click) {
        // A click on HAKKINDA opens the about box: the pointer's place in the window's units maps
        // to the screen pixel under it, the window having twice as many pixels as units.
        const double to_x = at.x + AboutX * at.k + at.k / 2.0;
        const double to_y = at.y + MenuY * at.k + at.k / 2.0;
        // To the bottom right corner, where the pointer stops, and from there to HAKKINDA.
        // In steps, as a hand moves it.
        ASSERT_TRUE(RemotePointerMove(&keyboard, MonitorWidth, MonitorHeight));
        constexpr int steps = 10;
        for (int i = 0; i < steps; ++i) {
            WaitFor([] { return false; }, 20);
            ASSERT_TRUE(RemotePointerMove(&keyboard,
                                          (to_x - (MonitorWidth - 1)) / MonitorScale / steps,
                                          (to_y - (MonitorHeight - 1)) / MonitorScale / steps));
        }
        WaitFor([] { return false; }, 100);
        RemoteButton(&keyboard, RkLeftButton, true);
        WaitFor([] { return false; }, 200);
        RemoteButton(&keyboard, RkLeftButton, false);
        auto about_shown = [&] {
            if (!GnomeScreenshot(&shell, &shot)) return false;
            for (int y = 200; y <= 208; ++y)
                for (int x = 245; x <= 340; ++x)
                    if (ShotPixel(shot, at, x, y) == EgaRgb(3)) return true;
            return false;
        };
        EXPECT_TRUE(WaitFor(about_shown, 10000, 100000))
            << "a click on HAKKINDA did not open the about box\n"
            << Output();
        // Any button closes the box; then Esc ends the program.
        RemoteButton(&keyboard, RkLeftButton, true);
        RemoteButton(&keyboard, RkLeftButton, false);
        for (int i = 0; i < 20 && !WaitForExit(&prog, 1000); ++i) Tap(RkEsc);
        ASSERT_TRUE(ProgramExited(&prog)) << "the program did not end\n" << Output();
        EXPECT_TRUE(WIFEXITED(prog.status) && WEXITSTATUS(prog.status) == 0)
            << DescribeStatus(prog);
        return;
    }
    const int64_t pressed = ClockUs();
    ASSERT_TRUE(RemoteKey(&keyboard, RkUp, true));
    ASSERT_GE(AwaitTrace(1, pressed), 0) << "Up did not drive the port to 1\n" << Output();
    // Held, it keeps driving while the window system's key state is asked many times over. Then
    // the keypad's Up, the same arrow: it drives nothing while Up drives, but drives again had
    // the car stopped meanwhile, so the shell's stop below must be the next value written.
    SleepMs(HoldMs);
    ASSERT_TRUE(RemoteKey(&keyboard, RkKeypad8, true));
    switch (c.way) {
        case Way::Overview:
        case Way::ScreenshotTool: {
            // The shell takes the keyboard with both arrows down; they are let go there, and the
            // car stops, no key reaching the window. The screenshot tool takes them at once, and
            // the car stops there and then; the overview, once it is shown (the window's corners
            // have left their places), may leave the stop to the arrows' release.
            const int64_t taken = ClockUs();
            Tap(c.way == Way::Overview ? RkLeftMeta : RkPrint);
            auto shell_has_keys = [&] {
                if (FindTraceValue(ReadTrace(prog.trace), 0, 0, taken) >= 0) return true;
                std::vector<uint32_t> now;
                if (c.way != Way::Overview || !GnomeScreenshot(&shell, &now)) return false;
                int moved = 0;
                for (const auto& [x, y] : {std::pair{0, 0}, {639, 0}, {0, 479}, {639, 479}})
                    moved += ShotPixel(now, at, x, y) != ShotPixel(shot, at, x, y);
                return moved >= 3;  // the pointer may stand over one corner
            };
            ASSERT_TRUE(WaitFor(shell_has_keys, 10000, 100000))
                << "the shell took the keys, but the car drove on (and no overview was shown): "
                << ::testing::PrintToString(TraceValues(ReadTrace(prog.trace))) << "\n"
                << Output();
            RemoteKey(&keyboard, RkKeypad8, false);
            RemoteKey(&keyboard, RkUp, false);
            EXPECT_GE(AwaitTrace(0, pressed), 0)
                << "the car drove on with the arrows let go in the shell\n"
                << Output();
            // Back from the shell with Esc; the window's own Esc then ends the program. The shell
            // may take a while to give the keys back: Esc again until it does (in the shell, with
            // nothing open, Esc does nothing).
            Tap(RkEsc);
            EXPECT_FALSE(ProgramExited(&prog)) << DescribeStatus(prog);
            for (int i = 0; i < 20 && !WaitForExit(&prog, 1000); ++i) Tap(RkEsc);
            break;
        }
        case Way::Click:
            break;
        case Way::CloseKey:
            // Alt+F4 while Up drives: the shell closes the window, the program ends in order.
            RemoteKey(&keyboard, RkLeftAlt, true);
            Tap(RkF4);
            RemoteKey(&keyboard, RkLeftAlt, false);
            break;
    }
    ExpectEndedInOrderAtZero(&prog);
    // Up's drive was stopped once, when the shell took the keys or closed the window, and nothing
    // drove after it.
    EXPECT_EQ(TraceValues(ReadTrace(prog.trace)), (std::vector<int>{0, 1, 0}));
}

INSTANTIATE_TEST_SUITE_P(Gnome, InGnome, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Without GNOME's shell the tier says why and counts as skipped (exit 77).
int main(int argc, char** argv) {
    const std::string why = GnomeMissing();
    if (!why.empty()) {
        std::printf("skipped: no GNOME shell: %s\n", why.c_str());
        return 77;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
