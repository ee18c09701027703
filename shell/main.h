// The program's entry: processor check, start-up, main loop and the one orderly way out.
#pragma once
#include <cstdint>

// The last key code read by HandleDriveKeys: a character code, or an extended key's scan code.
extern uint8_t LastKey;

// Passes on any processor this program can be built for.
void RequireCpu286();
// The start-up sequence, from the dialogue to the finished screen and the port at 0.
void StartUp();
// The start-up's drawing steps, from the background to the car.
void DrawStartupScreen();
// Shows CIKIS pressed, closes graphics, leaves the port at 0 and ends with status 0.
[[noreturn]] void ExitProgram();
// The whole program: what main() runs, and what the test harness runs in a child process.
int ProgramMain(int argc, char** argv);
