// The welcome screen, the calibration of the delay factor and the session name.
#include <gtest/gtest.h>

#include "build_config.h"
#include "common/clock.h"
#include "platform/charset.h"
#include "platform/scripted/script.h"
#include "shell/dialogue.h"
#include "tests/harness/scenario.h"
#include "tests/harness/scratch.h"

namespace {

using AskTimeFactorTest = TimeFactorTest;

// These texts hold code page 857 bytes, as the transcript does, so one byte is one screen column
// and their sizes can be used as column counts.
const std::string FactorPrompt =
    "  Zaman Fakt\x94r\x81n\x81n Hesaplanmas\x8dn\x8d \x98stiyor musunuz ? [E/H] :";
const std::string DefaultFactorLine = "  Zaman fakt\x94r\x81 [ 1 ] olarak se\x87ildi.";
const std::string WaitLine = "  Zaman fakt\x94r\x81 hesaplan\x8dyor.  L\x81tfen bekleyin . . .";
// The literal is split after \x87 because the letter a is a hex digit and would otherwise be taken
// into the escape.
const std::string ResultText =
    "  Hesapland\x8d. Zaman \x87"
    "arpan\x8d :";
const std::string NamePrompt = "  Oturum Ad\x8d Belirtmek \x98stiyor musunuz ? (Iptal=Enter) :";

// The number is first rounded to eleven significant digits, then printed with eleven decimals,
// zeros filling the rest. So 12.3456789012345 becomes 12.345678901 and prints as 12.34567890100,
// while 123456789012.5 loses its last whole digit and prints 123456789010.
TEST(FactorText, ElevenDecimalsAtMostElevenSignificantDigits) {
    struct Case {
        double factor;
        const char* expected;
    };
    const Case cases[] = {
        {0.5, "0.50000000000"},
        {1.0, "1.00000000000"},
        {0.0, "0.00000000000"},
        {0.496551724137731, "0.49655172414"},
        {0.123456789016, "0.12345678902"},
        {9.87654321098765, "9.87654321100"},
        {2.000000000049, "2.00000000000"},
        {9.999999999996, "10.00000000000"},
        {12.3456789012345, "12.34567890100"},
        {123.456789012345, "123.45678901000"},
        {123456789012.5, "123456789010.00000000000"},
        {-0.5, "-0.50000000000"},
        {-5957.62068965517, "-5957.62068970000"},
    };
    for (const Case& c : cases) EXPECT_EQ(FactorText(c.factor), c.expected) << c.factor;
}

// The credits come from the build configuration as UTF-8 and are converted before the comparison.
// Eleven line ends are written, which leaves the cursor on row 12, counted from 1.
TEST(ShowBanner, WelcomeScreenAndCredits) {
    ScriptReset();
    ShowBanner();
    const std::string expected =
        "                                  YOLKUMAN v1.0 \r\n"
        "\r\n"
        "                             :)    HO\x9eGELD\x98N\x98Z    :)\r\n"
        "\r\n"
        "\r\n"
        " " +
        Utf8ToCp857(YOLK_CREDIT_INSTITUTION) + "\r\n" + " " + Utf8ToCp857(YOLK_CREDIT_DEPARTMENT) +
        " 2001 \r\n" + " PROGRAMCI " + Utf8ToCp857(YOLK_CREDIT_PROGRAMMER) + "\r\n" +
        " E-Mail : " + Utf8ToCp857(YOLK_CREDIT_EMAIL) + "\r\n" +
        " Web    : " + Utf8ToCp857(YOLK_CREDIT_WEB) + "\r\n" + "\r\n";
    EXPECT_EQ(ScriptTranscript(), expected);
    EXPECT_EQ(ScriptTextColor(), 7);
    EXPECT_EQ(ScriptCursorRow(), 12);
}

// Only the first character decides, so a blank before E already means no, and so does input that
// ends without a line.
TEST_F(AskTimeFactorTest, AnythingButEKeepsTheFactorOne) {
    for (const char* input : {"H\n", "h\n", "x\n", "\n", "", " E\n", "\xa6\n"}) {
        ScriptReset();
        ScriptSetConsoleInput(input);
        ScriptSetMoveCursorUs(7.25);
        // A value other than 1.0 beforehand shows that the refusal itself sets the factor.
        TimeFactor = 3.0;
        AskTimeFactor();
        EXPECT_EQ(TimeFactor, 1.0) << input;
        EXPECT_EQ(ScriptTranscript(), FactorPrompt + DefaultFactorLine + "\r\n") << input;
        // A calibration loop would have moved the virtual clock by the cursor cost set above, so 0
        // shows that none ran.
        EXPECT_EQ(ScriptNowUs(), 0u) << input;
    }
}

// One cursor move costing 7.25 us makes the loop last 7.25 s, so it makes a million moves. The
// factor is the difference of two clock readings cut to tenths, divided by 14.5; a loop of exactly
// 14.5 s therefore gives 1.0.
TEST_F(AskTimeFactorTest, CalibratesFromTheClocksTenths) {
    struct Case {
        const char* input;
        double move_cursor_us;
        int start_hundredths;
        double expected_factor;  // the loop's time as the clock shows it, over 14.5 s
        const char* printed;
    };
    const Case cases[] = {
        // 7.25 s from 9:05:07.00 reads 9:05:14.2: 7.2 s.
        {"E\n", 7.25, 0, 7.2 / 14.5, "0.49655172414"},
        // 7.25 s from 9:05:07.80 reads 9:05:15.0: 7.2 s again, from other tenths.
        {"e\n", 7.25, 80, 7.2 / 14.5, "0.49655172414"},
        // 7.25 s from 9:05:07.05 (read as 7.0) ends at 9:05:14.30: 7.3 s.
        {"Evet\n", 7.25, 5, 7.3 / 14.5, "0.50344827586"},
        {"E\n", 14.5, 0, 1.0, "1.00000000000"},
        {"E\n", 200.0, 0, 200.0 / 14.5, "13.79310344800"},
    };
    for (const Case& c : cases) {
        ScriptReset();
        ScriptSetStartTime({2001, 12, 21, 9, 5, 7, c.start_hundredths});
        ScriptSetConsoleInput(c.input);
        ScriptSetMoveCursorUs(c.move_cursor_us);
        AskTimeFactor();
        EXPECT_NEAR(TimeFactor, c.expected_factor, 1e-12) << c.input;
        // The transcript keeps the text in the order written and shows no cursor movement, so the
        // overwriting can only be checked on the screen below.
        EXPECT_EQ(ScriptTranscript(),
                  FactorPrompt + WaitLine + "\r\n" + ResultText + c.printed + "\r\n")
            << c.input;
        // The result overwrites the waiting line from its start; that line's tail stays.
        const std::string result = ResultText + c.printed;
        const std::vector<std::string> screen = ScriptScreen();
        // The cursor row counts from 1 and stands one below the result after its line end, while
        // the screen vector counts from 0: hence row - 2. The check for at least 2 keeps that
        // index from going below zero.
        const int row = ScriptCursorRow();
        ASSERT_GE(row, 2);
        // The result takes 42 or 43 columns of the waiting line's 52. It must stay the shorter
        // one, or substr would throw.
        EXPECT_EQ(screen[row - 2].substr(0, WaitLine.size()),
                  result + WaitLine.substr(result.size()))
            << c.input;
        EXPECT_EQ(ScriptCursorColumn(), 1);
    }
}

// A loop faster than the clock's tenths measures nothing: the factor stays 1.0 and the terminal
// says why, over the waiting line. One that crosses midnight is measured across it.
TEST_F(AskTimeFactorTest, ALoopTooShortToMeasureKeepsTheFactorOne) {
    const std::string too_short =
        "  S\x81re \x94l\x87\x81lemeyecek kadar k\x8ds\x8d"
        "a: Zaman fakt\x94r\x81 [ 1 ] olarak "
        "se\x87ildi.";
    struct Case {
        double move_cursor_us;
        ScriptStartTime at;
        double expected_factor;
        bool measured;
    };
    // The midnight case starts at 23:59:55.0 and ends at 0:00:02.25, read as 2.2. The plain
    // difference is -86392.8, and a day's 86400 s added gives 7.2.
    const ScriptStartTime morning = {2001, 12, 21, 9, 5, 7, 0};
    const Case cases[] = {
        {0.0, morning, 1.0, false},
        {0.09, morning, 1.0, false},        // 0.09 s: no tenth passes on the clock
        {0.15, morning, 0.1 / 14.5, true},  // 0.15 s reads as one tenth
        {7.25, {2001, 12, 21, 23, 59, 55, 0}, 7.2 / 14.5, true},
    };
    for (const Case& c : cases) {
        ScriptReset();
        ScriptSetStartTime(c.at);
        ScriptSetConsoleInput("E\n");
        ScriptSetMoveCursorUs(c.move_cursor_us);
        // Starting from 3.0 shows that a loop too short to measure sets the factor to 1.0 and does
        // not just leave it alone.
        TimeFactor = 3.0;
        AskTimeFactor();
        EXPECT_NEAR(TimeFactor, c.expected_factor, 1e-12) << c.move_cursor_us;
        const std::string said = c.measured ? ResultText : too_short;
        // Only the beginning is compared, since a measured run goes on with digits that differ
        // from case to case. The 2 counts the line end after the waiting line.
        EXPECT_EQ(
            ScriptTranscript().substr(0, FactorPrompt.size() + WaitLine.size() + 2 + said.size()),
            FactorPrompt + WaitLine + "\r\n" + said)
            << c.move_cursor_us;
        EXPECT_EQ(ScriptScreen()[ScriptCursorRow() - 2].substr(0, said.size()), said);
    }
}

// A typed name keeps its first twelve characters. With an empty line or no input, the stamp's
// first eight characters, a dot and its next three make the name: 9#5#7#21#12#2001 gives
// 9#5#7#21.#12. How much of the date survives depends on the widths before it; 14#30#45#3#7#2001
// gives 14#30#45.#3#, without month or year.
TEST(AskSessionName, TypedNameCutToTwelveOrBuiltFromTheStamp) {
    struct Case {
        const char* input;
        ScriptStartTime at;
        const char* expected;
    };
    const ScriptStartTime december = {2001, 12, 21, 9, 5, 7, 0};
    const Case cases[] = {
        {"Deneme\n", december, "Deneme"},
        {"ABCDEFGHIJKLMNO\n", december, "ABCDEFGHIJKL"},
        {"tam12karakte\n", december, "tam12karakte"},
        {"\n", december, "9#5#7#21.#12"},
        {"", december, "9#5#7#21.#12"},
        {"\n", {2001, 7, 3, 14, 30, 45, 0}, "14#30#45.#3#"},
        {"\n", {2026, 1, 1, 23, 59, 59, 0}, "23#59#59.#1#"},
    };
    for (const Case& c : cases) {
        ScriptReset();
        ScriptSetStartTime(c.at);
        ScriptSetConsoleInput(c.input);
        SessionName = "previous";
        AskSessionName();
        EXPECT_EQ(SessionName, c.expected) << c.input;
        // The prompt is all that is printed: a name built from the stamp is not shown to the user
        // here.
        EXPECT_EQ(ScriptTranscript(), NamePrompt) << c.input;
    }
}

}  // namespace

