// Opening the display: a driver that shows nothing counts only when asked for, and with no
// display at all the open fails instead of drawing into nowhere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/graphics.h"
#include "platform/mouse_driver.h"
#include "platform/real/real.h"

namespace {

TEST(Display, DriversThatShowNothingCountOnlyWhenAskedFor) {
    struct DriverCase {
        const char* driver;
        const char* asked;
        bool accepted;
    };
    const DriverCase cases[] = {
        {"x11", nullptr, true},        {"wayland", nullptr, true},
        {"kmsdrm", nullptr, true},     {"x11", "x11", true},
        {"offscreen", nullptr, false}, {"dummy", nullptr, false},
        {"offscreen", "x11", false},   {"offscreen", "offscreen", true},
        {"dummy", "dummy", true},      {"offscreen", "x11,offscreen", true},
        {nullptr, nullptr, false},
    };
    for (const DriverCase& c : cases) {
        EXPECT_EQ(AcceptVideoDriver(c.driver, c.asked), c.accepted)
            << (c.driver ? c.driver : "(none)") << " asked " << (c.asked ? c.asked : "(none)");
    }
}

// Wayland is looked for only where libwayland can look without complaining on stderr.
TEST(Display, WaylandIsTriedOnlyWhereItCanBeLookedFor) {
    struct WaylandCase {
        const char* display;
        const char* runtime_dir;
        bool reachable;
    };
    const WaylandCase cases[] = {
        {nullptr, nullptr, false},
        {"wayland-0", nullptr, false},
        {nullptr, "", false},
        {"wayland-0", "run/user/1000", false},
        {nullptr, "/run/user/1000", true},
        {"wayland-1", "/run/user/1000", true},
        {"/run/user/1000/wayland-0", nullptr, true},
    };
    for (const WaylandCase& c : cases)
        EXPECT_EQ(WaylandReachable(c.display, c.runtime_dir), c.reachable)
            << (c.display ? c.display : "(none)") << " in "
            << (c.runtime_dir ? c.runtime_dir : "(none)");
}

// A named Wayland display comes first (the compositor's own window, not XWayland's); one that
// only the runtime directory points at keeps SDL's place; one that cannot be looked for is out.
TEST(Display, NamedWaylandDisplayIsTriedFirst) {
    const std::vector<std::string> sdl = {"x11", "wayland", "KMSDRM", "offscreen", "dummy"};
    struct OrderCase {
        const char* display;
        const char* runtime_dir;
        const char* order;
    };
    const OrderCase cases[] = {
        {"wayland-0", "/run/user/1000", "wayland,x11,KMSDRM,offscreen,dummy"},
        {"/tmp/w/wayland-1", nullptr, "wayland,x11,KMSDRM,offscreen,dummy"},
        {nullptr, "/run/user/1000", "x11,wayland,KMSDRM,offscreen,dummy"},
        {"", "/run/user/1000", "x11,wayland,KMSDRM,offscreen,dummy"},
        {"wayland-0", nullptr, "x11,KMSDRM,offscreen,dummy"},
        {nullptr, nullptr, "x11,KMSDRM,offscreen,dummy"},
    };
    for (const OrderCase& c : cases)
        EXPECT_EQ(VideoDriverOrder(sdl, c.display, c.runtime_dir), c.order)
            << (c.display ? c.display : "(none)") << " in "
            << (c.runtime_dir ? c.runtime_dir : "(none)");
    EXPECT_EQ(VideoDriverOrder({"x11"}, "wayland-0", "/run/user/1000"), "x11");
    EXPECT_EQ(VideoDriverOrder({"wayland"}, "wayland-0", "/run/user/1000"), "wayland");
}

TEST(Display, ScaleIsTheLargestWholeFactorThatFits) {
    struct FitCase {
        int width, height, scale;
    };
    const FitCase cases[] = {
        {1920, 1080 - 40, 2}, {1920, 1053 - 37, 2}, {1366, 768 - 40, 1}, {3840, 2160 - 40, 4},
        {2560, 1440 - 40, 2}, {1280, 960, 2},       {1279, 960, 1},      {1280, 959, 1},
        {1920, 1440, 3},      {600, 400, 1},        {0, 0, 1},
    };
    for (const FitCase& c : cases)
        EXPECT_EQ(FitScale(c.width, c.height), c.scale) << c.width << "x" << c.height;
}

// DisplayOpen in a child with the given environment; its exit status says what it returned.
int OpenInChild(bool offscreen_asked) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        if (offscreen_asked) {
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
        } else {
            unsetenv("SDL_VIDEODRIVER");
        }
        bool opened = DisplayOpen();
        if (opened) {
            // The polls and waits of the system present into the window without trouble.
            PumpEvents(PumpPaced);
            WaitUntilUs(MonotonicUs() + 20000);
            DisplayClose();
        }
        _exit(opened ? 10 : 11);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(Display, WithNoDisplayTheOpenFails) {
    struct stat st;
    if (stat("/dev/dri", &st) == 0) GTEST_SKIP() << "a DRM device may serve as a display here";
    EXPECT_EQ(OpenInChild(false), 11);
}

TEST(Display, OffscreenDriverAskedForByNameOpens) {
    EXPECT_EQ(OpenInChild(true), 10);
}

// The picture as shown, checked in a child on the offscreen driver; every failed check is named
// on stderr and makes the exit status non-zero.
[[noreturn]] void ShowAndLook() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        if (!ok) std::fprintf(stderr, "failed: %s\n", what), ++failures;
    };
    auto shown = [&](int wx, int wy) {
        uint32_t rgb = 0xDEADBEEF;
        return WindowPixelRgb(wx, wy, &rgb) ? rgb : 0xDEADBEEF;
    };
    int driver = 0, mode = 0;
    InitGraph(&driver, &mode, "");
    if (GraphResult() != grOk) _exit(90);
    SetFillStyle(SolidFill, Cyan);
    Bar(0, 0, ScreenWidth - 1, ScreenHeight - 1);
    PutPixel(100, 100, Red);
    MouseRegs show;
    show.ax = 1;
    MouseInterrupt(&show);
    // 1400x1000 holds the screen twice over: scale 2, margins of 60 and 20.
    WindowSetSize(1400, 1000);
    WaitUntilUs(MonotonicUs() + 40000);
    // After the resize: a window with the mouse's focus (SDL 2.32's offscreen one has it) maps
    // the pointer again from where the mouse is.
    MousePointerAt(200, 150);
    WaitUntilUs(MonotonicUs() + 40000);
    const int ox = 60, oy = 20;
    check(shown(0, 0) == 0x000000, "letterbox margin is black");
    check(shown(ox + 200, oy + 200) == 0xAA0000 && shown(ox + 201, oy + 201) == 0xAA0000,
          "a screen pixel covers a 2x2 block");
    check(shown(ox + 202, oy + 200) == 0x00AAAA, "the next block is the next pixel");
    check(shown(ox + 2 * 200, oy + 2 * 150) == 0x000000, "the cursor's tip is drawn");
    check(shown(ox + 2 * 202, oy + 2 * 155) == 0xFFFFFF, "the cursor's face is white");
    check(FrameBuffer()[150 * ScreenWidth + 200] == Cyan, "the cursor is not in the framebuffer");
    int x = 0, y = 0;
    WindowToScreen(ox + 2 * 100 + 1, oy + 2 * 100 + 1, &x, &y);
    check(x == 100 && y == 100, "window position maps back to the screen pixel");
    WindowToScreen(5, 5, &x, &y);
    check(x == 0 && y == 0, "a position in the margin maps to the screen's edge");
    MouseRegs hide;
    hide.ax = 2;
    MouseInterrupt(&hide);
    WaitUntilUs(MonotonicUs() + 40000);
    check(shown(ox + 2 * 200, oy + 2 * 150) == 0x00AAAA, "a hidden cursor leaves the picture");
    CloseGraph();
    _exit(failures == 0 ? 0 : 1);
}

