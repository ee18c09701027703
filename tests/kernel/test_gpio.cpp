// The program on a real kernel GPIO chip: gpio-sim (built for the guest's kernel), eight lines
// driven through the GPIO character device, on the PC guest and on QEMU's arm64 board (whose own
// PL061 controller is gpiochip0 there, gpio-sim after it) with the arm64 package's programs. The
// kernel's gpio_value trace events are the record of every value set on a line, by whoever set it.
// gpio-sim puts a released line to its pull, with no event: so the events show the program's own 0,
// which a line's value after the end cannot.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/kernel/drives.h"
#include "tests/kernel/gpioevents.h"
#include "tests/kernel/guest.h"

namespace {

// A simulated chip of eight named lines, live; its name and the global number of its line 0. Its
// label is its own, as a Raspberry Pi's chip has one from its driver.
constexpr const char* ChipLabel = "yolk-car";
constexpr const char* MakeChip =
    "C=/sys/kernel/config/gpio-sim/yolk; mkdir $C $C/bank0 && echo 8 >$C/bank0/num_lines && "
    "echo yolk-car >$C/bank0/label && "
    "for i in 0 1 2 3 4 5 6 7; do mkdir $C/bank0/line$i && echo D$i >$C/bank0/line$i/name || "
    "exit 1; done && echo 1 >$C/live && cat $C/bank0/chip_name && "
    "cat /sys/devices/platform/gpio-sim.*/gpio/gpiochip*/base && "
    "echo 1 >/sys/kernel/tracing/events/gpio/gpio_value/enable";

struct {
    Guest guest;
    bool up = false;
    std::string missing;  // why the suite's guest cannot run here, "" when it can
    std::string error;
    std::string chip;  // gpiochipN
    int base = 0;      // the global number of its line 0, as the trace events give lines
} s;

std::string Port() {
    return "gpio:" + s.chip + ":0,1,2,3,4,5,6,7";
}

// The global numbers of the chip's eight lines, as the trace events give lines.
std::vector<int> ChipLines() {
    std::vector<int> lines;
    for (int i = 0; i < 8; ++i) lines.push_back(s.base + i);
    return lines;
}

struct End {
    const char* sig;
    const char* task;  // who must have set the 0
};

// One guest per suite, with the simulated chip made; the suites differ in the guest alone, and
// the checks are the same for each.
class GpioChipSuite : public ::testing::Test {
  protected:
    static void Boot(const GuestOptions& options, const std::string& missing) {
        s.missing = missing;
        s.up = false;
        if (!missing.empty()) return;
        s.up = StartGuest(&s.guest, options, &s.error);
        if (!s.up) return;
        GuestRun r = RunInGuest(&s.guest, std::string(Drive) + "; " + LongDrive + "; " + MakeChip);
        std::istringstream out(r.output);
        if (r.status != 0 || !(out >> s.chip >> s.base)) {
            s.up = false;
            s.error = "no simulated GPIO chip: " + r.output;
        }
    }
    static void TearDownTestSuite() { StopGuest(&s.guest); }
    void SetUp() override {
        if (!s.missing.empty()) GTEST_SKIP() << "kernel tier skipped: " << s.missing;
        ASSERT_TRUE(s.up) << s.error;
    }
    static GuestRun Run(const std::string& command) { return RunInGuest(&s.guest, command); }
    static std::vector<LineEvent> Events() {
        return PortValues(Run(ReadEvents).output, ChipLines());
    }

    static void ListShowsTheChipAndAutoNeverTakesIt() {
        GuestRun r = Run("yolkuman --port list");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("\n  " + s.chip + "  "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("--port gpio:" + s.chip + ":0,1,2,3,4,5,6,7"), std::string::npos)
            << r.output;
        ASSERT_EQ(Run(ClearEvents).status, 0);
        r = Run("echo | yolkuman-session play /tmp/drive.trace --port auto");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(Values(Events()), std::vector<int>{}) << "auto drove the GPIO lines";
    }

    // The console's texts are code page 857 inside the program: the guest converts them with
    // glibc's own converter, packed with the programs, into the UTF-8 terminal's characters.
    static void TheConsoleSpeaksTurkishInUtf8() {
        GuestRun r =
            Run("cd /tmp && printf 'H\\nkayit\\n' | LANG=C.UTF-8 yolkuman --port sim 2>&1");
        EXPECT_NE(r.output.find(" Grafik Modu Y\xc3\xbcklenemedi HataKodu :"), std::string::npos)
            << r.output;
    }

