// Time of day in seconds, the date-time stamp, and the delay scaled by the calibrated factor.
#pragma once
#include <cstdint>
#include <string>

#include "common/globals.h"  // TimeFactor

// Seconds since midnight with tenths, 0.0 to 86399.9.
double NowSeconds();
// "hour#minute#second#day#month#year", plain decimal numbers.
std::string DateTimeStamp();
// n * TimeFactor milliseconds, rounded half away from zero, clamped to 0..65535: the wait's length.
uint16_t ScaledMs(int32_t n);
// Waits ScaledMs(n) milliseconds.
void ScaledDelay(int32_t n);
// The same wait, ended early (returning true) by a keystroke or by a key released since
// KeyReleaseCount() gave releases_since.
bool ScaledDelayOrKey(int32_t n, uint32_t releases_since);
