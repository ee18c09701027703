// Bad recordings: a message naming the file and the line, exit status 65, nothing written by
// csv or plot, nothing driven by play; files read as a stream, never slurped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/scripted/script.h"
#include "portlog/sessionread.h"
#include "sessiontool/play.h"
#include "sessiontool/tool.h"
#include "tests/sessiontool/tooltest.h"

namespace {

const std::string Header =
    "Created time of this file: 12/21/2001 ,  9:5:7\r\n"
    "\r\n"
    "               TIME   PORT        BIN   DEC \r\n";

// Puts the fields between the fixed parts of a session row and checks nothing, so a test can pass
// a wrong value on purpose. The time must come already padded to its seven characters, as in "
// 0.5". The decimal field is text, so that "256" or "x" can be written too.
std::string Row(const char* time, const char* bin, const char* dec) {
    return std::string(12, ' ') + time + " \xB3 378h \xB3 " + bin + " \xB3 " + dec + "\r\n";
}

// The 1 is widened to 64 bits before the shift, and the type matches sparse_to.
constexpr int64_t OneGiB = int64_t{1} << 30;

struct BadCase {
    const char* what;
    std::string bytes;
    int64_t sparse_to;  // > 0: the file is then made this long, the rest a hole of zeros
    int line;           // the line the message names
    const char* says;   // part of the message
};

// A 1 GiB file without writing 1 GiB: a hole after the bytes.
void MakeFile(const BadCase& c) {
    // The bytes go in first and truncate then lengthens the file, so what was written stays at the
    // front and the zeros follow it. With sparse_to at 0 the file ends right after the bytes.
    WriteBytes("drive", c.bytes);
    if (c.sparse_to > 0) {
        ASSERT_EQ(truncate("drive", c.sparse_to), 0);
    }
}

using BadInputTest = ToolTest;

TEST_F(BadInputTest, EveryCommandRefusesWithTheFileAndLine) {
    const std::string good = Row("    1.0", "00000001", "1");
    // 102 rows of the longest time a row holds: the 101st held time, line 105, goes past the
    // longest drive.
    std::string longest_rows;
    for (int i = 0; i < 102; ++i) longest_rows += Row("9999999", "00000001", "1");
    const BadCase cases[] = {
        {"neither format", "hello\nworld\n", 0, 1, "neither a session file nor a port trace"},
        {"empty file", "", 0, 1, "empty"},
        {"session row cut short", Header + good + "                0.5 \xB3 378h", 0, 5,
         "cut short"},
        {"value above 255", Header + good + Row("    0.5", "00000001", "256"), 0, 5,
         "256 is outside 0-255"},
        {"time not a number", Header + good + Row("    x.5", "00000001", "1"), 0, 5,
         "\"    x.5\" is not a number"},
        {"header cut short", "Created time of this file: 12/21/2001 ,  9:5:7\r\n\r\n", 0, 3,
         "ends inside"},
        {"line ends in LF alone", Header + "                0.5 \xB3 378h \xB3 00000001 \xB3 1\n",
         0, 4, "CR LF"},
        {"binary and decimal disagree", Header + Row("    0.5", "00000011", "1"), 0, 4,
         "do not match"},
        {"trace line cut short", "100 0\n200 1", 0, 2, "cut short"},
        {"trace value above 255", "100 0\n200 300\n", 0, 2, "300 is outside 0-255"},
        {"trace time not a number", "100 0\n2x0 1\n", 0, 2, "not a line of a port trace"},
        {"trace time going back", "100 0\n50 1\n", 0, 2, "earlier"},
        {"trace a microsecond past the longest drive", "0 1\n1000000000000001 0\n", 0, 2,
         "longer than the tools can represent"},
        {"trace at the largest time", "5 1\n999999999999999999 2\n", 0, 2,
         "longer than the tools can represent"},
        {"session rows adding up past the longest drive", Header + longest_rows, 0, 105,
         "longer than the tools can represent"},
        {"1 GiB of zeros", "", OneGiB, 1, "neither a session file nor a port trace"},
        {"1 GiB of zeros after a header", Header + good, OneGiB, 5, "longer than any line"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        MakeFile(c);
        // The same prefix is looked for in the messages of the three commands, so they must agree
        // on the line at fault.
        const std::string where = "drive: line " + std::to_string(c.line) + ": ";

        FILE* out = std::tmpfile();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(WriteCsv("drive", out), EX_DATAERR);
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(where), std::string::npos) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        // Several cases have a good row ahead of the bad one, so a converter that wrote while it
        // was still checking would leave text here.
        EXPECT_EQ(FileContents(out), "") << "csv wrote something";
        std::fclose(out);

        ::testing::internal::CaptureStderr();
        EXPECT_EQ(WritePlot("drive", "drive.png", 640, false), EX_DATAERR);
        said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(where), std::string::npos) << said;
        // Listing the whole directory also catches a partial picture or a temporary file under
        // another name.
        EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"drive"}) << "plot left a file";

        // Starts the scripted port afresh, so that the trace looked at below belongs to this case.
        ScriptReset();
        PlaySummary summary;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(PlanPlay("drive", &summary), EX_DATAERR);
        said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(where), std::string::npos) << said;
        EXPECT_TRUE(ScriptPortTrace().empty()) << "play drove the port";
        unlink("drive");
    }
}

