/* UART at the configured speed with interrupt-fed ring buffers in both directions. */
#include "serial.h"

#include <avr/interrupt.h>
#include <avr/io.h>

#include "config.h"

#define UBRR_VALUE ((F_CPU / (8UL * BAUD_RATE)) - 1) /* double speed: 16 for 115200 at 16 MHz */

/* head is written by the side that adds, tail by the side that takes. */
static struct {
    uint8_t rx[RX_BUFFER_SIZE];
    volatile uint8_t rx_head; /* receive interrupt */
    volatile uint8_t rx_tail; /* main loop */
    uint8_t tx[TX_BUFFER_SIZE];
    volatile uint8_t tx_head; /* main loop */
    volatile uint8_t tx_tail; /* data-register-empty interrupt */
} serial;

void SerialInit(void) {
    UCSR0A = _BV(U2X0); /* before the divisor: a simulator takes the rate when UBRR is set */
    UBRR0H = (uint8_t)(UBRR_VALUE >> 8);
    UBRR0L = (uint8_t)UBRR_VALUE;
    UCSR0C = _BV(UCSZ01) | _BV(UCSZ00); /* 8 data bits, no parity, 1 stop bit */
    UCSR0B = _BV(RXEN0) | _BV(TXEN0) | _BV(RXCIE0);
}

ISR(USART_RX_vect) {
    uint8_t byte = UDR0;
    uint8_t next = (uint8_t)((serial.rx_head + 1) & (RX_BUFFER_SIZE - 1));
    if (next != serial.rx_tail) { /* full: the byte is dropped, its echo missing tells the host */
        serial.rx[serial.rx_head] = byte;
        serial.rx_head = next;
    }
}

ISR(USART_UDRE_vect) {
    uint8_t tail = serial.tx_tail;
    UDR0 = serial.tx[tail];
    tail = (uint8_t)((tail + 1) & (TX_BUFFER_SIZE - 1));
    serial.tx_tail = tail;
    if (tail == serial.tx_head) UCSR0B &= (uint8_t)~_BV(UDRIE0);
}

uint8_t SerialAvailable(void) {
    return serial.rx_head != serial.rx_tail;
}

int SerialRead(void) {
    uint8_t tail = serial.rx_tail;
    if (serial.rx_head == tail) return -1;
    uint8_t byte = serial.rx[tail];
    serial.rx_tail = (uint8_t)((tail + 1) & (RX_BUFFER_SIZE - 1));
    return byte;
}

void SerialWrite(uint8_t byte) {
    uint8_t head = serial.tx_head;
    uint8_t next = (uint8_t)((head + 1) & (TX_BUFFER_SIZE - 1));
    while (next == serial.tx_tail) {
    }
    serial.tx[head] = byte;
    serial.tx_head = next;
    UCSR0B |= _BV(UDRIE0);
}

void SerialWriteText(const char* text) {
    while (*text != '\0') SerialWrite((uint8_t)*text++);
}
