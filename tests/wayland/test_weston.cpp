// The program through weston's XWayland on a 1280x1024 output, whose desktop says nothing of
// the panel it draws: the window starts at a size whose frame fits the output.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/e2e/app.h"
#include "tests/e2e/program.h"
#include "tests/e2e/trace.h"
#include "tests/wayland/weston.h"
// Last: its macros (None, Bool) clash with the names of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int OutputWidth = 1280, OutputHeight = 1024;

struct Placed {
    int x = 0, y = 0, width = 0, height = 0;
};

Placed RootGeometry(Display* dpy, Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy, w, &a);
    Placed p;
    Window child = 0;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &p.x, &p.y, &child);
    p.width = a.width;
    p.height = a.height;
    return p;
}

// The viewable window titled `title` below `under` (weston's window manager puts it in a frame),
// and that frame, the child of the root holding it.
bool FindTitled(Display* dpy, Window under, Window top, const std::string& title, Window* found,
                Window* frame) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, under, &root, &parent, &children, &count)) return false;
    bool hit = false;
    for (unsigned i = 0; i < count && !hit; ++i) {
        const Window here = under == root ? children[i] : top;
        // WM_NAME as it stands, whatever its encoding (SDL's is UTF-8; the title is ASCII).
        XTextProperty name{};
        XWindowAttributes a{};
        if (XGetWMName(dpy, children[i], &name) && name.value != nullptr &&
            title == std::string(reinterpret_cast<char*>(name.value), name.nitems) &&
            XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable) {
            *found = children[i];
            *frame = here;
            hit = true;
        }
        if (name.value != nullptr) XFree(name.value);
        if (!hit) hit = FindTitled(dpy, children[i], here, title, found, frame);
    }
    if (children != nullptr) XFree(children);
    return hit;
}

TEST(InWeston, TheStartSizeFitsTheOutputThroughXWayland) {
    Weston weston;
    std::string error;
    ASSERT_TRUE(StartWeston(&weston, OutputWidth, OutputHeight, &error)) << error;
    Program prog;
    ASSERT_TRUE(LaunchProgramWith(&prog, YOLK_PROGRAM, {},
                                  {"DISPLAY=" + weston.x_display, "SDL_VIDEODRIVER=x11"},
                                  {"WAYLAND_DISPLAY"}, &error))
        << error;
    auto output = [&] { return ReadFileBytes(prog.output); };
    auto asked = [&](const char* text) {
        return WaitFor(
            [&] { return output().find(text) != std::string::npos || ProgramExited(&prog); },
            20000);
    };
    Display* dpy = XOpenDisplay(weston.x_display.c_str());
    EXPECT_NE(dpy, nullptr) << "cannot connect to " << weston.x_display;
    if (dpy != nullptr && asked("[E/H]") && WriteInput(&prog, "H\n") && asked("Oturum") &&
        WriteInput(&prog, "T1\n")) {
        Window window = 0, frame = 0;
        const Window root = DefaultRootWindow(dpy);
        const bool shown =
            WaitFor([&] { return FindTitled(dpy, root, root, WindowTitle, &window, &frame); },
                    20000, 20000);
        EXPECT_TRUE(shown) << "no window titled \"" << WindowTitle << "\"\n" << output();
        if (shown) {
            const Placed w = RootGeometry(dpy, window);
            const Placed f = RootGeometry(dpy, frame);
            // 2x would be 1280x960 and its frame taller than the output.
            EXPECT_EQ(w.width, 640);
            EXPECT_EQ(w.height, 480);
            EXPECT_TRUE(f.x >= 0 && f.y >= 0 && f.x + f.width <= OutputWidth &&
                        f.y + f.height <= OutputHeight)
                << "the window's frame " << f.width << "x" << f.height << "+" << f.x << "+" << f.y
                << " does not fit the " << OutputWidth << "x" << OutputHeight << " output";
        }
    } else {
        ADD_FAILURE() << "the dialogue did not come\n" << output();
    }
    if (dpy != nullptr) XCloseDisplay(dpy);
    StopProgram(&prog);
    StopWeston(&weston);
}

}  // namespace

// Without weston the tier says why and counts as skipped (exit 77).
int main(int argc, char** argv) {
    const std::string why = WestonMissing();
    if (!why.empty()) {
        std::printf("skipped: no weston: %s\n", why.c_str());
        return 77;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
