// The framebuffer's changed areas: rectangles marked where pixels are written, taken by presenters.
#include <cstdlib>

#include "platform/graphics.h"
#include "platform/surface.h"

namespace {

// Rectangles nearer than this are joined: one rectangle per text or shape, not per pixel.
constexpr int join_gap = 8;

struct DirtyState {
    DirtyRect rects[MaxDirtyRects] = {};
    int count = 0;
    int last = 0;  // the rectangle the previous mark went into: the next one usually does too
};
DirtyState dirty;

bool Near(const DirtyRect& r, int x1, int y1, int x2, int y2) {
    return x1 <= r.x2 + join_gap && x2 >= r.x1 - join_gap && y1 <= r.y2 + join_gap &&
           y2 >= r.y1 - join_gap;
}

void Join(DirtyRect* r, int x1, int y1, int x2, int y2) {
    if (x1 < r->x1) r->x1 = x1;
    if (y1 < r->y1) r->y1 = y1;
    if (x2 > r->x2) r->x2 = x2;
    if (y2 > r->y2) r->y2 = y2;
}

long Area(int x1, int y1, int x2, int y2) {
    return static_cast<long>(x2 - x1 + 1) * (y2 - y1 + 1);
}

// How much r grows when it takes in the rectangle.
long Growth(const DirtyRect& r, int x1, int y1, int x2, int y2) {
    DirtyRect u = r;
    Join(&u, x1, y1, x2, y2);
    return Area(u.x1, u.y1, u.x2, u.y2) - Area(r.x1, r.y1, r.x2, r.y2);
}

}  // namespace

void MarkDirty(int x1, int y1, int x2, int y2) {
    if (dirty.count > 0) {
        const DirtyRect& r = dirty.rects[dirty.last];
        if (x1 >= r.x1 && x2 <= r.x2 && y1 >= r.y1 && y2 <= r.y2) return;
    }
    for (int i = 0; i < dirty.count; ++i) {
        if (!Near(dirty.rects[i], x1, y1, x2, y2)) continue;
        Join(&dirty.rects[i], x1, y1, x2, y2);
        dirty.last = i;
        return;
    }
    if (dirty.count < MaxDirtyRects) {
        dirty.rects[dirty.count] = {x1, y1, x2, y2};
        dirty.last = dirty.count++;
        return;
    }
    int best = 0;
    for (int i = 1; i < dirty.count; ++i) {
        if (Growth(dirty.rects[i], x1, y1, x2, y2) < Growth(dirty.rects[best], x1, y1, x2, y2))
            best = i;
    }
    Join(&dirty.rects[best], x1, y1, x2, y2);
    dirty.last = best;
}

int TakeDirtyRects(DirtyRect out[MaxDirtyRects]) {
    int n = dirty.count;
    for (int i = 0; i < n; ++i) out[i] = dirty.rects[i];
    dirty.count = 0;
    dirty.last = 0;
    return n;
}

bool AnyDirty() {
    return dirty.count > 0;
}
