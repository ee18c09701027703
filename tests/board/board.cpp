// Running the simulated board for a test and reading its event log.
#include "tests/board/board.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "firmware/protocol.h"
#include "tests/support.h"

// The monotonic clock does not jump when the time of day is set, so differences serve as timeouts.
// Seconds are widened before the multiplication; nanoseconds are truncated: 2 s and 5000999 ns
// give 2005000.
int64_t MonoUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

namespace {

// Reads "word chip mono", then a value for rx and tx, or a value and the driven mask for pins. "rx
// 1200 5000 10" gives Rx with value 10. Unknown words, such as the log's start and pty headers,
// and missing numbers give false; *e may then be partly filled, so callers must drop it.
bool ParseEvent(const std::string& line, BoardEvent* e) {
    static const struct {
        const char* word;
        BoardEvent::Kind kind;
    } kinds[] = {{"pins", BoardEvent::Pins},    {"rx", BoardEvent::Rx},
                 {"tx", BoardEvent::Tx},        {"reset", BoardEvent::Reset},
                 {"boot", BoardEvent::Boot},    {"mark", BoardEvent::Mark},
                 {"halted", BoardEvent::Halted}};
    std::istringstream in(line);
    std::string word;
    long long chip = 0, mono = 0;
    if (!(in >> word >> chip >> mono)) return false;
    for (const auto& k : kinds) {
        if (word != k.word) continue;
        e->kind = k.kind;
        e->chip_ns = chip;
        e->mono_ns = mono;
        if (k.kind == BoardEvent::Pins) return static_cast<bool>(in >> e->value >> e->driven);
        if (k.kind == BoardEvent::Rx || k.kind == BoardEvent::Tx)
            return static_cast<bool>(in >> e->value);
        return true;
    }
    return false;
}

// Returns the rest of the first line that starts with word and a space, or "" if there is none or
// the log does not exist yet. The space keeps a longer word with the same beginning from matching.
std::string Header(const std::string& log, const std::string& word) {
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(word + " ", 0) == 0) return line.substr(word.size() + 1);
    }
    return "";
}

// Waits up to 10 s until the terminal holds `bytes` bytes not read yet. Looked at through a
// descriptor of its own that changes none of its settings, so the chip is not reset.
bool AwaitTerminalInput(const std::string& tty, size_t bytes) {
    int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int waiting = 0;
    for (int waited = 0; waited < 10000; waited += 2) {
        // FIONREAD only counts the waiting bytes. Reading them here would take away what the
        // host's open is meant to discard.
        if (ioctl(fd, FIONREAD, &waiting) != 0 || static_cast<size_t>(waiting) >= bytes) break;
        SleepMs(2);
    }
    close(fd);
    return static_cast<size_t>(waiting) >= bytes;
}

}  // namespace

// Forks the harness and polls its log until the terminal is announced and the hello has arrived.
// After a failure b may still hold a running child and a directory, so StopBoard is needed then
// too.
bool StartBoard(SimBoard* b, std::string* error, const char* hello_version) {
    const std::string templ = MakeScratchDir("board");
    if (templ.empty()) {
        *error = std::string("mkdtemp: ") + strerror(errno);
        return false;
    }
    b->dir = templ;
    b->log = b->dir + "/board.log";
    const std::string output = b->dir + "/output.txt";  // the child only makes system calls
    pid_t pid = fork();
    if (pid < 0) {
        *error = std::string("fork: ") + strerror(errno);
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a test that died
        int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        execl(YOLK_SIMBOARD, YOLK_SIMBOARD, YOLK_FIRMWARE_ELF, b->log.c_str(), hello_version,
              static_cast<char*>(nullptr));
        // Reached only if execl failed. _exit skips the exit handlers and unflushed stdio buffers
        // copied from the parent, which std::exit would run and write a second time.
        _exit(127);
    }
    b->pid = pid;
    for (int waited = 0; waited < 10000; waited += 5) {
        std::string start = Header(b->log, "start");
        // The start line is the signal that the log's pty line can be read, so the harness has to
        // write pty first.
        if (!start.empty()) {
            b->tty = Header(b->log, "pty");
            b->start_ns = std::atoll(start.c_str());
            // A board on the desk has long said its power-on hello when a host opens it: wait
            // for the whole line, then until the terminal holds every byte of it, so that the
            // host's open discards it however late a busy machine lets the bridge pass it on.
            AwaitEvent(*b, BoardEvent::Tx, '\n', 0, 5000);
            // Each Tx event stands for one byte sent, so their count is the number of bytes the
            // terminal must hold.
            return !b->tty.empty() &&
                   AwaitTerminalInput(b->tty, EventsOf(BoardEvents(*b), BoardEvent::Tx).size());
        }
        int status = 0;
        // The harness has ended and is reaped here. Clearing pid keeps StopBoard from signalling a
        // number the system may have given to another process.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            b->pid = -1;
            std::ifstream in(b->dir + "/output.txt");
            std::ostringstream s;
            s << in.rdbuf();
            *error = "the board harness ended before its terminal was ready: " + s.str();
            return false;
        }
        SleepMs(5);
    }
    *error = "the board harness did not open its terminal in 10 s";
    return false;
}

