// The text-mode dialogue before graphics: welcome screen, delay calibration, session name.
#pragma once
#include <string>

// Names the session file and is shown in the header; at most 12 characters, set once here.
extern std::string SessionName;

void ShowBanner();
void AskTimeFactor();
void AskSessionName();
