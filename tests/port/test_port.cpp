// The simulated port and its trace: first write and changes only, one "<us> <value>" per line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ports.h"
#include "platform/real/real.h"
#include "port/port.h"
#include "port/trace.h"
#include "tests/support.h"

namespace {

// Writes bytes to the port and checks what shows from outside: the value PortIn reads back and the
// trace file, which ReadTraceFile parses from disk. The port and its trace are state of the whole
// process, so a test that writes opens the simulated port first, then the trace where it needs
// one, and ends with ClosePort. The last test needs no port: it hands NodeGone made-up times, so
// nothing has to wait.
struct Line {
    long long us;
    int value;
};

// Parses the trace strictly: digits, one space, digits, a line end.
std::vector<Line> ReadTraceFile(const std::string& path, bool* well_formed) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    std::vector<Line> lines;
    *well_formed = text.empty() || text.back() == '\n';
    size_t start = 0;
    // Text after the last line end is not returned; the check above has already marked such a file
    // as malformed.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        size_t space = line.find(' ');
        // In "12 3" the space is at 2 and 3 is below the size 4, so it passes; " 3" fails on
        // position 0, and "12 " because nothing follows the space.
        bool ok = space != std::string::npos && space > 0 && space + 1 < line.size() &&
                  line.find_first_not_of("0123456789 ") == std::string::npos &&
                  line.find(' ', space + 1) == std::string::npos;
        if (!ok) {
            *well_formed = false;
            break;
        }
        lines.push_back({std::atoll(line.c_str()), std::atoi(line.c_str() + space + 1)});
    }
    return lines;
}

// mkstemp fills in the template in place and creates the file, which claims a unique name. The
// file is removed again so that the trace starts from nothing.
std::string TempPath() {
    std::string templ = ScratchTemplate("port");
    int fd = mkstemp(templ.data());
    if (fd >= 0) close(fd);
    std::remove(templ.c_str());
    return templ;
}

struct TraceCase {
    const char* what;
    std::vector<int> writes;
    std::vector<int> traced;
};

const TraceCase trace_cases[] = {
    {"the first write is traced even when it is 0", {0, 0, 0}, {0}},
    {"repeats are left out", {0, 1, 1, 1, 0, 0}, {0, 1, 0}},
    {"every change is traced", {0, 1, 0, 4, 0, 8, 2, 255}, {0, 1, 0, 4, 0, 8, 2, 255}},
    {"a first write that is not 0", {8, 8, 2}, {8, 2}},
};

TEST(SimulatedPort, TraceHoldsTheFirstWriteAndEveryChange) {
    for (const TraceCase& c : trace_cases) {
        std::string path = TempPath();
        OpenSimulatedPort();
        std::string message;
        ASSERT_TRUE(OpenPortTrace(path, &message)) << message;
        long long before = MonotonicUs();
        for (int v : c.writes) PortOut(LptDataPort, static_cast<uint8_t>(v));
        long long after = MonotonicUs();
        bool well_formed = false;
        // The port is still open here, so the traced lines must reach the file without waiting for
        // ClosePort.
        std::vector<Line> lines = ReadTraceFile(path, &well_formed);
        EXPECT_TRUE(well_formed) << c.what;
        std::vector<int> values;
        for (const Line& l : lines) values.push_back(l.value);
        EXPECT_EQ(values, c.traced) << c.what;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_GE(lines[i].us, before) << c.what;
            EXPECT_LE(lines[i].us, after) << c.what;
            if (i > 0) {
                EXPECT_GE(lines[i].us, lines[i - 1].us) << c.what;
            }
        }
        // Closing leaves the lines at 0 and says so in the trace when they were not.
        ClosePort();
        lines = ReadTraceFile(path, &well_formed);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().value, 0) << c.what;
        // {8, 8, 2} is traced as 8, 2 and gains a closing 0, so three lines; {0, 1, 0} already
        // ends at 0 and stays at three.
        EXPECT_EQ(lines.size(), c.traced.size() + (c.traced.back() != 0 ? 1 : 0)) << c.what;
        std::remove(path.c_str());
    }
}

TEST(SimulatedPort, ReadsBackTheLastByteWritten) {
    OpenSimulatedPort();
    EXPECT_EQ(PortIn(LptDataPort), 0);
    for (int v : {1, 2, 4, 8, 0, 255, 170}) {
        PortOut(LptDataPort, static_cast<uint8_t>(v));
        EXPECT_EQ(PortIn(LptDataPort), v);
    }
    PortOut(0x379, 5);  // another register: the data lines keep their value
    EXPECT_EQ(PortIn(LptDataPort), 170);
    // The 5 written to this register is not kept: it reads as 0xFF.
    EXPECT_EQ(PortIn(0x379), 0xFF);
    ClosePort();
    EXPECT_EQ(PortIn(LptDataPort), 0);
    EXPECT_EQ(PortDescription().rfind("simulated", 0), 0u);
}

TEST(SimulatedPort, TraceFileThatCannotBeOpenedIsReported) {
    std::string message;
    EXPECT_FALSE(OpenPortTrace("/nonexistent-dir/trace.txt", &message));
    EXPECT_NE(message.find("/nonexistent-dir/trace.txt"), std::string::npos) << message;
}

TEST(SimulatedPort, TraceAppendsToAnExistingFile) {
    std::string path = TempPath();
    std::ofstream(path) << "1 3\n";  // closed at the end of the statement
    OpenSimulatedPort();
    std::string message;
    ASSERT_TRUE(OpenPortTrace(path, &message)) << message;
    PortOut(LptDataPort, 4);
    ClosePort();
    bool well_formed = false;
    std::vector<Line> lines = ReadTraceFile(path, &well_formed);
    ASSERT_TRUE(well_formed);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].value, 3);
    EXPECT_EQ(lines[1].value, 4);
    EXPECT_EQ(lines[2].value, 0);
    std::remove(path.c_str());
}

TEST(PortDevice, AVanishedNodeIsNoticedWithinASecondAndLookedAtNoMoreOften) {
    std::string path = TempPath();
    std::ofstream(path) << "node";
    // With last at 0 the first call comes ten seconds later, so it looks at once and stores t0.
    int64_t last = 0;
    const int64_t t0 = 10000000;
    EXPECT_FALSE(NodeGone(path, t0, &last));  // there
    EXPECT_EQ(last, t0);
    std::remove(path.c_str());
    // One microsecond short of a second: the answer is still false although the node is gone, and
    // last does not move, so asking early does not put off the next look.
    EXPECT_FALSE(NodeGone(path, t0 + 999999, &last));  // not looked at again yet
    EXPECT_EQ(last, t0);
    EXPECT_TRUE(NodeGone(path, t0 + 1000000, &last));  // a second later: gone
    // Two seconds lie between these calls, so each one looks afresh, and a node that exists is
    // reported as there even right after a missing one.
    EXPECT_TRUE(NodeGone("/nonexistent-dir/parport0", t0 + 3000000, &last));
    EXPECT_FALSE(NodeGone("/dev/null", t0 + 5000000, &last));
}

}  // namespace
