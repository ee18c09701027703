// Why a port device cannot be opened, as the drivers tell it, and the permission check they share.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/format.h"
#include "platform/i18n.h"
#include "port/driver.h"
#include "port/listing.h"

namespace {

// Returns "" both when the lookup fails and when the group has no entry; PermissionReason then
// shows the number instead.
std::string GroupName(gid_t gid) {
    struct group owner;
    struct group* found = nullptr;
    char buf[4096];
    if (getgrgid_r(gid, &owner, buf, sizeof buf, &found) != 0 || found == nullptr) return "";
    return found->gr_name;
}

// Whether this process has gid among its groups (what the login gave it).
bool ProcessInGroup(gid_t gid) {
    // Asked apart, because getgroups may leave the effective group out of its list.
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
    // The primary group stands in the user's passwd entry and is often missing from the group's
    // own member list, so it is compared first.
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

}  // namespace

// The group is named only when joining it would help.
std::string PermissionReason(const std::string& path, const char* usual_group) {
    struct stat st;
    // Without a character device to look at, there is no owner or mode to judge by, so the advice
    // falls back on the driver's usual group.
    if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return NotInGroup(usual_group);
    std::string group = GroupName(st.st_gid);
    char mode[8];
    // The mask drops the file type and keeps the permission bits: a st_mode of 020660 is shown as
    // "0660".
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    // Both bits are needed, since a port is opened for reading and writing: mode 0660 passes, 0640
    // leaves only 040 and fails.
    bool group_may = (st.st_mode & 060) == 060;
    if (st.st_gid == 0 || group.empty() || !group_may) {
        return Format(_("permission denied. The node is root's alone (group %s, mode %s), so no "
                        "group lets a user in: a udev rule must give it a group, as Debian gives "
                        "serial lines dialout and parallel ports lp (see the README)."),
                      (group.empty() ? std::to_string(st.st_gid) : group).c_str(), mode);
    }
    // From here on the group has a name, is not root's and may read and write, so membership
    // should have been enough and something beyond the mode refuses.
    if (ProcessInGroup(st.st_gid)) {
        return Format(_("permission denied, although this login is in the node's group %s (mode "
                        "%s): an access list or a security policy refuses it."),
                      group.c_str(), mode);
    }
    // The process keeps the groups it got at login, while the database shows later changes; a yes
    // here after the no above means only a new login is lacking.
    if (ListedInGroup(st.st_gid)) {
        return Format(_("permission denied. The user was added to group %s after this login "
                        "began: log out and in again (or run \"newgrp %s\")."),
                      group.c_str(), group.c_str());
    }
    return NotInGroup(group);
}

std::string DeviceOpenMessage(const std::string& path, int err) {
    for (int i = 0; i < PortDriverCount; ++i) {
        const PortDriver* driver = PortDrivers[i];
        // The first driver that owns the node has the last word, and the true tells it that the
        // node is its kind.
        if (driver->owns_node != nullptr && driver->open_failure != nullptr &&
            driver->owns_node(path))
            return driver->open_failure(path, err, true);
    }
    // No driver knows the node for its own: each says what fits its kind.
    std::string text;
    // Asked with false, a driver may answer "" to stay out: the ppdev one speaks only for ENOENT
    // and ENODEV. The other answers are joined by spaces in the drivers' order.
    for (int i = 0; i < PortDriverCount; ++i) {
        if (PortDrivers[i]->open_failure == nullptr) continue;
        const std::string part = PortDrivers[i]->open_failure(path, err, false);
        if (!part.empty()) text += (text.empty() ? "" : " ") + part;
    }
    if (!text.empty()) return text;
    return Format(_("cannot open %s: %s"), path.c_str(),
                  (std::string(std::strerror(err)) + ".").c_str());
}