TEST(Display, ShowsTheFramebufferScaledLetterboxedWithTheCursorOverIt) {
    EXPECT_EXIT(ShowAndLook(), ::testing::ExitedWithCode(0), "");
}

// The picture a window of w x h should show: the screen at shown_w x shown_h from (ox, oy), each
// window pixel the screen pixel it falls on, the cursor over it when shown; black around.
int PictureMismatches(int w, int h, int shown_w, int shown_h, int ox, int oy) {
    int cx = 0, cy = 0;
    bool cursor = MouseCursorShown(&cx, &cy);
    std::vector<uint32_t> row(ScreenWidth);
    int bad = 0, row_y = -1;
    for (int wy = 0; wy < h; ++wy) {
        for (int wx = 0; wx < w; ++wx) {
            uint32_t want = 0;
            if (wx >= ox && wx < ox + shown_w && wy >= oy && wy < oy + shown_h) {
                int lx = (wx - ox) * ScreenWidth / shown_w, ly = (wy - oy) * ScreenHeight / shown_h;
                if (ly != row_y) {
                    for (int x = 0; x < ScreenWidth; ++x)
                        row[x] = EgaPalette[FrameBuffer()[ly * ScreenWidth + x]];
                    if (cursor) DrawCursorRow(row.data(), ly, cx, cy, 0x000000, 0xFFFFFF);
                    row_y = ly;
                }
                want = row[lx];
            }
            uint32_t got = 0xDEADBEEF;
            if (!WindowPixelRgb(wx, wy, &got) || got != want) ++bad;
        }
    }
    return bad;
}

