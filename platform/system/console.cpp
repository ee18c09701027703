// The text console on the terminal: code-page-857 text converted to the terminal's character
// set, ANSI colour and cursor sequences only when standard output is a terminal that takes them.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/charset.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/i18n.h"
#include "port/port.h"

namespace {

constexpr int screen_rows = 25;

struct ConsoleState {
    bool started = false;
    bool terminal = false;  // standard output is a terminal that takes escape sequences
    bool colour = false;    // and colours are wanted on it (no NO_COLOR)
    bool coloured = false;  // a colour was set, so it is reset at the end
    int row = 1;            // 1-based; kept here since the terminal is never asked
    bool mid_line = false;  // text was written since the last line end
    int input_fd = STDIN_FILENO;
    size_t pending_at = 0, pending_end = 0;  // in_buffer: bytes read past the last line's end
};
ConsoleState console;

// Standard error while it is kept back (ConsoleKeepErrors): the real one, and the file in memory
// it goes to meanwhile; read by the signal handlers, which put it back.
volatile sig_atomic_t kept_stderr = -1;
volatile sig_atomic_t kept_capture = -1;

// Writes what the capture holds to fd, with async-signal-safe calls only.
void ReplayCapture(int capture, int fd) {
    char buffer[4096];
    for (off_t at = 0;;) {
        ssize_t n = pread(capture, buffer, sizeof buffer, at);
        if (n <= 0) return;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(fd, buffer + done, static_cast<size_t>(n - done));
            if (w <= 0) return;
            done += w;
        }
        at += n;
    }
}

// A large buffer, so a million cursor moves are a few hundred writes, not a million.
char out_buffer[1 << 16];
// Console input as read, a chunk at a time; console.pending_* say what is still to be taken.
char in_buffer[1 << 16];

// Raw bytes of an answer line kept: far more than 12 characters need in any character set.
constexpr size_t kept_bytes = 1024;
// A line longer than this ends there, so input without line ends (a stream of zeros) still
// reaches the next question; a terminal lets no one type more than 4095 characters a line.
constexpr size_t max_line_bytes = size_t{256} << 20;

// The PC's colour numbers to ANSI: the PC counts blue-green-red, ANSI red-green-blue.
const int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// The PC console's text sits on black. The terminal's own background may be white, where white
// and light gray text would not be read: the dialogue brings its black with it.
const char black_background[] = "\033[40m";

void Put(const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void RowDown() {
    if (console.row < screen_rows) ++console.row;
}

// Waits for input while the port's upkeep (a board's keep-alive) goes on; returns when input,
// its end or an error is there, or when the port has nothing to keep up or is gone.
void AwaitInput() {
    for (;;) {
        int64_t due_us = PortServiceDueUs();
        if (due_us == INT64_MAX || PortDeviceGone()) return;
        int64_t left_us = due_us - MonotonicUs();
        pollfd p{console.input_fd, POLLIN, 0};
        if (left_us > 0 && poll(&p, 1, static_cast<int>((left_us + 999) / 1000)) != 0) return;
        PortService();
    }
}

// Refills in_buffer; false at end of input or on a read error.
bool FillInput() {
    for (;;) {
        AwaitInput();
        ssize_t n = read(console.input_fd, in_buffer, sizeof in_buffer);
        if (n < 0 && errno == EINTR) continue;
        console.pending_at = 0;
        console.pending_end = n > 0 ? static_cast<size_t>(n) : 0;
        return n > 0;
    }
}

// One line of input without its line end, its first kept_bytes bytes kept and the rest
// discarded as it is read; false at end of input with nothing read. The end is looked for anew
// by every read: on a terminal Ctrl-D ends only the line being typed.
bool ReadInputLine(std::string* line) {
    ConsoleFlush();
    line->clear();
    size_t length = 0;
    bool ended = false;
    while (length < max_line_bytes) {
        if (console.pending_at == console.pending_end && !FillInput()) {
            ended = true;
            break;
        }
        const char* from = in_buffer + console.pending_at;
        size_t available = console.pending_end - console.pending_at;
        if (available > max_line_bytes - length) available = max_line_bytes - length;
        const void* nl = std::memchr(from, '\n', available);
        size_t take = nl ? static_cast<size_t>(static_cast<const char*>(nl) - from) : available;
        if (length < kept_bytes) line->append(from, std::min(take, kept_bytes - length));
        length += take;
        console.pending_at += take + (nl ? 1 : 0);
        if (nl) break;
    }
    if (ended && length == 0) return false;
    if (length <= kept_bytes && !line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

volatile sig_atomic_t hold_ended = 0;  // set by a signal from the terminal during the wait

// Async-signal-safe. Standard input becomes /dev/null, so a read the signal came just before
// ends too, at once, rather than waiting for a key.
void EndHold(int) {
    hold_ended = 1;
    const int saved = errno;
    int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd >= 0) {
        dup2(null_fd, console.input_fd);
        close(null_fd);
    }
    errno = saved;
}

// The wait of ConsoleHoldAtExit: until a line end, the end of input or a signal. The program has
// ended by then, the port at 0 and let go, so Ctrl-C or the terminal closing only ends the wait:
// the status the program ended with stays its own.
void HoldUntilEnter() {
    struct sigaction end_wait = {};
    end_wait.sa_handler = EndHold;  // without SA_RESTART: the read is cut short
    sigemptyset(&end_wait.sa_mask);
    for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) {
        struct sigaction was;
        // A signal whoever started the program ignored stays ignored.
        if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler != SIG_IGN)
            sigaction(sig, &end_wait, nullptr);
    }
    ConsoleStartLine();
    WriteLine();
    // The message comes in the terminal's character set, not in code page 857.
    std::fputs(_("Press Enter to close."), stdout);
    ConsoleFlush();
    while (!hold_ended) {
        const char* from = in_buffer + console.pending_at;
        if (std::memchr(from, '\n', console.pending_end - console.pending_at) != nullptr) break;
        ssize_t n = read(console.input_fd, in_buffer, sizeof in_buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        console.pending_at = 0;
        console.pending_end = static_cast<size_t>(n);
    }
}

void ResetColour() {
    if (console.coloured) std::fputs("\033[0m", stdout);
    console.coloured = false;
    std::fflush(stdout);
}

}  // namespace

