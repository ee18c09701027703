// The surface's text: the bitmap font's sizes and glyphs, the stroked font's fit in the port
// table, where the stroked font is looked for, and the fallback without it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/fonts.h"
#include "platform/graphics.h"
#include "platform/scripted/script.h"
#include "tests/support.h"

namespace {

using Frame = std::vector<uint8_t>;

// Copies the screen, so the result stays valid after a later Fresh clears it. Most tests here draw
// a text twice under different conditions and compare two such frames.
Frame Snapshot() {
    return Frame(FrameBuffer(), FrameBuffer() + ScreenWidth * ScreenHeight);
}

// The search list that TearDown puts back after a test has pointed the search elsewhere.
const std::vector<std::string> DefaultDirs = {"", "/usr/share/hershey-fonts"};

// The path goes to InitGraph, which makes it the first place searched for the stroked font. A
// fresh start also reads GraphResult, so an error seen later in a test belongs to what came after.
void Fresh(const char* path = "") {
    ScriptReset();
    int driver = 0, mode = 0;
    InitGraph(&driver, &mode, path);
    ASSERT_EQ(GraphResult(), grOk);
}

// Starts inside out, with left and top beyond the screen and right and bottom at -1, so the first
// pixel found sets all four sides. Edges are inclusive. Width and Height mean something only when
// Empty is false.
struct Box {
    int left = ScreenWidth, top = ScreenHeight, right = -1, bottom = -1;
    bool Empty() const { return right < 0; }
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

// Looks for one exact colour, so texts drawn in different colours on the same screen can be
// measured separately.
Box InkBox(int colour) {
    Box b;
    for (int y = 0; y < ScreenHeight; y++)
        for (int x = 0; x < ScreenWidth; x++)
            if (GetPixel(x, y) == colour) {
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
            }
    return b;
}

// Begins with a fresh start on the default path, which wipes the screen and the text style. A test
// that set up something of its own must take its snapshot before calling this. The drawing stays
// on the screen, so InkBox can measure it afterwards.
Frame Drawn(int font, int size, int x, int y, const std::string& text) {
    Fresh();
    SetTextStyle(font, HorizDir, size);
    SetColor(White);
    OutTextXY(x, y, text);
    return Snapshot();
}

// Both ends are included; 32 to 79 gives 48 characters.
std::string Printable(int from, int to) {
    std::string s;
    for (int c = from; c <= to; c++) s += char(c);
    return s;
}

// The search directories and the built-in font switch outlast Fresh, so each test would hand its
// changes to the next. TearDown also runs after a failed ASSERT, which is why the restoring is
// done here and not at the end of a test.
class Fonts : public ::testing::Test {
  protected:
    void TearDown() override {
        SetFontSearchDirs(DefaultDirs);
        UseEmbeddedStrokedFont(true);
        ForgetStrokedFont();
    }
};

TEST_F(Fonts, BitmapSizeZeroIsSizeOneAndSizeTwoDoubles) {
    // The characters are split so a line fits the screen: 48 cells of 8 pixels take 384. At size
    // two the text is cut to 36 characters, 576 pixels, because the whole would run off the right
    // edge.
    for (const std::string& text : {Printable(32, 79), Printable(80, 126)}) {
        SCOPED_TRACE(text);
        Frame one = Drawn(DefaultFont, 1, 3, 5, text);
        EXPECT_EQ(Drawn(DefaultFont, 0, 3, 5, text), one);
        Frame two = Drawn(DefaultFont, 2, 3, 5, text.substr(0, 36));
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 36 * 16; x++)
                ASSERT_EQ(two[(5 + y) * ScreenWidth + 3 + x],
                          one[(5 + y / 2) * ScreenWidth + 3 + x / 2])
                    << x << "," << y;
        // Two blank frames would also match, so some ink is required.
        int lit = 0;
        for (uint8_t p : two) lit += p != 0;
        EXPECT_GT(lit, 0);
    }
}

// The text drawn whole must equal its 13 characters drawn one at a time, 8 * size pixels apart.
// The ink must also stay within those cells.
TEST_F(Fonts, BitmapCharactersSitInEightPixelCells) {
    for (int size : {1, 2, 3}) {
        SCOPED_TRACE(size);
        Frame both = Drawn(DefaultFont, size, 20, 30, "KAYDET/DURDUR");
        Fresh();
        SetTextStyle(DefaultFont, HorizDir, size);
        SetColor(White);
        for (int i = 0; i < 13; i++)
            OutTextXY(20 + 8 * size * i, 30, std::string(1, "KAYDET/DURDUR"[i]));
        EXPECT_EQ(Snapshot(), both);
        Box b = InkBox(White);
        EXPECT_GE(b.left, 20);
        EXPECT_LE(b.right, 20 + 13 * 8 * size - 1);
        EXPECT_GE(b.top, 30);
        EXPECT_LE(b.bottom, 30 + 8 * size - 1);
    }
}

// Each glyph as its 64 pixels, drawn alone at the origin.
std::vector<uint8_t> GlyphPixels(unsigned char c) {
    // Row by row, so glyph pixel (x, y) is entry 8 * y + x. It uses Drawn and so clears the
    // screen.
    Frame f = Drawn(DefaultFont, 1, 0, 0, std::string(1, char(c)));
    std::vector<uint8_t> g;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) g.push_back(f[y * ScreenWidth + x]);
    return g;
}

