// --port list and --port auto's note: every port found, whether usable and why, and no serial
// device opened on the way.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "port/listing.h"
#include "port/port.h"
#include "port/serial.h"
#include "tests/port/ptyboard.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

// Watches nodes for being opened by anyone.
struct OpenWatch {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ~OpenWatch() { close(fd); }
    void Add(const std::string& path) { inotify_add_watch(fd, path.c_str(), IN_OPEN); }
    bool AnyOpened() const {
        char buf[4096];
        return read(fd, buf, sizeof buf) > 0;
    }
};

// A sysfs and a /dev of a computer with an Uno, a real and an absent 8250 line, a console, a
// file posing as a parallel port and a USB printer adapter. The serial nodes lead to
// pseudo-terminals, so an open of any of them is seen.
struct FakeSystem {
    fs::path root;
    std::string sys, dev;
    std::vector<ptyboard::Board> lines;

    FakeSystem() {
        root = MakeScratchDir("ports");
        sys = (root / "sys").string();
        dev = (root / "dev").string();
        fs::create_directories(root / "dev/serial/by-id");
        fs::create_directories(root / "dev/usb");
        Tty("ttyACM0", "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/tty/ttyACM0", "", true);
        Tty("ttyS0", "devices/pnp0/00:00/tty/ttyS0", "4", true);
        Tty("ttyS1", "devices/platform/serial8250/tty/ttyS1", "0", true);
        Tty("tty0", "devices/virtual/tty/tty0", "", true);
        fs::create_directory_symlink("../../ttyACM0",
                                     root / "dev/serial/by-id/usb-Arduino_Uno_7583-if00");
        std::ofstream(root / "dev/parport0") << "";
        std::ofstream(root / "dev/usb/lp0") << "";
        // FTDI adapters: one with its own serial number, two that share one, an FT2232H (no
        // asynchronous bit-bang on one interface) and an Uno's own USB chip, which are not.
        Usb("1-3", "0403", "6001", "A50285BI", 3);
        Usb("1-4.1", "0403", "6001", "DUP", 4);
        Usb("1-4.2", "0403", "6015", "DUP", 5);
        Usb("1-5", "0403", "6010", "FT2232", 6);
        Usb("1-6", "2341", "0043", "7583", 7);
        fs::create_directories(root / "sys/bus/usb/devices/1-3:1.0");
        fs::create_directories(root / "sys/bus/usb/devices/usb1");
    }
    void Usb(const std::string& place, const std::string& vendor, const std::string& product,
             const std::string& serial, int devnum) {
        fs::path dir = root / "sys/bus/usb/devices" / place;
        fs::create_directories(dir);
        std::ofstream(dir / "idVendor") << vendor << "\n";
        std::ofstream(dir / "idProduct") << product << "\n";
        std::ofstream(dir / "serial") << serial << "\n";
        std::ofstream(dir / "product") << "FT232R USB UART\n";
        std::ofstream(dir / "busnum") << "1\n";
        std::ofstream(dir / "devnum") << devnum << "\n";
        fs::create_directories(root / "dev/bus/usb/001");
        char node[8];
        std::snprintf(node, sizeof node, "%03d", devnum);
        std::ofstream(root / "dev/bus/usb/001" / node) << "";
    }
    ~FakeSystem() {
        for (ptyboard::Board& b : lines) ptyboard::Close(&b);
        fs::remove_all(root);
    }
    void Tty(const std::string& name, const std::string& device, const std::string& type,
             bool node) {
        fs::path target = root / "sys" / device;
        fs::create_directories(target);
        if (!type.empty()) std::ofstream(target / "type") << type << "\n";
        fs::create_directories(root / "sys/class/tty");
        fs::create_directory_symlink(target, root / "sys/class/tty" / name);
        if (!node) return;
        ptyboard::Board b;
        ASSERT_TRUE(ptyboard::Open(&b));
        fs::create_symlink(b.path, root / "dev" / name);
        lines.push_back(b);
    }
};

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(PortList, NamesEveryPortWithItsUseAndOpensNoSerialDevice) {
    FakeSystem system;
    OpenWatch watch;
    for (const ptyboard::Board& b : system.lines) watch.Add(b.path);
    std::string text = PortListText(system.sys, system.dev);
    EXPECT_FALSE(watch.AnyOpened()) << "a serial device was opened";
    const std::string acm = system.dev + "/ttyACM0";
    const std::vector<std::string> wanted = {
        "Parallel ports:",
        system.dev + "/parport0  not usable: cannot claim",
        "not a parallel port",
        system.dev + "/usb/lp0  not usable:",
        "USB printer adapter",
        "Serial devices",
        acm,
        "also " + system.dev + "/serial/by-id/usb-Arduino_Uno_7583-if00",
        "usable: yolkuman --port " + acm,
        system.dev + "/ttyS0",
        "FTDI adapters",
        "  ftdi:A50285BI  FT232R USB UART, USB path 1-3, serial number A50285BI\n"
        "      usable: yolkuman --port ftdi:A50285BI",
        // A serial number two adapters share names neither: their places on the bus do.
        "  ftdi:1-4.1  ",
        "usable: yolkuman --port ftdi:1-4.2",
    };
    for (const std::string& part : wanted) EXPECT_TRUE(Has(text, part)) << part << "\n" << text;
    EXPECT_FALSE(Has(text, "ttyS1")) << "a serial line without a UART is listed\n" << text;
    EXPECT_FALSE(Has(text, "tty0")) << "a virtual console is listed\n" << text;
    for (const char* other : {"ftdi:DUP", "FT2232", "7583  "})
        EXPECT_FALSE(Has(text, other)) << other << "\n" << text;
    EXPECT_EQ(FindSerialDevices(system.sys, system.dev),
              (std::vector<std::string>{acm, system.dev + "/ttyS0"}));
}

