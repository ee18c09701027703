// The board firmware alone on the simulated chip: hello, the open, pins per data bit, answers,
// stray bytes that drive nothing, the link watchdog and the state from reset. Times are the
// chip's own clock, which load cannot stretch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "firmware/protocol.h"
#include "tests/board/board.h"
#include "tests/support.h"

namespace {

const std::string Hello = HELLO_LINE;
constexpr int64_t Ms = 1000000;  // nanoseconds
// The watchdog's timeout on the chip's clock.
constexpr int64_t WatchdogNs = 300 * Ms;

// What a host can send that is not its own framing: ModemManager's probes of a new serial
// device that might be a modem, a serial monitor's text, line noise, a board of the first
// protocol's raw values, frames out of turn or broken.
struct Stray {
    const char* name;
    std::string bytes;
    bool text;  // answered with exactly one '?' for each byte that is not itself a '?'
};

std::vector<Stray> Strays() {
    std::mt19937 random(19);  // fixed: a failure can be replayed
    std::string printable, binary;
    for (int i = 0; i < 600; ++i) {
        int c = static_cast<int>(random() % 97);
        printable += c == 95 ? '\r' : c == 96 ? '\n' : static_cast<char>(' ' + c);
    }
    for (int i = 0; i < 1200; ++i) binary += static_cast<char>(random() & 0xFF);
    std::string broken = ValueFrame(0x0F);
    broken[3] = static_cast<char>(0xF1);
    return {
        {"modem probe AT", "AT\r", true},
        {"modem probe ATE0", "ATE0\r", true},
        {"modem probe AT+GCAP", "AT+GCAP\r", true},
        {"modem probe AT+CGMI", "AT+CGMI\r", true},
        {"modem probe AT+CGMM and ATI", "AT+CGMM\rATI\r", true},
        {"a lone '?' is not answered", "???", true},
        {"random printable text", printable, true},
        {"random bytes", binary, false},
        {"raw values of the first protocol", "\x01\x0F\xFF", false},
        {"a value frame with a wrong complement", broken, false},
        {"an open of another version", std::string("\x00\xFF\x01\xFE", 4), false},
    };
}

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
    // Waits up to 2 s until the log shows `count` more events of `kind` since `from`.
    void AwaitCount(BoardEvent::Kind kind, size_t count, size_t from) {
        for (int waited = 0; waited < 2000; ++waited) {
            if (EventsOf(BoardEvents(board), kind, from).size() >= count) return;
            SleepMs(1);
        }
    }
    // Sends a frame and returns the board's whole answer ("" if none within 2 s). The answer can
    // reach the terminal before the harness has logged its bytes: it then waits for the log to
    // show the frame taken and answered, so the caller reads a settled log.
    std::string SendFrame(const std::string& frame) {
        size_t before = sent_from = BoardEvents(board).size();
        if (!WriteAll(fd, frame)) return "";
        std::string answer = ReadBytes(fd, FRAME_SIZE, 2000);
        AwaitCount(BoardEvent::Rx, frame.size(), before);
        AwaitCount(BoardEvent::Tx, answer.size(), before);
        return answer;
    }
    // Opens the link: the board answers the open frame with the same frame.
    void OpenLink() {
        ASSERT_EQ(Connect(), Hello);
        ASSERT_EQ(SendFrame(OpenFrame()), OpenFrame());
    }
    // Every answer the chip sent since event `before`, read from the terminal. The chip answers
    // each byte as it takes it, at most a send buffer (64 bytes, 6 ms) behind: once its clock is
    // 20 ms past the last byte received, the log holds every answer, however far behind the wall
    // clock a busy machine left the chip.
    std::string AnswersSince(size_t before) {
        std::vector<BoardEvent> all = BoardEvents(board);
        std::vector<BoardEvent> rx = EventsOf(all, BoardEvent::Rx, before);
        int64_t settled_ns = (rx.empty() ? 0 : rx.back().chip_ns) + 20 * Ms;
        for (int tries = 0; tries < 500; ++tries) {
            size_t from = all.size();
            MarkBoard(board);
            int mark = AwaitEvent(board, BoardEvent::Mark, -1, from, 2000);
            all = BoardEvents(board);
            if (mark >= 0 && all[static_cast<size_t>(mark)].chip_ns >= settled_ns) break;
            SleepMs(5);
        }
        return ReadBytes(fd, EventsOf(all, BoardEvent::Tx, before).size(), 5000);
    }
    // Sends stray bytes and returns every answer, once the chip has taken them all.
    std::string SendStray(const std::string& bytes) {
        size_t before = BoardEvents(board).size();
        if (!WriteAll(fd, bytes)) return "(not sent)";
        AwaitCount(BoardEvent::Rx, bytes.size(), before);
        return AnswersSince(before);
    }
    // Waits up to 2 s for the pins to show `value` since the last SendFrame (the watchdog may
    // have put them back to 0 since, on a machine too busy to look in time); the value or -1.
    int AwaitPins(int value) {
        return AwaitEvent(board, BoardEvent::Pins, value, sent_from, 2000) >= 0 ? value : -1;
    }
    // The chip time of the board's answer to the last value frame it took since event `from`
    // (-1 if none). What the pins drove then is read from the log at that time, not at the end:
    // on a machine too busy to look in time the watchdog's 0 may already have followed.
    static int64_t AnswerNs(const std::vector<BoardEvent>& all, size_t from) {
        std::vector<RxFrame> taken = ValueFramesReceived(all, from);
        if (taken.empty()) return -1;
        int tx =
            FindEvent(all, BoardEvent::Tx, FRAME_START, static_cast<size_t>(taken.back().last));
        return tx < 0 ? -1 : all[static_cast<size_t>(tx)].chip_ns;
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

// Data bit n drives Arduino pin D(n+2); every value frame is answered with the frame of the
// value now driven. The pins change once, as the frame's last byte is taken and before its
// answer goes out: within 1 ms of the frame reaching the chip (the bridge hands over its four
// bytes at once; they take 0.35 ms on the line), well inside the bench's 3 ms for key to pin.
TEST_F(FirmwareTest, EachValueFrameDrivesItsPinsAndIsAnswered) {
    ASSERT_NO_FATAL_FAILURE(OpenLink());
    const std::vector<int> values = {1, 2, 4, 8, 16, 32, 64, 128, 0x0F, 0xA5, 0x5A, 0xFF, 0x81, 0};
    for (int v : values) {
        SCOPED_TRACE("value " + std::to_string(v));
        const std::string frame = ValueFrame(static_cast<uint8_t>(v));
        EXPECT_EQ(SendFrame(frame), frame);
        EXPECT_EQ(AwaitPins(v), v);
        std::vector<BoardEvent> all = BoardEvents(board);
        std::vector<RxFrame> taken = ValueFramesReceived(all, sent_from);
        ASSERT_EQ(taken.size(), 1u) << "the frame never reached the chip whole";
        int tx = FindEvent(all, BoardEvent::Tx, FRAME_START, static_cast<size_t>(taken[0].last));
        ASSERT_GE(tx, 0);
        // The frame's own change: from its first byte until the watchdog could act (a busy
        // machine may look only after the watchdog's 0, or let the last frame's come first).
        const int64_t first_ns =
            all[static_cast<size_t>(FindEvent(all, BoardEvent::Rx, -1, sent_from))].chip_ns;
        const int64_t fed_ns = all[taken[0].last].chip_ns;
        std::vector<BoardEvent> changes;
        for (const BoardEvent& e : EventsOf(all, BoardEvent::Pins, sent_from)) {
            if (e.chip_ns >= first_ns && e.chip_ns < fed_ns + WatchdogNs) changes.push_back(e);
        }
        if (v == 0) continue;
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].driven, 0xFF);
        EXPECT_GE(changes[0].chip_ns, all[taken[0].last].chip_ns);
        EXPECT_LE(changes[0].chip_ns, all[tx].chip_ns);
        EXPECT_LT(changes[0].chip_ns - all[taken[0].last].chip_ns, Ms);
    }
}