// Two characters with the same shape would point to a wrong entry in the font, so the shapes are
// gathered in a set as well as being checked for ink.
TEST_F(Fonts, BitmapGlyphsAreDrawnAndDistinct) {
    std::vector<unsigned char> chars;
    for (int c = 33; c <= 126; c++) chars.push_back(c);
    // The Turkish letters of code page 857: Ç ü ç ı ö İ Ö Ü Ş ş Ğ ğ.
    for (int c : {0x80, 0x81, 0x87, 0x8D, 0x94, 0x98, 0x99, 0x9A, 0x9E, 0x9F, 0xA6, 0xA7})
        chars.push_back(c);
    std::set<uint64_t> seen;  // each glyph's lit pixels as 64 bits
    for (unsigned char c : chars) {
        SCOPED_TRACE(int(c));
        std::vector<uint8_t> g = GlyphPixels(c);
        uint64_t bits = 0;
        // Pixel (3, 2) becomes bit 19. All 64 pixels fit exactly, so equal numbers mean equal
        // glyphs.
        for (std::size_t i = 0; i < g.size(); i++)
            if (g[i] != 0) bits |= uint64_t{1} << i;
        EXPECT_NE(bits, 0u);
        EXPECT_TRUE(seen.insert(bits).second) << "same as another glyph";
    }
    // A space and bytes without a glyph leave no ink.
    Frame space = Drawn(DefaultFont, 1, 0, 0, " \x01\xFF");
    for (uint8_t p : space) ASSERT_EQ(p, 0);
    // A byte without a glyph still takes its cell.
    Frame after = Drawn(DefaultFont, 1, 0, 0, "\x01X");
    EXPECT_EQ(after, Drawn(DefaultFont, 1, 8, 0, "X"));
}

struct StyleCase {
    int font, size;
    const char* text;
};
const StyleCase TextStyles[] = {
    {DefaultFont, 0, "Kaydediliyor"},
    {DefaultFont, 1, "#@MW%&8"},
    {SmallFont, 4, " HEDEF PORT : LPT1 / 378h "},
    {SmallFont, 5, "Bir tusa basin . . ."},
};

