// A parallel port through the Linux ppdev driver: claim, data register writes and reads, release;
// who holds a busy port, why a port cannot be used, and its part of --port list.
#include <fcntl.h>
#include <linux/major.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/format.h"
#include "platform/i18n.h"
#include "port/device.h"
#include "port/driver.h"
#include "port/listing.h"

namespace {

// Read by the signal handlers too, hence the volatile descriptor.
struct PpdevState {
    volatile int fd = -1;  // the claimed device, -1 when none
    std::string path;
    int64_t last_stat_us = 0;
};
PpdevState ppdev;

bool IsUsbPrinter(const std::string& path) {
    return path.rfind("/dev/usb/lp", 0) == 0;
}

bool Claim(int fd, const std::string& path, std::string* message, int* err);

bool OpenPath(const std::string& path, std::string* message, int* err) {
    *err = 0;
    if (IsUsbPrinter(path)) {
        *err = ENODEV;
        *message = PortOpenMessage(path, PortStageOpen, *err);
        return false;
    }
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        *message = PortOpenMessage(path, PortStageOpen, *err);
        return false;
    }
    return Claim(fd, path, message, err);
}

// Claims the device in compatibility mode, data lines driven forward.
bool Claim(int fd, const std::string& path, std::string* message, int* err) {
    *err = 0;
    // ppdev's order: exclusive use is asked for before the claim (which registers us with the
    // port), the mode and data calls come after it. Exclusive, so no printer driver can move the
    // data lines while the car listens, and so the claim fails at once (ENXIO) instead of
    // sleeping while another driver holds the port.
    int mode = IEEE1284_MODE_COMPAT;
    if (ioctl(fd, PPEXCL) != 0 || ioctl(fd, PPCLAIM) != 0) {
        *err = errno;
    } else if (ioctl(fd, PPSETMODE, &mode) != 0) {
        *err = errno;
        ioctl(fd, PPRELEASE);
    }
    if (*err != 0) {
        *message = PortOpenMessage(path, PortStageClaim, *err);
        close(fd);
        return false;
    }
    // A port without a bidirectional mode refuses this; its lines are driven forward anyway.
    int forward = 0;
    ioctl(fd, PPDATADIR, &forward);
    ppdev.fd = fd;
    ppdev.path = path;
    ppdev.last_stat_us = MonotonicUs();
    return true;
}

int Write(uint8_t value) {
    unsigned char byte = value;
    return ioctl(ppdev.fd, PPWDATA, &byte) == 0 ? 0 : errno;
}

int Read(uint8_t* value) {
    unsigned char byte = 0;
    if (ioctl(ppdev.fd, PPRDATA, &byte) != 0) return errno;
    *value = byte;
    return 0;
}

void ZeroFromSignal() {
    int fd = ppdev.fd;
    if (fd < 0) return;
    unsigned char zero = 0;
    ioctl(fd, PPWDATA, &zero);
}

void Close() {
    if (ppdev.fd < 0) return;
    int fd = ppdev.fd;
    ppdev.fd = -1;
    unsigned char zero = 0;
    ioctl(fd, PPWDATA, &zero);
    ioctl(fd, PPRELEASE);
    close(fd);
}

int Descriptors(int* fds, int max) {
    if (ppdev.fd < 0 || max < 1) return 0;
    fds[0] = ppdev.fd;
    return 1;
}

// A device still open keeps working after its node is removed, so only the node tells.
bool Gone(int64_t now_us, PortFault* fault) {
    if (!NodeGone(ppdev.path, now_us, &ppdev.last_stat_us)) return false;
    fault->err = 0;
    fault->text = PortRemovedText;
    return true;
}

// Any node that is not a terminal device is taken for a ppdev port; its claim tells.
bool Fits(int fd) {
    return !isatty(fd);
}

bool Open(const std::string& path, int fd, std::string* message) {
    int err = 0;
    if (fd < 0) return OpenPath(path, message, &err);
    // Opened without waiting; ppdev's calls are made blocking.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return Claim(fd, path, message, &err);
}

const char* Describe() {
    return ppdev.path.c_str();
}

// --port auto tries parport0 to parport7, and never a node of another kind under such a name:
// opening a serial line resets many boards.
std::vector<std::string> AutoPaths(const std::string& dev_dir, std::vector<std::string>* refused) {
    std::vector<std::string> paths;
    for (int n = 0; n < 8; ++n) {
        std::string path = dev_dir + "/parport" + std::to_string(n);
        struct stat st;
        bool there = stat(path.c_str(), &st) == 0;
        if (!there && errno == ENOENT) continue;
        if (there && S_ISCHR(st.st_mode) && major(st.st_rdev) != PP_MAJOR) {
            refused->push_back(
                Format(_("%s is not a ppdev parallel port; --port auto opens no other device."),
                       path.c_str()));
            continue;
        }
        paths.push_back(path);
    }
    return paths;
}

}  // namespace

