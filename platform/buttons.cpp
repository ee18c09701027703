// The mouse buttons as the driver reports them: changes in order, each standing until seen.
#include "platform/buttons.h"

namespace {

// The loops look at the mouse in several places in a pass, some for the position alone, and the
// one that acts on a button may come only in a later pass: a press that comes with the move onto
// a menu item, seen as the main loop has just read the old position, is acted on after the next
// pass has found the item and the menu's own loop has begun one more. A change reported once and
// undone at the next look would be lost (a busy machine hands the window a press and its release
// together), so the change after it waits until this one has stood that long: from its first
// report, three passes begun. A loop that asks the mouse alone (the wait on a held check box)
// begins no pass; there a change stands for this many reports.
constexpr int PassesToStand = 3;
constexpr int LooksToStand = 16;
constexpr int Bits = 16;
constexpr int QueueSize = 32;

struct Change {
    int bit;
    bool down;
};

struct Standing {
    int looks = 0;       // queries that reported the bit's last change
    int passes = 0;      // passes begun since the first of them
    int lone_looks = 0;  // of the looks, those since the last pass began
};

struct ButtonState {
    uint16_t shown = 0;    // the mask the queries report
    uint16_t unstood = 0;  // bits whose last change shown has not stood yet
    Standing bit[Bits] = {};
    Change queue[QueueSize] = {};  // changes not yet shown, oldest first
    int head = 0, count = 0;
};
ButtonState buttons;

// A change that has stood no longer holds back the ones after it.
void CheckStood(int bit) {
    const Standing& s = buttons.bit[bit];
    if (s.looks > 0 && (s.passes >= PassesToStand || s.lone_looks >= LooksToStand))
        buttons.unstood = static_cast<uint16_t>(buttons.unstood & ~(1u << bit));
}

// Shows the oldest waiting change; false if it must wait (force: it is shown regardless).
bool ShowOldest(bool force) {
    const Change c = buttons.queue[buttons.head];
    const uint16_t mask = static_cast<uint16_t>(1u << c.bit);
    if ((buttons.unstood & mask) != 0 && !force) return false;
    buttons.head = (buttons.head + 1) % QueueSize;
    --buttons.count;
    const auto shown = static_cast<uint16_t>(c.down ? buttons.shown | mask : buttons.shown & ~mask);
    if (shown == buttons.shown) return true;
    buttons.shown = shown;
    buttons.unstood = static_cast<uint16_t>(buttons.unstood | mask);
    buttons.bit[c.bit] = Standing{};
    return true;
}

}  // namespace

void ButtonChange(int bit, bool down) {
    if (bit < 0 || bit >= Bits) return;
    if (buttons.count == QueueSize) ShowOldest(true);
    buttons.queue[(buttons.head + buttons.count) % QueueSize] = {bit, down};
    ++buttons.count;
}

uint16_t ButtonsQueried() {
    // In order: a change waits behind the one before it, whichever button that was.
    while (buttons.count > 0 && ShowOldest(false)) {
    }
    for (int bit = 0; bit < Bits; ++bit) {
        if ((buttons.unstood & (1u << bit)) == 0) continue;
        ++buttons.bit[bit].looks;
        ++buttons.bit[bit].lone_looks;
        CheckStood(bit);
    }
    return buttons.shown;
}

void ButtonsNewPass() {
    for (int bit = 0; bit < Bits; ++bit) {
        Standing& s = buttons.bit[bit];
        if ((buttons.unstood & (1u << bit)) == 0 || s.looks == 0) continue;
        ++s.passes;
        s.lone_looks = 0;
        CheckStood(bit);
    }
}

void ButtonsReset() {
    buttons = ButtonState{};
}
