// The one translation from SDL scancodes (USB HID usage numbers) to the keyboard model's keys.
#include <SDL.h>

#include "platform/real/real.h"

namespace {

struct KeyMapping {
    SDL_Scancode scancode;
    PcKey key;
};

const KeyMapping key_map[] = {
    {SDL_SCANCODE_ESCAPE, Key_Esc},
    {SDL_SCANCODE_RETURN, Key_Enter},
    {SDL_SCANCODE_KP_ENTER, Key_Enter},
    {SDL_SCANCODE_BACKSPACE, Key_Backspace},
    {SDL_SCANCODE_TAB, Key_Tab},
    {SDL_SCANCODE_SPACE, Key_Space},
    {SDL_SCANCODE_UP, Key_Up},
    {SDL_SCANCODE_DOWN, Key_Down},
    {SDL_SCANCODE_LEFT, Key_Left},
    {SDL_SCANCODE_RIGHT, Key_Right},
    {SDL_SCANCODE_HOME, Key_Home},
    {SDL_SCANCODE_END, Key_End},
    {SDL_SCANCODE_PAGEUP, Key_PgUp},
    {SDL_SCANCODE_PAGEDOWN, Key_PgDn},
    {SDL_SCANCODE_INSERT, Key_Ins},
    {SDL_SCANCODE_DELETE, Key_Del},
    {SDL_SCANCODE_F1, Key_F1},
    {SDL_SCANCODE_F2, Key_F2},
    {SDL_SCANCODE_F3, Key_F3},
    {SDL_SCANCODE_F4, Key_F4},
    {SDL_SCANCODE_F5, Key_F5},
    {SDL_SCANCODE_F6, Key_F6},
    {SDL_SCANCODE_F7, Key_F7},
    {SDL_SCANCODE_F8, Key_F8},
    {SDL_SCANCODE_F9, Key_F9},
    {SDL_SCANCODE_F10, Key_F10},
    {SDL_SCANCODE_F11, Key_F11},
    {SDL_SCANCODE_F12, Key_F12},
    {SDL_SCANCODE_LSHIFT, Key_LShift},
    {SDL_SCANCODE_RSHIFT, Key_RShift},
    {SDL_SCANCODE_LCTRL, Key_LCtrl},
    {SDL_SCANCODE_RCTRL, Key_RCtrl},
    {SDL_SCANCODE_LALT, Key_LAlt},
    {SDL_SCANCODE_RALT, Key_RAlt},
    {SDL_SCANCODE_MINUS, Key_Minus},
    {SDL_SCANCODE_EQUALS, Key_Equals},
    {SDL_SCANCODE_LEFTBRACKET, Key_LBracket},
    {SDL_SCANCODE_RIGHTBRACKET, Key_RBracket},
    {SDL_SCANCODE_SEMICOLON, Key_Semicolon},
    {SDL_SCANCODE_APOSTROPHE, Key_Apostrophe},
    {SDL_SCANCODE_GRAVE, Key_Grave},
    {SDL_SCANCODE_BACKSLASH, Key_Backslash},
    {SDL_SCANCODE_NONUSBACKSLASH, Key_Backslash},
    {SDL_SCANCODE_COMMA, Key_Comma},
    {SDL_SCANCODE_PERIOD, Key_Period},
    {SDL_SCANCODE_SLASH, Key_Slash},
    {SDL_SCANCODE_KP_MINUS, Key_Minus},
};

// With Num Lock off the keypad's digit keys are the gray keys they double; with it on they type
// digits, which arrive as text alone.
const KeyMapping keypad_map[] = {
    {SDL_SCANCODE_KP_8, Key_Up},       {SDL_SCANCODE_KP_2, Key_Down}, {SDL_SCANCODE_KP_4, Key_Left},
    {SDL_SCANCODE_KP_6, Key_Right},    {SDL_SCANCODE_KP_7, Key_Home}, {SDL_SCANCODE_KP_1, Key_End},
    {SDL_SCANCODE_KP_9, Key_PgUp},     {SDL_SCANCODE_KP_3, Key_PgDn}, {SDL_SCANCODE_KP_0, Key_Ins},
    {SDL_SCANCODE_KP_PERIOD, Key_Del},
};

}  // namespace

PcKey ScancodeToPcKey(int scancode, bool num_lock) {
    // Letters and digits are contiguous in the usage table: A..Z, then 1..9 and 0.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return static_cast<PcKey>(Key_A + (scancode - SDL_SCANCODE_A));
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return static_cast<PcKey>(Key_1 + (scancode - SDL_SCANCODE_1));
    if (scancode == SDL_SCANCODE_0) return Key_0;
    for (const KeyMapping& m : key_map) {
        if (m.scancode == scancode) return m.key;
    }
    for (const KeyMapping& m : keypad_map) {
        if (m.scancode == scancode) return num_lock ? Key_None : m.key;
    }
    return Key_None;
}
