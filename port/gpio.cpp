// The data lines on the GPIO lines of a single-board computer (a Raspberry Pi's header), through
// libgpiod: --port gpio:CHIP:L0,L1,...,L7, bit n on line Ln of the chip; fewer lines when only
// the low bits are wired. The lines are requested as outputs at 0 and held exclusively.
// A released line keeps whatever its chip's driver leaves on it, so every way out writes 0
// before the release: the signal handlers and the guardian by one ioctl on the request's
// descriptor.
#include <gpiod.h>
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
#include <filesystem>
#include <string>
#include <vector>

#include "platform/i18n.h"
#include "port/driver.h"
#include "port/port.h"

namespace {

constexpr char Prefix[] = "gpio:";
constexpr int MaxLines = 8;
// How the lines' holder is named to other users (gpioinfo, a second yolkuman).
constexpr char Consumer[] = "yolkuman";

// The signal handlers read handle_fd only.
struct GpioState {
    volatile int handle_fd = -1;  // the line request's descriptor, -1 when none is held
    gpiod_chip* chip = nullptr;
    gpiod_line_bulk lines{};
    int count = 0;
    std::string port;  // the --port value
    std::string path;  // the chip's device node
    int64_t last_stat_us = 0;
};
GpioState gpio;

// One message with up to two %s filled in.
std::string Fill(const char* format, const std::string& a, const std::string& b = "") {
    char line[1024];
    std::snprintf(line, sizeof line, format, a.c_str(), b.c_str());
    return line;
}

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
        *message = Fill(_("%s: give the port as gpio:CHIP:L0,L1,...,L7, the chip (gpiochip0, 0 "
                          "or /dev/gpiochip0) and the line of each data bit from bit 0 on, 1 to "
                          "8 of them; \"yolkuman --port list\" shows the chips and their free "
                          "lines."),
                        port);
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
            *message =
                Fill(_("%s: \"%s\" is not a line number (gpio:CHIP:L0,L1,...,L7)."), port, item);
            return false;
        }
        unsigned offset = static_cast<unsigned>(std::atoi(item.c_str()));
        for (unsigned seen : *offsets) {
            if (seen == offset) {
                *message = Fill(_("%s: line %s is given twice."), port, item);
                return false;
            }
        }
        if (offsets->size() == MaxLines) {
            *message = Fill(_("%s: more than 8 lines; the port has 8 data bits."), port);
            return false;
        }
        offsets->push_back(offset);
    }
    return true;
}

// The chip's device node as the user named it: a path, a number or a name under /dev; "" for a
// label, which libgpiod looks up among the chips.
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

// Whether path is a GPIO chip's node, told from sysfs (under sys_root) without opening it:
// libgpiod opens a node before it looks, and an open of a serial line resets many boards or waits
// for a modem's carrier. False with *err when it is not.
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

// Why the chip could not be opened (err: the errno seen), with the fix.
std::string ChipMessage(const std::string& chip, int err) {
    std::string path = ChipPath(chip);
    std::string shown = path.empty() ? chip : path;
    if (err == EACCES || err == EPERM) {
        std::string group = NodeGroup(path);
        if (!group.empty() && group != "root") {
            char line[1024];
            std::snprintf(line, sizeof line,
                          _("cannot open %s: permission denied. The user is not in group %s: "
                            "run \"sudo usermod -aG %s $USER\", then log in again."),
                          shown.c_str(), group.c_str(), group.c_str());
            return line;
        }
        return Fill(_("cannot open %s: permission denied; only root may use this GPIO chip "
                      "here (on Raspberry Pi OS the group gpio may)."),
                    shown);
    }
    if (err == ENOENT || err == ENODEV)
        return Fill(_("no GPIO chip %s: \"yolkuman --port list\" shows the chips there are."),
                    shown);
    if (err == ENOTTY || err == EINVAL) return Fill(_("%s is not a GPIO chip."), shown);
    return Fill(_("cannot open the GPIO chip %s: %s."), shown, std::strerror(err));
}

