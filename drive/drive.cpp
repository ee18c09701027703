// Arrow keys to parallel-port values with a dead time between directions; DriveStep.
#include "drive/drive.h"

#include "common/clock.h"
#include "common/globals.h"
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

// The port value an arrow key's scan code drives; 0 for any other key.
uint8_t DriveValue(uint8_t scan) {
    switch (scan) {
        case 72:
            return 1;  // Up
        case 80:
            return 2;  // Down
        case 75:
            return 4;  // Left
        case 77:
            return 8;  // Right
        default:
            return 0;
    }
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
                PortOut(LptDataPort, 0);
                ScaledDelay(DeadTimeMs);
                PortOut(LptDataPort, value);
            }
        } else if (LastKey == EscCode) {
            ExitProgram();
        }
        return;
    }
    if (PortIn(KbdDataPort) == ReleaseByte) {
        PortOut(LptDataPort, 0);
        LastArrow = 0;
    }
}

void DriveStep() {
    HandleDriveKeys();
    UpdatePortLog(PortIn(LptDataPort));
}