void ConsoleStart() {
    if (console.started) return;
    console.started = true;
    std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
    ConsoleLookAtTerminal();
    std::atexit(ResetColour);
}

void ConsoleHoldAtExit() {
    std::atexit(HoldUntilEnter);
}

void ConsoleLookAtTerminal() {
    // TERM=dumb: a terminal that moves no cursor and shows escape sequences as text.
    const char* term = std::getenv("TERM");
    const char* no_colour = std::getenv("NO_COLOR");  // set and not empty: no colours
    console.terminal =
        isatty(STDOUT_FILENO) == 1 && !(term != nullptr && std::strcmp(term, "dumb") == 0);
    console.colour = console.terminal && !(no_colour != nullptr && *no_colour != '\0');
}

bool ConsoleKeepErrors() {
    if (kept_stderr >= 0) return false;
    std::fflush(stderr);
    // A file in memory, not a pipe: however much is written, nothing waits for a reader.
    int capture = memfd_create("yolkuman-stderr", MFD_CLOEXEC);
    if (capture < 0) return false;
    int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0) {
        close(capture);
        return false;
    }
    kept_stderr = saved;
    kept_capture = capture;
    if (dup2(capture, STDERR_FILENO) < 0) {
        kept_stderr = -1;
        kept_capture = -1;
        close(saved);
        close(capture);
        return false;
    }
    return true;
}

std::string ConsoleGiveErrors() {
    std::string text;
    if (kept_stderr < 0) return text;
    std::fflush(stderr);
    const int saved = kept_stderr, capture = kept_capture;
    dup2(saved, STDERR_FILENO);
    kept_stderr = -1;
    kept_capture = -1;
    close(saved);
    char buffer[4096];
    for (off_t at = 0;;) {
        ssize_t n = pread(capture, buffer, sizeof buffer, at);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    close(capture);
    return text;
}

void ConsoleResetFromSignal() {
    // Ending while standard error is kept back: it is put back with what was kept, so that a
    // crash's report is not lost with the file in memory.
    const int saved = kept_stderr, capture = kept_capture;
    if (saved >= 0) {
        kept_stderr = -1;
        kept_capture = -1;
        dup2(saved, STDERR_FILENO);
        ReplayCapture(capture, STDERR_FILENO);
    }
    if (!console.coloured) return;
    static const char reset[] = "\033[0m";
    ssize_t ignored = write(STDOUT_FILENO, reset, sizeof reset - 1);
    (void)ignored;
}

void ConsoleFlush() {
    std::fflush(stdout);
}

void ConsoleUseInput(int fd) {
    console.input_fd = fd;
    console.pending_at = console.pending_end = 0;
}

void ConsoleStartLine() {
    if (console.mid_line) WriteLine();
}

void ClearScreen() {
    ConsoleStart();
    // Cleared with the current background, as the PC's console clears: black.
    if (console.colour) {
        std::fputs(black_background, stdout);
        console.coloured = true;
    }
    if (console.terminal) std::fputs("\033[2J\033[H", stdout);
    console.row = 1;
    console.mid_line = false;
}

void SetTextColor(int colour) {
    ConsoleStart();
    if (!console.colour) return;
    int base = ansi_of_pc[colour & 7];
    // Always with the black background, which a reset of the terminal's colours would lose.
    std::fprintf(stdout, "\033[%d;40m", (colour & 8) ? 90 + base : 30 + base);
    console.coloured = true;
}

void WriteText(const std::string& text) {
    ConsoleStart();
    for (char c : text) {
        if (c == '\n') RowDown();
    }
    Put(Cp857ToTerminal(text));
    if (!text.empty()) console.mid_line = text.back() != '\n';
}

void WriteLine() {
    ConsoleStart();
    std::fputc('\n', stdout);
    RowDown();
    console.mid_line = false;
}

std::string ReadLine(std::size_t max) {
    ConsoleStart();
    std::string line;
    if (!ReadInputLine(&line)) return "";
    // Typing ended the line with Enter, so the cursor is on the next row now; an answer from a
    // pipe is not echoed and leaves the prompt's line open.
    RowDown();
    if (isatty(console.input_fd) == 1) console.mid_line = false;
    std::string text = TerminalToCp857(line);
    if (text.size() > max) text.resize(max);  // one byte per character in code page 857
    return text;
}

char ReadChar() {
    std::string line = ReadLine(1);
    return line.empty() ? '\r' : line[0];
}

void MoveCursor(int column, int row) {
    ConsoleStart();
    if (row < 1) row = 1;
    if (row > screen_rows) row = screen_rows;
    if (column < 1) column = 1;
    console.row = row;
    console.mid_line = column != 1;
    if (console.terminal) std::fprintf(stdout, "\033[%d;%dH", row, column);
}

int CursorRow() {
    return console.row;
}