// Why the lines cannot be had: which one is held, and by whom.
std::string BusyMessage() {
    for (unsigned i = 0; i < gpio.lines.num_lines; ++i) {
        gpiod_line* line = gpio.lines.lines[i];
        gpiod_line_update(line);
        if (!gpiod_line_is_used(line)) continue;
        const char* consumer = gpiod_line_consumer(line);
        std::string holder(1, '"');
        if (consumer != nullptr && *consumer != '\0')
            holder.append(consumer).push_back('"');
        else
            holder = _("another program or driver");
        char text[1024];
        std::snprintf(text, sizeof text, _("line %u of %s is busy: %s holds it."),
                      gpiod_line_offset(line), gpio.path.c_str(), holder.c_str());
        return text;
    }
    return Fill(_("the lines of %s are busy."), gpio.port);
}

// The line handles this process holds. libgpiod 1.6 keeps a request's descriptor to itself, but
// the signal handlers and the guardian must reach it; the kernel names each handle so.
int LineHandles(int* fds, int max) {
    int count = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        char link[64];
        ssize_t n = readlink(e.path().c_str(), link, sizeof link - 1);
        if (n <= 0) continue;
        link[n] = '\0';
        if (std::strcmp(link, "anon_inode:gpio-linehandle") == 0 && count < max)
            fds[count++] = std::atoi(e.path().filename().c_str());
    }
    return count;
}

void Release() {
    if (gpio.chip == nullptr) return;
    gpio.handle_fd = -1;
    gpiod_chip_close(gpio.chip);  // releases the lines too
    gpio.chip = nullptr;
    gpio.count = 0;
}

bool Open(const std::string& port, int, std::string* message) {
    std::string chip;
    std::vector<unsigned> offsets;
    if (!ParseSpec(port, &chip, &offsets, message)) return false;
    std::string path = ChipPath(chip);
    int err = 0;
    if (!path.empty() && !IsChipNode("/sys", path, &err)) {
        *message = ChipMessage(chip, err);
        return false;
    }
    gpiod_chip* opened =
        path.empty() ? gpiod_chip_open_by_label(chip.c_str()) : gpiod_chip_open(path.c_str());
    if (opened == nullptr) {
        *message = ChipMessage(chip, errno);
        return false;
    }
    gpio.chip = opened;
    gpio.port = port;
    gpio.path = std::string("/dev/") + gpiod_chip_name(opened);
    unsigned lines = gpiod_chip_num_lines(opened);
    for (unsigned offset : offsets) {
        if (offset >= lines) {
            *message =
                Fill(_("%s: the chip has lines 0 to %s only."), port, std::to_string(lines - 1));
            Release();
            return false;
        }
    }
    if (gpiod_chip_get_lines(opened, offsets.data(), static_cast<unsigned>(offsets.size()),
                             &gpio.lines) != 0) {
        *message = Fill(_("cannot open the GPIO chip %s: %s."), gpio.path, std::strerror(errno));
        Release();
        return false;
    }
    int before[64];
    int before_count = LineHandles(before, 64);
    const int zeros[MaxLines] = {};
    if (gpiod_line_request_bulk_output(&gpio.lines, Consumer, zeros) != 0) {
        err = errno;
        // The kernel refuses a line another user holds: a second program gets busy at once.
        if (err == EBUSY)
            *message = BusyMessage();
        else
            *message = Fill(_("cannot request the lines of %s: %s."), port, std::strerror(err));
        Release();
        return false;
    }
    // The new handle is the one that was not there before the request.
    int after[64];
    int after_count = LineHandles(after, 64);
    int found = -1;
    for (int i = 0; i < after_count; ++i) {
        bool old = false;
        for (int j = 0; j < before_count; ++j) old = old || before[j] == after[i];
        if (!old) found = found == -1 ? after[i] : -2;
    }
    if (found < 0) {
        // Without it no signal handler or guardian could stop the car: not used at all.
        *message = Fill(_("cannot find the descriptor of the lines of %s, so the car could not "
                          "be stopped on every way out; the port is not used."),
                        port);
        Release();
        return false;
    }
    gpio.handle_fd = found;
    gpio.count = static_cast<int>(offsets.size());
    gpio.last_stat_us = 0;
    return true;
}

