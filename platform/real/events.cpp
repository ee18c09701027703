// Window events into the keyboard model and the mouse, the pacing of the polling loops, and the
// BIOS keyboard buffer reads.
#include <SDL.h>
#include <poll.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/real/real.h"
#include "shell/main.h"

namespace {

constexpr int64_t pace_us = 1000;          // one paced block per pass: about 1000 passes a second
constexpr int64_t pump_interval_us = 200;  // unpaced queries look at the window no more often
constexpr int queries_per_block = 8;       // more unpaced queries than this in a row: a block
constexpr int64_t forced_pump_us = 4000;   // the longest stretch without looking for events

struct EventState {
    int64_t last_block_end_us = 0;
    int64_t last_pump_us = 0;  // events last taken
    int64_t last_look_us = 0;  // the connection last looked at
    uint32_t presents_seen = 0;
    int queries_since_block = 0;
    bool closing = false;
    int pending_scan = -1;  // ReadKeyCode: the scan code the next call gives
};
EventState events;

void SleepUs(int64_t us) {
    if (us <= 0) return;
    timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void HandleKey(const SDL_KeyboardEvent& k) {
    bool num_lock = (k.keysym.mod & KMOD_NUM) != 0;
    KeyAction action = k.type == SDL_KEYUP ? KeyRelease : (k.repeat ? KeyRepeat : KeyPress);
    WindowKey(k.keysym.scancode, action, num_lock);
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
    if (e.type != SDL_TEXTINPUT && e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) WindowOtherEvent();
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            HandleKey(e.key);
            break;
        case SDL_TEXTINPUT:
            WindowText(e.text.text);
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

// Takes every event the window system has sent; true if there was any.
bool DrainEvents() {
    bool any = false;
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        HandleEvent(e);
        any = true;
    }
    WindowOtherEvent();
    events.last_pump_us = events.last_look_us = MonotonicUs();
    events.presents_seen = WindowPresents();
    return any;
}

// True if the connection has data within timeout_us (0: just look).
bool FdReadable(int fd, int64_t timeout_us) {
    pollfd p{fd, POLLIN, 0};
    if (timeout_us < 0) timeout_us = 0;
    timespec ts{static_cast<time_t>(timeout_us / 1000000),
                static_cast<long>(timeout_us % 1000000) * 1000};
    return ppoll(&p, 1, &ts, nullptr) > 0;
}

// Looks for events only when there can be some: data on the connection, a presentation that
// may have read events off it, or a while without looking (other sources, such as input
// methods, have their own channels).
bool PumpIfNeeded() {
    int64_t now = MonotonicUs();
    bool presented = events.presents_seen != WindowPresents();
    if (!presented && now - events.last_look_us < pump_interval_us) return false;
    events.last_look_us = now;
    int fd = WindowEventFd();
    bool needed =
        fd < 0 || presented || now - events.last_pump_us >= forced_pump_us || FdReadable(fd, 0);
    return needed && DrainEvents();
}

// A vanished port device ends the program: the user must know the car no longer listens.
void CheckPort() {
    PortService();
    if (!PortDeviceGone()) return;
    std::fprintf(stderr, "yolkuman: %s\n", PortGoneMessage().c_str());
    PortZeroFromSignal();
    if (WindowIsOpen()) CloseGraph();
    std::exit(1);
}

// Blocks until deadline_us or the next event, whichever comes first.
void BlockUntil(int64_t deadline_us) {
    int64_t service_us = PortServiceDueUs();
    if (service_us < deadline_us) deadline_us = service_us;
    int64_t left_us = deadline_us - MonotonicUs();
    if (left_us <= 0) return;
    if (!WindowIsOpen()) {
        SleepUs(left_us);
        return;
    }
    int fd = WindowEventFd();
    if (fd >= 0) {
        if (FdReadable(fd, left_us)) DrainEvents();
        events.last_look_us = MonotonicUs();
        return;
    }
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, static_cast<int>((left_us + 999) / 1000))) {
        HandleEvent(e);
        DrainEvents();
    }
}

void Present() {
    PresentIfDue();
    if (events.presents_seen != WindowPresents()) DrainEvents();
}

}  // namespace

void PumpEvents(PumpKind kind) {
    CheckPort();
    bool any = false;
    if (WindowIsOpen()) {
        any = PumpIfNeeded();
        Present();
    }
    if (kind == PumpQuery && ++events.queries_since_block < queries_per_block) return;
    if (any) return;
    int64_t now = MonotonicUs();
    int64_t target = events.last_block_end_us + pace_us;
    // A pass that took longer than the pace waits no more; a run of unpaced queries yields.
    if (target <= now) target = kind == PumpPaced ? now : now + pace_us;
    BlockUntil(target);
    if (WindowIsOpen()) Present();
    events.last_block_end_us = MonotonicUs();
    events.queries_since_block = 0;
}

void WaitUntilUs(int64_t deadline_us) {
    int64_t start_us = MonotonicUs();
    for (;;) {
        CheckPort();
        if (WindowIsOpen()) {
            PumpIfNeeded();
            Present();
        }
        int64_t now = MonotonicUs();
        if (now >= deadline_us) break;
        int64_t until = deadline_us;
        int64_t due_us = WindowIsOpen() ? PresentIfDue() : 0;
        if (due_us > 0 && now + due_us < until) until = now + due_us;
        BlockUntil(until);
    }
    // A wait of a pace or more has already slowed this pass: the next paced query need not
    // block again (a loop of short waits, such as the recording indicator's, keeps its speed).
    // A shorter wait paces nothing.
    int64_t end_us = MonotonicUs();
    if (end_us - start_us >= pace_us) {
        events.last_block_end_us = end_us - pace_us;
        events.queries_since_block = 0;
    }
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
