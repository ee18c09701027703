// The program's shared state, each at its value before the dialogue.
#include "common/globals.h"

uint8_t LastKey = 0;
double TimeFactor = 1.0;
std::string SessionName;
