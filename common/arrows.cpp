// The arrows that drive the car, and whether the value on the port may stand by the keys held.
#include "common/arrows.h"

#include "common/gate.h"
#include "platform/keyboard.h"
#include "platform/keys.h"

namespace {

// An arrow's scan code: its port value, the gray arrow key and the keypad key that make it.
struct ArrowKeys {
    uint8_t scan, value;
    PcKey gray, keypad;
};
constexpr ArrowKeys ArrowTable[] = {
    {72, 1, Key_Up, Key_KP8},
    {80, 2, Key_Down, Key_KP2},
    {75, 4, Key_Left, Key_KP4},
    {77, 8, Key_Right, Key_KP6},
};

struct ArrowState {
    bool told_left_driving = false;  // the release that now leaves the car driving was said
};
ArrowState arrows;

bool Held(const ArrowKeys& arrow) {
    if (!WindowHasKeys()) return false;
    if (KeyHeldNow(arrow.gray)) return true;
    return KeyHeldNow(arrow.keypad) && !KeyMakesText(arrow.keypad, KeyboardNumLockOn());
}

}  // namespace

uint8_t ArrowValue(uint8_t scan) {
    for (const ArrowKeys& a : ArrowTable) {
        if (a.scan == scan) return a.value;
    }
    return 0;
}

bool ValueMayStand(uint8_t value) {
    for (const ArrowKeys& a : ArrowTable) {
        if (a.value != value) continue;
        // Said once for each release that leaves the car driving: not again when the keypad's
        // key of the direction, held meanwhile, is let go or made a digit by a Shift.
        const bool left_driving = WindowHasKeys() && ArrowLeftDriving(a.gray);
        if (!left_driving) arrows.told_left_driving = false;
        if (Held(a)) return true;
        if (!left_driving) return false;
        if (!arrows.told_left_driving) TellArrowLeftDriving();
        arrows.told_left_driving = true;
        return true;
    }
    return false;
}

void KeepPortToTheKeys() {
    const uint8_t value = GateValue();
    if (value != 0 && !ValueMayStand(value)) GateOut(0, true);
}
