// The scripted backend in-process (clock, console, keys, mouse, port) and the scenario runner.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/mouse_driver.h"
#include "platform/ports.h"
#include "platform/scripted/script.h"
#include "shell/main.h"
#include "tests/harness/png.h"
#include "tests/harness/record.h"
#include "tests/harness/scenario.h"
#include "tests/support.h"

namespace {

// Field order matters, because the clock cases fill it by position: {2001, 12, 21, 5, 9, 5, 7, 0}
// is 21 December 2001, day of week 5 (Friday, counting from Sunday as 0), 09:05:07.00.
struct ClockReading {
    int year, month, day, dow, hour, minute, second, hundredths;
    bool operator==(const ClockReading&) const = default;
};

// Lets gtest print a readable date when two readings differ. Numbers are not zero-padded, so 7
// seconds and 5 hundredths print as "7.5".
std::ostream& operator<<(std::ostream& os, const ClockReading& c) {
    return os << c.year << "-" << c.month << "-" << c.day << " dow " << c.dow << " " << c.hour
              << ":" << c.minute << ":" << c.second << "." << c.hundredths;
}

// Date and time come from two separate calls; they describe one instant only as long as reading
// the clock costs no virtual time.
ClockReading ReadClock() {
    ClockReading c{};
    GetClockDate(&c.year, &c.month, &c.day, &c.dow);
    GetClockTime(&c.hour, &c.minute, &c.second, &c.hundredths);
    return c;
}

// Loads the registers, makes one driver call and returns BX, which holds the buttons after
// function 3. Pass out to see the other registers too, such as the position in CX and DX.
int MouseCall(uint16_t ax, uint16_t cx = 0, uint16_t dx = 0, MouseRegs* out = nullptr) {
    MouseRegs regs;
    regs.ax = ax;
    regs.cx = cx;
    regs.dx = dx;
    MouseInterrupt(&regs);
    if (out) *out = regs;
    return regs.bx;
}

// Each case resets the script, sets the start time and waits once, so the virtual time must equal
// the wait exactly.
TEST(ScriptedClock, StartWaitsAndRollover) {
    struct Case {
        ScriptStartTime start;
        uint16_t wait_ms;
        ClockReading expected;
    };
    // Hundredths are cut, not rounded: 1505 ms after 09:05:07.00 reads 8.50. The next two cases
    // carry 20 ms over a year's end and one second into 29 February of a leap year. The last uses
    // the longest wait a uint16_t can hold: 65.535 s after 14:30:45 is 14:31:50.53.
    const Case cases[] = {
        {{}, 0, {2001, 12, 21, 5, 9, 5, 7, 0}},
        {{}, 1505, {2001, 12, 21, 5, 9, 5, 8, 50}},
        {{2001, 12, 31, 23, 59, 59, 99}, 20, {2002, 1, 1, 2, 0, 0, 0, 1}},
        {{2004, 2, 28, 23, 59, 59, 0}, 1000, {2004, 2, 29, 0, 0, 0, 0, 0}},
        {{2001, 7, 3, 14, 30, 45, 0}, 65535, {2001, 7, 3, 2, 14, 31, 50, 53}},
    };
    for (const Case& c : cases) {
        ScriptReset();
        ScriptSetStartTime(c.start);
        WaitMs(c.wait_ms);
        EXPECT_EQ(ScriptNowUs(), c.wait_ms * 1000ull);
        EXPECT_EQ(ReadClock(), c.expected) << "after " << c.wait_ms << " ms";
    }
}

// Calls a program makes in a busy loop must move the clock, or a loop waiting on them would never
// see a later event. Printer port access, showing the cursor and reading the time leave it where
// it was.
TEST(ScriptedClock, PollsCostAFixedStepAndOtherCallsNothing) {
    ScriptReset();
    KeyWaiting();
    EXPECT_EQ(ScriptNowUs(), PollStepUs);
    PortIn(KbdDataPort);
    EXPECT_EQ(ScriptNowUs(), 2 * PollStepUs);
    MouseCall(3);
    EXPECT_EQ(ScriptNowUs(), 3 * PollStepUs);
    PortIn(LptDataPort);
    PortOut(LptDataPort, 1);
    MouseCall(1);
    int h, m, s, c;
    GetClockTime(&h, &m, &s, &c);
    EXPECT_EQ(ScriptNowUs(), 3 * PollStepUs);
}

// The fraction of each call has to be carried over: a million calls at 7.25 us make 7,250,000 us,
// whereas dropping the quarter each time would give 7,000,000.
TEST(ScriptedClock, MoveCursorCostAccumulatesFractions) {
    ScriptReset();
    ScriptSetMoveCursorUs(7.25);
    for (int i = 0; i < 1000000; ++i) MoveCursor(1, 2);
    EXPECT_EQ(ScriptNowUs(), 7250000u);
}

// The second wait would reach 120 ms, but the clock is held at the 100 ms end and the exception
// leaves from inside the wait.
TEST(ScriptedClock, EndTimeStopsTheRun) {
    ScriptReset();
    ScriptSetEndMs(100);
    WaitMs(60);
    EXPECT_FALSE(ScriptStoppedAtEnd());
    EXPECT_THROW(WaitMs(60), ScriptRunEnded);
    EXPECT_TRUE(ScriptStoppedAtEnd());
    EXPECT_EQ(ScriptNowUs(), 100000u);
}

TEST(ScriptedKeys, EventsArriveOnTheVirtualClock) {
    ScriptReset();
    ScriptAddKey({20, Key_Up, KeyRelease});  // added out of order on purpose
    ScriptAddKey({10, Key_Up, KeyPress});
    EXPECT_FALSE(KeyWaiting());
    EXPECT_EQ(PortIn(KbdDataPort), 0);
    // The earlier polls already cost a little time, so this wait lands just past 10 ms, after the
    // press and well before the release.
    WaitMs(10);
    EXPECT_EQ(PortIn(KbdDataPort), 0x48);
    ASSERT_TRUE(KeyWaiting());
    // An arrow key reads as two codes, 0 and then its scan code 72 (0x48), so one press needs two
    // reads to empty the buffer.
    EXPECT_EQ(ReadKeyCode(), 0);
    EXPECT_TRUE(KeyWaiting());  // the scan code is still to come
    EXPECT_EQ(ReadKeyCode(), 72);
    EXPECT_FALSE(KeyWaiting());
    WaitMs(10);
    // The last byte left by the release is 0xAA, the left Shift break code, not the arrow's own
    // 0xC8. A release adds nothing to the keystroke buffer.
    EXPECT_EQ(PortIn(KbdDataPort), 0xAA);
    EXPECT_FALSE(KeyWaiting());
}

// The held keys are the script's own, at once: not held back behind an unread keystroke as the
// keyboard model's bytes are; a loss of the keys lets every key go until the next key event.
TEST(ScriptedKeys, HeldKeysFollowTheScriptAndTheLossOfTheKeys) {
    ScriptReset();
    ScriptAddKey({10, Key_Up, KeyPress});
    ScriptAddKey({10, Key_LShift, KeyPress});
    ScriptAddKey({20, Key_Up, KeyRelease});
    // An event with only a time and the loss flag. Shift has no release in this script, so this
    // loss is what lets it go.
    ScriptKey lost{30};
    lost.keys_lost = true;
    ScriptAddKey(lost);
    ScriptAddKey({40, Key_Left, KeyPress});
    EXPECT_FALSE(KeyHeldNow(Key_Up));
    WaitMs(10);
    EXPECT_TRUE(KeyHeldNow(Key_Up));
    EXPECT_TRUE(KeyHeldNow(Key_LShift));
    WaitMs(10);
    EXPECT_FALSE(KeyHeldNow(Key_Up));  // though its keystroke is still unread
    EXPECT_TRUE(KeyWaiting());
    EXPECT_TRUE(KeyHeldNow(Key_LShift));
    EXPECT_TRUE(WindowHasKeys());
    WaitMs(10);
    EXPECT_FALSE(KeyHeldNow(Key_LShift));
    EXPECT_FALSE(WindowHasKeys());
    WaitMs(10);
    EXPECT_TRUE(WindowHasKeys());
    EXPECT_TRUE(KeyHeldNow(Key_Left));
    // Neither of these counts as a held key, even while a real key is down.
    EXPECT_FALSE(KeyHeldNow(Key_None));
    EXPECT_FALSE(KeyHeldNow(Key_Count));
}

// The blocking read jumps the clock straight to the event that brings a key, here exactly 500 ms.
// The second read passes the release at 700 ms, finds no event left that could satisfy it and ends
// the run there, although no end time was set.
TEST(ScriptedKeys, ReadKeyCodeWaitsForTheNextKeyThenEndsTheRun) {
    ScriptReset();
    ScriptAddKey({500, Key_X, KeyPress});
    ScriptAddKey({700, Key_X, KeyRelease});
    EXPECT_EQ(ReadKeyCode(), 'x');
    EXPECT_EQ(ScriptNowUs(), 500000u);
    EXPECT_THROW(ReadKeyCode(), ScriptRunEnded);  // the release puts nothing in the buffer
    EXPECT_EQ(ScriptNowUs(), 700000u);
    EXPECT_TRUE(ScriptStoppedAtEnd());
}

TEST(ScriptedConsole, ReadLineReadCharAndEndOfInput) {
    ScriptReset();
    ScriptSetConsoleInput("abcdefghijklmnopqrst\neVET\r\nsecond\n\nlast");
    // The limit cuts what is returned, not what is consumed: the line's other eight characters are
    // echoed and then dropped, so the next read starts at "eVET".
    EXPECT_EQ(ReadLine(12), "abcdefghijkl");
    EXPECT_EQ(ScriptScreen()[0].substr(0, 21), "abcdefghijklmnopqrst ");  // echoed as typed
    EXPECT_EQ(CursorRow(), 2);
    EXPECT_EQ(ReadChar(), 'e');  // the rest of "eVET" is discarded
    EXPECT_EQ(ReadLine(12), "second");
    EXPECT_EQ(ReadLine(12), "");  // Enter alone
    // The last line has no newline, so the end of the input closes it, and the "st" beyond the
    // limit is lost as well.
    EXPECT_EQ(ReadLine(2), "la");
    // Exhausted input acts like Enter, again and again, instead of ending the run as a wait for a
    // key does.
    EXPECT_EQ(ReadChar(), 13);  // end of input
    EXPECT_EQ(ReadLine(12), "");
    EXPECT_EQ(ScriptTranscript(), "");  // typed input is not program output
}

TEST(ScriptedConsole, TranscriptAndTextScreen) {
    ScriptReset();
    SetTextColor(15);
    WriteText("ab");
    WriteLine();
    WriteText("cd");
    // Column first, then row, both counted from 1, so the X lands at index 4 of screen[2]. The
    // move leaves no mark in the transcript.
    MoveCursor(5, 3);
    WriteText("X");
    MoveCursor(0, 9);  // off the screen: ignored
    EXPECT_EQ(ScriptTextColor(), 15);
    EXPECT_EQ(ScriptTranscript(), "ab\r\ncdX");
    std::vector<std::string> screen = ScriptScreen();
    ASSERT_EQ(screen.size(), 25u);
    EXPECT_EQ(screen[0].substr(0, 3), "ab ");
    EXPECT_EQ(screen[1].substr(0, 3), "cd ");
    EXPECT_EQ(screen[2].substr(0, 6), "    X ");
    EXPECT_EQ(CursorRow(), 3);
    EXPECT_EQ(ScriptCursorColumn(), 6);

    ScriptSetConsoleInput("name\n");
    ReadLine(12);  // the answer and Enter show on the screen
    EXPECT_EQ(ScriptScreen()[2].substr(0, 10), "    Xname ");
    EXPECT_EQ(CursorRow(), 4);
    EXPECT_EQ(ScriptCursorColumn(), 1);

    ClearScreen();
    EXPECT_EQ(CursorRow(), 1);
    for (int i = 0; i < 30; ++i) {
        WriteText(std::to_string(i));
        WriteLine();
    }
    screen = ScriptScreen();
    EXPECT_EQ(screen[0].substr(0, 2), "6 ");  // lines 0-5 scrolled off
    EXPECT_EQ(screen[23].substr(0, 3), "29 ");
    EXPECT_EQ(CursorRow(), 25);
    std::string long_line(85, 'w');
    ClearScreen();
    WriteText(long_line);  // wraps at column 80
    EXPECT_EQ(ScriptScreen()[1].substr(0, 6), "wwwww ");
}

// Only writes to the data port reach the latch and the trace. Access to that port costs no time,
// so the stamps are exactly 0 and 50,000 us.
TEST(ScriptedPort, LatchAndTraceOfWrites) {
    ScriptReset();
    EXPECT_EQ(PortIn(LptDataPort), 0);
    PortOut(LptDataPort, 1);
    WaitMs(50);
    PortOut(LptDataPort, 4);
    PortOut(0x379, 9);  // no such register here
    EXPECT_EQ(PortIn(LptDataPort), 4);
    EXPECT_EQ(ScriptLatch(), 4);
    const auto& trace = ScriptPortTrace();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].at_us, 0u);
    EXPECT_EQ(trace[0].value, 1);
    EXPECT_EQ(trace[1].at_us, 50000u);
    EXPECT_EQ(trace[1].value, 4);
}

