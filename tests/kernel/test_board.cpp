// The program on a USB board through Linux's own USB serial drivers: xhci + ftdi_sio on QEMU's
// emulated FTDI adapter, whose far end is the firmware on the simulated ATmega328P. The chip's
// log of its pins, on its own clock, is the record of what reached the car.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/board/board.h"
#include "tests/kernel/drives.h"
#include "tests/kernel/guest.h"

namespace {

constexpr const char* PlayLong =
    "(echo | yolkuman-session play /tmp/long.trace --port /dev/ttyUSB0 >/tmp/long.out 2>&1 &)";
constexpr int64_t WatchdogBoundNs = 320000000;  // the firmware's 300 ms and a little

// The suite's guest and board.
struct {
    SimBoard board;
    Guest guest;
    bool up = false;
    std::string error;
} s;

// The board's pin values (data bits driven while all eight are outputs) from event `from` on.
std::vector<int> PinValues(size_t from) {
    std::vector<int> values;
    for (const BoardEvent& e : EventsOf(BoardEvents(s.board), BoardEvent::Pins, from)) {
        if (e.driven == 0xff) values.push_back(e.value);
    }
    return values;
}

constexpr const char* KillPlay =
    "for p in /proc/[0-9]*; do [ \"$(cat $p/comm 2>/dev/null)\" = yolkuman-sessio ] && "
    "kill -SIG ${p#/proc/}; done; true";
std::string Kill(const std::string& sig) {
    std::string k = KillPlay;
    return k.replace(k.find("SIG"), 3, sig);
}
// The adapter's stable name, as udev would make it (the guest has no udev).
constexpr const char* ById = "/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_YOLK0001-if00-port0";
// The line at the board's speed, with the hellos of the resets it caused read away.
constexpr const char* SettleLine =
    "stty -F /dev/ttyUSB0 115200 raw -echo && timeout 2 cat /dev/ttyUSB0 >/dev/null; true";

// The board's events from `from` on, one letter each (pins as their value), for a failure's note.
std::string Summary(size_t from) {
    std::string text;
    for (const BoardEvent& e : BoardEvents(s.board)) {
        if (from > 0) {
            --from;
            continue;
        }
        const char* kinds = "prtRBmh";
        text += kinds[e.kind];
        if (e.kind == BoardEvent::Pins || e.kind == BoardEvent::Tx) text += std::to_string(e.value);
        text += ' ';
    }
    return text;
}

class KernelBoard : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!KernelTierMissing().empty()) return;
        if (!StartBoard(&s.board, &s.error)) return;
        GuestOptions options;
        options.usb_tty = s.board.tty;
        options.reset_on_dtr = s.board.pid;
        s.up = StartGuest(&s.guest, options, &s.error);
        if (!s.up) return;
        GuestRun r = RunInGuest(&s.guest, std::string(Drive) + "; " + LongDrive +
                                              "; i=0; until [ -e /dev/ttyUSB0 ]; do "
                                              "i=$((i+1)); [ $i -lt 200 ] || exit 1; "
                                              "sleep 0.05; done; mkdir -p /dev/serial/by-id "
                                              "&& ln -s ../../ttyUSB0 " +
                                              ById +
                                              // The line's speed is set once, so that only DTR
                                              // resets the chip at each open (as on an Uno).
                                              "; " + SettleLine);
        if (r.status != 0) {
            s.up = false;
            s.error = "no /dev/ttyUSB0 in the guest: " + r.output +
                      "\nthe guest's console before it was ready:\n" + s.guest.boot;
        }
    }
    static void TearDownTestSuite() {
        StopGuest(&s.guest);
        StopBoard(&s.board);
    }
    void SetUp() override {
        std::string missing = KernelTierMissing();
        if (!missing.empty()) GTEST_SKIP() << "kernel tier skipped: install " << missing;
        ASSERT_TRUE(s.up) << s.error;
    }
    static GuestRun Run(const std::string& command) { return RunInGuest(&s.guest, command); }
    // Starts the minute-long drive and waits until the chip drives its 1.
    static void StartLongDrive(size_t* from) {
        *from = BoardEvents(s.board).size();
        ASSERT_EQ(Run(PlayLong).status, 0);
        ASSERT_GE(AwaitEvent(s.board, BoardEvent::Pins, 1, *from, 30000), 0)
            << "the board never drove the 1: " << Run("cat /tmp/long.out").output
            << "the board since: " << Summary(*from);
    }
};

TEST_F(KernelBoard, RecordedDriveReachesThePinsInOrderEndingAtZero) {
    size_t from = BoardEvents(s.board).size();
    GuestRun r =
        Run("echo | yolkuman-session play /tmp/drive.trace --port /dev/ttyUSB0 "
            "--trace /tmp/out.trace");
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<int> pins = PinValues(from);
    EXPECT_EQ(Changes(pins), DriveValues);
    ASSERT_FALSE(pins.empty());
    EXPECT_EQ(pins.back(), 0);
    // The trace's values are those the chip drove, in the same order, from the 0 written as the
    // port opened.
    EXPECT_EQ(Changes(TraceValues(Run("cat /tmp/out.trace").output)), Changes(pins));
}

