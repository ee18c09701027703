// The program on an FTDI FT232R in bit-bang mode through the guest's real USB stack: a fake chip
// made as a USB gadget on the dummy controller (yolk-ftdigadget), which the kernel's ftdi_sio takes
// for an FT232R and libftdi drives as one. The gadget's log is the record of what the pins did.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kernel/drives.h"
#include "tests/kernel/guest.h"
#include "tests/support.h"

namespace {

constexpr const char* Serial = "YOLKFT01";
// The adapter bound to the kernel's serial driver, as it is when nobody drives it.
constexpr const char* SerialBound = "ls /sys/bus/usb/drivers/ftdi_sio | grep -q ':1.0$'";

struct {
    Guest guest;
    bool up = false;
    std::string error;
    std::string dir;  // the gadget's archive
} s;

// The gadget's log as its lines, from line `from` on.
struct Log {
    std::vector<std::string> lines;
    // The bytes sent to the pins, in order.
    std::vector<int> Data() const {
        std::vector<int> values;
        for (const std::string& l : lines) {
            unsigned v = 0;
            if (std::sscanf(l.c_str(), "data %x", &v) == 1) values.push_back(static_cast<int>(v));
        }
        return values;
    }
    // Where the last line equal to text is, -1 if none.
    int Last(const std::string& text) const {
        for (size_t i = lines.size(); i-- > 0;) {
            if (lines[i] == text) return static_cast<int>(i);
        }
        return -1;
    }
};

std::string PlayLong() {
    return std::string(
               "rm -f /tmp/k.trace; (echo | yolk-guesttool run yolkuman-session play "
               "/tmp/long.trace --port ftdi:") +
           Serial +
           " --trace /tmp/k.trace >/tmp/k.out 2>&1 &); i=0; "
           "until tail -n1 /tmp/k.trace 2>/dev/null | grep -q ' 1$'; do "
           "i=$((i+1)); [ $i -lt 400 ] || exit 1; sleep 0.05; done";
}

std::string KillPlay(const std::string& sig) {
    return "for p in /proc/[0-9]*; do [ \"$(cat $p/comm 2>/dev/null)\" = yolkuman-sessio ] && "
           "kill -" +
           sig + " ${p#/proc/}; done; true";
}

class KernelFtdi : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!KernelTierMissing().empty()) return;
        const std::string templ = MakeScratchDir("ftdi");
        if (templ.empty()) {
            s.error = "mkdtemp failed";
            return;
        }
        s.dir = templ;
        std::string archive = s.dir + "/gadget.cpio";
        std::string pack = std::string(YOLK_KERNEL_SCRIPTS "/pack-program '") + archive +
                           "' '" YOLK_FTDIGADGET "' >/dev/null 2>&1";
        if (std::system(pack.c_str()) != 0) {
            s.error = "pack-program failed for the gadget";
            return;
        }
        GuestOptions options;
        options.extra_archive = archive;
        s.up = StartGuest(&s.guest, options, &s.error);
        if (!s.up) return;
        // Full speed, as the real chip is; the gadget bound, then the kernel's driver on it.
        GuestRun r = RunInGuest(
            &s.guest, std::string(Drive) + "; " + LongDrive +
                          "; modprobe dummy_hcd is_high_speed=0 && modprobe usb_f_fs && "
                          "(yolk-ftdigadget /tmp/gadget.log " +
                          Serial + " >/tmp/gadget.out 2>&1 &) && i=0; until " + SerialBound +
                          "; do i=$((i+1)); [ $i -lt 600 ] || { cat /tmp/gadget.out; dmesg | "
                          "tail -n 20; exit 1; }; sleep 0.05; done");
        if (r.status != 0) {
            s.up = false;
            s.error = "no fake FT232R in the guest: " + r.output;
        }
    }
    static void TearDownTestSuite() {
        StopGuest(&s.guest);
        if (!s.dir.empty()) std::system(("rm -rf '" + s.dir + "'").c_str());
    }
    void SetUp() override {
        std::string missing = KernelTierMissing();
        if (!missing.empty()) GTEST_SKIP() << "kernel tier skipped: install " << missing;
        ASSERT_TRUE(s.up) << s.error << "\nthe guest's console:\n" << s.guest.console;
    }
    static GuestRun Run(const std::string& command) { return RunInGuest(&s.guest, command); }
    // The gadget's log from now on: its length now.
    static size_t LogMark() {
        return static_cast<size_t>(std::atoi(Run("wc -l </tmp/gadget.log").output.c_str()));
    }
    static Log LogSince(size_t from) {
        Log log;
        std::istringstream in(
            Run("tail -n +" + std::to_string(from + 1) + " /tmp/gadget.log").output);
        for (std::string line; std::getline(in, line);) log.lines.push_back(line);
        return log;
    }
};

