// yolkuman-session: a recorded drive seen as a picture, converted to CSV, or driven again.
#include <cstdio>
#include <cstring>

#include "build_config.h"
#include "platform/i18n.h"
#include "sessiontool/tool.h"

namespace {

// The subcommands, each a function.
struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
};
const Command Commands[] = {{"plot", PlotCommand}, {"csv", CsvCommand}, {"play", PlayCommand}};

}  // namespace

int main(int argc, char** argv) {
    StartMessages();
    if (argc < 2) {
        std::fputs(ToolUsage().c_str(), stderr);
        return EX_USAGE;
    }
    const char* first = argv[1];
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
        std::fputs(ToolUsage().c_str(), stdout);
        return 0;
    }
    if (std::strcmp(first, "--version") == 0 || std::strcmp(first, "-V") == 0) {
        std::printf("yolkuman-session (YOLKUMAN) v%s\n", YOLK_VERSION);
        return 0;
    }
    for (const Command& c : Commands)
        if (std::strcmp(first, c.name) == 0) return c.run(argc - 1, argv + 1);
    ToolError(FillText(_("unknown command %s"), first));
    std::fputs(ToolUsage().c_str(), stderr);
    return EX_USAGE;
}
