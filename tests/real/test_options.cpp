// The command line: port choice, trace file, help, version and faults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/real/real.h"

namespace {

struct OptionCase {
    std::vector<std::string> args;
    OptionsResult result;
    PortChoice port;
    const char* device;
    const char* trace;
    const char* error_part;
};

const OptionCase cases[] = {
    {{}, OptionsRun, PortAuto, "", "", ""},
    {{"--port", "auto"}, OptionsRun, PortAuto, "", "", ""},
    {{"--port", "sim"}, OptionsRun, PortSim, "", "", ""},
    {{"--port=sim"}, OptionsRun, PortSim, "", "", ""},
    {{"--port", "/dev/parport1"}, OptionsRun, PortDevice, "/dev/parport1", "", ""},
    {{"--port=/dev/parport0", "--trace", "t.txt"},
     OptionsRun,
     PortDevice,
     "/dev/parport0",
     "t.txt",
     ""},
    {{"--trace=out/trace", "--port", "sim"}, OptionsRun, PortSim, "", "out/trace", ""},
    {{"--port", "sim", "--port", "auto"}, OptionsRun, PortAuto, "", "", ""},
    {{"--help"}, OptionsHelp, PortAuto, "", "", ""},
    {{"--port", "sim", "--version"}, OptionsVersion, PortAuto, "", "", ""},
    {{"--bogus"}, OptionsBad, PortAuto, "", "", "--bogus"},
    {{"session"}, OptionsBad, PortAuto, "", "", "session"},
    {{"--port"}, OptionsBad, PortAuto, "", "", "--port needs a value"},
    {{"--port="}, OptionsBad, PortAuto, "", "", "--port needs a value"},
    {{"--trace"}, OptionsBad, PortAuto, "", "", "--trace needs a value"},
    {{"--portsim"}, OptionsBad, PortAuto, "", "", "--portsim"},
    {{"-h"}, OptionsBad, PortAuto, "", "", "-h"},
};

TEST(Options, ParsesEveryForm) {
    for (const OptionCase& c : cases) {
        std::vector<std::string> all = {"yolkuman"};
        all.insert(all.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        Options options;
        std::string error;
        std::string what = all.size() > 1 ? all[1] : "(none)";
        OptionsResult result =
            ParseOptions(static_cast<int>(all.size()), argv.data(), &options, &error);
        ASSERT_EQ(result, c.result) << what;
        if (result == OptionsBad) {
            EXPECT_NE(error.find(c.error_part), std::string::npos) << what << ": " << error;
            continue;
        }
        if (result != OptionsRun) continue;
        EXPECT_EQ(options.port, c.port) << what;
        EXPECT_EQ(options.device, c.device) << what;
        EXPECT_EQ(options.trace, c.trace) << what;
    }
}

TEST(Options, UsageNamesEveryOption) {
    std::string usage = UsageText();
    for (const char* option : {"--port auto", "--port sim", "--port /dev/parportN", "--trace FILE",
                               "--help", "--version"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

}  // namespace
