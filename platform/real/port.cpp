// The parallel port's data register as the system sees it (PortOut/PortIn), over one backend:
// the simulated latch, a ppdev device or a YOLKUMAN board on a serial line. Shared here: the zero
// on every way out and the port-gone check; each write goes to the trace (porttrace.cpp).
#include <fcntl.h>
#include <linux/major.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/charset.h"
#include "platform/console.h"
#include "platform/i18n.h"
#include "platform/ports.h"
#include "platform/real/portbackend.h"
#include "platform/real/real.h"

namespace {

// Read by the signal handlers too, hence the plain volatile fields.
struct PortState {
    volatile sig_atomic_t backend = PortBackendLatch;
    volatile int value = 0;  // the last value written
    PortFault fault;         // set once the device stopped working
    std::string path;        // the device's path, "" for the latch
    std::string note;        // why --port auto fell back on the latch, if a device was there
};
PortState port;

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
    TraceValue(value);
    TraceSayFailure();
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

void OpenAutoPort(const std::string& dev_dir) {
    port.note.clear();
    CloseBackend();
    for (int n = 0; n < 8; ++n) {
        std::string path = dev_dir + "/parport" + std::to_string(n);
        struct stat st;
        bool there = stat(path.c_str(), &st) == 0;
        if (!there && errno == ENOENT) continue;
        // Never a serial line, whatever its name: opening one resets many boards.
        if (there && S_ISCHR(st.st_mode) && major(st.st_rdev) != PP_MAJOR) {
            char line[1024];
            std::snprintf(line, sizeof line,
                          _("%s is not a ppdev parallel port; --port auto opens no other device."),
                          path.c_str());
            port.note += std::string("yolkuman: ") + line + "\n";
            continue;
        }
        // A port that is there but cannot be used is told as --port PATH would tell it.
        std::string message;
        if (OpenPortDevice(path, &message)) return;
        port.note += "yolkuman: " + message + "\n";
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
    return _("simulated port");
}

void SayPortInUse() {
    ConsoleStartLine();
    if (port.backend == PortBackendLatch && !port.note.empty()) {
        ConsoleFlush();
        std::fputs(port.note.c_str(), stderr);
        std::fprintf(stderr, "yolkuman: %s\n",
                     _("no parallel port could be used: the simulated port is used instead, and "
                       "the car does not move."));
        std::fflush(stderr);
        return;
    }
    // A message in the terminal's character set, while the console takes code page 857.
    char line[512];
    std::snprintf(line, sizeof line, _("Port: %s"), PortDescription().c_str());
    WriteText(TerminalToCp857(line));
    WriteLine();
}

void ClosePort() {
    WriteData(0);
    // The guardian lets go of its copies first, so the device is free once this returns.
    StopPortGuardian();
    CloseBackend();
    CloseTrace();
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
    TraceValue(0);
}

// In the guardian, whose copy of the trace's state is as old as its fork: the 0 is always traced.
void PortZeroFromGuardian() {
    TraceForget();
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
    if (TraceDescriptor() >= 0 && count < max) fds[count++] = TraceDescriptor();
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
