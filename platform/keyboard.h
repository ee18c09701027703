// The BIOS keyboard buffer as the system reads it, and the window system's own word on the keys.
#pragma once
#include <cstdint>

#include "platform/keys.h"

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

// Whether key is down now, as the window system last told (not as the keyboard model's bytes
// and buffer show it, which may hold a key's events back behind an unread keystroke): false for
// every key while the window does not have the keys. Takes no events and does not wait. The
// drive asks it before any value other than 0 stands on the port.
bool KeyHeldNow(PcKey key);
// False from the moment the window loses the keys (another window focused, a keyboard grab by
// another client, the window hidden) until a key event or the focus comes back.
bool WindowHasKeys();
// Tells the user that letting the arrow go did not stop the car (the arrows follow the desktop's
// Num Lock, which is off) and how to stop it; the drive says it at every such release.
void TellArrowLeftDriving();
