// Seconds with tenths, the date-time stamp and the scaled delay, on the scripted clock.
#include <gtest/gtest.h>

#include <cmath>

#include "common/clock.h"
#include "platform/scripted/script.h"
#include "tests/harness/scratch.h"

namespace {

using ScaledDelayTest = TimeFactorTest;

// Fields go in positionally in the order of ScriptStartTime, hundredths last, so a swapped pair
// would still compile.
ScriptStartTime At(int year, int month, int day, int hour, int minute, int second, int hundredths) {
    return {year, month, day, hour, minute, second, hundredths};
}

// Hundredths are cut to a tenth, never rounded up: 1.57 reads 1.5 and 0.09 reads 0.0. The whole
// part counts from midnight, so 14:30:45.30 is 14*3600 + 30*60 + 45 = 52245, plus 0.3.
TEST(NowSeconds, WholeSecondsAndTheFirstDigitOfTheHundredths) {
    struct Case {
        int hour, minute, second, hundredths;
        double expected;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0.0},         {0, 0, 0, 9, 0.0},         {0, 0, 0, 10, 0.1},
        {0, 0, 1, 5, 1.0},         {0, 0, 1, 57, 1.5},        {0, 1, 0, 99, 60.9},
        {9, 5, 7, 0, 32707.0},     {14, 30, 45, 30, 52245.3}, {12, 0, 0, 70, 43200.7},
        {23, 59, 59, 99, 86399.9},
    };
    for (const Case& c : cases) {
        ScriptReset();
        ScriptSetStartTime(At(2001, 12, 21, c.hour, c.minute, c.second, c.hundredths));
        // Exactly the double the decimal text "seconds.tenth" reads as.
        EXPECT_EQ(NowSeconds(), c.expected)
            << c.hour << ":" << c.minute << ":" << c.second << "." << c.hundredths;
    }
}

// 20 ms after 23:59:59.99 is 0:00:00.01, whose tenth is 0. The difference of the two readings is
// then -86399.9, so code that times something by subtraction must allow for a negative result.
TEST(NowSeconds, StartsAgainAfterMidnight) {
    ScriptReset();
    ScriptSetStartTime(At(2001, 12, 21, 23, 59, 59, 99));
    const double before = NowSeconds();
    ScriptAdvanceUs(20000);
    const double after = NowSeconds();
    EXPECT_EQ(before, 86399.9);
    EXPECT_EQ(after, 0.0);
    EXPECT_LT(after - before, 0);
}

// The order is hour, minute, second, day, month, year. No field is padded with zeros, so the
// length varies, and the hundredths do not appear.
TEST(DateTimeStamp, PlainNumbersJoinedByHashes) {
    struct Case {
        ScriptStartTime at;
        const char* expected;
    };
    const Case cases[] = {
        {At(2001, 12, 21, 9, 5, 7, 0), "9#5#7#21#12#2001"},
        {At(2001, 7, 3, 14, 30, 45, 99), "14#30#45#3#7#2001"},
        {At(2000, 1, 1, 0, 0, 0, 0), "0#0#0#1#1#2000"},
        {At(1999, 12, 31, 23, 59, 59, 50), "23#59#59#31#12#1999"},
    };
    for (const Case& c : cases) {
        ScriptReset();
        ScriptSetStartTime(c.at);
        EXPECT_EQ(DateTimeStamp(), c.expected);
    }
}

// The wait is n times the factor in milliseconds. Negative products and NaN wait 0, and larger
// ones stop at 65535 ms, which is 65535000 us here.
TEST_F(ScaledDelayTest, WaitsTheRoundedProductClampedTo16Bits) {
    struct Case {
        int32_t n;
        double factor;
        uint64_t waited_us;
    };
    const Case cases[] = {
        {1, 1.0, 1000},
        {5, 1.0, 5000},
        {50, 1.0, 50000},
        {50, 0.5, 25000},
        {5, 0.5, 3000},  // 2.5 rounds away from zero
        {1, 0.5, 1000},
        {1, 0.49, 0},
        {50, 0.0, 0},
        {50, -1.0, 0},  // a calibration across midnight
        {-5, 1.0, 0},
        {50, std::nan(""), 0},
        {1, 65535.4, 65535000},
        {1, 65535.5, 65535000},
        {100000, 1.0, 65535000},
        {50, 1e300, 65535000},
    };
    for (const Case& c : cases) {
        ScriptReset();
        TimeFactor = c.factor;
        // Only the virtual clock moves, so the wait can be compared exactly.
        const uint64_t before = ScriptNowUs();
        ScaledDelay(c.n);
        EXPECT_EQ(ScriptNowUs() - before, c.waited_us) << c.n << " x " << c.factor;
    }
}

}  // namespace
