// The menu bar in whole-program runs: hit test, press and release by level, the commands, and
// recording as the session file and the screen show it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "tests/harness/scenario.h"

namespace {

// The session name the dialogue builds from the default start time, 09:05:07 on 21.12.2001.
const std::string SessionFile = "9#5#7#21.#12";
constexpr int BarY = 455;
constexpr int MenuT = 448, MenuB = 462;

struct Item {
    int left, right;
};
const Item Items[6] = {{0, 0}, {20, 92}, {92, 210}, {210, 260}, {260, 338}, {338, 391}};
int Middle(int item) {
    return (Items[item].left + Items[item].right) / 2;
}

int Px(const std::vector<uint8_t>& fb, int x, int y) {
    return fb[y * ScreenWidth + x];
}

int Count(const std::vector<uint8_t>& fb, int x1, int y1, int x2, int y2, int colour) {
    int n = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) n += Px(fb, x, y) == colour;
    return n;
}

// 0 normal, 1 raised, 2 sunken, -1 anything else.
int ItemState(const std::vector<uint8_t>& fb, int item) {
    // Column L + 1 belongs to this item alone; neighbours share only the edges.
    const int x = Items[item].left + 1;
    const int top = Px(fb, x, MenuT), bottom = Px(fb, x, MenuB);
    if (top == LightGray && bottom == LightGray) return 0;
    if (top == White && bottom == DarkGray) return 1;
    if (top == DarkGray && bottom == White) return 2;
    return -1;
}

// The red "Kaydediliyor" label right of the items.
bool RecordLabelShown(const std::vector<uint8_t>& fb) {
    return Count(fb, 481, 450, 580, 458, Red) > 0;
}

const std::vector<uint8_t>& Snapshot(const ScenarioResult& r, uint32_t at_ms) {
    for (const FrameSnapshot& s : r.snapshots)
        if (s.at_ms == at_ms) return s.pixels;
    static const std::vector<uint8_t> none(ScreenWidth * ScreenHeight, 0xFF);
    ADD_FAILURE() << "no snapshot at " << at_ms;
    return none;
}

// The mouse parked on the background, then the given samples.
Scenario WithMouse(std::vector<ScriptMouse> samples, uint32_t end_ms = 1500) {
    Scenario s;
    s.end_ms = end_ms;
    s.mouse.push_back({0, 300, 20, 0});
    for (const ScriptMouse& m : samples) s.mouse.push_back(m);
    return s;
}

// A click on an item: moved there at t, pressed at t + 50, released at t + 150, then away.
void ClickItem(Scenario* s, int item, uint32_t t) {
    const int x = Middle(item);
    s->mouse.push_back({t, x, BarY, 0});
    s->mouse.push_back({t + 50, x, BarY, 1});
    s->mouse.push_back({t + 150, x, BarY, 0});
    s->mouse.push_back({t + 200, 300, 20, 0});
}

void ClickAt(Scenario* s, int x, int y, uint32_t t) {
    s->mouse.push_back({t, x, y, 1});
    s->mouse.push_back({t + 100, x, y, 0});
    s->mouse.push_back({t + 150, 300, 20, 0});
}

void TapKey(Scenario* s, PcKey key, uint32_t down_ms, uint32_t up_ms) {
    s->keys.push_back({down_ms, key, KeyPress});
    s->keys.push_back({up_ms, key, KeyRelease});
}

// The data rows of a session file: binary and decimal texts and the held time as a number.
struct FileRow {
    double held;
    std::string bin, dec;
};

