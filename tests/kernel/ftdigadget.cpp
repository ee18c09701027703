// A fake FT232R for the kernel tier: a USB gadget on the guest's own dummy controller, made
// through configfs and FunctionFS, that the guest's kernel enumerates as 0403:6001 (ftdi_sio
// binds to it) and libftdi drives as the real chip. It answers the chip's control requests and
// logs what the pins would do: "reset", "bitmode MMBB" (mode, bit mask) and "data XX" for each
// byte sent to the pins, one a line in LOG.
// usage: yolk-ftdigadget LOG SERIAL    (stays in the foreground; "ready" on stdout once bound)
#include <dirent.h>
#include <fcntl.h>
#include <linux/aio_abi.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const std::string Gadget = "/sys/kernel/config/usb_gadget/yolkft";
const std::string FfsDir = "/dev/ffs-yolkft";

int log_fd = -1;
uint8_t pins = 0;  // what the pins show (the last data byte in bit-bang mode)

void Log(const char* format, unsigned a, unsigned b = 0) {
    char line[64];
    int n = std::snprintf(line, sizeof line, format, a, b);
    if (write(log_fd, line, static_cast<size_t>(n)) != n) std::perror("log");
}

bool Put(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY);
    bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (!ok) std::fprintf(stderr, "ftdigadget: %s: %s\n", path.c_str(), std::strerror(errno));
    if (fd >= 0) close(fd);
    return ok;
}

// The gadget's identity as the real chip has it: FTDI's ids, an FT232R's bcdDevice.
bool MakeGadget(const char* serial) {
    const std::string dirs[] = {Gadget, Gadget + "/strings/0x409", Gadget + "/configs/c.1",
                                Gadget + "/functions/ffs.yolkft"};
    for (const std::string& d : dirs) {
        if (mkdir(d.c_str(), 0755) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "ftdigadget: mkdir %s: %s\n", d.c_str(), std::strerror(errno));
            return false;
        }
    }
    return Put(Gadget + "/idVendor", "0x0403") && Put(Gadget + "/idProduct", "0x6001") &&
           Put(Gadget + "/bcdDevice", "0x0600") && Put(Gadget + "/bcdUSB", "0x0200") &&
           Put(Gadget + "/strings/0x409/manufacturer", "FTDI") &&
           Put(Gadget + "/strings/0x409/product", "FT232R USB UART") &&
           Put(Gadget + "/strings/0x409/serialnumber", serial) &&
           (symlink((Gadget + "/functions/ffs.yolkft").c_str(),
                    (Gadget + "/configs/c.1/ffs.yolkft").c_str()) == 0 ||
            errno == EEXIST);
}

struct __attribute__((packed)) Function {
    usb_interface_descriptor intf;
    usb_endpoint_descriptor_no_audio in, out;
};
struct __attribute__((packed)) Descriptors {
    usb_functionfs_descs_head_v2 head;
    __le32 fs_count, hs_count;
    Function fs, hs;
};

Function MakeFunction(uint16_t packet) {
    Function f{};
    f.intf = {sizeof f.intf, USB_DT_INTERFACE, 0, 0, 2, USB_CLASS_VENDOR_SPEC, 0xff, 0xff, 0};
    f.in = {sizeof f.in, USB_DT_ENDPOINT, 1 | USB_DIR_IN, USB_ENDPOINT_XFER_BULK, packet, 0};
    f.out = {sizeof f.out, USB_DT_ENDPOINT, 2 | USB_DIR_OUT, USB_ENDPOINT_XFER_BULK, packet, 0};
    return f;
}

// The interface with its two bulk endpoints (1 in, 2 out, as on the chip); every control
// request comes here, since the chip's own are addressed to the device.
bool WriteDescriptors(int ep0) {
    Descriptors d{};
    d.head.magic = FUNCTIONFS_DESCRIPTORS_MAGIC_V2;
    d.head.flags = FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC | FUNCTIONFS_ALL_CTRL_RECIP;
    d.head.length = sizeof d;
    d.fs_count = 3;
    d.hs_count = 3;
    d.fs = MakeFunction(64);
    d.hs = MakeFunction(512);
    usb_functionfs_strings_head strings{};
    strings.magic = FUNCTIONFS_STRINGS_MAGIC;
    strings.length = sizeof strings;
    return write(ep0, &d, sizeof d) == sizeof d &&
           write(ep0, &strings, sizeof strings) == sizeof strings;
}

// The pins' bulk endpoint, read asynchronously so that one thread serves it and the control
// endpoint in the order the host used them: a byte sent before a mode change is logged before it.
struct Data {
    int fd = -1;
    int ready = -1;  // an eventfd, signalled as a read completes
    aio_context_t aio = 0;
    iocb cb{};
    uint8_t buf[512];
    bool enabled = false;  // the host configured the gadget: its endpoints work
    bool pending = false;  // a read is submitted
} data;