// Asks with SIGTERM, waits about 2 s, then forces the end. A second call does nothing, as pid and
// dir are reset by the first.
void StopBoard(SimBoard* b) {
    if (b->pid > 0) {
        kill(b->pid, SIGTERM);
        int status = 0;
        for (int waited = 0; waited < 2000; waited += 5) {
            if (waitpid(b->pid, &status, WNOHANG) == b->pid) {
                b->pid = -1;
                break;
            }
            SleepMs(5);
        }
        if (b->pid > 0) {
            // SIGKILL cannot be caught or ignored, so the blocking wait that follows ends and
            // leaves no zombie.
            kill(b->pid, SIGKILL);
            waitpid(b->pid, &status, 0);
        }
        b->pid = -1;
    }
    // Setting YOLK_KEEP_E2E, even to an empty value, keeps the log and output for inspection; dir
    // is cleared either way.
    if (!b->dir.empty() && std::getenv("YOLK_KEEP_E2E") == nullptr) {
        std::error_code ec;
        std::filesystem::remove_all(b->dir, ec);
    }
    b->dir.clear();
}

// Reads the whole log again on each call. As the log only grows, an index found in one result
// still fits a later one, which the from arguments below rely on.
std::vector<BoardEvent> BoardEvents(const SimBoard& b) {
    std::vector<BoardEvent> events;
    std::ifstream in(b.log);
    std::string line;
    // A line without its newline is still being written: it is left for the next read.
    while (std::getline(in, line) && !in.eof()) {
        BoardEvent e;
        if (ParseEvent(line, &e)) events.push_back(e);
    }
    return events;
}

void ResetBoard(const SimBoard& b) {
    // The guard matters: kill with pid -1 would signal every process the user may signal, and 0
    // the test's own process group.
    if (b.pid > 0) kill(b.pid, SIGUSR1);
}

void MarkBoard(const SimBoard& b) {
    // kill returns before the harness has handled the signal, so a test that needs its effect must
    // wait for it in the log.
    if (b.pid > 0) kill(b.pid, SIGUSR2);
}

// Returns a raw, non-blocking descriptor that the caller closes, or -1. ReadBytes and WriteAll
// poll because of the non-blocking mode.
int OpenBoardTerminal(const std::string& tty) {
    int fd = open(tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        close(fd);
        return -1;
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetspeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
    // Drops the power-on hello, which StartBoard has made sure is already waiting, so the first
    // bytes read afterwards are newer.
    tcflush(fd, TCIOFLUSH);
    return fd;
}

// Returns what came before the deadline, possibly fewer than want bytes; the caller checks the
// size.
std::string ReadBytes(int fd, size_t want, int timeout_ms) {
    std::string got;
    int64_t deadline = MonoUs() + int64_t{timeout_ms} * 1000;
    while (got.size() < want) {
        // Rounded down, so a remainder of 900 microseconds counts as 0 and ends the wait.
        int64_t left_ms = (deadline - MonoUs()) / 1000;
        if (left_ms <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left_ms)) <= 0) continue;
        char buf[256];
        // Never asks for more than is still wanted; extra bytes stay in the terminal for the next
        // call.
        ssize_t n = read(fd, buf, std::min(sizeof buf, want - got.size()));
        if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// Carries on after partial writes. A full buffer is waited on for up to 2 s each time, so the
// limit is on a stall and not on the whole transfer.
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 2000) <= 0) return false;
        } else {
            return false;
        }
    }
    return true;
}

