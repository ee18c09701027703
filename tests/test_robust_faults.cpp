// Faults while the program runs: a session file that stops taking rows (a full disk, a read-only
// file or directory), links and pipes under its name, and the clock passing midnight while the
// delay is calibrated. The program must say so, stop the car and keep what it wrote.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "portlog/portlog.h"
#include "shell/main.h"
#include "tests/harness/scenario.h"
#include "tests/robust_child.h"

namespace {

namespace fs = std::filesystem;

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
        EXPECT_NE(
            r.transcript.find("  session file \"kayit\": " + std::string(std::strerror(c.error)) +
                              " (error " + std::to_string(c.error) + ")"),
            std::string::npos)
            << where << r.transcript;
        EXPECT_TRUE(r.display_closed) << where;
        ASSERT_FALSE(r.port_trace.empty()) << where;
        EXPECT_EQ(r.port_trace.back().value, 0) << where;
        EXPECT_EQ(r.ReadFile("kayit"), c.kept) << where;
        EXPECT_EQ(r.files, std::vector<std::string>{"kayit"}) << where;
    }
}

// ---- Faults that strike while the recording runs ----

enum MidFault {
    FileMadeReadOnly,
    DirectoryMadeReadOnly,
    DiskFills,
    SwappedForPipe,      // the file moved to "moved", a named pipe in its place
    SwappedForReadPipe,  // the same, with the pipe held open for reading
    SwappedForLink,      // the file moved to "moved", a link to ../outside in its place
};
constexpr uint32_t FaultMs = 2500;
constexpr uint32_t RestartMs = 4000;  // KAYDET/DURDUR twice: stop, then start again

void ReportEnd() {
    const auto& trace = ScriptPortTrace();
    robust::Say("LAST " +
                (trace.empty() ? std::string("none") : std::to_string(trace.back().value)));
    robust::Say("TRANSCRIPT " + ScriptTranscript());
}

