// Presenting what changed: every drawing call marks the pixels it changes, and the picture shown
// at the places where the window presents is the framebuffer, never a row's update half done.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/scripted/script.h"
#include "shell/main.h"
#include "tests/robust_child.h"
#include "tests/support.h"

namespace {

using Frame = std::vector<uint8_t>;

Frame Snapshot() {
    return Frame(FrameBuffer(), FrameBuffer() + ScreenWidth * ScreenHeight);
}

bool Inside(const DirtyRect& r, int x, int y) {
    return x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2;
}

// A picture to draw over: stripes of every colour, so any drawing changes some pixels.
void Backdrop() {
    for (int i = 0; i < 16; ++i) {
        SetFillStyle(SolidFill, i);
        Bar(i * 40, 0, i * 40 + 39, ScreenHeight - 1);
    }
}

TEST(DirtyRects, EveryDrawingCallMarksThePixelsItChanges) {
    struct Case {
        const char* name;
        std::function<void()> draw;
        bool same_again = true;  // drawn a second time, it changes nothing
    };
    std::vector<uint8_t> block(ImageSize(0, 0, 99, 49));
    const Case cases[] = {
        {"bar", [] { SetFillStyle(SolidFill, Yellow), Bar(100, 100, 300, 120); }},
        {"interleaved bar", [] { SetFillStyle(InterleaveFill, Red), Bar(-20, 400, 700, 470); }},
        {"empty fill", [] { SetFillStyle(EmptyFill, Red), Bar(45, 5, 70, 30); }},
        {"line", [] { SetColor(White), Line(-50, -30, 700, 500); }},
        {"steep line", [] { SetColor(Black), Line(320, 0, 330, 479); }},
        {"rectangle", [] { SetColor(LightRed), Rectangle(600, 10, 700, 200); }},
        {"circle", [] { SetColor(Cyan), Circle(596, 454, 5); }},
        {"big circle", [] { SetColor(Blue), Circle(320, 240, 400); }},
        {"flood fill",
         [] {
             SetColor(White), Rectangle(50, 50, 90, 90), SetFillStyle(SolidFill, Magenta),
                 FloodFill(70, 70, White);
         }},
        {"bitmap text",
         [] {
             SetTextStyle(DefaultFont, HorizDir, 0), SetColor(White),
                 OutTextXY(420, 94, "TIME PORT");
         }},
        {"stroked text",
         [] {
             SetTextStyle(SmallFont, HorizDir, 4), SetColor(Cyan),
                 OutTextXY(423, 359, "   12.5 378h 00000001 1");
         }},
        {"pixel", [] { PutPixel(639, 479, White == GetPixel(639, 479) ? Black : White); }, false},
        {"block moved",
         [&] {
             GetImage(417, 121, 516, 170, block.data()), PutImage(397, 111, block.data(), CopyPut);
         },
         false},
        {"block xor",
         [&] { GetImage(0, 0, 99, 49, block.data()), PutImage(590, 450, block.data(), 1); }, false},
    };
    for (const Case& c : cases) {
        ScriptReset();
        int driver = 0, mode = 0;
        InitGraph(&driver, &mode, "");
        Backdrop();
        DirtyRect rects[MaxDirtyRects];
        TakeDirtyRects(rects);
        EXPECT_FALSE(AnyDirty()) << c.name;
        const Frame before = Snapshot();
        c.draw();
        const Frame after = Snapshot();
        const int n = TakeDirtyRects(rects);
        for (int i = 0; i < n; ++i) {
            const DirtyRect& r = rects[i];
            EXPECT_TRUE(r.x1 >= 0 && r.x1 <= r.x2 && r.x2 < ScreenWidth && r.y1 >= 0 &&
                        r.y1 <= r.y2 && r.y2 < ScreenHeight)
                << c.name << ": " << r.x1 << "," << r.y1 << "-" << r.x2 << "," << r.y2;
        }
        int changed = 0, unmarked = 0;
        for (int y = 0; y < ScreenHeight; ++y) {
            for (int x = 0; x < ScreenWidth; ++x) {
                if (before[y * ScreenWidth + x] == after[y * ScreenWidth + x]) continue;
                ++changed;
                bool marked = false;
                for (int i = 0; i < n && !marked; ++i) marked = Inside(rects[i], x, y);
                unmarked += !marked;
            }
        }
        EXPECT_GT(changed, 0) << c.name << " changed nothing: the case tests nothing";
        EXPECT_EQ(unmarked, 0) << c.name;
        // Drawn again, the same pixels: nothing new to show.
        c.draw();
        if (c.same_again) {
            EXPECT_EQ(TakeDirtyRects(rects), 0) << c.name << " drawn twice";
        }
    }
}

TEST(DirtyRects, ManyScatteredChangesAreKeptInTheFixedNumberOfAreas) {
    ScriptReset();
    int driver = 0, mode = 0;
    InitGraph(&driver, &mode, "");
    DirtyRect rects[MaxDirtyRects];
    TakeDirtyRects(rects);
    std::vector<std::pair<int, int>> points;
    for (int i = 0; i < 200; ++i)
        points.push_back({(i * 97) % ScreenWidth, (i * 61) % ScreenHeight});
    for (const auto& p : points) PutPixel(p.first, p.second, White);
    const int n = TakeDirtyRects(rects);
    EXPECT_LE(n, MaxDirtyRects);
    for (const auto& p : points) {
        bool marked = false;
        for (int i = 0; i < n && !marked; ++i) marked = Inside(rects[i], p.first, p.second);
        EXPECT_TRUE(marked) << p.first << "," << p.second;
    }
}

// The program run on the virtual clock with presenting on, in a child process (the system's
// globals stay as the run leaves them) and a directory of its own; the child's checks name each
// failure on stderr and set its exit status.
struct ProgramRun {
    int failures = 0;
    std::string dir;
    ProgramRun() {
        const std::string tmpl = MakeScratchDir("present");
        if (tmpl.empty() || chdir(tmpl.c_str()) != 0) _exit(90);
        dir = tmpl;
    }
    void Check(bool ok, const std::string& what) {
        if (ok) return;
        std::fprintf(stderr, "failed: %s\n", what.c_str());
        ++failures;
    }
    // Runs the start-up and the main loop until the scripted end; watch: the area whose lit
    // pixels are counted at every presentation, if any.
    void Program(const std::vector<ScriptKey>& keys, const std::vector<ScriptMouse>& mouse,
                 uint32_t end_ms, const DirtyRect* watch = nullptr) {
        ScriptReset();
        ScriptSetConsoleInput("H\nPRESENT\n");
        for (const ScriptKey& k : keys) ScriptAddKey(k);
        for (const ScriptMouse& m : mouse) ScriptAddMouse(m);
        ScriptSetEndMs(end_ms);
        ScriptSetPresenting(true);
        if (watch != nullptr) ScriptWatchArea(watch->x1, watch->y1, watch->x2, watch->y2);
        try {
            StartUp();
            for (;;) robust::MainLoopPass();
        } catch (const ScriptRunEnded&) {
        }
    }
    [[noreturn]] void End() {
        std::error_code ignored;
        if (chdir("/") == 0) std::filesystem::remove_all(dir, ignored);
        _exit(failures == 0 ? 0 : 1);
    }
};

[[noreturn]] void PresentedIsFramebuffer() {
    ProgramRun run;
    // Recording (the indicator pulses between presentations), driving, the about box's zoom.
    const std::vector<ScriptMouse> mouse = {
        {0, 300, 20, 0},    {200, 150, 455, 0},  {250, 150, 455, 1},  {350, 150, 455, 0},
        {400, 300, 20, 0},  {2600, 300, 455, 0}, {2650, 300, 455, 1}, {2750, 300, 455, 0},
        {2800, 300, 20, 0}, {3300, 300, 20, 1},  {3350, 300, 20, 0}};
    const std::vector<ScriptKey> keys = {{800, Key_Up, KeyPress},
                                         {1400, Key_Up, KeyRelease},
                                         {1700, Key_Left, KeyPress},
                                         {2300, Key_Left, KeyRelease}};
    run.Program(keys, mouse, 3800);
    run.Check(ScriptPresents() > 1000, "presented " + std::to_string(ScriptPresents()) + " times");
    run.Check(ScriptPresentsUnlikeFramebuffer() == 0,
              std::to_string(ScriptPresentsUnlikeFramebuffer()) +
                  " presentations left the picture unlike the framebuffer");
    run.Check(ScriptPresented() == Snapshot(), "the last presented picture is the framebuffer");
    run.End();
}

TEST(Presenting, ThePresentedPictureIsTheFramebufferAfterEveryPresentation) {
    EXPECT_EXIT(PresentedIsFramebuffer(), ::testing::ExitedWithCode(0), "");
}

[[noreturn]] void ScrollsShowTheirRow() {
    ProgramRun run;
    // Every press of the other arrow is a new row, and so is its release: they scroll the table.
    // Each is held past the dead time, so that it drives.
    std::vector<ScriptKey> keys;
    for (uint32_t i = 0; i < 40; ++i) {
        const uint32_t at = 300 + i * 120;
        const PcKey key = i % 2 == 0 ? Key_Up : Key_Down;
        keys.push_back({at, key, KeyPress, false});
        keys.push_back({at + 80, key, KeyRelease, false});
    }
    // The pointer rests over the table, so every row's update hides and shows the cursor. The
    // last row's binary cell is watched: once a row is shown there, one always is.
    const DirtyRect last_row_bin = {513, 359, 560, 369};
    run.Program(keys, {{0, 500, 300, 0}}, 300 + 40 * 120 + 200, &last_row_bin);
    int rows = 0;
    for (const PortWrite& w : ScriptPortTrace()) rows += w.value != 0;
    run.Check(rows >= 30, "the table did not scroll: " + std::to_string(rows) + " rows");
    const std::vector<int>& lit = ScriptWatchCounts();
    size_t first = 0;
    while (first < lit.size() && lit[first] == 0) ++first;
    run.Check(first < lit.size(), "no row ever reached the table's last line");
    int blank = 0;
    for (size_t i = first; i < lit.size(); ++i) blank += lit[i] == 0;
    run.Check(blank == 0, std::to_string(blank) +
                              " presentations showed the scrolled table with its last row blank");
    run.Check(ScriptPresentsUnlikeFramebuffer() == 0,
              "presentations left the picture unlike the framebuffer");
    run.End();
}

TEST(Presenting, NoPresentationShowsTheScrolledTableWithoutItsNewRow) {
    EXPECT_EXIT(ScrollsShowTheirRow(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
