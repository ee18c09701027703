// The PC mouse driver, called as software interrupt 0x33 with its registers.
#pragma once
#include <cstdint>

struct MouseRegs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

// Functions (in ax): 1 show cursor, 2 hide cursor (the driver's counter: visible while it is 0,
// hidden at start), 3 state (bx buttons: bit 0 left, 1 right, 2 middle; cx x; dx y, in screen
// pixels), 7 horizontal range (cx min, dx max), 8 vertical range (cx min, dx max).
void MouseInterrupt(MouseRegs* regs);
