/* The eight outputs: driven to 0 before anything else runs, then set from each byte. */
#include "outputs.h"

#include "cpu_map_atmega328p.h"

/* Runs from the reset vector before the C runtime sets up memory or calls main: the pins leave
   their reset state (inputs) straight for "output, low". Naked and in .init3, it may only write
   I/O registers. */
void OutputsReset(void) __attribute__((naked, used, section(".init3")));
void OutputsReset(void) {
    LOW_BITS_PORT &= (uint8_t)~LOW_BITS_MASK;
    HIGH_BITS_PORT &= (uint8_t)~HIGH_BITS_MASK;
    LOW_BITS_DDR |= LOW_BITS_MASK;
    HIGH_BITS_DDR |= HIGH_BITS_MASK;
}

void OutputsSet(uint8_t value) {
    uint8_t low = (uint8_t)(value << LOW_BITS_SHIFT) & LOW_BITS_MASK;
    uint8_t high = (uint8_t)(value >> HIGH_BITS_SHIFT) & HIGH_BITS_MASK;
    LOW_BITS_PORT = (uint8_t)((LOW_BITS_PORT & ~LOW_BITS_MASK) | low);
    HIGH_BITS_PORT = (uint8_t)((HIGH_BITS_PORT & ~HIGH_BITS_MASK) | high);
}

uint8_t OutputsGet(void) {
    uint8_t low = (uint8_t)((LOW_BITS_PORT & LOW_BITS_MASK) >> LOW_BITS_SHIFT);
    uint8_t high = (uint8_t)((HIGH_BITS_PORT & HIGH_BITS_MASK) << HIGH_BITS_SHIFT);
    return (uint8_t)(low | high);
}
