// The graphics surface's primitives: start, fills, lines, circles, flood fill and saved blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <queue>
#include <set>
#include <utility>
#include <vector>

#include "platform/graphics.h"
#include "platform/scripted/script.h"

namespace {

using Frame = std::vector<uint8_t>;

// The frame is a copy, one byte per pixel and row after row, so pixel (x, y) is at y * ScreenWidth
// + x. Later drawing cannot change a snapshot already taken, which the before and after
// comparisons below depend on.
Frame Snapshot() {
    return Frame(FrameBuffer(), FrameBuffer() + ScreenWidth * ScreenHeight);
}

// ScriptReset comes first so that settings scripted by an earlier case, such as a failing display,
// are gone when InitGraph runs. A failed ASSERT here returns from this helper but not from the
// calling test, which then carries on.
void Fresh() {
    ScriptReset();
    int driver = 0, mode = 0;
    InitGraph(&driver, &mode, "");
    ASSERT_EQ(GraphResult(), grOk);
}

// Works on a snapshot of the whole screen, so it also finds stray pixels far from the shape that
// was drawn.
size_t CountColour(int colour) {
    size_t n = 0;
    for (uint8_t p : Snapshot()) n += p == colour;
    return n;
}

// A set forgets the order of drawing, so two shapes compare equal when they cover the same pixels.
std::set<std::pair<int, int>> LitPixels(int colour) {
    std::set<std::pair<int, int>> lit;
    for (int y = 0; y < ScreenHeight; y++)
        for (int x = 0; x < ScreenWidth; x++)
            if (GetPixel(x, y) == colour) lit.insert({x, y});
    return lit;
}

// Colour, fill, text style and screen are all changed before a second InitGraph. There is no
// ScriptReset in between, so the defaults found afterwards must come from InitGraph itself.
TEST(GraphicsStart, InitGraphResetsStateAndClearsTheScreen) {
    Fresh();
    SetColor(Red);
    SetFillStyle(InterleaveFill, Cyan);
    SetTextStyle(SmallFont, HorizDir, 5);
    Bar(0, 0, 639, 479);
    int driver = 0, mode = 0;
    InitGraph(&driver, &mode, "");
    EXPECT_EQ(GraphResult(), grOk);
    // InitGraph was given 0 and writes a real driver number back through the pointer.
    EXPECT_NE(driver, 0);
    EXPECT_EQ(GetColor(), White);
    TextSettings ts;
    GetTextSettings(&ts);
    EXPECT_EQ(ts.font, DefaultFont);
    EXPECT_EQ(ts.direction, HorizDir);
    EXPECT_EQ(ts.charsize, 1);
    EXPECT_EQ(ts.horiz, 0);
    EXPECT_EQ(ts.vert, 2);
    EXPECT_EQ(CountColour(Black), size_t(ScreenWidth * ScreenHeight));
    Bar(10, 10, 10, 10);  // the default fill is solid white
    EXPECT_EQ(GetPixel(10, 10), White);
}

// The failing display has to be scripted after ScriptReset and before the graphics calls. The
// second half starts again from a reset, or the failure would still apply when Fresh opens the
// display.
TEST(GraphicsStart, FailedDisplayIsReportedOnceAndClosingReachesTheBackend) {
    ScriptReset();
    ScriptSetDisplayFails(true);
    int driver = 0, mode = 0;
    DetectGraph(&driver, &mode);
    InitGraph(&driver, &mode, "");
    EXPECT_NE(GraphResult(), grOk);
    EXPECT_EQ(GraphResult(), grOk);  // reading cleared it
    ScriptReset();
    Fresh();
    EXPECT_TRUE(ScriptDisplayOpened());
    CloseGraph();
    EXPECT_TRUE(ScriptDisplayClosed());
}

// The drawing is a plain function pointer, so the lambdas in the table cannot capture anything.
// The points in unlit mostly sit one pixel outside the shape or just within its outline, where an
// off-by-one would show.
struct PixelCase {
    const char* what;
    void (*draw)();
    std::vector<std::pair<int, int>> lit, unlit;
};

TEST(GraphicsPrimitives, DrawExactlyTheirPixels) {
    const PixelCase cases[] = {
        {"bar inclusive corners",
         [] { Bar(10, 20, 30, 40); },
         {{10, 20}, {30, 40}, {10, 40}, {30, 20}, {20, 30}},
         {{9, 20}, {31, 40}, {10, 19}, {30, 41}}},
        {"bar swapped corners",
         [] { Bar(30, 40, 10, 20); },
         {{10, 20}, {30, 40}, {20, 30}},
         {{9, 30}, {31, 30}, {20, 19}, {20, 41}}},
        {"bar of one pixel", [] { Bar(5, 5, 5, 5); }, {{5, 5}}, {{4, 5}, {6, 5}, {5, 4}, {5, 6}}},
        {"rectangle outline only",
         [] { Rectangle(50, 60, 70, 65); },
         {{50, 60}, {70, 60}, {50, 65}, {70, 65}, {60, 60}, {60, 65}, {50, 62}, {70, 63}},
         {{51, 61}, {60, 62}, {69, 64}, {49, 60}, {71, 65}}},
        {"rectangle swapped corners",
         [] { Rectangle(70, 65, 50, 60); },
         {{50, 60}, {70, 65}, {60, 60}, {50, 63}},
         {{60, 62}}},
        {"line both end points", [] { Line(3, 4, 17, 9); }, {{3, 4}, {17, 9}}, {{2, 4}, {18, 9}}},
        {"line reversed", [] { Line(17, 9, 3, 4); }, {{3, 4}, {17, 9}}, {{2, 4}, {18, 9}}},
        {"steep line",
         [] { Line(100, 10, 102, 40); },
         {{100, 10}, {102, 40}, {101, 25}},
         {{100, 9}, {102, 41}}},
        {"line of one point", [] { Line(7, 7, 7, 7); }, {{7, 7}}, {{6, 7}, {8, 7}, {7, 6}, {7, 8}}},
        {"circle on its axes",
         [] { Circle(200, 200, 10); },
         {{210, 200}, {190, 200}, {200, 210}, {200, 190}},
         {{200, 200}, {211, 200}, {209, 200}, {200, 189}, {206, 206}}},
        {"circle of radius zero",
         [] { Circle(300, 300, 0); },
         {{300, 300}},
         {{301, 300}, {299, 300}}},
        {"circle of negative radius", [] { Circle(300, 300, -3); }, {}, {{300, 300}, {297, 300}}},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        SetColor(Magenta);
        // Bar paints with the fill style and the outlines with the current colour. Both are set to
        // the same colour so one check serves all the shapes.
        SetFillStyle(SolidFill, Magenta);
        c.draw();
        for (auto [x, y] : c.lit) EXPECT_EQ(GetPixel(x, y), Magenta) << x << "," << y;
        for (auto [x, y] : c.unlit) EXPECT_EQ(GetPixel(x, y), Black) << x << "," << y;
    }
}

// Every line is one pixel per step of its longer axis, each within half a pixel of the ideal.
TEST(GraphicsPrimitives, LinesFollowTheIdealLine) {
    // The table mixes shallow, steep, vertical and exactly diagonal lines, drawn in different
    // directions. None is a single point, because the check below divides by the number of steps.
    const int lines[][4] = {{0, 0, 639, 479},    {639, 0, 0, 479},     {10, 300, 600, 301},
                            {320, 0, 321, 479},  {5, 5, 40, 17},       {40, 17, 5, 5},
                            {100, 100, 100, 50}, {200, 150, 150, 200}, {13, 400, 14, 2}};
    for (const auto& l : lines) {
        SCOPED_TRACE(::testing::Message() << l[0] << "," << l[1] << "-" << l[2] << "," << l[3]);
        Fresh();
        SetColor(Yellow);
        Line(l[0], l[1], l[2], l[3]);
        // Must be collected before the reverse line erases these pixels.
        auto lit = LitPixels(Yellow);
        SetColor(Black);
        Line(l[2], l[3], l[0], l[1]);  // the reverse covers the same pixels, so it erases
        EXPECT_EQ(CountColour(Yellow), 0u);
        int dx = l[2] - l[0], dy = l[3] - l[1];
        int steps = std::max(std::abs(dx), std::abs(dy));
        // Both end points count: 639 steps light 640 pixels.
        EXPECT_EQ(lit.size(), size_t(steps + 1));
        for (auto [x, y] : lit) {
            // The cross product divided by the longer axis is the distance from the ideal line
            // measured along the shorter axis. For 5,5-40,17 the pixel (6,5) gives |35*0 - 12*1| /
            // 35 = 0.34 and passes, while (6,6) would give 23 / 35 = 0.66 and fail. The tiny
            // allowance covers rounding at exactly one half.
            double off = std::abs(double(dx) * (y - l[1]) - double(dy) * (x - l[0])) / steps;
            EXPECT_LE(off, 0.5 + 1e-9) << x << "," << y;
        }
    }
}

// The midpoint circle, written the textbook way, as the reference for every small radius.
std::set<std::pair<int, int>> ReferenceCircle(int cx, int cy, int r) {
    // One eighth of the circle is walked from the top and mirrored into the other seven. For r =
    // 10 the offsets are (0,10), (1,10), (2,10), (3,10), (4,9), (5,9), (6,8) and (7,7). The set
    // drops the duplicates that mirroring makes on the axes and diagonals. Radius 0 leaves the
    // single centre pixel.
    std::set<std::pair<int, int>> pts;
    int x = 0, y = r, d = 1 - r;
    while (x <= y) {
        for (auto [a, b] : {std::pair{x, y}, {y, x}})
            for (int sa : {-1, 1})
                for (int sb : {-1, 1}) pts.insert({cx + sa * a, cy + sb * b});
        // d tells on which side of the circle the midpoint between the two candidate pixels lies.
        // While it is negative the midpoint is inside and y stays; otherwise y moves one pixel
        // towards the centre.
        if (d < 0) {
            d += 2 * x + 3;
        } else {
            d += 2 * (x - y) + 5;
            y--;
        }
        x++;
    }
    return pts;
}

TEST(GraphicsPrimitives, CirclesMatchTheMidpointCircle) {
    // Radii 0 to 20 are each tried, then every seventh up to 230. Around (320, 240) even 235 stays
    // within rows 5 to 475, which matters because the reference does not clip.
    for (int r = 0; r <= 235; r += (r < 20 ? 1 : 7)) {
        SCOPED_TRACE(r);
        Fresh();
        SetColor(LightRed);
        Circle(320, 240, r);
        EXPECT_EQ(LitPixels(LightRed), ReferenceCircle(320, 240, r));
    }
}

// Shapes at the limits of int make differences that do not fit in an int, such as INT_MAX -
// INT_MIN. The on-screen part must still come out exactly, and a shape that misses the screen must
// leave the frame untouched.
TEST(GraphicsClipping, AnyCoordinatesAreSafe) {
    struct ClipCase {
        const char* what;
        void (*draw)();
        std::vector<std::pair<int, int>> lit;  // on-screen pixels the shape must still reach
        // Zero has two meanings: with no points in lit the shape must draw nothing, but with
        // points listed the total is simply not checked.
        size_t count;                          // how many pixels it lights in all
    };
    // The counts follow from clipping. The bar from (-1000000, -5) to (5, 2) keeps columns 0 to 5
    // and rows 0 to 2, so 6 * 3 pixels. The full diagonal keeps x = y from 0 to 479. The rim
    // subtracts 4 because each corner belongs to two sides. The huge circle reaches x = -100000000
    // + 100000100 = 100 on its centre row.
    const ClipCase cases[] = {
        {"bar beyond every edge",
         [] { Bar(INT_MIN, INT_MIN, INT_MAX, INT_MAX); },
         {{0, 0}, {639, 479}},
         size_t(ScreenWidth * ScreenHeight)},
        {"bar over the left edge", [] { Bar(-1000000, -5, 5, 2); }, {{0, 0}, {5, 2}}, 6 * 3},
        {"bar entirely off screen", [] { Bar(640, 0, 700, 479); }, {}, 0},
        {"diagonal across all of int",
         [] { Line(INT_MIN, INT_MIN, INT_MAX, INT_MAX); },
         {{0, 0}, {100, 100}, {479, 479}},
         480},
        {"horizontal line off the bottom", [] { Line(0, 480, 639, 480); }, {}, 0},
        {"line entering from far left",
         [] { Line(-2000000000, 10, 10, 10); },
         {{0, 10}, {10, 10}},
         11},
        {"rectangle larger than the screen", [] { Rectangle(-1, -1, 640, 480); }, {}, 0},
        {"rectangle on the screen's rim",
         [] { Rectangle(0, 0, 639, 479); },
         {{0, 0}, {639, 0}, {0, 479}, {639, 479}, {320, 0}, {0, 240}},
         size_t(2 * ScreenWidth + 2 * ScreenHeight - 4)},
        {"huge circle around the screen", [] { Circle(320, 240, INT_MAX); }, {}, 0},
        {"circle far off screen", [] { Circle(INT_MIN, INT_MAX, 5); }, {}, 0},
        {"huge circle through the screen",
         [] { Circle(-100000000, 240, 100000100); },
         {{100, 240}},
         0},
        {"pixels off screen",
         [] { PutPixel(-1, 0, Green), PutPixel(640, 0, Green), PutPixel(0, 480, Green); },
         {},
         0},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        SetColor(Green);
        SetFillStyle(SolidFill, Green);
        // Read after Fresh and the style calls, so a difference later can come from the drawing
        // alone.
        uint32_t before = FrameVersion();
        c.draw();
        for (auto [x, y] : c.lit) EXPECT_EQ(GetPixel(x, y), Green) << x << "," << y;
        size_t lit = CountColour(Green);
        if (c.count) {
            EXPECT_EQ(lit, c.count);
        }
        if (c.lit.empty()) {
            EXPECT_EQ(lit, 0u);
            EXPECT_EQ(FrameVersion(), before);  // nothing changed, nothing to present
        }
    }
    // Reading outside the screen gives 0 instead of touching memory beyond the frame.
    EXPECT_EQ(GetPixel(-1, 0), 0);
    EXPECT_EQ(GetPixel(0, 480), 0);
}

// Three fills are laid over one another so that each can be told from what was underneath, and the
// last bar checks that painting moves the frame version on.
TEST(GraphicsPrimitives, PatternsFillWithTheirColours) {
    Fresh();
    SetFillStyle(SolidFill, Cyan);
    Bar(0, 0, 63, 63);
    // The empty fill paints black and ignores the colour it is given. The cyan beside it at (16,
    // 15) shows where the bar ended.
    SetFillStyle(EmptyFill, Cyan);
    Bar(0, 0, 15, 15);
    EXPECT_EQ(GetPixel(15, 15), Black);
    EXPECT_EQ(GetPixel(16, 15), Cyan);
    SetFillStyle(InterleaveFill, LightGray);
    // The area is cyan beforehand, so the gaps of the pattern must be painted black too: a pixel
    // left alone would still be cyan and fail the check below. The 48 by 48 pixels hold six tiles
    // each way.
    Bar(16, 16, 63, 63);
    int set = 0, clear = 0;
    for (int y = 16; y <= 63; y++)
        for (int x = 16; x <= 63; x++) {
            int p = GetPixel(x, y);
            ASSERT_TRUE(p == LightGray || p == Black) << x << "," << y;
            (p == LightGray ? set : clear)++;
            // anchored to the screen: the same pixel of every 8x8 tile
            EXPECT_EQ(p, GetPixel(16 + (x - 16) % 8, 16 + (y - 16) % 8));
        }
    EXPECT_GT(set, 0);
    EXPECT_GT(clear, 0);
    uint32_t v = FrameVersion();
    SetFillStyle(SolidFill, Red);
    Bar(100, 100, 100, 100);
    EXPECT_NE(FrameVersion(), v);
}

// Reference: breadth-first search over a copy of the screen, painting by the pattern afterwards.
Frame ReferenceFill(const Frame& before, int sx, int sy, int border, const Frame& pattern) {
    Frame out = before;
    // A seed off the screen, or on the border colour, leaves the picture as it was.
    if (sx < 0 || sx >= ScreenWidth || sy < 0 || sy >= ScreenHeight) return out;
    if (before[sy * ScreenWidth + sx] == border) return out;
    // The walk looks at seen and before, not at out. Painted pixels can have the border's colour,
    // as the black gaps of a pattern do with a black border, and reading them back would stop the
    // walk too early.
    std::vector<bool> seen(before.size());
    std::queue<std::pair<int, int>> q;
    q.push({sx, sy});
    seen[sy * ScreenWidth + sx] = true;
    while (!q.empty()) {
        auto [x, y] = q.front();
        q.pop();
        out[y * ScreenWidth + x] = pattern[y * ScreenWidth + x];
        // Only side neighbours count, so a border whose pixels touch at their corners already
        // holds the fill in.
        for (auto [nx, ny] : {std::pair{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}}) {
            if (nx < 0 || nx >= ScreenWidth || ny < 0 || ny >= ScreenHeight) continue;
            int at = ny * ScreenWidth + nx;
            if (seen[at] || before[at] == border) continue;
            // Marked when queued, not when taken out, so a pixel reached from two sides is queued
            // once.
            seen[at] = true;
            q.push({nx, ny});
        }
    }
    return out;
}

// The fill style's colour at every pixel, as a full-screen Bar paints it.
Frame PatternFrame(int pattern, int colour) {
    // Starting afresh wipes the screen, so a caller must take its pattern frame before drawing the
    // picture it wants to fill.
    Fresh();
    SetFillStyle(pattern, colour);
    Bar(0, 0, ScreenWidth - 1, ScreenHeight - 1);
    return Snapshot();
}

// Each picture is filled by FloodFill and by the slow reference, and the two whole frames must
// agree. That catches both missed pixels and leaks.
TEST(GraphicsFloodFill, FillsTheWholeRegionAndNothingElse) {
    struct FillCase {
        const char* what;
        void (*picture)();
        int x, y, border, pattern, colour;
    };
    // The light gray picture filled with light gray is a hard one: painted gray looks like
    // unpainted ground and painted gaps look like the black border. The tangled picture puts white
    // on the odd columns of odd rows, 320 * 240 dots, leaving a connected grid of one-pixel
    // corridors. The two bad seeds must change nothing, and the last case has no border pixel at
    // all.
    const FillCase cases[] = {
        {"pattern 9 in an outline closed by the screen's edge",
         [] {
             SetFillStyle(SolidFill, Green);
             Bar(0, 0, 639, 479);
             SetColor(Black);
             Line(0, 100, 200, 100), Line(200, 100, 200, 300), Line(200, 300, 0, 300);
             Circle(100, 200, 20);  // a hole the fill must go around
         },
         150, 150, Black, InterleaveFill, LightGray},
        {"pattern 9 around wheels like the car's",
         [] {
             SetFillStyle(SolidFill, LightGray);
             Bar(0, 0, 639, 479);
             SetColor(Black);
             Rectangle(60, 150, 190, 370);
             for (auto [cx, cy] : {std::pair{91, 185}, {164, 185}, {91, 335}, {164, 335}}) {
                 Circle(cx, cy, 4);
                 Circle(cx, cy, 12);
             }
         },
         120, 330, Black, InterleaveFill, LightGray},
        {"empty fill inside a hub",
         [] { SetColor(Black), Bar(0, 0, 639, 479), Circle(91, 185, 4); }, 91, 185, Black,
         EmptyFill, Red},
        {"a region too tangled for the seed stack",
         [] {
             // The dots touch neither each other nor the seed at (0, 0), so the blue around them
             // stays one region.
             SetFillStyle(SolidFill, Blue);
             Bar(0, 0, 639, 479);
             for (int y = 1; y < ScreenHeight; y += 2)
                 for (int x = 1; x < ScreenWidth; x += 2) PutPixel(x, y, White);
         },
         0, 0, White, SolidFill, Yellow},
        {"seed on the border colour", [] { SetColor(Black), Rectangle(10, 10, 50, 50); }, 10, 30,
         Black, SolidFill, Red},
        {"seed off the screen", [] { SetColor(Red), Rectangle(10, 10, 50, 50); }, -1, 30, Red,
         SolidFill, Cyan},
        {"whole screen from a corner", [] {}, 639, 479, White, SolidFill, Brown},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.what);
        Frame pattern = PatternFrame(c.pattern, c.colour);
        Fresh();
        // Pictures that call Bar without a style of their own get a white ground from this. The
        // fill under test sets its style only after the picture is captured.
        SetFillStyle(SolidFill, White);
        c.picture();
        Frame before = Snapshot();
        SetFillStyle(c.pattern, c.colour);
        FloodFill(c.x, c.y, c.border);
        Frame after = Snapshot();
        Frame expected = ReferenceFill(before, c.x, c.y, c.border, pattern);
        // Differences are summed first, so a bad fill reports one number instead of a message for
        // each wrong pixel.
        int wrong = 0;
        for (size_t i = 0; i < after.size(); i++) wrong += after[i] != expected[i];
        EXPECT_EQ(wrong, 0);
    }
}

