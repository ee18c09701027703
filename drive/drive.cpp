// Arrow keys to parallel-port values with a dead time between directions; DriveStep.
#include "drive/drive.h"

#include "common/arrows.h"
#include "common/clock.h"
#include "common/gate.h"
#include "common/globals.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "portlog/portlog.h"

uint8_t LastArrow = 0;

namespace {

// Left Shift's release byte. An enhanced keyboard with Num Lock on also sends it last when a
// gray arrow key is let go (the fake shift around the arrow), so it reads as "key released".
constexpr uint8_t ReleaseByte = 0xAA;
constexpr uint8_t EscCode = 27;
constexpr int32_t DeadTimeMs = 50;

// The dead time after the 0, as long as the gate counts it.
void WaitOutDeadTime(uint8_t value) {
    GateSetDeadTimeUs(int64_t{ScaledMs(DeadTimeMs)} * 1000);
    ScaledDelay(DeadTimeMs);
    for (int64_t left_us; (left_us = DeadTimeLeftUs(value)) > 0;)
        WaitMs(static_cast<uint16_t>(left_us < 65535000 ? (left_us + 999) / 1000 : 65535));
}

// The car drives only while its arrow may: once it may not (the arrow let go, the keys lost, the
// process stopped and resumed), 0 at this pass, and the arrow no longer counts as driving.
void KeepToTheKeys() {
    KeepPortToTheKeys();
    if (GateValue() == 0) LastArrow = 0;
}

}  // namespace

void HandleDriveKeys() {
    if (KeyWaiting() && PortIn(KbdDataPort) != ReleaseByte) {
        LastKey = ReadKeyCode();
        if (LastKey == 0) {
            LastKey = ReadKeyCode();
            const uint8_t value = ArrowValue(LastKey);
            if (value != 0 && LastKey != LastArrow) {
                LastArrow = LastKey;
                GateOut(0, true);
                WaitOutDeadTime(value);
                // Let go during the dead time, or before its keystroke was read: nothing drives.
                if (GateOut(value, ValueMayStand(value)) == 0) LastArrow = 0;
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
