/* Every pin the board drives, named once: moving a wire changes one line here. */
#ifndef CPU_MAP_ATMEGA328P_H
#define CPU_MAP_ATMEGA328P_H

#include <avr/io.h>

/* Data bits 0..5 are Arduino D2..D7 = PD2..PD7. */
#define LOW_BITS_DDR DDRD
#define LOW_BITS_PORT PORTD
#define LOW_BITS_SHIFT 2   /* data bit 0 is PD2 */
#define LOW_BITS_MASK 0xFC /* PD2..PD7; PD0/PD1 are the UART */

/* Data bits 6..7 are Arduino D8..D9 = PB0..PB1. */
#define HIGH_BITS_DDR DDRB
#define HIGH_BITS_PORT PORTB
#define HIGH_BITS_SHIFT 6   /* data bit 6 is PB0 */
#define HIGH_BITS_MASK 0x03 /* PB0..PB1 */

#endif
