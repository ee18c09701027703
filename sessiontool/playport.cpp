// yolkuman-session play on the real port: the shared port options and the program's own opening
// step; only what it drives differs.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/cli.h"
#include "platform/format.h"
#include "platform/i18n.h"
#include "platform/memory.h"
#include "port/port.h"
#include "sessiontool/play.h"
#include "sessiontool/tool.h"

int PlayCommand(int argc, char** argv) {
    const option own[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    PortOptions options;
    std::string error;
    int next = 0;
    for (int code; (code = NextOption(argc, argv, own, "h", &next, &options, &error)) != -1;) {
        if (code == 'h') return ToolHelp();
        return ToolUsageFault(error);
    }
    std::string message, warning;
    // The list needs no FILE.
    if (options.choice == PortList) {
        StartPort(options, &message, &warning);
        return WriteStandardOutput("yolkuman-session", message) ? 0 : EX_IOERR;
    }
    if (argc - next != 1) return ToolUsageFault(_("play needs one FILE"));
    const std::string path = argv[next];
    // The trace appends: never to the recording itself.
    struct stat input, traced;
    const std::string& trace = options.trace;
    if (!trace.empty() && stat(path.c_str(), &input) == 0 && stat(trace.c_str(), &traced) == 0 &&
        input.st_dev == traced.st_dev && input.st_ino == traced.st_ino) {
        return ToolUsageFault(_("the trace cannot go into the recording that is played"));
    }
    // The whole file is checked before the port is touched: bad data drives nothing.
    PlaySummary summary;
    if (const int status = PlanPlay(path, &summary); status != 0) return status;
    SetMemoryStep(_("playing the recording"));

    switch (StartPort(options, &message, &warning)) {
        case PortFailedPort:
            ToolError(message);
            return EX_UNAVAILABLE;
        case PortFailedTrace:
            ToolError(message);
            return EX_CANTCREAT;
        case PortListed:
        case PortStarted:
            break;
    }
    if (!warning.empty()) ToolError(warning);
    std::printf("%s\n", Format(_("Port: %s"), PortDescription().c_str()).c_str());
    const int status = PlayRecording(path, summary, stdin, stdout, isatty(STDOUT_FILENO) == 1);
    ClosePort();
    return status;
}
