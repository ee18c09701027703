// A YOLKUMAN board on a serial line (the USB serial of an ATmega328P board): raw 8N1 at 115200
// baud, the board's hello, the open, one frame per value (firmware/protocol.h), the keep-alive,
// the check of every answer; why a line cannot be opened, and the serial devices found for
// --port list and --port auto.
#include <fcntl.h>
#include <libserialport.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <string>
#include <vector>

#include "firmware/protocol.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/i18n.h"
#include "port/device.h"
#include "port/driver.h"
#include "port/listing.h"
#include "port/serial.h"

int64_t BoardHelloTimeoutUs = 3000000;

namespace {

// Well inside the board's 300 ms watchdog; the protocol asks for at most 100 ms.
constexpr int64_t keepalive_us = 50000;
constexpr int64_t answer_timeout_us = 500000;
// How long past its time an answer to the open is still waited for, only to say how late it came.
constexpr int64_t late_open_grace_us = 2000000;
// With no frame for this long the board has dropped every output to 0 by itself.
constexpr int64_t board_watchdog_us = 300000;
// A retry of a frame the full output buffer did not take.
constexpr int64_t retry_us = 1000;
// The longest line looked at for the hello; longer ones are noise.
constexpr size_t max_line = 64;
// Frames in flight: at one per 50 ms keep-alive and a few per key, far more than needed.
constexpr int max_waiting = 64;

const char hello_prefix[] = "YOLKUMAN-BOARD ";
// The firmware of the first protocol drives every byte it gets: it is never sent one.
constexpr long raw_protocol_version = 1;

struct Sent {
    uint8_t value;
    int64_t us;
};

// The signal handlers read fd and count zeros_from_signal only.
struct SerialState {
    volatile int fd = -1;  // the open line, -1 when none
    // 0s a handler sent (Ctrl-Z stops the car so): the board answers them unasked, with a '?'
    // for the NUL before each.
    volatile sig_atomic_t zeros_from_signal = 0;
    bool unasked = false;  // the answer frame being read is one of those
    std::string path;
    uint8_t value = 0;            // the value the board is to drive
    int last_sent = -1;           // the value of the frame that went out last, -1 before the first
    bool unsent = false;          // value still to be sent (the output buffer was full)
    uint8_t frame[FRAME_SIZE];    // the frame going out
    int frame_done = FRAME_SIZE;  // its bytes written; a frame cut short is finished first
    int64_t last_sent_us = 0;     // when a frame last went out
    int64_t last_try_us = 0;      // when sending was last tried
    Sent waiting[max_waiting];    // sent, answer not read yet; oldest at head
    int head = 0;
    int count = 0;
    uint8_t answer[FRAME_SIZE];  // the board's answer frame so far
    int answer_len = 0;
    uint8_t driven = 0;  // what the board last said it drives (0 from its reset)
    PortFault fault;     // set once the board or the line failed
    int64_t last_stat_us = 0;
};
SerialState serial;

// The line from its set-up to its close, for every way out: read by the signal handlers and the
// guardian, so set before either could need it.
struct LineState {
    volatile int fd = -1;          // the line whose settings were changed, -1 when none
    struct termios saved = {};     // its settings before
    volatile bool framed = false;  // frames went out: the board's answers may be on their way
};
LineState held;

// How long a way out lets the board's last answers in before the settings go back, and the most
// it waits in all.
constexpr int64_t quiet_us = 30000;
constexpr int64_t settle_us = 150000;

void Fail(int err, const char* text) {
    if (serial.fault.err != 0 || serial.fault.text != nullptr) return;
    serial.fault.err = err;
    serial.fault.text = text;
}

// Raw 8N1 at 115200 baud, no flow control, reads that never wait; DTR drops on close (an Uno
// resets, so its outputs go to 0). *saved: the settings before, put back if no board answers
// (a terminal given by mistake is left as it was).
bool SetLine(int fd, struct termios* saved) {
    struct termios t;
    if (tcgetattr(fd, &t) == 0) {
        *saved = t;
        cfmakeraw(&t);
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | CRTSCTS);
        t.c_cflag |= CS8 | CLOCAL | CREAD | HUPCL;
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        t.c_cc[VMIN] = 1;  // with O_NONBLOCK: no data reads EAGAIN, a hang-up reads 0
        t.c_cc[VTIME] = 0;
        if (cfsetispeed(&t, B115200) == 0 && cfsetospeed(&t, B115200) == 0 &&
            tcsetattr(fd, TCSANOW, &t) == 0)
            return true;
    }
    return false;
}

}  // namespace