TEST_F(KernelBoard, SigkillWhileDrivingGetsTheGuardiansZero) {
    size_t from = 0;
    ASSERT_NO_FATAL_FAILURE(StartLongDrive(&from));
    int one = FindEvent(BoardEvents(s.board), BoardEvent::Pins, 1, from);
    ASSERT_EQ(Run("for p in /proc/[0-9]*; do [ \"$(cat $p/comm 2>/dev/null)\" = yolkuman-sessio ] "
                  "&& kill -9 ${p#/proc/}; done; true")
                  .status,
              0);
    int zero = AwaitEvent(s.board, BoardEvent::Pins, 0, static_cast<size_t>(one), 10000);
    ASSERT_GE(zero, 0) << "the pins never went to 0";
    // The 0 came as a frame from the host (the guardian), not from the board's watchdog.
    std::vector<BoardEvent> events = BoardEvents(s.board);
    int sent = -1;
    for (const RxFrame& f : ValueFramesReceived(events, static_cast<size_t>(one))) {
        if (f.value == 0 && sent < 0) sent = f.last;
    }
    ASSERT_GE(sent, 0) << "no 0 reached the board: the watchdog stopped the car";
    EXPECT_LT(sent, zero);
    EXPECT_LT(events[static_cast<size_t>(zero)].chip_ns - events[static_cast<size_t>(sent)].chip_ns,
              5000000)
        << "the pins followed the guardian's byte late";
    // Wait for the guardian to let go of the line, so the next test opens a free device.
    EXPECT_EQ(Run("i=0; while grep -qx yolk-guardian /proc/[0-9]*/comm 2>/dev/null; do "
                  "i=$((i+1)); [ $i -lt 200 ] || exit 1; sleep 0.05; done")
                  .status,
              0);
}

TEST_F(KernelBoard, AutoNeverOpensTheAdapterAndSuggestsItByItsStableName) {
    size_t from = QemuLogSize(s.guest);
    GuestRun r = Run("echo | yolkuman-session play /tmp/drive.trace --port auto");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(UsbSerialRequests(QemuLog(s.guest, from)), std::vector<std::string>{})
        << "auto opened the serial line";
    EXPECT_NE(r.output.find(std::string("--port ") + ById), std::string::npos) << r.output;
    // ttyS0 is the guest's console, a built-in UART: never a board to suggest.
    EXPECT_EQ(r.output.find("--port /dev/ttyS"), std::string::npos) << r.output;
}

// As root the exclusive flag keeps nobody out: the lock on the line does. The second copy is
// refused and the first one's drive goes on undisturbed.
TEST_F(KernelBoard, SecondCopyOnTheBoardIsKeptOut) {
    size_t from = 0;
    ASSERT_NO_FATAL_FAILURE(StartLongDrive(&from));
    size_t second = BoardEvents(s.board).size();
    GuestRun r = Run("echo | yolkuman-session play /tmp/drive.trace --port /dev/ttyUSB0");
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_EQ(FindEvent(BoardEvents(s.board), BoardEvent::Reset, -1, second), -1)
        << "the second copy reset the board under the first";
    EXPECT_EQ(FindEvent(BoardEvents(s.board), BoardEvent::Pins, 0, second), -1)
        << "the first copy's drive was broken";
    EXPECT_EQ(Run(std::string("grep -qx yolkuman-sessio /proc/[0-9]*/comm")).status, 0)
        << "the first copy ended: " << Run("cat /tmp/long.out").output;
    EXPECT_EQ(Run(Kill("TERM") + "; " + AwaitNoProgram).status, 0);
}

// Ctrl-C, SIGTERM or SIGKILL while the program waits for the board's hello (the chip
// stopped, so no hello comes): the line gets its settings back and is no longer exclusive, so that
// a user who is not root can open it.
TEST_F(KernelBoard, EndDuringTheHelloWaitRestoresTheLine) {
    for (const char* sig : {"INT", "TERM", "KILL"}) {
        SCOPED_TRACE(sig);
        ASSERT_EQ(Run("stty -F /dev/ttyUSB0 9600 sane && stty -F /dev/ttyUSB0 -g >/tmp/line.before")
                      .status,
                  0);
        kill(s.board.pid, SIGSTOP);
        GuestRun r =
            Run("(yolk-guesttool run yolkuman-session play /tmp/drive.trace --port /dev/ttyUSB0 "
                "</dev/null "
                ">/tmp/hello.out 2>&1 &); " +
                std::string(AwaitGuardian) + " && " + Kill(sig) + "; " + AwaitNoProgram +
                " && stty -F /dev/ttyUSB0 -g >/tmp/line.after && chmod 666 /dev/ttyUSB0 && "
                "yolk-guesttool open-as 1000 /dev/ttyUSB0 && cmp /tmp/line.before /tmp/line.after");
        kill(s.board.pid, SIGCONT);
        EXPECT_EQ(r.status, 0) << r.output << Run("cat /tmp/hello.out").output;
    }
    ASSERT_EQ(Run(SettleLine).status, 0);
}

// Last: it ends the guest. QEMU killed while the drive holds a value is the cable pulled; the
// board's watchdog alone brings every pin to 0, measured on the chip's own clock.
TEST_F(KernelBoard, QemuKilledWhileDrivingTheWatchdogZeroesThePins) {
    size_t from = 0;
    ASSERT_NO_FATAL_FAILURE(StartLongDrive(&from));
    KillQemu(&s.guest);
    std::vector<BoardEvent> events;
    int one = FindEvent(BoardEvents(s.board), BoardEvent::Pins, 1, from);
    int zero = AwaitEvent(s.board, BoardEvent::Pins, 0, static_cast<size_t>(one), 5000);
    ASSERT_GE(zero, 0) << "the pins stayed driven after the cable was pulled";
    events = BoardEvents(s.board);
    int last_frame = -1;
    for (const RxFrame& f : ValueFramesReceived(events, from)) {
        if (f.last < zero) last_frame = f.last;
        EXPECT_FALSE(f.value == 0 && f.last > one)
            << "a 0 came from the host: this was not the watchdog";
    }
    ASSERT_GE(last_frame, 0) << "the drive sent nothing";
    EXPECT_LE(
        events[static_cast<size_t>(zero)].chip_ns - events[static_cast<size_t>(last_frame)].chip_ns,
        WatchdogBoundNs);
}

}  // namespace
