// The command line: port choice, trace file, help, version and faults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_config.h"
#include "shell/options.h"

namespace {

// Feeds tables of command lines to ParseOptions and compares the result code, the port settings
// and the error text, then looks for fixed pieces in the usage and version texts. A row's
// arguments become an argv like the one main gets, program name first and null pointer last. In
// the main table the result decides which other fields count: error_part for OptionsBad, the port
// fields for OptionsRun, and neither for help and version.
struct OptionCase {
    std::vector<std::string> args;
    OptionsResult result;
    PortChoice port;
    const char* device;
    const char* trace;
    const char* error_part;
};

// Arguments are judged from left to right, and the first help, version or fault settles the
// result: "--port sim -V --bogus" gives the version, "--bogus --help" the fault. A repeated option
// keeps its last value. After a bare "--" even "--port" is a plain argument, while a "--trace"
// straight after "--port" is taken as its value and so as a device name.
const OptionCase cases[] = {
    {{}, OptionsRun, PortAuto, "", "", ""},
    {{"--port", "auto"}, OptionsRun, PortAuto, "", "", ""},
    {{"--port", "sim"}, OptionsRun, PortSim, "", "", ""},
    {{"--port=sim"}, OptionsRun, PortSim, "", "", ""},
    {{"--port", "list"}, OptionsRun, PortList, "", "", ""},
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
    {{"--port", ""}, OptionsBad, PortAuto, "", "", "option --port needs a value"},
    {{"--trace", "", "--port", "sim"},
     OptionsBad,
     PortAuto,
     "",
     "",
     "option --trace needs a value"},
    {{"--portsim"}, OptionsBad, PortAuto, "", "", "--portsim"},
    {{"-h"}, OptionsHelp, PortAuto, "", "", ""},
    {{"-V"}, OptionsVersion, PortAuto, "", "", ""},
    {{"--port", "sim", "-V", "--bogus"}, OptionsVersion, PortAuto, "", "", ""},
    {{"--bogus", "--help"}, OptionsBad, PortAuto, "", "", "unknown option --bogus"},
    {{"-x"}, OptionsBad, PortAuto, "", "", "unknown option -x"},
    {{"--bogus=1"}, OptionsBad, PortAuto, "", "", "unknown option --bogus"},
    {{"--help=yes"}, OptionsBad, PortAuto, "", "", "option --help takes no value"},
    {{"--port", "sim", "extra"}, OptionsBad, PortAuto, "", "", "unexpected argument extra"},
    {{"--trace="}, OptionsBad, PortAuto, "", "", "--trace needs a value"},
    {{"--", "--port"}, OptionsBad, PortAuto, "", "", "unexpected argument --port"},
    {{"--port", "--trace"}, OptionsRun, PortDevice, "--trace", "", ""},
};

TEST(Options, ParsesEveryForm) {
    for (const OptionCase& c : cases) {
        std::vector<std::string> all = {"yolkuman"};
        all.insert(all.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // The pointers lead into the strings held by all, so all must be complete by now: adding
        // to it later could move the strings and leave argv dangling.
        for (auto& a : all) argv.push_back(a.data());
        // The closing null is not counted in argc, which is taken from all.size().
        argv.push_back(nullptr);
        // Fresh for each row, so no setting carries over from the row before.
        Options options;
        std::string error;
        // The row without arguments has no all[1] to name it by.
        std::string what = all.size() > 1 ? all[1] : "(none)";
        OptionsResult result =
            ParseOptions(static_cast<int>(all.size()), argv.data(), &options, &error);
        ASSERT_EQ(result, c.result) << what;
        if (result == OptionsBad) {
            // Only a part has to match, so a row may give just the option's name or the wording
            // around it too.
            EXPECT_NE(error.find(c.error_part), std::string::npos) << what << ": " << error;
            continue;
        }
        if (result != OptionsRun) continue;
        EXPECT_EQ(options.port.choice, c.port) << what;
        EXPECT_EQ(options.port.device, c.device) << what;
        EXPECT_EQ(options.port.trace, c.trace) << what;
    }
}

// Whether the arrows follow the desktop's Num Lock: off unless asked for.
TEST(Options, DesktopNumLock) {
    struct Case {
        std::vector<std::string> args;
        OptionsResult result;
        bool desktop_num_lock;
    };
    const Case cases[] = {
        {{"--port", "sim"}, OptionsRun, false},
        {{"--desktop-num-lock", "--port", "sim"}, OptionsRun, true},
        {{"--desktop-num"}, OptionsRun, true},  // getopt's unambiguous abbreviation
        {{"--desktop-num-lock=on"}, OptionsBad, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> all = {"yolkuman"};
        all.insert(all.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        Options options;
        std::string error;
        ASSERT_EQ(ParseOptions(static_cast<int>(all.size()), argv.data(), &options, &error),
                  c.result)
            << all[1];
        // Compared for the OptionsBad row as well: a refused "--desktop-num-lock=on" must leave
        // the flag false. Every row here has an argument, so all[1] exists.
        EXPECT_EQ(options.desktop_num_lock, c.desktop_num_lock) << all[1];
    }
}

TEST(Options, UsageNamesEveryOption) {
    std::string usage = UsageText();
    for (const char* option : {"--port auto", "--port sim", "--port /dev/parportN", "--trace FILE",
                               "--desktop-num-lock", "-h, --help", "-V, --version"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

TEST(Options, VersionNamesBuildLicenceAndFonts) {
    std::string version = VersionText();
    // Searching backwards from position 0 can match only at the very start, so the result 0 means
    // the text opens with this line.
    EXPECT_EQ(version.rfind("yolkuman (YOLKUMAN) " YOLK_VERSION "\n", 0), 0u) << version;
    for (const char* part :
         {"Built 2", "Licence MIT", "LICENSE", "NO WARRANTY", "hershey-fonts-data", "futural.jhf"})
        EXPECT_NE(version.find(part), std::string::npos) << part << " in " << version;
}

}  // namespace
