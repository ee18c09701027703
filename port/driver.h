// The seam between the shared port code (trace, zero on the way out, PortOut/PortIn, listing)
// and the drivers behind it. A driver is one file offering one constant table of plain
// functions and keeping its own state; the shared code calls through the table in use, and a
// new driver is its file and one line in the list of drivers (drivers.cpp). A driver's zero from
// a signal uses async-signal-safe calls only, on state set before any handler or guardian could
// run: no heap, no locks. Every slot but describe may be nullptr, which means nothing to do (or
// what is said beside it); the shared code keeps the last value written for every driver.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Why a driver's device no longer works, for the port-gone line.
struct PortFault {
    int err = 0;                 // errno of a failed call; then the line says "stopped working"
    const char* text = nullptr;  // else: the whole line, untranslated, %s for the device's path
};

// The port-gone line of a driver whose device was removed, untranslated (device.cpp).
extern const char PortRemovedText[];

struct PortDriver {
    // Whether the --port value is this driver's by its form alone (a prefix, a path pattern):
    // then open gets it with fd -1. nullptr: never.
    bool (*names)(const std::string& path) = nullptr;
    // For a value names chose: whether it is well-formed, looked at as the command line is read,
    // before anything is opened. True, or false with *message (a fault of the command line).
    // nullptr: every value of the form is.
    bool (*check)(const std::string& path, std::string* message) = nullptr;
    // Whether the node opened for path (fd, without waiting, read-write) is this driver's kind of
    // device. nullptr: never.
    bool (*fits)(int fd) = nullptr;
    // Whether a node the shared code could not open is this driver's kind, by its device number
    // or, with no node there, by its name; asked in the order of the list. nullptr: never.
    bool (*owns_node)(const std::string& path) = nullptr;
    // Why such a node (err: the errno of open) cannot be used and the fix, ending in a full stop.
    // sure: owns_node took it; else no driver did, and this is what the driver adds of its kind
    // ("" for nothing), joined with what the others add. nullptr: nothing to say.
    std::string (*open_failure)(const std::string& path, int err, bool sure) = nullptr;
    // Takes path: true, or false with *message. fd, the node opened for fits, is taken over
    // (closed on failure); -1 when names chose the driver. nullptr: nothing to open.
    bool (*open)(const std::string& path, int fd, std::string* message) = nullptr;
    // The rest of an open that waits for the device to answer (a board's hello and its open),
    // which a guardian covers, started by the opening step once open has taken the device: true,
    // or false with *message, the device let go. nullptr: open is the whole of it.
    bool (*await)(const std::string& path, std::string* message) = nullptr;
    // 0, or the errno of a failed call.
    int (*write)(uint8_t value) = nullptr;
    // The lines read back into *value; 0, or the errno of a failed call. nullptr: the last value
    // written.
    int (*read)(uint8_t* value) = nullptr;
    // Async-signal-safe: the data lines to 0.
    void (*zero_from_signal)() = nullptr;
    // Async-signal-safe, on a way out after zero_from_signal (a signal, the guardian): the
    // device's own settings put back and let go for the next user; also while open is still
    // waiting. nullptr: nothing to put back.
    void (*release_from_signal)() = nullptr;
    // The monotonic time by which service must run next; INT64_MAX (or nullptr) when the driver
    // needs none.
    int64_t (*service_due_us)() = nullptr;
    void (*service)(int64_t now_us) = nullptr;
    // The descriptor on which the device's own input comes (a board's answers), which service
    // reads: the program's waits end when it has some. -1 (or nullptr): none.
    int (*input_fd)() = nullptr;
    // The data lines to 0, the device let go.
    void (*close)() = nullptr;
    // True once the device stopped working (*fault: why); looks at the node at most once a second.
    // nullptr: never.
    bool (*gone)(int64_t now_us, PortFault* fault) = nullptr;
    // The open device's descriptors (for the guardian) into fds, at most max; returns how many.
    int (*descriptors)(int* fds, int max) = nullptr;
    // The port in use as the user is told it (the device's path, or a text of its own).
    const char* (*describe)() = nullptr;
    // Its part of --port list: a heading and a line for each device found (sys_root, dev_root:
    // where sysfs and the device nodes are). nullptr: nothing to list.
    std::string (*list)(const std::string& sys_root, const std::string& dev_root) = nullptr;
    // For --port auto: the nodes under dev_dir to try, in order; a node found there that is not
    // tried is said in *refused. nullptr: --port auto never opens this driver's devices.
    std::vector<std::string> (*auto_paths)(const std::string& dev_dir,
                                           std::vector<std::string>* refused) = nullptr;
    // For --port auto falling back on the latch: what of this driver's kind was found that auto
    // never opens, and how to use it; "" for nothing. nullptr: nothing to say.
    std::string (*auto_note)(const std::string& sys_root, const std::string& dev_root) = nullptr;
};

// The simulated latch: holds the last byte written; used for --port sim and as the fallback.
extern const PortDriver LatchDriver;
// The drivers a --port value can choose, in the order they are asked, and the order of the list.
extern const PortDriver* const PortDrivers[];
extern const int PortDriverCount;

// Why the user may not open path and the fix, by the node's owner, group and mode and the
// user's groups (message.cpp); usual_group is the one to join when the node is not there. Ends
// in a full stop.
std::string PermissionReason(const std::string& path, const char* usual_group);

// What the drivers' parts of the list share (list.cpp).
// A folder's entry names, sorted; none if it cannot be read.
std::vector<std::string> DirectoryNames(const std::string& dir);
// "name<digits>": true with nothing else after the prefix but digits.
bool NumberedName(const std::string& name, const char* prefix);
