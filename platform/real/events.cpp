// Window events into the keyboard model and the mouse, the pacing of the polling loops, and the
// BIOS keyboard buffer reads.
#include <SDL.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/globals.h"
#include "platform/buttons.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/real/real.h"
#include "port/port.h"

namespace {

constexpr int64_t pump_interval_us = 200;   // unpaced queries look at the window no more often
constexpr int64_t forced_pump_us = 100000;  // the longest stretch without looking for events
constexpr int64_t present_slack_us = 3000;  // a frame due this soon before a block ends waits
constexpr int64_t server_keys_us = 20000;   // while a driving key is down, the server is asked
constexpr int64_t keys_first_us = 1000;     // keys taken this recently are driven before asking
constexpr int64_t answer_look_us = 1000;    // the server's answer is looked for this often
// Timed waits this long (the dead time) end on the microsecond: a sleep ends late by the time
// the system takes to wake the process (on a busy machine, or a virtual one, a few hundred
// microseconds), so their last stretch is spent awake instead.
constexpr int64_t exact_wait_us = 10000;
constexpr int64_t awake_us = 400;

struct EventState {
    PaceState pace;
    int64_t last_pump_us = 0;  // events last taken
    int64_t last_look_us = 0;  // the connection last looked at
    uint32_t presents_seen = 0;
    int port_value = -1;    // the data register as last read
    uint32_t releases = 0;  // key releases taken so far
    bool closing = false;
    int pending_scan = -1;        // ReadKeyCode: the scan code the next call gives
    int64_t server_keys_us = 0;   // the window system last asked which keys are down
    bool asked = false;           // that question's answer is still to come
    uint32_t releases_asked = 0;  // key releases taken when it was asked
    int64_t keys_taken_us = 0;    // key events last taken
};
EventState events;

void HandleKey(const SDL_KeyboardEvent& k) {
    bool num_lock = (k.keysym.mod & KMOD_NUM) != 0;
    KeyAction action = k.type == SDL_KEYUP ? KeyRelease : (k.repeat ? KeyRepeat : KeyPress);
    if (action == KeyRelease) ++events.releases;
    KeyStateChange(k.keysym.scancode, action != KeyRelease);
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

// Window events after which the window's pixels are to be painted again.
bool PictureLost(uint8_t event) {
    return event == SDL_WINDOWEVENT_EXPOSED || event == SDL_WINDOWEVENT_SHOWN ||
           event == SDL_WINDOWEVENT_RESIZED || event == SDL_WINDOWEVENT_SIZE_CHANGED ||
           event == SDL_WINDOWEVENT_RESTORED || event == SDL_WINDOWEVENT_MAXIMIZED;
}

// Window events after which no key reaches the window until it has the focus again: the keys
// held are let go, since their releases will go elsewhere.
bool KeysLost(uint8_t event) {
    return event == SDL_WINDOWEVENT_FOCUS_LOST || event == SDL_WINDOWEVENT_HIDDEN ||
           event == SDL_WINDOWEVENT_MINIMIZED;
}

// The keys' releases will go elsewhere: the model lets them go, and none counts as held.
void KeysGone() {
    KeyStateLost();
    KeyboardKeysLost();
}

// Window events after which nothing of the window is in sight.
bool Hidden(uint8_t event) {
    return event == SDL_WINDOWEVENT_HIDDEN || event == SDL_WINDOWEVENT_MINIMIZED;
}

void HandleEvent(const SDL_Event& e) {
    // The window system's own copy of an event, which SDL may also report in its own form: it
    // neither ends a key's wait for its text nor counts as something happening.
    if (e.type == SDL_SYSWMEVENT) {
        if (WindowSystemKeysTaken(e.syswm.msg, WindowHandle())) KeysGone();
        return;
    }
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
            if (PictureLost(e.window.event)) WindowInvalidate();
            if (KeysLost(e.window.event)) KeysGone();
            if (Hidden(e.window.event)) events.pace.screen_hidden = true;
            if (PictureLost(e.window.event)) events.pace.screen_hidden = false;
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) KeyStateBack();
            break;
        case SDL_QUIT:
            CloseRequested();
            break;
        default:
            break;
    }
}

bool IsKeyEvent(uint32_t type) {
    return type == SDL_KEYDOWN || type == SDL_KEYUP || type == SDL_TEXTINPUT;
}

// Takes every event the window system has sent; true if there was any. look_for_more false:
// only those SDL has already queued.
bool DrainEvents(bool look_for_more = true) {
    bool any = false, keys = false;
    if (look_for_more) SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        HandleEvent(e);
        any = any || e.type != SDL_SYSWMEVENT;
        keys = keys || IsKeyEvent(e.type);
    }
    WindowOtherEvent();
    events.last_pump_us = events.last_look_us = MonotonicUs();
    events.presents_seen = WindowPresents();
    if (keys) {
        events.keys_taken_us = events.last_pump_us;
        PaceKeysTaken(&events.pace, events.last_pump_us);
    } else if (any) {
        PaceEventsTaken(&events.pace, events.last_pump_us);
    }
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

