// The parallel port's data register as the system sees it (PortOut/PortIn), over one backend:
// the simulated latch, a ppdev device or a YOLKUMAN board on a serial line. Shared here: the trace,
// the zero on every way out and the port-gone check.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/i18n.h"
#include "platform/ports.h"
#include "platform/real/portbackend.h"
#include "platform/real/real.h"

namespace {

// Read by the signal handlers too, hence the plain volatile fields.
struct PortState {
    volatile sig_atomic_t backend = PortBackendLatch;
    volatile int value = 0;  // the last value written
    volatile int trace_fd = -1;
    volatile int traced = -1;  // last value put in the trace, -1 before the first write
    PortFault fault;           // set once the device stopped working
    std::string path;          // the device's path, "" for the latch
    std::string note;          // why --port auto fell back on the latch, if a device was there
};
PortState port;

// "<us> <value>\n" without stdio, so signal handlers can use it.
size_t FormatTraceLine(char* buf, int64_t us, int value) {
    char digits[24];
    size_t n = 0, len = 0;
    if (us < 0) us = 0;
    do {
        digits[n++] = static_cast<char>('0' + us % 10);
        us /= 10;
    } while (us > 0);
    while (n > 0) buf[len++] = digits[--n];
    buf[len++] = ' ';
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) buf[len++] = digits[--n];
    buf[len++] = '\n';
    return len;
}

// Appends a line for the first write and for every change; one write(2) per line.
void TraceWrite(int value) {
    if (port.trace_fd < 0 || port.traced == value) return;
    port.traced = value;
    char line[48];
    size_t len = FormatTraceLine(line, MonotonicUs(), value);
    ssize_t ignored = write(port.trace_fd, line, len);
    (void)ignored;
}

void NoteFailure(int err) {
    if (err != 0 && port.fault.err == 0 && port.fault.text == nullptr) port.fault.err = err;
}

void WriteData(int value) {
    uint8_t byte = static_cast<uint8_t>(value);
    switch (static_cast<PortBackend>(port.backend)) {
        case PortBackendPpdev:
            NoteFailure(PpdevWrite(byte));
            break;
        case PortBackendSerial:
            NoteFailure(SerialWrite(byte));
            break;
        case PortBackendLatch:
            LatchWrite(byte);
            break;
    }
    port.value = value;
    TraceWrite(value);
}

uint8_t ReadData() {
    uint8_t byte = static_cast<uint8_t>(port.value);
    switch (static_cast<PortBackend>(port.backend)) {
        case PortBackendPpdev: {
            int err = PpdevRead(&byte);
            NoteFailure(err);
            if (err != 0) byte = static_cast<uint8_t>(port.value);
            break;
        }
        case PortBackendSerial:
            NoteFailure(SerialRead(&byte));
            break;
        case PortBackendLatch:
            byte = LatchRead();
            break;
    }
    return byte;
}

// Leaves the backend's lines at 0 and lets the device go; the latch remains.
void CloseBackend() {
    switch (static_cast<PortBackend>(port.backend)) {
        case PortBackendPpdev:
            PpdevClose();
            break;
        case PortBackendSerial:
            SerialClose();
            break;
        case PortBackendLatch:
            LatchClose();
            break;
    }
    port.backend = PortBackendLatch;
    port.fault = PortFault{};
    port.path.clear();
}

}  // namespace

bool OpenPortDevice(const std::string& path, std::string* message) {
    CloseBackend();
    int err = 0;
    if (path.rfind("/dev/usb/lp", 0) == 0) return PpdevOpen(path, message, &err);
    // Opened without waiting for a modem's carrier and without becoming our controlling
    // terminal, then told apart by what it is: a terminal device is a serial line.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *message = DeviceOpenMessage(path, errno);
        return false;
    }
    if (isatty(fd)) {
        if (!SerialOpen(fd, path, message)) return false;
        port.backend = PortBackendSerial;
    } else {
        int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        if (!PpdevClaim(fd, path, message, &err)) return false;
        port.backend = PortBackendPpdev;
    }
    port.path = path;
    WriteData(0);
    return true;
}

void OpenSimulatedPort() {
    CloseBackend();
    LatchOpen();
    port.value = 0;
}

