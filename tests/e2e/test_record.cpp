// Recording a short drive: the session file and the port trace, read from outside the program.
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "tests/e2e/fixture.h"
#include "tests/support.h"

namespace {

constexpr const char* Name = "TRIP1";
constexpr int64_t DeadTimeUs = 50000;
const std::string Bar = " \xB3 ";

std::vector<std::string> SplitCrLf(const std::string& text, bool* only_crlf) {
    std::vector<std::string> lines;
    *only_crlf = true;
    size_t start = 0;
    for (size_t end = text.find("\r\n"); end != std::string::npos;
         start = end + 2, end = text.find("\r\n", start))
        lines.push_back(text.substr(start, end - start));
    if (start != text.size()) *only_crlf = false;
    for (const std::string& l : lines)
        if (l.find('\n') != std::string::npos || l.find('\r') != std::string::npos)
            *only_crlf = false;
    return lines;
}

int DataRows(const std::string& file) {
    bool crlf = false;
    int rows = static_cast<int>(SplitCrLf(file, &crlf).size()) - 3;
    return rows < 0 ? 0 : rows;
}

bool LabelShown(App* app) {
    Screen s;
    return ScreenNow(app, &s) && AreaHasColour(s, RecordingLabel, EgaRgb(4));
}

struct Row {
    int value;
    const char* bin;
    // The held time of the previous value, as measured from outside: where its start is known
    // only between two moments, the shortest and the longest it can be.
    double shortest_s, longest_s;
};

TEST_F(E2eTest, RecordedDriveWritesTheSessionFile) {
    ASSERT_NO_FATAL_FAILURE(Start(Name));
    // The table's first row, the 0 the car starts with, begins in the main loop's first pass:
    // after the dialogue's last answer, and before the row is first seen on the screen. (The
    // trace's first line comes earlier, from the port's opening before the dialogue; on a busy
    // machine the window takes a good part of a second to come up after it.)
    ASSERT_TRUE(WaitFor([&] { return TableRowsShown(&app) >= 1; }, 5000, 20000))
        << "the table's first row did not appear";
    const int64_t first_row_seen_us = ClockUs();
    ASSERT_TRUE(SetNumLock(&app.x, true));
    MovePointer(&app.x, app.win, RestX, RestY);
    // A file of an earlier run under the same name: starting the recording erases it.
    {
        std::ofstream old(app.prog.workdir + "/" + Name, std::ios::binary);
        old << "Created time of this file: 1/2/2001 ,  3:4:5\r\n\r\n"
               "               TIME   PORT        BIN   DEC \r\n"
               "                9.9 \xB3 378h \xB3 00000001 \xB3 1\r\n";
    }

    ClickAt(&app.x, app.win, RecordX, MenuY);
    MovePointer(&app.x, app.win, RestX, RestY);
    ASSERT_TRUE(WaitFor([&] { return LabelShown(&app); }, 5000, 20000))
        << "\"Kaydediliyor\" did not appear in red";
    EXPECT_EQ(ListDirectory(app.prog.workdir), std::vector<std::string>{Name});
    EXPECT_EQ(SessionFile(Name), "")
        << "the earlier recording is erased; the new file waits empty for its first row";

    std::vector<TraceLine> start = Trace();
    ASSERT_FALSE(start.empty());
    ASSERT_EQ(start.front().value, 0) << "the car starts stopped";

    time_t wall_before = time(nullptr);
    int64_t up_at = PressKey(&app.x, "Up", true);
    int up = AwaitTrace(1, up_at);
    ASSERT_GE(up, 0) << "Up did not reach the port";
    SleepMs(600);
    int64_t left_at = PressKey(&app.x, "Left", true);
    int left = AwaitTrace(4, left_at);
    ASSERT_GE(left, 0) << "Left did not reach the port";
    SleepMs(700);
    int64_t release_at = PressKey(&app.x, "Left", false);
    PressKey(&app.x, "Up", false);
    int stop = AwaitTrace(0, release_at);
    ASSERT_GE(stop, 0) << "releasing the arrows (Num Lock on) did not stop the car";
    ASSERT_TRUE(WaitFor([&] { return DataRows(SessionFile(Name)) >= 3; }, 5000))
        << "the session file did not receive three rows:\n"
        << SessionFile(Name);

    ClickAt(&app.x, app.win, RecordX, MenuY);
    MovePointer(&app.x, app.win, RestX, RestY);
    ASSERT_TRUE(WaitFor([&] { return !LabelShown(&app); }, 5000, 20000))
        << "\"Kaydediliyor\" did not go away";
    const std::string recorded = SessionFile(Name);
    // The README's picture of a recorded drive is made from this one (make readme-plot).
    if (const char* keep = std::getenv("YOLK_KEEP_DRIVE"))
        std::ofstream(std::string(keep) + "/" + Name, std::ios::binary) << recorded;

    // Driving after the stop must not reach the file: once the table shows the rows of Down and
    // of its 0, their passes are over.
    const int rows_before = TableRowsShown(&app);
    ASSERT_GT(rows_before, 0);
    int64_t down_at = PressKey(&app.x, "Down", true);
    ASSERT_GE(AwaitTrace(2, down_at), 0);
    int64_t down_release = PressKey(&app.x, "Down", false);
    ASSERT_GE(AwaitTrace(0, down_release), 0);
    ASSERT_TRUE(WaitFor([&] { return TableRowsShown(&app) >= rows_before + 2; }, 5000, 20000))
        << "the table did not show the rows of Down and of its 0";
    EXPECT_EQ(SessionFile(Name), recorded) << "rows were recorded after the stop";

    // The trace: stopped, 1 at least the dead time after the press, then 0, the dead time, 4,
    // then 0 at the release.
    std::vector<TraceLine> trace = Trace();
    std::vector<int> values = TraceValues(trace);
    std::vector<int> drive(values.begin() + up, values.begin() + stop + 1);
    EXPECT_EQ(drive, (std::vector<int>{1, 0, 4, 0}));
    EXPECT_GE(trace[up].us - up_at, DeadTimeUs) << "dead time before the first direction";
    ASSERT_EQ(left, up + 2);
    EXPECT_GE(trace[left].us - left_at, DeadTimeUs);
    EXPECT_GE(trace[left].us - trace[left - 1].us, DeadTimeUs) << "0, then 4 after the dead time";
    EXPECT_LT(trace[left - 1].us, trace[left].us);

    // The file: header, then one row per new table row, each holding the time the value before
    // it was held. The table never sees the 0 of the dead time, only 1, 4 and the final 0.
    bool crlf = false;
    std::vector<std::string> lines = SplitCrLf(recorded, &crlf);
    EXPECT_TRUE(crlf) << "every line ends in CR LF";
    ASSERT_EQ(lines.size(), 6u) << recorded;
    std::smatch m;
    const std::regex created(
        "Created time of this file: ([1-9]\\d?)/([1-9]\\d?)/(\\d{4}) ,  "
        "(0|[1-9]\\d?):(0|[1-9]\\d?):(0|[1-9]\\d?)");
    ASSERT_TRUE(std::regex_match(lines[0], m, created)) << lines[0];
    tm file_time{};
    file_time.tm_mon = std::stoi(m[1]) - 1;
    file_time.tm_mday = std::stoi(m[2]);
    file_time.tm_year = std::stoi(m[3]) - 1900;
    file_time.tm_hour = std::stoi(m[4]);
    file_time.tm_min = std::stoi(m[5]);
    file_time.tm_sec = std::stoi(m[6]);
    file_time.tm_isdst = -1;
    double after_press = difftime(mktime(&file_time), wall_before);
    EXPECT_TRUE(after_press >= -1 && after_press <= 5)
        << "the file was created when Up first reached the table, not " << after_press << " s off";
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "               TIME   PORT        BIN   DEC ");

