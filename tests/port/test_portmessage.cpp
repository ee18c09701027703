// Port open failures: each message names the cause and the fix.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "port/listing.h"
#include "port/port.h"
#include "tests/port/ptyboard.h"
#include "tests/support.h"

namespace {

// One row feeds PortOpenMessage a path, the stage that failed and an errno value. Every string in
// wanted must then occur somewhere in the message; their order and the text between them are not
// checked, so rewording around these parts keeps the test passing.
struct MessageCase {
    const char* path;
    PortStage stage;
    int err;
    std::vector<const char*> wanted;
};

// The two /dev/usb/lp rows expect the adapter text with err 0 at the open as well as with EBUSY at
// the claim, so there the path counts and not the errno. The EIO row stands for an errno without
// advice of its own: the message falls back on the system's error text, matched here in English.
const MessageCase cases[] = {
    {"/dev/parport0",
     PortStageOpen,
     EACCES,
     {"/dev/parport0", "permission denied", "group lp", "sudo usermod -aG lp $USER",
      "log out and in again"}},
    {"/dev/parport1", PortStageOpen, EPERM, {"/dev/parport1", "sudo usermod -aG lp $USER"}},
    {"/dev/parport0",
     PortStageOpen,
     ENOENT,
     {"no such device", "sudo modprobe ppdev", "no parallel port"}},
    {"/dev/parport2", PortStageOpen, ENODEV, {"/dev/parport2", "sudo modprobe ppdev"}},
    {"/dev/parport0", PortStageClaim, EBUSY, {"cannot claim /dev/parport0", "held by"}},
    {"/dev/parport0", PortStageClaim, ENXIO, {"cannot claim", "held by"}},
    {"/dev/usb/lp0", PortStageOpen, 0, {"/dev/usb/lp0", "USB printer adapter", "data lines"}},
    {"/dev/usb/lp1", PortStageClaim, EBUSY, {"USB printer adapter"}},
    {"/dev/null", PortStageClaim, ENOTTY, {"/dev/null", "not a parallel port"}},
    {"/dev/parport0", PortStageOpen, EIO, {"/dev/parport0", "Input/output error"}},
};

TEST(PortMessage, NamesCauseAndFix) {
    for (const MessageCase& c : cases) {
        std::string message = PortOpenMessage(c.path, c.stage, c.err);
        // EXPECT rather than ASSERT, so one missing part does not hide the others or the rows
        // after it.
        for (const char* part : c.wanted)
            EXPECT_NE(message.find(part), std::string::npos)
                << "\"" << part << "\" missing for " << c.path << " errno " << c.err << ": "
                << message;
    }
}

TEST(PortMessage, ALongPathKeepsTheWholeMessage) {
    const std::string path = "/dev/" + std::string(1500, 'p');
    for (PortStage stage : {PortStageOpen, PortStageClaim}) {
        const std::string message = PortOpenMessage(path, stage, EIO);
        EXPECT_NE(message.find(path), std::string::npos);
        EXPECT_NE(message.find("Input/output error"), std::string::npos) << message.substr(1400);
    }
}

TEST(PortMessage, RealOpenFailuresReachTheMessages) {
    struct OpenCase {
        const char* path;
        const char* wanted;
    };
    // No errno is handed in here, so OpenPortDevice has to find each cause itself. The first path
    // fails because its directory is missing, while /dev/null exists and has to be turned down for
    // what it is.
    const OpenCase opens[] = {
        {"/nonexistent/parport0", "sudo modprobe ppdev"},
        {"/dev/null", "not a parallel port"},
        {"/dev/usb/lp0", "USB printer adapter"},
    };
    for (const OpenCase& o : opens) {
        std::string message;
        EXPECT_FALSE(OpenPortDevice(o.path, &message)) << o.path;
        EXPECT_NE(message.find(o.wanted), std::string::npos) << o.path << ": " << message;
    }
}

// What opening a device of either kind says, before anything tells a serial line from a port:
// each cause as fits the device's kind (no printer driver for a serial line, no dialout for a
// parallel port).
TEST(PortMessage, DeviceOpenFailuresNameCauseAndFix) {
    struct DeviceCase {
        const char* path;
        int err;
        std::vector<const char*> wanted;
        std::vector<const char*> unwanted;
    };
    const DeviceCase device_cases[] = {
        {"/dev/ttyACM0", EBUSY, {"cannot open /dev/ttyACM0", "another program holds it"}, {"lp"}},
        {"/nonexistent/ttyACM0",
         ENOENT,
         {"no device answers", "plugged in", "\"yolkuman --port list\""},
         {"ppdev"}},
        {"/nonexistent/ttyUSB0", ENXIO, {"no device answers", "plugged in"}, {"lp", "driver"}},
        {"/nonexistent/ttyUSB0",
         EACCES,
         {"permission denied", "group dialout", "sudo usermod -aG dialout $USER",
          "log out and in again"},
         {"lp"}},
        {"/nonexistent/parport0", EACCES, {"permission denied", "group lp"}, {"dialout"}},
        {"/nonexistent/parport0", ENOENT, {"sudo modprobe ppdev"}, {"plugged in"}},
        {"/nonexistent/parport0", EIO, {"Input/output error"}, {}},
        // A name that tells nothing: what either kind would say of a missing node, and a
        // serial line's reading of any other cause.
        {"/nonexistent/car", ENOENT, {"sudo modprobe ppdev", "plugged in"}, {}},
        {"/nonexistent/car", EACCES, {"group dialout"}, {"lp"}},
    };
    for (const DeviceCase& c : device_cases) {
        std::string message = DeviceOpenMessage(c.path, c.err);
        for (const char* part : c.wanted)
            EXPECT_NE(message.find(part), std::string::npos) << c.path << ": " << message;
        for (const char* part : c.unwanted)
            EXPECT_EQ(message.find(part), std::string::npos) << c.path << ": " << message;
    }
}

// A node's group and mode decide what permission denied says: the node's own group when joining
// it would help, and a udev fix for a node that is root's alone.
TEST(PortMessage, PermissionDeniedFitsTheNodesGroupAndMode) {
    if (geteuid() != 0) {
        // A user cannot give a node a group it lacks, but a terminal node comes with one (tty):
        // a user outside that group is told to join it.
        ptyboard::Board line;
        ASSERT_TRUE(ptyboard::Open(&line));
        struct stat st;
        ASSERT_EQ(stat(line.path.c_str(), &st), 0);
        const group* g = getgrgid(st.st_gid);
        const passwd* me = getpwuid(getuid());
        bool in_group = g == nullptr || st.st_gid == getegid() || me == nullptr;
        std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)));
        groups.resize(
            static_cast<size_t>(getgroups(static_cast<int>(groups.size()), groups.data())));
        for (gid_t gid : groups) in_group = in_group || gid == st.st_gid;
        for (char** m = g != nullptr ? g->gr_mem : nullptr; m != nullptr && *m != nullptr; ++m)
            in_group = in_group || std::string(*m) == me->pw_name;
        if (in_group) {
            ptyboard::Close(&line);
            GTEST_SKIP() << "this user is in the terminal nodes' group; as root the test gives "
                            "nodes groups of its own";
        }
        ASSERT_EQ(chmod(line.path.c_str(), 0660), 0);
        const std::string name = g->gr_name;
        const std::string message = DeviceOpenMessage(line.path, EACCES);
        for (const std::string& part : {std::string("permission denied"), "not in group " + name,
                                        "sudo usermod -aG " + name + " $USER"})
            EXPECT_NE(message.find(part), std::string::npos) << part << ": " << message;
        EXPECT_EQ(message.find("udev"), std::string::npos) << message;
        ptyboard::Close(&line);
        return;
    }
    struct NodeCase {
        const char* group;
        mode_t mode;
        std::vector<const char*> wanted;
        std::vector<const char*> unwanted;
    };
    const NodeCase node_cases[] = {
        {"dialout",
         0660,
         {"permission denied", "group dialout", "sudo usermod -aG dialout $USER"},
         {"group lp", "udev"}},
        {"lp", 0660, {"group lp", "sudo usermod -aG lp $USER"}, {"dialout", "udev"}},
        {"root", 0660, {"root's alone", "udev", "README"}, {"usermod"}},
        {"dialout", 0600, {"root's alone", "group dialout, mode 0600", "udev"}, {"usermod"}},
    };
    for (const NodeCase& c : node_cases) {
        const group* g = getgrnam(c.group);
        if (g == nullptr) continue;  // a system without that group
        // A user listed in the group is told to log in again instead: not this case's point.
        bool listed = false;
        for (char** m = g->gr_mem; *m != nullptr; ++m) listed = listed || std::string(*m) == "root";
        if (listed) continue;
        ptyboard::Board line;
        ASSERT_TRUE(ptyboard::Open(&line));
        ASSERT_EQ(chown(line.path.c_str(), static_cast<uid_t>(-1), g->gr_gid), 0);
        ASSERT_EQ(chmod(line.path.c_str(), c.mode), 0);
        std::string message = DeviceOpenMessage(line.path, EACCES);
        for (const char* part : c.wanted)
            EXPECT_NE(message.find(part), std::string::npos) << c.group << ": " << message;
        for (const char* part : c.unwanted)
            EXPECT_EQ(message.find(part), std::string::npos) << c.group << ": " << message;
        ptyboard::Close(&line);
    }
}

