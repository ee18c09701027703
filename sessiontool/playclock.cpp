// The play clock of the tool: the monotonic clock the port trace uses. While it sleeps, the port
// gets the upkeep its backend needs, and a port that vanishes ends the drive.
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/real/real.h"
#include "sessiontool/play.h"
#include "sessiontool/tool.h"

namespace {

void SleepUntil(int64_t at_us) {
    const timespec at{static_cast<time_t>(at_us / 1000000),
                      static_cast<long>(at_us % 1000000) * 1000};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

}  // namespace

int64_t PlayNowUs() {
    return MonotonicUs();
}

void PlaySleepUntilUs(int64_t deadline_us) {
    for (;;) {
        const int64_t due_us = PortServiceDueUs();
        SleepUntil(std::min(deadline_us, due_us));
        if (MonotonicUs() >= due_us) PortService();
        if (PortDeviceGone()) {
            // The exit's safety code leaves 0 on whatever is left of the port.
            ToolError(PortGoneMessage());
            std::exit(EX_IOERR);
        }
        if (MonotonicUs() >= deadline_us) return;
    }
}
