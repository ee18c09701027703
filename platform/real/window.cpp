// The window: the framebuffer shown at the largest whole scale that fits (scaled down in a window
// smaller than it), letterboxed, with the mouse cursor composed over it at presentation.
#include <SDL.h>
#include <poll.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "build_config.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/graphics.h"
#include "platform/i18n.h"
#include "platform/real/real.h"
#include "platform/real/windowicon.h"
#include "port/port.h"

namespace {

// Presented about 60 times a second at most while the picture changes all the time, but a change
// after a quiet while (a new row after the held time's update) is shown at once: one frame
// may come early.
constexpr int64_t frame_us = 16667;
constexpr int assumed_title_bar = 40;  // decorations, while the window manager has not said
constexpr int assumed_panel = 48;      // a desktop's panel, where the desktop does not say

// At most this many rectangles are painted and sent in one presentation; more are joined.
constexpr int MaxShownRects = 256;
// Unchanged columns narrower than this inside a band do not split it.
constexpr int split_gap = 8;
// Rectangles sent to an X server in one go. The server draws a go whole before it takes the
// next request of any client, a key's included, and a scrolled table is about a hundred.
constexpr int rects_per_send = 16;

struct Changes {
    DirtyRect rects[MaxShownRects];
    int count = 0;
};

struct WindowState {
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;  // the surface the picture was last painted on
    SDL_Surface* staging = nullptr;  // painted on instead when the window's is not 32-bit
    int surface_w = 0, surface_h = 0;
    // The painted surface's size and the window's in its units when it was laid out: SDL's
    // mouse positions are in units, the surface may have more pixels (a high-density window).
    int layout_pixels_w = 0, layout_pixels_h = 0, layout_units_w = 0, layout_units_h = 0;
    int shown_w = ScreenWidth, shown_h = ScreenHeight;  // the screen's size in the window
    int offset_x = 0, offset_y = 0;                     // its top-left corner in the window
    std::vector<int> column_of;  // per window column of the shown screen: its screen column
    bool invalid = true;         // everything is to be shown again
    bool cursor_shown = false;
    int cursor_x = 0, cursor_y = 0;
    int64_t frame_due_us = 0;  // presentations are paid for up to here, one frame each
    uint32_t presents = 0;
    int event_fd = -1;
    bool told_no_surface = false;  // the window's pixels could not be had: said once
    uint8_t shown[ScreenWidth * ScreenHeight] = {};  // the framebuffer as last presented
    uint32_t row[ScreenWidth] = {};
    uint32_t colour[16] = {};                  // the palette in the painted surface's format
    Changes changes;                           // what the presentation in progress paints
    SDL_Rect shown_rects[MaxShownRects] = {};  // and where in the window
    DirtyRect unshown[MaxShownRects] = {};     // of the last presentation, not yet shown:
    int unshown_count = 0;                     // input came first
};
WindowState win;

// The largest whole factor at which the window and its decorations fit the usable desktop.
int StartScale() {
    StartArea area;
    SDL_Rect full{0, 0, 0, 0};
    if (SDL_GetDisplayBounds(0, &full) != 0) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) full = {0, 0, mode.w, mode.h};
    }
    SDL_Rect usable = full;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = full;
    area.usable_w = usable.w;
    area.usable_h = usable.h;
    area.display_w = full.w;
    area.display_h = full.h;
    SDL_GetWindowBordersSize(win.window, &area.top, &area.left, &area.bottom, &area.right);
    return StartScaleFor(area);
}

