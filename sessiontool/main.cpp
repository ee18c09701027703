// yolkuman-session: a recorded drive seen as a picture, converted to CSV, or driven again.
#include <cstdio>
#include <cstring>

#include "common/cli.h"
#include "platform/format.h"
#include "platform/i18n.h"
#include "sessiontool/tool.h"

namespace {

// The subcommands, each a function.
struct Command {
    const char* name;
    // Gets the arguments from the subcommand's name on, so argv[0] is that name and option parsing
    // starts after it. The result is the program's exit status.
    int (*run)(int argc, char** argv);
};
const Command Commands[] = {{"plot", PlotCommand}, {"csv", CsvCommand}, {"play", PlayCommand}};

}  // namespace

// StartMessages comes before the first text is looked up, so even the fault for a missing command
// can be translated.
int main(int argc, char** argv) {
    StartMessages();
    if (argc < 2) return ToolUsageFault(_("no command given (plot, csv or play)"));
    const char* first = argv[1];
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) return ToolHelp();
    if (std::strcmp(first, "--version") == 0 || std::strcmp(first, "-V") == 0)
        return WriteStandardOutput("yolkuman-session", VersionLines("yolkuman-session")) ? 0
                                                                                         : EX_IOERR;
    // Only the exact name matches; a shortened one such as "pl" falls through to the usage fault.
    for (const Command& c : Commands)
        if (std::strcmp(first, c.name) == 0) return c.run(argc - 1, argv + 1);
    return ToolUsageFault(Format(_("unknown command %s"), first));
}