// Text must put down its own colour and nothing else: no background box and no blended shades.
// Redrawing in the colour of the ground then restores the screen exactly, which is how text can be
// removed without saving what was under it.
TEST_F(Fonts, TextLeavesTheFaceBetweenStrokesAndRedrawingInTheFaceErasesIt) {
    for (const StyleCase& c : TextStyles) {
        SCOPED_TRACE(c.text);
        Fresh();
        SetFillStyle(SolidFill, LightGray);
        Bar(0, 0, 639, 479);
        Frame face = Snapshot();
        SetTextStyle(c.font, HorizDir, c.size);
        SetColor(Red);
        OutTextXY(40, 60, c.text);
        Box ink = InkBox(Red);
        ASSERT_FALSE(ink.Empty());
        int between = 0;
        for (int y = 0; y < ScreenHeight; y++)
            for (int x = 0; x < ScreenWidth; x++) {
                int p = GetPixel(x, y);
                ASSERT_TRUE(p == Red || p == LightGray) << x << "," << y;
                // Counts ground pixels strictly within the ink's box. More than a third must show
                // through, or the letters have been filled in or boxed.
                between += p == LightGray && x > ink.left && x < ink.right && y > ink.top &&
                           y < ink.bottom;
            }
        EXPECT_GT(between, ink.Width() * ink.Height() / 3);
        SetColor(LightGray);
        OutTextXY(40, 60, c.text);
        EXPECT_EQ(Snapshot(), face);
    }
}

TEST_F(Fonts, TextFarOffTheScreenDrawsNothing) {
    // Close to the limits of int, adding a glyph's offset to the position would overflow. The last
    // two positions are just past the right edge and below the bottom row.
    const std::pair<int, int> far[] = {{INT_MAX - 3, 100}, {100, INT_MAX - 3}, {INT_MIN + 2, 100},
                                       {100, INT_MIN},     {640, 0},           {0, 490}};
    for (const StyleCase& c : TextStyles) {
        SCOPED_TRACE(c.text);
        Fresh();
        SetTextStyle(c.font, HorizDir, c.size);
        // An unchanged version proves that nothing was drawn, without comparing frames.
        uint32_t before = FrameVersion();
        for (auto [x, y] : far) OutTextXY(x, y, c.text);
        EXPECT_EQ(FrameVersion(), before);
        OutTextXY(-20, -3, c.text);  // hanging over the top-left corner: the rest still shows
        EXPECT_NE(FrameVersion(), before);
    }
}

TEST_F(Fonts, StrokedFontLoadsByDefault) {
    Fresh();
    SetTextStyle(SmallFont, HorizDir, 4);
    TextSettings ts;
    GetTextSettings(&ts);
    EXPECT_EQ(ts.font, SmallFont);
    EXPECT_EQ(ts.charsize, 4);
    EXPECT_EQ(GraphResult(), grOk);
    // The settings could name the stroked font while the bitmap one is drawn, so the pixels are
    // compared as well.
    EXPECT_NE(Drawn(SmallFont, 4, 100, 100, "8"), Drawn(DefaultFont, 1, 100, 100, "8"));
}

// A Turkish letter is its base letter with a mark added; the dotless i is the i without its dot.
TEST_F(Fonts, StrokedTurkishLettersAddTheirMarks) {
    struct Letter {
        unsigned char byte;
        char base;
    };
    const Letter letters[] = {{0x80, 'C'}, {0x87, 'c'}, {0x81, 'u'}, {0x9A, 'U'},
                              {0x94, 'o'}, {0x99, 'O'}, {0x98, 'I'}, {0x9E, 'S'},
                              {0x9F, 's'}, {0xA6, 'G'}, {0xA7, 'g'}, {0x8D, 'i'}};
    for (int size : {4, 5}) {
        for (const Letter& l : letters) {
            SCOPED_TRACE(::testing::Message() << size << " " << l.base);
            Frame marked = Drawn(SmallFont, size, 50, 50, std::string(1, char(l.byte)));
            Frame base = Drawn(SmallFont, size, 50, 50, std::string(1, l.base));
            // For the dotless i the roles are swapped: the plain i has the extra ink, its dot.
            const Frame& more = l.byte == 0x8D ? base : marked;
            const Frame& less = l.byte == 0x8D ? marked : base;
            int extra = 0;
            for (size_t i = 0; i < more.size(); i++) {
                // Each pixel of the lesser shape must also be in the greater one, so the base
                // letter keeps its place and form and the mark is purely added.
                ASSERT_TRUE(more[i] || !less[i]) << i;
                extra += more[i] && !less[i];
            }
            EXPECT_GT(extra, 0);
        }
    }
}

