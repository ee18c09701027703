// The graphics surface: the framebuffer, its drawing state, start and end, fills, blocks and text.
#include "platform/graphics.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "platform/display.h"
#include "platform/fonts.h"
#include "platform/surface.h"

const uint32_t EgaPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                 0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The interleaving fill: a woven diagonal, set bits in the fill colour, clear bits black.
static const uint8_t InterleaveBits[8] = {0x88, 0x55, 0x22, 0x55, 0x88, 0x55, 0x22, 0x55};

// Detected adapter and mode, as a VGA at 640x480 in 16 colours.
enum : int { VgaDriver = 9, VgaHiMode = 2 };
// GraphResult after a stroked font that could not be loaded.
enum : int { FontNotFound = -8 };

static struct {
    uint8_t pixels[ScreenWidth * ScreenHeight] = {};
    uint32_t version = 0;          // grows at every change of pixels
    int colour = White;            // lines, outlines, text
    int fill_pattern = SolidFill;  // Bar and FloodFill
    int fill_colour = White;
    TextSettings text;     // font, direction, size, justification
    int result = grOk;     // the last GraphResult
    std::string font_dir;  // InitGraph's path, searched first for the stroked font
} gs;

static bool OnScreen(int x, int y) {
    return x >= 0 && x < ScreenWidth && y >= 0 && y < ScreenHeight;
}

static int ColourIndex(int colour) {
    return colour & 15;
}

void DetectGraph(int* driver, int* mode) {
    if (driver) *driver = VgaDriver;
    if (mode) *mode = VgaHiMode;
}

void InitGraph(int* driver, int* mode, const char* path) {
    if (!DisplayOpen()) {
        gs.result = grNotDetected;
        if (driver) *driver = grNotDetected;
        return;
    }
    DetectGraph(driver, mode);
    gs.colour = White;
    gs.fill_pattern = SolidFill;
    gs.fill_colour = White;
    gs.text = TextSettings{};
    gs.font_dir = path ? path : "";
    ForgetStrokedFont();
    std::memset(gs.pixels, 0, sizeof gs.pixels);
    gs.version++;
    MarkDirty(0, 0, ScreenWidth - 1, ScreenHeight - 1);
    gs.result = grOk;
}

int GraphResult() {
    int result = gs.result;
    gs.result = grOk;
    return result;
}

void CloseGraph() {
    ForgetStrokedFont();
    DisplayClose();
}

void SetColor(int colour) {
    gs.colour = ColourIndex(colour);
}
int GetColor() {
    return gs.colour;
}

void SetFillStyle(int pattern, int colour) {
    gs.fill_pattern = pattern;
    gs.fill_colour = ColourIndex(colour);
}

void PlotPixel(int x, int y, int colour) {
    if (!OnScreen(x, y)) return;
    uint8_t& p = gs.pixels[y * ScreenWidth + x];
    uint8_t c = static_cast<uint8_t>(ColourIndex(colour));
    if (p != c) {
        p = c;
        gs.version++;
        MarkDirty(x, y, x, y);
    }
}

int GetPixel(int x, int y) {
    return OnScreen(x, y) ? gs.pixels[y * ScreenWidth + x] : 0;
}
void PutPixel(int x, int y, int colour) {
    PlotPixel(x, y, colour);
}

// The fill style's colours along row y, for x & 7; patterns are anchored to the screen, so
// adjacent fills line up.
static void FillRow(int y, uint8_t colours[8]) {
    uint8_t bits = gs.fill_pattern == EmptyFill        ? 0x00
                   : gs.fill_pattern == InterleaveFill ? InterleaveBits[y & 7]
                                                       : 0xFF;  // solid, and any other
    for (int i = 0; i < 8; i++)
        colours[i] = (bits & (0x80 >> i)) ? uint8_t(gs.fill_colour) : uint8_t(Black);
}

void FillSpan(int y, int x1, int x2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y < 0 || y >= ScreenHeight || x2 < 0 || x1 >= ScreenWidth) return;
    if (x1 < 0) x1 = 0;
    if (x2 >= ScreenWidth) x2 = ScreenWidth - 1;
    uint8_t colours[8];
    FillRow(y, colours);
    uint8_t* row = gs.pixels + y * ScreenWidth;
    int first = -1, last = -1;
    for (int x = x1; x <= x2; x++) {
        if (row[x] == colours[x & 7]) continue;
        row[x] = colours[x & 7];
        if (first < 0) first = x;
        last = x;
    }
    if (first < 0) return;
    gs.version++;
    MarkDirty(first, y, last, y);
}

void Bar(int x1, int y1, int x2, int y2) {
    if (y1 > y2) std::swap(y1, y2);
    if (y2 < 0 || y1 >= ScreenHeight) return;
    if (y1 < 0) y1 = 0;
    if (y2 >= ScreenHeight) y2 = ScreenHeight - 1;
    for (int y = y1; y <= y2; y++) FillSpan(y, x1, x2);
}

