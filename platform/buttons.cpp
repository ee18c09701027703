// The mouse buttons as the driver reports them: changes in order, none undone before it is seen.
#include "platform/buttons.h"

namespace {

// A busy machine hands the window a press and its release together, after the program has
// looked at neither: shown at once, the press would be undone before any look and lost. Such a
// change waits until the one before it has stood as long as the loops need to act on it. They
// look at the mouse in several places in a pass, some for the position alone, and the one that
// acts may come only in a later pass: a press that comes with the move onto a menu item, seen as
// the main loop has just read the old position, is acted on after the next pass has found the
// item and the menu's own loop has begun one more. So: three passes begun from its first report;
// in a loop that asks the mouse alone (the wait on a held check box), which begins no pass, this
// many reports. A change that comes after the one before it was reported shows at the next look.
constexpr int PassesToStand = 3;
constexpr int LooksToStand = 16;
constexpr int Bits = 16;
constexpr int QueueSize = 32;

struct Change {
    int bit;
    bool down;
    bool waits;  // came before the bit's change in front of it was reported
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
    // A query came since the last pass began. The keyboard's paced look can come several times
    // in one pass (the recording's indicator looks between its steps); only the first after a
    // look at the mouse begins a pass, or a press would stand a fraction of a pass.
    bool looked = false;
};
ButtonState buttons;

uint16_t Mask(int bit) {
    return static_cast<uint16_t>(1u << bit);
}

bool Queued(int bit) {
    for (int i = 0; i < buttons.count; ++i)
        if (buttons.queue[(buttons.head + i) % QueueSize].bit == bit) return true;
    return false;
}

void CheckStood(int bit) {
    const Standing& s = buttons.bit[bit];
    if (s.looks > 0 && (s.passes >= PassesToStand || s.lone_looks >= LooksToStand))
        buttons.unstood = static_cast<uint16_t>(buttons.unstood & ~Mask(bit));
}

// Shows the oldest waiting change; false if it must wait yet (force: it is shown regardless).
bool ShowOldest(bool force) {
    const Change c = buttons.queue[buttons.head];
    if (c.waits && (buttons.unstood & Mask(c.bit)) != 0 && !force) return false;
    buttons.head = (buttons.head + 1) % QueueSize;
    --buttons.count;
    const auto shown =
        static_cast<uint16_t>(c.down ? buttons.shown | Mask(c.bit) : buttons.shown & ~Mask(c.bit));
    if (shown == buttons.shown) return true;
    buttons.shown = shown;
    buttons.unstood = static_cast<uint16_t>(buttons.unstood | Mask(c.bit));
    buttons.bit[c.bit] = Standing{};
    return true;
}

}  // namespace

void ButtonChange(int bit, bool down) {
    if (bit < 0 || bit >= Bits) return;
    if (buttons.count == QueueSize) ShowOldest(true);
    const bool unseen = (buttons.unstood & Mask(bit)) != 0 && buttons.bit[bit].looks == 0;
    buttons.queue[(buttons.head + buttons.count) % QueueSize] = {bit, down, unseen || Queued(bit)};
    ++buttons.count;
}

uint16_t ButtonsQueried() {
    buttons.looked = true;
    // In order: a change waits behind the one before it, whichever button that was.
    while (buttons.count > 0 && ShowOldest(false)) {
    }
    for (int bit = 0; bit < Bits; ++bit) {
        if ((buttons.unstood & Mask(bit)) == 0) continue;
        ++buttons.bit[bit].looks;
        ++buttons.bit[bit].lone_looks;
        CheckStood(bit);
    }
    return buttons.shown;
}

void ButtonsNewPass() {
    if (!buttons.looked) return;
    buttons.looked = false;
    for (int bit = 0; bit < Bits; ++bit) {
        Standing& s = buttons.bit[bit];
        if ((buttons.unstood & Mask(bit)) == 0 || s.looks == 0) continue;
        ++s.passes;
        s.lone_looks = 0;
        CheckStood(bit);
    }
}

void ButtonsReset() {
    buttons = ButtonState{};
}
