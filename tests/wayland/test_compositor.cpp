// The program in a real Wayland compositor, natively and through XWayland, with keys from one
// long-lived keyboard of the compositor's seat: the window shows the start-up screen, an arrow
// drives and its release stops the car with Num Lock on and off and after a quick focus bounce,
// the window moved out of sight stops it too, Esc and the compositor's close request end the
// program with the port at 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/app.h"
#include "tests/e2e/pngread.h"
#include "tests/e2e/program.h"
#include "tests/e2e/screen.h"
#include "tests/e2e/trace.h"
#include "tests/wayland/compositor.h"
#include "tests/wayland/ending.h"
#include "tests/wayland/virtualkeyboard.h"

namespace {

// The golden start-up screen's session name (the scripted backend's stamp name).
constexpr const char* GoldenSessionName = "9#5#7#21.#12";
// What changes by itself or depends on the pointer: the first row's held time, and the
// program's cursor, which no pointer device moves here from where the program puts it at the
// start, the middle of the screen.
const std::vector<Area> Unsteady = {{423, 109, 463, 119}, {320, 240, 331, 258}};

enum class Way { Release, Hidden, FocusBounce, Esc, CompositorClose };

struct WaylandCase {
    const char* name;
    bool xwayland;  // through XWayland (the program's X11 driver), else native Wayland
    Way way;
    bool num_lock;
    // Started with --desktop-num-lock: with Num Lock off, the arrow's release alone would not stop
    // the car, so only the loss of the keys can.
    bool follow_num_lock = false;
};

const WaylandCase Cases[] = {
    {"NativeReleaseNumLockOn", false, Way::Release, true},
    {"NativeReleaseNumLockOff", false, Way::Release, false},
    {"NativeHidden", false, Way::Hidden, false, true},
    {"NativeFocusBounce", false, Way::FocusBounce, true},
    {"NativeEsc", false, Way::Esc, false},
    {"NativeCompositorClose", false, Way::CompositorClose, false},
    {"XWaylandReleaseNumLockOn", true, Way::Release, true},
    {"XWaylandReleaseNumLockOff", true, Way::Release, false},
    {"XWaylandHidden", true, Way::Hidden, false, true},
    {"XWaylandFocusBounce", true, Way::FocusBounce, true},
    {"XWaylandEsc", true, Way::Esc, false},
    {"XWaylandCompositorClose", true, Way::CompositorClose, false},
};

void PrintTo(const WaylandCase& c, std::ostream* os) {
    *os << c.name;
}

class InCompositor : public ::testing::TestWithParam<WaylandCase> {
  protected:
    static Compositor compositor;
    static VirtualKeyboard keyboard;
    static std::string missing;      // why no compositor can run here
    static std::string start_error;  // why it did not start
    Program prog;

    static void SetUpTestSuite() {
        missing = CompositorMissing();
        if (!missing.empty()) return;
        if (StartCompositor(&compositor, &start_error))
            OpenVirtualKeyboard(compositor.socket, &keyboard, &start_error);
    }
    static void TearDownTestSuite() {
        CloseVirtualKeyboard(&keyboard);
        StopCompositor(&compositor);
    }
    void SetUp() override {
        if (!missing.empty()) GTEST_SKIP() << "no compositor: " << missing;
        ASSERT_TRUE(start_error.empty()) << start_error;
    }
    void TearDown() override {
        for (uint32_t key : {VkUp, VkEsc}) VirtualKeyPress(&keyboard, key, false);
        StopProgram(&prog);
    }

    std::string Output() { return ReadFileBytes(prog.output); }
    // Waits until the trace holds `value` written at or after since_us; its index or -1.
    int AwaitTrace(int value, int64_t since_us) {
        int index = -1;
        WaitFor(
            [&] {
                return (index = FindTraceValue(ReadTrace(prog.trace), value, 0, since_us)) >= 0;
            },
            5000);
        return index;
    }

