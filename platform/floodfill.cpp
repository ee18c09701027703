// FloodFill: the whole region is found first, then painted, so a patterned fill cannot stop early.
#include <cstdint>
#include <cstring>

#include "platform/graphics.h"
#include "platform/surface.h"

// A run's start still to be scanned.
struct Seed {
    int16_t x, y;
};
// Enough for any ordinary picture; a region that needs more is finished by sweeping the mask.
constexpr int SeedCapacity = 8192;

static struct {
    uint8_t region[ScreenWidth * ScreenHeight];  // 1 where the pixel belongs to the region
    Seed seeds[SeedCapacity];
    int seed_count;
    bool overflowed;
    int border;
    int top, bottom, left, right;  // the region's bounding box
} ff;

static bool Open(int x, int y) {
    int at = y * ScreenWidth + x;
    return !ff.region[at] && FrameBuffer()[at] != ff.border;
}

static void Mark(int x, int y) {
    ff.region[y * ScreenWidth + x] = 1;
    if (y < ff.top) ff.top = y;
    if (y > ff.bottom) ff.bottom = y;
    if (x < ff.left) ff.left = x;
    if (x > ff.right) ff.right = x;
}

static void Push(int x, int y) {
    if (ff.seed_count == SeedCapacity) {
        ff.overflowed = true;
        return;
    }
    ff.seeds[ff.seed_count++] = Seed{int16_t(x), int16_t(y)};
}

// Marks the open run through (x, y) and queues the open runs touching it above and below.
static void ScanRun(int x, int y) {
    if (!Open(x, y)) return;
    int xl = x, xr = x;
    while (xl > 0 && Open(xl - 1, y)) xl--;
    while (xr < ScreenWidth - 1 && Open(xr + 1, y)) xr++;
    for (int i = xl; i <= xr; i++) Mark(i, y);
    for (int ny = y - 1; ny <= y + 1; ny += 2) {
        if (ny < 0 || ny >= ScreenHeight) continue;
        for (int i = xl; i <= xr; i++)
            if (Open(i, ny) && (i == xl || !Open(i - 1, ny))) Push(i, ny);
    }
}

static bool TouchesRegion(int x, int y) {
    const uint8_t* r = ff.region + y * ScreenWidth + x;
    return (x > 0 && r[-1]) || (x < ScreenWidth - 1 && r[1]) || (y > 0 && r[-ScreenWidth]) ||
           (y < ScreenHeight - 1 && r[ScreenWidth]);
}

// Grows the region by whole-screen sweeps until nothing more joins it; used only after the seed
// stack ran out, so memory stays fixed whatever the picture.
static void SweepUntilClosed() {
    bool grew = true;
    while (grew) {
        grew = false;
        for (int y = 0; y < ScreenHeight; y++)
            for (int x = 0; x < ScreenWidth; x++)
                if (Open(x, y) && TouchesRegion(x, y)) Mark(x, y), grew = true;
        for (int y = ScreenHeight - 1; y >= 0; y--)
            for (int x = ScreenWidth - 1; x >= 0; x--)
                if (Open(x, y) && TouchesRegion(x, y)) Mark(x, y), grew = true;
    }
}

void FloodFill(int x, int y, int border) {
    if (x < 0 || x >= ScreenWidth || y < 0 || y >= ScreenHeight) return;
    ff.border = border & 15;
    if (FrameBuffer()[y * ScreenWidth + x] == ff.border) return;
    std::memset(ff.region, 0, sizeof ff.region);
    ff.seed_count = 0;
    ff.overflowed = false;
    ff.top = ff.left = ScreenWidth + ScreenHeight;
    ff.bottom = ff.right = -1;
    Push(x, y);
    while (ff.seed_count > 0) {
        Seed s = ff.seeds[--ff.seed_count];
        ScanRun(s.x, s.y);
    }
    if (ff.overflowed) SweepUntilClosed();
    for (int row = ff.top; row <= ff.bottom; row++) {
        const uint8_t* r = ff.region + row * ScreenWidth;
        for (int i = ff.left; i <= ff.right; i++) {
            if (!r[i]) continue;
            int start = i;
            while (i < ff.right && r[i + 1]) i++;
            FillSpan(row, start, i);
        }
    }
}
