// A port trace as --trace writes it: csv timed from its microseconds, and its dead times
// visible in the plot at the default width however short they are against the drive.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/graphics.h"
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

}  // namespace