    // Starts the program in the compositor through its dialogue, and waits for its window to
    // have the focus and show the start-up screen; *win: where it is.
    void Start(bool xwayland, const std::vector<std::string>& args, AppWindow* win,
               std::vector<uint32_t>* shot) {
        std::string error;
        std::vector<std::string> set, unset;
        if (xwayland) {
            std::string display = XWaylandDisplay(&compositor);
            ASSERT_FALSE(display.empty()) << "no XWayland; the compositor's output:\n"
                                          << ReadFileBytes(compositor.log);
            set = {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11"};
            unset = {"WAYLAND_DISPLAY"};
        } else {
            // Natively the window's pixels go through Mesa's GL, which leaks at the end from
            // libraries SDL has unloaded by then: the leak checker cannot name them, so it is
            // off for these runs (the program's own code is leak-checked in every other run).
            set = {"WAYLAND_DISPLAY=" + compositor.socket,
                   "XDG_RUNTIME_DIR=" + compositor.runtime_dir, "SDL_VIDEODRIVER=wayland",
                   "ASAN_OPTIONS=detect_leaks=0"};
            unset = {"DISPLAY"};
        }
        ASSERT_TRUE(LaunchProgramWith(&prog, YOLK_PROGRAM, args, set, unset, &error)) << error;
        auto asked = [&](const char* text) {
            return WaitFor(
                [&] { return Output().find(text) != std::string::npos || ProgramExited(&prog); },
                20000);
        };
        ASSERT_TRUE(asked("[E/H]") && !ProgramExited(&prog)) << Output();
        WriteInput(&prog, "H\n");
        ASSERT_TRUE(asked("Oturum") && !ProgramExited(&prog)) << Output();
        WriteInput(&prog, std::string(GoldenSessionName) + "\n");
        TreeWindow tree;
        ASSERT_TRUE(WaitFor(
                        [&] {
                            return ProgramExited(&prog) ||
                                   (FindTreeWindow(&compositor, WindowTitle, &tree) &&
                                    tree.focused);
                        },
                        20000, 20000) &&
                    !ProgramExited(&prog))
            << "no focused window titled \"" << WindowTitle
            << "\" (program: " << DescribeStatus(prog) << ")\n"
            << Output();
        EXPECT_EQ(tree.shell, xwayland ? "xwayland" : "xdg_shell");
        win->root_x = tree.x;
        win->root_y = tree.y;
        win->width = tree.width;
        win->height = tree.height;
        win->scale = std::max(1, std::min(tree.width / 640, tree.height / 480));
        win->offset_x = (tree.width - 640 * win->scale) / 2;
        win->offset_y = (tree.height - 480 * win->scale) / 2;
        Shot s;
        ASSERT_TRUE(WaitFor(
            [&] {
                s.width = tree.width;
                s.height = tree.height;
                return GrabArea(&compositor, tree.x, tree.y, tree.width, tree.height, &s.rgb) &&
                       ScreenShown(s, *win);
            },
            10000, 50000))
            << "the window never showed the start-up screen\n"
            << Output();
        *shot = s.rgb;
    }
};

Compositor InCompositor::compositor;
VirtualKeyboard InCompositor::keyboard;
std::string InCompositor::missing;
std::string InCompositor::start_error;

TEST_P(InCompositor, ShowsTheScreenDrivesAndLeavesThePortAtZero) {
    const WaylandCase& c = GetParam();
    AppWindow win;
    std::vector<uint32_t> pixels;
    const std::vector<std::string> args = c.follow_num_lock
                                              ? std::vector<std::string>{"--desktop-num-lock"}
                                              : std::vector<std::string>{};
    ASSERT_NO_FATAL_FAILURE(Start(c.xwayland, args, &win, &pixels));

    // The start-up screen, pixel for pixel as the golden image, at twice its size on the
    // 1920x1080 output, each pixel a sharp 2x2 block.
    EXPECT_EQ(win.scale, 2) << win.width << "x" << win.height;
    int w = 0, h = 0;
    Screen golden;
    ASSERT_TRUE(ReadPngRgb(YOLK_SOURCE_DIR "/tests/golden/startup.png", &w, &h, &golden));
    Shot shot{win.width, win.height, pixels};
    Screen shown(640 * 480);
    std::string report;
    int differences = -1;
    // The first pass may still be drawing the table's first row: allow it a moment.
    WaitFor(
        [&] {
            if (differences >= 0 &&
                !GrabArea(&compositor, win.root_x, win.root_y, win.width, win.height, &shot.rgb))
                return false;
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x)
                    shown[static_cast<size_t>(y) * 640 + x] = LogicalRgb(shot, win, x, y);
            report.clear();
            return (differences = CompareScreens(shown, golden, Unsteady, &report)) == 0;
        },
        5000, 50000);
    const std::string actual = std::string("wayland-") + c.name + ".actual.png";
    if (differences != 0) WriteScreenPng(shown, actual);
    int blurred = 0;
    for (int y = 0; y < win.height; ++y)
        for (int x = 0; x < win.width; ++x) {
            const int bx = win.offset_x + (x - win.offset_x) / win.scale * win.scale;
            const int by = win.offset_y + (y - win.offset_y) / win.scale * win.scale;
            if (x < win.offset_x || y < win.offset_y || bx >= win.width || by >= win.height)
                continue;
            blurred += shot.rgb[static_cast<size_t>(y) * win.width + x] !=
                       shot.rgb[static_cast<size_t>(by) * win.width + bx];
        }
    EXPECT_EQ(blurred, 0) << "window pixels unlike the rest of their screen pixel's block";
    EXPECT_EQ(differences, 0) << "pixels differ from the golden image (shown screen saved as "
                              << actual << "):\n"
                              << report;

