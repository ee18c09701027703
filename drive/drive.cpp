// Arrow keys to parallel-port values with a dead time between directions; DriveStep.
#include "drive/drive.h"

#include "common/clock.h"
#include "common/globals.h"
#include "drive/gate.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/ports.h"
#include "portlog/portlog.h"

uint8_t LastArrow = 0;

namespace {

// Left Shift's release byte. An enhanced keyboard with Num Lock on also sends it last when a
// gray arrow key is let go (the fake shift around the arrow), so it reads as "key released".
constexpr uint8_t ReleaseByte = 0xAA;
constexpr uint8_t EscCode = 27;
constexpr int32_t DeadTimeMs = 50;

struct DriveState {
    bool told_left_driving = false;  // the current release that left the car driving was said
};
DriveState drive;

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

const ArrowKeys* FindArrow(uint8_t scan) {
    for (const ArrowKeys& a : ArrowTable) {
        if (a.scan == scan) return &a;
    }
    return nullptr;
}

// The port value an arrow key's scan code drives; 0 for any other key.
uint8_t DriveValue(uint8_t scan) {
    const ArrowKeys* arrow = FindArrow(scan);
    return arrow != nullptr ? arrow->value : 0;
}

// Whether a key meaning the arrow is down, the window having the keys: the gray arrow, or the
// keypad's key while it makes no digit.
bool ArrowHeld(const ArrowKeys& arrow) {
    if (!WindowHasKeys()) return false;
    if (KeyHeldNow(arrow.gray)) return true;
    return KeyHeldNow(arrow.keypad) && !KeyMakesText(arrow.keypad, KeyboardNumLockOn());
}

// Whether the arrow's value may stand on the port: while the arrow is held; and, with the arrows
// following the desktop's Num Lock, after a release that sent no release byte because Num Lock
// was off, as a PC keyboard's would (the user is told how to stop).
bool MayDrive(uint8_t scan) {
    const ArrowKeys* arrow = FindArrow(scan);
    if (arrow == nullptr) return false;
    if (ArrowHeld(*arrow)) {
        drive.told_left_driving = false;
        return true;
    }
    if (!WindowHasKeys() || !ArrowLeftDriving(arrow->gray)) return false;
    if (!drive.told_left_driving) TellArrowLeftDriving();
    drive.told_left_driving = true;
    return true;
}

// The dead time after the 0, as long as the gate counts it.
void WaitOutDeadTime(uint8_t value) {
    GateSetDeadTimeUs(int64_t{ScaledMs(DeadTimeMs)} * 1000);
    ScaledDelay(DeadTimeMs);
    for (int64_t left_us; (left_us = DeadTimeLeftUs(value)) > 0;)
        WaitMs(static_cast<uint16_t>(left_us < 65535000 ? (left_us + 999) / 1000 : 65535));
}

// The car drives only while its arrow may: once it may not (the arrow let go, the keys lost, the
// process stopped and resumed), 0 at this pass.
void KeepToTheKeys() {
    if (LastArrow == 0) return;
    if (GateValue() != 0 && MayDrive(LastArrow)) return;
    if (GateValue() != 0) GateOut(0, true);
    LastArrow = 0;
}

}  // namespace

void HandleDriveKeys() {
    if (KeyWaiting() && PortIn(KbdDataPort) != ReleaseByte) {
        LastKey = ReadKeyCode();
        if (LastKey == 0) {
            LastKey = ReadKeyCode();
            const uint8_t value = DriveValue(LastKey);
            if (value != 0 && LastKey != LastArrow) {
                LastArrow = LastKey;
                drive.told_left_driving = false;
                GateOut(0, true);
                WaitOutDeadTime(value);
                // Let go during the dead time, or before its keystroke was read: nothing drives.
                if (GateOut(value, MayDrive(LastArrow)) == 0) LastArrow = 0;
            }
        } else if (LastKey == EscCode) {
            ExitProgram();
        }
    } else if (PortIn(KbdDataPort) == ReleaseByte) {
        GateOut(0, true);
        LastArrow = 0;
    }
    KeepToTheKeys();
}

void DriveStep() {
    HandleDriveKeys();
    UpdatePortLog(PortIn(LptDataPort));
}