// Here the expected picture comes from plain geometry and not from the reference search. The seed
// lies in the corner of the region, with the lines directly to its right and below.
TEST(GraphicsFloodFill, PatternFillCoversTheInsideExactly) {
    Frame pattern = PatternFrame(InterleaveFill, LightGray);
    Fresh();
    SetFillStyle(SolidFill, Green);
    Bar(0, 0, 639, 479);
    SetColor(Black);
    Line(0, 100, 200, 100), Line(200, 100, 200, 300), Line(200, 300, 0, 300);
    SetFillStyle(InterleaveFill, LightGray);
    FloodFill(199, 299, Black);
    for (int y = 0; y < ScreenHeight; y++)
        for (int x = 0; x < ScreenWidth; x++) {
            int p = GetPixel(x, y);
            // The left side has no line: the screen's edge closes the region, so x = 0 counts as
            // inside between the two horizontal lines.
            bool edge = ((y == 100 || y == 300) && x <= 200) || (x == 200 && y >= 100 && y <= 300);
            bool inside = x < 200 && y > 100 && y < 300;
            if (edge)
                ASSERT_EQ(p, Black) << x << "," << y;
            else if (inside)
                ASSERT_EQ(p, pattern[y * ScreenWidth + x]) << x << "," << y;
            else
                ASSERT_EQ(p, Green) << x << "," << y;
        }
}

