// The real program driving the simulated board through its pseudo-terminal, in a private X
// server: what the trace says was written is what the chip's pins did, on every way out too.
//
// Clocks: the program's trace lines and ClockUs() are CLOCK_MONOTONIC microseconds; the board's
// events carry the chip's own clock. Load stretches the path before the chip (the program between
// its trace line and its write, the bridge's thread; even the median of a few changes passed 2 ms
// while make test was starting), so these tests hold the pins to the trace's values, order and
// final 0, and time things only on the chip's clock (each change against the frame that carried
// it); the figures on the wall clock (trace line to pin, key to pin, target p99 < 3 ms) are
// measured by make bench. The watchdog's 300 ms is exact on the chip's clock.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/board/board.h"
#include "tests/e2e/fixture.h"
#include "tests/guardians.h"
#include "tests/support.h"

namespace {

constexpr int64_t Ms = 1000000;  // nanoseconds
// A byte's time on the line at the board's 115200 baud, 10 bits with start and stop: a little
// under what the chip's UART takes (87 us), so the bounds below stay on the strict side.
constexpr int64_t ByteOnLineNs = 86805;

class BoardE2e : public E2eTest {
  protected:
    SimBoard board;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(StartBoard(&board, &error)) << error;
    }
    void TearDown() override {
        StopApp(&app);
        StopBoard(&board);
    }
    void StartOnBoard() {
        std::string error;
        ASSERT_TRUE(StartApp(&app, "E2E", &error, {"--port", board.tty})) << error;
    }
    // Starts the program on the board and leaves the car driving forward (Num Lock off, the arrow
    // held); *on is where the pins went to 1 in PinChanges().
    void StartDrivingUp(int* on) {
        ASSERT_NO_FATAL_FAILURE(StartOnBoard());
        ASSERT_TRUE(SetNumLock(&app.x, false));
        MovePointer(&app.x, app.win, RestX, RestY);
        int64_t pressed = PressKey(&app.x, "Up", true);  // held: only the way out stops the car
        ASSERT_GE(AwaitTrace(1, pressed), 0);
        *on = AwaitPins(1, 0);
        ASSERT_GE(*on, 0);
    }
    // The pin changes since the firmware started for the program (its open resets the chip).
    std::vector<BoardEvent> PinChanges() {
        std::vector<BoardEvent> all = BoardEvents(board);
        int boot = FindEvent(all, BoardEvent::Boot, -1);
        return EventsOf(all, BoardEvent::Pins, boot < 0 ? all.size() : static_cast<size_t>(boot));
    }
    // Waits until the pins show `value` after `from` changes; its index in PinChanges() or -1.
    int AwaitPins(int value, size_t from, int timeout_ms = 5000) {
        int64_t deadline = ClockUs() + int64_t{timeout_ms} * 1000;
        for (;;) {
            std::vector<BoardEvent> p = PinChanges();
            for (size_t i = from; i < p.size(); ++i) {
                if (p[i].value == value) return static_cast<int>(i);
            }
            if (ClockUs() > deadline) return -1;
            SleepMs(2);
        }
    }
    // Holds the pins to the trace: after the program's first 0 (the pins are already 0 from
    // reset), every trace line's value shows on the pins, in the same order, none missing or
    // extra, each within a millisecond of chip time after the frame that carried it reached the
    // firmware. (That a new value goes out at once, not with the next keep-alive, the port's own
    // tests hold.) The bridge hands the chip all it has read from the terminal at once, and the
    // UART takes one byte per 87 us from there: when load has made the bridge read several frames
    // in one go, a frame reaches the firmware only after those before it.
    void ExpectPinsFollowTrace() {
        std::vector<TraceLine> trace = Trace();
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace[0].value, 0);
        std::vector<BoardEvent> pins = PinChanges();
        ASSERT_FALSE(pins.empty());
        EXPECT_EQ(pins[0].value, 0);
        EXPECT_EQ(pins[0].driven, 0xFF);
        std::vector<int> want, got;
        for (size_t i = 1; i < trace.size(); ++i) want.push_back(trace[i].value);
        for (size_t i = 1; i < pins.size(); ++i) got.push_back(pins[i].value);
        ASSERT_EQ(got, want) << "the pins did not do what the trace says was written";
        std::vector<BoardEvent> all = BoardEvents(board);
        int boot = FindEvent(all, BoardEvent::Boot, -1);
        ASSERT_GE(boot, 0);
        std::vector<RxFrame> frames = ValueFramesReceived(all, static_cast<size_t>(boot));
        std::vector<int64_t> taken_ns(all.size(), 0);  // each byte's end on the line, at the UART
        int64_t line_free_ns = 0;
        for (size_t i = static_cast<size_t>(boot); i < all.size(); ++i) {
            if (all[i].kind != BoardEvent::Rx) continue;
            taken_ns[i] = std::max(all[i].chip_ns, line_free_ns);
            line_free_ns = taken_ns[i] + ByteOnLineNs;
        }
        size_t next = 0;  // the first frame not yet matched to a change
        for (size_t i = 1; i < pins.size(); ++i) {
            while (next < frames.size() && frames[next].value != pins[i].value) ++next;
            ASSERT_LT(next, frames.size()) << "no frame carried change " << i;
            const size_t last = static_cast<size_t>(frames[next].last);
            EXPECT_GE(pins[i].chip_ns, all[last].chip_ns) << "change " << i << " before its frame";
            EXPECT_LT(pins[i].chip_ns - taken_ns[last], Ms) << "change " << i << " came late";
            ++next;
        }
    }
};

