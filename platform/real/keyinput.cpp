// Key and text events of the window into the keyboard model, so that a keystroke carries the
// character the host layout made for it.
#include <cstdio>

#include "platform/charset.h"
#include "platform/i18n.h"
#include "platform/real/real.h"

namespace {

struct KeyInputState {
    // A text-making key press waits for the text event that follows it in the same batch.
    PcKey text_key = Key_None;
    KeyAction text_action = KeyPress;
    bool text_num_lock = false;
    // A key that put a BIOS code (Ctrl or Alt held) may still bring text (AltGr): dropped, so
    // one key makes one keystroke.
    bool code_key_pressed = false;
};
KeyInputState input;

void FlushTextKey(uint8_t text) {
    if (input.text_key == Key_None) return;
    KeyboardEvent(input.text_key, input.text_action, input.text_num_lock, text);
    input.text_key = Key_None;
}

}  // namespace

void TellArrowLeftDriving() {
    ConsoleStartLine();
    std::fputs(_("yolkuman: Num Lock is off: letting an arrow go does not stop the car; press and "
                 "release the left Shift key to stop it.\n"),
               stderr);
}

void WindowKey(int scancode, KeyAction action, bool num_lock) {
    FlushTextKey(0);
    input.code_key_pressed = false;
    PcKey key = ScancodeToPcKey(scancode);
    if (key == Key_None) return;
    if (action != KeyRelease && KeyMakesText(key, num_lock)) {
        input.text_key = key;
        input.text_action = action;
        input.text_num_lock = num_lock;
        return;
    }
    KeyboardEvent(key, action, num_lock, 0);
    input.code_key_pressed = action != KeyRelease;
}

void WindowText(const char* utf8) {
    if (input.code_key_pressed) {
        input.code_key_pressed = false;
        return;
    }
    std::string text = Utf8ToCp857(utf8);
    size_t i = 0;
    if (input.text_key != Key_None && !text.empty()) FlushTextKey(static_cast<uint8_t>(text[i++]));
    for (; i < text.size(); ++i) KeyboardText(static_cast<uint8_t>(text[i]));
}

void WindowOtherEvent() {
    FlushTextKey(0);
    input.code_key_pressed = false;
}
