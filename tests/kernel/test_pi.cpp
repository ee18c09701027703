// The arm64 package's programs on a Raspberry Pi 3's own GPIO driver: QEMU's raspi3b board with
// the board's device tree, where Debian's arm64 kernel drives the BCM2835 GPIO block through
// pinctrl-bcm2835 (gpiochip0, 54 lines). The host reads the block's registers through QEMU's
// monitor: the function selects (0x3f200000..08, three bits a line, 001 for an output) and the
// pin levels (GPLEV0 at 0x3f200034), sampled while the program drives. A released line is an
// input again and its level says nothing of what was written last, so the kernel's gpio_value
// events tell whose 0 came last, as on gpio-sim.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/kernel/drives.h"
#include "tests/kernel/gpioevents.h"
#include "tests/kernel/guest.h"

namespace {

// The Raspberry Pi guide's wiring: data bit n on BCM line Pins[n].
constexpr int Pins[8] = {17, 27, 22, 23, 24, 25, 5, 6};
constexpr const char* Port = "gpio:gpiochip0:17,27,22,23,24,25,5,6";
// A drive whose values are held long enough for the host to read each from the registers.
constexpr const char* SlowDrive =
    "printf '0 0\\n200000 1\\n700000 0\\n900000 2\\n1400000 4\\n1900000 8\\n2400000 0\\n' "
    ">/tmp/slow.trace";

struct {
    Guest guest;
    bool up = false;
    std::string missing;
    std::string error;
    std::vector<int> gpios;  // the global numbers of Pins, as the trace events give lines
} s;

struct Lines {
    bool read = false;  // the monitor answered
    int value = 0;      // the port value on the eight lines' levels
    int outputs = 0;    // a bit for each of the eight lines that is an output
};

// The GPIO block's first fourteen words (function selects to GPLEV0), as the monitor prints them:
// "000000003f200000: 0x00000000 0x00000000 0x00000000 0x00000000" lines.
Lines ReadLines() {
    std::string answer = MonitorCommand(&s.guest, "xp /14wx 0x3f200000");
    std::vector<uint32_t> words;
    std::istringstream in(answer);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find("3f2000");
        size_t colon = line.find(": 0x");
        if (at == std::string::npos || colon == std::string::npos || colon < at) continue;
        std::istringstream values(line.substr(colon + 2));
        std::string word;
        while (values >> word && word.rfind("0x", 0) == 0) {
            words.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
        }
    }
    Lines l;
    if (words.size() != 14) return l;
    l.read = true;
    for (int bit = 0; bit < 8; ++bit) {
        int pin = Pins[bit];
        if ((words[13] >> pin) & 1) l.value |= 1 << bit;
        if (((words[pin / 10] >> (pin % 10 * 3)) & 7) == 1) l.outputs |= 1 << bit;
    }
    return l;
}

// Reads the lines from the host, as often as the monitor answers, while a guest command runs.
struct Sampler {
    std::atomic<bool> stop{false};
    std::vector<Lines> samples;
    std::thread thread;
    void Start() {
        thread = std::thread([this] {
            while (!stop) samples.push_back(ReadLines());
        });
    }
    std::vector<int> Values() {
        stop = true;
        thread.join();
        std::vector<int> values;
        for (const Lines& l : samples) {
            if (l.read) values.push_back(l.value);
        }
        return values;
    }
};

class KernelPi : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s.missing = Arm64TierMissing();
        if (!s.missing.empty()) return;
        GuestOptions options;
        options.machine = "raspi3b";
        s.up = StartGuest(&s.guest, options, &s.error);
        if (!s.up) return;
        // The chip's base: the global number of its line 0.
        GuestRun r =
            RunInGuest(&s.guest, std::string(SlowDrive) + "; " + LongDrive + "; " + EnableEvents +
                                     "; for c in /sys/class/gpio/gpiochip*; do [ "
                                     "\"$(cat $c/label)\" = pinctrl-bcm2835 ] && cat "
                                     "$c/base; done; true");
        std::istringstream out(r.output);
        int base = -1;
        if (r.status != 0 || !(out >> base)) {
            s.up = false;
            s.error = "no pinctrl-bcm2835 chip: " + r.output;
        }
        for (int pin : Pins) s.gpios.push_back(base + pin);
    }
    static void TearDownTestSuite() { StopGuest(&s.guest); }
    void SetUp() override {
        if (!s.missing.empty()) GTEST_SKIP() << "kernel tier skipped: " << s.missing;
        ASSERT_TRUE(s.up) << s.error;
    }
    static GuestRun Run(const std::string& command) { return RunInGuest(&s.guest, command); }
    static std::vector<LineEvent> Events() { return PortValues(Run(ReadEvents).output, s.gpios); }
};

