// A drive recorded by the whole program, taken through the tool: csv byte for byte, the plot
// against its golden image, and play against the recording on the virtual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/scripted/script.h"
#include "sessiontool/play.h"
#include "sessiontool/tool.h"
#include "tests/harness/png.h"
#include "tests/sessiontool/tooltest.h"

namespace {

namespace fs = std::filesystem;

// The recorded drive's data rows: the time held by the value before, and the value.
struct FileRow {
    int64_t held_us;
    int value;
};

// Reads the rows without the tool's own reader, so the tests have a second opinion on the file. It
// checks nothing and relies on a well-formed recording: three header lines, the time in the seven
// characters from column 12, and the value after the last space.
std::vector<FileRow> FileRows(const std::string& bytes) {
    std::vector<FileRow> rows;
    std::size_t at = 0;
    for (int header = 0; header < 3; ++header) at = bytes.find("\r\n", at) + 2;
    for (std::size_t end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string line = bytes.substr(at, end - at);
        // Rounds to the nearest microsecond, so a product that lands just below a whole number is
        // not cut down to the one before.
        rows.push_back({std::llround(std::stod(line.substr(12, 7)) * 1e6),
                        std::stoi(line.substr(line.rfind(' ') + 1))});
    }
    return rows;
}

class RecordedDriveTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        recorded = RecordedDrive();
        ASSERT_FALSE(recorded.empty());
        WriteBytes("TRIP1", recorded);
    }
    // Plays TRIP1 as planned in summary, Enter answering its question; its status, and what it
    // wrote into *said.
    int PlayAfterEnter(const PlaySummary& summary, bool terminal, std::string* said = nullptr) {
        FILE* in = std::tmpfile();
        FILE* out = std::tmpfile();
        std::fputs("\n", in);
        std::rewind(in);
        const int status = PlayRecording("TRIP1", summary, in, out, terminal);
        if (said != nullptr) *said = FileContents(out);
        std::fclose(in);
        std::fclose(out);
        return status;
    }
    std::string recorded;
};

TEST_F(RecordedDriveTest, CsvByteForByte) {
    // Up 0.6 s, then Left at once (a change of direction), the stop, a tap of Down, the stop.
    // The first row's 0.9 s belong to the 0 shown before the recording began.
    ASSERT_EQ(FileRows(recorded).size(), 5u) << recorded;
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(WriteCsv("TRIP1", out), 0);
    // Each start is the start before plus its duration: 0.6 and 0.7 give 1.3. The last row has
    // duration 0.0 because no later row says how long its value was held.
    EXPECT_EQ(FileContents(out),
              "start_s,duration_s,value,up,down,left,right\n"
              "0.0,0.6,1,1,0,0,0\n"
              "0.6,0.7,4,0,0,1,0\n"
              "1.3,0.4,0,0,0,0,0\n"
              "1.7,0.2,2,0,1,0,0\n"
              "1.9,0.0,0,0,0,0,0\n");
    std::fclose(out);
}

TEST_F(RecordedDriveTest, GoldenPlot) {
    ASSERT_EQ(WritePlot("TRIP1", "TRIP1.png", 640, false), 0);
    std::vector<uint8_t> actual, expected;
    int aw = 0, ah = 0, ew = 0, eh = 0;
    std::string error;
    ASSERT_TRUE(ReadIndexPng("TRIP1.png", &actual, &aw, &ah, &error)) << error;
    const std::string golden = std::string(YOLK_SOURCE_DIR) + "/tests/golden/session_plot.png";
    // With the variable set, even to an empty text, the new picture replaces the golden one and
    // nothing is compared.
    if (std::getenv("YOLK_REGEN_GOLDEN") != nullptr) {
        fs::copy_file("TRIP1.png", golden, fs::copy_options::overwrite_existing);
        return;
    }
    ASSERT_TRUE(ReadIndexPng(golden, &expected, &ew, &eh, &error))
        << error << "; scripts/regen-golden makes the golden image";
    // Equal sizes have to be settled first, since the loop below uses one index for both pictures.
    ASSERT_EQ(aw, ew);
    ASSERT_EQ(ah, eh);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) differ += actual[i] != expected[i];
    if (differ != 0)
        fs::copy_file("TRIP1.png", old_dir / "session_plot.actual.png",
                      fs::copy_options::overwrite_existing);
    EXPECT_EQ(differ, 0u) << "pixels differ from " << golden
                          << "; the picture made is session_plot.actual.png";
}

