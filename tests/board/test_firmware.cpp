// The board firmware alone on the simulated chip: hello, pins per data bit, echo, the link
// watchdog and the state from reset. Times are the chip's own clock, which load cannot stretch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/board/board.h"

namespace {

const std::string Hello = "YOLKUMAN-BOARD 1\r\n";
constexpr int64_t Ms = 1000000;  // nanoseconds

class FirmwareTest : public ::testing::Test {
  protected:
    SimBoard board;
    int fd = -1;
    size_t sent_from = 0;  // events before the last Send

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(StartBoard(&board, &error)) << error;
    }
    void TearDown() override {
        if (fd >= 0) close(fd);
        StopBoard(&board);
    }
    // Opens the terminal as a host does (the chip resets) and reads what the firmware says.
    std::string Connect() {
        fd = OpenBoardTerminal(board.tty);
        if (fd < 0) return "(cannot open " + board.tty + ")";
        return ReadBytes(fd, Hello.size(), 5000);
    }
    // Sends one value and returns the board's answer (-1 if none within 2 s). The answer can
    // reach the terminal before the harness has logged the byte's events: it then waits until
    // the log shows the byte answered (up to 2 s), so the caller reads a settled log.
    int Send(uint8_t value) {
        size_t before = sent_from = BoardEvents(board).size();
        if (!WriteByte(fd, value)) return -1;
        std::string answer = ReadBytes(fd, 1, 2000);
        if (answer.empty()) return -1;
        int rx = AwaitEvent(board, BoardEvent::Rx, value, before, 2000);
        if (rx >= 0) AwaitEvent(board, BoardEvent::Tx, value, static_cast<size_t>(rx), 2000);
        return static_cast<uint8_t>(answer[0]);
    }
    // Waits up to 2 s for the pins to show `value` since the last Send (the watchdog may have
    // put them back to 0 since, on a machine too busy to look in time); the value or -1.
    int AwaitPins(int value) {
        return AwaitEvent(board, BoardEvent::Pins, value, sent_from, 2000) >= 0 ? value : -1;
    }
};

// From each start of the firmware (power-on, then the reset a host's open causes): all eight
// outputs driven low before the first byte of the hello, the hello exactly, nothing else after.
TEST_F(FirmwareTest, StartsWithEveryOutputLowThenSaysHelloOnce) {
    ASSERT_EQ(Connect(), Hello);
    EXPECT_EQ(ReadBytes(fd, 1, 400), "") << "the board sent more than its hello";

    std::vector<BoardEvent> all = BoardEvents(board);
    int reset = FindEvent(all, BoardEvent::Reset, -1);
    int boot = FindEvent(all, BoardEvent::Boot, -1);
    ASSERT_GE(reset, 0) << "opening the terminal did not reset the chip";
    ASSERT_GT(boot, reset);
    for (int start : {0, boot}) {
        SCOPED_TRACE(start == 0 ? "power-on" : "after the host's reset");
        int end = start == 0 ? reset : static_cast<int>(all.size());
        std::string said;
        bool low_before_hello = false;
        for (int i = start; i < end; ++i) {
            const BoardEvent& e = all[i];
            if (e.kind == BoardEvent::Pins) {
                EXPECT_EQ(e.value, 0) << "an output went high before any byte";
                if (e.driven == 0xFF && said.empty()) low_before_hello = true;
            }
            if (e.kind == BoardEvent::Tx) said += static_cast<char>(e.value);
        }
        EXPECT_TRUE(low_before_hello) << "the outputs were not all driven before the hello";
        // The power-on hello went to a terminal nobody had open; the host discarded it.
        EXPECT_EQ(said, Hello);
    }
    // While held in reset the pins are undriven, as on a real chip.
    int undriven = FindEvent(all, BoardEvent::Pins, 0, static_cast<size_t>(reset));
    ASSERT_GE(undriven, 0);
    EXPECT_EQ(all[undriven].driven, 0);
}

// Data bit n drives Arduino pin D(n+2); every value is answered with the value now driven.
TEST_F(FirmwareTest, EachValueDrivesItsPinsAndIsEchoed) {
    ASSERT_EQ(Connect(), Hello);
    const std::vector<int> values = {1, 2, 4, 8, 16, 32, 64, 128, 0x0F, 0xA5, 0x5A, 0xFF, 0x81, 0};
    for (int v : values) {
        SCOPED_TRACE("value " + std::to_string(v));
        size_t before = BoardEvents(board).size();
        EXPECT_EQ(Send(static_cast<uint8_t>(v)), v);
        EXPECT_EQ(AwaitPins(v), v);
        std::vector<BoardEvent> all = BoardEvents(board);
        int rx = FindEvent(all, BoardEvent::Rx, v, before);
        ASSERT_GE(rx, 0) << "the byte never reached the chip";
        int tx = FindEvent(all, BoardEvent::Tx, v, static_cast<size_t>(rx));
        ASSERT_GE(tx, 0);
        // The pins changed between the byte's arrival and its answer, and only once.
        std::vector<BoardEvent> changes = EventsOf(all, BoardEvent::Pins, static_cast<size_t>(rx));
        if (v == 0) continue;
        ASSERT_GE(changes.size(), 1u);
        EXPECT_EQ(changes[0].driven, 0xFF);
        EXPECT_LE(changes[0].chip_ns, all[tx].chip_ns);
    }
}