// Every time text the table can show, in its cell, and the other columns before the next.
TEST_F(Fonts, StrokedTableRowsFitTheirCells) {
    // All ten digits are tried at full, four-digit and single-digit length, padded with spaces to
    // the same seven characters, because digits differ in width and shape.
    std::vector<std::string> times = {"-86399."};
    for (char d = '0'; d <= '9'; d++) {
        times.push_back(std::string(5, d) + "." + d);
        times.push_back(std::string("    ") + d + "." + d);
        times.push_back(std::string(" ") + d + d + d + d + "." + d);
    }
    for (const std::string& t : times) {
        SCOPED_TRACE(t);
        Fresh();
        SetTextStyle(SmallFont, HorizDir, 4);
        SetColor(Cyan);
        OutTextXY(423, 109, t);
        SetColor(LightGray);
        // The same text ten pixels lower stands for the next row. Its own colour lets the two ink
        // boxes be measured apart even if they should touch.
        OutTextXY(423, 119, t);
        Box upper = InkBox(Cyan), lower = InkBox(LightGray);
        ASSERT_FALSE(upper.Empty());
        EXPECT_GE(upper.left, 423);
        EXPECT_LE(upper.right, 463);
        EXPECT_GE(upper.top, 109);
        EXPECT_LE(upper.bottom, 119);
        // With the upper ink ending at row 117, the lower must start at 119 or later, leaving 118
        // blank.
        EXPECT_LT(upper.bottom + 1, lower.top);  // a blank pixel row between rows
    }
    struct Column {
        // next is where the following column starts, and the ink must end before it.
        int x, next;
        const char* text;
    };
    const Column columns[] = {{475, 513, "378h"},     {513, 570, "00000000"},
                              {513, 570, "11111111"}, {513, 570, "10000001"},
                              {570, 601, "255"},      {570, 601, "888"}};
    for (const Column& c : columns) {
        SCOPED_TRACE(c.text);
        Fresh();
        SetTextStyle(SmallFont, HorizDir, 4);
        SetColor(Cyan);
        OutTextXY(c.x, 109, c.text);
        Box b = InkBox(Cyan);
        EXPECT_GE(b.left, c.x);
        EXPECT_LT(b.right, c.next);
        // At most nine rows high, which fits the ten-pixel step between rows.
        EXPECT_LE(b.bottom - b.top, 8);
    }
}

// Going from size 4 to 5 is a ratio of 1.25. The bounds are looser because strokes land on whole
// pixels, which shifts the width of a short text noticeably.
TEST_F(Fonts, StrokedSizeFiveIsAQuarterLarger) {
    for (const char* text : {"86399.9", "Bir tusa basin", "YOLKUMAN"}) {
        SCOPED_TRACE(text);
        // The returned frame is not needed: InkBox reads the screen, and must do so before the
        // next Drawn clears it.
        Drawn(SmallFont, 4, 10, 10, text);
        Box four = InkBox(White);
        Drawn(SmallFont, 5, 10, 10, text);
        Box five = InkBox(White);
        double ratio = double(five.Width()) / four.Width();
        EXPECT_GT(ratio, 1.15);
        EXPECT_LT(ratio, 1.35);
        EXPECT_GT(five.Height(), four.Height());
    }
}

