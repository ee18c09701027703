// The port table in-process on the scripted backend: rows, times, colours, scrolling, the
// Tara/Dur boxes and when the cursor is hidden.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drive/drive.h"
#include "platform/graphics.h"
#include "platform/scripted/script.h"
#include "portlog/portlog.h"
#include "shell/dialogue.h"
#include "ui/kit/mouse.h"

namespace {

struct Box {
    int x1, y1, x2, y2;
};

// Row r's cells, as the table lays them out.
int RowY(int r) {
    return 109 + 10 * r;
}
Box TimeCell(int r) {
    return {423, RowY(r), 463, RowY(r) + 9};
}
Box RowBand(int r) {
    return {417, RowY(r), 601, RowY(r) + 9};
}
const Box DurBox = {544, 399, 550, 405};   // inside the bevel of the box at (542,397)
const Box TaraBox = {479, 399, 485, 405};  // the same for the box at (477,397)

int Count(const Box& b, int colour) {
    int n = 0;
    for (int y = b.y1; y <= b.y2; ++y)
        for (int x = b.x1; x <= b.x2; ++x) n += GetPixel(x, y) == colour;
    return n;
}

int CountLit(const Box& b) {
    return (b.x2 - b.x1 + 1) * (b.y2 - b.y1 + 1) - Count(b, Black);
}

std::vector<uint8_t> Pixels(const Box& b) {
    std::vector<uint8_t> out;
    for (int y = b.y1; y <= b.y2; ++y)
        for (int x = b.x1; x <= b.x2; ++x) out.push_back(static_cast<uint8_t>(GetPixel(x, y)));
    return out;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

uint32_t NowMs() {
    return static_cast<uint32_t>(ScriptNowUs() / 1000);
}

void AdvanceToMs(uint32_t ms) {
    if (ScriptNowUs() < ms * 1000ull) ScriptAdvanceUs(ms * 1000ull - ScriptNowUs());
}

// A fresh screen with the empty table drawn, the switches at their start values and the mouse
// parked away from the panel.
class PortLog : public ::testing::Test {
  protected:
    void SetUp() override {
        ScriptReset();
        ScriptSetEndMs(0);
        InitGraphics();
        Scanning = true;
        Recording = false;
        LastPortValue = 0;
        LastChangeTime = 0.0;
        UpdatePortLog(-1);
    }
    void TearDown() override { CloseGraph(); }

    // A left-button click at (x, y): pressed from now + 10 ms, released at now + hold_ms.
    static uint32_t Click(int x, int y, uint16_t buttons, uint32_t hold_ms) {
        const uint32_t t = NowMs();
        ScriptAddMouse({t + 10, x, y, buttons});
        ScriptAddMouse({t + hold_ms, x, y, 0});
        AdvanceToMs(t + 20);
        return t + hold_ms;
    }
};

TEST_F(PortLog, FirstPassAtZeroAddsRowZeroInPlace) {
    ASSERT_TRUE(FirstRowPending);
    UpdatePortLog(0);
    EXPECT_FALSE(FirstRowPending);
    EXPECT_EQ(LogRow, 0);
    EXPECT_EQ(TimeColumn[0], "    0.0");
    EXPECT_EQ(BinColumn[0], "00000000");
    EXPECT_EQ(DecColumn[0], "0");
    EXPECT_TRUE(TimeColumn[1].empty());
    // Every cell of row 0 is drawn, in light gray only.
    const Box cells[] = {
        TimeCell(0), {475, 109, 505, 118}, {513, 109, 568, 118}, {570, 109, 600, 118}};
    for (const Box& cell : cells) EXPECT_GT(Count(cell, LightGray), 0) << cell.x1;
    EXPECT_EQ(Count({417, 107, 601, 373}, Cyan), 0);

    // The first pass drew the seconds since midnight under "    0.0"; the next pass clears the
    // cell, so what remains is a strict subset of what was there.
    const std::vector<uint8_t> first = Pixels(TimeCell(0));
    const int first_lit = CountLit(TimeCell(0));
    UpdatePortLog(0);
    const std::vector<uint8_t> second = Pixels(TimeCell(0));
    EXPECT_EQ(TimeColumn[0], "    0.0");
    EXPECT_LT(CountLit(TimeCell(0)), first_lit);
    for (std::size_t i = 0; i < second.size(); ++i) {
        if (second[i] != Black) {
            EXPECT_EQ(first[i], second[i]) << i;
        }
    }
}

TEST_F(PortLog, FirstReadOf255AddsRowOneThenAddsItAgainInPlace) {
    UpdatePortLog(255);
    EXPECT_EQ(LogRow, 1);
    EXPECT_TRUE(FirstRowPending);
    EXPECT_TRUE(TimeColumn[0].empty());
    EXPECT_TRUE(BinColumn[0].empty());
    EXPECT_EQ(CountLit(RowBand(0)), 0);
    EXPECT_EQ(BinColumn[1], "11111111");
    EXPECT_EQ(DecColumn[1], "255");
    EXPECT_GT(Count(RowBand(1), Cyan), 0);

    ScriptAdvanceUs(3'000'000);
    UpdatePortLog(255);
    EXPECT_EQ(LogRow, 1);
    EXPECT_FALSE(FirstRowPending);
    EXPECT_EQ(TimeColumn[1], "    0.0");  // the row starts again
    EXPECT_EQ(LastPortValue, 255);
    EXPECT_TRUE(DecColumn[2].empty());
}

TEST_F(PortLog, RowsTakeTheirValuesColour) {
    const int values[] = {0, 1, 0};
    for (int v : values) UpdatePortLog(v);
    EXPECT_EQ(LogRow, 2);
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(DecColumn[r], std::to_string(values[r]));
        const int own = values[r] == 0 ? LightGray : Cyan;
        const int other = values[r] == 0 ? Cyan : LightGray;
        EXPECT_GT(Count(RowBand(r), own), 0);
        EXPECT_EQ(Count(RowBand(r), other), 0);
    }
}

TEST_F(PortLog, TwentySeventhRowScrollsTheListByOneRow) {
    // Rows alternate 0 and 1, so after the scroll row 25 (value 0) reads as row 23 does.
    for (int r = 0; r < LogRows; ++r) UpdatePortLog(r % 2);
    ASSERT_EQ(LogRow, 25);
    ASSERT_EQ(DecColumn[25], "1");
    const std::vector<uint8_t> before = Pixels({417, 121, 601, 358});

    UpdatePortLog(0);
    EXPECT_EQ(LogRow, 25);
    EXPECT_EQ(DecColumn[25], "0");
    EXPECT_EQ(DecColumn[24], "1");
    EXPECT_EQ(DecColumn[0], "1");  // the old row 1
    EXPECT_EQ(Pixels({417, 111, 601, 348}), before);
    // The new row is drawn at y 359 on a cleared strip, and nothing spills below the list.
    EXPECT_EQ(Pixels({423, 361, 600, 368}), Pixels({423, 341, 600, 348}));
    EXPECT_EQ(Count({417, 361, 600, 368}, Cyan), 0);
    EXPECT_GT(Count({417, 359, 600, 368}, LightGray), 0);
    EXPECT_EQ(CountLit({417, 371, 601, 373}), 0);
}

// A list that has scrolled many times shows its 26 rows exactly as a list that never scrolled
// shows the same rows: nothing of a row scrolled off stays behind, the top row's cell included.
// The first row of the long history was held 12.5 s, so its texts differ from the short one's.
TEST_F(PortLog, AScrolledListShowsOnlyItsRows) {
    const Box list = {417, 107, 601, 373};
    const auto history = [](int rows, uint64_t first_held_us) {
        UpdatePortLog(0);
        UpdatePortLog(0);  // the first pass left the seconds since midnight under row 0's time
        ScriptAdvanceUs(first_held_us);
        UpdatePortLog(0);
        for (int r = 1; r < rows; ++r) UpdatePortLog(r % 3);
    };
    history(26 + 3 * 10, 12'500'000);
    ASSERT_EQ(LogRow, 25);
    ASSERT_EQ(DecColumn[0], "0");
    const std::vector<uint8_t> scrolled = Pixels(list);
    TearDown();
    SetUp();
    history(26, 0);
    ASSERT_EQ(LogRow, 25);
    EXPECT_EQ(Pixels(list), scrolled);
    EXPECT_EQ(CountLit({417, 107, 601, 110}), 0) << "ink above the top row's cell";
}

TEST_F(PortLog, HeldTimeIsTheAbsoluteDifferenceInTenths) {
    struct Case {
        ScriptStartTime start;
        uint64_t held_us;
        const char* text;
    };
    const Case cases[] = {
        {{2001, 12, 21, 9, 5, 7, 0}, 12'500'000, "   12.5"},
        {{2001, 12, 21, 9, 5, 7, 0}, 90'000, "    0.0"},
        {{2001, 12, 21, 9, 5, 7, 0}, 3'600'300'000, " 3600.3"},
        {{2001, 12, 21, 0, 0, 0, 0}, 86'399'900'000, "86399.9"},
        {{2001, 12, 21, 23, 59, 59, 0}, 2'000'000, "86398.0"},  // across midnight
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TearDown();
        SetUp();
        ScriptSetStartTime(c.start);
        UpdatePortLog(0);
        ScriptAdvanceUs(c.held_us);
        UpdatePortLog(0);
        EXPECT_EQ(TimeColumn[0], c.text);
    }
}

TEST_F(PortLog, CursorIsHiddenForANewRowOnlyOverThePanel) {
    struct Case {
        int x, y;
        bool hidden;
    };
    const Case cases[] = {
        {500, 200, true}, {410, 200, false}, {411, 200, true}, {609, 200, true},  {610, 200, false},
        {500, 85, false}, {500, 86, true},   {500, 424, true}, {500, 425, false}, {100, 455, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        TearDown();
        SetUp();
        ScriptAddMouse({0, c.x, c.y, 0});
        UpdatePortLog(0);
        const int hides = ScriptMouseRecord().hide_calls;
        UpdatePortLog(0);  // the time cell alone: never hidden
        EXPECT_EQ(ScriptMouseRecord().hide_calls, hides);
        const int counter = ScriptMouseRecord().counter;
        UpdatePortLog(1);  // a new row
        EXPECT_EQ(ScriptMouseRecord().hide_calls - hides, c.hidden ? 1 : 0);
        EXPECT_EQ(ScriptMouseRecord().counter, counter);  // every hide was matched by a show
    }
}

TEST_F(PortLog, DurStopsTheTableAndTaraContinuesAnEqualValuesRow) {
    UpdatePortLog(0);
    const uint32_t release = Click(560, 400, 1, 300);
    UpdatePortLog(0);
    EXPECT_FALSE(Scanning);
    EXPECT_GE(NowMs(), release);  // the pass held until the button came up
    EXPECT_GT(Count(DurBox, Black), 0);
    EXPECT_EQ(Count(TaraBox, Black), 0);

    // Stopped: a changed value adds no row and the time cell stands still.
    const std::vector<uint8_t> cell = Pixels(TimeCell(0));
    AdvanceToMs(5000);
    UpdatePortLog(1);
    UpdatePortLog(1);
    EXPECT_EQ(LogRow, 0);
    EXPECT_EQ(LastPortValue, 0);
    EXPECT_TRUE(DecColumn[1].empty());
    EXPECT_EQ(Pixels(TimeCell(0)), cell);

    Click(500, 400, 1, 100);
    UpdatePortLog(1);
    EXPECT_TRUE(Scanning);
    EXPECT_GT(Count(TaraBox, Black), 0);
    EXPECT_EQ(Count(DurBox, Black), 0);
    // Back to the old value: its row goes on, and its time includes the stopped interval.
    AdvanceToMs(8000);
    UpdatePortLog(0);
    EXPECT_EQ(LogRow, 0);
    EXPECT_EQ(TimeColumn[0], "    8.0");
}

TEST_F(PortLog, CheckBoxClickZonesAndMask) {
    struct Case {
        int x, y;
        uint16_t buttons;
        bool scanning_before, scanning_after;
    };
    const Case cases[] = {
        {540, 395, 1, true, false},
        {587, 410, 1, true, false},
        {539, 400, 1, true, true},
        {588, 400, 1, true, true},
        {560, 394, 1, true, true},
        {560, 411, 1, true, true},
        {560, 400, 3, true, true},
        {560, 400, 2, true, true},
        {475, 395, 1, false, true},
        {525, 410, 1, false, true},
        {474, 400, 1, false, false},
        {526, 400, 1, false, false},
        {500, 400, 3, false, false},
        // A click on the box already in force does nothing.
        {500, 400, 1, true, true},
        {560, 400, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " mask " +
                     std::to_string(c.buttons));
        TearDown();
        SetUp();
        Scanning = c.scanning_before;
        UpdatePortLog(-1);
        const std::vector<uint8_t> boxes = Pixels({477, 397, 600, 410});
        const uint32_t release = Click(c.x, c.y, c.buttons, 500);
        UpdatePortLog(0);
        EXPECT_EQ(Scanning, c.scanning_after);
        const bool switched = c.scanning_before != c.scanning_after;
        // Only a switch waits for the release and redraws the boxes.
        EXPECT_EQ(NowMs() >= release, switched);
        EXPECT_EQ(Pixels({477, 397, 600, 410}) != boxes, switched);
    }
}

// The button held on a check box holds the table and the keys still, but not the car: an arrow
// let go meanwhile stops it at once.
TEST_F(PortLog, AnArrowLetGoWhileACheckBoxIsHeldStopsTheCar) {
    ScriptAddKey({10, Key_Up, KeyPress});
    ScriptAddKey({300, Key_Up, KeyRelease});
    ScriptAddMouse({200, 560, 400, 1});
    ScriptAddMouse({600, 560, 400, 0});
    while (NowMs() < 700) DriveStep();
    EXPECT_FALSE(Scanning);
    const std::vector<PortWrite>& trace = ScriptPortTrace();
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace[1].value, 1);
    EXPECT_EQ(trace[2].value, 0);
    EXPECT_GE(trace[2].at_us, 300000u);
    EXPECT_LT(trace[2].at_us, 301000u) << "the car drove on until the button came up";
}

// A press on "Tara" dragged to "Dur" and released there switches once, to scanning.
TEST_F(PortLog, ReleaseOverTheOtherBoxDoesNotClickIt) {
    Scanning = false;
    UpdatePortLog(-1);
    const uint32_t t = NowMs();
    ScriptAddMouse({t + 10, 500, 400, 1});
    ScriptAddMouse({t + 100, 560, 400, 1});
    ScriptAddMouse({t + 200, 560, 400, 0});
    AdvanceToMs(t + 20);
    UpdatePortLog(0);
    EXPECT_TRUE(Scanning);
    EXPECT_GE(NowMs(), t + 200);
    EXPECT_GT(Count(TaraBox, Black), 0);
    EXPECT_EQ(Count(DurBox, Black), 0);
}

// The indicator pulses only while recording: ten 5 ms steps ending in red, cut short by a key.
TEST_F(PortLog, RecordIndicatorPulse) {
    struct Case {
        const char* name;
        bool recording, key;
        uint64_t min_us, max_us;
        int ring5, ring4;  // colours of the radius 5 and 4 circles after the pass
    };
    const Case cases[] = {
        {"off", false, false, 0, 5'000, DarkGray, Red},
        {"on", true, false, 50'000, 55'000, Red, Red},
        {"on, key waiting", true, true, 0, 5'000, LightRed, Red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        UpdatePortLog(0);
        if (c.key) ScriptAddKey({NowMs(), Key_A, KeyPress});
        Recording = c.recording;
        const uint64_t t0 = ScriptNowUs();
        UpdatePortLog(0);
        Recording = false;
        const uint64_t spent = ScriptNowUs() - t0;
        EXPECT_GE(spent, c.min_us);
        EXPECT_LT(spent, c.max_us);
        EXPECT_EQ(GetPixel(596 + 5, 454), c.ring5);
        EXPECT_EQ(GetPixel(596 + 4, 454), c.ring4);
    }
}

// Recording from the very first read of 255: row 0 is empty, so the file gets its header and no
// row until a value follows a timed row.
TEST_F(PortLog, RecordingHandsTheEmptyRowZeroTimeOn) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("portlog-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    SessionName = "REC";
    Recording = true;
    UpdatePortLog(255);
    UpdatePortLog(255);
    const std::string header_only = ReadAll("REC");
    UpdatePortLog(0);
    const std::string with_row = ReadAll("REC");
    Recording = false;
    std::filesystem::current_path(home);
    std::filesystem::remove_all(dir);

    EXPECT_EQ(std::count(header_only.begin(), header_only.end(), '\n'), 3) << header_only;
    ASSERT_EQ(with_row.substr(0, header_only.size()), header_only);
    EXPECT_EQ(with_row.substr(header_only.size()),
              std::string(12, ' ') + "    0.0 \xB3 378h \xB3 00000000 \xB3 0\r\n");
}

}  // namespace
