/* The host's bytes gathered into frames (see protocol.h). */
#ifndef FRAMES_H
#define FRAMES_H

#include <stdint.h>

enum FrameResult {
    FrameMore,    /* the byte belongs to a frame not yet whole */
    FrameRefused, /* the byte fits no frame: answer it with FRAME_ERROR */
    FrameIgnored, /* a lone FRAME_ERROR byte: no answer */
    FrameOpen,    /* an open frame is whole; *arg is its version */
    FrameValue    /* a value frame is whole; *arg is the value */
};

/* Takes one received byte; *arg is set with FrameOpen and FrameValue. */
enum FrameResult FramesTake(uint8_t byte, uint8_t* arg);

#endif