// A second open while the car drives (the program opening the link again) is taken like the
// first: answered with the open frame, every output at 0 before the answer goes out (not the
// watchdog's 0 later), and values drive after it.
TEST_F(FirmwareTest, ASecondOpenIsTakenAndPutsEveryOutputTo0) {
    ASSERT_NO_FATAL_FAILURE(OpenLink());
    EXPECT_EQ(SendFrame(ValueFrame(0x0F)), ValueFrame(0x0F));
    ASSERT_EQ(AwaitPins(0x0F), 0x0F);
    EXPECT_EQ(SendFrame(OpenFrame()), OpenFrame()) << "the second open was refused";
    std::vector<BoardEvent> all = BoardEvents(board);
    const int answer = FindEvent(all, BoardEvent::Tx, FRAME_START, sent_from);
    ASSERT_GE(answer, 0);
    const int zero = FindEvent(all, BoardEvent::Pins, 0, sent_from);
    ASSERT_GE(zero, 0) << "the outputs were never put to 0";
    EXPECT_LE(all[static_cast<size_t>(zero)].chip_ns, all[static_cast<size_t>(answer)].chip_ns)
        << "the outputs went to 0 only after the open was answered (the watchdog's 0?)";
    EXPECT_EQ(SendFrame(ValueFrame(0x03)), ValueFrame(0x03));
    EXPECT_EQ(AwaitPins(0x03), 0x03);
}

