// The seam between the shared port code (trace, zero on the way out, PortOut/PortIn) and the
// backends behind it, one file each. Every backend keeps its own state and offers open, write,
// read back, zero from a signal, close and gone; port.cpp picks one with a switch on the
// backend in use. A backend's zero from a signal uses async-signal-safe calls only, on state
// set before any handler or guardian could run: no heap, no locks.
#pragma once
#include <cstdint>
#include <string>

enum PortBackend { PortBackendLatch, PortBackendPpdev, PortBackendSerial };

// Why a backend's device no longer works, for the port-gone line.
struct PortFault {
    int err = 0;                 // errno of a failed call; then the line says "stopped working"
    const char* text = nullptr;  // else: the whole line, untranslated, %s for the device's path
};

// The simulated latch: holds the last byte written.
void LatchOpen();
void LatchWrite(uint8_t value);
uint8_t LatchRead();
void LatchZeroFromSignal();
void LatchClose();

// A ppdev parallel port. PpdevOpen claims path: true, or false with *message and *err.
bool PpdevOpen(const std::string& path, std::string* message, int* err);
// The same for a device already opened (fd is taken over, closed on failure).
bool PpdevClaim(int fd, const std::string& path, std::string* message, int* err);
// 0, or the errno of a failed call.
int PpdevWrite(uint8_t value);
int PpdevRead(uint8_t* value);
// Async-signal-safe: the data lines to 0 by one ioctl on the claimed descriptor.
void PpdevZeroFromSignal();
// The data lines to 0, released and closed.
void PpdevClose();
// The claimed device's descriptor, -1 when none.
int PpdevDescriptor();
// Claims path and releases it at once, writing nothing: true, or false with *message.
bool PpdevProbe(const std::string& path, std::string* message);
// True once the device's node has vanished (looked at at most once a second).
bool PpdevGone(int64_t now_us, PortFault* fault);

// A YOLKUMAN board on a serial line, fd being its terminal device (taken over, closed on
// failure). Sets the line up and waits up to 3 s for the board's hello: true, or false with
// *message naming the path, what was expected and the fix.
bool SerialOpen(int fd, const std::string& path, std::string* message);
// Sends the value (or keeps it for the next service if the line takes nothing now); 0.
int SerialWrite(uint8_t value);
// The value the board last said it drives, reading what answers there are without waiting; 0.
int SerialRead(uint8_t* value);
// Reads the answers, checks that none is late or wrong, sends the keep-alive when due.
void SerialService(int64_t now_us);
// The monotonic time by which SerialService must run next; INT64_MAX with no line open.
int64_t SerialServiceDueUs();
// Async-signal-safe: one 0 byte written to the line.
void SerialZeroFromSignal();
// The open line's descriptor, -1 when none.
int SerialDescriptor();
// 0 sent, its answer awaited briefly, the line closed (which resets an Uno).
void SerialClose();
// True once the board failed to answer, answered wrongly, or the line failed or vanished.
bool SerialGone(int64_t now_us, PortFault* fault);