bool ParseHello(const char* line, size_t len, long* version) {
    size_t start = 0;
    while (start < len) {
        auto at = [&](size_t i) { return static_cast<uint8_t>(line[start + i]); };
        if (start + FRAME_SIZE <= len && at(0) == FRAME_START &&
            (at(1) == FRAME_VALUE || at(1) == FRAME_OPEN) && (at(2) ^ at(3)) == 0xFF)
            start += FRAME_SIZE;
        else if (at(0) < ' ' || at(0) > '~' || at(0) == FRAME_ERROR)
            ++start;
        else
            break;
    }
    const size_t prefix = sizeof hello_prefix - 1;
    // One to six digits, the first not 0.
    size_t first = start + prefix;
    if (len <= first || len > first + 6 || line[first] == '0' ||
        std::strncmp(line + start, hello_prefix, prefix) != 0)
        return false;
    long n = 0;
    for (size_t i = first; i < len; ++i) {
        if (line[i] < '0' || line[i] > '9') return false;
        n = n * 10 + (line[i] - '0');
    }
    *version = n;
    return true;
}

namespace {

// Writes all of bytes, waiting for room up to the deadline; false when the line fails or stays
// full.
bool WriteAllBy(int fd, const uint8_t* bytes, size_t size, int64_t deadline_us) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, bytes + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        int64_t left_us = deadline_us - MonotonicUs();
        if (left_us <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, static_cast<int>((left_us + 999) / 1000));
    }
    return true;
}

// A NUL, which ends any frame stray bytes may have begun, then the open frame.
const uint8_t opening[1 + FRAME_SIZE] = {FRAME_START, FRAME_START, FRAME_OPEN, PROTOCOL_VERSION,
                                         static_cast<uint8_t>(~PROTOCOL_VERSION)};

// Opens the link; the board answers with the open frame, after a '?' for each byte it refused.
// An answer that comes too late is still read to its end, so the message can say how late it
// was rather than blame the protocol; the link is not taken then.
bool OpenLink(int fd, const std::string& path, std::string* message) {
    const int64_t sent_us = MonotonicUs();
    const int64_t deadline_us = sent_us + answer_timeout_us;
    const uint8_t* open_frame = opening + 1;
    bool sent = WriteAllBy(fd, opening, sizeof opening, deadline_us);
    size_t got = 0;
    while (sent && got < FRAME_SIZE) {
        int64_t left_us = deadline_us + late_open_grace_us - MonotonicUs();
        pollfd p{fd, POLLIN, 0};
        if (left_us <= 0 || poll(&p, 1, static_cast<int>((left_us + 999) / 1000)) == 0) break;
        uint8_t byte;
        ssize_t n = read(fd, &byte, 1);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) break;
        if (got == 0 && byte == FRAME_ERROR) continue;
        if (byte != open_frame[got]) break;
        ++got;
    }
    const int64_t answered_us = MonotonicUs();
    if (sent && got == FRAME_SIZE && answered_us <= deadline_us) return true;
    if (sent && got == FRAME_SIZE) {
        *message = Format(_("the board on %s answered the open too late: after %lld ms, %lld ms "
                            "past the %lld ms it is given. Nothing was driven; try again."),
                          path.c_str(), static_cast<long long>((answered_us - sent_us) / 1000),
                          static_cast<long long>((answered_us - deadline_us) / 1000),
                          static_cast<long long>(answer_timeout_us / 1000));
        return false;
    }
    *message = Format(_("the board on %s said its hello but did not take the open of protocol "
                        "version 2. Flash the firmware that comes with this program (the avrdude "
                        "command of the README)."),
                      path.c_str());
    return false;
}

