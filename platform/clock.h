// The system clock and the millisecond wait.
#pragma once
#include <cstdint>

// Local time of day; hundredths 0-99.
void GetClockTime(int* hour, int* minute, int* second, int* hundredths);
// Local date; day of week 0 = Sunday.
void GetClockDate(int* year, int* month, int* day, int* day_of_week);
// Waits ms milliseconds without spinning; the display stays presented meanwhile.
void WaitMs(uint16_t ms);
// Monotonic clock in microseconds (the clock of the trace): the system's (platform/system), or
// the scripted backend's virtual clock.
int64_t MonotonicUs();
// Like WaitMs, but ends early, returning true, once a keystroke is waiting or a key has been
// released since KeyReleaseCount() gave releases_since.
bool WaitMsOrKey(uint16_t ms, uint32_t releases_since);
