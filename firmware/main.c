/* The board firmware: once the host has opened the link, each value frame is put on the pins
   and answered with the value driven; anything else drives nothing. The link watchdog puts
   every pin back to 0 when no frame has come for a while. */
#include <avr/interrupt.h>
#include <avr/sleep.h>

#include "config.h"
#include "frames.h"
#include "linkwatch.h"
#include "outputs.h"
#include "protocol.h"
#include "serial.h"

/* Set by the host's open frame; only a reset (a new host) clears it. */
static uint8_t link_open;

static void Answer(uint8_t kind, uint8_t arg) {
    SerialWrite(FRAME_START);
    SerialWrite(kind);
    SerialWrite(arg);
    SerialWrite((uint8_t)~arg);
}

/* Only a whole frame the board accepts counts as a sign of life for the watchdog: stray bytes
   coming on and on must not keep the car moving. */
static void Take(uint8_t byte) {
    uint8_t arg = 0;
    switch (FramesTake(byte, &arg)) {
        case FrameOpen:
            if (arg != PROTOCOL_VERSION) break;
            link_open = 1;
            LinkWatchFeed();
            OutputsSet(0);
            Answer(FRAME_OPEN, arg);
            return;
        case FrameValue:
            if (!link_open) break;
            LinkWatchFeed();
            OutputsSet(arg);
            Answer(FRAME_VALUE, OutputsGet());
            return;
        case FrameRefused:
            break;
        default:
            return;
    }
    SerialWrite(FRAME_ERROR);
}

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
        if (byte >= 0)
            Take((uint8_t)byte);
        else
            SleepUntilWork();
    }
}
