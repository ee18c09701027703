// The port in use is always said: "Port: " and the device or the simulated port; when --port
// auto falls back although a parallel port is there, why it cannot be used (as --port PATH says
// it) and then that the simulated port is used.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/real/real.h"
#include "port/port.h"
#include "tests/support.h"

namespace {

// Runs the automatic choice of a port in a forked child, over a scratch directory that stands in
// for the device directory and holds unusable nodes. The parent first asks OpenPortDevice about
// the same paths to learn the expected messages, then looks for them, in order, in what the child
// wrote to its standard error. The child's exit status tells whether it ended on the simulated
// port.
enum class Node { File, Directory };

struct AutoCase {
    const char* what;
    std::vector<std::pair<const char*, Node>> nodes;  // under the device directory
    std::vector<const char*> told;                    // the ports whose fault is said, in order
};

const AutoCase auto_cases[] = {
    {"no parallel port at all", {}, {}},
    {"parport0 is no parallel port device", {{"parport0", Node::File}}, {"parport0"}},
    {"parport0 is a directory", {{"parport0", Node::Directory}}, {"parport0"}},
    {"only parport1, unusable", {{"parport1", Node::File}}, {"parport1"}},
    {"two unusable ports",
     {{"parport0", Node::File}, {"parport2", Node::Directory}},
     {"parport0", "parport2"}},
};

const char* const SimulatedLine = "the simulated port is used instead";

// A file that cannot be opened gives an empty string, so missing output shows up as a failed
// search for the text.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(PortInUse, AutoFallbackSaysWhyEachPortThatIsThereCannotBeUsed) {
    for (const AutoCase& c : auto_cases) {
        const std::string templ = MakeScratchDir("dev");
        ASSERT_FALSE(templ.empty());
        std::string dev = templ;
        for (const auto& [name, node] : c.nodes) {
            std::string path = dev + "/" + name;
            if (node == Node::File) std::ofstream(path) << "not a port";
            if (node == Node::Directory) mkdir(path.c_str(), 0755);
        }
        // What --port PATH says of each of them.
        std::vector<std::string> expected;
        // The messages contain the scratch path, which differs from run to run, so they are
        // collected here and not written into the table.
        for (const char* name : c.told) {
            std::string message;
            EXPECT_FALSE(OpenPortDevice(dev + "/" + name, &message)) << c.what;
            expected.push_back("yolkuman: " + message + "\n");
        }
        std::string out = dev + "/out", err = dev + "/err";
        // Output still buffered in stdout would be copied into the child by fork and could end up
        // in its captured text.
        std::fflush(stdout);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            OpenAutoPort(dev);
            SayPortInUse();
            // _exit does not flush stdio buffers, so pending output has to go out before it.
            ConsoleFlush();
            _exit(PortDescription() == "simulated port" ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
        std::string said = FileText(err);
        size_t at = 0;
        for (const std::string& line : expected) {
            size_t found = said.find(line, at);
            EXPECT_NE(found, std::string::npos) << c.what << ": missing or out of order:\n"
                                                << line << "in:\n"
                                                << said;
            // The next search starts behind this match, so parport2 named before parport0 counts
            // as missing. After a miss the position stays, and the remaining lines are still
            // checked.
            if (found != std::string::npos) at = found + line.size();
        }
        if (c.told.empty()) {
            EXPECT_EQ(said.find(SimulatedLine), std::string::npos) << c.what << ":\n" << said;
            EXPECT_NE(FileText(out).find("Port: simulated port"), std::string::npos) << c.what;
        } else {
            EXPECT_NE(said.find(SimulatedLine, at), std::string::npos)
                << c.what << ": the simulated port is not said after the faults:\n"
                << said;
        }
        std::remove(out.c_str());
        std::remove(err.c_str());
        // remove also deletes an empty directory, so it serves both kinds of node; rmdir below
        // needs the scratch directory emptied, captured output included.
        for (const auto& [name, node] : c.nodes) std::remove((dev + "/" + name).c_str());
        rmdir(dev.c_str());
    }
}

TEST(PortInUse, DescriptionNamesTheDeviceOrTheSimulatedPort) {
    OpenSimulatedPort();
    EXPECT_EQ(PortDescription(), "simulated port");
    ClosePort();
}

}  // namespace
