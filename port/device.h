// The device in use behind the data lines, below the port's opening step (port.h) and its
// guardian: what the guardian and the drivers reach, and what the opening step is built from.
#pragma once
#include <cstdint>
#include <string>

// Whether a --port value is well-formed for the driver its form names (gpio:CHIP:L0,...), before
// anything is opened: true, or false with *message. A value of no such form is left to the open.
bool CheckPortValue(const std::string& path, std::string* message);
// Switches to the simulated latch (0 at start).
void OpenSimulatedPort();
// The port in use: the device path, or "simulated port".
std::string PortDescription();
// Writes 0 with async-signal-safe calls only; for signal handlers.
void PortZeroFromSignal();
// After PortZeroFromSignal on a way out: the device's own settings put back and let go (a
// serial line's settings and exclusive flag), also while it is still being opened.
// Async-signal-safe.
void PortReleaseFromSignal();
// Both in the guardian process, the 0 always with its trace line.
void PortZeroFromGuardian();
// The descriptors of the open port (device, trace) into fds, at most max; returns how many.
int PortDescriptors(int* fds, int max);
// True if path no longer exists; looks at most once a second (*last_stat_us: when it last did).
// A device still open keeps working after its node is removed, so only the node tells.
bool NodeGone(const std::string& path, int64_t now_us, int64_t* last_stat_us);
// True once the open device's node has vanished or a write failed; stats at most once a second.
bool PortDeviceGone();
// What to tell the user once PortDeviceGone() said so.
std::string PortGoneMessage();
// How many times the process went on after a stop; the SIGCONT handler counts them
// (safety.cpp).
int PortResumeCount();
// The data register read back: the device's lines, or the latch.
uint8_t PortReadBack();

// The opening step's parts (port.cpp).
// Takes path through the driver whose it is, the device in use before let go: true, or false
// with *message and the simulated latch in use. A driver that awaits its device is not done yet.
bool OpenDevice(const std::string& path, std::string* message);
// Whether the driver in use still waits for its device (a board's hello): then AwaitDevice ends
// the open.
bool DeviceAwaits();
// The rest of the open: true, or false with *message, the device let go and the latch in use.
bool AwaitDevice(const std::string& path, std::string* message);
// The device in use to 0 and let go; the simulated latch remains.
void CloseDevice();
// Whether the simulated latch is in use.
bool DeviceIsLatch();
// The driver's own upkeep: when it is next due (INT64_MAX: never), and the upkeep.
int64_t DeviceServiceDueUs();
void ServiceDevice(int64_t now_us);
// The descriptor of the device's own input, which ServiceDevice reads; -1 when it has none.
int DeviceInputFd();
