// The play clock of the tool: the monotonic clock the port trace uses, and plain sleeps.
#include <time.h>

#include <cerrno>

#include "platform/real/real.h"
#include "sessiontool/play.h"

int64_t PlayNowUs() {
    return MonotonicUs();
}

void PlaySleepUntilUs(int64_t deadline_us) {
    timespec at{static_cast<time_t>(deadline_us / 1000000),
                static_cast<long>(deadline_us % 1000000) * 1000};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}
