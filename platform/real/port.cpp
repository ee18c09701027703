// The parallel port's data register: a ppdev device or a simulated latch, and the port trace.
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/keys.h"
#include "platform/ports.h"
#include "platform/real/real.h"

namespace {

// Read by the signal handlers too, hence the plain volatile fields.
struct PortState {
    volatile int fd = -1;  // claimed ppdev device; -1 means the simulated latch
    volatile int latch = 0;
    volatile int trace_fd = -1;
    volatile int traced = -1;  // last value put in the trace, -1 before the first write
    volatile int write_failed = 0;
    std::string path;  // the device's path, "" for the latch
    std::string note;  // why --port auto fell back on the latch, if a device was there
    int64_t last_stat_us = 0;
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

void WriteData(int value) {
    if (port.fd >= 0) {
        unsigned char byte = static_cast<unsigned char>(value);
        if (ioctl(port.fd, PPWDATA, &byte) != 0) port.write_failed = errno;
    }
    port.latch = value;
    TraceWrite(value);
}

// Leaves the device's data lines at 0 and lets it go.
void CloseDevice() {
    if (port.fd < 0) return;
    int fd = port.fd;
    port.fd = -1;
    unsigned char zero = 0;
    ioctl(fd, PPWDATA, &zero);
    ioctl(fd, PPRELEASE);
    close(fd);
}

// Opens and claims path in compatibility mode, data lines driven forward. On failure *message
// says why and *err holds the errno seen.
bool ClaimDevice(const std::string& path, std::string* message, int* err) {
    *err = 0;
    if (path.rfind("/dev/usb/lp", 0) == 0) {
        *err = ENODEV;
        *message = PortOpenMessage(path, PortStageOpen, *err);
        return false;
    }
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        *message = PortOpenMessage(path, PortStageOpen, *err);
        return false;
    }
    // ppdev's order: exclusive use is asked for before the claim (which registers us with the
    // port), the mode and data calls come after it. Exclusive, so no printer driver can move the
    // data lines while the car listens, and so the claim fails at once (ENXIO) instead of
    // sleeping while another driver holds the port.
    int mode = IEEE1284_MODE_COMPAT;
    if (ioctl(fd, PPEXCL) != 0 || ioctl(fd, PPCLAIM) != 0) {
        *err = errno;
    } else if (ioctl(fd, PPSETMODE, &mode) != 0) {
        *err = errno;
        ioctl(fd, PPRELEASE);
    }
    if (*err != 0) {
        *message = PortOpenMessage(path, PortStageClaim, *err);
        close(fd);
        return false;
    }
    // A port without a bidirectional mode refuses this; its lines are driven forward anyway.
    int forward = 0;
    ioctl(fd, PPDATADIR, &forward);
    CloseDevice();
    port.fd = fd;
    port.path = path;
    port.write_failed = 0;
    port.last_stat_us = MonotonicUs();
    WriteData(0);
    return true;
}

}  // namespace

bool OpenPortDevice(const std::string& path, std::string* message) {
    int err = 0;
    return ClaimDevice(path, message, &err);
}

void OpenSimulatedPort() {
    CloseDevice();
    port.path.clear();
    port.latch = 0;
}

void OpenAutoPort() {
    port.note.clear();
    for (int n = 0; n < 8; ++n) {
        std::string path = "/dev/parport" + std::to_string(n);
        std::string message;
        int err = 0;
        if (ClaimDevice(path, &message, &err)) return;
        if (err != ENOENT && port.note.empty()) port.note = message;
    }
    OpenSimulatedPort();
}

std::string PortDescription() {
    if (port.fd >= 0) return port.path;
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
    CloseDevice();
    if (port.trace_fd >= 0) {
        close(port.trace_fd);
        port.trace_fd = -1;
    }
}

void PortZeroFromSignal() {
    int fd = port.fd;
    if (fd >= 0) {
        unsigned char zero = 0;
        ioctl(fd, PPWDATA, &zero);
    }
    port.latch = 0;
    TraceWrite(0);
}

bool NodeGone(const std::string& path, int64_t now_us, int64_t* last_stat_us) {
    if (now_us - *last_stat_us < 1000000) return false;
    *last_stat_us = now_us;
    struct stat st;
    return stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool PortDeviceGone() {
    if (port.fd < 0) return false;
    if (port.write_failed != 0) return true;
    return NodeGone(port.path, MonotonicUs(), &port.last_stat_us);
}

std::string PortGoneMessage() {
    if (port.write_failed != 0)
        return "the port " + port.path + " stopped working (" + std::strerror(port.write_failed) +
               "); the program ends.";
    return "the port " + port.path + " has disappeared (its device was removed); the program ends.";
}

// A parallel port or the latch holds its value by itself: nothing to keep up.
int64_t PortServiceDueUs() {
    return INT64_MAX;
}

void PortService() {}

void PortOut(uint16_t address, uint8_t value) {
    if (address == LptDataPort) WriteData(value);
}

uint8_t PortIn(uint16_t address) {
    if (address == KbdDataPort) {
        PumpEvents(PumpQuery);
        return KeyboardLastByte();
    }
    if (address != LptDataPort) return 0xFF;  // nothing answers there: the bus reads all ones
    if (port.fd >= 0) {
        unsigned char byte = 0;
        if (ioctl(port.fd, PPRDATA, &byte) == 0) return byte;
        port.write_failed = errno;
    }
    return static_cast<uint8_t>(port.latch);
}
