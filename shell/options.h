// The program's command line: the port options every program that drives the port shares, and
// the program's own.
#pragma once
#include <string>

#include "port/port.h"

struct Options {
    PortOptions port;
    bool hold = false;              // --hold: the end waits for Enter
    bool desktop_num_lock = false;  // the arrows follow the desktop's Num Lock state
};
enum OptionsResult { OptionsRun, OptionsHelp, OptionsVersion, OptionsBad };
// Reads argv[1..]; on OptionsBad *error names the fault.
OptionsResult ParseOptions(int argc, char** argv, Options* options, std::string* error);
std::string UsageText();
// What --version prints: version, build date and commit, licence, where the fonts come from.
std::string VersionText();
