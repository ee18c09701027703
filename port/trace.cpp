// The port trace (--trace): "<monotonic us> <value>" for the first write and every change. It
// never holds the program up: a named pipe is opened only if it has a reader and never waits
// for one, and a line that cannot be written is counted and said, while driving goes on.
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/format.h"
#include "platform/i18n.h"
#include "port/trace.h"

namespace {

// Read by the signal handlers too, hence the plain volatile fields.
struct TraceState {
    volatile int fd = -1;
    volatile int traced = -1;    // last value put in the trace, -1 before the first write
    volatile int first_err = 0;  // errno of the first line that could not be written
    volatile int lost = 0;       // lines that could not be written
    bool said = false;           // the first failure was said on standard error
    std::string path;
};
TraceState trace;

// The decimal digits of n written at buf[len]; returns the length after them.
size_t AppendDecimal(char* buf, size_t len, uint64_t n) {
    char digits[20];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (count > 0) buf[len++] = digits[--count];
    return len;
}

// "<us> <value>\n" without stdio, so signal handlers can use it.
size_t FormatTraceLine(char* buf, int64_t us, int value) {
    size_t len = AppendDecimal(buf, 0, us < 0 ? 0 : static_cast<uint64_t>(us));
    buf[len++] = ' ';
    len = AppendDecimal(buf, len, static_cast<unsigned>(value));
    buf[len++] = '\n';
    return len;
}

// One write(2) of the line. A pipe whose reader has gone would raise SIGPIPE and end the
// program; it is held back for this write and taken away again if this write raised it.
ssize_t WriteLine(int fd, const char* line, size_t len) {
    sigset_t pipe_only, old, pending;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
    sigpending(&pending);
    bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    ssize_t n = write(fd, line, len);
    int err = errno;
    if (n < 0 && err == EPIPE && !was_pending) {
        const timespec now = {0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return n;
}

}  // namespace

bool OpenPortTrace(const std::string& path, std::string* message) {
    // Without O_NONBLOCK the open of a named pipe waits for a reader, and a write to a full one
    // waits for it to read: either would hold the car up.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        if (errno == ENXIO) {
            *message = Format(_("cannot open the trace file %s: it is a named pipe with nothing "
                                "reading it. Start its reader first (for example: cat %s)."),
                              path.c_str(), path.c_str());
        } else {
            *message =
                Format(_("cannot open the trace file %s: %s"), path.c_str(), std::strerror(errno));
        }
        return false;
    }
    if (trace.fd >= 0) close(trace.fd);
    trace.fd = fd;
    trace.traced = -1;
    trace.first_err = 0;
    trace.lost = 0;
    trace.said = false;
    trace.path = path;
    return true;
}

void TraceValue(int value) {
    if (trace.fd < 0 || trace.traced == value) return;
    trace.traced = value;
    char line[48];
    size_t len = FormatTraceLine(line, MonotonicUs(), value);
    ssize_t n = WriteLine(trace.fd, line, len);
    if (n == static_cast<ssize_t>(len)) return;
    if (trace.first_err == 0) trace.first_err = n < 0 ? errno : ENOSPC;
    trace.lost = trace.lost + 1;
}

void TraceForget() {
    trace.traced = -1;
}

void TraceSayFailure() {
    if (trace.first_err == 0 || trace.said) return;
    trace.said = true;
    std::fprintf(stderr, "yolkuman: ");
    std::fprintf(stderr,
                 _("cannot write the trace file %s (%s); driving goes on, the trace misses lines "
                   "from here.\n"),
                 trace.path.c_str(), std::strerror(trace.first_err));
    std::fflush(stderr);
}

int TraceDescriptor() {
    return trace.fd;
}

void CloseTrace() {
    if (trace.fd < 0) return;
    close(trace.fd);
    trace.fd = -1;
    if (trace.first_err != 0) {
        std::fprintf(stderr, "yolkuman: ");
        std::fprintf(stderr, _("the trace file %s is incomplete (%s): lines lost: %d.\n"),
                     trace.path.c_str(), std::strerror(trace.first_err),
                     static_cast<int>(trace.lost));
        std::fflush(stderr);
    }
}