void Layout(SDL_Surface* s) {
    win.layout_pixels_w = s->w;
    win.layout_pixels_h = s->h;
    SDL_GetWindowSize(win.window, &win.layout_units_w, &win.layout_units_h);
    ShownSize(s->w, s->h, &win.shown_w, &win.shown_h);
    win.offset_x = (s->w - win.shown_w) / 2;
    win.offset_y = (s->h - win.shown_h) / 2;
    win.column_of.resize(static_cast<size_t>(win.shown_w));
    for (int x = 0; x < win.shown_w; ++x)
        win.column_of[static_cast<size_t>(x)] =
            static_cast<int>(static_cast<int64_t>(x) * ScreenWidth / win.shown_w);
    for (int i = 0; i < 16; ++i) {
        uint32_t c = EgaPalette[i];
        win.colour[i] = SDL_MapRGB(s->format, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
    }
}

// The window pixels [*from, *to) of the shown screen whose screen pixel lies in [first, last].
void CoveredSpan(int first, int last, int shown, int logical, int* from, int* to) {
    *from = static_cast<int>((static_cast<int64_t>(first) * shown + logical - 1) / logical);
    *to = static_cast<int>((static_cast<int64_t>(last + 1) * shown + logical - 1) / logical);
}

// Paints the screen rectangle r, with the cursor over it, into the surface at the window's
// scale; returns the window rectangle painted (empty when no window pixel shows it).
SDL_Rect PaintRect(SDL_Surface* s, const DirtyRect& r, int cursor_x, int cursor_y, bool cursor) {
    int wx1 = 0, wx2 = 0, wy1 = 0, wy2 = 0;
    CoveredSpan(r.x1, r.x2, win.shown_w, ScreenWidth, &wx1, &wx2);
    CoveredSpan(r.y1, r.y2, win.shown_h, ScreenHeight, &wy1, &wy2);
    if (wx1 >= wx2 || wy1 >= wy2) return SDL_Rect{0, 0, 0, 0};
    const uint8_t* fb = FrameBuffer();
    const int k = win.shown_w / ScreenWidth;
    const bool whole_scale = k >= 1 && win.shown_w == ScreenWidth * k;
    int painted_y = -1;
    for (int wy = wy1; wy < wy2; ++wy) {
        int y = static_cast<int>(static_cast<int64_t>(wy) * ScreenHeight / win.shown_h);
        auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) +
                                                (win.offset_y + wy) * s->pitch) +
                    win.offset_x;
        if (y == painted_y) {
            std::memcpy(out + wx1, reinterpret_cast<uint8_t*>(out + wx1) - s->pitch,
                        static_cast<size_t>(wx2 - wx1) * 4);
            continue;
        }
        for (int x = r.x1; x <= r.x2; ++x) win.row[x] = win.colour[fb[y * ScreenWidth + x] & 15];
        if (cursor)
            DrawCursorRow(win.row, y, cursor_x, cursor_y, win.colour[Black], win.colour[White]);
        if (whole_scale) {
            uint32_t* o = out + wx1;
            for (int x = r.x1; x <= r.x2; ++x) {
                for (int j = 0; j < k; ++j) *o++ = win.row[x];
            }
        } else {
            for (int wx = wx1; wx < wx2; ++wx)
                out[wx] = win.row[win.column_of[static_cast<size_t>(wx)]];
        }
        painted_y = y;
    }
    return SDL_Rect{win.offset_x + wx1, win.offset_y + wy1, wx2 - wx1, wy2 - wy1};
}

// The surface to paint on: the window's own, or for a display of other than 32 bits a staging
// surface of the window's size that is converted when copied over.
SDL_Surface* PaintTarget(SDL_Surface* s) {
    if (s->format->BytesPerPixel == 4) return s;
    if (win.staging != nullptr && (win.staging->w != s->w || win.staging->h != s->h)) {
        SDL_FreeSurface(win.staging);
        win.staging = nullptr;
    }
    if (win.staging == nullptr)
        win.staging = SDL_CreateRGBSurfaceWithFormat(0, s->w, s->h, 32, SDL_PIXELFORMAT_XRGB8888);
    return win.staging;
}

void AddChange(Changes* c, const DirtyRect& r) {
    if (c->count < MaxShownRects) {
        c->rects[c->count++] = r;
        return;
    }
    DirtyRect& last = c->rects[MaxShownRects - 1];
    last = {std::min(last.x1, r.x1), std::min(last.y1, r.y1), std::max(last.x2, r.x2),
            std::max(last.y2, r.y2)};
}

