// The BIOS keyboard buffer as the system reads it.
#pragma once
#include <cstdint>

// True if a keystroke is waiting; does not take it.
bool KeyWaiting();
// True if a keystroke that KeyWaiting last saw is still waiting (left unread by the reads since);
// takes no events and does not wait, so one that comes after that look is not seen here.
bool KeyLeftWaiting();
// Grows by one at every key release; a release puts nothing in the buffer, so a wait that is to
// end on one watches this count.
uint32_t KeyReleaseCount();
// Takes the next keystroke: its character code, or 0 and then (on the next call) the scan code
// of an extended key. Waits for one if none is waiting.
uint8_t ReadKeyCode();