TEST(ScriptedMouse, CounterRangesAndSamples) {
    ScriptReset();
    EXPECT_EQ(ScriptMouseRecord().counter, -1);
    MouseCall(1);
    MouseCall(1);  // show never goes above 0
    EXPECT_EQ(ScriptMouseRecord().counter, 0);
    // From 0, two hides and a show give -2 and then -1. The show that was capped at 0 still counts
    // as a call, hence three shows.
    MouseCall(2);
    MouseCall(2);
    MouseCall(1);
    MouseRecord m = ScriptMouseRecord();
    EXPECT_EQ(m.counter, -1);
    EXPECT_EQ(m.show_calls, 3);
    EXPECT_EQ(m.hide_calls, 2);

    MouseCall(7, 10, 629);
    MouseCall(8, 469, 10);  // given the wrong way round
    m = ScriptMouseRecord();
    EXPECT_EQ(m.x_min, 10);
    EXPECT_EQ(m.x_max, 629);
    EXPECT_EQ(m.y_min, 10);
    EXPECT_EQ(m.y_max, 469);
    EXPECT_EQ(m.x, 10);  // the position moved into the ranges
    EXPECT_EQ(m.y, 10);

    // The sample takes effect only once the clock reaches 5 ms, so the first poll still sees x at
    // 10. Afterwards 700 is cut to the range's 629, while 450 already lies inside the vertical
    // range.
    ScriptAddMouse({5, 700, 450, 3});
    MouseRegs regs;
    MouseCall(3, 0, 0, &regs);
    EXPECT_EQ(regs.cx, 10);
    WaitMs(5);
    MouseCall(3, 0, 0, &regs);
    EXPECT_EQ(regs.bx, 3);
    EXPECT_EQ(regs.cx, 629);  // clamped
    EXPECT_EQ(regs.dx, 450);
}

