// The FocusOut cases checked on a private X server's window (focusout_cases.cpp).
#pragma once

int FocusOutCaseCount();
const char* FocusOutCaseName(int i);
// Whether the case's FocusOut should take the window's keys.
bool FocusOutCaseTakes(int i);
// On the X server at display: a bit for each case WindowSystemKeysTaken answers wrongly, or
// 1 << 30 when no window could be made there. Sets DISPLAY; for a child process.
int FocusOutWrongCases(const char* display);
