// The window: the framebuffer shown at the largest whole scale that fits, letterboxed, with the
// mouse cursor composed over it at presentation.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/graphics.h"
#include "platform/real/real.h"
#include "platform/real/windowicon.h"

namespace {

constexpr int64_t frame_us = 16667;    // presented at most about 60 times a second
constexpr int assumed_title_bar = 40;  // decorations, while the window manager has not said

struct WindowState {
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;  // the surface the picture was last painted on
    SDL_Surface* staging = nullptr;  // painted on instead when the window's is not 32-bit
    int surface_w = 0, surface_h = 0;
    int scale = 1, offset_x = 0, offset_y = 0;
    bool invalid = true;  // everything is to be shown again
    uint32_t shown_version = 0;
    bool cursor_shown = false;
    int cursor_x = 0, cursor_y = 0;
    int64_t last_present_us = 0;
    uint32_t presents = 0;
    int event_fd = -1;
    uint8_t shown[ScreenWidth * ScreenHeight] = {};  // the framebuffer as last presented
    uint32_t row[ScreenWidth] = {};
};
WindowState win;

// The largest whole factor at which the window and its decorations fit the usable desktop.
int StartScale() {
    SDL_Rect usable{0, 0, ScreenWidth, ScreenHeight};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) usable = {0, 0, mode.w, mode.h};
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(win.window, &top, &left, &bottom, &right) != 0 || top == 0)
        top = assumed_title_bar;
    return FitScale(usable.w - left - right, usable.h - top - bottom);
}

void Layout(int w, int h) {
    win.scale = FitScale(w, h);
    win.offset_x = (w - ScreenWidth * win.scale) / 2;
    win.offset_y = (h - ScreenHeight * win.scale) / 2;
    if (win.offset_x < 0) win.offset_x = 0;
    if (win.offset_y < 0) win.offset_y = 0;
}

// Logical rows [first, last] into the window surface, scaled.
void PaintRows(SDL_Surface* s, int first, int last, int cursor_x, int cursor_y, bool cursor) {
    uint32_t colour[16];
    for (int i = 0; i < 16; ++i) {
        uint32_t c = EgaPalette[i];
        colour[i] = SDL_MapRGB(s->format, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
    }
    const uint8_t* fb = FrameBuffer();
    int k = win.scale;
    int width = ScreenWidth * k;
    if (win.offset_x + width > s->w) width = s->w - win.offset_x;
    for (int y = first; y <= last; ++y) {
        for (int x = 0; x < ScreenWidth; ++x) win.row[x] = colour[fb[y * ScreenWidth + x] & 15];
        if (cursor) DrawCursorRow(win.row, y, cursor_x, cursor_y, colour[Black], colour[White]);
        for (int r = 0; r < k; ++r) {
            int dy = win.offset_y + y * k + r;
            if (dy >= s->h) return;
            auto* out =
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + dy * s->pitch) +
                win.offset_x;
            if (r > 0) {
                std::memcpy(out, reinterpret_cast<uint8_t*>(out) - s->pitch, width * 4);
                continue;
            }
            for (int x = 0; x < width; ++x) out[x] = win.row[x / k];
        }
    }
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

void Present(int cursor_x, int cursor_y, bool cursor) {
    SDL_Surface* window_surface = SDL_GetWindowSurface(win.window);
    if (window_surface == nullptr) return;
    SDL_Surface* s = PaintTarget(window_surface);
    if (s == nullptr) return;
    bool full = win.invalid || s != win.surface || s->w != win.surface_w || s->h != win.surface_h;
    int first = ScreenHeight, last = -1;
    const uint8_t* fb = FrameBuffer();
    for (int y = 0; y < ScreenHeight; ++y) {
        size_t at = static_cast<size_t>(y) * ScreenWidth;
        if (!full && std::memcmp(fb + at, win.shown + at, ScreenWidth) == 0) continue;
        std::memcpy(win.shown + at, fb + at, ScreenWidth);
        if (first > y) first = y;
        last = y;
    }
    if (full) first = 0, last = ScreenHeight - 1;
    // The rows the cursor leaves and the rows it enters.
    struct Span {
        bool shown;
        int top;
    };
    const Span spans[2] = {{win.cursor_shown, win.cursor_y}, {cursor, cursor_y}};
    bool moved = cursor != win.cursor_shown || cursor_x != win.cursor_x || cursor_y != win.cursor_y;
    for (const Span& span : spans) {
        if (!moved || !span.shown) continue;
        if (first > span.top) first = span.top;
        if (last < span.top + CursorHeight - 1) last = span.top + CursorHeight - 1;
    }
    if (last >= ScreenHeight) last = ScreenHeight - 1;
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    if (full) {
        win.surface = s;
        win.surface_w = s->w;
        win.surface_h = s->h;
        Layout(s->w, s->h);
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    }
    if (first <= last) PaintRows(s, first, last, cursor_x, cursor_y, cursor);
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    SDL_Rect rect{0, 0, s->w, s->h};
    if (!full) {
        rect = {win.offset_x, win.offset_y + first * win.scale, ScreenWidth * win.scale,
                (last - first + 1) * win.scale};
    }
    if (full || first <= last) {
        if (s != window_surface) {
            SDL_Rect to = rect;
            SDL_BlitSurface(s, &rect, window_surface, &to);
        }
        SDL_UpdateWindowSurfaceRects(win.window, &rect, 1);
    }
    ++win.presents;
    win.invalid = false;
    win.cursor_shown = cursor;
    win.cursor_x = cursor_x;
    win.cursor_y = cursor_y;
}

}  // namespace

