// The millisecond wait: the window's events are handled and the picture presented meanwhile.
// Apart from the clock, which needs no window.
#include "platform/clock.h"
#include "platform/real/real.h"

void WaitMs(uint16_t ms) {
    WaitUntilUs(MonotonicUs() + int64_t{ms} * 1000);
}

bool WaitMsOrKey(uint16_t ms, uint32_t releases_since) {
    return WaitUntilUsOrKey(MonotonicUs() + int64_t{ms} * 1000, true, releases_since);
}
