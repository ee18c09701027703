// The serial devices this computer has, found from sysfs and never opened: the board's part of
// --port list, and the note --port auto gives of the USB ones when it falls back on the latch.
#include <libserialport.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/i18n.h"
#include "port/driver.h"
#include "port/listing.h"
#include "port/serial.h"

namespace {

std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// What libserialport knows of a device from sysfs (it does not open it for this): a USB
// device's product, maker, serial number and ids.
std::string Details(const std::string& path) {
    sp_port* sp = nullptr;
    if (sp_get_port_by_name(path.c_str(), &sp) != SP_OK || sp == nullptr) return "";
    std::string text;
    sp_transport transport = sp_get_port_transport(sp);
    if (transport == SP_TRANSPORT_NATIVE) text = _("built-in serial port");
    if (transport == SP_TRANSPORT_BLUETOOTH) text = _("Bluetooth serial link");
    if (transport == SP_TRANSPORT_USB) {
        const char* product = sp_get_port_usb_product(sp);
        const char* maker = sp_get_port_usb_manufacturer(sp);
        const char* serial = sp_get_port_usb_serial(sp);
        int vid = 0, pid = 0;
        if (product != nullptr) text += product;
        if (maker != nullptr) text += std::string(text.empty() ? "" : ", ") + maker;
        if (sp_get_port_usb_vid_pid(sp, &vid, &pid) == SP_OK) {
            char ids[32];
            std::snprintf(ids, sizeof ids, "%sUSB %04x:%04x", text.empty() ? "" : ", ", vid, pid);
            text += ids;
        }
        if (serial != nullptr) text += Format(_(", serial number %s"), serial);
    }
    sp_free_port(sp);
    return text;
}

// The /dev/serial/by-id links that lead to path.
std::vector<std::string> StableNames(const std::string& dev_root, const std::string& path) {
    std::vector<std::string> links;
    std::string dir = dev_root + "/serial/by-id";
    char* target = realpath(path.c_str(), nullptr);
    if (target == nullptr) return links;
    for (const std::string& name : DirectoryNames(dir)) {
        char* to = realpath((dir + "/" + name).c_str(), nullptr);
        if (to != nullptr && std::string(to) == target) links.push_back(dir + "/" + name);
        std::free(to);
    }
    std::free(target);
    return links;
}

// Whether the user may open path, judged from its mode alone.
std::string SerialUse(const std::string& path) {
    if (access(path.c_str(), R_OK | W_OK) == 0)
        return Format(_("usable: yolkuman --port %s (the board must run the YOLKUMAN firmware)"),
                      path.c_str());
    return _("not usable: ") + DeviceOpenMessage(path, errno);
}

}  // namespace

std::vector<std::string> FindSerialDevices(const std::string& sys_root,
                                           const std::string& dev_root) {
    std::vector<std::string> found;
    std::string tty = sys_root + "/class/tty";
    for (const std::string& name : DirectoryNames(tty)) {
        char target[4096];
        ssize_t n = readlink((tty + "/" + name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        // Consoles and pseudo-terminals are virtual; a serial-core line of type 0 has no UART.
        if (std::string(target).find("/virtual/") != std::string::npos) continue;
        std::string type = FirstLine(tty + "/" + name + "/type");
        if (type == "0") continue;
        std::string path = dev_root + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) found.push_back(path);
    }
    return found;
}

std::string SerialListText(const std::string& sys_root, const std::string& dev_root) {
    std::string text;
    text += _("Serial devices (not opened here; --port auto never uses them):\n");
    std::vector<std::string> serial = FindSerialDevices(sys_root, dev_root);
    for (const std::string& path : serial) {
        // libserialport reads the system's own /sys only.
        std::string details = sys_root == "/sys" ? Details(path) : "";
        text += "  " + path + (details.empty() ? "" : "  " + details) + "\n";
        for (const std::string& link : StableNames(dev_root, path))
            text += "      " + Format(_("also %s"), link.c_str()) + "\n";
        text += "      " + SerialUse(path) + "\n";
    }
    if (serial.empty()) text += std::string("  ") + _("none found.") + "\n";
    return text;
}

namespace {

// Whether sysfs places the tty called name on a USB bus (".../usb1/1-2/..."): an adapter or a
// board's own USB chip, never a UART built into the computer.
bool OnUsb(const std::string& sys_root, const std::string& name) {
    char target[4096];
    ssize_t n = readlink((sys_root + "/class/tty/" + name).c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    std::string path(target, static_cast<size_t>(n));
    for (size_t at = path.find("/usb"); at != std::string::npos; at = path.find("/usb", at + 1)) {
        if (at + 4 < path.size() && path[at + 4] >= '0' && path[at + 4] <= '9') return true;
    }
    return false;
}

}  // namespace

std::string AutoPortSerialNote(const std::string& sys_root, const std::string& dev_root) {
    std::vector<std::string> usb;
    for (const std::string& path : FindSerialDevices(sys_root, dev_root)) {
        if (!OnUsb(sys_root, path.substr(path.rfind('/') + 1))) continue;
        // The stable name, which stays the board's whatever the order it was plugged in.
        std::vector<std::string> links = StableNames(dev_root, path);
        usb.push_back(links.empty() ? path : links.front());
    }
    if (usb.empty()) return "";
    std::string names;
    for (const std::string& path : usb) names += (names.empty() ? "" : ", ") + path;
    return Format(_("USB serial devices found: %s. --port auto never opens one (opening resets "
                    "many boards and can disturb a device that is not the car's); to drive a "
                    "YOLKUMAN board on one, run for example: yolkuman --port %s"),
                  names.c_str(), usb.front().c_str());
}
