// The system clock: local time and date, and the monotonic clock of the trace.
#include <time.h>

#include "platform/clock.h"

namespace {

void LocalNow(struct tm* local, long* nanoseconds) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    localtime_r(&now.tv_sec, local);
    *nanoseconds = now.tv_nsec;
}

}  // namespace

int64_t MonotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

void GetClockTime(int* hour, int* minute, int* second, int* hundredths) {
    struct tm local = {};
    long ns = 0;
    LocalNow(&local, &ns);
    *hour = local.tm_hour;
    *minute = local.tm_min;
    *second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second reads as :59
    *hundredths = static_cast<int>(ns / 10000000);
}

void GetClockDate(int* year, int* month, int* day, int* day_of_week) {
    struct tm local = {};
    long ns = 0;
    LocalNow(&local, &ns);
    *year = local.tm_year + 1900;
    *month = local.tm_mon + 1;
    *day = local.tm_mday;
    *day_of_week = local.tm_wday;
}
