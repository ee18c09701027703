// The text-mode dialogue before graphics: welcome screen, delay calibration, session name.
#pragma once
#include <string>

#include "common/globals.h"  // SessionName, set here

void ShowBanner();
void AskTimeFactor();
void AskSessionName();

// TimeFactor as the calibration prints it: 11 decimals, at most 11 significant digits,
// right-aligned in 13 characters (wider for a factor of 10 or more).
std::string FactorText(double factor);
