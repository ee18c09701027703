// Time of day in seconds with tenths, the date-time stamp, and the delay scaled by TimeFactor.
#include "common/clock.h"

#include <cmath>

#include "common/globals.h"
#include "platform/clock.h"

double NowSeconds() {
    int hour = 0, minute = 0, second = 0, hundredths = 0;
    GetClockTime(&hour, &minute, &second, &hundredths);
    const long whole = hour * 3600L + minute * 60L + second;
    // Built from the count of tenths so the result is the double nearest "whole.tenth".
    return static_cast<double>(whole * 10 + hundredths / 10) / 10.0;
}

std::string DateTimeStamp() {
    int year = 0, month = 0, day = 0, day_of_week = 0;
    GetClockDate(&year, &month, &day, &day_of_week);
    int hour = 0, minute = 0, second = 0, hundredths = 0;
    GetClockTime(&hour, &minute, &second, &hundredths);
    return std::to_string(hour) + "#" + std::to_string(minute) + "#" + std::to_string(second) +
           "#" + std::to_string(day) + "#" + std::to_string(month) + "#" + std::to_string(year);
}

uint16_t ScaledMs(int32_t n) {
    const double product = static_cast<double>(n) * TimeFactor;
    // A negative factor (a calibration across midnight) or not-a-number waits nothing.
    double ms = 0;
    if (product > 0) ms = std::round(product);
    if (ms > 65535) ms = 65535;
    return static_cast<uint16_t>(ms);
}

void ScaledDelay(int32_t n) {
    WaitMs(ScaledMs(n));
}

bool ScaledDelayOrKey(int32_t n, uint32_t releases_since) {
    return WaitMsOrKey(ScaledMs(n), releases_since);
}
