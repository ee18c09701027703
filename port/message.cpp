// Why a port device cannot be used, and what to do about it.
#include <grp.h>
#include <linux/major.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/format.h"
#include "platform/i18n.h"
#include "port/listing.h"

namespace {

enum NodeKind { NodeParallel, NodeSerial, NodeUnknown };

// What a node is taken for: a ppdev node is a parallel port, every other one a serial line; with
// no node there, its name tells if it can.
NodeKind KindOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode))
        return major(st.st_rdev) == PP_MAJOR ? NodeParallel : NodeSerial;
    std::string name = path.substr(path.rfind('/') + 1);
    if (name.find("parport") != std::string::npos) return NodeParallel;
    if (name.rfind("tty", 0) == 0 || path.find("/serial/") != std::string::npos) return NodeSerial;
    return NodeUnknown;
}

std::string GroupName(gid_t gid) {
    struct group owner;
    struct group* found = nullptr;
    char buf[4096];
    if (getgrgid_r(gid, &owner, buf, sizeof buf, &found) != 0 || found == nullptr) return "";
    return found->gr_name;
}

// Whether this process has gid among its groups (what the login gave it).
bool ProcessInGroup(gid_t gid) {
    if (getegid() == gid) return true;
    gid_t groups[256];
    int n = getgroups(256, groups);
    for (int i = 0; i < n; ++i) {
        if (groups[i] == gid) return true;
    }
    return false;
}

// Whether the group database lists the user in gid: true for a user added since the login.
bool ListedInGroup(gid_t gid) {
    struct passwd pw;
    struct passwd* me = nullptr;
    char pw_buf[4096];
    if (getpwuid_r(getuid(), &pw, pw_buf, sizeof pw_buf, &me) != 0 || me == nullptr) return false;
    if (me->pw_gid == gid) return true;
    struct group owner;
    struct group* found = nullptr;
    char buf[16384];
    if (getgrgid_r(gid, &owner, buf, sizeof buf, &found) != 0 || found == nullptr) return false;
    for (char** m = found->gr_mem; *m != nullptr; ++m) {
        if (std::strcmp(*m, me->pw_name) == 0) return true;
    }
    return false;
}

std::string NotInGroup(const std::string& group) {
    return Format(_("permission denied. The user is not in group %s: run \"sudo usermod -aG %s "
                    "$USER\", then log out and in again."),
                  group.c_str(), group.c_str());
}

// Why the user may not open path and the fix, by the node's owner, group and mode and the user's
// groups; the group is named only when joining it would help. Ends in a full stop.
std::string PermissionReason(const std::string& path, bool parallel) {
    const std::string usual = parallel ? "lp" : "dialout";
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return NotInGroup(usual);
    std::string group = GroupName(st.st_gid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    bool group_may = (st.st_mode & 060) == 060;
    if (st.st_gid == 0 || group.empty() || !group_may) {
        return Format(_("permission denied. The node is root's alone (group %s, mode %s), so no "
                        "group lets a user in: a udev rule must give it a group, as Debian gives "
                        "serial lines dialout and parallel ports lp (see the README)."),
                      (group.empty() ? std::to_string(st.st_gid) : group).c_str(), mode);
    }
    if (ProcessInGroup(st.st_gid)) {
        return Format(_("permission denied, although this login is in the node's group %s (mode "
                        "%s): an access list or a security policy refuses it."),
                      group.c_str(), mode);
    }
    if (ListedInGroup(st.st_gid)) {
        return Format(_("permission denied. The user was added to group %s after this login "
                        "began: log out and in again (or run \"newgrp %s\")."),
                      group.c_str(), group.c_str());
    }
    return NotInGroup(group);
}

// Why a ppdev device cannot be used and the fix, ending in a full stop.
std::string ParallelReason(const std::string& path, PortStage stage, int err) {
    switch (err) {
        case EACCES:
        case EPERM:
            return PermissionReason(path, true);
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

}  // namespace

std::string PortOpenMessage(const std::string& path, PortStage stage, int err) {
    if (path.rfind("/dev/usb/lp", 0) == 0) {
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

std::string DeviceOpenMessage(const std::string& path, int err) {
    NodeKind kind = KindOf(path);
    if (kind == NodeParallel) return PortOpenMessage(path, PortStageOpen, err);
    // Neither kind known: either cause may be it.
    if (kind == NodeUnknown && (err == ENOENT || err == ENODEV))
        return PortOpenMessage(path, PortStageOpen, err) + " " +
               _("For a board on USB, check that it is plugged in; \"yolkuman --port list\" "
                 "shows the ports and boards found.");
    switch (err) {
        case EACCES:
        case EPERM:
            return Format(_("cannot open %s: %s"), path.c_str(),
                          PermissionReason(path, false).c_str());
        case EBUSY:
            return Format(_("cannot open %s: another program holds it (a serial monitor, "
                            "ModemManager or another yolkuman); end that program and try again."),
                          path.c_str());
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return Format(_("cannot open %s: no device answers there. For a board on USB, check "
                            "that it is plugged in; \"yolkuman --port list\" shows the ports and "
                            "boards found."),
                          path.c_str());
        default:
            return Format(_("cannot open %s: %s"), path.c_str(),
                          (std::string(std::strerror(err)) + ".").c_str());
    }
}
