// The one door by which a drive value reaches the data lines, in both programs: a value other
// than 0 only while what gives it leave says so, and between two directions the dead time of 0,
// counted on the monotonic clock from the moment the 0's write returned.
#pragma once
#include <cstdint>

// The dead time between two directions, microseconds: set by whoever drives (the window
// program: 50 ms x TimeFactor, as ScaledDelay waits it; play: 50 ms); 50 ms until then.
void GateSetDeadTimeUs(int64_t dead_time_us);
// Microseconds the port must still hold 0 before value may go out; 0 when it may go now.
int64_t DeadTimeLeftUs(uint8_t value);
// Writes value to the data lines if the car may have it, else 0; returns what was written. A
// value other than 0 goes out only when allowed (the window program: its arrow held with the
// window having the keys; play: the recording holds it now) and no dead time is left for it.
uint8_t GateOut(uint8_t value, bool allowed);
// Starts a drive afresh from the port just opened at 0, no direction before it (play's start);
// the dead time stays as set.
void GateReset();
// The drive value the gate last wrote (0 after a stop and resume of the process, which its
// signal handler ended with the port at 0).
uint8_t GateValue();
