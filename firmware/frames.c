/* A byte that does not fit the frame so far ends it; when that byte is a NUL it starts the next
   one, so a host's frame after any stray bytes is always taken. */
#include "frames.h"

#include "protocol.h"

static struct {
    uint8_t kind;
    uint8_t arg;
    uint8_t len; /* bytes of the frame so far */
} frames;

static uint8_t Fits(uint8_t byte) {
    switch (frames.len) {
        case 0:
            return byte == FRAME_START;
        case 1:
            return byte == FRAME_OPEN || byte == FRAME_VALUE;
        case 2:
            return 1;
        default:
            return (uint8_t)(byte ^ frames.arg) == 0xFF;
    }
}

enum FrameResult FramesTake(uint8_t byte, uint8_t* arg) {
    if (!Fits(byte)) {
        uint8_t lone = frames.len == 0;
        frames.len = byte == FRAME_START ? 1 : 0;
        return lone && byte == FRAME_ERROR ? FrameIgnored : FrameRefused;
    }
    if (frames.len == 1) frames.kind = byte;
    if (frames.len == 2) frames.arg = byte;
    if (++frames.len < FRAME_SIZE) return FrameMore;
    frames.len = 0;
    *arg = frames.arg;
    return frames.kind == FRAME_OPEN ? FrameOpen : FrameValue;
}