TEST_F(KernelPi, ListShowsThePinControllerWithItsFiftyFourLines) {
    GuestRun r = Run("yolkuman --port list");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\n  gpiochip0  pinctrl-bcm2835, 54 lines"), std::string::npos)
        << r.output;
    Lines before = ReadLines();
    ASSERT_TRUE(before.read);
    EXPECT_EQ(before.outputs, 0) << "the lines are outputs before any program took them";
}

// The guide's option drives BCM 17, 27, 22, 23, … in the drive's order, ending at 0; the lines
// are outputs only while the program holds them.
TEST_F(KernelPi, TheReadmesOptionDrivesTheHeaderLinesInOrder) {
    ASSERT_EQ(Run(ClearEvents).status, 0);
    Sampler sampler;
    sampler.Start();
    GuestRun r =
        Run(std::string("rm -f /tmp/out.trace; echo | yolkuman-session play /tmp/slow.trace "
                        "--port ") +
            Port + " --trace /tmp/out.trace");
    std::vector<int> values = sampler.Values();
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(Changes(values), DriveValues);
    EXPECT_EQ(Changes(Values(Events())), DriveValues);
    EXPECT_EQ(Changes(TraceValues(Run("cat /tmp/out.trace").output)), DriveValues);
    bool driven = false;
    for (const Lines& l : sampler.samples) {
        if (l.read && l.value == 8) driven = l.outputs == 0xff;
    }
    EXPECT_TRUE(driven) << "the eight lines were not outputs while the program drove them";
    Lines after = ReadLines();
    ASSERT_TRUE(after.read);
    EXPECT_EQ(after.value, 0);
    // Released, the lines are inputs again: on a real Pi they float, whatever was last written.
    EXPECT_EQ(after.outputs, 0);
}

// Killed while Up is held, by SIGTERM or SIGKILL, the program's own 0 (the guardian's after
// SIGKILL) is the last value set on the lines, and they are released.
TEST_F(KernelPi, EveryWayOutSetsZeroBeforeRelease) {
    const struct {
        const char* sig;
        const char* task;  // who must have set the 0
    } ends[] = {{"TERM", "yolkuman-sessio"}, {"KILL", "yolk-guardian"}};
    for (const auto& end : ends) {
        SCOPED_TRACE(end.sig);
        GuestRun r = Run(std::string(ClearEvents) +
                         "; rm -f /tmp/k.trace; (echo | yolkuman-session play /tmp/long.trace "
                         "--port " +
                         Port +
                         " --trace /tmp/k.trace >/tmp/k.out 2>&1 &); i=0; "
                         "until tail -n1 /tmp/k.trace 2>/dev/null | grep -q ' 1$'; do "
                         "i=$((i+1)); [ $i -lt 400 ] || exit 1; sleep 0.05; done");
        ASSERT_EQ(r.status, 0) << r.output << Run("cat /tmp/k.out").output;
        Lines held = ReadLines();
        ASSERT_TRUE(held.read);
        EXPECT_EQ(held.value, 1);
        EXPECT_EQ(held.outputs, 0xff);
        r = Run(KillPlay(end.sig) + "; " + AwaitNoProgram);
        ASSERT_EQ(r.status, 0) << r.output;
        std::vector<LineEvent> events = Events();
        EXPECT_EQ(Changes(Values(events)), (std::vector<int>{0, 1, 0}));
        EXPECT_TRUE(ZeroSetBy(events, 1, end.task)) << "no 0 from " << end.task << " after the 1";
        Lines after = ReadLines();
        ASSERT_TRUE(after.read);
        EXPECT_EQ(after.value, 0);
        EXPECT_EQ(after.outputs, 0);
    }
}

}  // namespace
