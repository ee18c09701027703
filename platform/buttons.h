// The mouse buttons as the driver's state query reports them, for both backends: the window's
// button changes in the order they came, each one standing until the program's loops have seen
// it, so that a press and its release that arrive together are still a click.
#pragma once
#include <cstdint>

// A button went down or up: bit 0 left, 1 right, 2 middle (any of the 16 mask bits is taken).
// Set by the backend as the window (or the script) reports it.
void ButtonChange(int bit, bool down);
// The mask the driver's function 3 reports now; this query counts as one look at it.
uint16_t ButtonsQueried();
// A pass of the polling loops begins: called at the keyboard's paced look, once in every pass.
void ButtonsNewPass();
// No button down and none waiting: a fresh start.
void ButtonsReset();
