// The port as both programs run it: the opening step (a device, the simulated latch, or the first
// parallel port that opens), the guardian's part in it, the upkeep while the program runs and the
// orderly close. The device in use and its driver are below, in device.cpp.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/format.h"
#include "platform/i18n.h"
#include "platform/ports.h"
#include "port/device.h"
#include "port/driver.h"
#include "port/guardian.h"
#include "port/listing.h"
#include "port/port.h"
#include "port/trace.h"

namespace {

// Why --port auto fell back on the latch, if a device was there.
std::string auto_note;

}  // namespace

bool OpenPortDevice(const std::string& path, std::string* message) {
    if (!OpenDevice(path, message)) return false;
    if (DeviceAwaits()) {
        // The wait (a board's hello) takes seconds: a guardian covers it too, so a SIGKILL
        // meanwhile also leaves the device as it was.
        StartPortGuardian();
        if (!AwaitDevice(path, message)) {
            StopPortGuardian();
            return false;
        }
    }
    // A guardian started during the open knows the device only half open.
    if (PortGuardianPid() > 0) StartPortGuardian();
    PortOut(LptDataPort, 0);
    return true;
}

void OpenAutoPort(const std::string& dev_dir) {
    auto_note.clear();
    CloseDevice();
    for (int i = 0; i < PortDriverCount; ++i) {
        if (PortDrivers[i]->auto_paths == nullptr) continue;
        std::vector<std::string> refused;
        for (const std::string& path : PortDrivers[i]->auto_paths(dev_dir, &refused)) {
            // A port that is there but cannot be used is told as --port PATH would tell it.
            std::string message;
            if (OpenPortDevice(path, &message)) return;
            refused.push_back(message);
        }
        for (const std::string& why : refused) auto_note += "yolkuman: " + why + "\n";
    }
    OpenSimulatedPort();
    for (int i = 0; i < PortDriverCount; ++i) {
        if (PortDrivers[i]->auto_note == nullptr) continue;
        const std::string note = PortDrivers[i]->auto_note("/sys", "/dev");
        if (note.empty()) continue;
        ConsoleStartLine();
        std::fprintf(stderr, "yolkuman: %s\n", note.c_str());
    }
}

void SayPortInUse() {
    ConsoleStartLine();
    if (DeviceIsLatch() && !auto_note.empty()) {
        ConsoleFlush();
        std::fputs(auto_note.c_str(), stderr);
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
    PortOut(LptDataPort, 0);
    // The guardian lets go of its copies first, so the device is free once this returns.
    StopPortGuardian();
    CloseDevice();
    CloseTrace();
}

int64_t PortServiceDueUs() {
    int64_t due_us = DeviceServiceDueUs();
    int64_t watch_us = GuardianWatchDueUs();
    return watch_us < due_us ? watch_us : due_us;
}

int PortInputFd() {
    return DeviceInputFd();
}

void PortService() {
    int64_t now_us = MonotonicUs();
    ServiceDevice(now_us);
    WatchPortGuardian(now_us);
}
