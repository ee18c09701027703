// Opening the graphics screen, and the thin layer over the mouse driver.
#include "ui/kit/mouse.h"

#include <cstdlib>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/graphics.h"
#include "platform/mouse_driver.h"

namespace {

// Driver function numbers.
enum : uint16_t { ShowCursorFn = 1, HideCursorFn = 2, StateFn = 3, XRangeFn = 7, YRangeFn = 8 };

MouseRegs CallMouse(uint16_t function, uint16_t cx = 0, uint16_t dx = 0) {
    MouseRegs regs;
    regs.ax = function;
    regs.cx = cx;
    regs.dx = dx;
    MouseInterrupt(&regs);
    return regs;
}

// The graphics message, then the end with a status of its own, so no caller takes it for success.
[[noreturn]] void GraphicsFailed() {
    // The number is always -11, whatever the cause; "\x81" is u-umlaut in code page 857.
    WriteText(" Grafik Modu Y\x81klenemedi HataKodu :");
    WriteText("-11");
    WriteLine();
    std::exit(NoDisplayStatus);
}

}  // namespace

void RequireDisplay() {
    if (!DisplayCanOpen()) GraphicsFailed();
}

void InitGraphics() {
    int driver = 0, mode = 0;
    DetectGraph(&driver, &mode);
    InitGraph(&driver, &mode, "");
    if (GraphResult() != grOk) GraphicsFailed();
}

void MouseShow() {
    CallMouse(ShowCursorFn);
}

void MouseHide() {
    CallMouse(HideCursorFn);
}

uint16_t MouseButtons() {
    return CallMouse(StateFn).bx;
}

uint8_t MouseGetState(int16_t* x, int16_t* y) {
    MouseRegs regs = CallMouse(StateFn);
    *x = static_cast<int16_t>(regs.cx);
    *y = static_cast<int16_t>(regs.dx);
    return static_cast<uint8_t>(MouseButtons() & 0xFF);
}

void MouseSetXRange(int16_t min, int16_t max) {
    CallMouse(XRangeFn, static_cast<uint16_t>(min), static_cast<uint16_t>(max));
}

void MouseSetYRange(int16_t min, int16_t max) {
    CallMouse(YRangeFn, static_cast<uint16_t>(min), static_cast<uint16_t>(max));
}

void MouseWindow(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    MouseSetXRange(x1, x2);
    MouseSetYRange(y1, y2);
}
