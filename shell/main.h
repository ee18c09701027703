// The program's entry: processor check, start-up, main loop and the one orderly way out.
#pragma once
#include "common/globals.h"  // LastKey, ExitProgram

// Passes on any processor this program can be built for.
void RequireCpu286();
// The start-up sequence, from the dialogue to the finished screen and the port at 0.
void StartUp();
// The start-up's drawing steps, from the background to the car.
void DrawStartupScreen();
// The whole program: what main() runs, and what the test harness runs in a child process.
int ProgramMain(int argc, char** argv);