// A band of rows y1..y2 whose changed columns are marked: one rectangle per run of them.
void AddBand(Changes* c, const uint8_t* changed_column, int x1, int x2, int y1, int y2) {
    int run_start = -1, run_end = -1;
    for (int x = x1; x <= x2 + 1; ++x) {
        bool changed = x <= x2 && changed_column[x];
        if (changed) {
            if (run_start < 0) run_start = x;
            run_end = x;
        } else if (run_start >= 0 && (x > x2 || x - run_end > split_gap)) {
            AddChange(c, {run_start, y1, run_end, y2});
            run_start = -1;
        }
    }
}

// What to paint: the pixels of the changed areas that differ from the ones shown, as bands of
// rows with their runs of changed columns (a scrolled table leaves its gaps and its unchanged
// column out), and the cursor's old and new places when it moved, appeared or went.
void ChangedRects(Changes* c, int cursor_x, int cursor_y, bool cursor) {
    DirtyRect taken[MaxDirtyRects];
    int n = TakeDirtyRects(taken);
    const uint8_t* fb = FrameBuffer();
    uint8_t changed_column[ScreenWidth];
    for (int i = 0; i < n; ++i) {
        const DirtyRect t = taken[i];
        int band_y1 = -1;
        for (int y = t.y1; y <= t.y2 + 1; ++y) {
            bool row_changed = false;
            if (y <= t.y2) {
                const uint8_t* from = fb + y * ScreenWidth;
                uint8_t* to = win.shown + y * ScreenWidth;
                if (band_y1 < 0) std::memset(changed_column + t.x1, 0, t.x2 - t.x1 + 1);
                for (int x = t.x1; x <= t.x2; ++x) {
                    if (from[x] == to[x]) continue;
                    to[x] = from[x];
                    changed_column[x] = 1;
                    row_changed = true;
                }
            }
            if (row_changed) {
                if (band_y1 < 0) band_y1 = y;
            } else if (band_y1 >= 0) {
                AddBand(c, changed_column, t.x1, t.x2, band_y1, y - 1);
                band_y1 = -1;
            }
        }
    }
    bool moved = cursor != win.cursor_shown || cursor_x != win.cursor_x || cursor_y != win.cursor_y;
    struct Place {
        bool shown;
        int x, y;
    };
    const Place places[2] = {{win.cursor_shown, win.cursor_x, win.cursor_y},
                             {cursor, cursor_x, cursor_y}};
    for (const Place& p : places) {
        if (!moved || !p.shown) continue;
        DirtyRect r{p.x, p.y, p.x + CursorWidth - 1, p.y + CursorHeight - 1};
        if (r.x2 >= ScreenWidth) r.x2 = ScreenWidth - 1;
        if (r.y2 >= ScreenHeight) r.y2 = ScreenHeight - 1;
        AddChange(c, r);
    }
}

// At a new size the window's pixels show other screen pixels: the pointer, which has not moved,
// now points elsewhere, and the mouse position (so the menu's hover) and the cursor drawn follow
// it at once rather than at the next motion.
void MapPointerAgain(int* cursor_x, int* cursor_y) {
    if (SDL_GetMouseFocus() != win.window) return;
    int wx = 0, wy = 0, x = 0, y = 0;
    SDL_GetMouseState(&wx, &wy);
    WindowToScreen(wx, wy, &x, &y);
    MousePointerAt(x, y);
    MouseCursorShown(cursor_x, cursor_y);
}

// The window's pixels to paint on; null, said once on standard error, when SDL cannot give them.
SDL_Surface* WindowSurface() {
    SDL_Surface* s = SDL_GetWindowSurface(win.window);
    if (s != nullptr || win.told_no_surface) return s;
    win.told_no_surface = true;
    const char* why = SDL_GetError();
    std::fprintf(stderr, _("yolkuman: the window cannot be drawn in (SDL's \"%s\" driver): %s\n"),
                 SDL_GetCurrentVideoDriver(), *why != '\0' ? why : _("no reason given"));
    return nullptr;
}

