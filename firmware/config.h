/* Compile-time settings of the board firmware: clock, link speed, watchdog, hello line. */
#ifndef CONFIG_H
#define CONFIG_H

#ifndef F_CPU
#define F_CPU 16000000UL /* Arduino Uno/Nano crystal, Hz */
#endif

#define BAUD_RATE 115200UL /* 8N1, the host's setting */

/* No byte for this long: every output goes to 0 (the host resends at least every 100 ms). */
#define LINK_TIMEOUT_MS 300

/* Sent once after reset; the digit is the protocol version the host checks. */
#define HELLO_LINE "YOLKUMAN-BOARD 1\r\n"

/* Ring buffer sizes in bytes, powers of two (indexes wrap by mask). */
#define RX_BUFFER_SIZE 64
#define TX_BUFFER_SIZE 64

#endif