void SetTextStyle(int font, int direction, int charsize) {
    if (charsize < 0) charsize = 0;
    if (charsize > 10) charsize = 10;
    if (font != DefaultFont && !StrokedFontReady(gs.font_dir)) {
        // Without the stroked font, text goes on in the bitmap font at its normal size.
        gs.result = FontNotFound;
        font = DefaultFont;
        charsize = 1;
    }
    gs.text.font = font;
    gs.text.direction = direction;
    gs.text.charsize = charsize;
}

void GetTextSettings(TextSettings* settings) {
    if (settings) *settings = gs.text;
}

void OutTextXY(int x, int y, const std::string& text) {
    if (gs.text.font == DefaultFont)
        DrawBitmapText(x, y, text, gs.text.charsize < 1 ? 1 : gs.text.charsize);
    else
        DrawStrokedText(x, y, text, gs.text.charsize < 1 ? 4 : gs.text.charsize);
}

// A saved block: its width and height, then its pixels row by row, one byte each.
struct ImageHeader {
    uint16_t width, height;
};

// The block's width and height, or false when it is too big to be saved.
static bool BlockSize(int x1, int y1, int x2, int y2, unsigned* width, unsigned* height) {
    long long w = static_cast<long long>(x2) - x1, h = static_cast<long long>(y2) - y1;
    w = (w < 0 ? -w : w) + 1;
    h = (h < 0 ? -h : h) + 1;
    if (w > 0xFFFF || h > 0xFFFF) return false;
    *width = static_cast<unsigned>(w);
    *height = static_cast<unsigned>(h);
    return true;
}

unsigned ImageSize(int x1, int y1, int x2, int y2) {
    unsigned w, h;
    if (!BlockSize(x1, y1, x2, y2, &w, &h)) return 0;
    return static_cast<unsigned>(sizeof(ImageHeader)) + w * h;
}

// Pixels of the block that lie off the screen are saved as black.
void GetImage(int x1, int y1, int x2, int y2, void* buffer) {
    unsigned w, h;
    if (!buffer || !BlockSize(x1, y1, x2, y2, &w, &h)) return;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    ImageHeader header{static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
    uint8_t* out = static_cast<uint8_t*>(buffer);
    std::memcpy(out, &header, sizeof header);
    out += sizeof header;
    // The columns of the block on the screen, as offsets into each saved row.
    long long from = x1 < 0 ? -static_cast<long long>(x1) : 0;
    long long to = static_cast<long long>(x2) >= ScreenWidth ? ScreenWidth - 1LL - x1 : w - 1LL;
    for (unsigned j = 0; j < h; j++, out += w) {
        long long y = static_cast<long long>(y1) + j;
        std::memset(out, 0, w);
        if (y < 0 || y >= ScreenHeight || from > to) continue;
        std::memcpy(out + from, gs.pixels + y * ScreenWidth + x1 + from,
                    static_cast<size_t>(to - from + 1));
    }
}

static uint8_t Combine(uint8_t old_px, uint8_t px, int op) {
    switch (op) {
        case 1:
            return old_px ^ px;
        case 2:
            return old_px | px;
        case 3:
            return old_px & px;
        case 4:
            return ~px & 15;
        default:
            return px;
    }
}

void PutImage(int x, int y, const void* buffer, int op) {
    if (!buffer) return;
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    ImageHeader header;
    std::memcpy(&header, in, sizeof header);
    in += sizeof header;
    // The block's columns that land on the screen.
    long long from = x < 0 ? -static_cast<long long>(x) : 0;
    long long to = std::min<long long>(header.width, ScreenWidth - static_cast<long long>(x)) - 1;
    for (long long j = 0; j < header.height; j++) {
        long long py = y + j;
        if (py < 0 || py >= ScreenHeight || from > to) continue;
        const uint8_t* src = in + j * header.width;
        uint8_t* row = gs.pixels + py * ScreenWidth + x;
        long long first = -1, last = -1;
        if (op == CopyPut) {
            // The common case, a block moved: only the span that differs is written.
            for (first = from; first <= to && row[first] == (src[first] & 15);) ++first;
            for (last = to; last >= first && row[last] == (src[last] & 15);) --last;
            for (long long i = first; i <= last; i++) row[i] = src[i] & 15;
            if (first > last) first = -1;
        } else {
            for (long long i = from; i <= to; i++) {
                uint8_t c = Combine(row[i], src[i] & 15, op) & 15;
                if (row[i] == c) continue;
                row[i] = c;
                if (first < 0) first = i;
                last = i;
            }
        }
        if (first < 0) continue;
        gs.version++;
        MarkDirty(static_cast<int>(x + first), static_cast<int>(py), static_cast<int>(x + last),
                  static_cast<int>(py));
    }
}

const uint8_t* FrameBuffer() {
    return gs.pixels;
}
uint32_t FrameVersion() {
    return gs.version;
}
