// A port trace as --trace writes it: csv timed from its microseconds, its dead times visible in
// the plot at the default width however short they are against the drive (and a stop the driver
// made not taken for one), and play keeping the dead time after a stop too short for it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "platform/graphics.h"
#include "platform/scripted/script.h"
#include "sessiontool/play.h"
#include "sessiontool/tool.h"
#include "tests/harness/png.h"
#include "tests/sessiontool/tooltest.h"

namespace {

// Started at 5 s of the monotonic clock: stopped, Up, the dead time, Left, the dead time,
// Right, stopped; 30 s in all, so each 50 ms dead time is about a pixel at 640 pixels.
const std::string Trace =
    "5000000 0\n"
    "6000000 1\n"
    "16000000 0\n"
    "16050000 4\n"
    "26000000 0\n"
    "26050000 8\n"
    "35000000 0\n";

using TraceTest = ToolTest;

TEST_F(TraceTest, CsvFromTheMicroseconds) {
    WriteBytes("trace", Trace);
    FILE* out = std::tmpfile();
    ASSERT_EQ(WriteCsv("trace", out), 0);
    EXPECT_EQ(FileContents(out),
              "start_s,duration_s,value,up,down,left,right\n"
              "0.000000,1.000000,0,0,0,0,0\n"
              "1.000000,10.000000,1,1,0,0,0\n"
              "11.000000,0.050000,0,0,0,0,0\n"
              "11.050000,9.950000,4,0,0,1,0\n"
              "21.000000,0.050000,0,0,0,0,0\n"
              "21.050000,8.950000,8,0,0,0,1\n"
              "30.000000,0.000000,0,0,0,0,0\n");
    std::fclose(out);
}

TEST_F(TraceTest, DeadTimesShowInThePlotAtTheDefaultWidth) {
    WriteBytes("trace", Trace);
    ASSERT_EQ(WritePlot("trace", "trace.png", 640, false), 0);
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(ReadIndexPng("trace.png", &px, &w, &h, &error)) << error;
    ASSERT_EQ(w, 640);
    // Runs of the dead-time colour along each row: the strip shows two marks, each at least
    // three pixels wide, about 11/30 and 21/30 of the way along; nothing else is that colour.
    int rows_with_marks = 0;
    for (int y = 0; y < h; ++y) {
        std::vector<std::pair<int, int>> runs;  // first x, length
        for (int x = 0; x < w; ++x) {
            if (px[static_cast<std::size_t>(y) * w + x] != LightRed) continue;
            if (!runs.empty() && runs.back().first + runs.back().second == x)
                ++runs.back().second;
            else
                runs.push_back({x, 1});
        }
        if (runs.empty()) continue;
        ++rows_with_marks;
        ASSERT_EQ(runs.size(), 2u) << "row " << y;
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_GE(runs[i].second, 3) << "row " << y;
            const double along = (runs[i].first - 72.0) / (w - 16 - 72);
            EXPECT_NEAR(along, i == 0 ? 11.0 / 30 : 21.0 / 30, 0.01) << "row " << y;
        }
    }
    EXPECT_GE(rows_with_marks, 6) << "the dead-time strip is a few rows high";
}

// Pixels of the dead-time colour in the plot of a trace.
int DeadTimePixels(const std::string& trace) {
    WriteBytes("trace", trace);
    if (WritePlot("trace", "trace.png", 640, true) != 0) return -1;
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    std::string error;
    if (!ReadIndexPng("trace.png", &px, &w, &h, &error)) return -1;
    int n = 0;
    for (uint8_t p : px) n += p == LightRed;
    return n;
}

// Only the program's own dead time is marked: not a stop of 0.2 s between two directions.
TEST_F(TraceTest, AStopTheDriverMadeIsNoDeadTime) {
    EXPECT_GT(DeadTimePixels("0 1\n1000000 0\n1050000 4\n2000000 0\n"), 0);
    EXPECT_GT(DeadTimePixels("0 1\n1000000 0\n1080000 4\n2000000 0\n"), 0)
        << "a dead time the machine made a little longer";
    EXPECT_EQ(DeadTimePixels("0 1\n1000000 0\n1200000 4\n2000000 0\n"), 0);
    EXPECT_EQ(DeadTimePixels("0 1\n1000000 0\n1150000 4\n2000000 0\n"), 0);
    EXPECT_EQ(DeadTimePixels("0 1\n1000000 0\n1050000 1\n2000000 0\n"), 0)
        << "a short stop between two steps of one direction";
    EXPECT_EQ(DeadTimePixels("0 0\n50000 1\n1000000 0\n"), 0) << "a short 0 before any direction";
}

// The port writes play makes, as (value, microseconds since the first write).
std::vector<std::pair<int, int64_t>> Played(const std::string& path, PlaySummary* summary,
                                            const std::function<void()>& before_enter = {}) {
    ScriptReset();
    EXPECT_EQ(PlanPlay(path, summary), 0);
    if (before_enter) before_enter();
    FILE* in = std::tmpfile();
    FILE* out = std::tmpfile();
    std::fputs("\n", in);
    std::rewind(in);
    EXPECT_EQ(PlayRecording(path, *summary, in, out, false), 0);
    std::fclose(in);
    std::fclose(out);
    std::vector<std::pair<int, int64_t>> writes;
    for (const PortWrite& w : ScriptPortTrace())
        writes.push_back({w.value, static_cast<int64_t>(w.at_us - ScriptPortTrace()[0].at_us)});
    return writes;
}

// A stop shorter than the dead time between two directions is held to the dead time: 0 for
// 50 ms from the stop before Down, Down then for its own length. Between two steps of one
// direction the same short stop is driven as recorded: no dead time is added there.
TEST_F(TraceTest, PlayHoldsTheDeadTimeAfterAShortStopOnlyBetweenDirections) {
    struct Case {
        const char* what;
        const char* trace;
        std::vector<std::pair<int, int64_t>> expected;
        long dead_times;
        int64_t total_us;
    };
    const Case cases[] = {
        {"Up, then Down",
         "0 1\n100000 0\n120000 2\n300000 0\n",
         {{1, 0}, {0, 100000}, {2, 150000}, {0, 330000}},
         1,
         330000},
        {"Up, then Up again",
         "0 1\n100000 0\n120000 1\n300000 0\n",
         {{1, 0}, {0, 100000}, {1, 120000}, {0, 300000}},
         0,
         300000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes("trace", c.trace);
        PlaySummary summary;
        EXPECT_EQ(Played("trace", &summary), c.expected);
        EXPECT_EQ(summary.dead_times, c.dead_times);
        EXPECT_EQ(summary.total_us, c.total_us);
    }
}

// What play announced is what it drives: a file of the same length put under the name while it
// waits for Enter is not read.
TEST_F(TraceTest, PlayDrivesTheFileItPlanned) {
    WriteBytes("trace", "0 1\n1000000 0\n");
    PlaySummary summary;
    const std::vector<std::pair<int, int64_t>> writes = Played("trace", &summary, [] {
        WriteBytes("other", "0 8\n9000000 0\n");
        std::filesystem::rename("other", "trace");
    });
    EXPECT_EQ(summary.total_us, 1000000);
    EXPECT_EQ(writes, (std::vector<std::pair<int, int64_t>>{{1, 0}, {0, 1000000}}));
}

}  // namespace