// The recording of RecordingWithTaps with a restart; at FaultMs, between two passes, the fault.
void MidFaultChild(uint64_t fault) {
    robust::DropFileCapabilities();
    signal(SIGXFSZ, SIG_IGN);
    ScriptReset();
    const Scenario s = RecordingWithTaps();
    ScriptSetConsoleInput(s.console_input);
    for (const ScriptKey& k : s.keys) ScriptAddKey(k);
    for (const ScriptMouse& m : s.mouse) ScriptAddMouse(m);
    for (uint32_t at : {RestartMs, RestartMs + 400}) {
        ScriptAddMouse({at, 150, 455, 0});
        ScriptAddMouse({at + 50, 150, 455, 1});
        ScriptAddMouse({at + 150, 150, 455, 0});
        ScriptAddMouse({at + 250, 30, 300, 0});
    }
    ScriptSetEndMs(RestartMs + 1500);
    std::atexit(ReportEnd);
    bool struck = false;
    try {
        StartUp();
        for (;;) {
            robust::MainLoopPass();
            if (struck || ScriptNowUs() < FaultMs * 1000ull) continue;
            struck = true;
            struct stat st = {};
            stat("kayit", &st);
            robust::Say("SIZE AT FAULT " + std::to_string(st.st_size));
            if (fault == FileMadeReadOnly) chmod("kayit", 0444);
            if (fault == DirectoryMadeReadOnly) chmod(".", 0555);
            if (fault == SwappedForPipe || fault == SwappedForReadPipe) {
                rename("kayit", "moved");
                mkfifo("kayit", 0644);
                if (fault == SwappedForReadPipe) open("kayit", O_RDONLY | O_NONBLOCK);
            }
            if (fault == SwappedForLink) {
                rename("kayit", "moved");
                symlink("../outside", "kayit");
            }
            if (fault == DiskFills) {
                const rlimit limit = {static_cast<rlim_t>(st.st_size + 20),
                                      static_cast<rlim_t>(st.st_size + 20)};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
        }
    } catch (const ScriptRunEnded&) {
    }
    robust::Say("RAN TO THE END");
    std::exit(0);
}

TEST(SessionFileFault, StrikingMidRecordingKeepsEveryRowWrittenBefore) {
    struct Case {
        const char* name;
        MidFault fault;
        int error;
        bool rows_after_fault;  // the recording goes on until the restart needs to erase
    };
    const Case cases[] = {
        {"file made read-only", FileMadeReadOnly, EACCES, false},
        {"directory made read-only", DirectoryMadeReadOnly, EACCES, true},
        {"disk fills", DiskFills, EFBIG, false},
    };
    for (const Case& c : cases) {
        robust::RunDir dir;
        ASSERT_FALSE(dir.path.empty());
        const robust::ChildResult r =
            robust::RunChild(MidFaultChild, c.fault, dir.path, nullptr, 0);
        chmod(dir.path.c_str(), 0755);
        const std::string where = std::string(c.name) + "\n" + r.output;
        EXPECT_TRUE(r.exited) << where;
        EXPECT_EQ(r.status, c.error) << where;
        EXPECT_EQ(r.output.find("RAN TO THE END"), std::string::npos) << where;
        EXPECT_NE(r.output.find("\"kayit\": " + std::string(std::strerror(c.error))),
                  std::string::npos)
            << where;
        EXPECT_NE(r.output.find("LAST 0\n"), std::string::npos) << where;
        const std::size_t at = r.output.find("SIZE AT FAULT ");
        ASSERT_NE(at, std::string::npos) << where;
        const std::size_t size_at_fault = std::stoul(r.output.substr(at + 14));
        ASSERT_GT(size_at_fault, HeaderBytes) << where;
        const std::string kept = robust::ReadBytes(dir.path + "/kayit");
        std::vector<std::string> rows;
        EXPECT_EQ(robust::SplitSessionFile(kept, &rows), "") << where;
        for (const std::string& row : rows) EXPECT_EQ(robust::BadRow(row), "") << row;
        if (c.rows_after_fault) {
            EXPECT_GT(kept.size(), size_at_fault) << where;
        } else {
            EXPECT_EQ(kept.size(), size_at_fault) << where;
        }
    }
}

// ---- What already stands under the session's name ----

// The plain recording of RecordingWithTaps, the whole program as it runs.
void RecordingChild(uint64_t) {
    robust::DropFileCapabilities();
    ScriptReset();
    const Scenario s = RecordingWithTaps();
    ScriptSetConsoleInput(s.console_input);
    for (const ScriptKey& k : s.keys) ScriptAddKey(k);
    for (const ScriptMouse& m : s.mouse) ScriptAddMouse(m);
    ScriptSetEndMs(s.end_ms);
    std::atexit(ReportEnd);
    try {
        char name[] = "yolkuman";
        char* argv[] = {name, nullptr};
        ProgramMain(1, argv);
    } catch (const ScriptRunEnded&) {
    }
    robust::Say("RAN TO THE END");
    std::exit(0);
}

// A link or a pipe under the session's name is neither followed, nor waited on, nor erased:
// starting the recording ends the program as a file that cannot be opened does.
TEST(SessionFileFault, ALinkOrPipeOfTheSessionNameNeverLeadsOutside) {
    enum Kind { LinkToWritable, LinkToReadOnly, DanglingLink, Pipe };
    struct Case {
        const char* name;
        Kind kind;
        int error;
    };
    const Case cases[] = {
        {"link to a writable file elsewhere", LinkToWritable, ELOOP},
        {"link to a read-only file elsewhere", LinkToReadOnly, ELOOP},
        {"link to nothing elsewhere", DanglingLink, ELOOP},
        {"named pipe", Pipe, ENXIO},
    };
    for (const Case& c : cases) {
        robust::RunDir root;
        ASSERT_FALSE(root.path.empty());
        const std::string run = root.path + "/run", elsewhere = root.path + "/elsewhere";
        ASSERT_EQ(mkdir(run.c_str(), 0755), 0);
        if (c.kind == LinkToWritable || c.kind == LinkToReadOnly) {
            std::ofstream(elsewhere, std::ios::binary) << "precious\n";
            if (c.kind == LinkToReadOnly) chmod(elsewhere.c_str(), 0444);
        }
        if (c.kind == Pipe) {
            ASSERT_EQ(mkfifo((run + "/kayit").c_str(), 0644), 0);
        } else {
            ASSERT_EQ(symlink(elsewhere.c_str(), (run + "/kayit").c_str()), 0);
        }
        const robust::ChildResult r = robust::RunChild(RecordingChild, 0, run, nullptr, 0);
        const std::string where = std::string(c.name) + "\n" + r.output;
        EXPECT_FALSE(r.timed_out) << where;
        EXPECT_TRUE(r.exited) << where;
        if (c.kind == DanglingLink) {
            EXPECT_FALSE(fs::exists(elsewhere)) << where;
        } else if (c.kind != Pipe) {
            EXPECT_EQ(robust::ReadBytes(elsewhere), "precious\n") << where;
        }
        EXPECT_EQ(r.status, c.error) << where;
        const std::string what = c.kind == Pipe ? "a named pipe" : "a symbolic link";
        EXPECT_NE(r.output.find("\"kayit\" is " + what +
                                ", not a session file; nothing was written (error " +
                                std::to_string(c.error) + ")"),
                  std::string::npos)
            << where;
        EXPECT_NE(r.output.find("LAST 0\n"), std::string::npos) << where;
        EXPECT_EQ(fs::symlink_status(run + "/kayit").type(),
                  c.kind == Pipe ? fs::file_type::fifo : fs::file_type::symlink)
            << where;
        EXPECT_EQ(std::distance(fs::directory_iterator(run), fs::directory_iterator()), 1) << where;
    }
}

// A pipe or a link put in place of the file while it records: the next row neither waits nor
// leaves the directory; the program stops the car and reports, the rows before are kept.
TEST(SessionFileFault, APipeOrLinkSwappedInMidRecordingEndsTheProgram) {
    struct Case {
        const char* name;
        MidFault fault;
        int error;
    };
    const Case cases[] = {
        {"pipe, nobody reading", SwappedForPipe, ENXIO},
        {"pipe with a reader", SwappedForReadPipe, ENXIO},
        {"link to a file outside", SwappedForLink, ELOOP},
    };
    for (const Case& c : cases) {
        robust::RunDir root;
        ASSERT_FALSE(root.path.empty());
        const std::string run = root.path + "/run";
        ASSERT_EQ(mkdir(run.c_str(), 0755), 0);
        std::ofstream(root.path + "/outside", std::ios::binary) << "precious\n";
        const robust::ChildResult r = robust::RunChild(MidFaultChild, c.fault, run, nullptr, 0);
        const std::string where = std::string(c.name) + "\n" + r.output;
        EXPECT_FALSE(r.timed_out) << where;
        EXPECT_TRUE(r.exited) << where;
        EXPECT_EQ(r.status, c.error) << where;
        EXPECT_EQ(r.output.find("RAN TO THE END"), std::string::npos) << where;
        const std::string what = c.fault == SwappedForLink ? "a symbolic link" : "a named pipe";
        EXPECT_NE(r.output.find("\"kayit\" is " + what + ", not a session file"), std::string::npos)
            << where;
        EXPECT_NE(r.output.find("LAST 0\n"), std::string::npos) << where;
        // The file as it was when it was moved aside: whole rows, nothing after.
        const std::size_t at = r.output.find("SIZE AT FAULT ");
        ASSERT_NE(at, std::string::npos) << where;
        const std::string kept = robust::ReadBytes(run + "/moved");
        EXPECT_EQ(kept.size(), std::stoul(r.output.substr(at + 14))) << where;
        std::vector<std::string> rows;
        EXPECT_EQ(robust::SplitSessionFile(kept, &rows), "") << where;
        EXPECT_GT(rows.size(), 4u) << where;
        EXPECT_EQ(robust::ReadBytes(root.path + "/outside"), "precious\n") << where;
    }
}

// ---- A second copy of the program recording under the same name ----

// The second copy: the whole program in the same directory, clicking KAYDET/DURDUR and
// driving; reports whether its recording ever ran and whether its label turned red.
void SecondCopyChild(uint64_t) {
    ScriptReset();
    const Scenario s = RecordingWithTaps();
    ScriptSetConsoleInput(s.console_input);
    for (const ScriptKey& k : s.keys) ScriptAddKey(k);
    for (const ScriptMouse& m : s.mouse) ScriptAddMouse(m);
    ScriptSetEndMs(s.end_ms);
    bool recorded = false;
    try {
        StartUp();
        for (;;) {
            robust::MainLoopPass();
            recorded = recorded || Recording;
        }
    } catch (const ScriptRunEnded&) {
    }
    int red = 0;
    for (int y = 450; y <= 458; ++y)
        for (int x = 481; x <= 580; ++x) red += GetPixel(x, y) == Red;
    robust::Say("RECORDED " + std::to_string(recorded) + " RED " + std::to_string(red));
    std::exit(0);
}

TEST(SecondCopy, FindsTheFileTakenAndNeitherErasesNorAppends) {
    robust::RunDir dir;
    ASSERT_FALSE(dir.path.empty());
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    std::fflush(nullptr);
    // The first copy records through the program's own file routines, and holds on until told.
    const pid_t first = fork();
    if (first == 0) {
        char byte = 0;
        if (chdir(dir.path.c_str()) != 0 || !StartSessionFile("kayit")) _exit(2);
        AppendSessionRow("kayit", "", "378h", "00000000", "0");
        AppendSessionRow("kayit", "    1.0", "378h", "00010000", "16");
        if (write(ready[1], "r", 1) != 1 || read(go[0], &byte, 1) != 1) _exit(3);
        AppendSessionRow("kayit", "    2.0", "378h", "00100000", "32");
        StopSessionFile();
        _exit(0);
    }
    ASSERT_GT(first, 0);
    close(ready[1]);
    close(go[0]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    const robust::ChildResult second = robust::RunChild(SecondCopyChild, 0, dir.path, nullptr, 0);
    EXPECT_EQ(write(go[1], "g", 1), 1);
    int status = -1;
    waitpid(first, &status, 0);
    close(ready[0]);
    close(go[1]);
    const std::string where = second.output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(second.exited) << where;
    EXPECT_EQ(second.status, 0) << where;
    EXPECT_NE(where.find("RECORDED 0 RED 0\n"), std::string::npos) << where;
    const std::string line =
        "yolkuman: \"kayit\" is being recorded by another copy of this program; recording not "
        "started\n";
    const std::size_t at = where.find(line);
    EXPECT_NE(at, std::string::npos) << where;
    EXPECT_EQ(where.find(line, at + 1), std::string::npos) << "one line for one click\n" << where;
    // The first copy's file: its own header and rows, nothing of the second.
    std::vector<std::string> rows;
    EXPECT_EQ(robust::SplitSessionFile(robust::ReadBytes(dir.path + "/kayit"), &rows), "");
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "                1.0 \xB3 378h \xB3 00010000 \xB3 16",
                        "                2.0 \xB3 378h \xB3 00100000 \xB3 32",
                    }));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