std::vector<FileRow> DataRows(const std::string& file) {
    std::vector<FileRow> rows;
    std::size_t pos = 0;
    int line = 0;
    while (pos < file.size()) {
        std::size_t end = file.find("\r\n", pos);
        if (end == std::string::npos) end = file.size();
        const std::string text = file.substr(pos, end - pos);
        pos = end + 2;
        if (++line <= 3) continue;
        EXPECT_EQ(text.substr(0, 12), std::string(12, ' ')) << text;
        const std::string sep = " \xB3 ";
        const std::size_t a = text.find(sep), b = text.find(sep, a + 3), c = text.find(sep, b + 3);
        EXPECT_NE(c, std::string::npos) << text;
        if (c == std::string::npos) continue;
        EXPECT_EQ(text.substr(a + 3, b - a - 3), "378h");
        rows.push_back({std::atof(text.substr(12, a - 12).c_str()), text.substr(b + 3, c - b - 3),
                        text.substr(c + 3)});
    }
    return rows;
}

TEST(MenuHitTest, EntryIsStrictOnXAndInclusiveOnY) {
    struct Case {
        int x, y, item;  // the item raised while the mouse rests there; 0 none
    };
    const Case cases[] = {
        {92, BarY, 0}, {93, BarY, 2}, {209, BarY, 2}, {210, BarY, 0}, {211, BarY, 3},
        {20, BarY, 0}, {21, BarY, 1}, {390, BarY, 5}, {391, BarY, 0}, {300, 447, 0},
        {300, 448, 4}, {300, 462, 4}, {300, 463, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        const ScenarioResult r = RunScenario(WithMouse({{100, c.x, c.y, 0}}, 400));
        ASSERT_TRUE(r.stopped_at_end) << r.output;
        for (int item = 1; item <= 5; ++item)
            EXPECT_EQ(ItemState(r.framebuffer, item), item == c.item ? 1 : 0) << item;
    }
}

TEST(MenuPress, SinksOnTheLeftButtonAloneAndRunsOnRelease) {
    // Press on item 2, drag off while held, release off the item: the command still runs.
    Scenario drag = WithMouse({{100, 150, BarY, 0},
                               {200, 150, BarY, 1},
                               {300, 150, 300, 1},
                               {400, 150, 300, 0},
                               {500, 300, 20, 0}});
    drag.snapshot_ms = {250, 350, 450};
    const ScenarioResult r = RunScenario(drag);
    ASSERT_TRUE(r.stopped_at_end) << r.output;
    EXPECT_EQ(ItemState(Snapshot(r, 250), 2), 2);
    EXPECT_EQ(ItemState(Snapshot(r, 350), 2), 2);  // still sunk while held off the item
    EXPECT_FALSE(RecordLabelShown(Snapshot(r, 350)));
    EXPECT_TRUE(RecordLabelShown(Snapshot(r, 450)));
    EXPECT_EQ(ItemState(r.framebuffer, 2), 0);
    EXPECT_TRUE(RecordLabelShown(r.framebuffer));

    // Both buttons held on the item: it stays raised, and nothing runs.
    Scenario both = WithMouse({{100, 150, BarY, 0}, {200, 150, BarY, 3}, {400, 150, BarY, 0}});
    both.snapshot_ms = {300, 500};
    const ScenarioResult b = RunScenario(both);
    EXPECT_EQ(ItemState(Snapshot(b, 300), 2), 1);
    EXPECT_FALSE(RecordLabelShown(b.framebuffer));
    EXPECT_FALSE(b.HasFile(SessionFile));

    // Adding the right button during the release wait ends it: the command runs at once.
    struct Case {
        uint16_t at_300;
        bool shown_at_400;
    };
    for (const Case& c : {Case{1, false}, Case{3, true}}) {
        SCOPED_TRACE(c.at_300);
        Scenario s = WithMouse({{100, 150, BarY, 0},
                                {200, 150, BarY, 1},
                                {300, 150, BarY, c.at_300},
                                {600, 150, BarY, 0}});
        s.snapshot_ms = {400, 700};
        const ScenarioResult rr = RunScenario(s);
        EXPECT_EQ(RecordLabelShown(Snapshot(rr, 400)), c.shown_at_400);
        EXPECT_TRUE(RecordLabelShown(Snapshot(rr, 700)));
    }

    // Moving onto the item with the left button already held sinks it at once.
    Scenario held = WithMouse({{100, 300, 200, 1}, {200, 150, BarY, 1}, {400, 150, BarY, 0}});
    held.snapshot_ms = {300, 500};
    const ScenarioResult h = RunScenario(held);
    EXPECT_EQ(ItemState(Snapshot(h, 300), 2), 2);
    EXPECT_TRUE(RecordLabelShown(Snapshot(h, 500)));
}

TEST(MenuPress, FirstItemOnlyDraws) {
    // End times sit between two tenths of a second, so both runs show the same held time.
    Scenario base = WithMouse({}, 1450);
    Scenario click = WithMouse({}, 1450);
    ClickItem(&click, 1, 300);
    click.snapshot_ms = {400};
    const ScenarioResult b = RunScenario(base), c = RunScenario(click);
    ASSERT_TRUE(c.stopped_at_end) << c.output;
    EXPECT_EQ(ItemState(Snapshot(c, 400), 1), 2);
    // Its label moves 3 pixels right while pressed.
    EXPECT_NE(Count(Snapshot(c, 400), 29, 452, 31, 459, Black),
              Count(b.framebuffer, 29, 452, 31, 459, Black));
    EXPECT_EQ(c.framebuffer, b.framebuffer);
    EXPECT_EQ(c.PortValues(), b.PortValues());
    EXPECT_TRUE(c.files.empty());
}

TEST(MenuPress, ArrowKeysDriveWhileTheButtonIsHeldOnAnItem) {
    Scenario s = WithMouse({{100, Middle(3), BarY, 0},
                            {200, Middle(3), BarY, 1},
                            {1500, Middle(3), BarY, 0},
                            {1600, 300, 20, 0}},
                           2000);
    TapKey(&s, Key_Up, 500, 900);
    s.snapshot_ms = {1200};
    const ScenarioResult r = RunScenario(s);
    ASSERT_TRUE(r.stopped_at_end) << r.output;
    bool drove = false, stopped = false;
    for (const PortWrite& w : r.port_trace) {
        if (w.value == 1 && w.at_us < 1'500'000) drove = true;
        if (drove && w.value == 0 && w.at_us < 1'500'000) stopped = true;
    }
    EXPECT_TRUE(drove);
    EXPECT_TRUE(stopped);
    // The table took the rows for 1 and 0 meanwhile.
    const std::vector<uint8_t>& fb = Snapshot(r, 1200);
    EXPECT_GT(Count(fb, 417, 119, 601, 128, Cyan), 0);
    EXPECT_GT(Count(fb, 417, 129, 601, 138, LightGray), 0);
}

TEST(CheckBoxHold, StopsDrivingUntilReleased) {
    // While the left button is held on "Dur", neither the keys nor the table are served.
    Scenario s = WithMouse({{200, 560, 400, 1}, {1500, 560, 400, 0}, {1600, 300, 20, 0}}, 2000);
    TapKey(&s, Key_Up, 500, 1800);
    const ScenarioResult r = RunScenario(s);
    ASSERT_TRUE(r.stopped_at_end) << r.output;
    bool drove = false;
    for (const PortWrite& w : r.port_trace) {
        if (w.value == 1) {
            drove = true;
            EXPECT_GE(w.at_us, 1'500'000u);
        }
    }
    EXPECT_TRUE(drove);
}

TEST(Recording, StartsErasingTheOldFileAndRowsCarryTheHeldTime) {
    Scenario s = WithMouse({}, 3000);
    s.files.push_back({SessionFile,
                       "Created time of this file: 12/20/2001 ,  18:0:0\r\n\r\n"
                       "               TIME   PORT        BIN   DEC \r\n"
                       "                3.0 \xB3 378h \xB3 00000001 \xB3 1\r\n"});
    ClickItem(&s, 2, 200);
    TapKey(&s, Key_Up, 1000, 1800);
    const ScenarioResult r = RunScenario(s);
    ASSERT_TRUE(r.stopped_at_end) << r.output;
    const std::string file = r.ReadFile(SessionFile);
    EXPECT_EQ(file.find("12/20/2001"), std::string::npos);
    EXPECT_EQ(r.files, std::vector<std::string>{SessionFile});  // erased, not kept aside
    EXPECT_EQ(file.rfind("Created time of this file: 12/21/2001 ,  9:5:", 0), 0u) << file;
    const std::vector<FileRow> rows = DataRows(file);
    ASSERT_EQ(rows.size(), 2u) << file;
    EXPECT_EQ(rows[0].bin, "00000001");
    EXPECT_EQ(rows[0].dec, "1");
    EXPECT_EQ(rows[1].bin, "00000000");
    EXPECT_EQ(rows[1].dec, "0");
    // 0 was held from the start to the key press; 1 from the press (and its dead time) to the
    // release. Passes last up to a pulse of the indicator, so the shown times lag by that much.
    EXPECT_NEAR(rows[0].held, 1.0, 0.15);
    EXPECT_NEAR(rows[1].held, 0.75, 0.15);
    EXPECT_TRUE(RecordLabelShown(r.framebuffer));
}

TEST(Recording, StopsByEitherItemWhileDurOnlyPausesIt) {
    // Recording, Up and back (rows 1, 0); then the case's actions; Down; "Tara"; Right and back.
    struct Case {
        const char* name;
        bool dur;  // "Dur" clicked first
        int item;  // then this menu item, 0 none
        std::vector<std::string> decs;
    };
    const Case cases[] = {
        {"item 2", false, 2, {"1", "0"}},
        {"item 3", false, 3, {"1", "0"}},
        {"Dur", true, 0, {"1", "0", "8", "0"}},  // Down is not seen; after "Tara" it records again
        {"Dur, then item 2", true, 2, {"1", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = WithMouse({}, 4000);
        ClickItem(&s, 2, 200);
        TapKey(&s, Key_Up, 800, 1200);
        if (c.dur) ClickAt(&s, 560, 400, 1400);
        if (c.item != 0) ClickItem(&s, c.item, 1600);
        TapKey(&s, Key_Down, 2000, 2400);
        ClickAt(&s, 500, 400, 2600);
        TapKey(&s, Key_Right, 3000, 3400);
        const ScenarioResult r = RunScenario(s);
        ASSERT_TRUE(r.stopped_at_end) << r.output;
        std::vector<std::string> decs;
        for (const FileRow& row : DataRows(r.ReadFile(SessionFile))) decs.push_back(row.dec);
        EXPECT_EQ(decs, c.decs);
        EXPECT_EQ(RecordLabelShown(r.framebuffer), c.item == 0);
    }
}

TEST(Recording, ItemTwoWhileStoppedChangesNothing) {
    // With "Dur" checked and recording off, item 2 starts nothing and shows nothing.
    Scenario base = WithMouse({}, 2950), s = WithMouse({}, 2950);
    ClickAt(&base, 560, 400, 200);
    ClickAt(&s, 560, 400, 200);
    ClickItem(&s, 2, 600);
    for (Scenario* sc : {&base, &s}) {
        ClickAt(sc, 500, 400, 1200);  // "Tara" again
        TapKey(sc, Key_Up, 1800, 2200);
    }
    const ScenarioResult b = RunScenario(base), r = RunScenario(s);
    ASSERT_TRUE(r.stopped_at_end) << r.output;
    EXPECT_FALSE(r.HasFile(SessionFile));
    EXPECT_EQ(r.framebuffer, b.framebuffer);
}

// A busy machine may hand the program a press and its release together, with no pass between
// them (and the move there with them): the click counts all the same, wherever it acts, and the
// program goes on.
TEST(MouseClick, APressAndItsReleaseThatComeTogetherStillClick) {
    struct Case {
        const char* name;
        std::vector<ScriptMouse> samples;
        bool about_first;  // the about box opened before, to be closed by the click
        int recording, dur_checked, about_shown;  // at the end: 1 yes, 0 no, -1 not asked
    };
    const int x2 = Middle(2);
    const Case cases[] = {
        {"on a menu item",
         {{100, x2, BarY, 0}, {200, x2, BarY, 1}, {200, x2, BarY, 0}},
         false,
         1,
         -1,
         -1},
        {"moved onto a menu item with it",
         {{200, x2, BarY, 0}, {200, x2, BarY, 1}, {200, x2, BarY, 0}},
         false,
         1,
         -1,
         -1},
        // The recording's indicator pulses between the keyboard's looks in every pass.
        {"on a menu item while recording",
         {{100, x2, BarY, 0},
          {150, x2, BarY, 1},
          {250, x2, BarY, 0},
          {300, 300, 20, 0},
          {900, x2, BarY, 0},
          {900, x2, BarY, 1},
          {900, x2, BarY, 0}},
         false,
         0,
         -1,
         -1},
        {"on the Dur check box", {{200, 560, 400, 1}, {200, 560, 400, 0}}, false, 0, 1, -1},
        {"in the about box", {{1200, 300, 20, 1}, {1200, 300, 20, 0}}, true, -1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = WithMouse({}, 2000);
        if (c.about_first) ClickItem(&s, 4, 200);
        for (const ScriptMouse& m : c.samples) s.mouse.push_back(m);
        s.mouse.push_back({c.samples.back().at_ms + 300, 300, 20, 0});
        TapKey(&s, Key_Up, 1600, 1800);  // no wait for the release was left hanging
        const ScenarioResult r = RunScenario(s);
        ASSERT_TRUE(r.stopped_at_end) << r.output;
        bool drove = false;
        for (const PortWrite& w : r.port_trace)
            drove = drove || (w.value == 1 && w.at_us < 1'800'000);
        EXPECT_TRUE(drove);
        if (c.recording >= 0) {
            EXPECT_EQ(RecordLabelShown(r.framebuffer), c.recording == 1);
        }
        // The "x" inside the box, black on its white face.
        if (c.dur_checked >= 0) {
            EXPECT_EQ(Count(r.framebuffer, 544, 399, 550, 405, Black) > 0, c.dur_checked == 1);
        }
        // The box's black face over the car panel's light gray.
        if (c.about_shown >= 0) {
            EXPECT_EQ(Px(r.framebuffer, 300, 185) == Black, c.about_shown == 1);
        }
    }
}

TEST(MenuCommands, AboutBoxAndExit) {
    Scenario about = WithMouse({}, 2000);
    ClickItem(&about, 4, 200);
    about.snapshot_ms = {1000};
    const ScenarioResult a = RunScenario(about);
    ASSERT_TRUE(a.stopped_at_end) << a.output;
    // The box's black face covers the car panel's light gray there.
    EXPECT_EQ(Px(Snapshot(a, 1000), 300, 185), Black);
    EXPECT_EQ(Px(a.framebuffer, 300, 185), Black);

    Scenario quit = WithMouse({}, 2000);
    TapKey(&quit, Key_Right, 100, 1900);
    ClickItem(&quit, 5, 500);
    const ScenarioResult q = RunScenario(quit);
    EXPECT_FALSE(q.stopped_at_end);
    EXPECT_TRUE(q.exited);
    EXPECT_EQ(q.exit_status, 0) << q.output;
    ASSERT_FALSE(q.port_trace.empty());
    EXPECT_EQ(q.port_trace.back().value, 0);
    EXPECT_LT(q.end_us, 1'000'000u);
    EXPECT_TRUE(q.display_closed);
}

}  // namespace
