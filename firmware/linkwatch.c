/* Timer1 in CTC mode measures the silence on the link in 16 us steps; its compare match puts the
   outputs to 0 right in the interrupt, so no state of the main loop can delay the stop. */
#include "linkwatch.h"

#include <avr/interrupt.h>
#include <avr/io.h>

#include "config.h"
#include "outputs.h"

#define TIMEOUT_TICKS ((uint16_t)((F_CPU / 256UL) * LINK_TIMEOUT_MS / 1000UL))
#define CLOCK_BITS (_BV(CS12)) /* prescaler 256 */

void LinkWatchInit(void) {
    TCCR1A = 0;
    TCCR1B = _BV(WGM12); /* CTC on OCR1A, clock stopped until the first byte */
    OCR1A = TIMEOUT_TICKS - 1;
    TIMSK1 = _BV(OCIE1A);
}

ISR(TIMER1_COMPA_vect) {
    TCCR1B = _BV(WGM12); /* stop until the next byte starts it again */
    OutputsSet(0);
}

void LinkWatchFeed(void) {
    uint8_t sreg = SREG;
    cli();
    TCCR1B = _BV(WGM12);
    TCNT1 = 0;
    TIFR1 = _BV(OCF1A);
    TCCR1B = _BV(WGM12) | CLOCK_BITS;
    SREG = sreg;
}