TEST(ScriptedDisplay, OpenFailsOnRequestAndCloseIsRecorded) {
    ScriptReset();
    ScriptSetDisplayFails(true);
    EXPECT_FALSE(DisplayOpen());
    EXPECT_FALSE(ScriptDisplayOpened());
    ScriptSetDisplayFails(false);
    EXPECT_TRUE(DisplayOpen());
    EXPECT_FALSE(ScriptDisplayClosed());
    DisplayClose();
    EXPECT_TRUE(ScriptDisplayClosed());
}

// The times are given out of order but taken in order. The first wait crosses 5 ms while the pixel
// is white; the red drawn at 7 ms shows only in the copy taken at 10 ms.
TEST(ScriptedDisplay, SnapshotsCopyTheFramebufferAtTheirTime) {
    ScriptReset();
    ScriptSetSnapshots({10, 5});
    PutPixel(3, 2, White);
    WaitMs(7);
    PutPixel(3, 2, Red);
    WaitMs(7);
    const auto& snaps = ScriptSnapshots();
    ASSERT_EQ(snaps.size(), 2u);
    EXPECT_EQ(snaps[0].at_ms, 5u);
    EXPECT_EQ(snaps[0].pixels[2 * ScreenWidth + 3], White);
    EXPECT_EQ(snaps[1].at_ms, 10u);
    EXPECT_EQ(snaps[1].pixels[2 * ScreenWidth + 3], Red);
}

