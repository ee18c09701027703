// PLACEHOLDER
#include "platform/keys.h"
void KeyboardEvent(PcKey, KeyAction, bool, uint8_t) {}
void KeyboardText(uint8_t) {}
bool KeyMakesText(PcKey) { return false; }
uint8_t KeyboardLastByte() { return 0; }
bool KeyBufferEmpty() { return true; }
uint16_t KeyBufferTake() { return 0; }
void KeyboardReset() {}
