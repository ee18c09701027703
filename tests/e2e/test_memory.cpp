// Memory running out while the program runs (operator new finds none, through a preloaded library
// the test switches): the car is stopped at once, the program says so naming the step it was at,
// and ends with ENOMEM's status through its orderly end, which needs no memory: the guardian is
// sent away and writes nothing.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/fixture.h"
#include "tests/support.h"

namespace {

// The preloaded library's switch: a file of one byte, '1' once memory is to run out.
class MemoryRunsOut : public ::testing::Test {
  protected:
    App app;
    std::string dir = MakeScratchDir("memory");
    std::string switch_file = dir + "/switch";
    bool had_asan_options = false;
    std::string asan_options;

    void SetUp() override {
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(WriteSwitch('0'));
        setenv("LD_PRELOAD", YOLK_SCARCE_MEMORY_LIB, 1);
        setenv("YOLK_SCARCE_MEMORY", switch_file.c_str(), 1);
        // The library comes ahead of a sanitizer's runtime, which would refuse to run behind it.
        const char* asan = std::getenv("ASAN_OPTIONS");
        had_asan_options = asan != nullptr;
        if (had_asan_options) asan_options = asan;
        const std::string options = had_asan_options ? asan_options + ":" : "";
        setenv("ASAN_OPTIONS", (options + "verify_asan_link_order=0").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("LD_PRELOAD");
        unsetenv("YOLK_SCARCE_MEMORY");
        // The later tests of this process run under the sanitizer's options as they were.
        if (had_asan_options)
            setenv("ASAN_OPTIONS", asan_options.c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
        StopApp(&app);
        unlink(switch_file.c_str());
        rmdir(dir.c_str());
    }
    bool WriteSwitch(char state) {
        int fd = open(switch_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        bool written = fd >= 0 && pwrite(fd, &state, 1, 0) == 1;
        if (fd >= 0) close(fd);
        return written;
    }
    std::string Output() { return ReadFileBytes(app.prog.output); }
    // The end memory running out makes: ENOMEM's status, the words naming step, and the trace
    // ending on 0.
    void ExpectTheEnd(const std::string& step) {
        ASSERT_TRUE(WaitForExit(&app.prog, 20000)) << "still running: " << Output();
        EXPECT_TRUE(WIFEXITED(app.prog.status) && WEXITSTATUS(app.prog.status) == ENOMEM)
            << DescribeStatus(app.prog) << "\n"
            << Output();
        EXPECT_NE(Output().find("yolkuman: not enough memory was left for " + step +
                                ": the car is stopped and the program ends.\n"),
                  std::string::npos)
            << Output();
        trace = ReadTrace(app.prog.trace);
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace.back().value, 0);
    }
    std::vector<TraceLine> trace;
};

// While the dialogue waits for its first answer: the answer's handling needs memory.
TEST_F(MemoryRunsOut, InTheDialogue) {
    std::string error;
    ASSERT_TRUE(StartXServer(&app.x, &error)) << error;
    ASSERT_TRUE(LaunchProgram(&app.prog, YOLK_PROGRAM, {}, app.x.display, &error)) << error;
    ASSERT_TRUE(WaitFor(
        [&] { return Output().find("[E/H]") != std::string::npos || ProgramExited(&app.prog); },
        20000));
    ASSERT_FALSE(ProgramExited(&app.prog)) << Output();
    ASSERT_TRUE(WriteSwitch('1'));
    WriteInput(&app.prog, "H\n");
    ASSERT_NO_FATAL_FAILURE(ExpectTheEnd("the dialogue"));
    for (const TraceLine& line : trace) EXPECT_EQ(line.value, 0);
}

// With the car driving (the arrows following a Num Lock that is off, so it drives on after the
// release): the recording started with KAYDET needs memory for its next row.
TEST_F(MemoryRunsOut, WhileDriving) {
    std::string error;
    ASSERT_TRUE(StartApp(&app, "MEM", &error, {"--desktop-num-lock"})) << error;
    ASSERT_TRUE(SetNumLock(&app.x, false));
    const pid_t guardian = OtherHolderOf(app.prog.trace, app.prog.pid);
    ASSERT_GT(guardian, 0);
    const int64_t pressed = PressKey(&app.x, "Up", true);
    PressKey(&app.x, "Up", false);
    ASSERT_TRUE(WaitFor(
        [&] { return FindTraceValue(ReadTrace(app.prog.trace), 1, 0, pressed) >= 0; }, 5000));
    const int64_t ran_out_us = ClockUs();
    ASSERT_TRUE(WriteSwitch('1'));
    ClickAt(&app.x, app.win, RecordX, MenuY);
    ASSERT_TRUE(WaitFor([&] { return !ListDirectory(app.prog.workdir).empty(); }, 5000))
        << "the recording did not start: " << Output();
    PressKey(&app.x, "Down", true);
    PressKey(&app.x, "Down", false);
    ASSERT_NO_FATAL_FAILURE(ExpectTheEnd("driving the car"));
    // One 0 after the switch, after the driven value: the program's own; the guardian, sent away
    // by the orderly end, wrote none.
    ASSERT_GE(trace.size(), 2u);
    EXPECT_GE(trace.back().us, ran_out_us);
    EXPECT_NE(trace[trace.size() - 2].value, 0) << "more than one 0 at the end";
    EXPECT_TRUE(WaitFor([&] { return ProcessGone(guardian); }, 5000));
}

}  // namespace