namespace {

// The fourth byte is the complement of the argument: 0x05 is followed by 0xFA, and the two XOR to
// 0xFF, the check ValueFramesReceived makes.
std::string Frame(uint8_t kind, uint8_t arg) {
    const char bytes[] = {FRAME_START, static_cast<char>(kind), static_cast<char>(arg),
                          static_cast<char>(~arg)};
    return std::string(bytes, sizeof bytes);
}

}  // namespace

std::string OpenFrame() {
    return Frame(FRAME_OPEN, PROTOCOL_VERSION);
}

std::string ValueFrame(uint8_t value) {
    return Frame(FRAME_VALUE, value);
}

// Collects the positions of the Rx events first, so pins or tx events logged between two bytes do
// not split a frame. Each result holds the value and the index in all of the frame's last byte.
std::vector<RxFrame> ValueFramesReceived(const std::vector<BoardEvent>& all, size_t from) {
    std::vector<RxFrame> frames;
    std::vector<size_t> rx;
    for (size_t i = from; i < all.size(); ++i) {
        if (all[i].kind == BoardEvent::Rx) rx.push_back(i);
    }
    // Moves on by one byte, not four, so a stray byte before a frame does not hide it. Writing k +
    // 3 on the left avoids the unsigned wrap of size() - 3 on a short log.
    for (size_t k = 0; k + 3 < rx.size(); ++k) {
        const int b[] = {all[rx[k]].value, all[rx[k + 1]].value, all[rx[k + 2]].value,
                         all[rx[k + 3]].value};
        if (b[0] == FRAME_START && b[1] == FRAME_VALUE && (b[2] ^ b[3]) == 0xFF)
            frames.push_back(RxFrame{b[2], static_cast<int>(rx[k + 3])});
    }
    return frames;
}

std::vector<BoardEvent> EventsOf(const std::vector<BoardEvent>& all, BoardEvent::Kind kind,
                                 size_t from) {
    std::vector<BoardEvent> out;
    for (size_t i = from; i < all.size(); ++i) {
        if (all[i].kind == kind) out.push_back(all[i]);
    }
    return out;
}

// A negative value matches any event of the kind. To look for the next match, pass the returned
// index plus 1 as from.
int FindEvent(const std::vector<BoardEvent>& all, BoardEvent::Kind kind, int value, size_t from) {
    for (size_t i = from; i < all.size(); ++i) {
        if (all[i].kind == kind && (value < 0 || all[i].value == value)) return static_cast<int>(i);
    }
    return -1;
}

// Looks at the log at least once, even with a timeout of 0, and returns the event's index in
// BoardEvents, or -1 when time runs out.
int AwaitEvent(const SimBoard& b, BoardEvent::Kind kind, int value, size_t from, int timeout_ms) {
    int64_t deadline = MonoUs() + int64_t{timeout_ms} * 1000;
    for (;;) {
        int i = FindEvent(BoardEvents(b), kind, value, from);
        if (i >= 0 || MonoUs() > deadline) return i;
        SleepMs(1);
    }
}

// Gives -1 if no pins event has been logged, which cannot be confused with pins at 0.
int LastPins(const std::vector<BoardEvent>& all) {
    int value = -1;
    for (const auto& e : all) {
        if (e.kind == BoardEvent::Pins) value = e.value;
    }
    return value;
}

// An event at exactly chip_ns counts. With pins 3 at 100 and 7 at 200, time 150 gives 3, 200 gives
// 7 and 99 gives -1.
int PinsAt(const std::vector<BoardEvent>& all, int64_t chip_ns) {
    int value = -1;
    for (const auto& e : all) {
        if (e.kind == BoardEvent::Pins && e.chip_ns <= chip_ns) value = e.value;
    }
    return value;
}
