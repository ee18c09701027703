// The PC keyboard model: physical key events to scan code set 1 bytes and BIOS buffer words.
#include "platform/keys.h"

namespace {

// What the model knows of each key: its set 1 make code, whether it is a gray key sent with an
// E0 prefix, the BIOS scan code it puts in the buffer, and its US-layout characters.
struct KeyInfo {
    uint8_t make;
    bool extended;
    uint8_t bios_scan;
    char plain;
    char shifted;
};

// Indexed by PcKey. Extended BIOS codes (char 0) have plain == 0.
constexpr KeyInfo KeyTable[Key_Count] = {
    {0x00, false, 0, 0, 0},          // Key_None
    {0x01, false, 0x01, 27, 27},     // Esc
    {0x1C, false, 0x1C, 13, 13},     // Enter
    {0x0E, false, 0x0E, 8, 8},       // Backspace
    {0x0F, false, 0x0F, 9, 9},       // Tab
    {0x39, false, 0x39, ' ', ' '},   // Space
    {0x48, true, 72, 0, 0},          // Up
    {0x50, true, 80, 0, 0},          // Down
    {0x4B, true, 75, 0, 0},          // Left
    {0x4D, true, 77, 0, 0},          // Right
    {0x47, true, 71, 0, 0},          // Home
    {0x4F, true, 79, 0, 0},          // End
    {0x49, true, 73, 0, 0},          // PgUp
    {0x51, true, 81, 0, 0},          // PgDn
    {0x52, true, 82, 0, 0},          // Ins
    {0x53, true, 83, 0, 0},          // Del
    {0x3B, false, 59, 0, 0},         // F1
    {0x3C, false, 60, 0, 0},         // F2
    {0x3D, false, 61, 0, 0},         // F3
    {0x3E, false, 62, 0, 0},         // F4
    {0x3F, false, 63, 0, 0},         // F5
    {0x40, false, 64, 0, 0},         // F6
    {0x41, false, 65, 0, 0},         // F7
    {0x42, false, 66, 0, 0},         // F8
    {0x43, false, 67, 0, 0},         // F9
    {0x44, false, 68, 0, 0},         // F10
    {0x57, false, 133, 0, 0},        // F11
    {0x58, false, 134, 0, 0},        // F12
    {0x2A, false, 0, 0, 0},          // LShift
    {0x36, false, 0, 0, 0},          // RShift
    {0x1D, false, 0, 0, 0},          // LCtrl
    {0x1D, true, 0, 0, 0},           // RCtrl
    {0x38, false, 0, 0, 0},          // LAlt
    {0x38, true, 0, 0, 0},           // RAlt
    {0x1E, false, 0x1E, 'a', 'A'},   // A
    {0x30, false, 0x30, 'b', 'B'},   // B
    {0x2E, false, 0x2E, 'c', 'C'},   // C
    {0x20, false, 0x20, 'd', 'D'},   // D
    {0x12, false, 0x12, 'e', 'E'},   // E
    {0x21, false, 0x21, 'f', 'F'},   // F
    {0x22, false, 0x22, 'g', 'G'},   // G
    {0x23, false, 0x23, 'h', 'H'},   // H
    {0x17, false, 0x17, 'i', 'I'},   // I
    {0x24, false, 0x24, 'j', 'J'},   // J
    {0x25, false, 0x25, 'k', 'K'},   // K
    {0x26, false, 0x26, 'l', 'L'},   // L
    {0x32, false, 0x32, 'm', 'M'},   // M
    {0x31, false, 0x31, 'n', 'N'},   // N
    {0x18, false, 0x18, 'o', 'O'},   // O
    {0x19, false, 0x19, 'p', 'P'},   // P
    {0x10, false, 0x10, 'q', 'Q'},   // Q
    {0x13, false, 0x13, 'r', 'R'},   // R
    {0x1F, false, 0x1F, 's', 'S'},   // S
    {0x14, false, 0x14, 't', 'T'},   // T
    {0x16, false, 0x16, 'u', 'U'},   // U
    {0x2F, false, 0x2F, 'v', 'V'},   // V
    {0x11, false, 0x11, 'w', 'W'},   // W
    {0x2D, false, 0x2D, 'x', 'X'},   // X
    {0x15, false, 0x15, 'y', 'Y'},   // Y
    {0x2C, false, 0x2C, 'z', 'Z'},   // Z
    {0x0B, false, 0x0B, '0', ')'},   // 0
    {0x02, false, 0x02, '1', '!'},   // 1
    {0x03, false, 0x03, '2', '@'},   // 2
    {0x04, false, 0x04, '3', '#'},   // 3
    {0x05, false, 0x05, '4', '$'},   // 4
    {0x06, false, 0x06, '5', '%'},   // 5
    {0x07, false, 0x07, '6', '^'},   // 6
    {0x08, false, 0x08, '7', '&'},   // 7
    {0x09, false, 0x09, '8', '*'},   // 8
    {0x0A, false, 0x0A, '9', '('},   // 9
    {0x0C, false, 0x0C, '-', '_'},   // Minus
    {0x0D, false, 0x0D, '=', '+'},   // Equals
    {0x1A, false, 0x1A, '[', '{'},   // LBracket
    {0x1B, false, 0x1B, ']', '}'},   // RBracket
    {0x27, false, 0x27, ';', ':'},   // Semicolon
    {0x28, false, 0x28, '\'', '"'},  // Apostrophe
    {0x29, false, 0x29, '`', '~'},   // Grave
    {0x2B, false, 0x2B, '\\', '|'},  // Backslash
    {0x33, false, 0x33, ',', '<'},   // Comma
    {0x34, false, 0x34, '.', '>'},   // Period
    {0x35, false, 0x35, '/', '?'},   // Slash
};

constexpr int BufferSize = 15;
constexpr int QueueSize = 32;
constexpr uint8_t LShiftMake = 0x2A, RShiftMake = 0x36, Prefix = 0xE0, Break = 0x80;

// A key event on its way from the keyboard; key Key_None: text that came apart from its key.
struct KeyEvent {
    PcKey key;
    KeyAction action;
    bool num_lock;
    uint8_t text;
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
    // The program's look at the keystrokes: KeyWaiting asks whether the buffer is empty, then
    // the drive reads the last byte. Counts of keystrokes put: so far, when the buffer was last
    // asked about, and when a read last followed such a question.
    uint32_t puts = 0, noticed_puts = 0, seen_puts = 0;
} kbd = {};

bool IsPrintable(PcKey key) {
    return key >= Key_A || key == Key_Space;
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

void Send(uint8_t byte) {
    kbd.last_byte = byte;
}

void SendExtended(uint8_t code) {
    Send(Prefix);
    Send(code);
}

void Put(uint8_t scan, uint8_t ch) {
    if (kbd.count == BufferSize) return;  // full: the PC beeps and drops the keystroke
    kbd.buffer[(kbd.head + kbd.count) % BufferSize] = static_cast<uint16_t>(scan << 8 | ch);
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
    const KeyInfo& info = KeyTable[key];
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
    const KeyInfo& info = KeyTable[key];
    const bool gray = info.extended && !IsModifier(key);
    if (gray) {
        SendGray(info.make, action, num_lock);
    } else {
        uint8_t code = action == KeyRelease ? static_cast<uint8_t>(info.make | Break) : info.make;
        if (info.extended) {
            SendExtended(code);
        } else {
            Send(code);
        }
    }
    if (IsModifier(key)) {
        kbd.held[key] = action != KeyRelease;
        return;
    }
    if (action == KeyRelease) return;
    if (KeyMakesText(key)) {
        const char us = ShiftHeld() ? info.shifted : info.plain;
        Put(info.bios_scan, text != 0 ? text : static_cast<uint8_t>(us));
        return;
    }
    uint8_t scan = 0, ch = 0;
    if (BiosCode(key, &scan, &ch)) Put(scan, ch);
}

// Sends the events the program may now see: all of them while it has looked at every keystroke
// put so far, none while one it has not looked at is waiting (so a release cannot stand on the
// port in front of the keystroke of its key). A full queue sends its oldest regardless.
void SendDue(bool full) {
    while (kbd.queue_count > 0 && (full || kbd.seen_puts == kbd.puts || kbd.count == 0)) {
        const KeyEvent e = kbd.queue[kbd.queue_head];
        kbd.queue_head = (kbd.queue_head + 1) % QueueSize;
        --kbd.queue_count;
        if (e.key == Key_None) {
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
    SendDue(false);
}

}  // namespace

bool KeyMakesText(PcKey key) {
    return key > Key_None && key < Key_Count && IsPrintable(key) && !CtrlHeld() && !AltHeld();
}

void KeyboardEvent(PcKey key, KeyAction action, bool num_lock, uint8_t text) {
    if (key <= Key_None || key >= Key_Count) return;
    Queue({key, action, num_lock, text});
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
    kbd.noticed_puts = kbd.puts;
    return kbd.count == 0;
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
