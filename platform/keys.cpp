// The PC keyboard model: physical key events to scan code set 1 bytes and BIOS buffer words.
#include "platform/keys.h"

#include <initializer_list>

namespace {

// How a key's make code goes out. Plain: the code, and with bit 7 set on release. E0: the same
// after an E0 prefix. Gray: E0 with the fake shifts of the navigation keys. Slash: the keypad's
// "/", E0 with the fake shift releases only. Print and Pause: their own sequences. MakeOnly: the
// code when pressed and nothing when released (the Korean keys).
enum Sends : uint8_t { Plain, E0, Gray, Slash, Print, Pause, MakeOnly };

// What the model knows of each key: its set 1 make code and how it is sent, the BIOS scan code
// it puts in the buffer (0: the PC's BIOS makes no keystroke of it), and its US-layout
// characters (plain 0: a BIOS code, not text).
struct KeyInfo {
    uint8_t make;
    Sends sends;
    uint8_t bios_scan;
    char plain;
    char shifted;
};

// Indexed by PcKey.
constexpr KeyInfo KeyTable[Key_Count] = {
    {0x00, Plain, 0, 0, 0},          // Key_None
    {0x01, Plain, 0x01, 27, 27},     // Esc
    {0x1C, Plain, 0x1C, 13, 13},     // Enter
    {0x0E, Plain, 0x0E, 8, 8},       // Backspace
    {0x0F, Plain, 0x0F, 9, 9},       // Tab
    {0x39, Plain, 0x39, ' ', ' '},   // Space
    {0x48, Gray, 72, 0, 0},          // Up
    {0x50, Gray, 80, 0, 0},          // Down
    {0x4B, Gray, 75, 0, 0},          // Left
    {0x4D, Gray, 77, 0, 0},          // Right
    {0x47, Gray, 71, 0, 0},          // Home
    {0x4F, Gray, 79, 0, 0},          // End
    {0x49, Gray, 73, 0, 0},          // PgUp
    {0x51, Gray, 81, 0, 0},          // PgDn
    {0x52, Gray, 82, 0, 0},          // Ins
    {0x53, Gray, 83, 0, 0},          // Del
    {0x3B, Plain, 59, 0, 0},         // F1
    {0x3C, Plain, 60, 0, 0},         // F2
    {0x3D, Plain, 61, 0, 0},         // F3
    {0x3E, Plain, 62, 0, 0},         // F4
    {0x3F, Plain, 63, 0, 0},         // F5
    {0x40, Plain, 64, 0, 0},         // F6
    {0x41, Plain, 65, 0, 0},         // F7
    {0x42, Plain, 66, 0, 0},         // F8
    {0x43, Plain, 67, 0, 0},         // F9
    {0x44, Plain, 68, 0, 0},         // F10
    {0x57, Plain, 133, 0, 0},        // F11
    {0x58, Plain, 134, 0, 0},        // F12
    {0x2A, Plain, 0, 0, 0},          // LShift
    {0x36, Plain, 0, 0, 0},          // RShift
    {0x1D, Plain, 0, 0, 0},          // LCtrl
    {0x1D, E0, 0, 0, 0},             // RCtrl
    {0x38, Plain, 0, 0, 0},          // LAlt
    {0x38, E0, 0, 0, 0},             // RAlt
    {0x1E, Plain, 0x1E, 'a', 'A'},   // A
    {0x30, Plain, 0x30, 'b', 'B'},   // B
    {0x2E, Plain, 0x2E, 'c', 'C'},   // C
    {0x20, Plain, 0x20, 'd', 'D'},   // D
    {0x12, Plain, 0x12, 'e', 'E'},   // E
    {0x21, Plain, 0x21, 'f', 'F'},   // F
    {0x22, Plain, 0x22, 'g', 'G'},   // G
    {0x23, Plain, 0x23, 'h', 'H'},   // H
    {0x17, Plain, 0x17, 'i', 'I'},   // I
    {0x24, Plain, 0x24, 'j', 'J'},   // J
    {0x25, Plain, 0x25, 'k', 'K'},   // K
    {0x26, Plain, 0x26, 'l', 'L'},   // L
    {0x32, Plain, 0x32, 'm', 'M'},   // M
    {0x31, Plain, 0x31, 'n', 'N'},   // N
    {0x18, Plain, 0x18, 'o', 'O'},   // O
    {0x19, Plain, 0x19, 'p', 'P'},   // P
    {0x10, Plain, 0x10, 'q', 'Q'},   // Q
    {0x13, Plain, 0x13, 'r', 'R'},   // R
    {0x1F, Plain, 0x1F, 's', 'S'},   // S
    {0x14, Plain, 0x14, 't', 'T'},   // T
    {0x16, Plain, 0x16, 'u', 'U'},   // U
    {0x2F, Plain, 0x2F, 'v', 'V'},   // V
    {0x11, Plain, 0x11, 'w', 'W'},   // W
    {0x2D, Plain, 0x2D, 'x', 'X'},   // X
    {0x15, Plain, 0x15, 'y', 'Y'},   // Y
    {0x2C, Plain, 0x2C, 'z', 'Z'},   // Z
    {0x0B, Plain, 0x0B, '0', ')'},   // 0
    {0x02, Plain, 0x02, '1', '!'},   // 1
    {0x03, Plain, 0x03, '2', '@'},   // 2
    {0x04, Plain, 0x04, '3', '#'},   // 3
    {0x05, Plain, 0x05, '4', '$'},   // 4
    {0x06, Plain, 0x06, '5', '%'},   // 5
    {0x07, Plain, 0x07, '6', '^'},   // 6
    {0x08, Plain, 0x08, '7', '&'},   // 7
    {0x09, Plain, 0x09, '8', '*'},   // 8
    {0x0A, Plain, 0x0A, '9', '('},   // 9
    {0x0C, Plain, 0x0C, '-', '_'},   // Minus
    {0x0D, Plain, 0x0D, '=', '+'},   // Equals
    {0x1A, Plain, 0x1A, '[', '{'},   // LBracket
    {0x1B, Plain, 0x1B, ']', '}'},   // RBracket
    {0x27, Plain, 0x27, ';', ':'},   // Semicolon
    {0x28, Plain, 0x28, '\'', '"'},  // Apostrophe
    {0x29, Plain, 0x29, '`', '~'},   // Grave
    {0x2B, Plain, 0x2B, '\\', '|'},  // Backslash
    {0x33, Plain, 0x33, ',', '<'},   // Comma
    {0x34, Plain, 0x34, '.', '>'},   // Period
    {0x35, Plain, 0x35, '/', '?'},   // Slash
    {0x3A, Plain, 0, 0, 0},          // CapsLock
    {0x45, Plain, 0, 0, 0},          // NumLock
    {0x46, Plain, 0, 0, 0},          // ScrollLock
    {0x52, Plain, 0x52, '0', '0'},   // KP0
    {0x4F, Plain, 0x4F, '1', '1'},   // KP1
    {0x50, Plain, 0x50, '2', '2'},   // KP2
    {0x51, Plain, 0x51, '3', '3'},   // KP3
    {0x4B, Plain, 0x4B, '4', '4'},   // KP4
    {0x4C, Plain, 0x4C, '5', '5'},   // KP5
    {0x4D, Plain, 0x4D, '6', '6'},   // KP6
    {0x47, Plain, 0x47, '7', '7'},   // KP7
    {0x48, Plain, 0x48, '8', '8'},   // KP8
    {0x49, Plain, 0x49, '9', '9'},   // KP9
    {0x53, Plain, 0x53, '.', '.'},   // KPPeriod
    {0x4E, Plain, 0x4E, '+', '+'},   // KPPlus
    {0x4A, Plain, 0x4A, '-', '-'},   // KPMinus
    {0x37, Plain, 0x37, '*', '*'},   // KPMultiply
    {0x35, Slash, 0x35, '/', '/'},   // KPDivide
    {0x1C, E0, 0x1C, 13, 13},        // KPEnter
    {0x59, Plain, 0, 0, 0},          // KPEquals
    {0x7E, Plain, 0, 0, 0},          // KPComma
    {0x56, Plain, 0x56, '\\', '|'},  // NonUsBackslash
    {0x37, Print, 0, 0, 0},          // PrintScreen
    {0x54, Plain, 0, 0, 0},          // SysReq
    {0x45, Pause, 0, 0, 0},          // Pause
    {0x5B, E0, 0, 0, 0},             // LGui
    {0x5C, E0, 0, 0, 0},             // RGui
    {0x5D, E0, 0, 0, 0},             // Application
    {0x64, Plain, 0, 0, 0},          // F13
    {0x65, Plain, 0, 0, 0},          // F14
    {0x66, Plain, 0, 0, 0},          // F15
    {0x67, Plain, 0, 0, 0},          // F16
    {0x68, Plain, 0, 0, 0},          // F17
    {0x69, Plain, 0, 0, 0},          // F18
    {0x6A, Plain, 0, 0, 0},          // F19
    {0x6B, Plain, 0, 0, 0},          // F20
    {0x6C, Plain, 0, 0, 0},          // F21
    {0x6D, Plain, 0, 0, 0},          // F22
    {0x6E, Plain, 0, 0, 0},          // F23
    {0x76, Plain, 0, 0, 0},          // F24
    {0x73, Plain, 0, 0, 0},          // Ro
    {0x70, Plain, 0, 0, 0},          // KanaToggle
    {0x7D, Plain, 0, 0, 0},          // Yen
    {0x79, Plain, 0, 0, 0},          // Henkan
    {0x7B, Plain, 0, 0, 0},          // Muhenkan
    {0x5C, Plain, 0, 0, 0},          // JpKPComma
    {0xF2, MakeOnly, 0, 0, 0},       // Hangul
    {0xF1, MakeOnly, 0, 0, 0},       // Hanja
    {0x78, Plain, 0, 0, 0},          // Katakana
    {0x77, Plain, 0, 0, 0},          // Hiragana
    {0x76, Plain, 0, 0, 0},          // ZenkakuHankaku
    {0x5E, E0, 0, 0, 0},             // Power
    {0x5F, E0, 0, 0, 0},             // Sleep
    {0x20, E0, 0, 0, 0},             // Mute
    {0x2E, E0, 0, 0, 0},             // VolumeDown
    {0x30, E0, 0, 0, 0},             // VolumeUp
    {0x19, E0, 0, 0, 0},             // NextTrack
    {0x10, E0, 0, 0, 0},             // PrevTrack
    {0x24, E0, 0, 0, 0},             // MediaStop
    {0x22, E0, 0, 0, 0},             // PlayPause
    {0x6D, E0, 0, 0, 0},             // MediaSelect
    {0x6C, E0, 0, 0, 0},             // Mail
    {0x21, E0, 0, 0, 0},             // Calculator
    {0x6B, E0, 0, 0, 0},             // MyComputer
    {0x65, E0, 0, 0, 0},             // WebSearch
    {0x32, E0, 0, 0, 0},             // WebHome
    {0x6A, E0, 0, 0, 0},             // WebBack
    {0x69, E0, 0, 0, 0},             // WebForward
    {0x68, E0, 0, 0, 0},             // WebStop
    {0x67, E0, 0, 0, 0},             // WebRefresh
    {0x66, E0, 0, 0, 0},             // WebFavorites
};

constexpr int BufferSize = 15;
constexpr int QueueSize = 32;
constexpr uint8_t LShiftMake = 0x2A, RShiftMake = 0x36, Prefix = 0xE0, Break = 0x80;

// A key event on its way from the keyboard; key Key_None: text that came apart from its key,
// or with keys_lost, the window losing the keys.
struct KeyEvent {
    PcKey key;
    KeyAction action;
    bool num_lock;
    uint8_t text;
    bool keys_lost = false;
};

static struct {
    uint16_t buffer[BufferSize] = {};
    int head = 0;   // oldest keystroke
    int count = 0;  // keystrokes waiting
    uint8_t last_byte = 0;
    bool held[Key_Count] = {};
    // Events not yet sent, oldest first: each waits until the program has looked at the
    // keystrokes before it, as a keyboard holds its next byte until the last one was read.
    KeyEvent queue[QueueSize] = {};
    int queue_head = 0, queue_count = 0;
    // The program's look at the keystrokes: KeyWaiting asks whether one waits, then the drive
    // reads the last byte. Counts of keystrokes put: so far, when the buffer was last
    // asked about, and when a read last followed such a question.
    uint32_t puts = 0, noticed_puts = 0, seen_puts = 0;
    // Events by their order of arrival: counts queued and sent so far, queued when the buffer
    // was last asked about, and for each keystroke waiting the event that made it.
    uint32_t queued = 0, sent = 0, noticed_queued = 0;
    uint32_t arrival[BufferSize] = {};
    KeyBytes* capture = nullptr;          // KeyCodes: where the bytes sent are also written
    bool arrows_follow_num_lock = false;  // KeyboardArrowsFollowNumLock
    bool left_driving[Key_Count] = {};    // ArrowLeftDriving, by arrow
    bool num_lock = false;                // KeyboardNumLockOn
} kbd = {};

bool IsPrintable(PcKey key) {
    return KeyTable[key].plain >= ' ';
}
bool IsKeypadDigit(PcKey key) {
    return key >= Key_KP0 && key <= Key_KPPeriod;
}
bool ShiftHeld() {
    return kbd.held[Key_LShift] || kbd.held[Key_RShift];
}
bool CtrlHeld() {
    return kbd.held[Key_LCtrl] || kbd.held[Key_RCtrl];
}
bool AltHeld() {
    return kbd.held[Key_LAlt] || kbd.held[Key_RAlt];
}
bool IsModifier(PcKey key) {
    return key >= Key_LShift && key <= Key_RAlt;
}
bool IsArrow(PcKey key) {
    return key >= Key_Up && key <= Key_Right;
}

void Send(uint8_t byte) {
    kbd.last_byte = byte;
    if (kbd.capture != nullptr && kbd.capture->count < sizeof kbd.capture->bytes)
        kbd.capture->bytes[kbd.capture->count++] = byte;
}

void SendExtended(uint8_t code) {
    Send(Prefix);
    Send(code);
}

void Put(uint8_t scan, uint8_t ch) {
    if (kbd.count == BufferSize) return;  // full: the PC beeps and drops the keystroke
    kbd.buffer[(kbd.head + kbd.count) % BufferSize] = static_cast<uint16_t>(scan << 8 | ch);
    kbd.arrival[(kbd.head + kbd.count) % BufferSize] = kbd.sent - 1;  // the event being sent
    ++kbd.count;
    ++kbd.puts;
}

// The gray navigation keys (not RCtrl/RAlt) carry the fake shifts that keep old software, which
// sees only the numeric keypad's codes, from taking them for keypad digits. With Num Lock on and
// no Shift the keyboard wraps them in a fake left Shift press (E0 2A) and release (E0 AA): this
// is why releasing an arrow leaves 0xAA, the left Shift's break code, as the last byte. With Num
// Lock off and Shift held it wraps them in fake releases of the held Shifts, then presses them
// again. With Num Lock on and Shift held the two cancel and nothing is added.
void SendGray(uint8_t make, KeyAction action, bool num_lock) {
    const bool lshift = kbd.held[Key_LShift], rshift = kbd.held[Key_RShift];
    const bool shifted = lshift || rshift;
    const bool release = action == KeyRelease;
    if (!release) {
        if (num_lock && !shifted) SendExtended(LShiftMake);
        if (!num_lock && shifted) {
            if (lshift) SendExtended(LShiftMake | Break);
            if (rshift) SendExtended(RShiftMake | Break);
        }
        SendExtended(make);
        return;
    }
    SendExtended(make | Break);
    if (num_lock && !shifted) SendExtended(LShiftMake | Break);
    if (!num_lock && shifted) {
        if (rshift) SendExtended(RShiftMake);
        if (lshift) SendExtended(LShiftMake);
    }
}

// The keypad's "/" is an E0 key but no navigation key: Num Lock adds nothing to it, and held
// Shifts are released around it, as around a gray key with Num Lock off.
void SendSlash(uint8_t make, KeyAction action) {
    SendGray(make, action, false);
}

// Print Screen alone is sent as a gray key with Num Lock on (E0 2A E0 37, released E0 B7 E0 AA:
// its release, too, ends in 0xAA); with Shift or Ctrl held as E0 37 alone; with Alt held it is
// SysReq, 54.
void SendPrint(KeyAction action) {
    const bool release = action == KeyRelease;
    const uint8_t print = 0x37, sysreq = 0x54;
    if (AltHeld()) {
        Send(release ? sysreq | Break : sysreq);
    } else if (ShiftHeld() || CtrlHeld()) {
        SendExtended(release ? print | Break : print);
    } else if (!release) {
        SendExtended(LShiftMake);
        SendExtended(print);
    } else {
        SendExtended(print | Break);
        SendExtended(LShiftMake | Break);
    }
}

// Pause has no release code. Pressed, it sends E1 1D 45 E1 9D C5 (a Ctrl press and release under
// an E1 prefix around Num Lock's code), so it ends in C5; with Ctrl held it is Break, E0 46 E0 C6.
// The PC's BIOS would then hold the whole machine until the next key; the model sends the bytes
// and nothing more, since a program held there would leave the car driving.
void SendPause(KeyAction action) {
    if (action == KeyRelease) return;
    if (CtrlHeld()) {
        SendExtended(0x46);
        SendExtended(0x46 | Break);
        return;
    }
    for (uint8_t byte : {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}) Send(byte);
}

void SendKey(PcKey key, KeyAction action, bool num_lock) {
    const KeyInfo& info = KeyTable[key];
    const uint8_t code = action == KeyRelease ? static_cast<uint8_t>(info.make | Break) : info.make;
    switch (info.sends) {
        case Plain:
            Send(code);
            break;
        case E0:
            SendExtended(code);
            break;
        case Gray:
            SendGray(info.make, action, num_lock);
            break;
        case Slash:
            SendSlash(info.make, action);
            break;
        case Print:
            SendPrint(action);
            break;
        case Pause:
            SendPause(action);
            break;
        case MakeOnly:
            if (action != KeyRelease) Send(info.make);
            break;
    }
}

// The keypad's digit keys as the BIOS reads them without Num Lock (or with Shift held and Num
// Lock on): the navigation keys they are labelled with; 5 makes no keystroke then.
constexpr PcKey KeypadNavigation[] = {Key_Ins,   Key_End,  Key_Down, Key_PgDn, Key_Left, Key_None,
                                      Key_Right, Key_Home, Key_Up,   Key_PgUp, Key_Del};

// The BIOS's own scan codes for function and gray keys with Shift, Ctrl or Alt held. Ctrl-Up is
// 141, not 72, so an arrow with Ctrl or Alt held is not taken for a plain arrow.
struct ModifiedCodes {
    PcKey key;
    uint8_t shift, ctrl, alt;
};
constexpr ModifiedCodes ModifiedTable[] = {
    {Key_F1, 84, 94, 104},     {Key_F2, 85, 95, 105},    {Key_F3, 86, 96, 106},
    {Key_F4, 87, 97, 107},     {Key_F5, 88, 98, 108},    {Key_F6, 89, 99, 109},
    {Key_F7, 90, 100, 110},    {Key_F8, 91, 101, 111},   {Key_F9, 92, 102, 112},
    {Key_F10, 93, 103, 113},   {Key_F11, 135, 137, 139}, {Key_F12, 136, 138, 140},
    {Key_Up, 72, 141, 152},    {Key_Down, 80, 145, 160}, {Key_Left, 75, 115, 155},
    {Key_Right, 77, 116, 157}, {Key_Home, 71, 119, 151}, {Key_End, 79, 117, 159},
    {Key_PgUp, 73, 132, 153},  {Key_PgDn, 81, 118, 161}, {Key_Ins, 82, 146, 162},
    {Key_Del, 83, 147, 163},
};

// The BIOS word of a keystroke that is not plain text, or false if the BIOS makes none.
bool BiosCode(PcKey key, uint8_t* scan, uint8_t* ch) {
    if (key == Key_KPEnter) key = Key_Enter;  // the BIOS gives the keypad's Enter as Enter
    const KeyInfo& info = KeyTable[key];
    if (info.bios_scan == 0) return false;
    *scan = info.bios_scan;
    *ch = 0;
    for (const ModifiedCodes& m : ModifiedTable) {
        if (m.key != key) continue;
        if (AltHeld()) {
            *scan = m.alt;
        } else if (CtrlHeld()) {
            *scan = m.ctrl;
        } else if (ShiftHeld()) {
            *scan = m.shift;
        }
        return true;
    }
    if (AltHeld()) {
        if (key >= Key_A && key <= Key_Z) return true;
        if (key >= Key_1 && key <= Key_9)
            return *scan = static_cast<uint8_t>(120 + key - Key_1), true;
        if (key == Key_0) return *scan = 129, true;
        if (key == Key_Minus) return *scan = 130, true;
        if (key == Key_Equals) return *scan = 131, true;
        if (key == Key_Tab) return *scan = 165, true;
        // Alt with Esc, Enter or Backspace: the key's scan code alone.
        return key == Key_Esc || key == Key_Enter || key == Key_Backspace;
    }
    if (CtrlHeld()) {
        if (key >= Key_A && key <= Key_Z)
            return *ch = static_cast<uint8_t>(info.plain - 'a' + 1), true;
        if (key == Key_LBracket) return *ch = 27, true;
        if (key == Key_Backslash) return *ch = 28, true;
        if (key == Key_RBracket) return *ch = 29, true;
        if (key == Key_Enter) return *ch = 10, true;
        if (key == Key_Backspace) return *ch = 127, true;
        if (key == Key_Esc) return *ch = 27, true;
        if (key == Key_Tab) return *scan = 148, true;
        return false;
    }
    if (key == Key_Tab && ShiftHeld()) return true;  // back-tab: scan 15, char 0
    *ch = static_cast<uint8_t>(info.plain);
    return true;
}

void Apply(PcKey key, KeyAction action, bool num_lock, uint8_t text) {
    if (key <= Key_None || key >= Key_Count) return;
    SendKey(key, action, num_lock);
    if (IsModifier(key)) {
        kbd.held[key] = action != KeyRelease;
        return;
    }
    if (action == KeyRelease) return;
    const KeyInfo& info = KeyTable[key];
    if (KeyMakesText(key, num_lock)) {
        const char us = ShiftHeld() ? info.shifted : info.plain;
        Put(info.bios_scan, text != 0 ? text : static_cast<uint8_t>(us));
        return;
    }
    if (IsKeypadDigit(key)) {
        if (AltHeld()) return;  // Alt with keypad digits composes a character code: not modelled
        key = KeypadNavigation[key - Key_KP0];
        if (key == Key_None) return;
    }
    uint8_t scan = 0, ch = 0;
    if (BiosCode(key, &scan, &ch)) Put(scan, ch);
}

// The keys' releases will not come: the held modifiers are released as the keyboard would send
// them, and the left Shift's release byte comes last whatever was held, as after a real press
// and release of left Shift.
void LetGo() {
    for (int key = Key_LShift; key <= Key_RAlt; ++key) {
        if (!kbd.held[key]) continue;
        SendKey(static_cast<PcKey>(key), KeyRelease, false);
        kbd.held[key] = false;
    }
    Send(LShiftMake | Break);
}

// Sends the events the program may now see: all of them while it has looked at every keystroke
// put so far, none while one it has not looked at is waiting (so a release cannot stand on the
// port in front of the keystroke of its key). A full queue sends its oldest regardless.
void SendDue(bool full) {
    while (kbd.queue_count > 0 && (full || kbd.seen_puts == kbd.puts || kbd.count == 0)) {
        const KeyEvent e = kbd.queue[kbd.queue_head];
        kbd.queue_head = (kbd.queue_head + 1) % QueueSize;
        --kbd.queue_count;
        ++kbd.sent;
        if (e.keys_lost) {
            LetGo();
        } else if (e.key == Key_None) {
            Put(0, e.text);  // text that comes apart from a key has no scan code
        } else {
            Apply(e.key, e.action, e.num_lock, e.text);
        }
        full = false;
    }
}

void Queue(const KeyEvent& e) {
    if (kbd.queue_count == QueueSize) SendDue(true);
    kbd.queue[(kbd.queue_head + kbd.queue_count) % QueueSize] = e;
    ++kbd.queue_count;
    ++kbd.queued;
    SendDue(false);
}

}  // namespace