    const Row rows[] = {
        {1, "00000001", (up_at - first_row_seen_us) / 1e6, (up_at - app.answered_us) / 1e6},
        {4, "00000100", (left_at - trace[up].us) / 1e6, (left_at - trace[up].us) / 1e6},
        {0, "00000000", (release_at - trace[left].us) / 1e6, (release_at - trace[left].us) / 1e6},
    };
    for (int i = 0; i < 3; ++i) {
        const std::string& line = lines[3 + i];
        SCOPED_TRACE("data row " + std::to_string(i + 1) + ": \"" + line + "\"");
        std::string tail = Bar + "378h" + Bar + rows[i].bin + Bar + std::to_string(rows[i].value);
        ASSERT_EQ(line.size(), 12 + 7 + tail.size());
        EXPECT_EQ(line.substr(0, 12), std::string(12, ' '));
        EXPECT_EQ(line.substr(19), tail);
        std::string time_text = line.substr(12, 7);
        EXPECT_TRUE(std::regex_match(time_text, std::regex(" *\\d+\\.\\d"))) << time_text;
        // Tenths on both ends, and a pass of the loop between the last shown time and the change.
        const double shown_s = std::atof(time_text.c_str());
        EXPECT_GE(shown_s, rows[i].shortest_s - 0.3);
        EXPECT_LE(shown_s, rows[i].longest_s + 0.3);
    }

