// The one translation from SDL scancodes (USB HID usage numbers) to the keyboard model's keys:
// every key SDL reports that a PC keyboard has, so that each moves the keyboard port's byte.
#include <SDL.h>

#include "platform/real/real.h"

namespace {

struct KeyMapping {
    SDL_Scancode scancode;
    PcKey key;
};

// Letters and digits come first in the usage table and are counted in below. SDL's scancodes
// with no key of scan code set 1 (the calculator keypad's hexadecimal digits, memory and
// bracket keys, the Sun keys, brightness, eject and the telephone keys) are not listed: no PC
// keyboard sends anything for them.
const KeyMapping key_map[] = {
    {SDL_SCANCODE_RETURN, Key_Enter},
    {SDL_SCANCODE_ESCAPE, Key_Esc},
    {SDL_SCANCODE_BACKSPACE, Key_Backspace},
    {SDL_SCANCODE_TAB, Key_Tab},
    {SDL_SCANCODE_SPACE, Key_Space},
    {SDL_SCANCODE_MINUS, Key_Minus},
    {SDL_SCANCODE_EQUALS, Key_Equals},
    {SDL_SCANCODE_LEFTBRACKET, Key_LBracket},
    {SDL_SCANCODE_RIGHTBRACKET, Key_RBracket},
    {SDL_SCANCODE_BACKSLASH, Key_Backslash},
    {SDL_SCANCODE_NONUSHASH, Key_Backslash},  // the ISO key left of Enter sends 2B too
    {SDL_SCANCODE_SEMICOLON, Key_Semicolon},
    {SDL_SCANCODE_APOSTROPHE, Key_Apostrophe},
    {SDL_SCANCODE_GRAVE, Key_Grave},
    {SDL_SCANCODE_COMMA, Key_Comma},
    {SDL_SCANCODE_PERIOD, Key_Period},
    {SDL_SCANCODE_SLASH, Key_Slash},
    {SDL_SCANCODE_CAPSLOCK, Key_CapsLock},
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
    {SDL_SCANCODE_PRINTSCREEN, Key_PrintScreen},
    {SDL_SCANCODE_SCROLLLOCK, Key_ScrollLock},
    {SDL_SCANCODE_PAUSE, Key_Pause},
    {SDL_SCANCODE_INSERT, Key_Ins},
    {SDL_SCANCODE_HOME, Key_Home},
    {SDL_SCANCODE_PAGEUP, Key_PgUp},
    {SDL_SCANCODE_DELETE, Key_Del},
    {SDL_SCANCODE_END, Key_End},
    {SDL_SCANCODE_PAGEDOWN, Key_PgDn},
    {SDL_SCANCODE_RIGHT, Key_Right},
    {SDL_SCANCODE_LEFT, Key_Left},
    {SDL_SCANCODE_DOWN, Key_Down},
    {SDL_SCANCODE_UP, Key_Up},
    {SDL_SCANCODE_NUMLOCKCLEAR, Key_NumLock},
    {SDL_SCANCODE_KP_DIVIDE, Key_KPDivide},
    {SDL_SCANCODE_KP_MULTIPLY, Key_KPMultiply},
    {SDL_SCANCODE_KP_MINUS, Key_KPMinus},
    {SDL_SCANCODE_KP_PLUS, Key_KPPlus},
    {SDL_SCANCODE_KP_ENTER, Key_KPEnter},
    {SDL_SCANCODE_KP_1, Key_KP1},
    {SDL_SCANCODE_KP_2, Key_KP2},
    {SDL_SCANCODE_KP_3, Key_KP3},
    {SDL_SCANCODE_KP_4, Key_KP4},
    {SDL_SCANCODE_KP_5, Key_KP5},
    {SDL_SCANCODE_KP_6, Key_KP6},
    {SDL_SCANCODE_KP_7, Key_KP7},
    {SDL_SCANCODE_KP_8, Key_KP8},
    {SDL_SCANCODE_KP_9, Key_KP9},
    {SDL_SCANCODE_KP_0, Key_KP0},
    {SDL_SCANCODE_KP_PERIOD, Key_KPPeriod},
    {SDL_SCANCODE_NONUSBACKSLASH, Key_NonUsBackslash},
    {SDL_SCANCODE_APPLICATION, Key_Application},
    {SDL_SCANCODE_POWER, Key_Power},
    {SDL_SCANCODE_KP_EQUALS, Key_KPEquals},
    {SDL_SCANCODE_F13, Key_F13},
    {SDL_SCANCODE_F14, Key_F14},
    {SDL_SCANCODE_F15, Key_F15},
    {SDL_SCANCODE_F16, Key_F16},
    {SDL_SCANCODE_F17, Key_F17},
    {SDL_SCANCODE_F18, Key_F18},
    {SDL_SCANCODE_F19, Key_F19},
    {SDL_SCANCODE_F20, Key_F20},
    {SDL_SCANCODE_F21, Key_F21},
    {SDL_SCANCODE_F22, Key_F22},
    {SDL_SCANCODE_F23, Key_F23},
    {SDL_SCANCODE_F24, Key_F24},
    {SDL_SCANCODE_MENU, Key_Application},
    {SDL_SCANCODE_STOP, Key_WebStop},
    {SDL_SCANCODE_MUTE, Key_Mute},
    {SDL_SCANCODE_VOLUMEUP, Key_VolumeUp},
    {SDL_SCANCODE_VOLUMEDOWN, Key_VolumeDown},
    {SDL_SCANCODE_KP_COMMA, Key_KPComma},
    {SDL_SCANCODE_INTERNATIONAL1, Key_Ro},
    {SDL_SCANCODE_INTERNATIONAL2, Key_KanaToggle},
    {SDL_SCANCODE_INTERNATIONAL3, Key_Yen},
    {SDL_SCANCODE_INTERNATIONAL4, Key_Henkan},
    {SDL_SCANCODE_INTERNATIONAL5, Key_Muhenkan},
    {SDL_SCANCODE_INTERNATIONAL6, Key_JpKPComma},
    {SDL_SCANCODE_LANG1, Key_Hangul},
    {SDL_SCANCODE_LANG2, Key_Hanja},
    {SDL_SCANCODE_LANG3, Key_Katakana},
    {SDL_SCANCODE_LANG4, Key_Hiragana},
    {SDL_SCANCODE_LANG5, Key_ZenkakuHankaku},
    {SDL_SCANCODE_SYSREQ, Key_SysReq},
    {SDL_SCANCODE_LCTRL, Key_LCtrl},
    {SDL_SCANCODE_LSHIFT, Key_LShift},
    {SDL_SCANCODE_LALT, Key_LAlt},
    {SDL_SCANCODE_LGUI, Key_LGui},
    {SDL_SCANCODE_RCTRL, Key_RCtrl},
    {SDL_SCANCODE_RSHIFT, Key_RShift},
    {SDL_SCANCODE_RALT, Key_RAlt},
    {SDL_SCANCODE_RGUI, Key_RGui},
    {SDL_SCANCODE_AUDIONEXT, Key_NextTrack},
    {SDL_SCANCODE_AUDIOPREV, Key_PrevTrack},
    {SDL_SCANCODE_AUDIOSTOP, Key_MediaStop},
    {SDL_SCANCODE_AUDIOPLAY, Key_PlayPause},
    {SDL_SCANCODE_AUDIOMUTE, Key_Mute},
    {SDL_SCANCODE_MEDIASELECT, Key_MediaSelect},
    {SDL_SCANCODE_WWW, Key_WebHome},
    {SDL_SCANCODE_MAIL, Key_Mail},
    {SDL_SCANCODE_CALCULATOR, Key_Calculator},
    {SDL_SCANCODE_COMPUTER, Key_MyComputer},
    {SDL_SCANCODE_AC_SEARCH, Key_WebSearch},
    {SDL_SCANCODE_AC_HOME, Key_WebHome},
    {SDL_SCANCODE_AC_BACK, Key_WebBack},
    {SDL_SCANCODE_AC_FORWARD, Key_WebForward},
    {SDL_SCANCODE_AC_STOP, Key_WebStop},
    {SDL_SCANCODE_AC_REFRESH, Key_WebRefresh},
    {SDL_SCANCODE_AC_BOOKMARKS, Key_WebFavorites},
    {SDL_SCANCODE_SLEEP, Key_Sleep},
};

}  // namespace

PcKey ScancodeToPcKey(int scancode) {
    // Letters and digits are contiguous in the usage table: A..Z, then 1..9 and 0.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return static_cast<PcKey>(Key_A + (scancode - SDL_SCANCODE_A));
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return static_cast<PcKey>(Key_1 + (scancode - SDL_SCANCODE_1));
    if (scancode == SDL_SCANCODE_0) return Key_0;
    for (const KeyMapping& m : key_map) {
        if (m.scancode == scancode) return m.key;
    }
    return Key_None;
}