void SubmitRead() {
    if (!data.enabled || data.pending) return;
    data.cb = iocb{};
    data.cb.aio_fildes = static_cast<uint32_t>(data.fd);
    data.cb.aio_lio_opcode = IOCB_CMD_PREAD;
    data.cb.aio_buf = reinterpret_cast<uintptr_t>(data.buf);
    data.cb.aio_nbytes = sizeof data.buf;
    data.cb.aio_flags = IOCB_FLAG_RESFD;
    data.cb.aio_resfd = static_cast<uint32_t>(data.ready);
    iocb* list[1] = {&data.cb};
    data.pending = syscall(SYS_io_submit, data.aio, 1, list) == 1;
}

// Logs what reads have completed, waiting up to timeout_ms for one; true if one had.
bool TakeData(int timeout_ms) {
    if (!data.pending) return false;
    io_event event{};
    timespec wait{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    if (syscall(SYS_io_getevents, data.aio, 1, 1, &event, &wait) != 1) return false;
    uint64_t count;
    if (read(data.ready, &count, sizeof count) < 0) std::perror("eventfd");
    data.pending = false;
    for (long i = 0; i < event.res; ++i) {
        pins = data.buf[i];
        Log("data %02x\n", data.buf[i]);
    }
    SubmitRead();
    return true;
}

// A control request: the chip's own are logged, reads answered (the pins, the latency timer,
// zeros for the rest), writes taken.
void Setup(int ep0, const usb_ctrlrequest& r) {
    uint16_t value = r.wValue, length = r.wLength;
    if ((r.bRequestType & USB_TYPE_MASK) == USB_TYPE_VENDOR && !(r.bRequestType & USB_DIR_IN)) {
        // The host sent any data before this request, but the kernel may not have handed the
        // read's completion over yet.
        while (TakeData(100)) {
        }
        if (r.bRequest == 0x00 && value == 0) Log("reset\n", 0);
        if (r.bRequest == 0x0b) Log("bitmode %04x\n", value);
    }
    uint8_t buf[256] = {};
    if (r.bRequestType & USB_DIR_IN) {
        if (r.bRequest == 0x0c) buf[0] = pins;
        if (r.bRequest == 0x0a) buf[0] = 16;
        if (r.bRequest == 0x05) buf[0] = 0x01, buf[1] = 0x60;  // modem status: idle
        size_t n = length < sizeof buf ? length : sizeof buf;
        if (write(ep0, buf, n) < 0) std::perror("ep0 write");
    } else {
        size_t n = length < sizeof buf ? length : sizeof buf;
        if (read(ep0, buf, n) < 0) std::perror("ep0 read");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: yolk-ftdigadget LOG SERIAL\n");
        return 2;
    }
    log_fd = open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log_fd < 0 || !MakeGadget(argv[2])) return 1;
    mkdir(FfsDir.c_str(), 0755);
    if (mount("yolkft", FfsDir.c_str(), "functionfs", 0, nullptr) != 0 && errno != EBUSY) {
        std::perror("mount functionfs");
        return 1;
    }
    int ep0 = open((FfsDir + "/ep0").c_str(), O_RDWR);
    if (ep0 < 0 || !WriteDescriptors(ep0)) {
        std::perror("ep0");
        return 1;
    }
    data.fd = open((FfsDir + "/ep2").c_str(), O_RDWR);
    data.ready = eventfd(0, 0);
    if (data.fd < 0 || data.ready < 0 || syscall(SYS_io_setup, 4, &data.aio) != 0) {
        std::perror("ep2");
        return 1;
    }
    // Bound to the first (the only) controller: the dummy one.
    DIR* udcs = opendir("/sys/class/udc");
    std::string udc;
    for (dirent* e; udcs != nullptr && (e = readdir(udcs)) != nullptr;) {
        if (e->d_name[0] != '.') udc = e->d_name;
    }
    if (udcs != nullptr) closedir(udcs);
    if (udc.empty() || !Put(Gadget + "/UDC", udc)) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        pollfd fds[2] = {{data.ready, POLLIN, 0}, {ep0, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents & POLLIN) TakeData(0);
        if (!(fds[1].revents & POLLIN)) continue;
        usb_functionfs_event events[4];
        ssize_t n = read(ep0, events, sizeof events);
        if (n < 0) {
            // Unplugged (unbound) or not yet plugged in again: events come once it is.
            if (errno != EINTR) usleep(10000);
            continue;
        }
        for (size_t i = 0; i < static_cast<size_t>(n) / sizeof events[0]; ++i) {
            switch (events[i].type) {
                case FUNCTIONFS_ENABLE:
                    data.enabled = true;
                    SubmitRead();
                    break;
                case FUNCTIONFS_DISABLE:
                case FUNCTIONFS_UNBIND:
                    // A read still queued ends with an error, which TakeData logs as nothing.
                    data.enabled = false;
                    break;
                case FUNCTIONFS_SETUP:
                    Setup(ep0, events[i].u.setup);
                    break;
                default:
                    break;
            }
        }
    }
}