bool KeyMakesText(PcKey key, bool num_lock) {
    if (key <= Key_None || key >= Key_Count || CtrlHeld() || AltHeld()) return false;
    if (IsKeypadDigit(key)) return num_lock != ShiftHeld();
    return IsPrintable(key);
}

void KeyCodes(PcKey key, bool num_lock, KeyBytes* make, KeyBytes* release) {
    if (key <= Key_None || key >= Key_Count) return;
    const auto saved = kbd;
    for (bool& held : kbd.held) held = false;
    kbd.capture = make;
    SendKey(key, KeyPress, num_lock);
    kbd.capture = release;
    SendKey(key, KeyRelease, num_lock);
    kbd = saved;
}

void KeyboardEvent(PcKey key, KeyAction action, bool num_lock, uint8_t text) {
    if (key <= Key_None || key >= Key_Count) return;
    kbd.num_lock = num_lock;
    if (IsArrow(key)) {
        kbd.left_driving[key] = action == KeyRelease && kbd.arrows_follow_num_lock && !num_lock;
        if (!kbd.arrows_follow_num_lock) num_lock = true;
    }
    if (key == Key_LShift && action == KeyRelease)
        for (bool& left : kbd.left_driving) left = false;
    Queue({key, action, num_lock, text});
}

void KeyboardArrowsFollowNumLock(bool follow) {
    kbd.arrows_follow_num_lock = follow;
}

