// The device in use behind the data lines: the driver called through its table, the last value
// written (kept here for every driver, traced at each write), the fault that stopped the device,
// and the zero on every way out.
#include "port/device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/charset.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/i18n.h"
#include "platform/ports.h"
#include "port/driver.h"
#include "port/listing.h"
#include "port/trace.h"

// extern: named by every driver whose device can be removed.
extern const char PortRemovedText[] =
    N_("the port %s has disappeared (its device was removed); the program ends.");

namespace {

// Read by the signal handlers too, hence the volatile fields.
struct PortState {
    const PortDriver* volatile driver = &LatchDriver;
    volatile int value = 0;  // the last value written
    PortFault fault;         // set once the device stopped working
    int resumes_seen = 0;    // PortResumeCount() at the last write or upkeep
};
PortState port;

void NoteFailure(int err) {
    if (err != 0 && port.fault.err == 0 && port.fault.text == nullptr) port.fault.err = err;
}

void WriteData(int value) {
    // A value written after a resume is the drive's word since: it stands over the resume's 0.
    port.resumes_seen = PortResumeCount();
    if (port.driver->write != nullptr) NoteFailure(port.driver->write(static_cast<uint8_t>(value)));
    port.value = value;
    TraceValue(value);
    TraceSayFailure();
}

uint8_t ReadData() {
    uint8_t byte = static_cast<uint8_t>(port.value);
    int err = port.driver->read != nullptr ? port.driver->read(&byte) : 0;
    NoteFailure(err);
    if (err != 0) byte = static_cast<uint8_t>(port.value);
    return byte;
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

void CloseDevice() {
    if (port.driver->close != nullptr) port.driver->close();
    port.driver = &LatchDriver;
    port.fault = PortFault{};
}

bool OpenDevice(const std::string& path, std::string* message) {
    CloseDevice();
    int fd = -1;
    const PortDriver* driver = ChooseDriver(path, &fd, message);
    if (driver == nullptr) return false;
    // The driver in use while it opens, so a way out meanwhile puts back what it changed.
    port.driver = driver;
    if (driver->open != nullptr && !driver->open(path, fd, message)) {
        port.driver = &LatchDriver;
        return false;
    }
    return true;
}

bool DeviceAwaits() {
    return port.driver->await != nullptr;
}

bool AwaitDevice(const std::string& path, std::string* message) {
    if (port.driver->await == nullptr || port.driver->await(path, message)) return true;
    port.driver = &LatchDriver;
    return false;
}

bool DeviceIsLatch() {
    return port.driver == &LatchDriver;
}

int64_t DeviceServiceDueUs() {
    return port.driver->service_due_us != nullptr ? port.driver->service_due_us() : INT64_MAX;
}

int DeviceInputFd() {
    return port.driver->input_fd != nullptr ? port.driver->input_fd() : -1;
}

void ServiceDevice(int64_t now_us) {
    // Gone on after a stop: the signal handler put 0 on the lines, but a driver that repeats its
    // value (the board's keep-alive) still holds the one from before. It is told 0 first.
    if (PortResumeCount() != port.resumes_seen) {
        port.resumes_seen = PortResumeCount();
        WriteData(0);
    }
    if (port.driver->service != nullptr) port.driver->service(now_us);
}

bool CheckPortValue(const std::string& path, std::string* message) {
    for (int i = 0; i < PortDriverCount; ++i) {
        const PortDriver* driver = PortDrivers[i];
        if (driver->names != nullptr && driver->names(path))
            return driver->check == nullptr || driver->check(path, message);
    }
    return true;
}

void OpenSimulatedPort() {
    CloseDevice();
    // Written, and so traced, as a device's first 0 is.
    WriteData(0);
}

std::string PortDescription() {
    // A path the user gave may hold control bytes: shown, never sent to the terminal.
    return EscapeControls(port.driver->describe());
}

// Async-signal-safe: no heap, no locks, no stdio; also callable in a forked child that shares
// the open descriptors.
void PortZeroFromSignal() {
    if (port.driver->zero_from_signal != nullptr) port.driver->zero_from_signal();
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
    int count = port.driver->descriptors != nullptr ? port.driver->descriptors(fds, max) : 0;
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
    return port.driver->gone != nullptr && port.driver->gone(MonotonicUs(), &port.fault);
}

std::string PortGoneMessage() {
    const char* format = port.fault.err != 0 || port.fault.text == nullptr
                             ? N_("the port %s stopped working (%s); the program ends.")
                             : port.fault.text;
    const char* why = std::strerror(port.fault.err);
    return Format(_(format), PortDescription().c_str(), why);
}

void PortOut(uint16_t address, uint8_t value) {
    if (address == LptDataPort) WriteData(value);
}

uint8_t PortReadBack() {
    return ReadData();
}