TEST_F(KernelFtdi, TheKernelTakesTheGadgetForAnFt232rAndTheListNamesItBySerial) {
    EXPECT_EQ(Run("dmesg | grep -q 'Detected FT232R'").status, 0) << Run("dmesg").output;
    GuestRun r = Run("yolkuman --port list");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(std::string("usable: yolkuman --port ftdi:") + Serial),
              std::string::npos)
        << r.output;
    size_t from = LogMark();
    r = Run("echo | yolkuman-session play /tmp/drive.trace --port auto");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(LogSince(from).lines, std::vector<std::string>{}) << "auto drove the adapter";
}

// The pins become outputs only once their latch holds 0, and the chip is left in bit-bang mode
// at 0: its serial mode would drive TXD, RTS# and DTR# (D0, D2, D4) high.
TEST_F(KernelFtdi, RecordedDriveReachesThePinsInOrderAndTheAdapterGoesBackAtZero) {
    size_t from = LogMark();
    GuestRun r = Run(std::string("rm -f /tmp/out.trace; echo | yolkuman-session play "
                                 "/tmp/drive.trace --port ftdi:") +
                     Serial + " --trace /tmp/out.trace");
    ASSERT_EQ(r.status, 0) << r.output;
    Log log = LogSince(from);
    ASSERT_GE(log.lines.size(), 3u);
    std::vector<std::string> start(log.lines.begin(), log.lines.begin() + 3);
    EXPECT_EQ(start, (std::vector<std::string>{"reset", "bitmode 0100", "data 00"}));
    int outputs = log.Last("bitmode 01ff");
    ASSERT_GE(outputs, 3) << "the pins never became outputs";
    EXPECT_EQ(log.Last("bitmode 0000"), -1) << "put into the serial mode, D0 high";
    EXPECT_EQ(log.lines.back(), "data 00");
    EXPECT_EQ(Changes(log.Data()), DriveValues);
    EXPECT_EQ(Changes(TraceValues(Run("cat /tmp/out.trace").output)), DriveValues);
    EXPECT_EQ(Run(SerialBound).status, 0) << "the serial driver did not get the adapter back";
}

// However the program ends while it drives, the pins' last byte is a 0 and the kernel's serial
// driver gets the adapter back; after SIGKILL only the guardian is left to do both.
TEST_F(KernelFtdi, EveryWayOutSendsZeroAndGivesTheAdapterBack) {
    for (const char* sig : {"INT", "TERM", "HUP", "KILL"}) {
        SCOPED_TRACE(sig);
        size_t from = LogMark();
        ASSERT_EQ(Run(PlayLong()).status, 0) << Run("cat /tmp/k.out").output;
        ASSERT_EQ(Run(KillPlay(sig) + "; " + AwaitNoProgram).status, 0);
        Log log = LogSince(from);
        std::vector<int> data = log.Data();
        EXPECT_EQ(Changes(data), (std::vector<int>{0, 1, 0}));
        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines.back(), "data 00");
        EXPECT_EQ(log.Last("bitmode 0000"), -1) << "put into the serial mode, D0 high";
        EXPECT_EQ(Run(SerialBound).status, 0) << "the serial driver did not get the adapter back";
    }
}

TEST_F(KernelFtdi, SecondCopyIsToldTheAdapterIsBusyAndSendsNothing) {
    ASSERT_EQ(Run(PlayLong()).status, 0) << Run("cat /tmp/k.out").output;
    size_t from = LogMark();
    GuestRun r =
        Run(std::string("echo | yolkuman-session play /tmp/drive.trace --port ftdi:") + Serial);
    EXPECT_EQ(r.status, 69) << r.output;
    EXPECT_NE(r.output.find("is busy"), std::string::npos) << r.output;
    EXPECT_EQ(LogSince(from).lines, std::vector<std::string>{}) << "the second copy reached it";
    EXPECT_EQ(Run(KillPlay("TERM") + "; " + AwaitNoProgram).status, 0);
}

// An adapter pulled out while it drives ends the program with the reason, not a hang.
TEST_F(KernelFtdi, AnAdapterPulledOutEndsTheProgramSayingSo) {
    ASSERT_EQ(Run(PlayLong()).status, 0) << Run("cat /tmp/k.out").output;
    const std::string udc = "/sys/kernel/config/usb_gadget/yolkft/UDC";
    ASSERT_EQ(Run("echo >" + udc).status, 0);
    EXPECT_EQ(Run(AwaitNoProgram).status, 0) << "the program went on without its adapter";
    EXPECT_NE(Run("cat /tmp/k.out").output.find("has disappeared"), std::string::npos)
        << Run("cat /tmp/k.out").output;
    // Plugged in again, for the next case; the controller may refuse the gadget while it is
    // still letting go of it, so the plug is tried again until the kernel's driver has it.
    GuestRun r = Run("i=0; until " + std::string(SerialBound) + "; do [ -n \"$(cat " + udc +
                     ")\" ] || ls /sys/class/udc >" + udc +
                     " 2>/dev/null; i=$((i+1)); [ $i -lt 600 ] || { cat /tmp/gadget.out; "
                     "dmesg | tail -n 20; exit 1; }; sleep 0.05; done");
    EXPECT_EQ(r.status, 0) << r.output;
}

}  // namespace