// The whole program: the calibrated factor scales the dead time between directions.
namespace {

// The unscaled dead time is 50 ms. A loop of 29 s gives the factor 29 / 14.5 = 2, hence 100 ms.
TEST(DialogueRun, DeadTimeFollowsTheCalibratedFactor) {
    struct Case {
        const char* answers;
        double move_cursor_us;
        uint64_t dead_time_us;
    };
    const Case cases[] = {
        {"H\nkayit\n", 7.25, 50000},
        {"E\nkayit\n", 7.25, 25000},  // 7.2 s / 14.5 = 0.4966: 24.83 ms rounds to 25
        {"E\nkayit\n", 29.0, 100000},
    };
    for (const Case& c : cases) {
        Scenario s;
        s.console_input = c.answers;
        s.move_cursor_us = c.move_cursor_us;
        // The clock of the run counts from the start of the dialogue, calibration included.
        const uint32_t start_ms = 40000;
        // The press must come after the longest calibration, 29 s, has ended and the name has been
        // answered; 40 s leaves room for both. The 500 ms that follow cover the longest dead time,
        // 100 ms.
        s.keys.push_back({start_ms, Key_Down, KeyPress, false, 0});
        s.end_ms = start_ms + 500;
        const ScenarioResult r = RunScenario(s);
        ASSERT_TRUE(r.stopped_at_end) << c.answers << "\n" << r.output;
        // The last two writes belong to the key press: 0 opens the dead time and 2 drives Down.
        // The gap between them is what is measured, and this check must pass first because the
        // next line indexes the trace.
        ASSERT_EQ(r.PortValues(), (std::vector<uint8_t>{0, 0, 2})) << c.answers;
        EXPECT_EQ(r.port_trace[2].at_us - r.port_trace[1].at_us, c.dead_time_us) << c.answers;
    }
}

}  // namespace