int FitScale(int width, int height) {
    int sx = width / ScreenWidth, sy = height / ScreenHeight;
    int s = sx < sy ? sx : sy;
    return s < 1 ? 1 : s;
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

void WindowInvalidate() {
    win.invalid = true;
}

int WindowEventFd() {
    return win.event_fd;
}

uint32_t WindowPresents() {
    return win.presents;
}

int64_t PresentIfDue() {
    if (win.window == nullptr) return 0;
    int cx = 0, cy = 0;
    bool cursor = MouseCursorShown(&cx, &cy);
    bool changed = win.invalid || FrameVersion() != win.shown_version ||
                   cursor != win.cursor_shown ||
                   (cursor && (cx != win.cursor_x || cy != win.cursor_y));
    if (!changed) return 0;
    int64_t now = MonotonicUs();
    int64_t wait_us = win.last_present_us + frame_us - now;
    if (wait_us > 0) return wait_us;
    win.shown_version = FrameVersion();
    Present(cx, cy, cursor);
    win.last_present_us = now;
    return 0;
}

void WindowSetSize(int w, int h) {
    if (win.window != nullptr) SDL_SetWindowSize(win.window, w, h);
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
    int lx = (wx - win.offset_x) / win.scale;
    int ly = (wy - win.offset_y) / win.scale;
    if (wx < win.offset_x) lx = 0;
    if (wy < win.offset_y) ly = 0;
    *x = lx >= ScreenWidth ? ScreenWidth - 1 : lx;
    *y = ly >= ScreenHeight ? ScreenHeight - 1 : ly;
}

bool DisplayOpen() {
    ConsoleStartLine();
    WriteText("Port: " + PortDescription());
    WriteLine();
    ConsoleFlush();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // A small window of the desktop, not a game: the desktop's compositor stays on.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "yolkuman: no graphical display: %s\n", SDL_GetError());
        return false;
    }
    if (!AcceptVideoDriver(SDL_GetCurrentVideoDriver(), std::getenv("SDL_VIDEODRIVER"))) {
        std::fprintf(stderr, "yolkuman: no graphical display (SDL found only its \"%s\" driver)\n",
                     SDL_GetCurrentVideoDriver());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    win.window =
        SDL_CreateWindow("YOLKUMAN v1.0", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         ScreenWidth, ScreenHeight, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (win.window == nullptr) {
        std::fprintf(stderr, "yolkuman: cannot open a window: %s\n", SDL_GetError());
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
    win.event_fd = WindowSystemFd(win.window);
    win.invalid = true;
    win.last_present_us = 0;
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
