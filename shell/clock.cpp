// PLACEHOLDER
#include "shell/clock.h"
// With NowSeconds fixed at 0, calibration measures nothing and leaves 1.0.
double TimeFactor = 1.0;
double NowSeconds() { return 0; }
std::string DateTimeStamp() { return {}; }
void ScaledDelay(int32_t) {}
