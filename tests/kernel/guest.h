// A Linux guest under QEMU for the kernel tier: Debian's kernel with its real drivers (parport_pc
// + ppdev on an emulated ISA parallel port, xhci + ftdi_sio on an emulated FTDI adapter, gpio-sim),
// the program's binaries appended to its initramfs, and a console that runs one shell command a
// line. QEMU logs every data-register write of the parallel port and every USB serial request.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

struct GuestOptions {
    // The machine QEMU emulates: "" for the PC (amd64), "virt" (QEMU's arm64 board, a PL061 GPIO
    // controller as gpiochip0) or "raspi3b" (a Raspberry Pi 3 with its own device tree) for an
    // arm64 guest, whose programs are the arm64 package's.
    std::string machine;
    bool parallel = false;      // an ISA parallel port (parport0)
    std::string usb_tty;        // a terminal behind an emulated FTDI adapter (ttyUSB0), "" for none
    pid_t reset_on_dtr = -1;    // sent SIGUSR1 whenever the guest raises DTR on the adapter
    std::string extra_archive;  // a cpio archive appended after the program's, "" for none
    int cpus = 2;               // the guest's processors (the PC's and the arm64 board's)
    int memory_mb = 512;
};

struct Guest {
    pid_t qemu = -1;
    std::thread dtr_watch;  // resets the simulated chip on DTR's rising edge (see guest.cpp)
    std::atomic<bool> stop_watch{false};
    int to = -1, from = -1;  // the console: commands in, output out
    std::string dir;         // scratch directory: QEMU's log, the program's archive
    std::string log;         // QEMU's trace log
    std::string console;     // everything the console said, for failure messages
    std::string boot;        // the console's lines before the guest was ready
    std::string accel;       // "kvm" or "tcg"
    double boot_s = 0;       // QEMU start to the guest's first prompt
    int monitor = -1;        // QEMU's monitor (arm64 guests), for reading the machine's registers
};

struct GuestRun {
    int status = -1;  // the command's exit status; -1 when the guest did not answer in time
    std::string output;
};

// Why the tier cannot run here ("" when it can): the package to install.
std::string KernelTierMissing();
// Why the arm64 guests cannot run here ("" when they can): what to install or build.
std::string Arm64TierMissing();
// Boots the guest and waits for its console. False with a reason.
bool StartGuest(Guest* g, const GuestOptions& options, std::string* error);
// Runs one shell command line in the guest and waits for it, at most timeout_ms.
GuestRun RunInGuest(Guest* g, const std::string& command, int timeout_ms = 60000);
// Powers the guest off (kills QEMU if it does not go) and removes the scratch directory.
void StopGuest(Guest* g);
// A QEMU monitor command's answer ("" when the monitor does not answer); "" as the command reads
// the monitor's greeting.
std::string MonitorCommand(Guest* g, const std::string& command);
// Kills QEMU at once, as a pulled cable or a dead machine would end the guest.
void KillQemu(Guest* g);

// QEMU's trace log from byte `from` on (its current size is the next `from`).
std::string QemuLog(const Guest& g, size_t from = 0);
size_t QemuLogSize(const Guest& g);

struct PortWrite {
    int64_t host_us = 0;  // the host's wall clock when QEMU saw the write
    int value = 0;
};
// The writes of the parallel port's data register in a stretch of the log.
std::vector<PortWrite> DataWrites(const std::string& log);
// The lines of USB serial requests (any usb_serial_* event) in a stretch of the log.
std::vector<std::string> UsbSerialRequests(const std::string& log);
// The values of a port trace ("<microseconds> <value>" lines), in order.
std::vector<int> TraceValues(const std::string& trace);
// Values with each run of repeats taken once.
std::vector<int> Changes(const std::vector<int>& values);
