/* Compile-time settings of the board firmware: clock, link speed, watchdog, buffers. */
#ifndef CONFIG_H
#define CONFIG_H

#ifndef F_CPU
#define F_CPU 16000000UL /* Arduino Uno/Nano crystal, Hz */
#endif

#define BAUD_RATE 115200UL /* 8N1, the host's setting */

/* No frame for this long: every output goes to 0 (the host resends at least every 100 ms). */
#define LINK_TIMEOUT_MS 300

/* Ring buffer sizes in bytes, powers of two (indexes wrap by mask). */
#define RX_BUFFER_SIZE 64
#define TX_BUFFER_SIZE 64

#endif
