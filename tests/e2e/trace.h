// The program's --trace file: "<monotonic microseconds> <value>" per line, and waiting on things.
#pragma once
#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/xserver.h"

struct TraceLine {
    int64_t us = 0;
    int value = 0;
};

// Every complete line of the file; a malformed line ends the list (and sets *malformed).
std::vector<TraceLine> ReadTrace(const std::string& path, bool* malformed = nullptr);
// The values alone, for comparing sequences.
std::vector<int> TraceValues(const std::vector<TraceLine>& trace);
// Index of the first line at or after `from` with this value and written at or after since_us.
int FindTraceValue(const std::vector<TraceLine>& trace, int value, size_t from = 0,
                   int64_t since_us = 0);

// Polls cond every poll_us until it holds or timeout_ms passes; returns its last answer.
template <class Cond>
bool WaitFor(Cond cond, int timeout_ms, long poll_us = 1000) {
    int64_t deadline = ClockUs() + int64_t{timeout_ms} * 1000;
    while (ClockUs() < deadline) {
        if (cond()) return true;
        timespec ts{0, poll_us * 1000};
        nanosleep(&ts, nullptr);
    }
    return cond();
}
