/* The board firmware: each received byte is a port value put on the pins and echoed back; the
   link watchdog puts every pin back to 0 when the host falls silent. */
#include <avr/interrupt.h>
#include <avr/sleep.h>

#include "config.h"
#include "linkwatch.h"
#include "outputs.h"
#include "serial.h"

/* Sleeps until an interrupt unless a byte is already waiting: the check and the sleep happen
   with interrupts off, and sei's one-instruction delay closes the gap. */
static void SleepUntilWork(void) {
    cli();
    if (!SerialAvailable()) {
        sleep_enable();
        sei();
        sleep_cpu();
        sleep_disable();
    }
    sei();
}

int main(void) {
    OutputsSet(0);
    SerialInit();
    LinkWatchInit();
    set_sleep_mode(SLEEP_MODE_IDLE);
    sei();
    SerialWriteText(HELLO_LINE);
    for (;;) {
        int byte = SerialRead();
        if (byte >= 0) {
            LinkWatchFeed();
            OutputsSet((uint8_t)byte);
            SerialWrite(OutputsGet());
        }
        if (byte < 0) SleepUntilWork();
    }
}
