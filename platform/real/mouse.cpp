// The PC mouse driver's functions 1, 2, 3, 7 and 8 over the pointer the window reports.
#include "platform/buttons.h"
#include "platform/graphics.h"
#include "platform/mouse_driver.h"
#include "platform/real/real.h"

namespace {

struct MouseState {
    int pointer_x = ScreenWidth / 2, pointer_y = ScreenHeight / 2;  // where the pointer is
    int x = ScreenWidth / 2, y = ScreenHeight / 2;  // the driver's position, inside its range
    int min_x = 0, max_x = ScreenWidth - 1;
    int min_y = 0, max_y = ScreenHeight - 1;
    int counter = -1;  // the driver's hide counter: the cursor shows while it is 0
};
MouseState mouse;

int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

void PlaceInRange() {
    int x = Clamp(mouse.pointer_x, mouse.min_x, mouse.max_x);
    int y = Clamp(mouse.pointer_y, mouse.min_y, mouse.max_y);
    if (x == mouse.x && y == mouse.y) return;
    mouse.x = x;
    mouse.y = y;
}

// The driver takes the range in either order.
void SetRange(int a, int b, int* lo, int* hi) {
    *lo = a < b ? a : b;
    *hi = a < b ? b : a;
}

}  // namespace

void MousePointerAt(int x, int y) {
    mouse.pointer_x = x;
    mouse.pointer_y = y;
    PlaceInRange();
}

void MouseButtonChange(int bit, bool down) {
    ButtonChange(bit, down);
}

bool MouseCursorShown(int* x, int* y) {
    *x = mouse.x;
    *y = mouse.y;
    return mouse.counter == 0;
}

void MouseInterrupt(MouseRegs* regs) {
    switch (regs->ax) {
        case 1:
            if (mouse.counter < 0) ++mouse.counter;
            break;
        case 2:
            --mouse.counter;
            break;
        case 3:
            PumpEvents(PumpQuery);
            regs->bx = ButtonsQueried();
            regs->cx = static_cast<uint16_t>(mouse.x);
            regs->dx = static_cast<uint16_t>(mouse.y);
            break;
        case 7:
            SetRange(static_cast<int16_t>(regs->cx), static_cast<int16_t>(regs->dx), &mouse.min_x,
                     &mouse.max_x);
            PlaceInRange();
            break;
        case 8:
            SetRange(static_cast<int16_t>(regs->cx), static_cast<int16_t>(regs->dx), &mouse.min_y,
                     &mouse.max_y);
            PlaceInRange();
            break;
        default:
            break;
    }
}
