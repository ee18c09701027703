// The command line and the program-wide start: port choice, port trace, the ways out.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/real/real.h"

namespace {

// Value of an option given as "--name VALUE" or "--name=VALUE"; advances *i past it.
bool OptionValue(int argc, char** argv, int* i, const char* name, std::string* value,
                 std::string* error) {
    const char* arg = argv[*i];
    size_t len = std::strlen(name);
    // This compares only a prefix, so the character after it decides: for --port, "--port=sim" and
    // "--port" go on, while "--portable" has 'a' there and is not this option.
    if (std::strncmp(arg, name, len) != 0) return false;
    if (arg[len] == '=') {
        *value = arg + len + 1;
    } else if (arg[len] == '\0') {
        // True means the option was recognised, not that it has a value, so a missing value also
        // returns true and the caller has to look at *error before using *value.
        if (*i + 1 >= argc) {
            *error = std::string("option ") + name + " needs a value";
            value->clear();
            return true;
        }
        *value = argv[++*i];
    } else {
        return false;
    }
    // Catches "--port=" and an empty argument after "--port", so an empty value never passes as a
    // choice.
    if (value->empty()) *error = std::string("option ") + name + " needs a value";
    return true;
}

}  // namespace

// Arguments are taken left to right and the first help, version or error ends the parse, so
// "--help --bogus" is help and "--bogus --help" is an error. A repeated option overwrites the
// earlier one.
OptionsResult ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    *options = Options{};
    error->clear();
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        if (arg == "--help") return OptionsHelp;
        if (arg == "--version") return OptionsVersion;
        if (OptionValue(argc, argv, &i, "--port", &value, error)) {
            // The error was cleared on entry and every earlier one has returned, so text here
            // comes from this call.
            if (!error->empty()) return OptionsBad;
            if (value == "auto") {
                options->port = PortAuto;
            } else if (value == "sim") {
                options->port = PortSim;
            } else {
                // Any other text is taken as a device path unchecked; opening it is what finds out
                // whether it is one.
                options->port = PortDevice;
                options->device = value;
            }
        } else if (OptionValue(argc, argv, &i, "--trace", &value, error)) {
            if (!error->empty()) return OptionsBad;
            options->trace = value;
        } else {
            *error = "unknown option " + arg;
            return OptionsBad;
        }
    }
    return OptionsRun;
}

std::string UsageText() {
    return "Usage: yolkuman [--port auto|sim|/dev/parportN] [--trace FILE]\n"
           "       yolkuman --help | --version\n"
           "\n"
           "  --port auto           the first /dev/parportN that can be claimed, else a simulated\n"
           "                        port (the default)\n"
           "  --port sim            a simulated port: a latch that reads back what was written\n"
           "  --port /dev/parportN  this port; the program stops if it cannot be used\n"
           "  --trace FILE          append \"<monotonic microseconds> <value>\" for the first\n"
           "                        write to the data lines and for every change\n"
           "  --help                this text\n"
           "  --version             the program's name and version\n";
}

// Returns only when the program is to run. Otherwise it exits: 0 after help or version, 2 for a
// bad command line, 1 when the named port or the trace file cannot be opened.
void PlatformStart(int argc, char** argv) {
    ConsoleStart();
    Options options;
    std::string error;
    switch (ParseOptions(argc, argv, &options, &error)) {
        case OptionsHelp:
            std::fputs(UsageText().c_str(), stdout);
            std::exit(0);
        case OptionsVersion:
            std::fputs("YOLKUMAN v1.0\n", stdout);
            std::exit(0);
        case OptionsBad:
            std::fprintf(stderr, "yolkuman: %s\n%s", error.c_str(), UsageText().c_str());
            std::exit(2);
        case OptionsRun:
            break;
    }
    // The ways out are covered before the port is touched, so no path leaves it driven.
    InstallPortSafety();
    // A named device that fails ends the program, whereas auto falls back on the simulated port
    // and so has no failure to handle here.
    if (options.port == PortDevice) {
        std::string message;
        if (!OpenPortDevice(options.device, &message)) {
            std::fprintf(stderr, "yolkuman: %s\n", message.c_str());
            std::exit(1);
        }
    } else if (options.port == PortSim) {
        OpenSimulatedPort();
    } else {
        OpenAutoPort();
    }
    // Empty means no trace was asked for, since the parser refuses an empty file name. If opening
    // fails, the exit handler installed above still writes 0 to the port already open and closes
    // it.
    if (!options.trace.empty()) {
        std::string message;
        if (!OpenPortTrace(options.trace, &message)) {
            std::fprintf(stderr, "yolkuman: %s\n", message.c_str());
            std::exit(1);
        }
    }
}