// ---- The clock passing midnight while the delay is calibrated ----

TEST(ClockFault, CalibrationAcrossMidnightIsMeasuredAcrossIt) {
    Scenario s;
    s.start = {2001, 12, 21, 23, 59, 55, 0};
    s.console_input = "E\nkayit\n";
    s.move_cursor_us = 14.5;  // the loop takes 14.5 s and ends at 00:00:09.5: factor 1.0
    // Left stays held, so the port keeps 4 and the trace stays short.
    s.keys = {{15500, Key_Up, KeyPress, false, 0}, {15800, Key_Left, KeyPress, false, 0}};
    s.end_ms = 17000;
    const ScenarioResult r = RunScenario(s);
    ASSERT_TRUE(r.stopped_at_end) << r.output;
    EXPECT_NE(r.transcript.find("Zaman \x87"
                                "arpan\x8d :1.00000000000"),
              std::string::npos)
        << r.transcript;
    EXPECT_EQ(r.PortValues(), (std::vector<uint8_t>{0, 0, 1, 0, 4}));
    // Each direction after the full dead time, not at once as a negative factor would have it.
    ASSERT_EQ(r.port_trace.size(), 5u);
    EXPECT_EQ(r.port_trace[2].at_us - r.port_trace[1].at_us, 50000u);
    EXPECT_EQ(r.port_trace[4].at_us - r.port_trace[3].at_us, 50000u);
}

}  // namespace