TEST(GraphicsImages, SavedBlocksComeBackUnchanged) {
    Fresh();
    // Uses all sixteen colours and varies along rows and columns, so a block put back shifted or
    // with mixed-up rows does not match.
    for (int y = 0; y < ScreenHeight; y++)
        for (int x = 0; x < ScreenWidth; x++) PutPixel(x, y, (x * 7 + y * 3 + x * y) % 16);
    Frame original = Snapshot();
    // The scrolling test below sizes its buffer for rows 120 to 373 but saves rows 121 to 370, so
    // the larger block must not need less room.
    EXPECT_GE(ImageSize(417, 120, 601, 373), ImageSize(417, 121, 601, 370));
    EXPECT_GE(ImageSize(10, 20, 30, 25), 21u * 6u);
    EXPECT_EQ(ImageSize(30, 25, 10, 20), ImageSize(10, 20, 30, 25));
    // A block too big to describe has no size, and saving it writes nothing.
    EXPECT_EQ(ImageSize(INT_MIN, 0, INT_MAX, 0), 0u);
    uint8_t tiny[4] = {1, 2, 3, 4};
    GetImage(INT_MIN, 0, INT_MAX, 0, tiny);
    EXPECT_EQ(Frame(tiny, tiny + 4), (Frame{1, 2, 3, 4}));

    std::vector<uint8_t> buf(ImageSize(10, 20, 30, 25));
    GetImage(30, 25, 10, 20, buf.data());  // corners in either order
    // Blacks out the saved area, so the colours checked next can only come from PutImage. The
    // three points after the loop are just outside the block and must stay black.
    SetFillStyle(SolidFill, Black);
    Bar(0, 0, 100, 100);
    PutImage(10, 20, buf.data(), CopyPut);
    for (int y = 20; y <= 25; y++)
        for (int x = 10; x <= 30; x++)
            ASSERT_EQ(GetPixel(x, y), original[y * ScreenWidth + x]) << x << "," << y;
    EXPECT_EQ(GetPixel(9, 20), Black);
    EXPECT_EQ(GetPixel(31, 25), Black);
    EXPECT_EQ(GetPixel(10, 26), Black);

    // Put where it hangs over the bottom-right corner: the visible part lands, nothing wraps.
    Fresh();
    // The block is 21 by 6, so 10 columns and 4 rows are visible. Screen pixel (630, 476) shows
    // the block's first pixel, saved from (10, 20), which gives the offsets 620 and 456.
    PutImage(630, 476, buf.data(), CopyPut);
    for (int y = 476; y < ScreenHeight; y++)
        for (int x = 630; x < ScreenWidth; x++)
            ASSERT_EQ(GetPixel(x, y), original[(y - 456) * ScreenWidth + (x - 620)]);
    // Counts what is lit on the whole screen against the visible part of the block, so pixels
    // wrapped to another row or edge would show. Colour 0 is left out on both sides.
    int lit = 0;
    for (uint8_t p : Snapshot()) lit += p != 0;
    int expected = 0;
    for (int y = 476; y < ScreenHeight; y++)
        for (int x = 630; x < ScreenWidth; x++)
            expected += original[(y - 456) * ScreenWidth + (x - 620)] != 0;
    EXPECT_EQ(lit, expected);
    // The first 15 columns and 3 rows are cut off, so the corner shows the block's pixel (15, 3),
    // saved from (25, 23).
    PutImage(-15, -3, buf.data(), CopyPut);
    EXPECT_EQ(GetPixel(0, 0), original[23 * ScreenWidth + 25]);
}

// Rows 121 to 370 are saved and put back ten rows higher, over part of where they came from.
TEST(GraphicsImages, ScrollingTheTableMovesRowsUpExactly) {
    Fresh();
    for (int y = 107; y <= 373; y++)
        for (int x = 417; x <= 601; x++) PutPixel(x, y, (x + 3 * y) % 16);
    Frame before = Snapshot();
    std::vector<uint8_t> buf(ImageSize(417, 120, 601, 373));
    GetImage(417, 121, 601, 370, buf.data());
    PutImage(417, 111, buf.data(), CopyPut);
    for (int y = 111; y <= 360; y++)
        for (int x = 417; x <= 601; x++)
            ASSERT_EQ(GetPixel(x, y), before[(y + 10) * ScreenWidth + x]) << x << "," << y;
    // The block ends at row 360 after the move, so the rows below keep their old pixels.
    for (int y = 361; y <= 373; y++) ASSERT_EQ(GetPixel(500, y), before[y * ScreenWidth + 500]);
}

}  // namespace
