// The simulated board as a test sees it: the yolk_simboard process, its terminal, and its log
// of pin changes and UART bytes read back as events.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct BoardEvent {
    enum Kind { Pins, Rx, Tx, Reset, Boot, Mark, Halted } kind = Pins;
    int64_t chip_ns = 0;  // the chip's clock; chip time 0 is SimBoard::start_ns on the wall clock
    int64_t mono_ns = 0;  // CLOCK_MONOTONIC when the harness saw it
    int value = 0;        // Pins: data bits driven high; Rx/Tx: the byte
    int driven = 0;       // Pins: data bits configured as outputs
};

struct SimBoard {
    pid_t pid = -1;
    std::string dir;       // temporary directory holding the log
    std::string log;       // the harness's event log
    std::string tty;       // the pseudo-terminal the host opens
    int64_t start_ns = 0;  // CLOCK_MONOTONIC of chip time 0
};

// Starts the firmware on the simulated chip and waits for its terminal. False with a reason.
// hello_version, when given, is the protocol version (one digit) its hello names instead.
bool StartBoard(SimBoard* b, std::string* error, const char* hello_version = nullptr);
// Ends the harness and removes its directory (kept if YOLK_KEEP_E2E is set).
void StopBoard(SimBoard* b);
// Every event logged so far, in order.
std::vector<BoardEvent> BoardEvents(const SimBoard& b);
// Resets the chip now, as its reset button would (held for the boot time, then the firmware runs).
void ResetBoard(const SimBoard& b);
// Asks the harness to log a Mark at the chip's current time.
void MarkBoard(const SimBoard& b);

// Opens the board's terminal as a host does: raw 8N1 at 115200 (which resets the chip, as DTR
// resets an Uno), nonblocking. -1 on failure.
int OpenBoardTerminal(const std::string& tty);
// Reads what arrives on fd for up to timeout_ms, until `want` bytes came.
std::string ReadBytes(int fd, size_t want, int timeout_ms);
bool WriteAll(int fd, const std::string& bytes);

// The host's frames: the open, and a value.
std::string OpenFrame();
std::string ValueFrame(uint8_t value);
// A value frame the chip received: the value and the index of the event of its last byte.
struct RxFrame {
    int value = 0;
    int last = 0;
};
// The value frames among the chip's received bytes from index `from` on.
std::vector<RxFrame> ValueFramesReceived(const std::vector<BoardEvent>& all, size_t from = 0);

// The events of one kind, from index `from` on.
std::vector<BoardEvent> EventsOf(const std::vector<BoardEvent>& all, BoardEvent::Kind kind,
                                 size_t from = 0);
// Index of the first event of `kind` at or after `from` matching value (any value if -1), or -1.
int FindEvent(const std::vector<BoardEvent>& all, BoardEvent::Kind kind, int value,
              size_t from = 0);
// Waits up to timeout_ms (wall clock) for such an event; its index or -1.
int AwaitEvent(const SimBoard& b, BoardEvent::Kind kind, int value, size_t from = 0,
               int timeout_ms = 5000);
// The pin value the board drives at the end of the events so far (-1 before any).
int LastPins(const std::vector<BoardEvent>& all);
// The pin value the board drove at chip time chip_ns (-1 before any change the log holds).
int PinsAt(const std::vector<BoardEvent>& all, int64_t chip_ns);
// CLOCK_MONOTONIC in microseconds: the clock of the program's trace lines.
int64_t MonoUs();
