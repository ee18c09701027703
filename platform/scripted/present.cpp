// The scripted stand-in of the window's presenting: where the real window would show the
// framebuffer (paced polls and waits, never unpaced queries), the changed areas are copied into
// a picture of their own that tests compare with the framebuffer.
#include <cstring>
#include <vector>

#include "platform/graphics.h"
#include "platform/scripted/state.h"

void ScriptSetPresenting(bool on) {
    script.presenting = on;
    script.presented.assign(static_cast<size_t>(ScreenWidth) * ScreenHeight, 0);
    script.presents = 0;
    script.presents_unlike_framebuffer = 0;
    script.watch_counts.clear();
    DirtyRect ignored[MaxDirtyRects];
    TakeDirtyRects(ignored);
}

void ScriptWatchArea(int x1, int y1, int x2, int y2) {
    script.watch = {x1, y1, x2, y2};
    script.watching = true;
}

void ScriptPresent() {
    if (!script.presenting) return;
    DirtyRect rects[MaxDirtyRects];
    const int n = TakeDirtyRects(rects);
    const uint8_t* fb = FrameBuffer();
    for (int i = 0; i < n; ++i) {
        for (int y = rects[i].y1; y <= rects[i].y2; ++y) {
            for (int x = rects[i].x1; x <= rects[i].x2; ++x)
                script.presented[static_cast<size_t>(y) * ScreenWidth + x] =
                    fb[y * ScreenWidth + x];
        }
    }
    ++script.presents;
    if (std::memcmp(script.presented.data(), fb, script.presented.size()) != 0)
        ++script.presents_unlike_framebuffer;
    if (!script.watching) return;
    int lit = 0;
    for (int y = script.watch.y1; y <= script.watch.y2; ++y) {
        for (int x = script.watch.x1; x <= script.watch.x2; ++x)
            lit += script.presented[static_cast<size_t>(y) * ScreenWidth + x] != Black;
    }
    script.watch_counts.push_back(lit);
}

uint64_t ScriptPresents() {
    return script.presents;
}

uint64_t ScriptPresentsUnlikeFramebuffer() {
    return script.presents_unlike_framebuffer;
}

const std::vector<int>& ScriptWatchCounts() {
    return script.watch_counts;
}

const std::vector<uint8_t>& ScriptPresented() {
    return script.presented;
}
