// Keys pressed on a private X server by a client of its own, through XTest, for the tests of the
// real backend's window (fakekeys.cpp: apart, as X11's macros clash with the keyboard's names).
#pragma once

// Whether this build can press keys through XTest.
bool FakeKeysAvailable();
// Connects to the X server at display and gives the SDL window the input focus once it is in
// sight; false if either cannot be done.
bool FakeKeysOpen(const char* display, void* sdl_window);
// Presses or releases the key of the keysym ("Up"); the server has handled it on return.
bool FakeKey(const char* keysym, bool down);
void FakeKeysClose();