    // The label names the chip whatever number the kernel gave it: the drive reaches its lines.
    static void TheChipIsFoundByItsLabel() {
        ASSERT_EQ(Run(ClearEvents).status, 0);
        GuestRun r = Run("echo | yolkuman-session play /tmp/drive.trace --port gpio:" +
                         std::string(ChipLabel) + ":0,1,2,3,4,5,6,7");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(Changes(Values(Events())), DriveValues);
    }

    static void RecordedDriveReachesTheLinesInOrderEndingAtZero() {
        ASSERT_EQ(Run(std::string(ClearEvents) + "; rm -f /tmp/out.trace").status, 0);
        GuestRun r = Run("echo | yolkuman-session play /tmp/drive.trace --port " + Port() +
                         " --trace /tmp/out.trace");
        ASSERT_EQ(r.status, 0) << r.output;
        std::vector<int> values = Values(Events());
        EXPECT_EQ(Changes(values), DriveValues);
        EXPECT_EQ(TraceValues(Run("cat /tmp/out.trace").output), Changes(values));
    }

    // However the program ends while it drives, the last values set on the lines are its own 0
    // (the guardian's after SIGKILL), set before the lines are released. `launch` starts the
    // program from the guest's background job.
    static void EveryWayOutSetsZeroBeforeRelease(const std::vector<End>& ends,
                                                 const std::string& launch) {
        for (const End& end : ends) {
            SCOPED_TRACE(end.sig);
            ASSERT_EQ(Run(ClearEvents).status, 0);
            GuestRun r = Run("rm -f /tmp/k.trace; (echo | " + launch +
                             "yolkuman-session play /tmp/long.trace --port " + Port() +
                             " --trace /tmp/k.trace >/tmp/k.out 2>&1 &); i=0; "
                             "until tail -n1 /tmp/k.trace 2>/dev/null | grep -q ' 1$'; do "
                             "i=$((i+1)); [ $i -lt 400 ] || exit 1; sleep 0.05; done; " +
                             KillPlay(end.sig) + "; " + AwaitNoProgram);
            ASSERT_EQ(r.status, 0) << r.output << Run("cat /tmp/k.out").output;
            std::vector<LineEvent> events = Events();
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(Changes(Values(events)), (std::vector<int>{0, 1, 0}));
            EXPECT_EQ(events.back().value, 0);
            // After the 1, a 0 set by the program itself (by the guardian after SIGKILL).
            EXPECT_TRUE(ZeroSetBy(events, 1, end.task))
                << "no 0 from " << end.task << " after the 1";
        }
    }

    static void SecondUserOfTheLinesIsToldTheyAreBusy() {
        GuestRun r = Run(
            "rm -f /tmp/b.trace; (echo | yolkuman-session play /tmp/long.trace --port " + Port() +
            " --trace /tmp/b.trace >/dev/null 2>&1 &); i=0; "
            "until tail -n1 /tmp/b.trace 2>/dev/null | grep -q ' 1$'; do "
            "i=$((i+1)); [ $i -lt 400 ] || exit 1; sleep 0.05; done");
        ASSERT_EQ(r.status, 0) << r.output;
        ASSERT_EQ(Run(ClearEvents).status, 0);
        // The kernel names the lines' holder by the consumer the program gave when it took them;
        // the line named is the chip's, wherever it stands in the list.
        const std::string ports[][2] = {
            {Port(), "line 0 of /dev/" + s.chip + " is busy: \"yolkuman\" holds it"},
            {"gpio:" + s.chip + ":6",
             "line 6 of /dev/" + s.chip + " is busy: \"yolkuman\" holds it"},
        };
        for (const auto& [port, wanted] : ports) {
            r = Run("echo | yolkuman-session play /tmp/drive.trace --port " + port);
            EXPECT_EQ(r.status, 69) << r.output;
            EXPECT_NE(r.output.find(wanted), std::string::npos) << r.output;
        }
        EXPECT_EQ(Values(Events()), std::vector<int>{}) << "the second copy set a line";
        EXPECT_EQ(Run(KillPlay("TERM") + "; " + AwaitNoProgram).status, 0);
    }

