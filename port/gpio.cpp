// The data lines on the GPIO lines of a single-board computer (a Raspberry Pi's header), through
// the kernel's GPIO character device: --port gpio:CHIP:L0,L1,...,L7, bit n on line Ln of the chip;
// fewer lines when only the low bits are wired. The lines are requested as outputs at 0 and held
// exclusively, by one line request whose descriptor this file keeps. A released line keeps
// whatever its chip's driver leaves on it, so every way out writes 0 before the release: the
// signal handlers and the guardian by one ioctl on that descriptor.
#include <fcntl.h>
#include <grp.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/i18n.h"
#include "port/device.h"
#include "port/driver.h"
#include "port/gpio.h"

namespace {

constexpr char Prefix[] = "gpio:";
constexpr int MaxLines = 8;
// How the lines' holder is named to other users (gpioinfo, a second yolkuman).
constexpr char Consumer[] = "yolkuman";

// The signal handlers read request_fd and mask only; mask is set before request_fd.
struct GpioState {
    volatile int request_fd = -1;  // the line request's descriptor, -1 when none is held
    volatile uint64_t mask = 0;    // a bit for each line of the request, bit n for Ln
    int count = 0;
    std::string port;  // the --port value
    std::string path;  // the chip's device node
    int64_t last_stat_us = 0;
};
GpioState gpio;

bool Names(const std::string& path) {
    return path.rfind(Prefix, 0) == 0;
}

// "gpio:CHIP:L0,L1,..." into the chip's text and 1 to 8 distinct line offsets: true, or false
// with *message.
bool ParseSpec(const std::string& port, std::string* chip, std::vector<unsigned>* offsets,
               std::string* message) {
    std::string rest = port.substr(sizeof Prefix - 1);
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size()) {
        *message = Format(_("%s: give the port as gpio:CHIP:L0,L1,...,L7, the chip (gpiochip0, 0 "
                            "or /dev/gpiochip0) and the line of each data bit from bit 0 on, 1 to "
                            "8 of them; \"yolkuman --port list\" shows the chips and their free "
                            "lines."),
                          port.c_str());
        return false;
    }
    *chip = rest.substr(0, colon);
    offsets->clear();
    std::string list = rest.substr(colon + 1) + ",";
    size_t start = 0;
    for (size_t comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1) {
        std::string item = list.substr(start, comma - start);
        bool digits = !item.empty() && item.size() <= 4 &&
                      item.find_first_not_of("0123456789") == std::string::npos;
        if (!digits) {
            *message = Format(_("%s: \"%s\" is not a line number (gpio:CHIP:L0,L1,...,L7)."),
                              port.c_str(), item.c_str());
            return false;
        }
        unsigned offset = static_cast<unsigned>(std::atoi(item.c_str()));
        for (unsigned seen : *offsets) {
            if (seen == offset) {
                *message = Format(_("%s: line %s is given twice."), port.c_str(), item.c_str());
                return false;
            }
        }
        if (offsets->size() == MaxLines) {
            *message = Format(_("%s: more than 8 lines; the port has 8 data bits."), port.c_str());
            return false;
        }
        offsets->push_back(offset);
    }
    return true;
}

// The value's form alone, as the command line is read: a fault there is the user's to mend.
bool Check(const std::string& port, std::string* message) {
    std::string chip;
    std::vector<unsigned> offsets;
    return ParseSpec(port, &chip, &offsets, message);
}

// The chip's device node as the user named it: a path, a number or a name under /dev; "" for a
// label, which is looked up among the chips.
std::string ChipPath(const std::string& chip) {
    if (chip.find('/') != std::string::npos) return chip;
    if (chip.find_first_not_of("0123456789") == std::string::npos) return "/dev/gpiochip" + chip;
    if (chip.rfind("gpiochip", 0) == 0) return "/dev/" + chip;
    return "";
}

// The group owning the node at path, "" if it cannot be told.
std::string NodeGroup(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return "";
    struct group owner;
    struct group* found = nullptr;
    char buf[4096];
    if (getgrgid_r(st.st_gid, &owner, buf, sizeof buf, &found) != 0 || found == nullptr) return "";
    return found->gr_name;
}

// Whether path is a GPIO chip's node, told from sysfs (under sys_root) without opening it: an
// open of a serial line resets many boards or waits for a modem's carrier. False with *err when
// it is not.
bool IsChipNode(const std::string& sys_root, const std::string& path, int* err) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *err = errno;
        return false;
    }
    *err = ENOTTY;
    if (!S_ISCHR(st.st_mode)) return false;
    char link[128];
    std::snprintf(link, sizeof link, "%s/dev/char/%u:%u/subsystem", sys_root.c_str(),
                  major(st.st_rdev), minor(st.st_rdev));
    char target[4096];
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    const char* base = std::strrchr(target, '/');
    return std::strcmp(base == nullptr ? target : base + 1, "gpio") == 0;
}

// Opens the chip at path (known to be a chip's node) and reads its name, label and line count:
// the descriptor, or -1 with errno set.
int OpenChip(const std::string& path, gpiochip_info* info) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    std::memset(info, 0, sizeof *info);
    if (ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, info) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    info->name[sizeof info->name - 1] = '\0';
    info->label[sizeof info->label - 1] = '\0';
    return fd;
}

