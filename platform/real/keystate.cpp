// Which keys are down and whether the window has the keys, as the window's events tell it.
#include "platform/keyboard.h"
#include "platform/real/real.h"

namespace {

struct KeyState {
    bool down[Key_Count] = {};
    bool has_keys = true;
};
KeyState keystate;

}  // namespace

void KeyStateChange(int scancode, bool down) {
    keystate.has_keys = true;
    const PcKey key = ScancodeToPcKey(scancode);
    if (key != Key_None) keystate.down[key] = down;
}

void KeyStateLost() {
    keystate = KeyState{};
    keystate.has_keys = false;
}

void KeyStateBack() {
    keystate.has_keys = true;
}

bool KeyHeldNow(PcKey key) {
    return keystate.has_keys && key > Key_None && key < Key_Count && keystate.down[key];
}

bool WindowHasKeys() {
    return keystate.has_keys;
}
