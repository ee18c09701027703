// The data lines on an FTDI USB adapter's eight pins in bit-bang mode, through libftdi1:
// --port ftdi:SERIAL (or ftdi:BUSPATH, the adapter's place on the USB bus as sysfs names it,
// e.g. 1-1.4), bit n on pin Dn. No firmware: the chip sets its pins from each byte sent.
// The program opens the adapter's usbfs node itself and hands it to libusb, so the descriptor is
// its own: the signal handlers and the guardian write the 0 and give the adapter back to the
// kernel's serial driver by plain ioctls on it, with no library call.
// Every way out leaves the chip in bit-bang mode with its pins at 0: in its serial mode the chip
// drives TXD (D0), RTS# (D2) and DTR# (D4) high, which the car would take for Up and Left.
#include <fcntl.h>
#include <libftdi1/ftdi.h>
#include <libusb-1.0/libusb.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/i18n.h"
#include "port/device.h"
#include "port/driver.h"

namespace {

constexpr char Prefix[] = "ftdi:";
constexpr unsigned FtdiVendor = 0x0403;
// The single-interface chips with an asynchronous bit-bang mode: FT232R/FT245R and FT-X.
constexpr unsigned BitBangProducts[] = {0x6001, 0x6015};
// Data into the chip goes to its bulk OUT endpoint 2.
constexpr unsigned DataEndpoint = 0x02;
// How long a way out waits for the chip to take the 0.
constexpr unsigned WaysOutTimeoutMs = 100;

// The signal handlers read fd and claimed only.
struct FtdiState {
    volatile int fd = -1;           // the usbfs node, -1 when no adapter is held
    volatile bool claimed = false;  // interface 0 is ours (the serial driver let go of it)
    ftdi_context* ftdi = nullptr;
    libusb_device_handle* handle = nullptr;
    std::string port;  // the --port value
    std::string node;  // /dev/bus/usb/BBB/DDD
    int64_t last_stat_us = 0;
    int fault = 0;  // errno of a failed write, 0 while the adapter works
};
FtdiState ftdi;

std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool Names(const std::string& path) {
    return path.rfind(Prefix, 0) == 0;
}

// One FTDI bit-bang adapter sysfs knows of.
struct Adapter {
    std::string place;    // its bus path, the device's sysfs name (1-1.4)
    std::string serial;   // its serial number, "" when it has none
    std::string product;  // as the chip names itself
    std::string node;     // its usbfs node under dev_root
};

// The adapters under sys_root's USB devices, from sysfs alone: none is opened.
std::vector<Adapter> FindAdapters(const std::string& sys_root, const std::string& dev_root) {
    std::vector<Adapter> found;
    std::string devices = sys_root + "/bus/usb/devices";
    for (const std::string& name : DirectoryNames(devices)) {
        // Interfaces (1-1:1.0) and root hubs (usb1) are not devices of their own.
        if (name.find(':') != std::string::npos || name.rfind("usb", 0) == 0) continue;
        std::string dir = devices + "/" + name;
        unsigned vendor = 0, product = 0;
        if (std::sscanf(FirstLine(dir + "/idVendor").c_str(), "%x", &vendor) != 1 ||
            std::sscanf(FirstLine(dir + "/idProduct").c_str(), "%x", &product) != 1 ||
            vendor != FtdiVendor)
            continue;
        bool bitbang = false;
        for (unsigned p : BitBangProducts) bitbang = bitbang || p == product;
        if (!bitbang) continue;
        int bus = std::atoi(FirstLine(dir + "/busnum").c_str());
        int dev = std::atoi(FirstLine(dir + "/devnum").c_str());
        char node[64];
        std::snprintf(node, sizeof node, "/bus/usb/%03d/%03d", bus, dev);
        found.push_back(
            {name, FirstLine(dir + "/serial"), FirstLine(dir + "/product"), dev_root + node});
    }
    return found;
}

// How a --port value names this adapter: by serial number where it has a unique one.
std::string PortName(const Adapter& a, const std::vector<Adapter>& all) {
    int same = 0;
    for (const Adapter& b : all) same += !a.serial.empty() && b.serial == a.serial;
    return std::string(Prefix) + (same == 1 ? a.serial : a.place);
}

// A failed step of the USB library's, with its own words for why.
std::string LibusbMessage(const std::string& port, int err) {
    return Format(_("%s: the adapter could not be opened: %s."), port.c_str(),
                  libusb_strerror(err));
}

// What is wrong with opening the adapter's node (err: the errno of open).
std::string NodeMessage(const std::string& port, const std::string& node, int err) {
    if (err == EACCES || err == EPERM)
        return Format(_("cannot open %s (the adapter %s): permission denied. Give your user the "
                        "adapter with the udev rule of the FTDI guide (docs/ftdi.md), or run as "
                        "root."),
                      node.c_str(), port.c_str());
    return Format(_("cannot open %s (the adapter %s): "), node.c_str(), port.c_str()) +
           std::strerror(err) + ".";
}

void Release() {
    if (ftdi.ftdi != nullptr) {
        if (ftdi.claimed) {
            // The kernel's serial driver takes the adapter back as the interface is let go.
            libusb_release_interface(ftdi.handle, 0);
        }
        ftdi.claimed = false;
        ftdi_free(ftdi.ftdi);  // closes the handle (not the descriptor) and the libusb context
        ftdi.ftdi = nullptr;
        ftdi.handle = nullptr;
    }
    if (ftdi.fd >= 0) close(ftdi.fd);
    ftdi.fd = -1;
}

bool Open(const std::string& port, int, std::string* message) {
    std::string name = port.substr(sizeof Prefix - 1);
    std::vector<Adapter> adapters = FindAdapters("/sys", "/dev");
    const Adapter* chosen = nullptr;
    int matches = 0;
    for (const Adapter& a : adapters) {
        if (a.serial == name || a.place == name) {
            chosen = &a;
            ++matches;
        }
    }
    if (name.empty() || chosen == nullptr) {
        *message = Format(_("%s: no FTDI adapter with the serial number or USB path \"%s\"; "
                            "\"yolkuman --port list\" shows the adapters there are."),
                          port.c_str(), name.c_str());
        return false;
    }
    if (matches > 1) {
        *message = Format(_("%s: several FTDI adapters have the serial number \"%s\": give one by "
                            "its USB path (\"yolkuman --port list\" shows them)."),
                          port.c_str(), name.c_str());
        return false;
    }
    int fd = open(chosen->node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *message = NodeMessage(port, chosen->node, errno);
        return false;
    }
    ftdi.fd = fd;
    ftdi.port = port;
    ftdi.node = chosen->node;
    ftdi.fault = 0;
    ftdi.last_stat_us = 0;
    // The node is already open: libusb need not look for devices of its own.
    libusb_set_option(nullptr, LIBUSB_OPTION_NO_DEVICE_DISCOVERY);
    ftdi.ftdi = ftdi_new();
    if (ftdi.ftdi == nullptr) {
        *message = Format(_("%s: the USB library could not start."), port.c_str());
        Release();
        return false;
    }
    int rc = libusb_wrap_sys_device(ftdi.ftdi->usb_ctx, fd, &ftdi.handle);
    if (rc != 0) {
        *message = LibusbMessage(port, rc);
        Release();
        return false;
    }
    ftdi_set_usbdev(ftdi.ftdi, ftdi.handle);
    libusb_set_auto_detach_kernel_driver(ftdi.handle, 1);
    rc = libusb_claim_interface(ftdi.handle, 0);
    if (rc == LIBUSB_ERROR_BUSY) {
        *message =
            Format(_("the FTDI adapter %s is busy: another program holds it."), port.c_str());
        Release();
        return false;
    }
    if (rc != 0) {
        *message = LibusbMessage(port, rc);
        Release();
        return false;
    }
    ftdi.claimed = true;
    // The pins' latch is set to 0 while they are still inputs, so no pin drives anything else
    // as they become outputs.
    const uint8_t zero = 0;
    if (ftdi_usb_reset(ftdi.ftdi) != 0 || ftdi_set_bitmode(ftdi.ftdi, 0x00, BITMODE_BITBANG) != 0 ||
        ftdi_write_data(ftdi.ftdi, &zero, 1) != 1 ||
        ftdi_set_bitmode(ftdi.ftdi, 0xff, BITMODE_BITBANG) != 0 ||
        ftdi_write_data(ftdi.ftdi, &zero, 1) != 1) {
        *message = Format(_("%s: the adapter did not take bit-bang mode: %s."), port.c_str(),
                          ftdi_get_error_string(ftdi.ftdi));
        Release();
        return false;
    }
    return true;
}

int Write(uint8_t value) {
    if (ftdi_write_data(ftdi.ftdi, &value, 1) == 1) return 0;
    ftdi.fault = access(ftdi.node.c_str(), F_OK) == 0 ? EIO : ENODEV;
    return ftdi.fault;
}

int Read(uint8_t* value) {
    unsigned char pins = 0;
    if (ftdi_read_pins(ftdi.ftdi, &pins) != 0) return EIO;
    *value = pins;
    return 0;
}

// Async-signal-safe: one bulk transfer of a 0 byte, by ioctl on our own descriptor.
void ZeroFromSignal() {
    int fd = ftdi.fd;
    if (fd < 0 || !ftdi.claimed) return;
    static unsigned char zero = 0;
    usbdevfs_bulktransfer bulk{};
    bulk.ep = DataEndpoint;
    bulk.len = 1;
    bulk.timeout = WaysOutTimeoutMs;
    bulk.data = &zero;
    ioctl(fd, USBDEVFS_BULK, &bulk);
}

// Async-signal-safe: the interface let go and the kernel's serial driver bound to it again, the
// pins left at 0.
void ReleaseFromSignal() {
    int fd = ftdi.fd;
    if (fd < 0 || !ftdi.claimed) return;
    unsigned int interface = 0;
    ioctl(fd, USBDEVFS_RELEASEINTERFACE, &interface);
    usbdevfs_ioctl connect{};
    connect.ifno = 0;
    connect.ioctl_code = USBDEVFS_CONNECT;
    ioctl(fd, USBDEVFS_IOCTL, &connect);
    ftdi.claimed = false;
}

void Close() {
    if (ftdi.fd < 0) return;
    if (ftdi.ftdi != nullptr && ftdi.claimed) {
        const uint8_t zero = 0;
        ftdi_write_data(ftdi.ftdi, &zero, 1);
    }
    Release();
}

bool Gone(int64_t now_us, PortFault* fault) {
    if (ftdi.fault != 0 && ftdi.fault != ENODEV) {
        fault->err = ftdi.fault;
        fault->text = nullptr;
        return true;
    }
    if (ftdi.fault == 0 && !NodeGone(ftdi.node, now_us, &ftdi.last_stat_us)) return false;
    fault->err = 0;
    fault->text = PortRemovedText;
    return true;
}

int Descriptors(int* fds, int max) {
    if (ftdi.fd < 0 || max < 1) return 0;
    fds[0] = ftdi.fd;
    return 1;
}

const char* Describe() {
    return ftdi.port.c_str();
}

// The adapters, each with the --port value that takes it.
std::string List(const std::string& sys_root, const std::string& dev_root) {
    std::string text =
        _("FTDI adapters in bit-bang mode, eight pins D0-D7 (--port auto never uses them):\n");
    std::vector<Adapter> adapters = FindAdapters(sys_root, dev_root);
    for (const Adapter& a : adapters) {
        std::string details = a.product.empty() ? "" : a.product + ", ";
        details += Format(_("USB path %s"), a.place.c_str());
        if (!a.serial.empty()) details += Format(_(", serial number %s"), a.serial.c_str());
        std::string port = PortName(a, adapters);
        text += "  " + port + "  " + details + "\n      ";
        if (access(a.node.c_str(), R_OK | W_OK) == 0)
            text += Format(_("usable: yolkuman --port %s (bit 0 on D0)"), port.c_str()) + "\n";
        else
            text += _("not usable: ") + NodeMessage(port, a.node, errno) + "\n";
    }
    if (adapters.empty()) text += std::string("  ") + _("none found.") + "\n";
    return text;
}

}  // namespace

// extern: reached through the list of drivers by address.
extern const PortDriver FtdiDriver = {
    .names = Names,
    .open = Open,
    .write = Write,
    .read = Read,
    .zero_from_signal = ZeroFromSignal,
    .release_from_signal = ReleaseFromSignal,
    .close = Close,
    .gone = Gone,
    .descriptors = Descriptors,
    .describe = Describe,
    .list = List,
};
