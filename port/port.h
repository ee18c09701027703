// The port subsystem: the data lines the car listens on, over one driver at a time (the
// simulated latch, a ppdev parallel port, a YOLKUMAN board on a serial line, GPIO lines), with its
// trace, the 0 left on every way out (signal table, guardian), the listing of ports and the
// messages that say why one cannot be used. What the rest of the system calls is here; the drivers'
// table is in port/driver.h. No SDL types here, so tests can include it.
#pragma once
#include <getopt.h>

#include <cstdint>
#include <string>
#include <vector>

// The port options both programs take: --port auto|sim|list|DEVICE and --trace FILE.
enum PortChoice { PortAuto, PortSim, PortDevice, PortList };
struct PortOptions {
    PortChoice choice = PortAuto;
    std::string device;  // with PortDevice: the path given
    std::string trace;   // --trace file, "" for none
};
// One shared reading of a command line: the program's own options (getopt_long rows ending in a
// zero row, and short_options without a leading ':') with --port and --trace added. Call with
// *next = 0 to start. Returns the next option of the program's own (optarg holding its value),
// -1 once the options end (*next: the first argument that is not one), or '?' after a fault,
// *error naming it as the user wrote it. --port and --trace are taken into *options on the way.
int NextOption(int argc, char** argv, const option* own, const char* short_options, int* next,
               PortOptions* options, std::string* error);

// How the opening step ended: each program turns the failed part into its own exit status.
enum PortStart { PortStarted, PortListed, PortFailedPort, PortFailedTrace };
// The one opening step of both programs: the ways out covered (the safety), then the trace, the
// port (or the list, in *message for the program to print), the guardian. On a failure *message
// says why; a guardian that cannot be started is said on *warning and the start goes on.
PortStart StartPort(const PortOptions& options, std::string* message, std::string* warning);

// What went wrong opening or claiming path, with the fix; err is the errno seen.
enum PortStage { PortStageOpen, PortStageClaim };
std::string PortOpenMessage(const std::string& path, PortStage stage, int err);
// Why path could not be opened (err: the errno of open), as fits its kind (a ppdev node or a
// serial line); permission denied names the node's own group only when joining it would help.
std::string DeviceOpenMessage(const std::string& path, int err);
// Why the parallel port at path cannot be claimed, from the devices the port lists under
// proc_root (and the loaded modules under sys_root): who holds it and the fix that fits.
std::string PortBusyReason(const std::string& path, const std::string& proc_root,
                           const std::string& sys_root);
// Opens the port a --port value names: GPIO lines for gpio:CHIP:L0,...; a ppdev device, or a
// YOLKUMAN board when path is a terminal device (waiting up to 3 s for its hello). True, or
// false with *message. Replaces any port open before.
bool OpenPortDevice(const std::string& path, std::string* message);
// Switches to the simulated latch (0 at start).
void OpenSimulatedPort();
// The first parportN (N = 0..7) under dev_dir that opens and claims, else the simulated latch;
// why each port that is there could not be used is kept for SayPortInUse.
void OpenAutoPort(const std::string& dev_dir = "/dev");
// The serial devices sysfs (under sys_root) knows, as paths under dev_root; none is opened.
std::vector<std::string> FindSerialDevices(const std::string& sys_root,
                                           const std::string& dev_root);
// What --port list prints: every parallel port (tried: claimed and released, nothing written)
// and serial device (never opened), whether it can be used and why not.
std::string PortListText(const std::string& sys_root, const std::string& dev_root);
// For --port auto falling back on the simulated port: the USB serial devices found (by their
// /dev/serial/by-id name where they have one; never a built-in UART, which is no board) and the
// option that would use one; "" when there are none.
std::string AutoPortSerialNote(const std::string& sys_root, const std::string& dev_root);
// The port in use: the device path, or "simulated port".
std::string PortDescription();
// On the terminal as the window opens: "Port: " and the port in use; after --port auto fell
// back on the latch although a parallel port is there, why each could not be used (as --port
// PATH says it) and that the simulated port is used instead.
void SayPortInUse();
// Starts appending "<monotonic us> <value>" lines to path; false with *message on failure. A
// named pipe must have its reader already: the open never waits, nor does a write.
bool OpenPortTrace(const std::string& path, std::string* message);
// Traces value if it differs from the last one traced; async-signal-safe. A line that cannot
// be written is counted, and neither stops nor ends the program.
void TraceValue(int value);
// The next value is traced even if it is the last one (for the guardian's copy of the state).
void TraceForget();
// Says the first trace write failure on standard error, once; not for signal handlers.
void TraceSayFailure();
// The trace's descriptor, -1 with no trace.
int TraceDescriptor();
// Closes the trace; says again if lines were lost.
void CloseTrace();
// The data lines to 0, the device released and closed, the trace closed.
void ClosePort();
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
// The data register read back: the device's lines, or the latch.
uint8_t PortReadBack();
// Makes normal ends, exits and fatal signals leave the data lines at 0: every signal whose
// default action ends the process zeroes the port first and then ends by that signal; one that
// stops it zeroes the port and stops.
void InstallPortSafety();
// Starts the guardian, a process that writes 0 to the port (one trace line) should this one end
// without doing so (SIGKILL, a crash past every handler). Call once the port and its trace are
// open; false if it could not be started, *why (if given) saying why. Waits up to 5 s for the
// new guardian's first answer: for the start only, before anything drives.
bool StartPortGuardian(std::string* why = nullptr);
// Tells the guardian the port is at 0 and this process is ending, so it leaves without a write.
// Async-signal-safe; does nothing when no guardian runs.
void GuardianStandDownFromSignal();
// The orderly end: the guardian closes its copies of the port and exits; waits (up to 1 s) for
// that, so the device is free for the next program.
void StopPortGuardian();
// The guardian's process id (also of one starting, not yet answering), -1 when none runs.
int PortGuardianPid();
// Part of the port's upkeep: pings the guardian, notices one that something killed or that does
// not answer within 200 ms (stopped, hung), ends it, starts a new one and says so on standard
// error once it answers (or that the car is no longer covered, if none can be started: then a
// new one is tried every second, and said once it covers the car). Never waits for a guardian.
// GuardianWatchDueUs() is when it next looks; INT64_MAX when no guardian runs.
void WatchPortGuardian(int64_t now_us);
int64_t GuardianWatchDueUs();
// True while a guardian that stopped answering is being ended or a new one has not answered yet.
bool PortGuardianReplacing();
// The kernel's default action for a signal, from its documented table.
enum SignalDefault { SignalTerm, SignalCore, SignalIgnore, SignalStop, SignalContinue };
SignalDefault DefaultSignalAction(int sig);
// Upkeep the open port needs while the program runs (a board's keep-alive and its answers, the
// look at the guardian): PortService() does it; PortServiceDueUs() is the monotonic time by which
// it must run next, INT64_MAX when nothing needs it. No blocking wait sleeps past it.
int64_t PortServiceDueUs();
void PortService();
