// The port subsystem: the data lines the car listens on, over one driver at a time (the
// simulated latch, a ppdev parallel port, a YOLKUMAN board on a serial line, GPIO lines, an FTDI
// adapter), and the 0 left on every way out. What the rest of the system calls to open, drive
// and close the port is here; its trace is in port/trace.h, its guardian in port/guardian.h, the
// listing of ports and the messages that say why one cannot be used in port/listing.h, and the
// drivers' table in port/driver.h. No SDL types here, so tests can include it.
#pragma once
#include <getopt.h>

#include <cstdint>
#include <string>

#include "port/device.h"  // the device in use: its zero, read-back and faults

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

// Opens the port a --port value names: GPIO lines for gpio:CHIP:L0,...; a ppdev device, or a
// YOLKUMAN board when path is a terminal device (waiting up to 3 s for its hello). True, or
// false with *message. Replaces any port open before.
bool OpenPortDevice(const std::string& path, std::string* message);
// The first parportN (N = 0..7) under dev_dir that opens and claims, else the simulated latch;
// why each port that is there could not be used is kept for SayPortInUse.
void OpenAutoPort(const std::string& dev_dir = "/dev");
// On the terminal as the window opens: "Port: " and the port in use; after --port auto fell
// back on the latch although a parallel port is there, why each could not be used (as --port
// PATH says it) and that the simulated port is used instead.
void SayPortInUse();
// The data lines to 0, the device released and closed, the trace closed.
void ClosePort();
// Makes normal ends, exits and fatal signals leave the data lines at 0: every signal whose
// default action ends the process zeroes the port first and then ends by that signal; one that
// stops it zeroes the port and stops.
void InstallPortSafety();
// The kernel's default action for a signal, from its documented table.
enum SignalDefault { SignalTerm, SignalCore, SignalIgnore, SignalStop, SignalContinue };
SignalDefault DefaultSignalAction(int sig);
// Upkeep the open port needs while the program runs (a board's keep-alive and its answers, the
// look at the guardian): PortService() does it; PortServiceDueUs() is the monotonic time by which
// it must run next, INT64_MAX when nothing needs it. No blocking wait sleeps past it.
int64_t PortServiceDueUs();
void PortService();
// The descriptor on which the port's own input comes (a board's answers), which PortService
// reads: a blocking wait ends when it has some, as it ends at PortServiceDueUs(). -1: none.
int PortInputFd();