// No file anywhere the search looks, and (for this test) no built-in copy either.
TEST_F(Fonts, WithoutTheStrokedFontTextGoesOnInTheBitmapFont) {
    // The list, the switch and the path given to Fresh each cover one source of the font, so all
    // three must be shut off before SetTextStyle goes looking.
    SetFontSearchDirs({"/nonexistent/fonts"});
    UseEmbeddedStrokedFont(false);
    Fresh("/nonexistent/either");
    SetTextStyle(SmallFont, HorizDir, 5);
    TextSettings ts;
    GetTextSettings(&ts);
    // The settings report what is really in use, the bitmap font at size one, and not the size 5
    // that was asked for.
    EXPECT_EQ(ts.font, DefaultFont);
    EXPECT_EQ(ts.charsize, 1);
    // Fresh has already read the result of InitGraph, so this error comes from SetTextStyle.
    EXPECT_NE(GraphResult(), grOk);
    SetColor(White);
    OutTextXY(30, 40, " OTURUM ADI : TEST");
    Frame fallback = Snapshot();
    SetFontSearchDirs(DefaultDirs);
    EXPECT_EQ(fallback, Drawn(DefaultFont, 1, 30, 40, " OTURUM ADI : TEST"));
}

// No file anywhere the search looks: the copy built into the program draws exactly as the
// installed file does, and it is that file's bytes.
TEST_F(Fonts, WithNoFontFileTheBuiltInCopyDrawsAsTheInstalledFont) {
    const std::string text = " OTURUM ADI : TEST 0123";
    // Drawn while the default directories are still searched; once the list below replaces them,
    // the installed file is out of reach.
    const Frame installed = Drawn(SmallFont, 4, 30, 40, text);
    SetFontSearchDirs({"/nonexistent/fonts"});
    Fresh("/nonexistent/either");
    SetTextStyle(SmallFont, HorizDir, 4);
    EXPECT_EQ(GraphResult(), grOk);
    TextSettings ts;
    GetTextSettings(&ts);
    EXPECT_EQ(ts.font, SmallFont);
    EXPECT_EQ(ts.charsize, 4);
    SetColor(White);
    OutTextXY(30, 40, text);
    const Frame built_in = Snapshot();
    EXPECT_EQ(built_in, installed);
    // Rules out that both texts merely fell back to the bitmap font.
    EXPECT_NE(built_in, Drawn(DefaultFont, 1, 30, 40, text));

    std::string file;
    // The byte comparison needs the font installed at this place; without it the test fails here.
    FILE* f = std::fopen("/usr/share/hershey-fonts/futural.jhf", "rb");
    ASSERT_NE(f, nullptr);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) file.append(buffer, n);
    std::fclose(f);
    // The length is passed explicitly, so the comparison covers all the bytes and would not end at
    // a zero byte.
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(EmbeddedStrokedFont), EmbeddedStrokedFontSize),
        file);
}

