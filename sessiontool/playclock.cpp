// The play's waits in the tool: the monotonic clock the port trace uses, and the Enter that starts
// the drive. While they wait, the port gets the upkeep its backend needs, and a port that
// vanishes ends the program.
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/clock.h"
#include "port/port.h"
#include "sessiontool/play.h"
#include "sessiontool/tool.h"

namespace {

void SleepUntil(int64_t at_us) {
    const timespec at{static_cast<time_t>(at_us / 1000000),
                      static_cast<long>(at_us % 1000000) * 1000};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

// The port's upkeep when due, and the end if it is gone.
void PortUpkeep(int64_t due_us) {
    if (MonotonicUs() >= due_us) PortService();
    if (PortDeviceGone()) {
        // The exit's safety code leaves 0 on whatever is left of the port.
        ToolError(PortGoneMessage());
        std::exit(EX_IOERR);
    }
}

}  // namespace

bool PlayReadEnter(FILE* in) {
    const int fd = fileno(in);
    for (;;) {
        const int64_t due_us = PortServiceDueUs();
        // At most a second a round, so the wait's milliseconds always fit poll's int.
        const int64_t wait_us = std::clamp<int64_t>(due_us - MonotonicUs(), 0, 1000000);
        pollfd ready = {fd, POLLIN, 0};
        const int n = poll(&ready, 1, static_cast<int>((wait_us + 999) / 1000));
        // The upkeep's own calls set errno: a stop and resume (Ctrl-Z, fg) that broke the wait
        // must still read as one.
        const int poll_err = errno;
        PortUpkeep(due_us);
        if (n < 0 && poll_err != EINTR) return false;
        if (n <= 0) continue;
        char c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        if (c == '\n') return true;
    }
}

int64_t PlayNowUs() {
    return MonotonicUs();
}

void PlaySleepUntilUs(int64_t deadline_us) {
    for (;;) {
        const int64_t due_us = PortServiceDueUs();
        SleepUntil(std::min(deadline_us, due_us));
        PortUpkeep(due_us);
        if (MonotonicUs() >= deadline_us) return;
    }
}
