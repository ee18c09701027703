// The port options (--port, --trace) read the same way by every program that drives the port,
// together with the program's own options, so a fault is told alike whichever program it is; and
// the one opening step they lead to, so the programs cannot drift apart: the ways out first,
// then the trace, the port (or its list), the guardian.
#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "common/cli.h"
#include "platform/charset.h"
#include "platform/format.h"
#include "platform/i18n.h"
#include "port/device.h"
#include "port/guardian.h"
#include "port/listing.h"
#include "port/port.h"
#include "port/trace.h"

namespace {

// Codes getopt_long returns for the port's options, above every letter and the programs' own.
enum PortOptionCode { OptPort = 0x1000, OptTrace };

constexpr int MaxRows = 16;
const option PortRows[] = {
    {"port", required_argument, nullptr, OptPort},
    {"trace", required_argument, nullptr, OptTrace},
};

void SetPort(const std::string& value, PortOptions* options) {
    if (value == "auto") {
        options->choice = PortAuto;
    } else if (value == "sim") {
        options->choice = PortSim;
    } else if (value == "list") {
        options->choice = PortList;
    } else {
        options->choice = PortDevice;
        options->device = value;
    }
}

// A message that quotes the values the user gave, whole or in part (a chip's name): control
// bytes shown as \xNN, so a --port or --trace value cannot act on the terminal it is told on. Its
// own line ends stay.
std::string Shown(const std::string& text) {
    std::string shown;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        shown += EscapeControls(text.substr(start, end - start));
        if (end < text.size()) shown += '\n';
        start = end + 1;
    }
    return shown;
}

}  // namespace

int NextOption(int argc, char** argv, const option* own, const char* short_options, int* next,
               PortOptions* options, std::string* error) {
    if (*next == 0) {
        *options = PortOptions{};
        error->clear();
        optind = 0;  // a fresh scan every time, as the tests parse many command lines
    }
    opterr = 0;  // faults are reported by the caller, in the user's language
    // The program's rows, then the port's, then the zero row; a program has a handful.
    option rows[MaxRows];
    int count = 0;
    for (const option* o = own; o->name != nullptr && count < MaxRows - 3; ++o) rows[count++] = *o;
    for (const option& o : PortRows) rows[count++] = o;
    rows[count] = option{nullptr, 0, nullptr, 0};
    // Leading ':' makes a missing value its own return, told apart from an unknown option.
    char shorts[MaxRows * 2 + 2] = ":";
    std::strncat(shorts, short_options, sizeof shorts - 2);
    for (;;) {
        int code = getopt_long(argc, argv, shorts, rows, nullptr);
        *next = optind;
        if (code == -1) return -1;
        if (code == OptPort || code == OptTrace) {
            if (*optarg == '\0') {
                // Named by its code: an empty value given apart ("--port ''") is the last word.
                *error =
                    Format(_("option %s needs a value"), code == OptPort ? "--port" : "--trace");
                return '?';
            }
            if (code == OptPort)
                SetPort(optarg, options);
            else
                options->trace = optarg;
            if (code == OptPort && options->choice == PortDevice &&
                !CheckPortValue(options->device, error))
                return '?';
            continue;
        }
        if (code == ':' || code == '?') {
            *error = OptionFault(code, argv);
            return '?';
        }
        return code;
    }
}

PortStart StartPort(const PortOptions& options, std::string* message, std::string* warning) {
    message->clear();
    warning->clear();
    if (options.choice == PortList) {
        *message = PortListText("/sys", "/dev");
        return PortListed;
    }
    // The ways out are covered before the port is touched, so no path leaves it driven.
    InstallPortSafety();
    // The trace first, so it holds the 0 written as the port opens.
    if (!options.trace.empty() && !OpenPortTrace(options.trace, message)) {
        *message = Shown(*message);
        return PortFailedTrace;
    }
    if (options.choice == PortDevice) {
        if (!OpenPortDevice(options.device, message)) {
            // Nothing was written to any port, so the trace gets no line: not the 0 of the end.
            CloseTrace();
            *message = Shown(*message);
            return PortFailedPort;
        }
    } else if (options.choice == PortSim) {
        OpenSimulatedPort();
    } else {
        OpenAutoPort();
    }
    // A port that failed its first 0 cannot be trusted to stop the car: nothing is asked first.
    if (PortDeviceGone()) {
        *message = Shown(PortGoneMessage());
        return PortFailedPort;
    }
    std::string why;
    if (!StartPortGuardian(&why)) {
        *warning = Format(_("cannot start the guardian process (%s): if the program is killed, "
                            "the port may stay driven. A new one is tried every second."),
                          why.c_str());
    }
    return PortStarted;
}