// Some drawing of every kind, different each time.
void DrawSomething(int i) {
    SetFillStyle(i % 3 == 0 ? InterleaveFill : SolidFill, (i * 5) % 16);
    Bar((i * 53) % 600, (i * 31) % 440, (i * 53) % 600 + 30, (i * 31) % 440 + 25);
    SetColor((i * 7 + 3) % 16);
    Line((i * 71) % 640, (i * 13) % 480, (i * 29) % 640, (i * 83) % 480);
    Circle((i * 37) % 640, (i * 41) % 480, 3 + i % 20);
    SetTextStyle(i % 2 == 0 ? DefaultFont : SmallFont, HorizDir, i % 2 == 0 ? 1 : 4);
    OutTextXY((i * 17) % 600, (i * 23) % 470, "  12.5 378h");
}

// Every size down to 1x1 shows the screen, scaled down by nearest pixel below 640x480, and the
// mouse maps back onto the screen's pixels; then, pass after pass of drawing and cursor moves,
// the window shows exactly the framebuffer with the cursor over it.
[[noreturn]] void SmallWindowsAndEveryPass() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    int failures = 0;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) std::fprintf(stderr, "failed: %s\n", what.c_str()), ++failures;
    };
    int driver = 0, mode = 0;
    InitGraph(&driver, &mode, "");
    if (GraphResult() != grOk) _exit(90);
    for (int i = 0; i < 8; ++i) DrawSomething(i);
    struct Size {
        int w, h, shown_w, shown_h, ox, oy;
        int wx, wy, lx, ly;  // a window pixel and the screen pixel it maps to
    };
    const Size sizes[] = {
        {1280, 960, 1280, 960, 0, 0, 201, 201, 100, 100},
        {1, 1, 1, 1, 0, 0, 0, 0, 0, 0},
        {320, 240, 320, 240, 0, 0, 50, 50, 100, 100},
        {639, 479, 639, 479, 0, 0, 638, 478, 638, 478},
        {320, 100, 133, 100, 93, 0, 93 + 66, 50, 317, 240},
        {1280, 960, 1280, 960, 0, 0, 1279, 959, 639, 479},
    };
    for (const Size& z : sizes) {
        std::string at = std::to_string(z.w) + "x" + std::to_string(z.h);
        WindowSetSize(z.w, z.h);
        WaitUntilUs(MonotonicUs() + 40000);
        check(PictureMismatches(z.w, z.h, z.shown_w, z.shown_h, z.ox, z.oy) == 0,
              at + ": the whole picture");
        DrawSomething(z.w + z.h);
        WaitUntilUs(MonotonicUs() + 40000);
        check(PictureMismatches(z.w, z.h, z.shown_w, z.shown_h, z.ox, z.oy) == 0,
              at + ": a change drawn at this size");
        int x = -1, y = -1;
        WindowToScreen(z.wx, z.wy, &x, &y);
        check(x == z.lx && y == z.ly,
              at + ": the mouse maps to " + std::to_string(x) + "," + std::to_string(y));
    }
    WindowSetSize(ScreenWidth, ScreenHeight);
    WaitUntilUs(MonotonicUs() + 40000);
    MouseRegs show;
    show.ax = 1;
    MouseInterrupt(&show);
    for (int pass = 0; pass < 30; ++pass) {
        DrawSomething(100 + pass);
        MousePointerAt((pass * 97) % ScreenWidth, (pass * 59) % ScreenHeight);
        MouseRegs regs;
        regs.ax = pass % 7 == 3 ? 2 : 1;  // now and then hidden for a pass
        if (pass % 7 == 3 || pass % 7 == 4) MouseInterrupt(&regs);
        PumpEvents(PumpPaced);
        WaitUntilUs(MonotonicUs() + 20000);
        check(PictureMismatches(ScreenWidth, ScreenHeight, ScreenWidth, ScreenHeight, 0, 0) == 0,
              "pass " + std::to_string(pass) + ": the window shows the framebuffer");
    }
    CloseGraph();
    _exit(failures == 0 ? 0 : 1);
}