// A font directory of its own, removed again at the end of the test.
struct FontDir {
    std::string path;
    FontDir() { path = MakeScratchDir("fonts"); }
    // Writes under the name the search looks for, replacing what an earlier call wrote.
    void Write(const std::string& bytes) const {
        FILE* f = std::fopen((path + "/" + StrokedFontFile).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // The file has to go first, since rmdir removes only an empty directory. unlink takes away a
    // symbolic link itself and leaves its target alone.
    ~FontDir() {
        unlink((path + "/" + StrokedFontFile).c_str());
        rmdir(path.c_str());
    }
};

// Glyphs from space to '9', each 8 units wide; '1' is one stroke from (-4,-12) to (4,9), its
// record continued on a second line as long records are in the original files.
std::string TinyFont() {
    // A record is five characters of number, three of count, then that many coordinate pairs, each
    // letter measured from 'R'. The first pair holds the left and right edges: N is -4 and V is 4,
    // hence 8 units. For '1' the count 3 covers NV, NF and V[, which are the edges, (-4,-12) and
    // (4,9). The other glyphs have edges and no strokes.
    std::string s;
    for (int c = ' '; c <= '9'; c++) {
        if (c == '1')
            s += "12345  3NVN\nFV[\n";
        else
            s += "12345  1NV\n";
    }
    return s;
}

// The default directories are still searched in this test, so drawing the tiny font's single
// stroke shows that the InitGraph path wins over them.
TEST_F(Fonts, StrokedFontIsReadFromTheInitGraphPathFirst) {
    FontDir dir;
    dir.Write(TinyFont());
    Fresh(dir.path.c_str());
    SetTextStyle(SmallFont, HorizDir, 4);
    SetColor(Yellow);
    OutTextXY(100, 100, "1");
    // 0.3 pixels per unit at size 4: (100,100) to (102,106), a steep 7-pixel line
    EXPECT_EQ(GetPixel(100, 100), Yellow);
    EXPECT_EQ(GetPixel(102, 106), Yellow);
    int lit = 0;
    for (uint8_t p : Snapshot()) lit += p == Yellow;
    // The stroke is 21 units high and 8 wide: 6.3 and 2.4 pixels, rounded to 6 and 2. One pixel on
    // each row from 100 to 106 makes 7.
    EXPECT_EQ(lit, 7);
}

// A broken file in the first place searched must not end the search. The text has to come out just
// as it does without that file, and so in the stroked font.
TEST_F(Fonts, MalformedFontFilesAreSkipped) {
    Frame good = Drawn(SmallFont, 4, 100, 100, "0123");
    const char* broken[] = {
        "",
        "12345  9MWRFRT",            // fewer pairs than counted
        "12345 xxMWRFRT RRYQZR[\n",  // count not a number
        "12345  2NVN",               // record cut short
    };
    for (const char* bytes : broken) {
        SCOPED_TRACE(bytes);
        // Made anew for each file and removed at the end of each round, so no broken file is left
        // for the next.
        FontDir dir;
        dir.Write(bytes);
        Fresh(dir.path.c_str());
        SetTextStyle(SmallFont, HorizDir, 4);
        SetColor(White);
        OutTextXY(100, 100, "0123");
        EXPECT_EQ(Snapshot(), good);
    }
}

// Something else than a plain file under the font's name is passed over without waiting on it:
// a named pipe with no writer, a directory, a link to an endless device.
TEST_F(Fonts, FontNamesThatAreNotPlainFilesAreSkipped) {
    // Taken before the odd files exist, as the picture the search must still arrive at.
    Frame good = Drawn(SmallFont, 4, 100, 100, "0123");
    enum Kind { Pipe, Directory, Device };
    // Opening a pipe for reading normally waits for a writer, and reading /dev/zero never reaches
    // an end, so the loader must find out what the name stands for before it reads.
    for (Kind kind : {Pipe, Directory, Device}) {
        SCOPED_TRACE(kind);
        FontDir dir;
        const std::string font = dir.path + "/" + StrokedFontFile;
        if (kind == Pipe) {
            ASSERT_EQ(mkfifo(font.c_str(), 0600), 0);
        }
        if (kind == Directory) {
            ASSERT_EQ(mkdir(font.c_str(), 0700), 0);
        }
        if (kind == Device) {
            ASSERT_EQ(symlink("/dev/zero", font.c_str()), 0);
        }
        // If the time runs out, the signal's default action ends the whole test program. The alarm
        // is cancelled as soon as the text is drawn, so it cannot strike a later test.
        alarm(60);  // a read that waits would otherwise hang the suite
        Fresh(dir.path.c_str());
        SetTextStyle(SmallFont, HorizDir, 4);
        SetColor(White);
        OutTextXY(100, 100, "0123");
        alarm(0);
        EXPECT_EQ(Snapshot(), good);
        // Works for the directory case and fails without effect on the pipe and the link, which
        // FontDir's unlink removes. It must come before dir is destroyed, whose own rmdir needs an
        // empty directory.
        rmdir(font.c_str());
    }
}

}  // namespace