    // A chip that goes while the car is held on one value (a simulated chip taken down, as a
    // module unloaded or a hat unplugged would) ends the program saying so, and nothing is left
    // running. The chip is put back for the tests after.
    static void AChipTakenAwayWhileDrivingEndsTheProgram() {
        GuestRun r =
            Run("rm -f /tmp/g.trace /tmp/g.status; (echo | yolkuman-session play /tmp/long.trace "
                "--port " +
                Port() +
                " --trace /tmp/g.trace >/tmp/g.out 2>&1; echo $? >/tmp/g.status) & i=0; "
                "until tail -n1 /tmp/g.trace 2>/dev/null | grep -q ' 1$'; do "
                "i=$((i+1)); [ $i -lt 400 ] || exit 1; sleep 0.05; done; "
                "echo 0 >/sys/kernel/config/gpio-sim/yolk/live; " +
                AwaitNoProgram +
                "; i=0; until [ -s /tmp/g.status ]; do i=$((i+1)); [ $i -lt 100 ] || "
                "exit 1; sleep 0.05; done; cat /tmp/g.status /tmp/g.out");
        GuestRun back =
            Run("C=/sys/kernel/config/gpio-sim/yolk; echo 1 >$C/live && "
                "cat $C/bank0/chip_name /sys/devices/platform/gpio-sim.*/gpio/gpiochip*/base");
        std::istringstream out(back.output);
        s.up = back.status == 0 && static_cast<bool>(out >> s.chip >> s.base);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.substr(0, 3), "74\n") << r.output;
        EXPECT_TRUE(r.output.find("has disappeared") != std::string::npos ||
                    r.output.find("stopped working") != std::string::npos)
            << r.output;
        ASSERT_TRUE(s.up) << back.output;
    }
};

class KernelGpio : public GpioChipSuite {
  protected:
    static void SetUpTestSuite() {
        std::string missing = KernelTierMissing();
        Boot(GuestOptions{}, missing.empty() ? "" : "install " + missing);
    }
};

TEST_F(KernelGpio, ListShowsTheChipAndAutoNeverTakesIt) {
    ListShowsTheChipAndAutoNeverTakesIt();
}

TEST_F(KernelGpio, TheConsoleSpeaksTurkishInUtf8) {
    TheConsoleSpeaksTurkishInUtf8();
}

TEST_F(KernelGpio, TheChipIsFoundByItsLabel) {
    TheChipIsFoundByItsLabel();
}

TEST_F(KernelGpio, RecordedDriveReachesTheLinesInOrderEndingAtZero) {
    RecordedDriveReachesTheLinesInOrderEndingAtZero();
}

// The guest tool starts the program with every signal at its default, as a terminal would.
TEST_F(KernelGpio, EveryWayOutSetsZeroBeforeRelease) {
    EveryWayOutSetsZeroBeforeRelease({{"INT", "yolkuman-sessio"},
                                      {"TERM", "yolkuman-sessio"},
                                      {"HUP", "yolkuman-sessio"},
                                      {"KILL", "yolk-guardian"}},
                                     "yolk-guesttool run ");
}

TEST_F(KernelGpio, SecondUserOfTheLinesIsToldTheyAreBusy) {
    SecondUserOfTheLinesIsToldTheyAreBusy();
}

// What the table shows is read back from the lines: each bit from the line that carries it, and
// the bits beyond the lines given as 0.
TEST_F(KernelGpio, ReadBackGivesEachBitFromItsOwnLine) {
    const struct {
        std::string lines;
        const char* writes;
        const char* read;
    } cases[] = {
        {"0,1,2,3,4,5,6,7", "1 2 4 8 16 32 64 128 165 0", "1 2 4 8 16 32 64 128 165 0"},
        {"5,2,7", "1 2 4 8 255 0", "1 2 4 0 7 0"},
    };
    for (const auto& c : cases) {
        GuestRun r = Run("yolk-portprobe gpio:" + s.chip + ":" + c.lines + " " + c.writes);
        EXPECT_EQ(r.status, 0) << c.lines << ": " << r.output;
        EXPECT_EQ(r.output, std::string(c.read) + "\n") << c.lines;
    }
}