TEST(Display, AnyWindowSizeShowsTheScreenAndEveryPassShowsTheFramebuffer) {
    EXPECT_EXIT(SmallWindowsAndEveryPass(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

// libdecor's lines about its plugins are kept back, whatever else came with them, and only its
// "no plugins" line means the window has no title bar.
TEST(Display, LibdecorLinesAreKeptBackAndTheRestGoesThrough) {
    struct WordsCase {
        const char* text;
        bool no_plugin;
        const char* rest;
    };
    const WordsCase cases[] = {
        {"Couldn't open plugin directory: No such file or directory\n"
         "No plugins found, falling back on no decorations\n",
         true, ""},
        {"libdecor-gtk-WARNING: Failed to initialize GTK\n"
         "Failed to load plugin 'libdecor-gtk.so': failed to init\n"
         "other: a line of its own\n"
         "No plugins found, falling back on no decorations\n",
         true, "other: a line of its own\n"},
        {"Failed to load plugin 'libdecor-gtk.so': failed to init\n", false, ""},
        {"first\nsecond without an end", false, "first\nsecond without an end"},
        {"", false, ""},
    };
    for (const WordsCase& c : cases) {
        std::string rest = "stale";
        EXPECT_EQ(LibdecorFoundNoPlugin(c.text, &rest), c.no_plugin) << c.text;
        EXPECT_EQ(rest, c.rest) << c.text;
    }
}

// The start scale leaves the window and its decorations inside the usable area; where the
// desktop does not say what its panels take (usable area = display), room is left for one.
TEST(Display, StartScaleFitsTheUsableArea) {
    struct AreaCase {
        const char* name;
        StartArea area;
        int scale;
    };
    const AreaCase cases[] = {
        {"weston 1280x1024, nothing said", {1280, 1024, 1280, 1024, 0, 0, 0, 0}, 1},
        {"GNOME 1280x1024, top bar said", {1280, 992, 1280, 1024, 37, 0, 0, 0}, 1},
        {"sway 1920x1080, nothing said", {1920, 1080, 1920, 1080, 0, 0, 0, 0}, 2},
        {"1920x1080, panel said", {1920, 1053, 1920, 1080, 37, 0, 0, 0}, 2},
        {"1920x1080, tall decorations", {1920, 1053, 1920, 1080, 37, 4, 60, 4}, 1},
        {"1366x768", {1366, 768, 1366, 768, 0, 0, 0, 0}, 1},
        {"2560x1440", {2560, 1440, 2560, 1440, 0, 0, 0, 0}, 2},
        {"3840x2160", {3840, 2160, 3840, 2160, 30, 0, 0, 0}, 4},
        {"1920x1440, nothing said", {1920, 1440, 1920, 1440, 0, 0, 0, 0}, 2},
        {"1920x1440, no panel said", {1920, 1440, 1920, 1440 + 1, 0, 0, 0, 0}, 2},
        {"nothing known", {0, 0, 0, 0, 0, 0, 0, 0}, 1},
    };
    for (const AreaCase& c : cases) EXPECT_EQ(StartScaleFor(c.area), c.scale) << c.name;
}