// The longest drive taken, to the microsecond: csv and plot work it out without overflowing.
TEST_F(BadInputTest, TheLongestDriveIsTaken) {
    // 1,000,000,000,000,000 microseconds are 1,000,000,000 s. One microsecond more is refused in
    // the table above, so the two tests together pin the limit from both sides.
    WriteBytes("drive", "0 1\n1000000000000000 0\n");
    FILE* out = std::tmpfile();
    EXPECT_EQ(WriteCsv("drive", out), 0);
    EXPECT_EQ(FileContents(out),
              "start_s,duration_s,value,up,down,left,right\n"
              "0.000000,1000000000.000000,1,1,0,0,0\n"
              "1000000000.000000,0.000000,0,0,0,0,0\n");
    std::fclose(out);
    EXPECT_EQ(WritePlot("drive", "drive.png", 8192, false), 0);
}

TEST_F(BadInputTest, OnlyRegularFilesAreRead) {
    ASSERT_EQ(mkfifo("fifo", 0600), 0);  // opening it must not wait for a writer
    ASSERT_EQ(mkdir("folder", 0700), 0);
    // A folder and a missing name give the same status as the fifo. /dev/zero would never come to
    // an end if it were read.
    for (const char* path : {"fifo", "folder", "missing", "/dev/zero"}) {
        SCOPED_TRACE(path);
        FILE* out = std::tmpfile();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(WriteCsv(path, out), EX_NOINPUT);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(path), std::string::npos) << said;
        EXPECT_EQ(FileContents(out), "");
        std::fclose(out);
    }
}

// A file that is still being recorded: the second pass reads exactly what the first checked.
TEST_F(BadInputTest, RowsAddedBetweenThePassesAreLeftOut) {
    WriteBytes("drive", Header + Row("    1.0", "00000001", "1") + Row("    2.0", "00000000", "0"));
    RecordingInfo info;
    RecordingStep step;
    std::string error;
    ASSERT_EQ(OpenRecording("drive", -1, &info, &error), RecordingOk) << error;
    while (NextRecordingStep(&step, &error) == RecordingOk) {
    }
    // Taken after the loop has read to the end and before the recording is closed; it becomes the
    // limit for the second pass.
    const int64_t checked = RecordingBytesRead();
    CloseRecording();
    // The added row has "x" as its decimal value. If the second pass went beyond the limit it
    // would meet a bad row and not finish with RecordingEnd, so the status shows the overrun as
    // well as the count.
    WriteBytes("drive", ReadBytes("drive") + Row("    3.0", "00000100", "x"));
    // The first pass gave -1 here; this one gives the byte count that was checked.
    ASSERT_EQ(OpenRecording("drive", checked, &info, &error), RecordingOk) << error;
    int steps = 0;
    RecordingStatus status;
    while ((status = NextRecordingStep(&step, &error)) == RecordingOk) ++steps;
    CloseRecording();
    EXPECT_EQ(status, RecordingEnd) << error;
    EXPECT_EQ(steps, 2);
}

}  // namespace