// The shell's completion of --port offers its three words and exactly the devices the listing
// names, and opens none of them either.
TEST(PortList, TheShellCompletionOffersTheListedDevices) {
    FakeSystem system;
    std::ofstream(system.root / "dev/gpiochip0") << "";
    OpenWatch watch;
    for (const ptyboard::Board& b : system.lines) watch.Add(b.path);
    const std::string command =
        "bash --norc --noprofile -c 'source \"$0\" && _yolkuman_ports \"$1\" "
        "\"$2\"' " YOLK_SOURCE_DIR "/dist/bash-completion/yolkuman " +
        system.sys + " " + system.dev;
    std::fflush(stdout);
    FILE* shell = popen(command.c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::set<std::string> offered;
    for (char line[4096]; std::fgets(line, sizeof line, shell) != nullptr;)
        offered.insert(std::string(line, std::strcspn(line, "\n")));
    ASSERT_EQ(pclose(shell), 0);
    EXPECT_FALSE(watch.AnyOpened()) << "the completion opened a serial device";
    std::set<std::string> listed = {"auto", "sim", "list"};
    // Each entry of the listing: the first word of a line under a heading, or another name of
    // the device above ("also PATH"); a GPIO chip is listed by name and taken as gpio:CHIP:.
    std::istringstream lines(PortListText(system.sys, system.dev));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        if (line.rfind("  ", 0) != 0) continue;
        if (line.rfind("      also ", 0) == 0) listed.insert(second);
        if (line[2] == ' ') continue;
        if (first.rfind(system.dev + "/", 0) == 0) listed.insert(first);
        if (first.rfind("gpiochip", 0) == 0) listed.insert("gpio:" + first + ":");
        if (first.rfind("ftdi:", 0) == 0) listed.insert(first);
    }
    EXPECT_TRUE(listed.count("ftdi:A50285BI") == 1) << "the fake computer's FTDI adapter";
    EXPECT_TRUE(listed.count("gpio:gpiochip0:") == 1) << "the fake computer's GPIO chip";
    EXPECT_EQ(offered, listed);
}