    // Leaving: the terminal names the file written and the rows it holds.
    PressKey(&app.x, "Escape", true);
    PressKey(&app.x, "Escape", false);
    ASSERT_TRUE(WaitForExit(&app.prog, 10000)) << "Esc did not end the program";
    const std::string said = ReadFileBytes(app.prog.output);
    EXPECT_NE(said.find("yolkuman: session file \"TRIP1\" written: 3 rows\n"), std::string::npos)
        << said;
}

// The name is typed in the terminal's UTF-8, kept as at most 12 characters (not bytes), and
// names the file in UTF-8 again.
TEST_F(E2eTest, TypedTurkishNameNamesTheFile) {
    ASSERT_NO_FATAL_FAILURE(Start("ĞÜŞİÖÇğüşıöç_X"));
    ASSERT_TRUE(SetNumLock(&app.x, true));
    ClickAt(&app.x, app.win, RecordX, MenuY);
    MovePointer(&app.x, app.win, RestX, RestY);
    ASSERT_TRUE(WaitFor([&] { return LabelShown(&app); }, 5000, 20000));
    int64_t up_at = PressKey(&app.x, "Up", true);
    ASSERT_GE(AwaitTrace(1, up_at), 0);
    PressKey(&app.x, "Up", false);
    EXPECT_TRUE(WaitFor(
        [&] { return ListDirectory(app.prog.workdir) == std::vector<std::string>{"ĞÜŞİÖÇğüşıöç"}; },
        5000))
        << "files: " << ::testing::PrintToString(ListDirectory(app.prog.workdir));
}

constexpr int TaraX = 482, DurX = 547, BoxY = 402;  // inside the two check boxes

// The last field of each data row: the values recorded, in order.
std::vector<std::string> RecordedValues(const std::string& file) {
    bool crlf = false;
    std::vector<std::string> lines = SplitCrLf(file, &crlf), values;
    for (size_t i = 3; i < lines.size(); ++i)
        values.push_back(lines[i].substr(lines[i].rfind(' ') + 1));
    return values;
}

// While "Dur" is checked the table stands still and nothing is recorded; back on "Tara" the
// next change is recorded again.
TEST_F(E2eTest, NothingIsRecordedWhileStopped) {
    ASSERT_NO_FATAL_FAILURE(Start("PAUSE"));
    ASSERT_TRUE(SetNumLock(&app.x, true));
    ClickAt(&app.x, app.win, RecordX, MenuY);
    MovePointer(&app.x, app.win, RestX, RestY);
    ASSERT_TRUE(WaitFor([&] { return LabelShown(&app); }, 5000, 20000));

    Screen s;
    const Area dur_mark = {544, 399, 551, 406};  // inside the bevel: black only for the "x"
    ASSERT_TRUE(ScreenNow(&app, &s));
    ASSERT_FALSE(AreaHasColour(s, dur_mark, 0)) << "\"Dur\" is checked from the start";
    ClickAt(&app.x, app.win, DurX, BoxY);
    MovePointer(&app.x, app.win, RestX, RestY);
    ASSERT_TRUE(
        WaitFor([&] { return ScreenNow(&app, &s) && AreaHasColour(s, dur_mark, 0); }, 5000, 20000))
        << "\"Dur\" was not checked";
    int64_t up_at = PressKey(&app.x, "Up", true);
    ASSERT_GE(AwaitTrace(1, up_at), 0) << "driving goes on while the table stands still";
    int64_t release_at = PressKey(&app.x, "Up", false);
    ASSERT_GE(AwaitTrace(0, release_at), 0);

    ClickAt(&app.x, app.win, TaraX, BoxY);
    MovePointer(&app.x, app.win, RestX, RestY);
    ASSERT_TRUE(
        WaitFor([&] { return ScreenNow(&app, &s) && !AreaHasColour(s, dur_mark, 0); }, 5000, 20000))
        << "\"Tara\" did not uncheck \"Dur\"";
    int64_t left_at = PressKey(&app.x, "Left", true);
    ASSERT_GE(AwaitTrace(4, left_at), 0);
    PressKey(&app.x, "Left", false);
    EXPECT_TRUE(WaitFor([&] { return RecordedValues(SessionFile("PAUSE")).size() >= 2; }, 5000));
    // The file only grows while recording: a row of the drive while stopped, however late it came,
    // would stand before the 4.
    EXPECT_EQ(RecordedValues(SessionFile("PAUSE")), (std::vector<std::string>{"4", "0"}))
        << "a row was recorded while stopped, or the next drive was not:\n"
        << SessionFile("PAUSE");
}

}  // namespace
