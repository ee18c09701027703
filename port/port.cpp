// The parallel port's data register as the system sees it (PortOut/PortIn), over one driver at a
// time, called through its table. Shared here: choosing the driver for a --port value, the zero
// on every way out and the port-gone check; each write goes to the trace (trace.cpp).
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
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/format.h"
#include "platform/i18n.h"
#include "platform/ports.h"
#include "port/driver.h"
#include "port/port.h"

namespace {

// Read by the signal handlers too, hence the volatile fields.
struct PortState {
    const PortDriver* volatile driver = &LatchDriver;
    volatile int value = 0;  // the last value written
    PortFault fault;         // set once the device stopped working
    std::string note;        // why --port auto fell back on the latch, if a device was there
};
PortState port;

void NoteFailure(int err) {
    if (err != 0 && port.fault.err == 0 && port.fault.text == nullptr) port.fault.err = err;
}

void WriteData(int value) {
    NoteFailure(port.driver->write(static_cast<uint8_t>(value)));
    port.value = value;
    TraceValue(value);
    TraceSayFailure();
}

uint8_t ReadData() {
    uint8_t byte = static_cast<uint8_t>(port.value);
    int err = port.driver->read(&byte);
    NoteFailure(err);
    if (err != 0) byte = static_cast<uint8_t>(port.value);
    return byte;
}

// Leaves the driver's lines at 0 and lets the device go; the latch remains.
void CloseDriver() {
    port.driver->close();
    port.driver = &LatchDriver;
    port.fault = PortFault{};
}

// The driver that takes path by its form, else by the node opened for it (*fd): nullptr when
// none does, with *message saying why.
const PortDriver* ChooseDriver(const std::string& path, int* fd, std::string* message) {
    *fd = -1;
    for (int i = 0; i < PortDriverCount; ++i) {
        if (PortDrivers[i]->names != nullptr && PortDrivers[i]->names(path)) return PortDrivers[i];
    }
    // Opened without waiting for a modem's carrier and without becoming our controlling
    // terminal, then told apart by what it is.
    *fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (*fd < 0) {
        *message = DeviceOpenMessage(path, errno);
        return nullptr;
    }
    for (int i = 0; i < PortDriverCount; ++i) {
        if (PortDrivers[i]->fits != nullptr && PortDrivers[i]->fits(*fd)) return PortDrivers[i];
    }
    close(*fd);
    *message = PortOpenMessage(path, PortStageOpen, ENOTTY);
    return nullptr;
}

}  // namespace

bool OpenPortDevice(const std::string& path, std::string* message) {
    CloseDriver();
    int fd = -1;
    const PortDriver* driver = ChooseDriver(path, &fd, message);
    if (driver == nullptr) return false;
    // The driver in use while it opens, so a way out meanwhile puts back what it changed.
    port.driver = driver;
    if (!driver->open(path, fd, message)) {
        port.driver = &LatchDriver;
        return false;
    }
    // A guardian started during the open knows the device only half open.
    if (PortGuardianPid() > 0) StartPortGuardian();
    WriteData(0);
    return true;
}

void OpenSimulatedPort() {
    CloseDriver();
    std::string unused;
    LatchDriver.open("", -1, &unused);
    port.value = 0;
}

void OpenAutoPort(const std::string& dev_dir) {
    port.note.clear();
    CloseDriver();
    for (int n = 0; n < 8; ++n) {
        std::string path = dev_dir + "/parport" + std::to_string(n);
        struct stat st;
        bool there = stat(path.c_str(), &st) == 0;
        if (!there && errno == ENOENT) continue;
        // Never a serial line, whatever its name: opening one resets many boards.
        if (there && S_ISCHR(st.st_mode) && major(st.st_rdev) != PP_MAJOR) {
            port.note += "yolkuman: " +
                         Format(_("%s is not a ppdev parallel port; --port auto opens no other "
                                  "device."),
                                path.c_str()) +
                         "\n";
            continue;
        }
        // A port that is there but cannot be used is told as --port PATH would tell it.
        std::string message;
        if (OpenPortDevice(path, &message)) return;
        port.note += "yolkuman: " + message + "\n";
    }
    OpenSimulatedPort();
    std::string serial = AutoPortSerialNote("/sys", "/dev");
    if (!serial.empty()) {
        ConsoleStartLine();
        std::fprintf(stderr, "yolkuman: %s\n", serial.c_str());
    }
}

std::string PortDescription() {
    return port.driver->describe();
}

void SayPortInUse() {
    ConsoleStartLine();
    if (port.driver == &LatchDriver && !port.note.empty()) {
        ConsoleFlush();
        std::fputs(port.note.c_str(), stderr);
        std::fprintf(stderr, "yolkuman: %s\n",
                     _("no parallel port could be used: the simulated port is used instead, and "
                       "the car does not move."));
        std::fflush(stderr);
        return;
    }
    // A message in the terminal's character set, while the console takes code page 857.
    WriteText(TerminalToCp857(Format(_("Port: %s"), PortDescription().c_str())));
    WriteLine();
}

void ClosePort() {
    WriteData(0);
    // The guardian lets go of its copies first, so the device is free once this returns.
    StopPortGuardian();
    CloseDriver();
    CloseTrace();
}

// Async-signal-safe: no heap, no locks, no stdio; also callable in a forked child that shares
// the open descriptors.
void PortZeroFromSignal() {
    port.driver->zero_from_signal();
    port.value = 0;
    TraceValue(0);
}

void PortReleaseFromSignal() {
    if (port.driver->release_from_signal != nullptr) port.driver->release_from_signal();
}

// In the guardian, whose copy of the trace's state is as old as its fork: the 0 is always traced.
void PortZeroFromGuardian() {
    TraceForget();
    PortZeroFromSignal();
    PortReleaseFromSignal();
}

int PortDescriptors(int* fds, int max) {
    int count = port.driver->descriptors(fds, max);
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
    return port.driver->gone(MonotonicUs(), &port.fault);
}

std::string PortGoneMessage() {
    const char* format = port.fault.err != 0 || port.fault.text == nullptr
                             ? N_("the port %s stopped working (%s); the program ends.")
                             : port.fault.text;
    const char* why = std::strerror(port.fault.err);
    return Format(_(format), port.driver->describe(), why);
}

int64_t PortServiceDueUs() {
    int64_t due_us = port.driver->service_due_us();
    int64_t watch_us = GuardianWatchDueUs();
    return watch_us < due_us ? watch_us : due_us;
}

void PortService() {
    int64_t now_us = MonotonicUs();
    port.driver->service(now_us);
    WatchPortGuardian(now_us);
}

void PortOut(uint16_t address, uint8_t value) {
    if (address == LptDataPort) WriteData(value);
}

uint8_t PortReadBack() {
    return ReadData();
}
