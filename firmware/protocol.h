/* The link between host and board, shared by the firmware and the host's serial backend.

   After reset the board drives 0 and sends the hello line; it drives nothing until the host's
   open frame, then takes values only as frames. A frame is four bytes: NUL, its kind, an
   argument and the argument's complement. Text never holds a NUL, so no text (a modem probe, a
   serial monitor's typing) can form a frame; stray binary forms one by chance once in 2^24.
     host -> board  open:   00 FF 02 FD    (the protocol version and its complement)
     host -> board  value:  00 FE V ~V
     board -> host  the same frame back: the open taken, or the value the pins now drive
     board -> host  '?' for each byte that fits no frame: it drives nothing and is not counted
                    as a sign of life. A '?' that comes alone gets no answer, so a terminal
                    echoing the board's own answers back ends after one round. */
#ifndef PROTOCOL_H
#define PROTOCOL_H

#define PROTOCOL_VERSION 2
#define PROTOCOL_VERSION_TEXT "2"
#define HELLO_TEXT "YOLKUMAN-BOARD " PROTOCOL_VERSION_TEXT
#define HELLO_LINE HELLO_TEXT "\r\n"

#define FRAME_SIZE 4
#define FRAME_START 0x00
#define FRAME_OPEN 0xFF
#define FRAME_VALUE 0xFE
#define FRAME_ERROR 0x3F /* '?': what a serial monitor shows for text the board refuses */

#endif