// The chip under dev_root whose label is label: its descriptor, or -1 with errno (ENOENT when no
// chip has that label).
int OpenChipByLabel(const std::string& sys_root, const std::string& dev_root,
                    const std::string& label, gpiochip_info* info) {
    for (const std::string& name : DirectoryNames(dev_root)) {
        if (!NumberedName(name, "gpiochip")) continue;
        std::string path = dev_root + "/" + name;
        int err = 0;
        if (!IsChipNode(sys_root, path, &err)) continue;
        int fd = OpenChip(path, info);
        if (fd < 0) continue;
        if (label == info->label) return fd;
        close(fd);
    }
    errno = ENOENT;
    return -1;
}

// Line offset's state on the chip: false if it cannot be read.
bool LineInfo(int chip_fd, unsigned offset, gpio_v2_line_info* info) {
    std::memset(info, 0, sizeof *info);
    info->offset = offset;
    if (ioctl(chip_fd, GPIO_V2_GET_LINEINFO_IOCTL, info) != 0) return false;
    info->consumer[sizeof info->consumer - 1] = '\0';
    return true;
}

// Why the chip could not be opened (err: the errno seen), with the fix.
std::string ChipMessage(const std::string& chip, int err) {
    std::string path = ChipPath(chip);
    std::string shown = path.empty() ? chip : path;
    if (err == EACCES || err == EPERM) {
        std::string group = NodeGroup(path);
        if (!group.empty() && group != "root") {
            return Format(_("cannot open %s: permission denied. The user is not in group %s: "
                            "run \"sudo usermod -aG %s $USER\", then log in again."),
                          shown.c_str(), group.c_str(), group.c_str());
        }
        return Format(_("cannot open %s: permission denied; only root may use this GPIO chip "
                        "here (on Raspberry Pi OS the group gpio may)."),
                      shown.c_str());
    }
    if (err == ENOENT || err == ENODEV)
        return Format(_("no GPIO chip %s: \"yolkuman --port list\" shows the chips there are."),
                      shown.c_str());
    if (err == ENOTTY || err == EINVAL) return Format(_("%s is not a GPIO chip."), shown.c_str());
    return Format(_("cannot open the GPIO chip %s: %s."), shown.c_str(), std::strerror(err));
}

// Why the lines cannot be had: the first of them that is held, and by whom (the consumer its
// holder gave the kernel).
std::string BusyMessage(int chip_fd, const std::vector<unsigned>& offsets) {
    for (unsigned offset : offsets) {
        gpio_v2_line_info info;
        if (!LineInfo(chip_fd, offset, &info) || (info.flags & GPIO_V2_LINE_FLAG_USED) == 0)
            continue;
        std::string holder(1, '"');
        if (info.consumer[0] != '\0')
            holder.append(info.consumer).push_back('"');
        else
            holder = _("another program or driver");
        return Format(_("line %u of %s is busy: %s holds it."), info.offset, gpio.path.c_str(),
                      holder.c_str());
    }
    return Format(_("the lines of %s are busy."), gpio.port.c_str());
}

void Release() {
    int fd = gpio.request_fd;
    gpio.request_fd = -1;
    if (fd >= 0) close(fd);  // lets the lines go
    gpio.mask = 0;
    gpio.count = 0;
}

bool Open(const std::string& port, int, std::string* message) {
    Release();
    std::string chip;
    std::vector<unsigned> offsets;
    if (!ParseSpec(port, &chip, &offsets, message)) return false;
    std::string path = ChipPath(chip);
    int err = 0;
    if (!path.empty() && !IsChipNode("/sys", path, &err)) {
        *message = ChipMessage(chip, err);
        return false;
    }
    gpiochip_info info;
    int chip_fd =
        path.empty() ? OpenChipByLabel("/sys", "/dev", chip, &info) : OpenChip(path, &info);
    if (chip_fd < 0) {
        *message = ChipMessage(chip, errno);
        return false;
    }
    gpio.port = port;
    gpio.path = std::string("/dev/") + info.name;
    for (unsigned offset : offsets) {
        if (offset >= info.lines) {
            *message = Format(_("%s: the chip has lines 0 to %s only."), port.c_str(),
                              std::to_string(info.lines - 1).c_str());
            close(chip_fd);
            return false;
        }
    }
    gpio_v2_line_request request;
    std::memset(&request, 0, sizeof request);
    for (size_t i = 0; i < offsets.size(); ++i) request.offsets[i] = offsets[i];
    request.num_lines = static_cast<uint32_t>(offsets.size());
    std::snprintf(request.consumer, sizeof request.consumer, "%s", Consumer);
    const uint64_t mask = (uint64_t{1} << offsets.size()) - 1;
    request.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    // Every line starts at 0: the request itself sets them, before anyone could see another value.
    request.config.num_attrs = 1;
    request.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    request.config.attrs[0].attr.values = 0;
    request.config.attrs[0].mask = mask;
    if (ioctl(chip_fd, GPIO_V2_GET_LINE_IOCTL, &request) != 0 || request.fd < 0) {
        err = errno;
        // The kernel refuses a line another user holds: a second program gets busy at once.
        if (err == EBUSY)
            *message = BusyMessage(chip_fd, offsets);
        else
            *message =
                Format(_("cannot request the lines of %s: %s."), port.c_str(), std::strerror(err));
        close(chip_fd);
        return false;
    }
    close(chip_fd);  // the request holds the chip by itself
    gpio.mask = mask;
    gpio.count = static_cast<int>(offsets.size());
    gpio.last_stat_us = 0;
    gpio.request_fd = request.fd;
    return true;
}