// Each arrow drives its own pin (D2..D5) while held and releasing it (Num Lock on) stops.
TEST_F(BoardE2e, EachArrowDrivesItsPinAndReleaseStops) {
    ASSERT_NO_FATAL_FAILURE(StartOnBoard());
    ASSERT_TRUE(SetNumLock(&app.x, true));
    MovePointer(&app.x, app.win, RestX, RestY);
    const struct {
        const char* key;
        int value;
    } arrows[] = {{"Up", 1}, {"Down", 2}, {"Left", 4}, {"Right", 8}};
    for (const auto& a : arrows) {
        SCOPED_TRACE(a.key);
        size_t from = PinChanges().size();
        int64_t pressed = PressKey(&app.x, a.key, true);
        ASSERT_GE(AwaitTrace(a.value, pressed), 0);
        int on = AwaitPins(a.value, from);
        ASSERT_GE(on, 0) << "the pins never showed " << a.value;
        SleepMs(150);  // held over a keep-alive or two: the pins stay
        int64_t released = PressKey(&app.x, a.key, false);
        ASSERT_GE(AwaitTrace(0, released), 0);
        ASSERT_GE(AwaitPins(0, static_cast<size_t>(on) + 1), 0) << "release did not stop the pins";
    }
    ExpectPinsFollowTrace();
}

// A change of direction: 0 and the dead time between the two values, on the pins as in the trace.
TEST_F(BoardE2e, ChangeOfDirectionShowsTheDeadTimeOnThePins) {
    ASSERT_NO_FATAL_FAILURE(StartOnBoard());
    ASSERT_TRUE(SetNumLock(&app.x, true));
    MovePointer(&app.x, app.win, RestX, RestY);
    int64_t pressed = PressKey(&app.x, "Up", true);
    ASSERT_GE(AwaitTrace(1, pressed), 0);
    SleepMs(100);
    int64_t turned = PressKey(&app.x, "Right", true);
    ASSERT_GE(AwaitTrace(8, turned), 0);
    SleepMs(100);
    int64_t released = PressKey(&app.x, "Right", false);
    PressKey(&app.x, "Up", false);
    ASSERT_GE(AwaitTrace(0, released), 0);
    ASSERT_GE(AwaitPins(0, 2), 0);
    SleepMs(100);
    std::vector<int> values = TraceValues(Trace());
    auto one = std::find(values.begin(), values.end(), 1);
    ASSERT_NE(one, values.end());
    ASSERT_GE(values.end() - one, 3);
    EXPECT_EQ(one[1], 0) << "no dead time between the directions";
    ExpectPinsFollowTrace();
}

// Stopped while Up is held (Ctrl-Z's SIGTSTP, or SIGSTOP for longer than the board's watchdog),
// Up let go meanwhile, then continued: from the resume on the pins never show 1 again, though the
// keep-alive held 1 from before the stop and Up's events were still waiting.
TEST_F(BoardE2e, AfterAStopAndResumeTheLetGoArrowDrivesNoMore) {
    for (int sig : {SIGTSTP, SIGSTOP}) {
        SCOPED_TRACE(sig == SIGTSTP ? "SIGTSTP" : "SIGSTOP");
        int on = -1;
        ASSERT_NO_FATAL_FAILURE(StartDrivingUp(&on));
        kill(app.prog.pid, sig);
        ASSERT_GE(AwaitPins(0, static_cast<size_t>(on) + 1), 0) << "the stop left the pins driven";
        SleepMs(100);
        PressKey(&app.x, "Up", false);
        const size_t resumed = PinChanges().size();
        kill(app.prog.pid, SIGCONT);
        SleepMs(300);  // several keep-alives
        std::vector<BoardEvent> pins = PinChanges();
        for (size_t i = resumed; i < pins.size(); ++i)
            EXPECT_EQ(pins[i].value, 0) << "change " << i << " after the resume";
        EXPECT_EQ(LastPins(BoardEvents(board)), 0);
        EXPECT_EQ(Trace().back().value, 0);
        StopApp(&app);
        app = App{};
    }
}

