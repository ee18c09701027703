// The program on Linux's own parallel port drivers (parport_pc + ppdev on QEMU's ISA parallel
// port), with an FTDI USB serial adapter beside it that nothing here may open. QEMU's log of the
// data register is the port's own record of what reached it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "tests/kernel/drives.h"
#include "tests/kernel/guest.h"

namespace {

// Waits (at most 20 s) until a trace's last line shows value V.
std::string AwaitTrace(const std::string& file, int v) {
    return "i=0; until tail -n1 " + file + " 2>/dev/null | grep -q ' " + std::to_string(v) +
           "$'; do i=$((i+1)); [ $i -lt 400 ] || exit 1; sleep 0.05; done";
}

// The suite's one guest.
struct {
    Guest guest;
    GuestOptions options;
    bool up = false;
    std::string error;
    int master = -1;
} s;

// SIGKILL to every process of that name (as /proc/PID/comm has it: 15 characters at most).
std::string KillByName(const std::string& comm) {
    return "for p in /proc/[0-9]*; do [ \"$(cat $p/comm 2>/dev/null)\" = " + comm +
           " ] && kill -9 ${p#/proc/}; done; true";
}

class KernelParallel : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!KernelTierMissing().empty()) return;
        // The adapter's far end only has to be a terminal: it is never opened by the program.
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
            s.master = master;
            s.options.usb_tty = ptsname(master);
        }
        s.options.parallel = true;
        s.up = StartGuest(&s.guest, s.options, &s.error);
        if (s.up) {
            GuestRun r = RunInGuest(&s.guest, std::string(Drive) + "; " + LongDrive +
                                                  "; i=0; until [ -e /dev/ttyUSB0 ]; do "
                                                  "i=$((i+1)); [ $i -lt 200 ] || exit 1; "
                                                  "sleep 0.05; done");
            if (r.status != 0) {
                s.up = false;
                s.error = "no /dev/ttyUSB0 in the guest: " + r.output +
                          "\nthe guest's console before it was ready:\n" + s.guest.boot;
            }
        }
    }
    static void TearDownTestSuite() {
        StopGuest(&s.guest);
        if (s.master >= 0) close(s.master);
    }
    void SetUp() override {
        std::string missing = KernelTierMissing();
        if (!missing.empty()) GTEST_SKIP() << "kernel tier skipped: install " << missing;
        ASSERT_TRUE(s.up) << s.error;
    }
    static GuestRun Run(const std::string& command) { return RunInGuest(&s.guest, command); }
};

