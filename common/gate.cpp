// The one door by which a drive value reaches the data lines; see gate.h.
#include "common/gate.h"

#include "platform/clock.h"
#include "platform/ports.h"

namespace {

struct GateState {
    int64_t dead_time_us = 50000;
    uint8_t on_port = 0;        // the value last written
    uint8_t direction = 0;      // the last value other than 0 written
    int64_t zero_since_us = 0;  // when the write of the 0 that ended it returned
};
GateState gate;

// A stop and resume of the process: the port was set to 0 as it resumed; another direction
// waits the dead time from there.
void LookForResume() {
    if (!PortStoppedAndResumed()) return;
    gate.on_port = 0;
    gate.zero_since_us = MonotonicUs();
}

void Write(uint8_t value) {
    PortOut(LptDataPort, value);
    if (value == 0 && gate.on_port != 0) gate.zero_since_us = MonotonicUs();
    if (value != 0) gate.direction = value;
    gate.on_port = value;
}

}  // namespace

void GateSetDeadTimeUs(int64_t dead_time_us) {
    gate.dead_time_us = dead_time_us;
}

int64_t DeadTimeLeftUs(uint8_t value) {
    LookForResume();
    if (value == 0 || value == gate.on_port) return 0;
    // Straight from one direction to another: the 0 has not even been written.
    if (gate.on_port != 0) return gate.dead_time_us;
    if (gate.direction == 0 || value == gate.direction) return 0;
    const int64_t left = gate.zero_since_us + gate.dead_time_us - MonotonicUs();
    return left > 0 ? left : 0;
}

uint8_t GateOut(uint8_t value, bool allowed) {
    LookForResume();
    if (value != 0 && (!allowed || DeadTimeLeftUs(value) > 0)) value = 0;
    Write(value);
    return value;
}

void GateReset() {
    const int64_t dead_time_us = gate.dead_time_us;
    gate = GateState{};
    gate.dead_time_us = dead_time_us;
}

uint8_t GateValue() {
    LookForResume();
    return gate.on_port;
}
