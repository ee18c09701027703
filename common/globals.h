// The program's shared state and its one orderly way out, below everything that reads them.
#pragma once
#include <cstdint>
#include <string>

// The last key code read by HandleDriveKeys: a character code, or an extended key's scan code.
extern uint8_t LastKey;
// Multiplier of every scaled delay; 1.0 unless the dialogue's calibration replaced it.
extern double TimeFactor;
// Names the session file and is shown in the header; at most 12 characters, set once by the
// dialogue.
extern std::string SessionName;

// Shows CIKIS pressed, closes graphics, leaves the port at 0 and ends with status 0. Called from
// below (Esc, the menu, the window closed); the program's top (shell/main.cpp) defines it.
[[noreturn]] void ExitProgram();