int Write(uint8_t value) {
    int values[MaxLines] = {};
    for (int i = 0; i < gpio.count; ++i) values[i] = (value >> i) & 1;
    return gpiod_line_set_value_bulk(&gpio.lines, values) == 0 ? 0 : errno;
}

int Read(uint8_t* value) {
    int values[MaxLines] = {};
    if (gpiod_line_get_value_bulk(&gpio.lines, values) != 0) return errno;
    uint8_t byte = 0;
    for (int i = 0; i < gpio.count; ++i) byte |= static_cast<uint8_t>((values[i] != 0) << i);
    *value = byte;
    return 0;
}

// Async-signal-safe: every line of the request to 0 in one ioctl.
void ZeroFromSignal() {
    int fd = gpio.handle_fd;
    if (fd < 0) return;
    gpiohandle_data zero;
    std::memset(&zero, 0, sizeof zero);
    ioctl(fd, GPIOHANDLE_SET_LINE_VALUES_IOCTL, &zero);
}

// The lines hold their values by themselves.
int64_t ServiceDueUs() {
    return INT64_MAX;
}

void Service(int64_t) {}

void Close() {
    if (gpio.chip == nullptr) return;
    ZeroFromSignal();
    Release();
}

bool Gone(int64_t now_us, PortFault* fault) {
    if (!NodeGone(gpio.path, now_us, &gpio.last_stat_us)) return false;
    fault->err = 0;
    fault->text = N_("the port %s has disappeared (its device was removed); the program ends.");
    return true;
}

int Descriptors(int* fds, int max) {
    if (gpio.handle_fd < 0 || max < 1) return 0;
    fds[0] = gpio.handle_fd;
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
        gpiod_chip* chip =
            IsChipNode(sys_root, path, &err) ? gpiod_chip_open(path.c_str()) : nullptr;
        if (chip == nullptr) {
            if (err == 0) err = errno;
            text += "  " + name + "  " + _("not usable: ") + ChipMessage(path, err) + "\n";
            continue;
        }
        std::vector<int> free;
        unsigned lines = gpiod_chip_num_lines(chip);
        for (unsigned offset = 0; offset < lines; ++offset) {
            gpiod_line* line = gpiod_chip_get_line(chip, offset);
            if (line != nullptr && !gpiod_line_is_used(line))
                free.push_back(static_cast<int>(offset));
        }
        char head[512];
        std::snprintf(head, sizeof head, _("%s, %u lines"), gpiod_chip_label(chip), lines);
        text += "  " + name + "  " + head + "\n      ";
        if (free.empty()) {
            text += std::string(_("not usable: no line is free")) + "\n";
        } else {
            std::string example;
            for (size_t i = 0; i < free.size() && i < MaxLines; ++i)
                example.append(i == 0 ? "" : ",").append(std::to_string(free[i]));
            text += Fill(_("free lines: %s"), GpioLineRanges(free)) + "\n      " +
                    Fill(_("usable: yolkuman --port gpio:%s:%s (bit 0 first)"), name, example) +
                    "\n";
        }
        gpiod_chip_close(chip);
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
    .fits = nullptr,
    .open = Open,
    .write = Write,
    .read = Read,
    .zero_from_signal = ZeroFromSignal,
    .release_from_signal = nullptr,
    .service_due_us = ServiceDueUs,
    .service = Service,
    .close = Close,
    .gone = Gone,
    .descriptors = Descriptors,
    .describe = Describe,
    .list = List,
};