TEST_F(KernelParallel, ListShowsBothPortsAndOpensNoSerialLine) {
    size_t from = QemuLogSize(s.guest);
    GuestRun r = Run("yolkuman --port list");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("/dev/parport0"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("/dev/ttyUSB0  QEMU USB SERIAL"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("serial number YOLK0001"), std::string::npos) << r.output;
    EXPECT_EQ(UsbSerialRequests(QemuLog(s.guest, from)), std::vector<std::string>{});
    EXPECT_EQ(DataWrites(QemuLog(s.guest, from)).size(), 0u) << "listing wrote to the port";

    // Opening the line does reach the adapter: the check above can see an open.
    from = QemuLogSize(s.guest);
    ASSERT_EQ(Run("stty -F /dev/ttyUSB0 >/dev/null").status, 0);
    EXPECT_FALSE(UsbSerialRequests(QemuLog(s.guest, from)).empty());
}

// The drive on the port, as the register saw it and as the trace recorded it.
struct Played {
    int status = -1;
    std::string output, trace;
    std::vector<int> reached;  // data-register writes during the run
};
Played PlayDrive(const std::string& port) {
    Played p;
    EXPECT_EQ(RunInGuest(&s.guest, "rm -f /tmp/out.trace").status, 0);
    size_t from = QemuLogSize(s.guest);
    GuestRun r = RunInGuest(&s.guest, "echo | yolkuman-session play /tmp/drive.trace --port " +
                                          port + " --trace /tmp/out.trace");
    p.status = r.status;
    p.output = r.output;
    p.trace = RunInGuest(&s.guest, "cat /tmp/out.trace").output;
    std::string log = QemuLog(s.guest, from);
    for (const PortWrite& w : DataWrites(log)) p.reached.push_back(w.value);
    EXPECT_EQ(UsbSerialRequests(log), std::vector<std::string>{})
        << "the drive opened the serial line";
    return p;
}

TEST_F(KernelParallel, RecordedDriveReachesTheRegisterInOrderEndingAtZero) {
    // auto must take the parallel port, never the USB serial adapter beside it.
    for (const char* port : {"/dev/parport0", "auto"}) {
        SCOPED_TRACE(port);
        Played p = PlayDrive(port);
        ASSERT_EQ(p.status, 0) << p.output;
        EXPECT_EQ(Changes(p.reached), DriveValues);
        ASSERT_FALSE(p.reached.empty());
        EXPECT_EQ(p.reached.back(), 0);
    }
}

TEST_F(KernelParallel, TraceHoldsEveryValueTheRegisterSaw) {
    Played p = PlayDrive("/dev/parport0");
    ASSERT_EQ(p.status, 0) << p.output;
    EXPECT_EQ(TraceValues(p.trace), Changes(p.reached)) << p.trace;
}

TEST_F(KernelParallel, SigkillWhileDrivingLeavesZeroFromTheGuardian) {
    ASSERT_EQ(Run("rm -f /tmp/k.trace").status, 0);
    size_t from = QemuLogSize(s.guest);
    GuestRun r =
        Run("(echo | yolkuman-session play /tmp/long.trace --port /dev/parport0 --trace "
            "/tmp/k.trace >/tmp/k.out 2>&1 &); " +
            AwaitTrace("/tmp/k.trace", 1) + "; " + KillByName("yolkuman-sessio"));
    ASSERT_EQ(r.status, 0) << r.output;
    // The guardian's 0 arrives a few milliseconds later: wait for the port to be free again.
    r =
        Run("i=0; until [ \"$(cat /proc/sys/dev/parport/parport0/devices/active)\" = none ]; do "
            "i=$((i+1)); [ $i -lt 200 ] || exit 1; sleep 0.05; done");
    ASSERT_EQ(r.status, 0) << "the port stayed claimed after the kill";
    std::vector<PortWrite> writes = DataWrites(QemuLog(s.guest, from));
    ASSERT_GE(writes.size(), 2u);
    // After the 1 the program drove when killed, one write: the guardian's 0.
    EXPECT_EQ(writes[writes.size() - 2].value, 1);
    EXPECT_EQ(writes.back().value, 0);
    std::vector<int> traced = TraceValues(Run("cat /tmp/k.trace").output);
    ASSERT_GE(traced.size(), 2u);
    EXPECT_EQ(traced[traced.size() - 2], 1);
    EXPECT_EQ(traced.back(), 0) << "the guardian's 0 is not in the trace";
}

// A second user of the busy port is told who holds it, by the name the kernel lists under
// /proc/sys/dev/parport: the printer driver, with the fix "rmmod lp", or another program through
// ppdev, named, and then no word of lp.
TEST_F(KernelParallel, BusyPortNamesItsHolder) {
    const struct {
        std::string hold, release;
        std::string named;  // what the message must say of the holder
        bool lp;
    } holders[] = {
        {"modprobe lp", "rmmod lp", "lp", true},
        {"rm -f /tmp/h.trace; (echo | yolkuman-session play /tmp/long.trace --port /dev/parport0 "
         "--trace /tmp/h.trace >/dev/null 2>&1 &); " +
             AwaitTrace("/tmp/h.trace", 1),
         KillByName("yolkuman-sessio") +
             "; i=0; while grep -qx yolk-guardian /proc/[0-9]*/comm 2>/dev/null; do "
             "i=$((i+1)); [ $i -lt 200 ] || exit 1; sleep 0.05; done",
         "(yolkuman-sessio)", false},
    };
    for (const auto& h : holders) {
        SCOPED_TRACE(h.hold);
        ASSERT_EQ(Run(h.hold).status, 0);
        std::string listed =
            Run("ls /proc/sys/dev/parport/parport0/devices | grep -vx active").output;
        while (!listed.empty() && listed.back() == '\n') listed.pop_back();
        GuestRun r = Run("echo | yolkuman-session play /tmp/drive.trace --port /dev/parport0");
        ASSERT_EQ(Run(h.release).status, 0);
        EXPECT_EQ(r.status, 69) << r.output;
        ASSERT_FALSE(listed.empty());
        EXPECT_NE(r.output.find(listed), std::string::npos) << listed << ": " << r.output;
        EXPECT_NE(r.output.find(h.named), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("rmmod lp") != std::string::npos, h.lp) << r.output;
    }
}

}  // namespace
