/* The eight outputs that carry the port value to the driver board. */
#ifndef OUTPUTS_H
#define OUTPUTS_H

#include <stdint.h>

/* Drives data bit n on its pin (see cpu_map_atmega328p.h). */
void OutputsSet(uint8_t value);
/* The value the pins drive now. */
uint8_t OutputsGet(void);

#endif