// Who holds a busy parallel port. The kernel refuses the claim with the same errno whoever holds
// it (the printer driver lp, a second copy of this program, another ppdev user, another driver),
// so the port's own list of registered devices under /proc/sys/dev/parport tells them apart, and
// the processes that have the device open name a program that holds it through ppdev.
namespace {

// At most this many processes are named; more are said as "…".
constexpr size_t MaxNamed = 4;

// The port's number: the ppdev node's minor, else the N of a "parportN" name; -1 if neither.
int PortNumber(const std::string& path, const struct stat& st, bool there) {
    if (there && S_ISCHR(st.st_mode) && major(st.st_rdev) == PP_MAJOR)
        return static_cast<int>(minor(st.st_rdev));
    std::string name = path.substr(path.rfind('/') + 1);
    return NumberedName(name, "parport") && name.size() <= 10 ? std::atoi(name.c_str() + 7) : -1;
}

// The devices registered on the port (lp, ppdev0, ...): the folders beside the "active" file.
std::vector<std::string> Registered(const std::string& proc_root, int number, bool* known) {
    std::string dir = proc_root + "/sys/dev/parport/parport" + std::to_string(number) + "/devices";
    struct stat st;
    *known = stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    std::vector<std::string> names;
    for (const std::string& name : DirectoryNames(dir)) {
        struct stat entry;
        if (stat((dir + "/" + name).c_str(), &entry) == 0 && S_ISDIR(entry.st_mode))
            names.push_back(name);
    }
    return names;
}

// "1234 (yolkuman)" for each other process that has the device open, as far as we may look.
std::vector<std::string> Holders(const std::string& proc_root, const struct stat& device) {
    std::vector<std::string> found;
    const std::string self = std::to_string(getpid());
    for (const std::string& pid : DirectoryNames(proc_root)) {
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
        std::string fd_dir = proc_root + "/" + pid + "/fd";
        for (const std::string& fd : DirectoryNames(fd_dir)) {
            struct stat st;
            if (stat((fd_dir + "/" + fd).c_str(), &st) != 0 || !S_ISCHR(st.st_mode) ||
                st.st_rdev != device.st_rdev)
                continue;
            std::ifstream comm(proc_root + "/" + pid + "/comm");
            std::string name;
            std::getline(comm, name);
            found.push_back(pid + (name.empty() ? "" : " (" + name + ")"));
            break;
        }
    }
    return found;
}

std::string Join(const std::vector<std::string>& parts) {
    std::string text;
    for (size_t i = 0; i < parts.size() && i < MaxNamed; ++i)
        text += (i > 0 ? ", " : "") + parts[i];
    if (parts.size() > MaxNamed) text += ", ...";
    return text;
}

}  // namespace

std::string PortBusyReason(const std::string& path, const std::string& proc_root,
                           const std::string& sys_root) {
    struct stat st;
    bool there = stat(path.c_str(), &st) == 0;
    int number = PortNumber(path, st, there);
    bool known = false;
    std::vector<std::string> registered =
        number >= 0 ? Registered(proc_root, number, &known) : std::vector<std::string>{};
    bool lp = false;
    std::vector<std::string> ppdev, drivers;
    for (const std::string& name : registered) {
        if (name == "lp")
            lp = true;
        else if (NumberedName(name, "ppdev"))
            ppdev.push_back(name);
        else
            drivers.push_back(name);
    }
    // Without the port's list, a loaded printer driver is the likely holder.
    struct stat module;
    if (!known) lp = stat((sys_root + "/module/lp").c_str(), &module) == 0;
    std::string reason;
    if (lp)
        reason +=
            _("the port is held by the printer driver lp: run \"sudo rmmod lp\" (and keep it "
              "from loading at boot).");
    if (!ppdev.empty()) {
        std::vector<std::string> holders =
            there && S_ISCHR(st.st_mode) ? Holders(proc_root, st) : std::vector<std::string>{};
        // TRANSLATORS: the kernel's name of the holder (ppdev0), then the processes.
        reason += std::string(reason.empty() ? "" : " ") +
                  (holders.empty()
                       ? Format(_("the port is held through %s by another program (another "
                                  "yolkuman, or a program of another user); end it and try again."),
                                Join(ppdev).c_str())
                       : Format(_("the port is held through %s by another program (process %s); "
                                  "end it and try again."),
                                Join(ppdev).c_str(), Join(holders).c_str()));
    }
    if (!drivers.empty())
        reason +=
            std::string(reason.empty() ? "" : " ") +
            Format(_("the port is held by the kernel driver %s: unload it (sudo rmmod) or use "
                     "another port."),
                   Join(drivers).c_str());
    if (reason.empty())
        reason =
            _("the port is held by another driver or program, which the system does not name; "
              "end or unload it and try again.");
    return reason;
}

