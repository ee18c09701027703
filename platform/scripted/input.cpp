// The scripted keyboard buffer and mouse driver.
#include <algorithm>

#include "platform/buttons.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/mouse_driver.h"
#include "platform/scripted/state.h"

namespace {

// Answers the program's keyboard and mouse calls from the scripted state. Calls that poll or wait
// first move the virtual clock, which feeds due keys to the keyboard buffer and due samples to
// ScriptApplyMouse; the answer is then read from what that left behind. The pointer is brought
// back into its ranges after each sample and each range change.
void Clamp() {
    MouseRecord& m = script.mouse_state;
    m.x = std::clamp(m.x, m.x_min, m.x_max);
    m.y = std::clamp(m.y, m.y_min, m.y_max);
}

// The driver swaps a range given with min above max.
void SetRange(int a, int b, int* min, int* max) {
    *min = std::min(a, b);
    *max = std::max(a, b);
    Clamp();
}

}  // namespace

bool KeyWaiting() {
    ButtonsNewPass();
    // With pacing on, the poll presents by itself when it blocks, so presenting here too would
    // count a picture twice.
    if (!script.pacing) ScriptPresent();
    ScriptPoll(PumpPaced);
    return script.pending_scan >= 0 || KeystrokeWaiting();
}

// Looks without polling, so no virtual time passes and no new event arrives.
bool KeyLeftWaiting() {
    return script.pending_scan >= 0 || KeystrokeLeftWaiting();
}

bool KeyHeldNow(PcKey key) {
    return script.has_keys && key > Key_None && key < Key_Count && script.key_down[key];
}

bool WindowHasKeys() {
    return script.has_keys;
}

void TellArrowLeftDriving() {
    ++script.left_driving_told;
}

int ScriptLeftDrivingTold() {
    return script.left_driving_told;
}

uint32_t KeyReleaseCount() {
    return script.key_releases;
}

uint8_t ReadKeyCode() {
    if (script.pending_scan >= 0) {
        const uint8_t scan = static_cast<uint8_t>(script.pending_scan);
        script.pending_scan = -1;
        return scan;
    }
    // Nothing typed: time passes until the next scripted key, or the run is over.
    if (KeyBufferEmpty()) ScriptPresent();
    // Repeats because a release or a loss of the keys may leave the buffer empty. With no scripted
    // key left the wait could not end, so the run does.
    while (KeyBufferEmpty()) {
        if (script.next_key >= script.keys.size()) ScriptEndRun();
        const uint64_t at_us = script.keys[script.next_key].at_ms * 1000ull;
        ScriptAdvanceUs(at_us > script.now_us ? at_us - script.now_us : 0);
    }
    const uint16_t word = KeyBufferTake();
    const uint8_t ch = static_cast<uint8_t>(word & 0xFF);
    // A key without a character takes two calls: for word 0x4800 this one returns 0 and the next
    // returns 0x48.
    if (ch == 0) script.pending_scan = word >> 8;
    return ch;
}

void ScriptApplyMouse(const ScriptMouse& sample) {
    script.mouse_state.x = sample.x;
    script.mouse_state.y = sample.y;
    for (int bit = 0; bit < 16; ++bit) {
        const bool down = (sample.buttons >> bit & 1) != 0;
        // Needs the old mask, which is therefore replaced only after the loop. Going from mask 1
        // to mask 2 reports bit 0 up, then bit 1 down.
        if (down != ((script.mouse_state.buttons >> bit & 1) != 0)) ButtonChange(bit, down);
    }
    script.mouse_state.buttons = sample.buttons;
    Clamp();
}

void MouseInterrupt(MouseRegs* regs) {
    MouseRecord& m = script.mouse_state;
    switch (regs->ax) {
        case 1:
            ++m.show_calls;
            // Shows do not raise the counter above 0, while hides add up: after two hides from 0,
            // two shows are needed.
            if (m.counter < 0) ++m.counter;
            break;
        case 2:
            ++m.hide_calls;
            --m.counter;
            break;
        case 3:
            // Polls first, so the buttons and position include samples that fell due during the
            // poll.
            ScriptPoll(PumpQuery);
            regs->bx = ButtonsQueried();
            regs->cx = static_cast<uint16_t>(m.x);
            regs->dx = static_cast<uint16_t>(m.y);
            break;
        case 7:
            // The signed casts keep a negative limit negative instead of turning it into a large
            // positive one.
            SetRange(static_cast<int16_t>(regs->cx), static_cast<int16_t>(regs->dx), &m.x_min,
                     &m.x_max);
            break;
        case 8:
            SetRange(static_cast<int16_t>(regs->cx), static_cast<int16_t>(regs->dx), &m.y_min,
                     &m.y_max);
            break;
        default:
            break;
    }
}

MouseRecord ScriptMouseRecord() {
    return script.mouse_state;
}