// Waits up to timeout_us for input on the window's connection or on the port's own descriptor
// (either -1: none); true if some came, *window_ready: on the window's.
bool InputWithin(int window_fd, int port_fd, int64_t timeout_us, bool* window_ready) {
    pollfd p[2] = {{window_fd, POLLIN, 0}, {port_fd, POLLIN, 0}};  // a negative fd is left out
    if (timeout_us < 0) timeout_us = 0;
    timespec ts{static_cast<time_t>(timeout_us / 1000000),
                static_cast<long>(timeout_us % 1000000) * 1000};
    int n = ppoll(p, 2, &ts, nullptr);
    *window_ready = n > 0 && p[0].revents != 0;
    return n > 0;
}

// Looks for events only when there can be some: data on the connection, a presentation that
// may have read events off it, or a while without looking (other sources, such as input
// methods, have their own channels).
bool PumpIfNeeded() {
    if (events.presents_seen != WindowPresents()) {
        events.presents_seen = WindowPresents();
        if (WindowHoldsEvents()) return DrainEvents();
    }
    int64_t now = MonotonicUs();
    if (now - events.last_look_us < pump_interval_us) return false;
    events.last_look_us = now;
    int fd = WindowEventFd();
    bool needed = fd < 0 || now - events.last_pump_us >= forced_pump_us || FdReadable(fd, 0);
    return needed && DrainEvents();
}

// The server answered that a driving key the window's events hold down (scancode) is up. The
// answer is newer than the events taken when it was asked (releases: their releases then): a
// release the server sent before it, read off the connection with it, explains it. Taken first,
// it lets the key go as any release does, and a key pressed after it counts as the user's.
void KeyUpAtServer(SDL_Scancode scancode, uint32_t releases) {
    DrainEvents();
    const Uint8* state = SDL_GetKeyboardState(nullptr);
    if (state[scancode] == 0 || events.releases != releases) return;
    // The shell has the keys: none counts as held until they come back. SDL lets its keys go
    // too, so that the next press is a press; their releases come before the keys' loss, whose
    // byte is the last, and no event after them comes in between.
    SDL_ResetKeyboard();
    DrainEvents(false);
    KeysGone();
}

// The keys that drive the car, as SDL's scancodes.
constexpr SDL_Scancode driving_scancodes[] = {
    SDL_SCANCODE_UP,   SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,
    SDL_SCANCODE_KP_8, SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_4, SDL_SCANCODE_KP_6,
};

// While a driving key is down as the window's events tell it, the window system is asked now
// and then whether it is still down: a release it sent to no one (a desktop shell took the
// keyboard without a focus change) loses the keys, and the car stops in this pass.
//
// The question is answered while the program goes on (a round trip would hold up a key that
// comes meanwhile); where it cannot be, it is asked and waited for.
void CheckServerKeys() {
    const Uint8* state = SDL_GetKeyboardState(nullptr);
    if (events.asked) {
        const int came = WindowSystemAnswerCame(WindowHandle());
        if (came < 0) return;
        events.asked = false;
        for (SDL_Scancode scancode : driving_scancodes) {
            if (came == 0 || state[scancode] == 0 || !WindowSystemAnswerKeyUp(scancode)) continue;
            KeyUpAtServer(scancode, events.releases_asked);
            return;
        }
        return;
    }
    int64_t now = MonotonicUs();
    if (now - events.server_keys_us < server_keys_us) return;
    // Keys just taken are driven first: the question waits for a look a little later (keys
    // come far apart, so it is never put off for long).
    if (now - events.keys_taken_us < keys_first_us) return;
    for (SDL_Scancode scancode : driving_scancodes) {
        if (state[scancode] == 0) continue;
        events.server_keys_us = now;
        if (WindowSystemAskKeys(WindowHandle())) {
            events.asked = true;
            events.releases_asked = events.releases;
            return;
        }
        if (!WindowSystemKeyUp(WindowHandle(), scancode)) continue;
        KeyUpAtServer(scancode, events.releases);
        return;
    }
}

