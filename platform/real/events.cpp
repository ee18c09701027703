// Window events into the keyboard model and the mouse, the pacing of the polling loops, and the
// BIOS keyboard buffer reads.
#include <SDL.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "platform/charset.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/real/real.h"
#include "shell/main.h"

namespace {

constexpr int64_t pace_us = 1000;          // one paced block per pass: about 1000 passes a second
constexpr int64_t pump_interval_us = 200;  // unpaced queries look at the window no more often
constexpr int queries_per_block = 8;       // more unpaced queries than this in a row: a block

struct EventState {
    int64_t last_block_end_us = 0;
    int64_t last_pump_us = 0;
    int queries_since_block = 0;
    bool closing = false;
    // A text-making key press waits for the text event that follows it in the same batch, so
    // the keystroke carries the layout's character.
    PcKey text_key = Key_None;
    KeyAction text_action = KeyPress;
    bool text_num_lock = false;
    // A key that put a BIOS code (Ctrl or Alt held) may still bring text (AltGr): dropped.
    bool code_key_pressed = false;
    int pending_scan = -1;  // ReadKeyCode: the scan code the next call gives
};
EventState events;

void SleepUs(int64_t us) {
    if (us <= 0) return;
    timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void FlushTextKey(uint8_t text) {
    if (events.text_key == Key_None) return;
    KeyboardEvent(events.text_key, events.text_action, events.text_num_lock, text);
    events.text_key = Key_None;
}

void HandleKey(const SDL_KeyboardEvent& k) {
    FlushTextKey(0);
    events.code_key_pressed = false;
    bool num_lock = (k.keysym.mod & KMOD_NUM) != 0;
    PcKey key = ScancodeToPcKey(k.keysym.scancode, num_lock);
    if (key == Key_None) return;
    KeyAction action = k.type == SDL_KEYUP ? KeyRelease : (k.repeat ? KeyRepeat : KeyPress);
    if (action != KeyRelease && KeyMakesText(key)) {
        events.text_key = key;
        events.text_action = action;
        events.text_num_lock = num_lock;
        return;
    }
    KeyboardEvent(key, action, num_lock, 0);
    events.code_key_pressed = action != KeyRelease;
}

void HandleText(const char* utf8) {
    if (events.code_key_pressed) {
        events.code_key_pressed = false;
        return;
    }
    std::string text = Utf8ToCp857(utf8);
    size_t i = 0;
    if (events.text_key != Key_None && !text.empty()) FlushTextKey(static_cast<uint8_t>(text[i++]));
    for (; i < text.size(); ++i) KeyboardText(static_cast<uint8_t>(text[i]));
}

void PointerAt(int wx, int wy) {
    int x = 0, y = 0;
    WindowToScreen(wx, wy, &x, &y);
    MousePointerAt(x, y);
}

void HandleButton(const SDL_MouseButtonEvent& b) {
    PointerAt(b.x, b.y);
    int bit = b.button == SDL_BUTTON_LEFT ? 0 : b.button == SDL_BUTTON_RIGHT ? 1 : 2;
    if (b.button <= SDL_BUTTON_RIGHT) MouseButtonChange(bit, b.type == SDL_MOUSEBUTTONDOWN);
}

// The close button: once, through the system's orderly end (which closes graphics itself).
void CloseRequested() {
    if (events.closing) return;
    events.closing = true;
    ExitProgram();
}

void HandleEvent(const SDL_Event& e) {
    if (e.type != SDL_TEXTINPUT) FlushTextKey(0);
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            HandleKey(e.key);
            break;
        case SDL_TEXTINPUT:
            HandleText(e.text.text);
            break;
        case SDL_MOUSEMOTION:
            PointerAt(e.motion.x, e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            HandleButton(e.button);
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) CloseRequested();
            WindowInvalidate();
            break;
        case SDL_QUIT:
            CloseRequested();
            break;
        default:
            break;
    }
}

// Takes every event already queued; true if there was any.
bool DrainEvents() {
    bool any = false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        HandleEvent(e);
        any = true;
    }
    FlushTextKey(0);
    events.last_pump_us = MonotonicUs();
    return any;
}

// A vanished port device ends the program: the user must know the car no longer listens.
void CheckPort() {
    if (!PortDeviceGone()) return;
    std::fprintf(stderr, "yolkuman: %s\n", PortGoneMessage().c_str());
    PortZeroFromSignal();
    if (WindowIsOpen()) CloseGraph();
    std::exit(1);
}

// Blocks until deadline_us or the next event, whichever comes first.
void BlockUntil(int64_t deadline_us) {
    int64_t now = MonotonicUs();
    if (!WindowIsOpen()) {
        SleepUs(deadline_us - now);
        return;
    }
    int64_t left_us = deadline_us - now;
    if (left_us <= 0) return;
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, static_cast<int>((left_us + 999) / 1000))) {
        HandleEvent(e);
        DrainEvents();
    }
}

}  // namespace

void PumpEvents(PumpKind kind) {
    CheckPort();
    int64_t now = MonotonicUs();
    bool any = false;
    if (WindowIsOpen() && (kind == PumpPaced || now - events.last_pump_us >= pump_interval_us))
        any = DrainEvents();
    if (WindowIsOpen()) PresentIfDue();
    if (kind == PumpQuery && ++events.queries_since_block < queries_per_block) return;
    if (any) return;
    now = MonotonicUs();
    int64_t target = events.last_block_end_us + pace_us;
    // A pass that took longer than the pace waits no more; a run of unpaced queries yields.
    if (target <= now) target = kind == PumpPaced ? now : now + pace_us;
    BlockUntil(target);
    if (WindowIsOpen()) PresentIfDue();
    events.last_block_end_us = MonotonicUs();
    events.queries_since_block = 0;
}

void WaitUntilUs(int64_t deadline_us) {
    for (;;) {
        CheckPort();
        if (WindowIsOpen()) {
            DrainEvents();
            PresentIfDue();
        }
        int64_t now = MonotonicUs();
        if (now >= deadline_us) break;
        // Whole milliseconds through the event wait, the rest slept exactly.
        int64_t left_us = deadline_us - now;
        if (WindowIsOpen() && left_us >= 1000) {
            int64_t due_us = PresentIfDue();
            if (due_us > 0 && due_us < left_us) left_us = due_us;
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, static_cast<int>(left_us < 1000 ? 1 : left_us / 1000)))
                HandleEvent(e);
        } else {
            SleepUs(left_us);
        }
    }
    events.last_block_end_us = MonotonicUs();
    events.queries_since_block = 0;
}

bool KeyWaiting() {
    PumpEvents(PumpPaced);
    return events.pending_scan >= 0 || !KeyBufferEmpty();
}

uint8_t ReadKeyCode() {
    if (events.pending_scan >= 0) {
        uint8_t scan = static_cast<uint8_t>(events.pending_scan);
        events.pending_scan = -1;
        return scan;
    }
    while (KeyBufferEmpty()) PumpEvents(PumpPaced);
    uint16_t word = KeyBufferTake();
    uint8_t character = static_cast<uint8_t>(word & 0xFF);
    if (character == 0) events.pending_scan = word >> 8;
    return character;
}