int Write(uint8_t value) {
    gpio_v2_line_values values = {};
    values.bits = value & gpio.mask;
    values.mask = gpio.mask;
    return ioctl(gpio.request_fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &values) == 0 ? 0 : errno;
}

int Read(uint8_t* value) {
    gpio_v2_line_values values = {};
    values.mask = gpio.mask;
    if (ioctl(gpio.request_fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &values) != 0) return errno;
    // Bit n of the answer is the request's line n, which carries data bit n.
    *value = static_cast<uint8_t>(values.bits & gpio.mask);
    return 0;
}

// Async-signal-safe: every line of the request to 0 in one ioctl.
void ZeroFromSignal() {
    int fd = gpio.request_fd;
    if (fd < 0) return;
    gpio_v2_line_values zero;
    std::memset(&zero, 0, sizeof zero);
    zero.mask = gpio.mask;
    ioctl(fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &zero);
}

void Close() {
    if (gpio.request_fd < 0) return;
    ZeroFromSignal();
    Release();
}

// A chip that goes (a module unloaded, a simulated chip taken down, a hat unplugged) takes its
// node with it, and its request then answers ENODEV: either tells, looked at once a second, so a
// car held still on one value is noticed too.
bool Gone(int64_t now_us, PortFault* fault) {
    bool due = now_us - gpio.last_stat_us >= 1000000;
    if (NodeGone(gpio.path, now_us, &gpio.last_stat_us)) {
        fault->err = 0;
        fault->text = PortRemovedText;
        return true;
    }
    uint8_t value = 0;
    int err = due ? Read(&value) : 0;
    if (err == 0) return false;
    fault->err = err;
    return true;
}

int Descriptors(int* fds, int max) {
    if (gpio.request_fd < 0 || max < 1) return 0;
    fds[0] = gpio.request_fd;
    return 1;
}

const char* Describe() {
    return gpio.port.c_str();
}

// The chips under dev_root by the name a --port value gives them, each with its label and its
// free lines, and how to use them.
std::string List(const std::string& sys_root, const std::string& dev_root) {
    std::string text = _("GPIO chips (--port auto never uses them):\n");
    int chips = 0;
    for (const std::string& name : DirectoryNames(dev_root)) {
        if (!NumberedName(name, "gpiochip")) continue;
        ++chips;
        std::string path = dev_root + "/" + name;
        int err = 0;
        gpiochip_info info;
        int chip = IsChipNode(sys_root, path, &err) ? OpenChip(path, &info) : -1;
        if (chip < 0) {
            if (err == 0) err = errno;
            text += "  " + name + "  " + _("not usable: ") + ChipMessage(path, err) + "\n";
            continue;
        }
        std::vector<int> free;
        for (unsigned offset = 0; offset < info.lines; ++offset) {
            gpio_v2_line_info line;
            if (LineInfo(chip, offset, &line) && (line.flags & GPIO_V2_LINE_FLAG_USED) == 0)
                free.push_back(static_cast<int>(offset));
        }
        close(chip);
        text += "  " + name + "  " + Format(_("%s, %u lines"), info.label, info.lines) + "\n      ";
        if (free.empty()) {
            text += std::string(_("not usable: no line is free")) + "\n";
        } else {
            std::string example;
            for (size_t i = 0; i < free.size() && i < MaxLines; ++i)
                example.append(i == 0 ? "" : ",").append(std::to_string(free[i]));
            text += Format(_("free lines: %s"), GpioLineRanges(free).c_str()) + "\n      " +
                    Format(_("usable: yolkuman --port gpio:%s:%s (bit 0 first)"), name.c_str(),
                           example.c_str()) +
                    "\n";
        }
    }
    if (chips == 0) text += std::string("  ") + _("none found.") + "\n";
    return text;
}

}  // namespace

std::string GpioLineRanges(const std::vector<int>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size();) {
        size_t j = i;
        while (j + 1 < lines.size() && lines[j + 1] == lines[j] + 1) ++j;
        text.append(text.empty() ? "" : ", ").append(std::to_string(lines[i]));
        if (j > i) text.append("-").append(std::to_string(lines[j]));
        i = j + 1;
    }
    return text;
}

// extern: reached through the list of drivers by address.
extern const PortDriver GpioDriver = {
    .names = Names,
    .check = Check,
    .open = Open,
    .write = Write,
    .read = Read,
    .zero_from_signal = ZeroFromSignal,
    .close = Close,
    .gone = Gone,
    .descriptors = Descriptors,
    .describe = Describe,
    .list = List,
};
