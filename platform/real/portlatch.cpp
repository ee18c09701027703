// The simulated port: a latch that reads back the last byte written.
#include "platform/real/portbackend.h"

namespace {

// Read by the signal handlers too.
struct LatchState {
    volatile uint8_t value = 0;
};
LatchState latch;

}  // namespace

void LatchOpen() {
    latch.value = 0;
}

void LatchWrite(uint8_t value) {
    latch.value = value;
}

uint8_t LatchRead() {
    return latch.value;
}

void LatchZeroFromSignal() {
    latch.value = 0;
}

void LatchClose() {
    latch.value = 0;
}
