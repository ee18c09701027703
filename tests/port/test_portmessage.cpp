// Port open failures: each message names the cause and the fix.
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "port/port.h"
#include "tests/port/ptyboard.h"

namespace {

struct MessageCase {
    const char* path;
    PortStage stage;
    int err;
    std::vector<const char*> wanted;
};

const MessageCase cases[] = {
    {"/dev/parport0",
     PortStageOpen,
     EACCES,
     {"/dev/parport0", "permission denied", "group lp", "sudo usermod -aG lp $USER",
      "log in again"}},
    {"/dev/parport1", PortStageOpen, EPERM, {"/dev/parport1", "sudo usermod -aG lp $USER"}},
    {"/dev/parport0",
     PortStageOpen,
     ENOENT,
     {"no such device", "sudo modprobe ppdev", "no parallel port"}},
    {"/dev/parport2", PortStageOpen, ENODEV, {"/dev/parport2", "sudo modprobe ppdev"}},
    {"/dev/parport0",
     PortStageClaim,
     EBUSY,
     {"cannot claim /dev/parport0", "another driver", "lp", "sudo rmmod lp"}},
    {"/dev/parport0", PortStageClaim, ENXIO, {"cannot claim", "sudo rmmod lp"}},
    {"/dev/usb/lp0", PortStageOpen, 0, {"/dev/usb/lp0", "USB printer adapter", "data lines"}},
    {"/dev/usb/lp1", PortStageClaim, EBUSY, {"USB printer adapter"}},
    {"/dev/null", PortStageClaim, ENOTTY, {"/dev/null", "not a parallel port"}},
    {"/dev/parport0", PortStageOpen, EIO, {"/dev/parport0", "Input/output error"}},
};

TEST(PortMessage, NamesCauseAndFix) {
    for (const MessageCase& c : cases) {
        std::string message = PortOpenMessage(c.path, c.stage, c.err);
        for (const char* part : c.wanted)
            EXPECT_NE(message.find(part), std::string::npos)
                << "\"" << part << "\" missing for " << c.path << " errno " << c.err << ": "
                << message;
    }
}

TEST(PortMessage, RealOpenFailuresReachTheMessages) {
    struct OpenCase {
        const char* path;
        const char* wanted;
    };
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

// What opening a device of either kind says, before anything tells a serial line from a port.
TEST(PortMessage, DeviceOpenFailuresNameCauseAndFix) {
    struct DeviceCase {
        const char* path;
        int err;
        std::vector<const char*> wanted;
    };
    const DeviceCase device_cases[] = {
        {"/dev/ttyACM0", EBUSY, {"cannot open /dev/ttyACM0", "another program holds it"}},
        {"/nonexistent/ttyACM0", ENOENT, {"no such device", "\"yolkuman --port list\""}},
        {"/nonexistent/parport0", EACCES, {"permission denied", "group lp"}},
        {"/nonexistent/parport0", EIO, {"Input/output error"}},
    };
    for (const DeviceCase& c : device_cases) {
        std::string message = DeviceOpenMessage(c.path, c.err);
        for (const char* part : c.wanted)
            EXPECT_NE(message.find(part), std::string::npos) << c.path << ": " << message;
    }
}

// A serial line's node belongs to a group of its own: the message names that group.
TEST(PortMessage, PermissionDeniedNamesTheNodesGroup) {
    const group* dialout = getgrnam("dialout");
    if (geteuid() != 0 || dialout == nullptr) GTEST_SKIP() << "needs root and a dialout group";
    ptyboard::Board line;
    ASSERT_TRUE(ptyboard::Open(&line));
    ASSERT_EQ(chown(line.path.c_str(), static_cast<uid_t>(-1), dialout->gr_gid), 0);
    std::string message = DeviceOpenMessage(line.path, EACCES);
    for (const char* part :
         {"permission denied", "group dialout", "sudo usermod -aG dialout $USER"})
        EXPECT_NE(message.find(part), std::string::npos) << message;
    EXPECT_EQ(message.find("group lp"), std::string::npos) << message;
    ptyboard::Close(&line);
}

}  // namespace
