// The seam between the shared port code (trace, zero on the way out, PortOut/PortIn) and the
// backends behind it, one file each. Every backend keeps its own state and offers the same six
// calls; port.cpp picks one with a switch on the backend in use.
#pragma once
#include <cstdint>
#include <string>

enum PortBackend { PortBackendLatch, PortBackendPpdev };

// Why a backend's device no longer works, for the port-gone line ("the port P <why>; ...").
struct PortFault {
    int err = 0;                // errno of a failed call, 0 if the fault is not a failed call
    const char* why = nullptr;  // fixed text when err is 0
};

// The simulated latch: holds the last byte written.
void LatchOpen();
void LatchWrite(uint8_t value);
uint8_t LatchRead();
void LatchZeroFromSignal();
void LatchClose();

// A ppdev parallel port. PpdevOpen claims path: true, or false with *message and *err.
bool PpdevOpen(const std::string& path, std::string* message, int* err);
// 0, or the errno of a failed call.
int PpdevWrite(uint8_t value);
int PpdevRead(uint8_t* value);
// Async-signal-safe: the data lines to 0 by one ioctl on the claimed descriptor.
void PpdevZeroFromSignal();
// The data lines to 0, released and closed.
void PpdevClose();
// True once the device's node has vanished (looked at at most once a second).
bool PpdevGone(int64_t now_us, PortFault* fault);
