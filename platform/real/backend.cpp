// PLACEHOLDER
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/mouse_driver.h"
#include "platform/platform.h"
#include "platform/ports.h"
// Answers platform calls with fixed values and keeps no state: output is dropped and opening the
// display succeeds.
bool DisplayOpen() { return true; }
void DisplayClose() {}
void ClearScreen() {}
void SetTextColor(int) {}
void WriteText(const std::string&) {}
void WriteLine() {}
// 13 is carriage return, what the terminal console also returns for an empty line.
char ReadChar() { return 13; }
std::string ReadLine(std::size_t) { return {}; }
void MoveCursor(int, int) {}
int CursorRow() { return 1; }
bool KeyWaiting() { return false; }
uint8_t ReadKeyCode() { return 0; }
void PortOut(uint16_t, uint8_t) {}
uint8_t PortIn(uint16_t) { return 0; }
// Writes through none of the pointers, so the caller's variables keep their earlier values.
void GetClockTime(int*, int*, int*, int*) {}
void GetClockDate(int*, int*, int*, int*) {}
void WaitMs(uint16_t) {}
void MouseInterrupt(MouseRegs*) {}
void PlatformStart(int, char**) {}
