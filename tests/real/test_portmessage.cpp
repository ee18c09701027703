// Port open failures: each message names the cause and the fix.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/real/real.h"

namespace {

// Checks the text a user gets when the parallel port cannot be opened or claimed. The first test
// hands PortOpenMessage a path, a stage and an errno value from a table, so no device is needed.
// The second makes actual attempts through OpenPortDevice and looks for the same kind of text in
// the string it fills, which shows that the failure reaches the message.
struct MessageCase {
    const char* path;
    PortStage stage;
    int err;
    // Fragments that must each occur somewhere in the message; their order and the words around
    // them are free.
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
    // The first path fails because its directory does not exist. /dev/null exists but is no
    // parallel port, which the table above pairs with ENOTTY at the claim stage.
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

}  // namespace