// Waits up to BoardHelloTimeoutUs for the hello, skipping other lines (a bootloader's noise).
bool WaitHello(int fd, const std::string& path, std::string* message) {
    int64_t deadline_us = MonotonicUs() + BoardHelloTimeoutUs;
    char line[max_line];
    size_t len = 0;
    bool overlong = false;
    for (;;) {
        int64_t left_us = deadline_us - MonotonicUs();
        if (left_us <= 0) {
            *message = Format(_("no answer from a YOLKUMAN board on %s: expected the line "
                                "\"YOLKUMAN-BOARD 2\" within 3 s of opening it. Flash the "
                                "board's firmware with the avrdude command of the README, then "
                                "try again."),
                              path.c_str());
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>((left_us + 999) / 1000));
        if (ready <= 0) continue;  // timed out (looked at above) or interrupted
        char chunk[128];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) {
            *message = Format(_("the device %s went away while waiting for the board's hello "
                                "(%s)."),
                              path.c_str(), n == 0 ? _("hung up") : std::strerror(errno));
            return false;
        }
        for (ssize_t i = 0; i < n; ++i) {
            char c = chunk[i];
            if (c != '\n') {
                if (len < max_line)
                    line[len++] = c;
                else
                    overlong = true;
                continue;
            }
            bool crlf = len > 0 && line[len - 1] == '\r';
            long version = 0;
            bool hello = crlf && !overlong && ParseHello(line, len - 1, &version);
            len = 0;
            overlong = false;
            if (!hello) continue;
            if (version == PROTOCOL_VERSION) return true;
            if (version == raw_protocol_version) {
                *message = Format(_("the board on %s runs firmware of protocol version 1, which "
                                    "drives every byte it gets, also a stray one; this program "
                                    "speaks version 2 only. Flash the firmware that comes with "
                                    "this program (the avrdude command of the README)."),
                                  path.c_str());
            } else {
                *message = Format(_("the board on %s runs firmware of protocol version %s; this "
                                    "program speaks version 2. Flash the firmware that comes "
                                    "with this program (the avrdude command of the README)."),
                                  path.c_str(), std::to_string(version).c_str());
            }
            return false;
        }
    }
}

// The value's frame out; what a full buffer does not take is left for the next service. A frame
// cut short goes out whole before the next one, so the board never sees two run together.
void Send(int64_t now_us) {
    serial.last_try_us = now_us;
    if (serial.frame_done == FRAME_SIZE) {
        if (serial.count == max_waiting) {
            serial.unsent = true;
            return;
        }
        serial.frame[0] = FRAME_START;
        serial.frame[1] = FRAME_VALUE;
        serial.frame[2] = serial.value;
        serial.frame[3] = static_cast<uint8_t>(~serial.value);
        serial.frame_done = 0;
    }
    ssize_t n;
    do n = write(serial.fd, serial.frame + serial.frame_done, FRAME_SIZE - serial.frame_done);
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN) {
        serial.unsent = true;
    } else if (n <= 0) {
        Fail(n < 0 ? errno : EIO, nullptr);
    } else if ((serial.frame_done += static_cast<int>(n)) < FRAME_SIZE) {
        serial.unsent = true;
    } else {
        uint8_t value = serial.frame[2];
        int tail = (serial.head + serial.count) % max_waiting;
        serial.waiting[tail] = Sent{value, now_us};
        ++serial.count;
        serial.last_sent_us = now_us;
        serial.last_sent = value;
        serial.unsent = value != serial.value;
    }
}

// One byte of the board's answers; false once it is not what the protocol allows.
bool TakeAnswerByte(uint8_t byte) {
    bool from_signal = serial.zeros_from_signal > 0;
    if (serial.answer_len == 0 && byte == FRAME_ERROR && from_signal) return true;
    if (serial.answer_len == 0 && byte == FRAME_ERROR) {
        Fail(0, N_("the board on %s refused what it was sent (another program may be writing "
                   "to the line); the program ends."));
        return false;
    }
    bool fits = serial.answer_len == 0   ? byte == FRAME_START
                : serial.answer_len == 1 ? byte == FRAME_VALUE
                : serial.answer_len == 2 ? true
                                         : (byte ^ serial.answer[2]) == 0xFF;
    if (serial.answer_len == 2) {
        bool asked = serial.count > 0 && byte == serial.waiting[serial.head].value;
        serial.unasked = !asked && from_signal && byte == 0;
        fits = asked || serial.unasked;
    }
    if (!fits) {
        Fail(0, N_("the board on %s answered with a value it was not sent (it may have "
                   "reset); the program ends."));
        return false;
    }
    serial.answer[serial.answer_len++] = byte;
    if (serial.answer_len < FRAME_SIZE) return true;
    serial.answer_len = 0;
    serial.driven = serial.answer[2];
    if (serial.unasked) {
        serial.zeros_from_signal = serial.zeros_from_signal - 1;
        return true;
    }
    serial.head = (serial.head + 1) % max_waiting;
    --serial.count;
    return true;
}