namespace {

// Why a ppdev device cannot be used and the fix, ending in a full stop.
std::string ParallelReason(const std::string& path, PortStage stage, int err) {
    switch (err) {
        case EACCES:
        case EPERM:
            return PermissionReason(path, "lp");
        case ENOENT:
        case ENODEV:
            return _(
                "no such device. The ppdev driver may not be loaded: run \"sudo modprobe "
                "ppdev\"; if the device is still missing, this computer has no parallel port "
                "(use --port sim).");
        case ENXIO:
        case EBUSY:
            if (stage == PortStageClaim) return PortBusyReason(path, "/proc", "/sys");
            return _(
                "no parallel port answers at this number; \"yolkuman --port list\" shows "
                "the ports there are.");
        case ENOTTY:
        case EINVAL:
            return _("not a parallel port device; give a /dev/parportN path.");
        default:
            return std::string(std::strerror(err)) + ".";
    }
}

// A node that could not be opened is a parallel port by its device number, or with no node
// there, by its name.
bool OwnsNode(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) return major(st.st_rdev) == PP_MAJOR;
    return path.substr(path.rfind('/') + 1).find("parport") != std::string::npos;
}

// Not sure of the node: a missing one may be a parallel port whose driver is not loaded.
std::string OpenFailure(const std::string& path, int err, bool sure) {
    if (!sure && err != ENOENT && err != ENODEV) return "";
    return PortOpenMessage(path, PortStageOpen, err);
}

}  // namespace

std::string PortOpenMessage(const std::string& path, PortStage stage, int err) {
    if (IsUsbPrinter(path)) {
        return Format(
            _("%s is a USB printer adapter: it speaks the printer protocol only and cannot "
              "set the data lines directly. Use a real parallel port (on the mainboard or "
              "a PCI/PCIe card), or --port sim."),
            path.c_str());
    }
    // TRANSLATORS: the device path, then why it cannot be used and the fix.
    const char* what = stage == PortStageOpen ? _("cannot open %s: %s") : _("cannot claim %s: %s");
    return Format(what, path.c_str(), ParallelReason(path, stage, err).c_str());
}

namespace {

// Claimed and released at once, nothing written: for listing what could be used.
bool PpdevProbe(const std::string& path, std::string* message) {
    if (IsUsbPrinter(path)) {
        *message = PortOpenMessage(path, PortStageOpen, ENODEV);
        return false;
    }
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *message = PortOpenMessage(path, PortStageOpen, errno);
        return false;
    }
    bool claimed = ioctl(fd, PPEXCL) == 0 && ioctl(fd, PPCLAIM) == 0;
    if (claimed)
        ioctl(fd, PPRELEASE);
    else
        *message = PortOpenMessage(path, PortStageClaim, errno);
    close(fd);
    return claimed;
}

// The parallel ports under dev_root (each tried: claimed and released, nothing written) and USB
// printer adapters, which cannot be used.
std::string ParallelListText(const std::string& sys_root, const std::string& dev_root) {
    std::string text = _("Parallel ports:\n");
    int parallel = 0;
    for (const std::string& name : DirectoryNames(dev_root)) {
        if (!NumberedName(name, "parport")) continue;
        std::string path = dev_root + "/" + name, message;
        ++parallel;
        text +=
            "  " + path + "  " +
            (PpdevProbe(path, &message) ? std::string(_("usable")) : _("not usable: ") + message) +
            "\n";
    }
    for (const std::string& name : DirectoryNames(dev_root + "/usb")) {
        if (!NumberedName(name, "lp")) continue;
        std::string path = dev_root + "/usb/" + name;
        ++parallel;
        text += "  " + path + "  " + _("not usable: ") +
                _("a USB printer adapter speaks the printer protocol only and cannot set the data "
                  "lines directly.") +
                "\n";
    }
    if (parallel == 0) {
        bool hardware = !DirectoryNames(sys_root + "/class/parport").empty();
        text += std::string("  ") +
                (hardware ? _("none usable: the computer has a parallel port but no /dev/parportN; "
                              "run \"sudo modprobe ppdev\".")
                          : _("none found.")) +
                "\n";
    }
    return text;
}

}  // namespace

// extern: reached through the list of drivers by address.
extern const PortDriver PpdevDriver = {
    .names = IsUsbPrinter,
    .fits = Fits,
    .owns_node = OwnsNode,
    .open_failure = OpenFailure,
    .open = Open,
    .write = Write,
    .read = Read,
    .zero_from_signal = ZeroFromSignal,
    .close = Close,
    .gone = Gone,
    .descriptors = Descriptors,
    .describe = Describe,
    .list = ParallelListText,
    .auto_paths = AutoPaths,
};