TEST_F(RecordedDriveTest, PlayDrivesTheRecordingOnTheVirtualClock) {
    const std::vector<FileRow> rows = FileRows(recorded);
    ASSERT_EQ(rows.size(), 5u);
    // What the port must do: each value for the time the next row says it was held, 0 for the
    // dead time between two directions that follow each other, 0 at the end.
    struct Expected {
        uint8_t value;
        int64_t held_us;
    };
    std::vector<Expected> expected;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        const int before = i == 0 ? 0 : rows[i - 1].value;
        if (before != 0 && rows[i].value != 0 && before != rows[i].value)
            expected.push_back({0, PlayDeadTimeUs});
        expected.push_back({static_cast<uint8_t>(rows[i].value), rows[i + 1].held_us});
    }
    ASSERT_EQ(expected.size(), 5u) << "one dead time, between Up and Left";

    PlaySummary summary;
    ASSERT_EQ(PlanPlay("TRIP1", &summary), 0);
    EXPECT_EQ(summary.total_us, 600000 + PlayDeadTimeUs + 700000 + 400000 + 200000);
    EXPECT_EQ(summary.dead_times, 1);
    ScriptAdvanceUs(1234567);  // the clock does not start at 0
    std::string said;
    ASSERT_EQ(PlayAfterEnter(summary, false, &said), 0);
    EXPECT_NE(said.find("TRIP1: a drive of 1.95 s\n"), std::string::npos) << said;
    EXPECT_NE(said.find("changes of the port value: 4"), std::string::npos) << said;

    const std::vector<PortWrite>& trace = ScriptPortTrace();
    ASSERT_EQ(trace.size(), expected.size() + 1) << "the values, then 0 at the end";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(trace[i].value, expected[i].value) << "write " << i;
        EXPECT_EQ(static_cast<int64_t>(trace[i + 1].at_us - trace[i].at_us), expected[i].held_us)
            << "write " << i;
    }
    EXPECT_EQ(trace.back().value, 0);
    EXPECT_EQ(ScriptLatch(), 0);
}

TEST_F(RecordedDriveTest, ProgressOnOneLineOnATerminal) {
    PlaySummary summary;
    ASSERT_EQ(PlanPlay("TRIP1", &summary), 0);
    std::string said;
    ASSERT_EQ(PlayAfterEnter(summary, true, &said), 0);
    const std::size_t first = said.find('\r'), last = said.rfind('\r');
    ASSERT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.substr(first, last - first).find('\n'), std::string::npos)
        << "no line ends while the drive plays";
    EXPECT_NE(said.find("\r  0.75 of 1.95 s  Left\x1b[K"), std::string::npos)
        << "rewritten while a value is held: " << said;
    EXPECT_NE(said.find("\r  1.95 of 1.95 s  stop\x1b[K\n"), std::string::npos) << said;
}

// Woken late before the change from Up to Left, though not so late that the drive ends: the dead
// time still runs its whole length from the 0 as it was written.
TEST_F(RecordedDriveTest, ALateWakeDoesNotShortenTheDeadTime) {
    PlaySummary summary;
    ASSERT_EQ(PlanPlay("TRIP1", &summary), 0);
    OversleepNextPlayWait(200000);  // Up's hold ends 0.2 s late
    ASSERT_EQ(PlayAfterEnter(summary, false), 0);
    const std::vector<PortWrite>& trace = ScriptPortTrace();
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace[0].value, 1);
    EXPECT_EQ(trace[1].value, 0);
    EXPECT_EQ(trace[2].value, 4);
    EXPECT_EQ(static_cast<int64_t>(trace[1].at_us - trace[0].at_us), 600000 + 200000);
    EXPECT_EQ(static_cast<int64_t>(trace[2].at_us - trace[1].at_us), PlayDeadTimeUs);
    EXPECT_EQ(ScriptLatch(), 0);
}

TEST_F(RecordedDriveTest, ADriveThatFellBehindEndsInsteadOfRushing) {
    PlaySummary summary;
    ASSERT_EQ(PlanPlay("TRIP1", &summary), 0);
    OversleepNextPlayWait(2000000);  // stopped for 2 s while Up is held
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(PlayAfterEnter(summary, false), EX_TEMPFAIL);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("fell behind"), std::string::npos) << said;
    std::vector<uint8_t> values;
    for (const PortWrite& w : ScriptPortTrace()) values.push_back(w.value);
    EXPECT_EQ(values, (std::vector<uint8_t>{1, 0})) << "none of the missed changes is driven";
}

}  // namespace