TEST(Scenario, FilesGoInAndComeBack) {
    Scenario s;
    s.files = {{"old.txt", "kept\r\n", false}, {"locked.txt", "x", true}};
    s.end_ms = 200;
    ScenarioResult r = RunScenario(s);
    ASSERT_TRUE(r.results_read) << r.output;
    EXPECT_TRUE(r.exited);
    EXPECT_TRUE(r.HasFile("old.txt"));
    EXPECT_TRUE(r.HasFile("locked.txt"));
    EXPECT_EQ(r.ReadFile("old.txt"), "kept\r\n");
    EXPECT_EQ(r.framebuffer.size(), static_cast<std::size_t>(ScreenWidth * ScreenHeight));
    EXPECT_EQ(r.screen.size(), 25u);
    // Replacing the result removes the directory it owned, so the path has to be copied out first.
    const std::string dir = r.dir;
    r = ScenarioResult{};
    EXPECT_FALSE(std::ifstream(dir + "/old.txt").good()) << "directory not removed";
}

TEST(Scenario, EscEndsTheProgramWithThePortAtZero) {
    Scenario s;
    // The arrow is never released, so the final 0 on the port has to come from the program's way
    // out and not from a key release.
    s.keys = {{500, Key_Up, KeyPress}, {800, Key_Esc, KeyPress}};
    ScenarioResult r = RunScenario(s);
    ASSERT_TRUE(r.results_read) << r.output;
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_FALSE(r.stopped_at_end);
    ASSERT_FALSE(r.port_trace.empty());
    EXPECT_EQ(r.port_trace.back().value, 0);
    EXPECT_TRUE(r.display_closed);
    EXPECT_GE(r.end_us, 800000u);
}

