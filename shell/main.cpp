// The program's entry: processor check, the start-up sequence, the main loop and ExitProgram.
#include "shell/main.h"

#include <cstdlib>
#include <string>

#include "common/clock.h"
#include "drive/drive.h"
#include "platform/graphics.h"
#include "platform/i18n.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "platform/ports.h"
#include "portlog/portlog.h"
#include "portlog/sessionfile.h"
#include "shell/dialogue.h"
#include "ui/kit/drawkit.h"
#include "ui/kit/mouse.h"
#include "ui/menu.h"
#include "ui/panels.h"

namespace {

// The key codes that end the program through the main loop's exit test: Ctrl-X or Alt-O (24),
// Esc (27), "-" or Alt-X (45). Code n is bit n mod 8 of byte n div 8.
uint8_t ExitKeys[32] = {};

// The menu band: the main loop looks at the menu only while the mouse is strictly inside.
int16_t MenuBandTop = 0;
int16_t MenuBandBottom = 0;

void AddExitKey(uint8_t code) {
    ExitKeys[code / 8] |= static_cast<uint8_t>(1u << (code % 8));
}
bool IsExitKey(uint8_t code) {
    return (ExitKeys[code / 8] >> (code % 8)) & 1u;
}

}  // namespace

// The flags-register test that tells an 8086 from an 80286 has no meaning on the processors
// this program is built for, all of which are later than the 80286: the check passes.
void RequireCpu286() {}

void DrawStartupScreen() {
    SetFillStyle(SolidFill, DarkGray);
    Bar(10, 10, 629, 469);
    DrawMenuBar(1, "12345");
    DrawHeaderPanel();
    UpdatePortLog(-1);
    DrawCarPanel();
    DrawCar(255);
}

void StartUp() {
    RequireDisplay();
    ShowBanner();
    SetMemoryStep(_("the dialogue"));
    AskTimeFactor();
    AskSessionName();
    SetMemoryStep(_("the window"));
    InitGraphics();
    DrawStartupScreen();
    MouseWindow(10, 10, 629, 469);
    MouseShow();
    const std::string menu_rect = "015,443,624,466";
    MenuBandTop = static_cast<int16_t>(CoordField(menu_rect, 2));
    MenuBandBottom = static_cast<int16_t>(CoordField(menu_rect, 4));
    for (uint8_t code : {24, 27, 45}) AddExitKey(code);
    PortOut(LptDataPort, 0);
}

void ExitProgram() {
    SetMemoryStep(_("the program's end"));
    DrawMenuItem(5, 2);
    ScaledDelay(1);
    CloseGraph();
    PortOut(LptDataPort, 0);
    EndSessionFile();
    std::exit(0);
}

int ProgramMain(int argc, char** argv) {
    PlatformStart(argc, argv);
    RequireCpu286();
    StartUp();
    SetMemoryStep(_("driving the car"));
    for (;;) {
        int16_t x = 0, y = 0;
        MouseGetState(&x, &y);
        if (y > MenuBandTop && y < MenuBandBottom) TrackMenu();
        DriveStep();
        if (IsExitKey(LastKey)) ExitProgram();
    }
}