TEST_F(KernelGpio, AChipTakenAwayWhileDrivingEndsTheProgram) {
    AChipTakenAwayWhileDrivingEndsTheProgram();
}

// QEMU's arm64 board with Debian's arm64 kernel: the arm64 package's programs on gpio-sim, the
// chip after the board's own PL061.
class KernelGpioArm64 : public GpioChipSuite {
  protected:
    static void SetUpTestSuite() {
        GuestOptions options;
        options.machine = "virt";
        Boot(options, Arm64TierMissing());
    }
};

TEST_F(KernelGpioArm64, TheBoardsOwnControllerComesFirst) {
    EXPECT_NE(s.chip, "gpiochip0");
    GuestRun r = Run("yolkuman --port list");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\n  gpiochip0  "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("pl061"), std::string::npos) << r.output;
}

// The PL061's data register as QEMU logs it ("pl061_update ... GPIODIR 0x.. GPIODATA 0x.."): the
// port values on lines 0, 1, 2 and 4 (line 3 is the board's power button), while outputs.
std::vector<int> Pl061Values(const std::string& log) {
    std::vector<int> values;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find("GPIODIR 0x");
        if (line.find("pl061_update") == std::string::npos || at == std::string::npos) continue;
        unsigned dir = 0, data = 0;
        if (std::sscanf(line.c_str() + at, "GPIODIR 0x%x GPIODATA 0x%x", &dir, &data) != 2 ||
            (dir & 0x17) != 0x17)
            continue;
        values.push_back((data & 7) | ((data >> 1) & 8));
    }
    return values;
}

// The board's own controller, through the kernel's gpio-pl061 driver: the drive reaches its
// register in order, and after SIGKILL the guardian's 0 is its last value while still outputs.
TEST_F(KernelGpioArm64, TheBoardsControllerCarriesTheDriveToItsRegister) {
    const std::string port = "gpio:gpiochip0:0,1,2,4";
    size_t from = QemuLogSize(s.guest);
    GuestRun r = Run("echo | yolkuman-session play /tmp/drive.trace --port " + port);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(Changes(Pl061Values(QemuLog(s.guest, from))), DriveValues);
    from = QemuLogSize(s.guest);
    r = Run("rm -f /tmp/p.trace; (echo | yolkuman-session play /tmp/long.trace --port " + port +
            " --trace /tmp/p.trace >/dev/null 2>&1 &); i=0; "
            "until tail -n1 /tmp/p.trace 2>/dev/null | grep -q ' 1$'; do "
            "i=$((i+1)); [ $i -lt 400 ] || exit 1; sleep 0.05; done; " +
            KillPlay("KILL") + "; " + AwaitNoProgram);
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<int> values = Changes(Pl061Values(QemuLog(s.guest, from)));
    EXPECT_EQ(values, (std::vector<int>{0, 1, 0})) << QemuLog(s.guest, from);
}

TEST_F(KernelGpioArm64, ListShowsTheChipAndAutoNeverTakesIt) {
    ListShowsTheChipAndAutoNeverTakesIt();
}

TEST_F(KernelGpioArm64, TheConsoleSpeaksTurkishInUtf8) {
    TheConsoleSpeaksTurkishInUtf8();
}

TEST_F(KernelGpioArm64, TheChipIsFoundByItsLabel) {
    TheChipIsFoundByItsLabel();
}

TEST_F(KernelGpioArm64, RecordedDriveReachesTheLinesInOrderEndingAtZero) {
    RecordedDriveReachesTheLinesInOrderEndingAtZero();
}

// SIGINT is left out: the guest's background job ignores it, and the guest tool that undoes that
// is built for the PC alone.
TEST_F(KernelGpioArm64, EveryWayOutSetsZeroBeforeRelease) {
    EveryWayOutSetsZeroBeforeRelease(
        {{"TERM", "yolkuman-sessio"}, {"HUP", "yolkuman-sessio"}, {"KILL", "yolk-guardian"}}, "");
}

TEST_F(KernelGpioArm64, SecondUserOfTheLinesIsToldTheyAreBusy) {
    SecondUserOfTheLinesIsToldTheyAreBusy();
}

TEST_F(KernelGpioArm64, AChipTakenAwayWhileDrivingEndsTheProgram) {
    AChipTakenAwayWhileDrivingEndsTheProgram();
}

}  // namespace
