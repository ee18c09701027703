// Who holds a busy parallel port. The kernel refuses the claim with the same errno whoever holds
// it (the printer driver lp, a second copy of this program, another ppdev user, another driver),
// so the port's own list of registered devices under /proc/sys/dev/parport tells them apart, and
// the processes that have the device open name a program that holds it through ppdev.
#include <linux/major.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/i18n.h"
#include "port/driver.h"
#include "port/listing.h"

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