// Reads every answer there is; each must be the oldest value still waiting for one.
void Drain() {
    for (;;) {
        unsigned char chunk[64];
        ssize_t n = read(serial.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n == 0) {
            Fail(0, PortRemovedText);
            return;
        }
        if (n < 0) {
            Fail(errno, nullptr);
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (!TakeAnswerByte(chunk[i])) return;
        }
    }
}

// Puts the settings of a line that proved no board back and lets it go at once, so a terminal
// given by mistake is left as it was; nothing else holds the line yet to see its echo.
void CloseLine(int fd, const struct termios& saved) {
    tcflush(fd, TCIFLUSH);
    tcsetattr(fd, TCSANOW, &saved);
    ioctl(fd, TIOCNXCL);
    close(fd);
}

// Async-signal-safe. The line's own settings back (HUPCL kept), its exclusive flag dropped, so
// the next user finds it as it was. Once frames went out, what is still to be sent goes first and
// the board's answers are let in and discarded until the line is quiet: under the old settings'
// echo an answer sent back to the board would be a value frame to drive.
void LetGo() {
    int fd = held.fd;
    if (fd < 0) return;
    held.fd = -1;
    if (held.framed) {
        int64_t start_us = MonotonicUs(), heard_us = start_us;
        for (int64_t now_us = start_us; now_us - start_us < settle_us; now_us = MonotonicUs()) {
            int unsent = 0;
            if (ioctl(fd, TIOCOUTQ, &unsent) != 0) unsent = 0;
            if (unsent == 0 && now_us - heard_us >= quiet_us) break;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5) <= 0) continue;
            uint8_t chunk[64];
            if (read(fd, chunk, sizeof chunk) > 0) heard_us = MonotonicUs();
        }
    }
    tcflush(fd, TCIFLUSH);
    // All but HUPCL: DTR still drops at the last close, which resets a board to 0 and gives the
    // next open its reset and hello (a line left -hupcl would keep DTR up, and no hello came).
    struct termios back = held.saved;
    back.c_cflag |= HUPCL;
    tcsetattr(fd, TCSANOW, &back);
    ioctl(fd, TIOCNXCL);
}

// Every node but a ppdev one (the parallel port's driver is asked first) is taken for a serial
// line; with no node there, a name that reads as one.
bool OwnsNode(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) return true;
    std::string name = path.substr(path.rfind('/') + 1);
    return name.rfind("tty", 0) == 0 || path.find("/serial/") != std::string::npos;
}

// Not sure of the node: a missing one may be a board not plugged in; any other cause reads as a
// serial line's.
std::string OpenFailure(const std::string& path, int err, bool sure) {
    if (!sure && (err == ENOENT || err == ENODEV))
        return _(
            "For a board on USB, check that it is plugged in; \"yolkuman --port list\" "
            "shows the ports and boards found.");
    switch (err) {
        case EACCES:
        case EPERM:
            return Format(_("cannot open %s: %s"), path.c_str(),
                          PermissionReason(path, "dialout").c_str());
        case EBUSY:
            return Format(_("cannot open %s: another program holds it (a serial monitor, "
                            "ModemManager or another yolkuman); end that program and try again."),
                          path.c_str());
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return Format(_("cannot open %s: no device answers there. For a board on USB, check "
                            "that it is plugged in; \"yolkuman --port list\" shows the ports and "
                            "boards found."),
                          path.c_str());
        default:
            return Format(_("cannot open %s: %s"), path.c_str(),
                          (std::string(std::strerror(err)) + ".").c_str());
    }
}

