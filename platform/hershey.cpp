// The stroked font: a Hershey .jhf file, or else the copy built into the program, drawn as lines.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// The small letters' top and the baseline in the Hershey roman fonts, in font units.
constexpr int XHeight = -5;
constexpr int Baseline = 9;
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
    bool use_embedded = true;  // the built-in copy is the last place searched
} hf;

void SetFontSearchDirs(const std::vector<std::string>& dirs) {
    hf.dirs = dirs;
}

void UseEmbeddedStrokedFont(bool use) {
    hf.use_embedded = use;
}

void ForgetStrokedFont() {
    hf.tried = false;
    hf.loaded = false;
}

// Only a plain file is read: a named pipe or a device under the font's name is opened without
// waiting for a writer and left alone.
static bool ReadWhole(const std::string& path, std::string* out) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st = {};
    FILE* f = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "rb") : nullptr;
    if (!f) {
        close(fd);
        return false;
    }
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
    if (hf.use_embedded && ParseJhf(std::string(reinterpret_cast<const char*>(EmbeddedStrokedFont),
                                                EmbeddedStrokedFontSize))) {
        hf.top = CapTop();
        hf.loaded = true;
    }
    return hf.loaded;
}

// Turkish letters of code page 857: a base letter of the font and a mark added to it.
enum Mark { NoMark, Diaeresis, Cedilla, Breve, DotAbove, DotRemoved };
struct Accented {
    uint8_t byte;
    char base;
    Mark mark;
};
static const Accented TurkishLetters[] = {
    {0x80, 'C', Cedilla},   {0x87, 'c', Cedilla},   {0x81, 'u', Diaeresis},  {0x9A, 'U', Diaeresis},
    {0x94, 'o', Diaeresis}, {0x99, 'O', Diaeresis}, {0x8D, 'i', DotRemoved}, {0x98, 'I', DotAbove},
    {0x9E, 'S', Cedilla},   {0x9F, 's', Cedilla},   {0xA6, 'G', Breve},      {0xA7, 'g', Breve},
};

static Accented Letter(uint8_t byte) {
    for (const Accented& a : TurkishLetters)
        if (a.byte == byte) return a;
    return Accented{byte, char(byte), NoMark};
}

static long long Round(double v) {
    return (long long)std::floor(v + 0.5);
}

// Strokes are a few pixels long, so one with an end this far out cannot reach the screen.
static bool OnLineRange(long long x, long long y) {
    constexpr long long Far = 1LL << 30;
    return x > -Far && x < Far && y > -Far && y < Far;
}

// Where one glyph goes: the text's top-left on screen, the scale, and the glyph's centre in font
// units from the text's left edge.
struct Placement {
    int x, y;
    double scale;
    long centre;
};

// A stroke between two points given in font units relative to the glyph's centre.
static void Stroke(const Placement& at, int x1, int y1, int x2, int y2) {
    long long sx1 = at.x + Round((at.centre + x1) * at.scale);
    long long sy1 = at.y + Round((y1 - hf.top) * at.scale);
    long long sx2 = at.x + Round((at.centre + x2) * at.scale);
    long long sy2 = at.y + Round((y2 - hf.top) * at.scale);
    if (OnLineRange(sx1, sy1) && OnLineRange(sx2, sy2))
        Line(int(sx1), int(sy1), int(sx2), int(sy2));
}

// The glyph's strokes; without_dot leaves out strokes lying wholly above the x-height (the dot
// of an i).
static void DrawGlyph(const Placement& at, const Glyph& g, bool without_dot) {
    int end = g.first + g.count;
    for (int v = g.first; v < end;) {
        int stop = v;
        bool high = true;
        while (stop < end && hf.vx[stop] != PenUp) high &= hf.vy[stop] < XHeight, stop++;
        if (!(without_dot && high))
            for (int i = v + 1; i < stop; i++)
                Stroke(at, hf.vx[i - 1], hf.vy[i - 1], hf.vx[i], hf.vy[i]);
        v = stop + 1;
    }
}

// Marks sit at the cap line over small letters and clear above it over capitals, far enough
// that a pixel row stays free between mark and letter at the table's size.
static void DrawMark(const Placement& at, Mark mark, bool capital) {
    int above = capital ? hf.top - 6 : hf.top + 1;
    switch (mark) {
        case Diaeresis:
            Stroke(at, -4, above - 1, -4, above);
            Stroke(at, 4, above - 1, 4, above);
            break;
        case DotAbove:
            Stroke(at, 0, above - 1, 0, above);
            break;
        case Breve:
            Stroke(at, -4, above - 2, 0, above);
            Stroke(at, 0, above, 4, above - 2);
            break;
        case Cedilla:
            Stroke(at, 0, Baseline, 0, Baseline + 3);
            Stroke(at, 0, Baseline + 3, -3, Baseline + 5);
            break;
        default:
            break;
    }
}

void DrawStrokedText(int x, int y, const std::string& text, int size) {
    if (!hf.loaded) {
        DrawBitmapText(x, y, text, 1);
        return;
    }
    long pen = 0;  // font units from x to the current glyph's left bound
    for (unsigned char byte : text) {
        Accented letter = Letter(byte);
        int index = uint8_t(letter.base) - FirstChar;
        if (index < 0 || index >= hf.glyph_count) index = 0;  // no glyph: a blank space
        const Glyph& g = hf.glyphs[index];
        Placement at{x, y, size * ScalePerSize, pen - g.left};
        DrawGlyph(at, g, letter.mark == DotRemoved);
        DrawMark(at, letter.mark, letter.base >= 'A' && letter.base <= 'Z');
        pen += g.right - g.left;
    }
}
