// PLACEHOLDER
#include "shell/dialogue.h"
std::string SessionName;
void ShowBanner() {}
void AskTimeFactor() {}
void AskSessionName() {}
