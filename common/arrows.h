// The arrows that drive the car: each scan code's drive value, and whether a value may stand on
// the port, by the keys held now.
#pragma once
#include <cstdint>

// The port value an arrow key's scan code drives (72 Up 1, 80 Down 2, 75 Left 4, 77 Right 8); 0
// for any other key.
uint8_t ArrowValue(uint8_t scan);
// Whether a drive value may stand on the port now: a key meaning its direction (the gray arrow,
// or the keypad's while it makes no digit) is held, the window having the keys; or, with the
// arrows following the desktop's Num Lock, its arrow was let go with Num Lock off, which sends
// no release byte on a PC (the user is told how to stop, once for each such release).
bool ValueMayStand(uint8_t value);
// 0 on the port at once when the value there may no longer stand: at every pass of the drive,
// and in the waits in which the drive stands still (a mouse button held on a check box).
void KeepPortToTheKeys();