bool ArrowsFollowNumLock() {
    return kbd.arrows_follow_num_lock;
}

bool KeyboardNumLockOn() {
    return kbd.num_lock;
}

bool ArrowLeftDriving(PcKey arrow) {
    return arrow > Key_None && arrow < Key_Count && kbd.left_driving[arrow];
}

void KeyboardKeysLost() {
    for (bool& left : kbd.left_driving) left = false;
    Queue({Key_None, KeyRelease, false, 0, true});
}

void KeyboardText(uint8_t cp857_char) {
    if (cp857_char != 0) Queue({Key_None, KeyPress, false, cp857_char});
}

uint8_t KeyboardLastByte() {
    // What this read shows was decided by the looks before it; the keystrokes the buffer held
    // when KeyWaiting last asked about it have now been looked at.
    SendDue(false);
    kbd.seen_puts = kbd.noticed_puts;
    return kbd.last_byte;
}

bool KeyBufferEmpty() {
    return kbd.count == 0;
}

bool KeystrokeWaiting() {
    kbd.noticed_puts = kbd.puts;
    kbd.noticed_queued = kbd.queued;
    return kbd.count != 0;
}

bool KeystrokeLeftWaiting() {
    // Made by an event that had come at the last look, though it may have been held back then.
    return kbd.count != 0 && static_cast<int32_t>(kbd.arrival[kbd.head] - kbd.noticed_queued) < 0;
}

uint16_t KeyBufferTake() {
    if (kbd.count == 0) return 0;
    const uint16_t word = kbd.buffer[kbd.head];
    kbd.head = (kbd.head + 1) % BufferSize;
    --kbd.count;
    SendDue(false);
    return word;
}

void KeyboardReset() {
    kbd = {};
}