TEST(PortList, AnEmptyComputerSaysSo) {
    fs::path root = MakeScratchDir("ports");
    std::string text = PortListText((root / "sys").string(), (root / "dev").string());
    EXPECT_TRUE(Has(text, "Parallel ports:\n  none found.")) << text;
    EXPECT_TRUE(Has(text, "never uses them):\n  none found.")) << text;
    fs::create_directories(root / "sys/class/parport/parport0");
    text = PortListText((root / "sys").string(), (root / "dev").string());
    EXPECT_TRUE(Has(text, "sudo modprobe ppdev")) << text;
    fs::remove_all(root);
}

// The listing of this very computer opens none of its serial devices either.
TEST(PortList, TheRealListingOpensNoSerialDevice) {
    OpenWatch watch;
    for (const std::string& path : FindSerialDevices("/sys", "/dev")) watch.Add(path);
    for (const fs::directory_entry& e : fs::directory_iterator("/dev")) {
        std::string name = e.path().filename().string();
        if (name.rfind("ttyS", 0) == 0 || name.rfind("ttyUSB", 0) == 0 ||
            name.rfind("ttyACM", 0) == 0)
            watch.Add(e.path().string());
    }
    std::string text = PortListText("/sys", "/dev");
    EXPECT_FALSE(watch.AnyOpened()) << text;
    EXPECT_TRUE(Has(text, "Parallel ports:")) << text;
}

// --port auto's note suggests a USB device by its stable name, and never a built-in UART.
TEST(PortList, AutoNoteSuggestsUsbDevicesByTheirStableName) {
    FakeSystem system;
    std::string note = AutoPortSerialNote(system.sys, system.dev);
    const std::string by_id = system.dev + "/serial/by-id/usb-Arduino_Uno_7583-if00";
    for (const std::string& part : {by_id + ".", std::string("never opens"), "--port " + by_id})
        EXPECT_TRUE(Has(note, part)) << part << ": " << note;
    for (const char* part : {"ttyS0", "ttyS1", "tty0", "\n"})
        EXPECT_FALSE(Has(note, part)) << part << ": " << note;
    // Without its by-id link the USB device is named by its node; built-in UARTs alone, nothing.
    fs::remove(system.root / "dev/serial/by-id/usb-Arduino_Uno_7583-if00");
    note = AutoPortSerialNote(system.sys, system.dev);
    EXPECT_TRUE(Has(note, "--port " + system.dev + "/ttyACM0")) << note;
    fs::remove(system.root / "sys/class/tty/ttyACM0");
    EXPECT_EQ(AutoPortSerialNote(system.sys, system.dev), "");
}

// A serial line under a parallel port's name is still left alone by --port auto.
TEST(PortList, AutoOpensNoSerialLineWhateverItsName) {
    fs::path dev = MakeScratchDir("ports");
    ptyboard::Board line;
    ASSERT_TRUE(ptyboard::Open(&line));
    fs::create_symlink(line.path, dev / "parport0");
    OpenWatch watch;
    watch.Add(line.path);
    std::string err = (dev / "err").string();
    std::fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        OpenAutoPort(dev.string());
        SayPortInUse();
        _exit(PortDescription() == "simulated port" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(watch.AnyOpened()) << "the serial line was opened";
    std::ifstream in(err);
    std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(Has(said, (dev / "parport0").string() + " is not a ppdev parallel port")) << said;
    ptyboard::Close(&line);
    fs::remove_all(dev);
}

}  // namespace

// An FTDI adapter that is not there is said with where to look, and the port stays as it was.
TEST(PortList, AnAbsentFtdiAdapterIsNamedWithWhereToLook) {
    for (const char* port : {"ftdi:", "ftdi:NO-SUCH-ADAPTER-7", "ftdi:9-9.9.9"}) {
        OpenSimulatedPort();
        std::string message;
        EXPECT_FALSE(OpenPortDevice(port, &message)) << port;
        EXPECT_TRUE(Has(message, "no FTDI adapter with the serial number or USB path")) << message;
        EXPECT_TRUE(Has(message, "yolkuman --port list")) << message;
        EXPECT_EQ(PortDescription(), "simulated port") << port;
    }
}