bool Fits(int fd) {
    return isatty(fd) == 1;
}

// fd is the terminal device opened for Fits.
bool Open(const std::string& path, int fd, std::string* message) {
    // The exclusive flag keeps out every other open but root's; the lock keeps out a second copy
    // of this program even as root. Taken before anything touches the line, so a copy that is
    // kept out leaves the first copy's settings and input alone.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *message = OpenFailure(path, EBUSY, true);
        close(fd);
        return false;
    }
    // Exclusive, so no second program can open the line and send the board values of its own.
    ioctl(fd, TIOCEXCL);
    struct termios saved;
    if (!SetLine(fd, &saved)) {
        *message = Format(_("cannot set up %s as a serial line (115200 baud, 8N1): %s."),
                          path.c_str(), std::strerror(errno));
        ioctl(fd, TIOCNXCL);
        close(fd);
        return false;
    }
    held.saved = saved;
    held.framed = false;
    held.fd = fd;
    // Opening the line reset the board (DTR): what came before is not its hello. Discarded now,
    // while the board is still in its reset, and never again: the hello may come at any time
    // from here on, also before the guardian that covers the wait has started.
    tcflush(fd, TCIOFLUSH);
    return true;
}

// The hello, then the link's open, with the line taken by Open; the opening step's guardian
// covers the wait.
bool Await(const std::string& path, std::string* message) {
    const int fd = held.fd;
    bool hello = WaitHello(fd, path, message);
    held.framed = hello;  // the open frame goes out next
    if (!hello || !OpenLink(fd, path, message)) {
        held.fd = -1;
        CloseLine(fd, held.saved);
        return false;
    }
    int64_t now_us = MonotonicUs();
    serial = SerialState{};
    serial.fd = fd;
    serial.path = path;
    serial.last_sent_us = serial.last_try_us = serial.last_stat_us = now_us;
    return true;
}

// The polling loop writes the port on most passes; a value the board was already sent goes out
// again only with the keep-alive, so a car at rest costs the line twenty bytes a second.
int Write(uint8_t value) {
    bool repeat = value == serial.last_sent && !serial.unsent;
    serial.value = value;
    if (!repeat) Send(MonotonicUs());
    return 0;
}

// What the board said it drives, never a value merely sent: until a new value's answer is in,
// the table shows the one before it; after a silence the watchdog has ended, 0.
int Read(uint8_t* value) {
    Drain();
    *value = MonotonicUs() - serial.last_sent_us >= board_watchdog_us ? 0 : serial.driven;
    return 0;
}

void Service(int64_t now_us) {
    if (serial.fd < 0) return;
    Drain();
    if (serial.unsent ? now_us - serial.last_try_us >= retry_us
                      : now_us - serial.last_sent_us >= keepalive_us)
        Send(now_us);
    // Answers that came are read above, so a late look at the line never counts against them.
    if (serial.count > 0 && now_us - serial.waiting[serial.head].us > answer_timeout_us)
        Fail(0, N_("the board on %s did not answer within 500 ms; the program ends (the board "
                   "stops the car by itself)."));
    if (serial.unsent && now_us - serial.last_sent_us > answer_timeout_us)
        Fail(0, N_("the board on %s takes no data; the program ends (the board stops the car by "
                   "itself)."));
}

// The board's answers, which Service reads.
int InputFd() {
    return serial.fd;
}

int64_t ServiceDueUs() {
    if (serial.fd < 0) return INT64_MAX;
    int64_t due_us =
        serial.unsent ? serial.last_try_us + retry_us : serial.last_sent_us + keepalive_us;
    if (serial.count > 0) {
        int64_t answer_due_us = serial.waiting[serial.head].us + answer_timeout_us + 1;
        if (answer_due_us < due_us) due_us = answer_due_us;
    }
    return due_us;
}

// The line from its set-up on, also while the hello is awaited.
int Descriptors(int* fds, int max) {
    if (held.fd < 0 || max < 1) return 0;
    fds[0] = held.fd;
    return 1;
}