TEST(Scenario, RunWithoutAWayOutStopsAtItsEndWithFreshGlobals) {
    LastKey = 45;  // an exit key; the child must not inherit it
    Scenario s;
    s.end_ms = 1000;
    ScenarioResult r = RunScenario(s);
    ASSERT_TRUE(r.results_read) << r.output;
    EXPECT_TRUE(r.stopped_at_end);
    // A status of its own tells a run cut off at its end time from a normal exit, which gives 0.
    EXPECT_EQ(r.exit_status, StoppedAtEndStatus);
    EXPECT_EQ(r.end_us, 1000000u);
    EXPECT_FALSE(r.timed_out);
    LastKey = 0;
}

TEST(Scenario, NeverStartsAChildFromInsideOne) {
    // The variable marks this process as a child already, so the call must return an empty result
    // without making a directory. It is unset before the checks so that later scenarios can start.
    setenv(ScenarioChildVariable, "0,0", 1);
    ScenarioResult r = RunScenario(Scenario{});
    unsetenv(ScenarioChildVariable);
    EXPECT_FALSE(r.exited);
    EXPECT_FALSE(r.results_read);
    EXPECT_TRUE(r.dir.empty());
}

// Bands seven pixels wide step through the palette, shifted by one more on each row: pixels 0-6
// are colour 0, 105-111 are 15, and 112 starts again at 0.
std::vector<uint8_t> AllColours() {
    std::vector<uint8_t> px(ScreenWidth * ScreenHeight);
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<uint8_t>((i / 7 + i / 640) % 16);
    return px;
}

TEST(PngHelpers, RoundTripAndComparison) {
    const std::vector<uint8_t> px = AllColours();
    const std::string dir = MakeScratchDir("png");
    ASSERT_FALSE(dir.empty());
    const std::string expected = dir + "/expected.png", actual = dir + "/actual.png";
    std::string error;
    ASSERT_TRUE(WriteIndexPng(expected, px, ScreenWidth, ScreenHeight, &error)) << error;
    std::vector<uint8_t> back;
    int w = 0, h = 0;
    ASSERT_TRUE(ReadIndexPng(expected, &back, &w, &h, &error)) << error;
    EXPECT_EQ(w, ScreenWidth);
    EXPECT_EQ(h, ScreenHeight);
    EXPECT_EQ(back, px);
    // A match leaves no actual file behind; only a mismatch writes one, for comparison with the
    // expected image.
    EXPECT_TRUE(MatchesPngFile(px, expected, actual));
    EXPECT_FALSE(std::ifstream(actual).good());

    std::vector<uint8_t> changed = px;
    // The remainder keeps the new colour inside the palette, so it can still be written. With rows
    // of 640 this is pixel 3209, of colour (458 + 5) % 16 = 15, which becomes 0.
    changed[5 * ScreenWidth + 9] = static_cast<uint8_t>((px[5 * ScreenWidth + 9] + 1) % 16);
    ::testing::AssertionResult result = MatchesPngFile(changed, expected, actual);
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("1 pixels differ"), std::string::npos)
        << result.message();
    EXPECT_NE(std::string(result.message()).find("(9,5)"), std::string::npos) << result.message();
    ASSERT_TRUE(ReadIndexPng(actual, &back, &w, &h, &error)) << error;
    EXPECT_EQ(back, changed);
    std::remove(expected.c_str());
    std::remove(actual.c_str());
    // rmdir removes only an empty directory, so both images have to go first.
    rmdir(dir.c_str());
}

TEST(PngHelpers, ColourOutsideThePaletteIsRejected) {
    const std::string dir = MakeScratchDir("png");
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/odd.png";
    // Zeroing the whole struct matters: libpng's simplified interface needs its opaque pointer
    // null before a write.
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 1;
    image.format = PNG_FORMAT_RGB;
    // The first pixel is white and is accepted, so the error has to name the second one by its
    // colour, 123456, and its place, (1,0).
    const uint8_t rgb[6] = {0xFF, 0xFF, 0xFF, 0x12, 0x34, 0x56};
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgb, 0, nullptr));
    std::vector<uint8_t> back;
    int w = 0, h = 0;
    std::string error;
    EXPECT_FALSE(ReadIndexPng(path, &back, &w, &h, &error));
    EXPECT_NE(error.find("123456 at (1,0)"), std::string::npos) << error;
    EXPECT_FALSE(ReadIndexPng(dir + "/absent.png", &back, &w, &h, &error));
    std::remove(path.c_str());
    rmdir(dir.c_str());
}

}  // namespace