// Whether input (or any event) waits for the program on the X connection.
bool InputWaiting() {
    if (WindowSystemHoldsEvents(win.window)) return true;
    pollfd p{win.event_fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

// Paints the screen rectangles on s and sends them to the window system. To an X server a few
// at a time: input that comes meanwhile stops the presentation, so the key is taken now and not
// behind the whole picture; the rest is shown by the next one.
void PaintAndSend(SDL_Surface* s, SDL_Surface* window_surface, const DirtyRect* rects, int count) {
    win.unshown_count = 0;
    for (int i = 0; i < count;) {
        int n = win.event_fd < 0 ? count : std::min(rects_per_send, count - i);
        SDL_Rect* shown = win.shown_rects;
        int shown_count = 0;
        if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
        for (int j = i; j < i + n; ++j) {
            SDL_Rect w = PaintRect(s, rects[j], win.cursor_x, win.cursor_y, win.cursor_shown);
            if (w.w > 0 && w.h > 0) shown[shown_count++] = w;
        }
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        if (s != window_surface) {
            for (int j = 0; j < shown_count; ++j) {
                SDL_Rect to = shown[j];
                SDL_BlitSurface(s, &shown[j], window_surface, &to);
            }
        }
        if (shown_count > 0) {
            SDL_UpdateWindowSurfaceRects(win.window, shown, shown_count);
            ++win.presents;
        }
        i += n;
        if (i < count && InputWaiting()) {
            std::copy(rects + i, rects + count, win.unshown);
            win.unshown_count = count - i;
            return;
        }
    }
}

// The rest of a presentation that input stopped.
void ShowTheRest() {
    SDL_Surface* window_surface = WindowSurface();
    SDL_Surface* s = window_surface != nullptr ? PaintTarget(window_surface) : nullptr;
    if (s == nullptr || s != win.surface || s->w != win.surface_w || s->h != win.surface_h) {
        win.unshown_count = 0;
        win.invalid = true;
        return;
    }
    DirtyRect rest[MaxShownRects];
    int n = win.unshown_count;
    std::copy(win.unshown, win.unshown + n, rest);
    PaintAndSend(s, window_surface, rest, n);
}

void Present(int cursor_x, int cursor_y, bool cursor) {
    SDL_Surface* window_surface = WindowSurface();
    if (window_surface == nullptr) return;
    SDL_Surface* s = PaintTarget(window_surface);
    if (s == nullptr) return;
    if (s->w != win.surface_w || s->h != win.surface_h) {
        Layout(s);
        MapPointerAgain(&cursor_x, &cursor_y);
    }
    bool full = win.invalid || s != win.surface || s->w != win.surface_w || s->h != win.surface_h;
    Changes& changes = win.changes;
    changes.count = 0;
    if (full) {
        DirtyRect ignored[MaxDirtyRects];
        TakeDirtyRects(ignored);
        std::memcpy(win.shown, FrameBuffer(), sizeof win.shown);
        AddChange(&changes, {0, 0, ScreenWidth - 1, ScreenHeight - 1});
    } else {
        ChangedRects(&changes, cursor_x, cursor_y, cursor);
    }
    const int count = changes.count;
    win.cursor_shown = cursor;
    win.cursor_x = cursor_x;
    win.cursor_y = cursor_y;
    win.invalid = false;
    if (count == 0) return;
    if (full) {
        win.surface = s;
        win.surface_w = s->w;
        win.surface_h = s->h;
        Layout(s);
        if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
        PaintRect(s, changes.rects[0], cursor_x, cursor_y, cursor);
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        SDL_Rect whole{0, 0, s->w, s->h};
        if (s != window_surface) SDL_BlitSurface(s, &whole, window_surface, &whole);
        SDL_UpdateWindowSurfaceRects(win.window, &whole, 1);
        ++win.presents;
        win.unshown_count = 0;
        return;
    }
    PaintAndSend(s, window_surface, changes.rects, count);
}

}  // namespace

int StartScaleFor(const StartArea& a) {
    const int top = a.top > 0 ? a.top : assumed_title_bar;
    int height = a.usable_h - top - a.bottom;
    // The same area as the whole display: the desktop did not say what its panels take (a
    // Wayland compositor never does), so room is left for one.
    if (a.usable_w == a.display_w && a.usable_h == a.display_h) height -= assumed_panel;
    return FitScale(a.usable_w - a.left - a.right, height);
}

int FitScale(int width, int height) {
    int sx = width / ScreenWidth, sy = height / ScreenHeight;
    int s = sx < sy ? sx : sy;
    return s < 1 ? 1 : s;
}

void ShownSize(int width, int height, int* shown_w, int* shown_h) {
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    if (width >= ScreenWidth && height >= ScreenHeight) {
        int k = FitScale(width, height);
        *shown_w = ScreenWidth * k;
        *shown_h = ScreenHeight * k;
        return;
    }
    // Smaller than the screen: scaled down to fit, keeping its shape.
    int64_t w = width, h = static_cast<int64_t>(width) * ScreenHeight / ScreenWidth;
    if (h > height) h = height, w = static_cast<int64_t>(height) * ScreenWidth / ScreenHeight;
    *shown_w = w < 1 ? 1 : static_cast<int>(w);
    *shown_h = h < 1 ? 1 : static_cast<int>(h);
}

// SDL may settle on a driver that shows nothing when no display is reachable; such a driver is
// accepted only when asked for by name.
bool AcceptVideoDriver(const char* driver, const char* asked) {
    static const char* const invisible[] = {"offscreen", "dummy", "evdev"};
    if (driver == nullptr) return false;
    for (const char* name : invisible) {
        if (std::strcmp(driver, name) == 0)
            return asked != nullptr && std::strstr(asked, driver) != nullptr;
    }
    return true;
}

bool WindowIsOpen() {
    return win.window != nullptr;
}

void* WindowHandle() {
    return win.window;
}

void WindowInvalidate() {
    win.invalid = true;
}

int WindowEventFd() {
    return win.event_fd;
}

bool WindowHoldsEvents() {
    return WindowSystemHoldsEvents(win.window);
}

uint32_t WindowPresents() {
    return win.presents;
}

int64_t PresentIfDue() {
    if (win.window == nullptr) return 0;
    // What input stopped goes first, as part of the frame it belongs to.
    if (win.unshown_count > 0) {
        ShowTheRest();
        if (win.unshown_count > 0) return 1;
    }
    int cx = 0, cy = 0;
    bool cursor = MouseCursorShown(&cx, &cy);
    bool changed = win.invalid || AnyDirty() || cursor != win.cursor_shown ||
                   (cursor && (cx != win.cursor_x || cy != win.cursor_y));
    if (!changed) return 0;
    int64_t now = MonotonicUs();
    int64_t wait_us = win.frame_due_us - frame_us - now;
    if (wait_us > 0) return wait_us;
    Present(cx, cy, cursor);
    win.frame_due_us = (win.frame_due_us > now ? win.frame_due_us : now) + frame_us;
    return 0;
}

void WindowSetSize(int w, int h) {
    if (win.window == nullptr) return;
    // Without a window manager nothing holds a user to the size hint, so neither does this.
    SDL_SetWindowMinimumSize(win.window, 1, 1);
    SDL_SetWindowSize(win.window, w, h);
}

bool WindowPixelRgb(int wx, int wy, uint32_t* rgb) {
    const SDL_Surface* s = win.surface;
    if (win.window == nullptr || s == nullptr || wx < 0 || wy < 0 || wx >= s->w || wy >= s->h)
        return false;
    const auto* p = static_cast<const uint8_t*>(s->pixels) + wy * s->pitch + wx * 4;
    uint32_t pixel = 0;
    std::memcpy(&pixel, p, 4);
    uint8_t r = 0, g = 0, b = 0;
    SDL_GetRGB(pixel, s->format, &r, &g, &b);
    *rgb = (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
    return true;
}

void WindowToScreen(int wx, int wy, int* x, int* y) {
    // SDL's mouse positions are in the window's units; the painted surface may have more pixels.
    if (win.layout_units_w > 0 && win.layout_units_h > 0) {
        wx = static_cast<int>(static_cast<int64_t>(wx) * win.layout_pixels_w / win.layout_units_w);
        wy = static_cast<int>(static_cast<int64_t>(wy) * win.layout_pixels_h / win.layout_units_h);
    }
    int64_t lx = static_cast<int64_t>(wx - win.offset_x) * ScreenWidth / win.shown_w;
    int64_t ly = static_cast<int64_t>(wy - win.offset_y) * ScreenHeight / win.shown_h;
    if (wx < win.offset_x) lx = 0;
    if (wy < win.offset_y) ly = 0;
    *x = lx >= ScreenWidth ? ScreenWidth - 1 : static_cast<int>(lx);
    *y = ly >= ScreenHeight ? ScreenHeight - 1 : static_cast<int>(ly);
}

bool DisplayOpen() {
    ConsoleStartLine();
    SayPortInUse();
    ConsoleFlush();
    // The waits end when asked, not up to the kernel's default 50 us later: a dead time is
    // counted to the microsecond, and a key's pass follows its wake-up at once.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // A small window of the desktop, not a game: the desktop's compositor stays on.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (!StartVideo(true)) return false;
    // X11 gives the window a surface of its own (shared memory), painted with no renderer
    // between; Wayland has none and gives the window's pixels only through a renderer.
    const char* driver = SDL_GetCurrentVideoDriver();
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, std::strcmp(driver, "wayland") == 0 ? "1" : "0");
    // FocusOut of a grab by another client, which SDL does not report (WindowSystemKeysTaken).
    SDL_EventState(SDL_SYSWMEVENT, std::strcmp(driver, "x11") == 0 ? SDL_ENABLE : SDL_DISABLE);
    // High density: at an output of scale 2 the window's buffer has the output's pixels, each
    // painted a palette colour, where a buffer of the window's units would be stretched and
    // blurred by the compositor.
    win.window =
        SDL_CreateWindow(("YOLKUMAN v" YOLK_VERSION " - " + PortDescription()).c_str(),
                         SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ScreenWidth, ScreenHeight,
                         SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (win.window == nullptr) {
        std::fprintf(stderr, _("yolkuman: cannot open a window: %s\n"), SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SetWindowIcon(win.window);
    int s = StartScale();
    SDL_SetWindowMinimumSize(win.window, ScreenWidth, ScreenHeight);
    SDL_SetWindowSize(win.window, ScreenWidth * s, ScreenHeight * s);
    SDL_SetWindowPosition(win.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    SDL_ShowCursor(SDL_DISABLE);
    SDL_StartTextInput();
    SDL_ShowWindow(win.window);
    SDL_RaiseWindow(win.window);
    // A window that cannot be drawn in would sit unseen, holding the port, out of reach of Esc.
    win.told_no_surface = false;
    if (WindowSurface() == nullptr) {
        DisplayClose();
        return false;
    }
    win.event_fd = WindowSystemFd(win.window);
    win.invalid = true;
    win.frame_due_us = 0;
    PresentIfDue();
    return true;
}

void DisplayClose() {
    if (win.window == nullptr) return;
    SDL_DestroyWindow(win.window);
    win.window = nullptr;
    win.surface = nullptr;
    if (win.staging != nullptr) SDL_FreeSurface(win.staging);
    win.staging = nullptr;
    win.event_fd = -1;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    ConsoleFlush();
}
