// The stroked font: a Hershey .jhf file read at run time and drawn as lines.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fonts.h"
#include "platform/graphics.h"

// Glyphs follow one another from the space character on.
constexpr int FirstChar = 32;
constexpr int MaxGlyphs = 96;
constexpr int MaxVertices = 8192;
constexpr long MaxFileBytes = 1 << 20;
// A vertex that lifts the pen before the next stroke.
constexpr int8_t PenUp = INT8_MIN;
// Screen pixels per font unit at size 1; size 4 puts a seven-character time in 41 pixels.
constexpr double ScalePerSize = 0.075;

struct Glyph {
    int8_t left, right;  // the glyph's horizontal bounds, relative to its centre
    uint16_t first, count;
};

static struct {
    bool tried, loaded;
    Glyph glyphs[MaxGlyphs];
    int glyph_count;
    int8_t vx[MaxVertices], vy[MaxVertices];
    int vertex_count;
    int top;  // the font's cap line: glyph cells start there
    std::vector<std::string> dirs{"", "/usr/share/hershey-fonts"};
} hf;

void SetFontSearchDirs(const std::vector<std::string>& dirs) {
    hf.dirs = dirs;
}

void ForgetStrokedFont() {
    hf.tried = false;
    hf.loaded = false;
}

static bool ReadWhole(const std::string& path, std::string* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && long(out->size()) < MaxFileBytes)
        out->append(buf, n);
    bool ok = !std::ferror(f) && long(out->size()) < MaxFileBytes;
    std::fclose(f);
    return ok;
}

// Parses the records of a .jhf file: a 5-column glyph number, a 3-column count of coordinate
// pairs, then the pairs as letters offset from 'R' (the first pair the bounds, " R" a pen-up).
// Long records may continue on following lines. Returns false on anything malformed.
static bool ParseJhf(const std::string& text) {
    hf.glyph_count = 0;
    hf.vertex_count = 0;
    size_t at = 0;
    while (at < text.size() && hf.glyph_count < MaxGlyphs) {
        if (text[at] == '\n' || text[at] == '\r') {
            at++;
            continue;
        }
        if (at + 8 > text.size()) return false;
        int pairs = 0;
        for (size_t i = at + 5; i < at + 8; i++) {
            char c = text[i];
            if (c == ' ') continue;
            if (c < '0' || c > '9') return false;
            pairs = pairs * 10 + (c - '0');
        }
        if (pairs < 1) return false;
        at += 8;
        std::string data;
        while (int(data.size()) < 2 * pairs && at < text.size()) {
            char c = text[at++];
            if (c != '\n' && c != '\r') data += c;
        }
        if (int(data.size()) < 2 * pairs) return false;
        while (at < text.size() && text[at] != '\n') at++;
        Glyph& g = hf.glyphs[hf.glyph_count++];
        g.left = int8_t(data[0] - 'R');
        g.right = int8_t(data[1] - 'R');
        g.first = uint16_t(hf.vertex_count);
        for (int p = 1; p < pairs; p++) {
            if (hf.vertex_count == MaxVertices) return false;
            char cx = data[2 * p], cy = data[2 * p + 1];
            if (cx < ' ' || cx > '~' || cy < ' ' || cy > '~') return false;
            bool up = cx == ' ' && cy == 'R';
            hf.vx[hf.vertex_count] = up ? PenUp : int8_t(cx - 'R');
            hf.vy[hf.vertex_count] = up ? 0 : int8_t(cy - 'R');
            hf.vertex_count++;
        }
        g.count = uint16_t(hf.vertex_count - g.first);
    }
    return hf.glyph_count > '9' - FirstChar;
}

// The cap line: the highest point of the digits and capitals.
static int CapTop() {
    int top = 0;
    for (int c = '0'; c <= 'Z' && c - FirstChar < hf.glyph_count; c++) {
        const Glyph& g = hf.glyphs[c - FirstChar];
        for (int v = g.first; v < g.first + g.count; v++)
            if (hf.vx[v] != PenUp && hf.vy[v] < top) top = hf.vy[v];
    }
    return top;
}

bool StrokedFontReady(const std::string& first_dir) {
    if (hf.tried) return hf.loaded;
    hf.tried = true;
    std::vector<std::string> dirs;
    if (!first_dir.empty()) dirs.push_back(first_dir);
    dirs.insert(dirs.end(), hf.dirs.begin(), hf.dirs.end());
    for (const std::string& dir : dirs) {
        std::string path = dir.empty() ? StrokedFontFile : dir + "/" + StrokedFontFile;
        std::string text;
        if (ReadWhole(path, &text) && ParseJhf(text)) {
            hf.top = CapTop();
            hf.loaded = true;
            return true;
        }
    }
    return false;
}

// Turkish letters of code page 857 are drawn as their base letters.
static int BaseLetter(uint8_t c) {
    switch (c) {
        case 0x80:
            return 'C';
        case 0x87:
            return 'c';
        case 0x81:
            return 'u';
        case 0x9A:
            return 'U';
        case 0x94:
            return 'o';
        case 0x99:
            return 'O';
        case 0x8D:
            return 'i';
        case 0x98:
            return 'I';
        case 0x9E:
            return 'S';
        case 0x9F:
            return 's';
        case 0xA6:
            return 'G';
        case 0xA7:
            return 'g';
        default:
            return c;
    }
}

static long long Round(double v) {
    return (long long)std::floor(v + 0.5);
}

// Strokes are a few pixels long, so one with an end this far out cannot reach the screen.
static bool OnLineRange(long long x, long long y) {
    constexpr long long Far = 1LL << 30;
    return x > -Far && x < Far && y > -Far && y < Far;
}

void DrawStrokedText(int x, int y, const std::string& text, int size) {
    if (!hf.loaded) {
        DrawBitmapText(x, y, text, 1);
        return;
    }
    double scale = size * ScalePerSize;
    long pen = 0;  // font units from x to the current glyph's left bound
    for (unsigned char byte : text) {
        int index = BaseLetter(byte) - FirstChar;
        if (index < 0 || index >= hf.glyph_count) index = '?' - FirstChar;
        const Glyph& g = hf.glyphs[index];
        bool down = false;
        long long px = 0, py = 0;
        for (int v = g.first; v < g.first + g.count; v++) {
            if (hf.vx[v] == PenUp) {
                down = false;
                continue;
            }
            long long nx = x + Round((pen + hf.vx[v] - g.left) * scale);
            long long ny = y + Round((hf.vy[v] - hf.top) * scale);
            if (down && OnLineRange(px, py) && OnLineRange(nx, ny))
                Line(int(px), int(py), int(nx), int(ny));
            px = nx, py = ny, down = true;
        }
        pen += g.right - g.left;
    }
}