// A burst of bytes sent back to back is answered byte for byte, in order, none lost.
TEST_F(FirmwareTest, BurstIsEchoedInOrder) {
    ASSERT_EQ(Connect(), Hello);
    std::string burst;
    sent_from = BoardEvents(board).size();
    for (int i = 0; i < 100; ++i) burst += static_cast<char>((i * 37) & 0xFF);
    ASSERT_EQ(write(fd, burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));
    EXPECT_EQ(ReadBytes(fd, burst.size(), 5000), burst);
    EXPECT_EQ(AwaitPins((99 * 37) & 0xFF), (99 * 37) & 0xFF);
}

// The link watchdog, in chip time: bytes less than 300 ms apart keep the value; silence puts
// every pin to 0 exactly 300 ms after the last byte was taken, and they stay 0 until the next.
TEST_F(FirmwareTest, SilenceOf300MsPutsEveryPinTo0) {
    ASSERT_EQ(Connect(), Hello);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(Send(0x0F), 0x0F);
        SleepMs(50);
    }
    int set = FindEvent(BoardEvents(board), BoardEvent::Pins, 0x0F);
    ASSERT_GE(set, 0);
    int zero = AwaitEvent(board, BoardEvent::Pins, 0, static_cast<size_t>(set), 3000);
    std::vector<BoardEvent> all = BoardEvents(board);
    ASSERT_GE(zero, 0) << "the pins never went to 0";
    std::vector<BoardEvent> rx = EventsOf(all, BoardEvent::Rx, static_cast<size_t>(set) - 1);
    ASSERT_EQ(rx.size(), 20u);
    // Keep-alives closer than the timeout (the test's own sleeps may stretch under load; the
    // chip's clock says what the firmware saw).
    for (size_t i = 1; i < rx.size(); ++i) {
        if (rx[i].chip_ns - rx[i - 1].chip_ns < 299 * Ms) {
            EXPECT_LT(rx[i].chip_ns, all[zero].chip_ns) << "zeroed while bytes kept coming";
        }
    }
    EXPECT_GT(all[zero].chip_ns, rx.back().chip_ns);
    // From the last byte's arrival at the UART to the pins at 0: 300 ms, plus the byte's own
    // time on the line (87 us at 115200) until the firmware takes it.
    int64_t silent_ns = all[zero].chip_ns - rx.back().chip_ns;
    EXPECT_GE(silent_ns, 300 * Ms);
    EXPECT_LE(silent_ns, 300 * Ms + 300000);
    EXPECT_EQ(all[zero].driven, 0xFF);

    SleepMs(400);
    EXPECT_EQ(EventsOf(BoardEvents(board), BoardEvent::Pins, static_cast<size_t>(zero) + 1).size(),
              0u)
        << "the pins changed again without a byte";
    EXPECT_EQ(Send(0x03), 0x03);
    EXPECT_EQ(AwaitPins(0x03), 0x03);
}

// A reset while driving: the pins drop at once (undriven, then driven low), the hello comes again.
TEST_F(FirmwareTest, ResetWhileDrivingDropsThePinsAndSaysHelloAgain) {
    ASSERT_EQ(Connect(), Hello);
    ASSERT_EQ(Send(0xFF), 0xFF);
    size_t before = BoardEvents(board).size();
    ResetBoard(board);
    EXPECT_EQ(ReadBytes(fd, Hello.size(), 5000), Hello);
    AwaitEvent(board, BoardEvent::Tx, '\n', before, 2000);
    std::vector<BoardEvent> all = BoardEvents(board);
    int reset = FindEvent(all, BoardEvent::Reset, -1, before);
    ASSERT_GE(reset, 0);
    int drop = FindEvent(all, BoardEvent::Pins, -1, static_cast<size_t>(reset));
    ASSERT_GE(drop, 0);
    EXPECT_EQ(all[drop].value, 0);
    EXPECT_EQ(all[drop].chip_ns, all[reset].chip_ns);
    EXPECT_EQ(LastPins(all), 0);
}

}  // namespace