// The NUL first ends a frame the program may have been cut off in (that frame is then refused,
// or finished with the value it carried), so the frame of 0 after it is always taken.
void ZeroFromSignal() {
    int fd = serial.fd;
    if (fd < 0) return;
    static const uint8_t zero[] = {FRAME_START, FRAME_START, FRAME_VALUE, 0, 0xFF};
    if (write(fd, zero, sizeof zero) > 0) serial.zeros_from_signal = serial.zeros_from_signal + 1;
}

// 0 first; its answer is awaited briefly. What a board that stopped reading did not take is
// dropped, so closing never waits on it.
void Close() {
    if (serial.fd < 0) return;
    serial.value = 0;
    Send(MonotonicUs());
    if (serial.unsent) Send(MonotonicUs());  // the first finished a frame cut short
    int64_t deadline_us = MonotonicUs() + 100000;
    for (;;) {
        int unsent = 0;
        if (ioctl(serial.fd, TIOCOUTQ, &unsent) != 0) unsent = 0;
        bool failed = serial.fault.err != 0 || serial.fault.text != nullptr;
        if ((serial.count == 0 || failed) && unsent == 0) break;
        int64_t left_us = deadline_us - MonotonicUs();
        if (left_us <= 0) {
            tcflush(serial.fd, TCOFLUSH);
            break;
        }
        pollfd p{serial.fd, POLLIN, 0};
        if (poll(&p, 1, 5) > 0 && !failed) Drain();
    }
    // The guardian has let go of the line by now; the answers are in, so the line is quiet when
    // its settings go back.
    int fd = serial.fd;
    serial.fd = -1;
    if (serial.count == 0) held.framed = false;  // every answer is in: nothing more is coming
    LetGo();
    close(fd);
}

bool Gone(int64_t now_us, PortFault* fault) {
    if (serial.fault.err == 0 && serial.fault.text == nullptr &&
        NodeGone(serial.path, now_us, &serial.last_stat_us))
        Fail(0, PortRemovedText);
    if (serial.fault.err == 0 && serial.fault.text == nullptr) return false;
    *fault = serial.fault;
    return true;
}

const char* Describe() {
    return serial.path.c_str();
}

}  // namespace

// The serial devices this computer has, found from sysfs and never opened: the board's part of
// --port list, and the note --port auto gives of the USB ones when it falls back on the latch.
namespace {

std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// What libserialport knows of a device from sysfs (it does not open it for this): a USB
// device's product, maker, serial number and ids.
std::string Details(const std::string& path) {
    sp_port* sp = nullptr;
    if (sp_get_port_by_name(path.c_str(), &sp) != SP_OK || sp == nullptr) return "";
    std::string text;
    sp_transport transport = sp_get_port_transport(sp);
    if (transport == SP_TRANSPORT_NATIVE) text = _("built-in serial port");
    if (transport == SP_TRANSPORT_BLUETOOTH) text = _("Bluetooth serial link");
    if (transport == SP_TRANSPORT_USB) {
        const char* product = sp_get_port_usb_product(sp);
        const char* maker = sp_get_port_usb_manufacturer(sp);
        const char* serial = sp_get_port_usb_serial(sp);
        int vid = 0, pid = 0;
        if (product != nullptr) text += product;
        if (maker != nullptr) text += std::string(text.empty() ? "" : ", ") + maker;
        if (sp_get_port_usb_vid_pid(sp, &vid, &pid) == SP_OK) {
            char ids[32];
            std::snprintf(ids, sizeof ids, "%sUSB %04x:%04x", text.empty() ? "" : ", ", vid, pid);
            text += ids;
        }
        if (serial != nullptr) text += Format(_(", serial number %s"), serial);
    }
    sp_free_port(sp);
    return text;
}

// The /dev/serial/by-id links that lead to path.
std::vector<std::string> StableNames(const std::string& dev_root, const std::string& path) {
    std::vector<std::string> links;
    std::string dir = dev_root + "/serial/by-id";
    char* target = realpath(path.c_str(), nullptr);
    if (target == nullptr) return links;
    for (const std::string& name : DirectoryNames(dir)) {
        char* to = realpath((dir + "/" + name).c_str(), nullptr);
        if (to != nullptr && std::string(to) == target) links.push_back(dir + "/" + name);
        std::free(to);
    }
    std::free(target);
    return links;
}

// Whether the user may open path, judged from its mode alone.
std::string SerialUse(const std::string& path) {
    if (access(path.c_str(), R_OK | W_OK) == 0)
        return Format(_("usable: yolkuman --port %s (the board must run the YOLKUMAN firmware)"),
                      path.c_str());
    return _("not usable: ") + OpenFailure(path, errno, true);
}

}  // namespace