struct ExitCase {
    const char* name;
    ExitWay way;
    std::vector<std::string> keys = {};  // with ExitWay::Keys
    int signal = 0;                      // with ExitWay::Signal
};
const ExitCase ExitCases[] = {{"Escape", ExitWay::Keys, {"Escape"}},
                              {"ExitMenu", ExitWay::ExitMenu},
                              {"CloseButton", ExitWay::CloseButton},
                              {"Terminate", ExitWay::Signal, {}, SIGTERM}};

void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}

class BoardExitWays : public BoardE2e, public ::testing::WithParamInterface<ExitCase> {};

// Every way out sends the board a 0 itself: the pins drop on that frame, not on the watchdog.
TEST_P(BoardExitWays, LeaveEveryPinAt0) {
    // Up is held; the way out must stop the car.
    int on = -1;
    ASSERT_NO_FATAL_FAILURE(StartDrivingUp(&on));
    size_t before = BoardEvents(board).size();
    LeaveBy(GetParam().way, GetParam().keys, GetParam().signal);
    ASSERT_TRUE(WaitForExit(&app.prog, 10000)) << "the program did not end";
    ASSERT_GE(AwaitPins(0, static_cast<size_t>(on) + 1), 0) << "the pins were left driven";
    std::vector<BoardEvent> all = BoardEvents(board);
    int zero_frame = -1;
    for (const RxFrame& f : ValueFramesReceived(all, before)) {
        if (f.value == 0 && zero_frame < 0) zero_frame = f.last;
    }
    int zero_pins = FindEvent(all, BoardEvent::Pins, 0, before);
    ASSERT_GE(zero_frame, 0) << "the program never sent 0 (the watchdog stopped the car)";
    ASSERT_LT(zero_frame, zero_pins);
    EXPECT_LT(all[zero_pins].chip_ns - all[zero_frame].chip_ns, 250 * Ms);
    EXPECT_EQ(LastPins(all), 0);
    EXPECT_EQ(Trace().back().value, 0);
}