// A busy parallel port says who holds it, from the port's list of devices: the printer driver's
// fix only when the printer driver holds it.
TEST(PortMessage, ABusyPortNamesItsHolder) {
    const std::string templ = MakeScratchDir("holder");
    ASSERT_FALSE(templ.empty());
    const std::string root = templ;
    // The port: a parportN name on a character device, which the process table below holds.
    const std::string path = root + "/parport0";
    ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
    struct HolderCase {
        const char* what;
        std::vector<std::string> devices;  // registered on the port
        bool proc_list;                    // the port's list is there
        bool lp_loaded;
        std::vector<const char*> wanted;
        std::vector<const char*> unwanted;
    };
    const HolderCase holder_cases[] = {
        {"the printer driver",
         {"lp"},
         true,
         true,
         {"printer driver lp", "sudo rmmod lp"},
         {"ppdev"}},
        {"another ppdev user",
         {"ppdev0"},
         true,
         true,
         {"held through ppdev0 by another program", "4242 (yolkuman)"},
         {"rmmod lp"}},
        {"both", {"lp", "ppdev0"}, true, false, {"sudo rmmod lp", "4242 (yolkuman)"}, {}},
        {"another driver", {"ppa"}, true, false, {"kernel driver ppa"}, {"rmmod lp"}},
        {"nobody listed", {}, true, true, {"held by another driver or program"}, {"rmmod lp"}},
        {"no list, lp loaded", {}, false, true, {"sudo rmmod lp"}, {}},
        {"no list, lp not loaded", {}, false, false, {"held by another"}, {"rmmod lp"}},
    };
    for (const HolderCase& c : holder_cases) {
        const std::string proc = root + "/proc", sys = root + "/sys";
        std::filesystem::remove_all(proc);
        std::filesystem::remove_all(sys);
        std::filesystem::create_directories(proc + "/4242/fd");
        std::ofstream(proc + "/4242/comm") << "yolkuman\n";
        ASSERT_EQ(symlink("/dev/null", (proc + "/4242/fd/5").c_str()), 0);
        // The process asking holds the port too (as the program holds the port it tried): it is
        // never named as its own holder.
        const std::string self = proc + "/" + std::to_string(getpid());
        std::filesystem::create_directories(self + "/fd");
        std::ofstream(self + "/comm") << "asking\n";
        ASSERT_EQ(symlink("/dev/null", (self + "/fd/3").c_str()), 0);
        const std::string devices = proc + "/sys/dev/parport/parport0/devices";
        if (c.proc_list) {
            std::filesystem::create_directories(devices);
            std::ofstream(devices + "/active") << "none\n";
            for (const std::string& d : c.devices) {
                std::filesystem::create_directories(devices + "/" + d);
                std::ofstream(devices + "/" + d + "/timeslice") << "200\n";
            }
        }
        std::filesystem::create_directories(sys + "/module/" + (c.lp_loaded ? "lp" : "parport"));
        std::string reason = PortBusyReason(path, proc, sys);
        for (const char* part : c.wanted)
            EXPECT_NE(reason.find(part), std::string::npos) << c.what << ": " << reason;
        for (const char* part : c.unwanted)
            EXPECT_EQ(reason.find(part), std::string::npos) << c.what << ": " << reason;
        EXPECT_EQ(reason.find("asking"), std::string::npos) << c.what << ": " << reason;
    }
    std::filesystem::remove_all(root);
}

}  // namespace