// A burst of frames sent back to back is answered frame for frame, in order, none lost.
TEST_F(FirmwareTest, BurstOfFramesIsAnsweredInOrder) {
    ASSERT_NO_FATAL_FAILURE(OpenLink());
    std::string burst;
    sent_from = BoardEvents(board).size();
    for (int i = 0; i < 100; ++i) burst += ValueFrame(static_cast<uint8_t>(i * 37));
    ASSERT_TRUE(WriteAll(fd, burst));
    EXPECT_EQ(ReadBytes(fd, burst.size(), 5000), burst);
    EXPECT_EQ(AwaitPins((99 * 37) & 0xFF), (99 * 37) & 0xFF);
}

// Before the open nothing the host or anyone else sends moves a pin, a value frame with a good
// check included; each refused byte is answered with '?', and the board is none the worse: the
// open and a value frame still work after it all.
TEST_F(FirmwareTest, BeforeTheOpenNoByteDrivesAPin) {
    ASSERT_EQ(Connect(), Hello);
    std::vector<Stray> strays = Strays();
    strays.push_back({"a value frame before the open", ValueFrame(0x0F), false});
    size_t from = BoardEvents(board).size();
    for (const Stray& s : strays) {
        SCOPED_TRACE(s.name);
        std::string answer = SendStray(s.bytes);
        if (s.text) {
            size_t refused = s.bytes.size() - std::count(s.bytes.begin(), s.bytes.end(), '?');
            EXPECT_EQ(answer, std::string(refused, '?'));
        } else {
            EXPECT_FALSE(answer.empty());
            EXPECT_EQ(answer.find_first_not_of('?'), std::string::npos) << "a frame was taken";
        }
        for (const BoardEvent& e : EventsOf(BoardEvents(board), BoardEvent::Pins, from))
            EXPECT_EQ(e.value, 0) << "a pin went high";
    }
    // One NUL first ends whatever frame the strays left begun.
    EXPECT_EQ(SendStray(std::string(1, '\0') + OpenFrame()), "?" + OpenFrame());
    EXPECT_EQ(SendFrame(ValueFrame(0x0F)), ValueFrame(0x0F));
    EXPECT_EQ(AwaitPins(0x0F), 0x0F);
}

// After the open, with the car driving, stray bytes change no pin and do not count as the
// host's keep-alive; the only change allowed meanwhile is the watchdog's 0, 300 ms of chip time
// after the last frame (a busy machine can make the test that slow, before or after it looks at
// the pins: what they drove is read at the answer's time). A frame after them still drives.
TEST_F(FirmwareTest, AfterTheOpenStrayBytesChangeNoPin) {
    ASSERT_NO_FATAL_FAILURE(OpenLink());
    const uint8_t driving = 0x05;
    for (const Stray& s : Strays()) {
        SCOPED_TRACE(s.name);
        // The NUL ends what the last strays left begun, with a '?' or two.
        const std::string keep_alive = ValueFrame(driving);
        std::string answer = SendStray(std::string(1, '\0') + keep_alive);
        size_t refused = answer.find_first_not_of('?');
        ASSERT_NE(refused, std::string::npos);
        ASSERT_EQ(answer.substr(refused), keep_alive);
        std::vector<BoardEvent> all = BoardEvents(board);
        std::vector<RxFrame> taken = ValueFramesReceived(all, sent_from);
        ASSERT_FALSE(taken.empty());
        const int64_t fed_ns = all[taken.back().last].chip_ns;
        const int64_t answer_ns = AnswerNs(all, sent_from);
        ASSERT_EQ(PinsAt(all, answer_ns), driving);

        answer = SendStray(s.bytes);
        EXPECT_EQ(answer.find_first_not_of('?'), std::string::npos) << "a frame was taken";
        all = BoardEvents(board);
        for (const BoardEvent& e : EventsOf(all, BoardEvent::Pins, taken.back().last)) {
            if (e.chip_ns <= answer_ns) continue;  // the keep-alive's own change
            EXPECT_EQ(e.value, 0) << "a stray byte drove the pins";
            EXPECT_GE(e.chip_ns - fed_ns, WatchdogNs) << "the pins changed before the watchdog";
        }
        sent_from = BoardEvents(board).size();
    }
    const std::string frame = ValueFrame(0x30);
    EXPECT_EQ(SendStray(std::string(1, '\0') + frame), "?" + frame);
    std::vector<BoardEvent> all = BoardEvents(board);
    EXPECT_EQ(PinsAt(all, AnswerNs(all, sent_from)), 0x30);
}