std::vector<std::string> FindSerialDevices(const std::string& sys_root,
                                           const std::string& dev_root) {
    std::vector<std::string> found;
    std::string tty = sys_root + "/class/tty";
    for (const std::string& name : DirectoryNames(tty)) {
        char target[4096];
        ssize_t n = readlink((tty + "/" + name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        // Consoles and pseudo-terminals are virtual; a serial-core line of type 0 has no UART.
        if (std::string(target).find("/virtual/") != std::string::npos) continue;
        std::string type = FirstLine(tty + "/" + name + "/type");
        if (type == "0") continue;
        std::string path = dev_root + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) found.push_back(path);
    }
    return found;
}

std::string SerialListText(const std::string& sys_root, const std::string& dev_root) {
    std::string text;
    text += _("Serial devices (not opened here; --port auto never uses them):\n");
    std::vector<std::string> serial = FindSerialDevices(sys_root, dev_root);
    for (const std::string& path : serial) {
        // libserialport reads the system's own /sys only.
        std::string details = sys_root == "/sys" ? Details(path) : "";
        text += "  " + path + (details.empty() ? "" : "  " + details) + "\n";
        for (const std::string& link : StableNames(dev_root, path))
            text += "      " + Format(_("also %s"), link.c_str()) + "\n";
        text += "      " + SerialUse(path) + "\n";
    }
    if (serial.empty()) text += std::string("  ") + _("none found.") + "\n";
    return text;
}

namespace {

// Whether sysfs places the tty called name on a USB bus (".../usb1/1-2/..."): an adapter or a
// board's own USB chip, never a UART built into the computer.
bool OnUsb(const std::string& sys_root, const std::string& name) {
    char target[4096];
    ssize_t n = readlink((sys_root + "/class/tty/" + name).c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    std::string path(target, static_cast<size_t>(n));
    for (size_t at = path.find("/usb"); at != std::string::npos; at = path.find("/usb", at + 1)) {
        if (at + 4 < path.size() && path[at + 4] >= '0' && path[at + 4] <= '9') return true;
    }
    return false;
}

}  // namespace

std::string AutoPortSerialNote(const std::string& sys_root, const std::string& dev_root) {
    std::vector<std::string> usb;
    for (const std::string& path : FindSerialDevices(sys_root, dev_root)) {
        if (!OnUsb(sys_root, path.substr(path.rfind('/') + 1))) continue;
        // The stable name, which stays the board's whatever the order it was plugged in.
        std::vector<std::string> links = StableNames(dev_root, path);
        usb.push_back(links.empty() ? path : links.front());
    }
    if (usb.empty()) return "";
    std::string names;
    for (const std::string& path : usb) names += (names.empty() ? "" : ", ") + path;
    return Format(_("USB serial devices found: %s. --port auto never opens one (opening resets "
                    "many boards and can disturb a device that is not the car's); to drive a "
                    "YOLKUMAN board on one, run for example: yolkuman --port %s"),
                  names.c_str(), usb.front().c_str());
}

// extern: reached through the list of drivers by address.
extern const PortDriver SerialDriver = {
    .fits = Fits,
    .owns_node = OwnsNode,
    .open_failure = OpenFailure,
    .open = Open,
    .await = Await,
    .write = Write,
    .read = Read,
    .zero_from_signal = ZeroFromSignal,
    .release_from_signal = LetGo,
    .service_due_us = ServiceDueUs,
    .service = Service,
    .input_fd = InputFd,
    .close = Close,
    .gone = Gone,
    .descriptors = Descriptors,
    .describe = Describe,
    .list = SerialListText,
    .auto_note = AutoPortSerialNote,
};
