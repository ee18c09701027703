// A session file that stops taking rows in the middle of a recording: a full disk (a file size
// limit) or a read-only directory. The program must say so, stop the car and keep what it wrote.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/harness/scenario.h"

namespace {

constexpr std::size_t HeaderBytes = 96;  // three header lines, written at once
constexpr std::size_t RowBytes = 43;     // a row with a one-digit value, CR LF included

// Recording from 100 ms, then arrow taps with Num Lock on: two rows each (the value, then 0).
Scenario RecordingWithTaps() {
    Scenario s;
    s.console_input = "H\nkayit\n";
    s.mouse = {{100, 150, 455, 0}, {150, 150, 455, 1}, {250, 150, 455, 0}, {350, 30, 300, 0}};
    const PcKey keys[] = {Key_Up, Key_Left, Key_Down, Key_Right, Key_Up, Key_Right};
    uint32_t t = 600;
    for (PcKey key : keys) {
        s.keys.push_back({t, key, KeyPress, true, 0});
        s.keys.push_back({t + 200, key, KeyRelease, true, 0});
        t += 400;
    }
    s.end_ms = t + 500;
    return s;
}

TEST(SessionFileFault, ProgramStopsTheCarReportsAndKeepsWholeRows) {
    const ScenarioResult unlimited = RunScenario(RecordingWithTaps());
    ASSERT_TRUE(unlimited.stopped_at_end) << unlimited.output;
    const std::string full = unlimited.ReadFile("kayit");
    ASSERT_EQ(full.size(), HeaderBytes + 12 * RowBytes) << full;

    struct Case {
        const char* name;
        int64_t fsize_limit;
        bool read_only_dir;
        std::vector<ScenarioFile> files;
        int error;
        std::string kept;  // the file's bytes after the run
    };
    const auto rows = [&](std::size_t n) { return full.substr(0, HeaderBytes + n * RowBytes); };
    const Case cases[] = {
        {"disk full inside the header", 60, false, {}, EFBIG, ""},
        {"disk full at the header's end", HeaderBytes, false, {}, EFBIG, rows(0)},
        {"disk full inside the fourth row",
         HeaderBytes + 3 * RowBytes + 20,
         false,
         {},
         EFBIG,
         rows(3)},
        {"disk full at the seventh row's end",
         HeaderBytes + 7 * RowBytes,
         false,
         {},
         EFBIG,
         rows(7)},
        // Starting the recording would erase the earlier file, which the directory forbids.
        {"read-only directory, earlier file",
         -1,
         true,
         {{"kayit", "old rows\r\n"}},
         EACCES,
         "old rows\r\n"},
        {"read-only directory and file",
         -1,
         true,
         {{"kayit", "old rows\r\n", true}},
         EACCES,
         "old rows\r\n"},
    };
    for (const Case& c : cases) {
        Scenario s = RecordingWithTaps();
        s.fsize_limit = c.fsize_limit;
        s.read_only_dir = c.read_only_dir;
        s.files = c.files;
        const ScenarioResult r = RunScenario(s);
        const std::string where = std::string(c.name) + "\n" + r.output;
        ASSERT_TRUE(r.results_read) << where;
        EXPECT_TRUE(r.exited) << where;
        EXPECT_FALSE(r.stopped_at_end) << where;
        EXPECT_EQ(r.exit_status, c.error) << where;
        // One clear line naming the file and the system's words for the error.
        EXPECT_NE(r.transcript.find("\"kayit\": " + std::string(std::strerror(c.error))),
                  std::string::npos)
            << where << r.transcript;
        EXPECT_TRUE(r.display_closed) << where;
        ASSERT_FALSE(r.port_trace.empty()) << where;
        EXPECT_EQ(r.port_trace.back().value, 0) << where;
        EXPECT_EQ(r.ReadFile("kayit"), c.kept) << where;
        EXPECT_EQ(r.files, std::vector<std::string>{"kayit"}) << where;
    }
}

}  // namespace