void OpenAutoPort() {
    port.note.clear();
    CloseBackend();
    for (int n = 0; n < 8; ++n) {
        std::string path = "/dev/parport" + std::to_string(n);
        std::string message;
        int err = 0;
        if (PpdevOpen(path, &message, &err)) {
            port.backend = PortBackendPpdev;
            port.path = path;
            WriteData(0);
            return;
        }
        if (err != ENOENT && port.note.empty()) port.note = message;
    }
    OpenSimulatedPort();
    std::string serial = AutoPortSerialNote(FindSerialDevices("/sys", "/dev"));
    if (!serial.empty()) {
        ConsoleStartLine();
        std::fprintf(stderr, "yolkuman: %s\n", serial.c_str());
    }
}

std::string PortDescription() {
    if (port.backend != PortBackendLatch) return port.path;
    if (port.note.empty()) return "simulated";
    return "simulated (" + port.note + ")";
}

bool OpenPortTrace(const std::string& path, std::string* message) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        *message = "cannot open the trace file " + path + ": " + std::strerror(errno);
        return false;
    }
    if (port.trace_fd >= 0) close(port.trace_fd);
    port.trace_fd = fd;
    port.traced = -1;
    return true;
}

void ClosePort() {
    WriteData(0);
    // The guardian lets go of its copies first, so the device is free once this returns.
    StopPortGuardian();
    CloseBackend();
    if (port.trace_fd >= 0) {
        close(port.trace_fd);
        port.trace_fd = -1;
    }
}

// Async-signal-safe: no heap, no locks, no stdio; also callable in a forked child that shares
// the open descriptors.
void PortZeroFromSignal() {
    switch (static_cast<PortBackend>(port.backend)) {
        case PortBackendPpdev:
            PpdevZeroFromSignal();
            break;
        case PortBackendSerial:
            SerialZeroFromSignal();
            break;
        case PortBackendLatch:
            LatchZeroFromSignal();
            break;
    }
    port.value = 0;
    TraceWrite(0);
}

// In the guardian, whose copy of the trace's state is as old as its fork: the 0 is always traced.
void PortZeroFromGuardian() {
    port.traced = -1;
    PortZeroFromSignal();
}

int PortDescriptors(int* fds, int max) {
    int count = 0;
    int device = -1;
    switch (static_cast<PortBackend>(port.backend)) {
        case PortBackendPpdev:
            device = PpdevDescriptor();
            break;
        case PortBackendSerial:
            device = SerialDescriptor();
            break;
        case PortBackendLatch:
            break;
    }
    if (device >= 0 && count < max) fds[count++] = device;
    if (port.trace_fd >= 0 && count < max) fds[count++] = port.trace_fd;
    return count;
}

bool NodeGone(const std::string& path, int64_t now_us, int64_t* last_stat_us) {
    if (now_us - *last_stat_us < 1000000) return false;
    *last_stat_us = now_us;
    struct stat st;
    return stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool PortDeviceGone() {
    if (port.fault.err != 0 || port.fault.text != nullptr) return true;
    switch (static_cast<PortBackend>(port.backend)) {
        case PortBackendPpdev:
            return PpdevGone(MonotonicUs(), &port.fault);
        case PortBackendSerial:
            return SerialGone(MonotonicUs(), &port.fault);
        case PortBackendLatch:
            return false;
    }
    return false;
}

std::string PortGoneMessage() {
    const char* format = port.fault.err != 0 || port.fault.text == nullptr
                             ? N_("the port %s stopped working (%s); the program ends.")
                             : port.fault.text;
    const char* why = std::strerror(port.fault.err);
    char line[512];
    std::snprintf(line, sizeof line, _(format), port.path.c_str(), why);
    return line;
}

// A parallel port or the latch holds its value by itself; a board needs its keep-alive.
int64_t PortServiceDueUs() {
    return port.backend == PortBackendSerial ? SerialServiceDueUs() : INT64_MAX;
}

void PortService() {
    if (port.backend == PortBackendSerial) SerialService(MonotonicUs());
}

void PortOut(uint16_t address, uint8_t value) {
    if (address == LptDataPort) WriteData(value);
}

uint8_t PortReadBack() {
    return ReadData();
}
