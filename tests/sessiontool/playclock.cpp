// The play's waits in the tests: the scripted backend's virtual clock, Enter read plainly.
#include <cstdio>

#include "platform/scripted/script.h"
#include "sessiontool/play.h"
#include "tests/sessiontool/tooltest.h"

namespace {

struct TestClockState {
    int64_t oversleep_us = 0;  // added to the next sleep, then cleared
} test_clock;

}  // namespace

void OversleepNextPlayWait(int64_t us) {
    test_clock.oversleep_us = us;
}

bool PlayReadEnter(FILE* in) {
    int c = 0;
    while ((c = std::getc(in)) != EOF && c != '\n') {
    }
    return c == '\n';
}

int64_t PlayNowUs() {
    return static_cast<int64_t>(ScriptNowUs());
}

void PlaySleepUntilUs(int64_t deadline_us) {
    const int64_t now = PlayNowUs();
    if (deadline_us > now) ScriptAdvanceUs(static_cast<uint64_t>(deadline_us - now));
    if (test_clock.oversleep_us > 0)
        ScriptAdvanceUs(static_cast<uint64_t>(test_clock.oversleep_us));
    test_clock.oversleep_us = 0;
}
