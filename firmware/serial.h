/* The UART to the host: received bytes wait in a ring buffer filled by the receive interrupt,
   sent bytes in one drained by the data-register-empty interrupt. */
#ifndef SERIAL_H
#define SERIAL_H

#include <stdint.h>

void SerialInit(void);
/* The next received byte, or -1 when none is waiting. */
int SerialRead(void);
/* True when a received byte is waiting. */
uint8_t SerialAvailable(void);
/* Queues one byte; waits only while the send buffer is full. */
void SerialWrite(uint8_t byte);
void SerialWriteText(const char* text);

#endif
