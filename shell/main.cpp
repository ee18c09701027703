// PLACEHOLDER until the start-up sequence lands.
#include "shell/main.h"
#include "platform/platform.h"
uint8_t LastKey = 0;
void RequireCpu286() {}
void StartUp() {}
void ExitProgram() { __builtin_exit(0); }
int ProgramMain(int argc, char** argv) { PlatformStart(argc, argv); return 0; }
