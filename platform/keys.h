// The PC keyboard model shared by both backends: physical keys to the keyboard controller's last
// byte (I/O 0x60) and to the 15-keystroke BIOS buffer.
#pragma once
#include <cstdint>

enum KeyAction { KeyPress, KeyRelease, KeyRepeat };

// The physical keys of the PC keyboard: the 104/105-key layout, the Japanese, Korean and
// Brazilian keys, and the power, media and browser keys of scan code set 1.
// clang-format off
enum PcKey : int {
    Key_None = 0,
    Key_Esc, Key_Enter, Key_Backspace, Key_Tab, Key_Space,
    Key_Up, Key_Down, Key_Left, Key_Right,
    Key_Home, Key_End, Key_PgUp, Key_PgDn, Key_Ins, Key_Del,
    Key_F1, Key_F2, Key_F3, Key_F4, Key_F5, Key_F6, Key_F7, Key_F8, Key_F9, Key_F10,
    Key_F11, Key_F12,
    Key_LShift, Key_RShift, Key_LCtrl, Key_RCtrl, Key_LAlt, Key_RAlt,
    Key_A, Key_B, Key_C, Key_D, Key_E, Key_F, Key_G, Key_H, Key_I, Key_J, Key_K, Key_L, Key_M,
    Key_N, Key_O, Key_P, Key_Q, Key_R, Key_S, Key_T, Key_U, Key_V, Key_W, Key_X, Key_Y, Key_Z,
    Key_0, Key_1, Key_2, Key_3, Key_4, Key_5, Key_6, Key_7, Key_8, Key_9,
    Key_Minus, Key_Equals, Key_LBracket, Key_RBracket, Key_Semicolon, Key_Apostrophe,
    Key_Grave, Key_Backslash, Key_Comma, Key_Period, Key_Slash,
    Key_CapsLock, Key_NumLock, Key_ScrollLock,
    Key_KP0, Key_KP1, Key_KP2, Key_KP3, Key_KP4, Key_KP5, Key_KP6, Key_KP7, Key_KP8, Key_KP9,
    Key_KPPeriod, Key_KPPlus, Key_KPMinus, Key_KPMultiply, Key_KPDivide, Key_KPEnter,
    Key_KPEquals, Key_KPComma, Key_NonUsBackslash,
    Key_PrintScreen, Key_SysReq, Key_Pause, Key_LGui, Key_RGui, Key_Application,
    Key_F13, Key_F14, Key_F15, Key_F16, Key_F17, Key_F18, Key_F19, Key_F20, Key_F21, Key_F22,
    Key_F23, Key_F24,
    Key_Ro, Key_KanaToggle, Key_Yen, Key_Henkan, Key_Muhenkan, Key_JpKPComma,
    Key_Hangul, Key_Hanja, Key_Katakana, Key_Hiragana, Key_ZenkakuHankaku,
    Key_Power, Key_Sleep,
    Key_Mute, Key_VolumeDown, Key_VolumeUp, Key_NextTrack, Key_PrevTrack, Key_MediaStop,
    Key_PlayPause, Key_MediaSelect, Key_Mail, Key_Calculator, Key_MyComputer,
    Key_WebSearch, Key_WebHome, Key_WebBack, Key_WebForward, Key_WebStop, Key_WebRefresh,
    Key_WebFavorites,
    Key_Count
};
// clang-format on

// Feeds one physical key event through the keyboard model, in the order they come. Updates the
// controller's last byte as an enhanced keyboard in scan code set 1 sends it (E0 prefixes, the
// fake shifts of gray keys with Num Lock on) and tracks which modifiers are held. For presses and
// repeats of keys that do not produce text (arrows, Esc, Enter, F-keys, Ctrl or Alt held) it also
// puts the BIOS code in the buffer. text: the code-page-857 character the host layout produced for
// a press or repeat, or 0 if none (or not known yet); a printable key with text 0 puts the
// US-layout character.
// An event is held back, and the ones after it, while a keystroke the program has not yet
// looked at waits in the buffer (looked at: KeystrokeWaiting asked, then the last byte read, as
// one pass of the polling loops does; or the keystroke taken). So a key's release never stands
// on the port in front of that key's keystroke, which would be read as stale later.
void KeyboardEvent(PcKey key, KeyAction action, bool num_lock, uint8_t text);
// The gray arrows are sent as with Num Lock on, whatever num_lock says, unless this is set: on a
// desktop Num Lock is often off (a laptop may have no Num Lock key at all), and only with it on
// does letting an arrow go leave the release byte 0xAA that stops the car. Set, they follow the
// Num Lock state given, as a real keyboard does. Off after KeyboardReset.
void KeyboardArrowsFollowNumLock(bool follow);
bool ArrowsFollowNumLock();
// The Num Lock state the latest key event came with.
bool KeyboardNumLockOn();
// True when the arrow's last event was its release, sent following a Num Lock that was off (so
// the keyboard sent no release byte for it), and neither left Shift's release nor a loss of the
// keys came since: the one case in which the car drives on after its arrow is let go. Kept as
// the events come, not as the model sends them.
bool ArrowLeftDriving(PcKey arrow);
// The window no longer gets the keys (focus lost, a grab by another client, hidden): their
// releases will not come, so the held modifiers are let go and the keyboard sends the left
// Shift's release byte last, which reads as the release of the driving key. In order with the
// key events.
void KeyboardKeysLost();
// Puts a typed character in the buffer (text that arrives apart from its key event), in order
// with the key events.
void KeyboardText(uint8_t cp857_char);
// True when the key puts a character of text (rather than a BIOS code) in the buffer when
// pressed with the modifiers now held (and, for the keypad's digits, with Num Lock as given).
bool KeyMakesText(PcKey key, bool num_lock);

// What the keyboard sends for a key pressed and released with nothing else held: up to 8 bytes
// each (Pause sends six bytes when pressed and none when released). For tests of the table.
struct KeyBytes {
    uint8_t count = 0;
    uint8_t bytes[8] = {};
};
void KeyCodes(PcKey key, bool num_lock, KeyBytes* make, KeyBytes* release);

// The program's read of the controller's last byte (I/O 0x60); 0 before any event. Events held
// back behind keystrokes looked at before it come with this read.
uint8_t KeyboardLastByte();
// The buffer: 15 keystrokes; one arriving when it is full is dropped.
bool KeyBufferEmpty();
// True if a keystroke waits, asked as the program's look at the buffer: KeyWaiting's answer,
// the first half of the look that a read of the last byte completes.
bool KeystrokeWaiting();
// True if the oldest keystroke waiting was made by an event that had come by KeystrokeWaiting's
// last look (in the buffer then, or held back behind the keystroke looked at): one typed before
// the look and left unread, not one that came since. Takes no event.
bool KeystrokeLeftWaiting();
// Takes the oldest keystroke as the BIOS word: scan code in the high byte, character in the low
// (0 for an extended key). Events held back behind it may then come.
uint16_t KeyBufferTake();
// Empties the buffer, drops events held back and forgets held modifiers and the last byte.
void KeyboardReset();