// The link watchdog, in chip time: frames less than 300 ms apart keep the value; silence, or text
// that keeps coming, puts every pin to 0 exactly 300 ms after the last frame was taken, and they
// stay 0 until the next frame.
TEST_F(FirmwareTest, NoFrameFor300MsPutsEveryPinTo0) {
    ASSERT_NO_FATAL_FAILURE(OpenLink());
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(SendFrame(ValueFrame(0x0F)), ValueFrame(0x0F));
        SleepMs(50);
    }
    const size_t fed = static_cast<size_t>(ValueFramesReceived(BoardEvents(board)).back().last);
    // A serial monitor typing on: not a sign of the host's life. It types until the log shows
    // the 0 and twice more, so the text goes on past it however slowly this test runs.
    size_t typed = BoardEvents(board).size();
    int zero = -1;
    size_t lines = 0;
    for (int past = 0; past < 2 && lines < 60; ++lines) {
        ASSERT_TRUE(WriteAll(fd, "AT\r"));
        SleepMs(50);
        if (zero >= 0) {
            ++past;
        } else {
            zero = FindEvent(BoardEvents(board), BoardEvent::Pins, 0, fed);
        }
    }
    std::vector<BoardEvent> all = BoardEvents(board);
    ASSERT_GE(zero, 0) << "the pins never went to 0";
    std::vector<RxFrame> frames = ValueFramesReceived(all, 0);
    ASSERT_EQ(frames.size(), 20u);
    int set = FindEvent(all, BoardEvent::Pins, 0x0F);
    ASSERT_GE(set, 0);
    // Every 0 comes the timeout after the frame before it, never while frames came closer (the
    // test's own sleeps may stretch past it under load; the chip's clock says what the firmware
    // saw). From the frame's last byte reaching the UART to the pins at 0: 300 ms, plus the
    // frame's time on the line (the bridge hands the chip a frame's bytes at once; each takes
    // 87 us at 115200) until the firmware has taken it.
    for (int z = FindEvent(all, BoardEvent::Pins, 0, static_cast<size_t>(set)); z >= 0;
         z = FindEvent(all, BoardEvent::Pins, 0, static_cast<size_t>(z) + 1)) {
        int64_t last_ns = -1;
        for (const RxFrame& f : frames) {
            if (f.last < z) last_ns = all[f.last].chip_ns;
        }
        ASSERT_GE(last_ns, 0);
        int64_t silent_ns = all[z].chip_ns - last_ns;
        EXPECT_GE(silent_ns, WatchdogNs) << "zeroed while frames came";
        EXPECT_LE(silent_ns, WatchdogNs + FRAME_SIZE * 87000 + 100000);
        EXPECT_EQ(all[z].driven, 0xFF);
    }
    EXPECT_GT(FindEvent(all, BoardEvent::Rx, 'A', static_cast<size_t>(zero)), zero)
        << "the text did not go on past the watchdog";

    AwaitCount(BoardEvent::Rx, lines * 3, typed);
    EXPECT_EQ(AnswersSince(typed), std::string(lines * 3, '?'));
    SleepMs(400);
    EXPECT_EQ(EventsOf(BoardEvents(board), BoardEvent::Pins, static_cast<size_t>(zero) + 1).size(),
              0u)
        << "the pins changed again without a frame";
    EXPECT_EQ(SendFrame(ValueFrame(0x03)), ValueFrame(0x03));
    EXPECT_EQ(AwaitPins(0x03), 0x03);
}

// A reset while driving: the pins drop at once (undriven, then driven low), the hello comes
// again, and the link is closed: a value frame is refused until the next open.
TEST_F(FirmwareTest, ResetWhileDrivingDropsThePinsAndClosesTheLink) {
    ASSERT_NO_FATAL_FAILURE(OpenLink());
    ASSERT_EQ(SendFrame(ValueFrame(0xFF)), ValueFrame(0xFF));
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

    EXPECT_EQ(SendStray(ValueFrame(0x0F)), "?");
    EXPECT_EQ(LastPins(BoardEvents(board)), 0);
}

}  // namespace