INSTANTIATE_TEST_SUITE_P(E2e, BoardExitWays, ::testing::ValuesIn(ExitCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct KillCase {
    const char* name;
    bool guardian_too;  // the guardian killed as well: nothing is left to send the 0
};
const KillCase KillCases[] = {{"ProgramOnly", false}, {"ProgramAndGuardian", true}};
void PrintTo(const KillCase& c, std::ostream* os) {
    *os << c.name;
}

class BoardKill : public BoardE2e, public ::testing::WithParamInterface<KillCase> {};

// SIGKILL while driving: every pin at 0 at most 320 ms after the kill, on the chip's clock, from
// the guardian's frame of 0 (the board's watchdog alone would fit that bound too). The
// board is marked the moment before the kill, at the chip's time as the mark comes, which is at
// most the wall time of the kill (the chip never runs ahead), so mark-to-0 is at least kill-to-0
// as the chip saw it, minus nothing. The mark may be logged after the 0 (the chip catching up
// with the wall clock takes the 0 first): the 0 is found by the chip's time. With nothing left to
// send a 0 the board's watchdog does it, exactly 300 ms (chip time) after the last frame it got.
TEST_P(BoardKill, EveryPinAt0Within320Ms) {
    int on = -1;
    ASSERT_NO_FATAL_FAILURE(StartDrivingUp(&on));
    SleepMs(200);  // driving, on keep-alives

    std::vector<pid_t> others;
    if (GetParam().guardian_too) {
        others = GuardiansHolding(board.tty);
        ASSERT_FALSE(others.empty()) << "no guardian holds the board's terminal";
        for (pid_t g : others) kill(g, SIGSTOP);  // frozen first: it must not see the kill
    }
    MarkBoard(board);
    kill(app.prog.pid, SIGKILL);
    for (pid_t g : others) kill(g, SIGKILL);
    ASSERT_TRUE(WaitForExit(&app.prog, 5000));
    ASSERT_GE(AwaitPins(0, static_cast<size_t>(on) + 1, 3000), 0) << "the pins stayed driven";

    std::vector<BoardEvent> all = BoardEvents(board);
    int mark = FindEvent(all, BoardEvent::Mark, -1);
    ASSERT_GE(mark, 0);
    int zero = -1;
    for (size_t i = 0; i < all.size() && zero < 0; ++i) {
        const BoardEvent& e = all[i];
        if (e.kind == BoardEvent::Pins && e.value == 0 && e.chip_ns >= all[mark].chip_ns)
            zero = static_cast<int>(i);
    }
    ASSERT_GE(zero, 0) << "the pins went to 0 before the kill";
    EXPECT_LE(all[zero].chip_ns - all[mark].chip_ns, 320 * Ms);
    // The last value frame the chip took before its pins went to 0.
    RxFrame last;
    for (const RxFrame& f : ValueFramesReceived(all)) {
        if (all[static_cast<size_t>(f.last)].chip_ns <= all[zero].chip_ns) last = f;
    }
    if (!GetParam().guardian_too) {
        // The bound alone would let the board's own watchdog pass: the 0 must be the guardian's
        // frame, sent after the kill, and the pins must follow that frame at once.
        ASSERT_GT(last.last, 0);
        EXPECT_EQ(last.value, 0) << "the watchdog stopped the car, not the guardian";
        EXPECT_GE(all[static_cast<size_t>(last.last)].chip_ns, all[mark].chip_ns);
        EXPECT_LT(all[zero].chip_ns - all[static_cast<size_t>(last.last)].chip_ns, Ms);
    }
    if (GetParam().guardian_too) {
        ASSERT_GT(last.last, 0);
        EXPECT_NE(last.value, 0) << "a 0 was sent after all";
        int64_t silent_ns = all[zero].chip_ns - all[last.last].chip_ns;
        EXPECT_GE(silent_ns, 300 * Ms);
        EXPECT_LE(silent_ns, 300 * Ms + Ms);
    }
}

INSTANTIATE_TEST_SUITE_P(E2e, BoardKill, ::testing::ValuesIn(KillCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The chip resets while the program drives: its hello comes instead of an echo, and the program
// says the board is gone and ends; the pins are 0 from the reset on.
TEST_F(BoardE2e, ChipResetMidRunEndsTheProgramWithItsMessage) {
    int on = -1;
    ASSERT_NO_FATAL_FAILURE(StartDrivingUp(&on));
    ResetBoard(board);
    ASSERT_TRUE(WaitForExit(&app.prog, 5000)) << "the program did not notice the reset";
    EXPECT_TRUE(WIFEXITED(app.prog.status) && WEXITSTATUS(app.prog.status) != 0)
        << DescribeStatus(app.prog);
    std::string output = ReadFileBytes(app.prog.output);
    EXPECT_NE(output.find("the board on " + board.tty), std::string::npos) << output;
    EXPECT_NE(output.find("the program ends"), std::string::npos) << output;
    SleepMs(400);
    EXPECT_EQ(LastPins(BoardEvents(board)), 0);
}

}  // namespace

namespace {

// A board whose firmware says it speaks the first protocol, which drives every byte it gets: the
// program ends before its window with the flashing hint, and not one byte reaches the chip.
TEST(BoardOfTheFirstProtocol, IsRefusedAndSentNothing) {
    SimBoard board;
    std::string error;
    ASSERT_TRUE(StartBoard(&board, &error, "1")) << error;
    Program prog;
    // No display: a program that went on past the port would say so and end with another status.
    ASSERT_TRUE(LaunchProgram(&prog, YOLK_PROGRAM, {"--port", board.tty}, "", &error)) << error;
    ASSERT_TRUE(WaitForExit(&prog, 20000));
    std::string output = ReadFileBytes(prog.output);
    EXPECT_TRUE(WIFEXITED(prog.status) && WEXITSTATUS(prog.status) == 1)
        << DescribeStatus(prog) << "\n"
        << output;
    EXPECT_NE(output.find("protocol version 1"), std::string::npos) << output;
    EXPECT_NE(output.find("avrdude"), std::string::npos) << output;
    std::vector<BoardEvent> all = BoardEvents(board);
    int boot = FindEvent(all, BoardEvent::Boot, -1);
    ASSERT_GE(boot, 0) << "the program never opened the board";
    std::string hello;
    for (const BoardEvent& e : EventsOf(all, BoardEvent::Tx, static_cast<size_t>(boot)))
        hello += static_cast<char>(e.value);
    EXPECT_EQ(hello, "YOLKUMAN-BOARD 1\r\n");
    EXPECT_TRUE(EventsOf(all, BoardEvent::Rx).empty()) << "the board was sent a byte";
    for (const BoardEvent& e : EventsOf(all, BoardEvent::Pins)) EXPECT_EQ(e.value, 0);
    StopProgram(&prog);
    StopBoard(&board);
}

}  // namespace