    ASSERT_TRUE(VirtualNumLock(&keyboard, c.num_lock));
    int64_t pressed = ClockUs();
    ASSERT_TRUE(VirtualKeyPress(&keyboard, VkUp, true));
    ASSERT_GE(AwaitTrace(1, pressed), 0) << "Up did not drive the port to 1\n" << Output();
    switch (c.way) {
        case Way::Release: {
            // Released, the car stops at once, with Num Lock on or off; the arrow drives again.
            int64_t released = ClockUs();
            VirtualKeyPress(&keyboard, VkUp, false);
            int zero = AwaitTrace(0, released);
            ASSERT_GE(zero, 0) << "releasing Up did not stop the car";
            EXPECT_EQ(zero + 1u, ReadTrace(prog.trace).size()) << "more was written after the stop";
            int64_t again = ClockUs();
            VirtualKeyPress(&keyboard, VkUp, true);
            EXPECT_GE(AwaitTrace(1, again), 0) << "Up did not drive again";
            int64_t last = ClockUs();
            VirtualKeyPress(&keyboard, VkUp, false);
            EXPECT_GE(AwaitTrace(0, last), 0) << "the second release did not stop the car";
            EXPECT_FALSE(ProgramExited(&prog)) << DescribeStatus(prog);
            return;
        }
        case Way::Hidden: {
            // Moved out of sight while Up is held: the keys go elsewhere, the car stops.
            int64_t hidden = ClockUs();
            ASSERT_TRUE(SwayCommand(&compositor, "[title=\"^YOLKUMAN\"] move scratchpad"));
            EXPECT_GE(AwaitTrace(0, hidden), 0) << "the car drove on without the keys";
            EXPECT_FALSE(ProgramExited(&prog)) << DescribeStatus(prog);
            return;
        }
        case Way::FocusBounce: {
            // Hidden and shown again at once: the Num Lock state a client reads just after such a
            // bounce may be wrong (XWayland's reads off), and the release must stop the car still.
            VirtualKeyPress(&keyboard, VkUp, false);
            ASSERT_TRUE(SwayCommand(&compositor, "[title=\"^YOLKUMAN\"] move scratchpad"));
            ASSERT_TRUE(SwayCommand(&compositor, "[title=\"^YOLKUMAN\"] scratchpad show"));
            TreeWindow tree;
            ASSERT_TRUE(WaitFor(
                [&] { return FindTreeWindow(&compositor, WindowTitle, &tree) && tree.focused; },
                5000, 20000))
                << "the window did not get the focus back";
            int64_t again = ClockUs();
            VirtualKeyPress(&keyboard, VkUp, true);
            ASSERT_GE(AwaitTrace(1, again), 0) << "Up did not drive after the bounce";
            int64_t released = ClockUs();
            VirtualKeyPress(&keyboard, VkUp, false);
            EXPECT_GE(AwaitTrace(0, released), 0) << "the release after the bounce did not stop";
            return;
        }
        case Way::Esc:
            VirtualKeyPress(&keyboard, VkEsc, true);
            break;
        case Way::CompositorClose:
            ASSERT_TRUE(SwayCommand(&compositor, "[title=\"^YOLKUMAN\"] kill"));
            break;
    }
    // Ended in order while Up was held, with the port at 0.
    ExpectEndedInOrderAtZero(&prog);
}

INSTANTIATE_TEST_SUITE_P(Wayland, InCompositor, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