// While a driving key is down, no block sleeps past the next time the server is asked.
int64_t ServerKeysDueUs() {
    if (!WindowIsOpen()) return INT64_MAX;
    const Uint8* state = SDL_GetKeyboardState(nullptr);
    // An answer is looked for a millisecond after the question, and every millisecond on.
    if (events.asked) return std::max(MonotonicUs(), events.server_keys_us) + answer_look_us;
    for (SDL_Scancode scancode : driving_scancodes) {
        if (state[scancode] != 0)
            return std::max(events.server_keys_us + server_keys_us,
                            events.keys_taken_us + keys_first_us);
    }
    return INT64_MAX;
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

// Shows what changed if a frame is due; true if that brought events (a presentation may read
// them off the connection, where a wait on it would not see them). *due_us, if given: the
// microseconds until a pending change may be shown (0: none).
bool Present(int64_t* due_us = nullptr) {
    int64_t due = PresentIfDue();
    if (due_us != nullptr) *due_us = due;
    if (events.presents_seen == WindowPresents()) return false;
    events.presents_seen = WindowPresents();
    // Input that stopped the presentation, or came during it, is taken now.
    int fd = WindowEventFd();
    return (WindowHoldsEvents() || (fd >= 0 && FdReadable(fd, 0))) && DrainEvents();
}

// Blocks until deadline_us or the next event, whichever comes first, presenting meanwhile. The
// port's own input (a board's answer) ends it too: the pass after it reads the input at once.
void BlockUntil(int64_t deadline_us) {
    int64_t service_us = PortServiceDueUs();
    if (service_us < deadline_us) deadline_us = service_us;
    bool window_ready = false;
    if (!WindowIsOpen()) {
        InputWithin(-1, PortInputFd(), deadline_us - MonotonicUs(), &window_ready);
        return;
    }
    // A sleep starts with nothing left unread that the descriptor would not show; and before
    // a change is shown, input that came while it was drawn is taken first.
    if (WindowHoldsEvents() && DrainEvents()) return;
    int window_fd = WindowEventFd();
    if (AnyDirty() && window_fd >= 0 && FdReadable(window_fd, 0) && DrainEvents()) return;
    for (;;) {
        int64_t due_us = 0;
        if (Present(&due_us)) return;
        int64_t now = MonotonicUs();
        if (now >= deadline_us) return;
        int64_t until = deadline_us;
        // A change whose frame comes due shortly before the block ends waits for that end, so
        // a run of short waits (the indicator's) does not wake twice each.
        if (due_us > 0 && now + due_us < until - present_slack_us) until = now + due_us;
        int fd = WindowEventFd();
        if (fd < 0) {
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, static_cast<int>((until - now + 999) / 1000))) {
                HandleEvent(e);
                DrainEvents();
                return;
            }
            continue;
        }
        if (InputWithin(fd, PortInputFd(), until - now, &window_ready)) {
            if (window_ready) DrainEvents();
            return;
        }
        events.last_look_us = MonotonicUs();
    }
}

int64_t RealtimeUs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

}  // namespace

void CheckServerKeysNow() {
    events.server_keys_us = MonotonicUs() - server_keys_us;
    events.keys_taken_us = MonotonicUs() - keys_first_us;
    CheckServerKeys();
}

void PumpEvents(PumpKind kind) {
    CheckPort();
    bool any = false;
    if (WindowIsOpen()) {
        any = PumpIfNeeded();
        CheckServerKeys();
    }
    if (!PacePollBlocks(&events.pace, kind, any)) return;
    bool keys_waiting = events.pending_scan >= 0 || !KeyBufferEmpty();
    int64_t deadline =
        PaceBlockBegins(&events.pace, kind, MonotonicUs(), RealtimeUs(), keys_waiting);
    BlockUntil(std::min(deadline, ServerKeysDueUs()));
    PaceBlockEnded(&events.pace, kind, MonotonicUs());
}

void WaitUntilUs(int64_t deadline_us) {
    WaitUntilUsOrKey(deadline_us, false, 0);
}

bool WaitUntilUsOrKey(int64_t deadline_us, bool on_key, uint32_t releases_since) {
    int64_t start_us = MonotonicUs();
    int64_t sleep_until =
        deadline_us - start_us >= exact_wait_us ? deadline_us - awake_us : deadline_us;
    bool key = false;
    for (bool first = true;; first = false) {
        // Once the last stretch has begun nothing else is done: it would make the end late.
        if (first || MonotonicUs() < sleep_until) {
            CheckPort();
            if (WindowIsOpen()) {
                PumpIfNeeded();
                CheckServerKeys();
            }
            key = on_key && (events.releases != releases_since || !KeyBufferEmpty());
            if (key) break;
            if (WindowIsOpen()) Present();
        }
        if (MonotonicUs() >= sleep_until) {
            while (MonotonicUs() < deadline_us) {
            }
            break;
        }
        // The server is asked on time meanwhile, not all at once after the wait, just as the
        // value the wait held back goes out.
        BlockUntil(std::min(sleep_until, ServerKeysDueUs()));
    }
    PaceTimedWaitEnded(&events.pace, start_us, MonotonicUs());
    return key;
}

void PortValueSeen(uint8_t value) {
    if (value == events.port_value) return;
    events.port_value = value;
    PaceActivity(&events.pace, MonotonicUs());
}

uint32_t KeyReleaseCount() {
    return events.releases;
}

bool KeyWaiting() {
    ButtonsNewPass();
    PumpEvents(PumpPaced);
    return events.pending_scan >= 0 || KeystrokeWaiting();
}

bool KeyLeftWaiting() {
    return events.pending_scan >= 0 || KeystrokeLeftWaiting();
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
