// Why a port device cannot be used, and what to do about it.
#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/i18n.h"
#include "platform/real/real.h"
#include "port/port.h"

namespace {

// One message with its %s filled in.
std::string Fill(const char* format, const std::string& value) {
    char line[512];
    std::snprintf(line, sizeof line, format, value.c_str());
    return line;
}

// Why a ppdev device cannot be used and the fix, ending in a full stop.
std::string OpenReason(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
            return _(
                "permission denied. The user is not in group lp: run \"sudo usermod -aG lp "
                "$USER\", then log in again.");
        case ENOENT:
        case ENODEV:
            return _(
                "no such device. The ppdev driver may not be loaded: run \"sudo modprobe "
                "ppdev\"; if the device is still missing, this computer has no parallel port "
                "(use --port sim).");
        case ENXIO:
        case EBUSY:
            return _(
                "the port is held by another driver, usually the printer driver lp: run "
                "\"sudo rmmod lp\" (and keep it from loading at boot).");
        case ENOTTY:
        case EINVAL:
            return _("not a parallel port device; give a /dev/parportN path.");
        default:
            return std::string(std::strerror(err)) + ".";
    }
}

}  // namespace

std::string PortOpenMessage(const std::string& path, PortStage stage, int err) {
    if (path.rfind("/dev/usb/lp", 0) == 0) {
        return Fill(_("%s is a USB printer adapter: it speaks the printer protocol only and cannot "
                      "set the data lines directly. Use a real parallel port (on the mainboard or "
                      "a PCI/PCIe card), or --port sim."),
                    path);
    }
    // TRANSLATORS: the device path, then why it cannot be used and the fix.
    const char* what = stage == PortStageOpen ? _("cannot open %s: %s") : _("cannot claim %s: %s");
    char line[1024];
    std::snprintf(line, sizeof line, what, path.c_str(), OpenReason(err).c_str());
    return line;
}

namespace {

// The group owning the character device at path, "" if there is none or it is not known.
std::string NodeGroup(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return "";
    struct group owner;
    struct group* found = nullptr;
    char buf[4096];
    if (getgrgid_r(st.st_gid, &owner, buf, sizeof buf, &found) != 0 || found == nullptr) return "";
    return found->gr_name;
}

}  // namespace

std::string DeviceOpenMessage(const std::string& path, int err) {
    std::string group = err == EACCES || err == EPERM ? NodeGroup(path) : "";
    // A serial line's node belongs to its own group (dialout on Debian), not to lp.
    if (!group.empty() && group != "lp" && group != "root") {
        char line[512];
        std::snprintf(line, sizeof line,
                      _("cannot open %s: permission denied. The user is not in group %s: run "
                        "\"sudo usermod -aG %s $USER\", then log in again."),
                      path.c_str(), group.c_str(), group.c_str());
        return line;
    }
    // ppdev never refuses an open as busy (a busy port refuses the claim): this is a serial line
    // another program holds for itself.
    if (err == EBUSY) {
        char line[512];
        std::snprintf(line, sizeof line,
                      _("cannot open %s: another program holds it (a serial monitor, ModemManager "
                        "or another yolkuman); end that program and try again."),
                      path.c_str());
        return line;
    }
    std::string message = PortOpenMessage(path, PortStageOpen, err);
    if (err == ENOENT || err == ENODEV)
        message += std::string(" ") +
                   _("For a board on USB, check that it is plugged in; \"yolkuman --port list\" "
                     "shows the ports and boards found.");
    return message;
}
